// The value helpers the rules read outside figures with: num, day_of and
// the stored-number text.
#include <gtest/gtest.h>

#include "checks/connected/connected.h"

using checks::connected::Day;
using core::Json;
namespace cc = checks::connected;

// Pins the order of the clean-up in num: "12% " ends in a blank, so its percent sign stays and the
// cell does not read, while "12 %" loses the sign first and the blank is trimmed later.
TEST(ConnectedNum, CellsOfExports) {
  struct Case {
    const char* name;
    Json cell;
    std::optional<double> want;
  } cases[] = {
      {"thousands", "1,234", 1234.0},
      {"percent", "12.5%", 12.5},
      {"blank before percent", "12 %", 12.0},
      {"blank after percent", "12% ", std::nullopt},
      {"decimal comma is a thousands comma", "1.234,5", 1.2345},
      {"comma alone", "1,5", 15.0},
      {"range", "10-20", std::nullopt},
      {"underscores", "1_000", 1000.0},
      {"double underscore", "1__000", std::nullopt},
      {"stored zero", 0, 0.0},
      {"stored real", 2.5, 2.5},
      {"text zero", "0.0", 0.0},
      {"empty", "", std::nullopt},
      {"null", nullptr, std::nullopt},
      {"false", false, std::nullopt},
      {"inf", "inf", std::nullopt},
      {"infinity", "-Infinity", std::nullopt},
      {"nan", "NaN", std::nullopt},
      {"past the range", "1e400", std::nullopt},
      {"exponent", "1.5e3", 1500.0},
      {"n/a", "n/a", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, since all of them share one assertion.
    SCOPED_TRACE(c.name);
    Json row = {{"citations", c.cell}};
    EXPECT_EQ(cc::num(row, {"citations"}), c.want);
  }
  // A first column that does not read falls through to the second.
  Json row = {{"a", "n/a"}, {"b", "7"}};
  // "n/a" gives no number, so the search goes on to b.
  EXPECT_EQ(cc::num(row, {"a", "b"}), 7.0);
  EXPECT_EQ(cc::num(row, {"missing"}), std::nullopt);
  // A bare string has no fields to look up, so the answer is none rather than an exception.
  EXPECT_EQ(cc::num(Json("not a row"), {"a"}), std::nullopt);
}

// "05/01/2024" alone could be month first, but "13/01/2024" beside it rules that out, so both turn
// day first. "2023-02-29" fits a format's pattern and fails only on the calendar.
TEST(ConnectedDays, OneFormatForTheWholeExport) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<Day> want;  // in key order; empty: no format reads them all
  } cases[] = {
      {"month first", {"03/04/2025", "05/06/2025"}, {{2025, 3, 4}, {2025, 5, 6}}},
      {"a 13th makes all day first", {"05/01/2024", "13/01/2024"}, {{2024, 1, 5}, {2024, 1, 13}}},
      {"iso with time", {"2024-05-01T00:00:00", "2024-05-02 00:00"}, {{2024, 5, 1}, {2024, 5, 2}}},
      {"one-digit parts", {"2024-5-1"}, {{2024, 5, 1}}},
      {"dots", {"31.12.2024"}, {{2024, 12, 31}}},
      {"eight digits", {"20240229"}, {{2024, 2, 29}}},
      {"no such day", {"2023-02-29"}, {}},
      {"two formats", {"2024-05-01", "05/02/2024"}, {}},
      {"no date", {"yesterday"}, {}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = cc::day_of(c.keys);
    if (c.want.empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    // Checked before the lookups below, because operator[] adds an entry for a missing key; that
    // entry would then fail the comparison of days.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(got[c.keys[i]], c.want[i]) << c.keys[i];
  }
  // Empty keys are dropped before the formats are tried.
  EXPECT_EQ(cc::day_of({"", "2024-01-02"}).size(), 1u);
}

// The dates sit where the arithmetic could slip: the epoch, a leap day, the end of a leap century
// year, and the 1 March that opens a shifted year.
TEST(ConnectedDays, CalendarArithmetic) {
  for (const Day d : {Day{1970, 1, 1}, Day{2024, 2, 29}, Day{2000, 12, 31}, Day{1999, 3, 1}})
    EXPECT_EQ(cc::civil_from_days(cc::days_from_civil(d)), d);
  // The round trip alone would still pass if both functions were off by the same number of days;
  // this fixes the epoch.
  EXPECT_EQ(cc::days_from_civil({1970, 1, 2}), 1);
  // The month takes "01" first, which leaves the single digit 3 for the day.
  EXPECT_EQ(cc::read_day("%Y%m%d", "2025013"), (Day{2025, 1, 3}));
  EXPECT_EQ(cc::read_day("%Y%m%d", "20251399"), std::nullopt);
  EXPECT_EQ(cc::read_day("%Y-%m-%d", "2025-01-01x"), std::nullopt);
}

// The same amount is written by its stored type: the real 1234.0 keeps its ".0", the integer gets
// commas only, and null reads as "0".
TEST(ConnectedText, StoredNumbersKeepTheirForm) {
  struct Case {
    Json v;
    const char* want;
  } cases[] = {{12345, "12,345"}, {1234.0, "1,234.0"}, {-1234567.5, "-1,234,567.5"}, {0, "0"},
               {1e16, "1e+16"},   {nullptr, "0"},      {"17", "17"}};
  for (const auto& c : cases) EXPECT_EQ(cc::stored_commas(c.v), c.want) << c.v;
}

TEST(ConnectedTables, ListsCoverTheRuleTable) {
  EXPECT_EQ(cc::EXPECT().size(), 30u);
  EXPECT_EQ(cc::SEVERITY().size(), 16u);
  // Together with the loop below, which finds each id in exactly one list, this total leaves no
  // room for an id outside the table, provided the table's ids are distinct.
  EXPECT_EQ(cc::GSC().size() + cc::GA4().size() + cc::BING().size(), 30u);
  for (const auto& e : cc::EXPECT()) {
    int lists = 0;
    for (const auto* l : {&cc::GSC(), &cc::GA4(), &cc::BING()})
      lists += static_cast<int>(std::count(l->begin(), l->end(), e.id));
    EXPECT_EQ(lists, 1) << e.id;
  }
  EXPECT_EQ(cc::verdict_label("PARTIAL"), "Valid with warnings");
  // An unknown verdict gives none, not a default label.
  EXPECT_EQ(cc::verdict_label("WEIRD"), std::nullopt);
}
