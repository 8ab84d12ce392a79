/*
 * Works out when a repeating schedule record is next due and checks a stored due time against that
 * rule. next_time reads the record through `present`, so a false-like value falls back to its
 * default; it then picks a candidate day and clock time, moves it by whole days past the reference
 * and converts it to a moment once, at the end. on_rule asks next_time whether the rule lands on
 * the stored time and rewrites `next` when it does not. Unreadable values throw a ValueError,
 * which on_rule absorbs for the rule but not for `next` itself.
 */
#include "app/bridge/schedule/timing.h"

#include "core/errors.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace bridge::schedule {

namespace {

using core::Json;

[[noreturn]] void fail(const std::string& message) { throw core::Error("ValueError", message); }

// A value missing or testing false: null, false, 0, "" or an empty list.
const Json* present(const Json& sc, const char* key) {
  if (!sc.is_object()) return nullptr;
  auto it = sc.find(key);
  if (it == sc.end()) return nullptr;
  const Json& v = *it;
  if (v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0) ||
      (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_structured() && v.empty()))
    return nullptr;
  return &v;
}

// A whole number from a number (a fraction is cut off) or a decimal text.
long long whole(const Json& v, const char* key) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Casting a NaN, an infinity or a value beyond the range of long long is undefined, so such
    // numbers go on to fail.
    if (std::isfinite(d) && std::fabs(d) < 9e18) return static_cast<long long>(d);
  } else if (v.is_string()) {
    if (auto n = core::text::parse_int(v.get_ref<const std::string&>())) return *n;
  }
  fail(std::string("the schedule's ") + key + " is not a whole number: " + core::json::dumps(v));
}

double number(const Json& v, const char* key) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string())
    if (auto n = core::text::parse_number(v.get_ref<const std::string&>())) return *n;
  fail(std::string("the schedule's ") + key + " is not a number: " + core::json::dumps(v));
}

// In C++ % keeps the sign of the dividend; adding b turns -1 modulo 7 into 6. b must be positive.
long long mod(long long a, long long b) { return ((a % b) + b) % b; }

// A wall-clock candidate: a calendar day count and the minute of that day.
struct Wall {
  int64_t days = 0;
  int hour = 0, minute = 0;
  int64_t seconds() const { return days * 86400 + hour * 3600 + minute * 60; }
  int weekday() const { return static_cast<int>(mod(days + 3, 7)); }  // 1970-01-01 was a Thursday
};

}  // namespace

double next_time(const Json& sc, std::optional<core::time::Civil> after) {
  const Json* every_v = present(sc, "every");
  if (!every_v) fail("the schedule has no \"every\": one of daily, weekly, weeks, monthly");
  const std::string every = every_v->is_string() ? every_v->get<std::string>() : core::json::dumps(*every_v);

  const core::time::Civil ref = after ? *after : core::time::local(core::time::now());
  const int64_t ref_days = core::time::days_from_civil(ref.year, ref.month, ref.day);
  // Microseconds are left out: at 06:00:00.000001 a 06:00 candidate has passed, while at
  // 05:59:59.999999 it is still ahead.
  const int64_t ref_seconds = ref_days * 86400 + ref.hour * 3600 + ref.minute * 60 + ref.second;
  // The candidate has no seconds or fraction: equal to the reference counts as passed.
  auto passed = [&](const Wall& w) { return w.seconds() <= ref_seconds; };

  // Hour and minute: the first two pieces of the text at its colons.
  std::string time = "06:00";
  if (const Json* t = present(sc, "time")) time = t->is_string() ? t->get<std::string>() : core::json::dumps(*t);
  auto pieces = core::text::split(time, ":");
  if (pieces.size() < 2) fail("the schedule's time is not hour:minute: " + time);
  auto hour = core::text::parse_int(pieces[0]);
  auto minute = core::text::parse_int(pieces[1]);
  if (!hour || !minute) fail("the schedule's time is not hour:minute: " + time);
  if (*hour < 0 || *hour > 23) fail("the schedule's hour is not 0 to 23: " + time);
  if (*minute < 0 || *minute > 59) fail("the schedule's minute is not 0 to 59: " + time);

  Wall c{ref_days, static_cast<int>(*hour), static_cast<int>(*minute)};
  const Json* day_v = present(sc, "day");
  if (every == "daily") {
    if (passed(c)) c.days += 1;
  } else if (every == "weekly" || every == "weeks") {
    long long interval = 2;
    if (every == "weeks") {
      const Json* n = present(sc, "n");
      // A missing or zero n gives 2, and 30 gives 12.
      interval = std::max(2LL, std::min(n ? whole(*n, "n") : 0, 12LL));
    }
    const long long day = day_v ? whole(*day_v, "day") : 0;
    // Moves on 0 to 6 days to the wanted weekday: day 9 from a Monday is mod(9 - 0, 7) = 2, a
    // Wednesday.
    c.days += mod(day - c.weekday(), 7);
    if (passed(c)) c.days += 7;
    if (every == "weeks") {
      if (const Json* a = present(sc, "anchor")) {
        const core::time::Civil at = core::time::local(number(*a, "anchor"));
        // The anchor takes the candidate's clock time, so the comparison below is between dates
        // alone.
        const Wall anchor{core::time::days_from_civil(at.year, at.month, at.day), c.hour, c.minute};
        if (c.seconds() >= anchor.seconds()) {
          // Counts whole weeks since the anchor's date, then adds enough to reach a multiple of
          // the interval. With the anchor on 5 January, a candidate on the 12th and an interval of
          // 3, weeks is 1 and mod(-1, 3) = 2 adds 14 days, giving the 26th.
          const int64_t weeks = static_cast<int64_t>(std::floor((c.days - anchor.days) / 7.0));
          c.days += 7 * mod(-weeks, interval);
        }
      }
    }
  } else {
    // Stopping at 28 gives a day that exists in February too, so no month is skipped.
    const long long day = std::min(std::max(day_v ? whole(*day_v, "day") : 0, 1LL), 28LL);
    c.days = core::time::days_from_civil(ref.year, ref.month, static_cast<int>(day));
    if (passed(c)) {
      // The 1st of the month plus 32 days always lands in the next month.
      core::time::Date next = core::time::civil_from_days(core::time::days_from_civil(ref.year, ref.month, 1) + 32);
      c.days = core::time::days_from_civil(next.year, next.month, static_cast<int>(day));
    }
  }

  const core::time::Date d = core::time::civil_from_days(c.days);
  core::time::Civil wall;
  wall.year = d.year;
  wall.month = d.month;
  wall.day = d.day;
  wall.hour = c.hour;
  wall.minute = c.minute;
  auto moment = core::time::from_local(wall);
  if (!moment) fail("the schedule's next time cannot be represented: " + core::time::iso(wall));
  return *moment;
}

bool on_rule(Json& sc, double now) {
  if (!sc.is_object()) return true;
  const Json* next = present(sc, "next");
  const double t = next ? number(*next, "next") : 0;
  if (t != 0) {
    auto moved = sc.find("moved");
    if (moved != sc.end() && moved->is_object()) {
      auto to = moved->find("to");
      // The postpone action writes the same number to `to` and `next`, so exact equality shows the
      // postponement is still in force.
      if (to != moved->end() && to->is_number() && to->get<double>() == t) return true;
    }
  }
  // Moving a time that is already due would lose the run waiting on it.
  if (t <= now) return true;
  try {
    // next_time looks strictly after its reference, so starting a minute early lets it find t
    // itself. A t of 06:00:30 is checked from 05:59:30, finds 06:00 and is 30 seconds off, which
    // passes.
    if (std::fabs(next_time(sc, core::time::local(t - 60)) - t) < 60) return true;
    sc["next"] = next_time(sc, core::time::local(now));
  } catch (const core::Error&) {
    return true;  // a rule that cannot be timed keeps its stored time
  }
  return false;
}

}  // namespace bridge::schedule
