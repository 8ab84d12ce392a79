/*
 * Pins the Chicago time texts of us and day in both daylight and standard time, then the figures
 * revisits returns for small visit lists laid out from one base time. Where the gaps matter, the
 * result is compared as compact JSON text, so key order and rounding are part of the check;
 * elsewhere only the page count is compared.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "vekra_logs/vekra_logs.h"

namespace {

using core::Json;

TEST(LogFigures, TimesAndDaysInCentralTime) {
  EXPECT_EQ(vekra_logs::us(1751346420), "Tuesday, July 1, 2025, 12:07 AM CT");  // 05:07 UTC, daylight time
  EXPECT_EQ(vekra_logs::us(1741118820), "Tuesday, March 4, 2025, 2:07 PM CT");  // 20:07 UTC, standard time
  struct Case {
    double t;
    const char* day;
  };
  // Each pair of rows straddles a Chicago midnight. In winter the offset is six hours, so 05:00
  // UTC is still 23:00 of the day before; in summer it is five, and 05:00 UTC is already the new
  // day.
  const Case cases[] = {
      {1735707600, "2024-12-31"},  // 2025-01-01 05:00 UTC
      {1735711200, "2025-01-01"},  // 06:00 UTC
      {1751344200, "2025-06-30"},  // 2025-07-01 04:30 UTC
      {1751346000, "2025-07-01"},  // 05:00 UTC
      {1741499940, "2025-03-08"},  // 05:59 UTC, 23:59 CST, hours before the clocks go forward
      {1741521600, "2025-03-09"},  // 12:00 UTC, 07:00 CDT
      {1762059540, "2025-11-01"},  // 04:59 UTC, 23:59 CDT, hours before they go back
      {1762063200, "2025-11-02"},  // 06:00 UTC, 00:00 CST
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_logs::day(c.t), c.day) << c.t;
}

TEST(LogFigures, Revisits) {
  const double T = 1735689600;  // 2025-01-01T00:00:00Z
  // Gives n visits one second apart: times(4) is T, T+1, T+2 and T+3, which all lie in the first
  // half of a two-day window.
  auto times = [&](int n, double from = 0) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(T + from + i);
    return v;
  };
  using Visits = std::vector<std::pair<std::string, std::vector<double>>>;
  struct Case {
    const char* name;
    Visits visits;
    std::optional<double> first, last;
    // A null pointer here means that only the result's being an object is checked; an expected
    // JSON null is written as the text "null".
    const char* out;
  };
  // In "0.33 and 1.0" the middle is T + 86400: three visits in the first day give 1 / 3, and one
  // visit in the second gives 1.0 after rounding. In "one second" both bounds are T, so the first
  // half has no length and is null, while the second lasts one second and rounds to 0.0.
  const Case cases[] = {
      {"5, 3, 2: two pages", {{"/a", times(5)}, {"/b", times(3)}, {"/c", times(2)}}, T, T + 172800, nullptr},
      {"1, 1, 1: all three", {{"/a", times(1)}, {"/b", times(1)}, {"/c", times(1)}}, T, T + 172800, nullptr},
      {"the tie keeps the first request's order",
       {{"/c", times(2)}, {"/B", times(4)}, {"/A", times(4)}},
       T,
       T + 172800,
       nullptr},
      {"0.33 and 1.0",
       {{"/a", {T + 10, T + 20, T + 30, T + 86400 + 10}}},
       T,
       T + 172800,
       R"({"pages":1,"first_half_days":0.33,"second_half_days":1.0})"},
      {"never in the second half",
       {{"/a", {T + 10}}},
       T,
       T + 172800,
       R"({"pages":1,"first_half_days":1.0,"second_half_days":1.0})"},
      {"one second", {{"/a", {T, T}}}, T, T, R"({"pages":1,"first_half_days":null,"second_half_days":0.0})"},
      {"no Googlebot request", {}, T, T + 10, "null"},
      {"first at the epoch", {{"/a", {T}}}, 0.0, T, "null"},
      {"no window", {{"/a", {T}}}, std::nullopt, std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json got = vekra_logs::revisits(c.visits, c.first, c.last);
    if (c.out) {
      EXPECT_EQ(core::json::dumps_compact(got), c.out);
      continue;
    }
    ASSERT_TRUE(got.is_object());
  }
  EXPECT_EQ(vekra_logs::revisits({{"/a", times(5)}, {"/b", times(3)}, {"/c", times(2)}}, T, T + 172800)["pages"], 2);
  // Two of three visits are below the mark of 2.4, so the third page is needed as well.
  EXPECT_EQ(vekra_logs::revisits({{"/a", times(1)}, {"/b", times(1)}, {"/c", times(1)}}, T, T + 172800)["pages"], 3);
  // With B and A tied at 4 before the 2, both are taken and the 2 is not:
  // the first half of one day holds 4 requests of each (days 1 / 4).
  EXPECT_EQ(core::json::dumps_compact(
                vekra_logs::revisits({{"/c", times(2)}, {"/B", times(4)}, {"/A", times(4)}}, T, T + 172800)),
            R"({"pages":2,"first_half_days":0.25,"second_half_days":1.0})");
}

}  // namespace
