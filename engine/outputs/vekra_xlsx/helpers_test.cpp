/*
 * Pins the helper rules with exact inputs and results, above all the edge cases of sheet naming.
 * The order of calls matters within a test: sheet_name grows the set it is given, and init changes
 * caps that later reads share.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace {

using core::Json;

TEST(WorkbookHelpers, TopicsByGroupThenByPrefix) {
  // The cases cover a known group, an empty, null or unknown group that leaves the choice to the
  // prefix, an unknown prefix, and an id without a dash.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"grp", "links"}, {"check_id", "XM-019"}}, "Internal & external links"},
      {{{"grp", ""}, {"check_id", "TE-011C"}}, "Other"},
      {{{"check_id", "OR-003"}}, "Google Search Console"},
      {{{"check_id", "MO-001"}}, "Mobile"},
      {{{"grp", "elsewhere"}, {"check_id", "ON-001"}}, "Content"},
      {{{"grp", nullptr}, {"check_id", "ZZ-1"}}, "Other"},
      {{{"check_id", "IN"}}, "Indexability"},
      {{{"grp", "security"}}, "Security"},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(vekra_xlsx::category(c), want) << c;
  // The unknown group settles nothing and there is no id to fall back on, so it throws.
  EXPECT_THROW(vekra_xlsx::category(Json{{"grp", "elsewhere"}}), core::Error);
}

TEST(WorkbookHelpers, SheetNamesAreValidAndUnique) {
  std::set<std::string> used;
  EXPECT_EQ(vekra_xlsx::sheet_name("IN-001", "Title: a/b", used), "IN-001 Title  a b");
  // The cut at 31 lands inside the run of blanks, and the two left at the end are stripped.
  EXPECT_EQ(vekra_xlsx::sheet_name("SE-002", "A title that runs well   past the limit", used),
            "SE-002 A title that runs well");
  for (const char* n : {"a", "b", "c", "d", "summary"}) used.insert(n);
  ASSERT_EQ(used.size(), 7u);
  // The number starts at the size of the set, 7 here, and the result becomes the eighth entry.
  EXPECT_EQ(vekra_xlsx::sheet_name("Summary", "", used), "Summary (7)");
  EXPECT_TRUE(used.count("summary (7)"));
  // The same base again gets another number.
  EXPECT_EQ(vekra_xlsx::sheet_name("SUMMARY", "", used), "SUMMARY (8)");

  // Names a workbook refuses or that would loop: apostrophes at either end
  // (also where a cut lands), and a numbered name already taken.
  std::set<std::string> taken;
  EXPECT_EQ(vekra_xlsx::sheet_name("ON-1", "Shop's 'best'", taken), "ON-1 Shop's 'best");
  // The 31st character is the blank after the apostrophe, so both have to go.
  EXPECT_EQ(vekra_xlsx::sheet_name("ON-2", "abcdefghijklmnopqrstuvwx' y", taken), "ON-2 abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(vekra_xlsx::sheet_name("'", "'", taken), "Check");
  std::set<std::string> clash = {"x", "y", "y (3)"};
  EXPECT_EQ(vekra_xlsx::sheet_name("Y", "", clash), "Y (4)");  // 3 is taken: the number goes on
  // The set now holds 4 names and "y (4)" is among them, so the number moves on to 5.
  EXPECT_EQ(vekra_xlsx::sheet_name("y", "", clash), "y (5)");
  const std::string long_title(40, 'x');
  std::set<std::string> many;
  // 1,200 clashes carry the tag from one digit to four, where the base has to shrink to make room.
  for (int i = 0; i < 1200; ++i) {
    const std::string n = vekra_xlsx::sheet_name("AB-1", long_title, many);
    ASSERT_LE(core::text::length(n), 31u) << n;
    ASSERT_FALSE(vekra_workbook::Workbook::title_fault(n)) << n;
  }
  EXPECT_EQ(many.size(), 1200u);
}

TEST(WorkbookHelpers, FileNamePartsAndWholeNumbers) {
  EXPECT_EQ(vekra_xlsx::fname("my site/shop"), "my site shop");
  EXPECT_EQ(vekra_xlsx::fname("a:*b?c"), "a b c");
  for (const Json& v : {Json("   "), Json(""), Json()}) EXPECT_EQ(vekra_xlsx::fname(v), "crawl") << v;
  EXPECT_EQ(vekra_xlsx::whole(" 7 "), 7);
  EXPECT_EQ(vekra_xlsx::whole(12.7), 12);
  EXPECT_EQ(vekra_xlsx::whole(true), 1);
  // Text that is not a whole number comes back as it was, not rounded.
  EXPECT_EQ(vekra_xlsx::whole("12.5"), "12.5");
  EXPECT_TRUE(vekra_xlsx::whole("").is_null());
  EXPECT_TRUE(vekra_xlsx::whole(Json()).is_null());
}

TEST(WorkbookHelpers, CapsAndTypes) {
  vekra_xlsx::init(std::nullopt, std::string(""));
  EXPECT_EQ(vekra_xlsx::CAP(), 1000);
  EXPECT_EQ(vekra_xlsx::HTML_CAP(), 200000);
  vekra_xlsx::init(std::string(" 25 "), std::string("-3"));
  EXPECT_EQ(vekra_xlsx::CAP(), 25);
  EXPECT_EQ(vekra_xlsx::HTML_CAP(), 0);
  // init accepts the bad text; only the read below throws.
  vekra_xlsx::init(std::string("ten"), std::nullopt);
  EXPECT_THROW(vekra_xlsx::CAP(), core::Error);
  // Puts the defaults back for tests that run later in the same process.
  vekra_xlsx::init(std::nullopt, std::nullopt);
  EXPECT_EQ(vekra_xlsx::type_of("fail").label, "Must Fix");
  EXPECT_EQ(vekra_xlsx::type_of("severe").label, "Worth a look");
}

}  // namespace
