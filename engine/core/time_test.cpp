/*
 * Checks core::time against tables of fixed moments, texts and expected fields, going both ways:
 * moment to text, and text or wall clock back to moment. Many cases sit on the 2026 Chicago clock
 * changes, where a wrong offset shows up as a whole hour. Tests that depend on the machine's zone
 * hold a Tz guard, which swaps the TZ variable and puts it back when its scope ends. TZ belongs to
 * the whole process, so such tests must not run side by side on threads.
 */
#include "core/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace core::time;

namespace {

// Sets TZ for one scope (the machine's zone for local()).
struct Tz {
  // The old value is copied into a string before setenv, because the pointer from getenv may no
  // longer be valid once the variable changes.
  explicit Tz(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", tz, 1);
    // The C library keeps its zone rules between calls; tzset makes it read the new TZ at once.
    tzset();
  }
  // Guards nest: the inner one is destroyed first and puts back the outer one's zone.
  ~Tz() {
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Empty when TZ was not set at all. That differs from TZ set to an empty text, so the destructor
  // then removes the variable instead of setting it.
  std::optional<std::string> saved;
};

}  // namespace

TEST(Time, ChicagoAcrossDaylightSavingEdges) {
  struct Case {
    double t;
    const char* iso;
    const char* zone;
    int yearday, weekday;
  };
  // The two fractional moments show that rounding must come before the zone is chosen:
  // 1772956799.9999996 becomes 1772956800, which is already 03:00 CDT, while .5000005 stays within
  // the last CST second.
  const Case cases[] = {
      // 2026-03-08: 02:00 CST jumps to 03:00 CDT.
      {1772956799, "2026-03-08T01:59:59-06:00", "CST", 67, 0},
      {1772956800, "2026-03-08T03:00:00-05:00", "CDT", 67, 0},
      {1772956799.5000005, "2026-03-08T01:59:59-06:00", "CST", 67, 0},
      {1772956799.9999996, "2026-03-08T03:00:00-05:00", "CDT", 67, 0},  // rounds up to the second
      // 2026-11-01: 02:00 CDT falls back to 01:00 CST; 01:xx happens twice.
      {1793512799, "2026-11-01T00:59:59-05:00", "CDT", 305, 0},
      {1793512800, "2026-11-01T01:00:00-05:00", "CDT", 305, 0},
      {1793516399, "2026-11-01T01:59:59-05:00", "CDT", 305, 0},
      {1793516400, "2026-11-01T01:00:00-06:00", "CST", 305, 0},
      {1797623674, "2026-12-18T13:54:34-06:00", "CST", 352, 5},
      {1783166400, "2026-07-04T07:00:00-05:00", "CDT", 185, 6},
      {-1.5, "1969-12-31T17:59:58-06:00", "CST", 365, 3},
  };
  // The machine's own zone must not matter.
  for (const char* machine : {"UTC", "Asia/Kolkata", "America/Chicago"}) {
    Tz tz(machine);
    for (const auto& c : cases) {
      Civil civ = chicago(c.t);
      EXPECT_EQ(iso(civ), c.iso) << c.t << " on " << machine;
      EXPECT_EQ(iso_chicago(c.t), c.iso) << c.t;
      EXPECT_EQ(civ.zone, c.zone) << c.t;
      // The std::string makes this a comparison of texts; two const char pointers would be
      // compared by address.
      EXPECT_EQ(civ.dst, std::string(c.zone) == "CDT") << c.t;
      EXPECT_EQ(civ.yearday, c.yearday) << c.t;
      EXPECT_EQ(civ.weekday, c.weekday) << c.t;
    }
  }
  // Negative moments round down to the second: -1.5 is second -2 plus 500000 microseconds, hence
  // 17:59:58 in the table and not 17:59:59.
  EXPECT_EQ(chicago(-1.5).microsecond, 500000);
}

TEST(Time, FormatsInTheCLocaleWithZoneNames) {
  struct Case {
    double t;
    const char* fmt;
    const char* out;
  };
  // The empty format needs its own case because strftime returns 0 both for an empty result and
  // for a buffer that is too small, so a loop that grows the buffer on 0 would never end.
  const Case cases[] = {
      {1772956800, "%A, %B %d, %Y, %I:%M %p %Z", "Sunday, March 08, 2026, 03:00 AM CDT"},
      {1772956799, "%a %b %d %H:%M:%S %Z %z", "Sun Mar 08 01:59:59 CST -0600"},
      {1797623674, "%Y-%m-%d", "2026-12-18"},
      {1797623674, "%Y-%m-%d-%H%M", "2026-12-18-1354"},
      {1797623674, "%j %%", "352 %"},
      {1797623674, "", ""},
      {1797623674, "%p", "PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(chicago_stamp(c.t, c.fmt), c.out) << c.fmt;
  // A long result is not cut.
  std::string many;
  for (int i = 0; i < 200; ++i) many += "%Y";
  // 200 directives of two characters each give 200 years of four digits, so the result is twice as
  // long as the format.
  EXPECT_EQ(chicago_stamp(1797623674, many).size(), 800u);
}

TEST(Time, LocalAndUtcIsoTexts) {
  // The .75 must be dropped from the texts, not rounded up to second 35.
  const double t = 1797623674.75;  // 2026-12-18T19:54:34.75Z
  EXPECT_EQ(iso_utc(t), "2026-12-18T19:54:34+00:00");
  struct Case {
    const char* tz;
    const char* iso;
  };
  // The half-hour zones test how an offset is split: St. John's is -12600 seconds and must read
  // -03:30, with the sign applied to hours and minutes together.
  const Case cases[] = {
      {"America/Chicago", "2026-12-18T13:54:34-06:00"},
      {"UTC", "2026-12-18T19:54:34+00:00"},
      {"Asia/Kolkata", "2026-12-19T01:24:34+05:30"},
      {"America/St_Johns", "2026-12-18T16:24:34-03:30"},
  };
  for (const auto& c : cases) {
    Tz tz(c.tz);
    EXPECT_EQ(iso_local(t), c.iso) << c.tz;
  }
  Tz tz("America/Chicago");
  EXPECT_EQ(local_stamp(1772956800, "%H:%M %Z"), "03:00 CDT");
}

TEST(Time, ParsesIsoDatesAndTimes) {
  const double edge = 1772956800;  // 2026-03-08T08:00:00Z
  struct Case {
    const char* text;
    double epoch;
    bool has_time;
    // Zero and none are different results: "Z" gives 0, a text without a zone gives none, though
    // both yield the same epoch.
    std::optional<int> offset;
  };
  // Each offset is subtracted to reach the moment: 13:30+05:30 and 03:00-05:00 are both 08:00 UTC.
  // A bare date means midnight, eight hours before edge.
  const Case cases[] = {
      {"2026-03-08T08:00:00Z", edge, true, 0},
      {"2026-03-08T08:00:00z", edge, true, 0},
      {"2026-03-08T03:00:00-05:00", edge, true, -18000},
      {"2026-03-08T02:00:00-0600", edge, true, -21600},
      {"2026-03-08T13:30+05:30", edge, true, 19800},
      {"2026-03-08T09+01", edge, true, 3600},
      {"2026-03-08T08:00:00+00:00", edge, true, 0},
      {"2026-03-08 08:00", edge, true, std::nullopt},
      {"2026-03-08T08", edge, true, std::nullopt},
      {"20260308T080000Z", edge, true, 0},
      {"20260308T0800", edge, true, std::nullopt},
      {"2026-03-08", edge - 8 * 3600, false, std::nullopt},
      {"20260308", edge - 8 * 3600, false, std::nullopt},
      {"2026-03-08T08:00:00.5Z", edge + 0.5, true, 0},
      {"2026-03-08T08:00:00,25Z", edge + 0.25, true, 0},
      {"2026-03-08T08:00:00.123456789Z", edge + 0.123456, true, 0},
      {"2024-02-29T00:00:00Z", 1709164800, true, 0},
      {"1969-12-31T23:59:59Z", -1, true, 0},
  };
  for (const auto& c : cases) {
    auto p = parse_iso_parts(c.text);
    ASSERT_TRUE(p) << c.text;
    // Near 1.77e9 neighbouring doubles lie about 0.24 microseconds apart, so a fraction is
    // compared with a small tolerance.
    EXPECT_DOUBLE_EQ(p->epoch, c.epoch) << c.text;
    EXPECT_EQ(p->has_time, c.has_time) << c.text;
    EXPECT_EQ(p->offset, c.offset) << c.text;
    EXPECT_EQ(parse_iso(c.text), p->epoch);
  }
  auto p = parse_iso_parts("2026-03-08T08:00:00.123456789Z");
  // Digits past the sixth are cut off, not rounded; rounding would give 123457.
  EXPECT_EQ(p->microsecond, 123456);

  // Among the refusals are 24:00, second 60, a fraction without digits, a zone on a bare date,
  // blanks around the text, and a date that mixes the dashed and the compact form.
  for (const char* bad : {"", "2026", "2026-03", "2026-3-08", "2026-03-8", "2025-02-29", "2026-13-01",
                          "2026-00-10", "2026-04-31", "0000-01-01", "2026-03-08T", "2026-03-08Z",
                          "2026-03-08T24:00", "2026-03-08T08:60", "2026-03-08T08:00:60",
                          "2026-03-08T08:00:00+24:00", "2026-03-08T08:00:00+05:", "2026-03-08T08:00:00.Z",
                          "2026-03-08T08:00:00 Z", " 2026-03-08", "2026-03-08 ", "2026-03-08T8:00",
                          "2026-0308", "abcd-ef-gh", "2026-03-08T08:00:00+0500x", "2026-03-08X08:00"}) {
    EXPECT_EQ(parse_iso_parts(bad), std::nullopt) << '"' << bad << '"';
  }
}

TEST(Time, ClocksRun) {
  // now() is the wall clock in seconds since the epoch. std::time() reads
  // the kernel's coarse clock, which a loaded virtual machine can leave
  // behind by more than a second, so the two are compared within a minute:
  // enough to tell seconds from milliseconds or from a clock since boot.
  double before = static_cast<double>(std::time(nullptr));
  double t = now();
  EXPECT_GE(t, before - 60);
  EXPECT_LE(t, static_cast<double>(std::time(nullptr)) + 60);
  double m = monotonic();
  // Two readings in a row may be equal, so only going backwards fails.
  EXPECT_GE(monotonic(), m);
}

TEST(TimeRfc5322, HttpDatesAsWritten) {
  struct Case {
    const char* text;
    int y, m, d, hour, offset;
    double epoch;
  };
  // Two-digit years 25 and 49 are read as 2025 and 2049. The -0700 case keeps 1 July 23:30 in its
  // fields although its epoch falls on 2 July in UTC.
  const Case ok[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 0, 784111777.0},
      {"6 Nov 1994 08:49 +0100", 1994, 11, 6, 8, 3600, 784108140.0},
      {"Tue, 1 Jul 2025 23:30:00 -0700", 2025, 7, 1, 23, -25200, 1751437800.0},
      {"Wed, 29 Feb 2024 00:00:00", 2024, 2, 29, 0, 0, 1709164800.0},
      {"friday, 03 january 25 10:00:00 EST", 2025, 1, 3, 10, -18000, 1735916400.0},
      {"Thu, 01 Mar 1900 00:00:00 GMT", 1900, 3, 1, 0, 0, -2203891200.0},
      {"31 Dec 49 23:59:59 GMT", 2049, 12, 31, 23, 0, 2524607999.0},
  };
  for (const auto& k : ok) {
    auto t = core::time::parse_rfc5322(k.text);
    ASSERT_TRUE(t) << k.text;
    EXPECT_EQ(t->year, k.y) << k.text;
    EXPECT_EQ(t->month, k.m) << k.text;
    EXPECT_EQ(t->day, k.d) << k.text;
    EXPECT_EQ(t->hour, k.hour) << k.text;
    // A missing zone gives offset 0 here, unlike parse_iso_parts, which leaves the offset empty.
    EXPECT_EQ(t->offset, k.offset) << k.text;
    EXPECT_EQ(t->epoch, k.epoch) << k.text;
  }
  EXPECT_EQ(core::time::parse_rfc5322("Sun, 06 Nov 1994 08:49:37 GMT")->epoch, 784111777.0);
  // A date without a time is refused, and so is a two-digit zone such as +01, which the ISO parser
  // accepts.
  for (const char* bad : {"", "yesterday", "2024-01-01", "31 Feb 2024 10:00 GMT", "06 Nov 1994", "06 Nov 1994 25:00 GMT",
                          "06 Foo 1994 10:00 GMT", "06 Nov 1994 10:00 +01"})
    EXPECT_FALSE(core::time::parse_rfc5322(bad)) << bad;
}

TEST(Time, LocalWallClockToMoment) {
  Tz tz("America/Chicago");
  // The offset in iso shows which reading was taken: 01:30-05:00 is the first of the two, and
  // 02:30 read at -06:00 is 08:30 UTC, shown as 03:30-05:00.
  struct Case {
    Civil wall;
    const char* iso;  // the moment as the local zone writes it
  } cases[] = {
      {{.year = 2026, .month = 1, .day = 5, .hour = 6}, "2026-01-05T06:00:00-06:00"},
      {{.year = 2026, .month = 7, .day = 1, .hour = 23, .minute = 59, .second = 59},
       "2026-07-01T23:59:59-05:00"},
      // Not on the clock: moved on by the change.
      {{.year = 2026, .month = 3, .day = 8, .hour = 2, .minute = 30}, "2026-03-08T03:30:00-05:00"},
      // Twice on the clock: the first, still daylight-saving, one.
      {{.year = 2026, .month = 11, .day = 1, .hour = 1, .minute = 30}, "2026-11-01T01:30:00-05:00"},
      // Fields past their range roll over as calendar arithmetic.
      {{.year = 2026, .month = 1, .day = 33, .hour = 6}, "2026-02-02T06:00:00-06:00"},
  };
  for (const auto& c : cases) {
    auto t = from_local(c.wall);
    ASSERT_TRUE(t) << c.iso;
    EXPECT_EQ(iso_local(*t), c.iso);
  }
  Tz utc("UTC");
  EXPECT_EQ(from_local({.year = 1970, .month = 1, .day = 1}), 0.0);
  // mktime returns -1 both for failure and for this very second, so from_local has to tell the two
  // apart.
  EXPECT_EQ(from_local({.year = 1969, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59}),
            -1.0);
}

TEST(Time, CalendarDayCounts) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // 2026-01-05 is day 20458, and 20458 % 7 is 4. Day 0 is a Thursday, so a remainder of 4 is a
  // Monday.
  EXPECT_EQ(days_from_civil(2026, 1, 5) % 7, 4);  // 1970-01-01 was a Thursday
  // The round trip covers both sides of day 0; -1000000 reaches back to a year below zero.
  for (int64_t d : {-1000000L, -1L, 0L, 20458L, 1000000L}) {
    Date x = civil_from_days(d);
    EXPECT_EQ(days_from_civil(x.year, x.month, x.day), d);
  }
  Date leap = civil_from_days(days_from_civil(2028, 2, 28) + 1);
  // Month and day are packed into one number, so 229 means 29 February.
  EXPECT_EQ(leap.month * 100 + leap.day, 229);
}
