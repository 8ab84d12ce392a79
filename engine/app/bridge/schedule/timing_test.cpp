/*
 * Checks the due times worked out for schedule records, and the repair of stored ones, against
 * tables of JSON records. Each test first creates a Chicago, because both the expected moments and
 * the code under test read the process's local zone. The first table compares due times as local
 * text with the UTC offset, so an error in daylight-saving handling shows up as well as a wrong
 * day. The other tests cover the default reference, records that must throw, and what on_rule
 * returns and leaves in the record.
 */
#include "app/bridge/schedule/timing.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using bridge::schedule::next_time;
using core::Json;

namespace {

// The machine's zone for one scope.
struct Chicago {
  // TZ belongs to the whole process, so two of these must not overlap on different threads. The
  // old value is copied before setenv, which may invalidate the pointer getenv returned, and tzset
  // makes the C library take up the change.
  Chicago() {
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", "America/Chicago", 1);
    tzset();
  }
  ~Chicago() {
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Empty when TZ was not set at all, which the destructor restores with unsetenv; a TZ set to ""
  // is kept as a string and put back.
  std::optional<std::string> saved;
};

core::time::Civil at(int y, int mo, int d, int h, int mi, int s = 0, int us = 0) {
  core::time::Civil c;
  c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s, c.microsecond = us;
  return c;
}

// Needs a Chicago alive in the caller, or the result is in the machine's own zone. The optional is
// dereferenced unchecked, so pass only times that from_local can represent.
double moment(int y, int mo, int d, int h, int mi) { return *core::time::from_local(at(y, mo, d, h, mi)); }

}  // namespace

TEST(ScheduleTiming, NextDueTimes) {
  Chicago tz;
  const double anchor = moment(2026, 1, 5, 6, 0);  // Monday 5 January 2026
  // The rows with n 30 show two rules at once. From Tuesday 6 January the next Monday is the 12th,
  // one week after the anchor; n is cut to 12, so 11 more weeks are added, giving 30 March, where
  // the offset has become -05:00.
  struct Case {
    // A stands for the anchor moment. Written as "A" it becomes a number in quotes, which checks
    // that numeric text is accepted too.
    const char* record;
    core::time::Civil after;
    const char* due;  // as the local zone writes it
  } cases[] = {
      {R"({"every":"daily","time":"06:00"})", at(2026, 1, 7, 6, 0), "2026-01-08T06:00:00-06:00"},
      {R"({"every":"daily","time":"06:00"})", at(2026, 1, 7, 5, 59), "2026-01-07T06:00:00-06:00"},
      {R"({"every":"daily","time":"06:00"})", at(2026, 1, 7, 5, 59, 59, 999999), "2026-01-07T06:00:00-06:00"},
      {R"({"every":"daily","time":"06:00"})", at(2026, 1, 7, 6, 0, 0, 1), "2026-01-08T06:00:00-06:00"},
      {R"({"every":"daily"})", at(2026, 1, 7, 5, 0), "2026-01-07T06:00:00-06:00"},
      {R"({"every":"daily","time":""})", at(2026, 1, 7, 5, 0), "2026-01-07T06:00:00-06:00"},
      {R"({"every":"daily","time":"7:5"})", at(2026, 1, 7, 5, 0), "2026-01-07T07:05:00-06:00"},
      {R"({"every":"daily","time":" 7 : 5 :59"})", at(2026, 1, 7, 5, 0), "2026-01-07T07:05:00-06:00"},
      {R"({"every":"daily","time":"23:59"})", at(2026, 12, 31, 23, 59), "2027-01-01T23:59:00-06:00"},
      // Monday is 0.
      {R"({"every":"weekly","day":0,"time":"06:00"})", at(2026, 1, 5, 7, 0), "2026-01-12T06:00:00-06:00"},
      {R"({"every":"weekly","day":0,"time":"06:00"})", at(2026, 1, 5, 5, 0), "2026-01-05T06:00:00-06:00"},
      {R"({"every":"weekly","day":9})", at(2026, 1, 5, 5, 0), "2026-01-07T06:00:00-06:00"},
      {R"({"every":"weekly","day":-1})", at(2026, 1, 5, 5, 0), "2026-01-11T06:00:00-06:00"},
      {R"({"every":"weekly","day":"6"})", at(2026, 1, 5, 5, 0), "2026-01-11T06:00:00-06:00"},
      // Every two weeks from the week of the anchor.
      {R"({"every":"weeks","n":2,"day":0,"anchor":A})", at(2026, 1, 6, 10, 0), "2026-01-19T06:00:00-06:00"},
      {R"({"every":"weeks","n":2,"day":0,"anchor":A})", at(2026, 1, 13, 10, 0), "2026-01-19T06:00:00-06:00"},
      {R"({"every":"weeks","n":2,"day":0,"anchor":"A"})", at(2026, 1, 20, 10, 0), "2026-02-02T06:00:00-06:00"},
      {R"({"every":"weeks","n":3,"day":0,"anchor":A})", at(2026, 1, 6, 10, 0), "2026-01-26T06:00:00-06:00"},
      {R"({"every":"weeks","n":1,"day":0,"anchor":A})", at(2026, 1, 6, 10, 0), "2026-01-19T06:00:00-06:00"},
      {R"({"every":"weeks","n":0,"day":0,"anchor":A})", at(2026, 1, 6, 10, 0), "2026-01-19T06:00:00-06:00"},
      {R"({"every":"weeks","day":0,"anchor":A})", at(2026, 1, 6, 10, 0), "2026-01-19T06:00:00-06:00"},
      {R"({"every":"weeks","n":30,"day":0,"anchor":A})", at(2026, 1, 6, 10, 0), "2026-03-30T06:00:00-05:00"},
      // An anchor later than the aligned candidate leaves it; none: the next weekday.
      {R"({"every":"weeks","n":2,"day":0,"anchor":A})", at(2025, 12, 23, 10, 0), "2025-12-29T06:00:00-06:00"},
      {R"({"every":"weeks","n":2,"day":0})", at(2026, 1, 6, 10, 0), "2026-01-12T06:00:00-06:00"},
      {R"({"every":"monthly","day":15,"time":"06:00"})", at(2026, 1, 31, 10, 0), "2026-02-15T06:00:00-06:00"},
      {R"({"every":"monthly","day":15,"time":"06:00"})", at(2026, 12, 15, 6, 0), "2027-01-15T06:00:00-06:00"},
      {R"({"every":"monthly","day":15,"time":"06:00"})", at(2026, 12, 15, 5, 0), "2026-12-15T06:00:00-06:00"},
      {R"({"every":"monthly","day":31})", at(2026, 1, 2, 10, 0), "2026-01-28T06:00:00-06:00"},
      {R"({"every":"monthly","day":0})", at(2026, 1, 2, 10, 0), "2026-02-01T06:00:00-06:00"},
      {R"({"every":"monthly"})", at(2026, 1, 2, 10, 0), "2026-02-01T06:00:00-06:00"},
      {R"({"every":"monthly","day":-3})", at(2026, 1, 1, 5, 0), "2026-01-01T06:00:00-06:00"},
      {R"({"every":"yearly","day":28})", at(2026, 2, 28, 7, 0), "2026-03-28T06:00:00-05:00"},
      // Days are added on the wall clock; the zone only at the end. 02:30 on
      // 8 March does not exist (moved on to 03:30), 01:30 on 1 November is
      // there twice (the first, daylight-saving one).
      {R"({"every":"daily","time":"02:30"})", at(2026, 3, 7, 3, 0), "2026-03-08T03:30:00-05:00"},
      {R"({"every":"daily","time":"02:30"})", at(2026, 3, 8, 3, 0), "2026-03-09T02:30:00-05:00"},
      {R"({"every":"daily","time":"01:30"})", at(2026, 10, 31, 3, 0), "2026-11-01T01:30:00-05:00"},
      {R"({"every":"daily","time":"01:30"})", at(2026, 11, 1, 3, 0), "2026-11-02T01:30:00-06:00"},
      {R"({"every":"weekly","day":6,"time":"06:00"})", at(2026, 3, 2, 7, 0), "2026-03-08T06:00:00-05:00"},
  };
  for (const auto& c : cases) {
    std::string text = c.record;
    // Only the first A is replaced, so a record can hold one placeholder and no other capital A.
    // The cast drops the decimals std::to_string would print for a double.
    if (auto p = text.find('A'); p != std::string::npos) text.replace(p, 1, std::to_string(static_cast<long long>(anchor)));
    EXPECT_EQ(core::time::iso_local(next_time(Json::parse(text), c.after)), c.due) << text;
  }
}

TEST(ScheduleTiming, WithoutAReferenceCountsFromNow) {
  Chicago tz;
  const double before = core::time::now();
  const double due = next_time(Json::parse(R"({"every":"daily","time":"06:00"})"));
  EXPECT_GT(due, before - 1);
  // A daily run is at most 25 hours ahead, on the day the clocks go back, so two days leaves room
  // without depending on when the test runs.
  EXPECT_LE(due, before + 2 * 86400);
}

TEST(ScheduleTiming, RefusesRecordsItCannotTime) {
  Chicago tz;
  // The rows fail at different steps: no usable `every`, a time without a colon (600 is turned
  // into text first), an hour or minute out of range, and a `day`, `n` or `anchor` that is not a
  // number. "[]" is not an object, so its `every` counts as missing.
  for (const char* bad : {R"({"time":"06:00"})", R"({"every":null})", R"({"every":"daily","time":"07"})",
                          R"({"every":"daily","time":"24:00"})", R"({"every":"daily","time":"6:60"})",
                          R"({"every":"daily","time":"-1:00"})", R"({"every":"daily","time":"6h:00"})",
                          R"({"every":"daily","time":600})", R"({"every":"weekly","day":"Mon"})",
                          R"({"every":"weeks","n":"two"})", R"({"every":"weeks","anchor":"soon"})",
                          R"({"every":"monthly","day":"1.5"})", "[]"}) {
    EXPECT_THROW(next_time(Json::parse(bad), at(2026, 1, 5, 5, 0)), core::Error) << bad;
  }
}

TEST(ScheduleTiming, StoredTimesAgreeWithTheirRule) {
  Chicago tz;
  // Noon is past that day's 06:00, so a 06:00 rule is next due at tomorrow6.
  const double now = moment(2026, 1, 7, 12, 0);
  const double tomorrow6 = moment(2026, 1, 8, 6, 0);
  // The rows 30 and 90 seconds off sit on either side of the 60 second tolerance. For tomorrow6 +
  // 90 the search starts at 06:00:30, finds the following day's 06:00 and is nearly a day off, so
  // `next` goes back to tomorrow6. The row three days old is past due and stays, odd seconds
  // included.
  struct Case {
    const char* record;
    double next;  // written into the record; NAN: no `next`
    bool on;
    double after;  // `next` afterwards
  } cases[] = {
      {R"({"every":"daily","time":"06:00"})", 0, true, 0},
      {R"({"every":"daily","time":"06:00"})", NAN, true, NAN},
      {R"({"every":"daily","time":"06:00"})", now - 86400 * 3 + 17, true, now - 86400 * 3 + 17},
      {R"({"every":"daily","time":"06:00"})", tomorrow6 + 30, true, tomorrow6 + 30},
      {R"({"every":"daily","time":"06:00"})", tomorrow6 + 90, false, tomorrow6},
      {R"({"every":"daily","time":"06:00"})", tomorrow6 - 90, false, tomorrow6},
      // The rule's time changed by hand: the stored 06:00 is off a 09:15 rule.
      {R"({"every":"daily","time":"09:15"})", tomorrow6, false, moment(2026, 1, 8, 9, 15)},
      // A postponement in force keeps its time off the rule.
      {R"({"every":"daily","time":"06:00","moved":{"to":T}})", tomorrow6 + 3 * 3600, true, tomorrow6 + 3 * 3600},
      {R"({"every":"daily","time":"06:00","moved":{"to":1}})", tomorrow6 + 3 * 3600, false, tomorrow6},
      {R"({"time":"06:00"})", tomorrow6 + 3 * 3600, true, tomorrow6 + 3 * 3600},
      {R"({"every":"daily","time":"6"})", tomorrow6 + 3 * 3600, true, tomorrow6 + 3 * 3600},
  };
  for (const auto& c : cases) {
    std::string text = c.record;
    // T becomes the row's own `next`. The printed number must read back as the identical double,
    // since on_rule compares `to` with it exactly.
    if (auto p = text.find(":T}"); p != std::string::npos)
      text.replace(p + 1, 1, core::json::dumps(c.next));
    Json sc = Json::parse(text);
    if (!std::isnan(c.next)) sc["next"] = c.next;
    EXPECT_EQ(bridge::schedule::on_rule(sc, now), c.on) << text << " next " << c.next;
    // NaN never equals itself, so this case needs its own check; it also shows that on_rule adds
    // no `next` to a record without one.
    if (std::isnan(c.after)) EXPECT_FALSE(sc.contains("next")) << text;
    else EXPECT_EQ(sc.value("next", -1.0), c.after) << text << " next " << c.next;
  }
  Json bad = Json::parse(R"({"every":"daily","next":"tomorrow"})");
  // The stored time is read before on_rule's try block, so an unreadable `next` reaches the
  // caller, unlike a bad `time`, which leaves the record alone.
  EXPECT_THROW(bridge::schedule::on_rule(bad, now), core::Error);
}
