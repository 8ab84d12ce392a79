// Clocks, civil time and time texts.
//
// Moments are seconds since 1970-01-01T00:00:00Z as a double (now()). A
// moment becomes civil fields in one of three zones: America/Chicago (from
// the system's zone files through the date/tz library, whatever the
// machine's own zone is), the machine's local zone (the C library's, so TZ
// is honoured), or UTC. Fractions are rounded to the microsecond first
// (half to even), then the texts below show whole seconds.
//
// Formatting uses strftime directives in the C locale (English names),
// with %Z the zone's abbreviation (CST/CDT) and %z its offset (-0600).
//
// Thread-safety: all functions are safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::time {

// The wall clock: seconds since 1970 with fraction.
double now();
// A steady clock for measuring intervals (seconds, arbitrary origin).
double monotonic();

struct Civil {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;
  int weekday = 4;     // 0 = Sunday .. 6 = Saturday
  int yearday = 1;     // 1 .. 366
  int offset = 0;      // seconds east of UTC (Chicago: -21600 or -18000)
  bool dst = false;
  std::string zone = "UTC";  // abbreviation: "CST", "CDT", "UTC", ...
};

Civil chicago(double t);
Civil local(double t);
Civil utc(double t);

// strftime over the fields, in the C locale.
std::string format(const Civil& c, std::string_view fmt);
// format(chicago(t), fmt), e.g. "%Y-%m-%d" for dated file names.
std::string chicago_stamp(double t, std::string_view fmt);
// format(local(t), fmt).
std::string local_stamp(double t, std::string_view fmt);

// ISO 8601 to the second with the offset: "2026-12-18T13:54:34-06:00"
// (UTC is "+00:00", never "Z").
std::string iso(const Civil& c);
std::string iso_local(double t);
std::string iso_utc(double t);
std::string iso_chicago(double t);

// An ISO 8601 date or date and time as read by parse_iso_parts.
struct IsoTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  bool has_time = false;
  std::optional<int> offset;  // seconds east of UTC; none when not given
  double epoch = 0;           // the moment, a text without offset read as UTC
};

// Reads "YYYY-MM-DD" or "YYYYMMDD", optionally followed by 'T' (or 't' or
// one blank) and a time "HH", "HH:MM", "HH:MM:SS" or "HHMM[SS]" with an
// optional fraction ('.' or ',', any number of digits, kept to the
// microsecond), optionally followed by "Z" or an offset "+HH", "+HH:MM",
// "+HHMM" (or '-'). The whole text must match and name a real date and
// time; otherwise std::nullopt.
std::optional<IsoTime> parse_iso_parts(std::string_view text);
// Reads an RFC 5322 date-time, the form of HTTP dates such as
// Last-Modified: an optional weekday and comma, the day, the English month
// name (three letters or in full, any case), the year (four digits, or two),
// the time "HH:MM" or "HH:MM:SS", and a zone ("+HHMM", "-HHMM", "GMT",
// "UT", "UTC", "Z" or a US zone name; a missing zone reads as UTC). The
// fields stay as written (no conversion to UTC); offset holds the zone.
// std::nullopt when the text is not of that form or names no real date.
std::optional<IsoTime> parse_rfc5322(std::string_view text);
// The moment of an ISO 8601 text (without offset: UTC), or std::nullopt.
std::optional<double> parse_iso(std::string_view text);

// Calendar arithmetic on the proleptic Gregorian calendar: days since
// 1970-01-01 of a date, and the date of such a day count.
int64_t days_from_civil(int year, int month, int day);
struct Date {
  int year = 1970, month = 1, day = 1;
};
Date civil_from_days(int64_t days);

// The moment of a local wall-clock date and time (year .. second of c; the
// other fields are ignored) in the machine's local zone (TZ honoured),
// through mktime with tm_isdst = -1 and a check of both readings:
//  - a time that occurs twice (clocks turned back) is its first occurrence,
//    the one still on daylight-saving time (01:30 on 2026-11-01 in Chicago
//    is 01:30 CDT);
//  - a time that does not exist (clocks turned forward) is read with the
//    offset in force before the change, so it lands as far after the change
//    as it lay after its start (02:30 on 2026-03-08 in Chicago is 03:30 CDT).
// std::nullopt when the C library cannot represent the time.
std::optional<double> from_local(const Civil& c);

}  // namespace core::time
