// The report's catalogue and text helpers: categories, example URLs, the
// escape, short paths, numbers and shares, the logo, and the page count of
// a printed file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_report/vekra_report.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace vekra_report;

// A check library of a few entries, read as the report reads it at start.
class ReportCatalogue : public ::testing::Test {
 protected:
  // The report's init copies from the loaded library, so the library must be initialised first.
  // The entries cover a named category, an empty one and a missing one.
  void SetUp() override {
    dir_ = vekra_test::fresh_dir("library");
    core::fs::write_atomic(dir_ / "library.json", R"({"aliases": {}, "categories": ["Indexability", "Links"],
      "checks": {"LI-001": {"category": "Links"}, "LO-002": {"category": ""}, "IN-001": {"category": "Indexability"},
                 "XX-001": {}}})");
    vekra_library::init(dir_);
    init();
  }
  // Both catalogues are process-wide, so they are reloaded from the default folder, in the same
  // order, to keep the temporary entries out of later tests.
  void TearDown() override {
    vekra_library::init();
    init();
  }
  fs::path dir_;
};

// Walks the fallback chain one source at a time: each case removes or contradicts a source to show
// which one answers next.
TEST_F(ReportCatalogue, ACheckTakesItsCategoryFromTheLibraryItsGroupOrItsIdPrefix) {
  EXPECT_EQ(LIB_ORDER(), (std::vector<std::string>{"Indexability", "Links"}));
  struct Case {
    Json check;
    std::string category;
  };
  // For "LO-002" the library name is empty and "logs" is not in the group table, so the prefix
  // "LO" decides. "LI-001" keeps its library category although its group says security. A null
  // group counts as absent, and "SEC" fails where "SE" matches because prefixes are compared
  // whole.
  const Case cases[] = {
      {{{"check_id", "TE-017B"}}, "AI Search"},                            // no entry, no group: the prefix
      {{{"check_id", "LI-001"}, {"grp", "security"}}, "Internal & External Links"},  // the library wins, shown long
      {{{"check_id", "LO-002"}, {"grp", "logs"}}, "Local SEO"},           // empty library category, unknown group
      {{{"check_id", "QQ-002"}, {"grp", "logs"}}, "Other"},               // nothing knows it
      {{{"check_id", "XX-001"}, {"grp", "external"}}, "Internal & External Links"},  // an entry without category
      {{{"grp", "hreflang"}}, "International"},                           // no id: the group decides
      {{{"grp", nullptr}}, "Other"},
      {{{"check_id", "SEC"}}, "Other"},                                   // no hyphen: the whole id as prefix
      {{{"check_id", "SE"}}, "Security"},
  };
  for (const auto& c : cases) EXPECT_EQ(category(c.check), c.category) << c.check.dump();
}

// SetUp has already loaded good entries, so the empty lists also prove that a second init discards
// earlier data. Both categories then come from the prefixes "LI" and "IN".
TEST_F(ReportCatalogue, AnUnreadableLibraryLeavesTheTablesToDecide) {
  core::fs::write_atomic(dir_ / "library.json", "{not json");
  // The report sees the rewritten file only after the library has reloaded it and init has copied
  // the result.
  vekra_library::init(dir_);
  init();
  EXPECT_TRUE(LIB_ORDER().empty());
  EXPECT_TRUE(LIB_CAT().empty());
  EXPECT_EQ(category({{"check_id", "LI-001"}}), "Internal & External Links");
  EXPECT_EQ(category({{"check_id", "IN-001"}}), "Indexability");
}

TEST(ReportText, ExamplesPreferPlainUrlsOfDifferentPages) {
  using V = std::vector<std::string>;
  struct Case {
    V urls;
    long n;
    V want;
  };
  // In the first case "/b" leads because it has no query, "/a?x=1" follows as the first URL of
  // page "/a", and "/a?x=2" is skipped as the same page until the filling step adds it. In the
  // third, the repeated "/a" is never added twice, so two URLs come back although three were asked
  // for.
  const Case cases[] = {
      {{"/a?x=1", "/a?x=2", "/b"}, 3, {"/b", "/a?x=1", "/a?x=2"}},
      {{"/1", "/2", "/3", "/4", "/5"}, 2, {"/1", "/2"}},
      {{"/a", "/a", "/b"}, 3, {"/a", "/b"}},
      {{"/a#x", "/a#y", "/a?q"}, 2, {"/a#x", "/a#y"}},  // same page: filled from the given order
      {{"/a", "/b"}, 10, {"/a", "/b"}},
      {{"/a", "/b"}, 0, {}},
      {{}, 3, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(examples(c.urls, c.n), c.want) << c.n;
}

// Covers the conversions from JSON values to text, then the rounding and the two near ends of pct.
TEST(ReportText, EscapeNumbersAndShares) {
  EXPECT_EQ(E(Json()), "");
  EXPECT_EQ(E(Json(12)), "12");
  // Escaping does not recognise existing references, so text must pass through E once only; a
  // second pass changes it.
  EXPECT_EQ(E(Json("&amp;")), "&amp;amp;");
  EXPECT_EQ(E("<a href=\"x\">'y'</a>"), "&lt;a href=&quot;x&quot;&gt;&#x27;y&#x27;&lt;/a&gt;");

  EXPECT_EQ(vekra_report::fmt(Json(0)), "0");
  EXPECT_EQ(vekra_report::fmt(Json(-1234)), "-1,234");
  EXPECT_EQ(vekra_report::fmt(Json(1000)), "1,000");
  EXPECT_EQ(vekra_report::fmt(Json(999)), "999");
  EXPECT_EQ(vekra_report::fmt(Json(1234567)), "1,234,567");
  // A string of digits is left ungrouped; only JSON numbers get commas.
  EXPECT_EQ(vekra_report::fmt(Json("12345")), "12345");
  EXPECT_EQ(vekra_report::fmt(Json(1234.5)), "1234.5");

  struct Share {
    double a, b;
    const char* want;
  };
  // The halves go to the even neighbour: 12.5 gives 12, 37.5 gives 38 and 13.5 gives 14. 1 of 100
  // sits exactly on the lower limit and prints as "1%", 3 of 2 shows that shares above the whole
  // are not capped, and a zero whole gives an empty text even for 0 of 0.
  const Share shares[] = {{0, 7, "0%"},    {1, 200, "<1%"}, {1, 100, "1%"},   {199, 200, ">99%"}, {7, 7, "100%"},
                          {5, 0, ""},      {1, 8, "12%"},   {3, 8, "38%"},    {27, 200, "14%"},   {3, 2, "150%"},
                          {1999, 2000, ">99%"}, {0, 0, ""}};
  for (const auto& s : shares) EXPECT_EQ(pct(s.a, s.b), s.want) << s.a << "/" << s.b;
}

TEST(ReportText, ShortKeepsTheEndsOfALongPath) {
  const std::string p90(90, 'a');
  // Exactly 90 characters is still within the default limit.
  EXPECT_EQ(short_url(p90), p90);
  // One character over the limit: 64 from the head and 24 from the tail survive, so the three "m"
  // in the middle make way for the ellipsis.
  std::string p91 = std::string(64, 'h') + std::string(3, 'm') + std::string(24, 't');
  EXPECT_EQ(short_url(p91), std::string(64, 'h') + "\u2026" + std::string(24, 't'));
  // Characters, not bytes: 91 two-byte letters are cut to 89 letters.
  std::string wide;
  for (int i = 0; i < 91; ++i) wide += "\u00e9";
  std::string cut = short_url(wide);
  // 64 + 24 = 88 letters of two bytes each, plus three bytes for the ellipsis in UTF-8.
  EXPECT_EQ(cut.size(), 88u * 2 + 3);
  EXPECT_EQ(short_url("abcdefghij", 30), "abcdefghij");
  // With a limit of 30 the head is 30 - 26 = 4 characters, and the 24 of the tail are 21 "x" and
  // "END".
  EXPECT_EQ(short_url(std::string(40, 'x') + "END", 30), std::string(4, 'x') + "\u2026" + std::string(21, 'x') + "END");
}

// A missing path becomes "/", the query is kept, and an ftp address or a bare path comes back
// unchanged. The bar's width has one decimal, is 0.0 for a zero whole and may exceed 100.
TEST(ReportText, PathsAndBars) {
  EXPECT_EQ(path_of("https://shop.test/a/b?x=1"), "/a/b?x=1");
  EXPECT_EQ(path_of("https://shop.test"), "/");
  EXPECT_EQ(path_of("http://shop.test:8080/"), "/");
  EXPECT_EQ(path_of("ftp://shop.test/x"), "ftp://shop.test/x");
  EXPECT_EQ(path_of("/already"), "/already");
  EXPECT_EQ(bar(1, 3, "bad"), "<span class=\"bar bad\"><i style=\"width:33.3%\"></i></span>");
  EXPECT_EQ(bar(5, 0), "<span class=\"bar \"><i style=\"width:0.0%\"></i></span>");
  EXPECT_EQ(bar(3, 2, "warn"), "<span class=\"bar warn\"><i style=\"width:150.0%\"></i></span>");
}

// Checks the type choice by extension, the refusals that yield an empty text, and the size limit
// from both sides.
TEST(ReportText, TheLogoIsAnImageOfAtMostThreeMillionBytes) {
  const fs::path dir = vekra_test::fresh_dir("logo");
  core::fs::write_atomic(dir / "logo.png", "PNG!");
  core::fs::write_atomic(dir / "logo.txt", "text");
  // With no extension the type falls back to PNG, whatever the bytes are.
  core::fs::write_atomic(dir / "logo", "raw");
  core::fs::write_atomic(dir / "logo.SVG", "<svg/>");
  // These two files differ by one byte around the limit: 3,000,000 is accepted, 3,000,001 is not.
  core::fs::write_atomic(dir / "exact.jpg", std::string(3000000, 'x'));
  core::fs::write_atomic(dir / "over.jpg", std::string(3000001, 'x'));
  EXPECT_EQ(logo_uri((dir / "logo.png").string()), "data:image/png;base64,UE5HIQ==");
  EXPECT_EQ(logo_uri((dir / "logo").string()), "data:image/png;base64,cmF3");
  EXPECT_EQ(logo_uri((dir / "logo.SVG").string()), "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(logo_uri((dir / "logo.txt").string()), "");
  EXPECT_EQ(logo_uri(""), "");
  // A directory exists but is not a regular file, so it is refused like a missing path.
  EXPECT_EQ(logo_uri(dir.string()), "");
  EXPECT_EQ(logo_uri((dir / "none.png").string()), "");
  // rfind with position 0 tests only the start, which spares comparing about four million base64
  // characters; "eHh4" encodes the first three "x".
  EXPECT_EQ(logo_uri((dir / "exact.jpg").string()).rfind("data:image/jpeg;base64,eHh4", 0), 0u);
  EXPECT_EQ(logo_uri((dir / "over.jpg").string()), "");
}

// Objects 2, 3 and 4 count despite their different spacing between the two names; the "/Pages" of
// object 1 does not, because an "s" follows "/Page".
TEST(ReportPrint, PagesAreCountedByTheirObjectsNotTheirTree) {
  const std::string pdf =
      "%PDF-1.4\n1 0 obj << /Type /Pages /Kids [2 0 R 3 0 R 4 0 R] /Count 3 >> endobj\n"
      "2 0 obj << /Type /Page /Parent 1 0 R >> endobj\n3 0 obj <</Type/Page/Parent 1 0 R>> endobj\n"
      "4 0 obj << /Type\n\t/Page\n>> endobj\n5 0 obj << /Type /Catalog /Pages 1 0 R >> endobj\n%%EOF /Type /Page";
  EXPECT_EQ(count_pages(pdf), 3);  // the last "/Page" has no byte after it
  // The explicit length of 24 is needed because the text holds a zero byte, at which a plain C
  // string would end. That byte also serves as the one required after the first "/Page".
  EXPECT_EQ(count_pages(std::string("/Type /Page\0/Type /Page ", 24)), 2);
  EXPECT_EQ(count_pages(""), 0);
}

TEST(ReportPrint, TheFooterAndTheLaunchMessage) {
  EXPECT_EQ(footer_template("A & <B> \"c\""),
            "<div style=\"width:100%;font:7.5pt -apple-system,Helvetica,sans-serif;color:#8A8E9A;padding:0 14mm;"
            "display:flex;justify-content:space-between\"><span>A &amp; &lt;B&gt; &quot;c&quot;</span><span><span "
            "class=\"pageNumber\"></span> / <span class=\"totalPages\"></span></span></div>");
  // The expected opening when the browser gave no further line; the tests below append the reason
  // to it.
  const std::string lead = "Google Chrome or Chromium could not be started on this computer (is it installed?), so "
                           "the PDF could not be made: ";
  // A browser that said something is named by its own last line, and is
  // not asked about being installed.
  EXPECT_EQ(launch_message("no such file\nsecond line"),
            "Google Chrome or Chromium could not be started on this computer, so the PDF could not be made: no such "
            "file (it said: second line)");
  // The reason is cut to 160 characters, while the sentence before it stays whole.
  EXPECT_EQ(launch_message(std::string(200, 'x')), lead + std::string(160, 'x'));
  EXPECT_EQ(launch_message(""), lead);
}

TEST(ReportProcess, TheBaseNameKeepsTheHostInOneFileName) {
  EXPECT_EQ(base_name("shop.test", "2026-03-05"), "SEO audit shop.test 2026-03-05");
  EXPECT_EQ(base_name("shop.test/blog", "2026-03-05"), "SEO audit shop.test-blog 2026-03-05");
  EXPECT_EQ(base_name("127.0.0.1:8080/x", "2026-03-05"), "SEO audit 127.0.0.1-8080-x 2026-03-05");
}

}  // namespace
