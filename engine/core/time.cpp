/*
 * Converts between seconds since 1970 held in a double, calendar fields in a zone, and text. On
 * the way out, a moment is split into floored seconds and microseconds, shifted by a zone's offset
 * into a Civil, then printed by format or iso. On the way in, the two text parsers check their
 * fields and build an epoch through days_from_civil, while from_local asks the C library which
 * moment a local wall clock means. Input that doesn't parse gives an empty optional. Chicago rules
 * come from the date library's zone data, local ones from the C library.
 */
#include "core/time.h"

#include "core/text.h"

#include <date/date.h>
#include <date/tz.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace core::time {

namespace {

// A moment as secs + micro / 1e6 with micro in 0..999999, so secs is the floor even before 1970.
struct Split {
  int64_t secs;
  int micro;
};

// Whole seconds and microseconds, the fraction rounded half to even.
Split split(double t) {
  double whole;
  double frac = std::modf(t, &whole);
  // A double near today's epoch can't hold most microsecond values exactly; rounding to the
  // nearest gets back the one that was meant, where truncating could land one lower.
  auto us = static_cast<int64_t>(std::nearbyint(frac * 1e6));
  auto secs = static_cast<int64_t>(whole);
  // Rounding can reach a full second: 1.9999999 gives 1000000 here and becomes {2, 0}.
  if (us >= 1000000) {
    secs += 1;
    us -= 1000000;
  } else if (us < 0) {
    // modf gives the fraction the sign of t, so -0.25 arrives as secs 0, us -250000 and leaves as
    // {-1, 750000}.
    secs -= 1;
    us += 1000000;
  }
  return {secs, static_cast<int>(us)};
}

// C++ division truncates toward zero; this takes one off when there is a remainder and the signs
// differ. floor_div(-1, 86400) is -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Shifts the moment by offset, in seconds east of UTC, and then reads the calendar as if the
// result were UTC. dst and zone are only recorded and don't affect the arithmetic.
Civil fields(Split s, int offset, bool dst, std::string zone) {
  int64_t local = s.secs + offset;
  int64_t days = floor_div(local, 86400);
  // Never negative thanks to the floored day: local -1 gives days -1 and rest 86399, which is
  // 23:59:59 on 1969-12-31.
  int64_t rest = local - days * 86400;
  date::sys_days d{date::days{days}};
  date::year_month_day ymd{d};
  Civil c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.microsecond = s.micro;
  // Sunday is 0, as in tm_wday, so format can pass it on unchanged.
  c.weekday = static_cast<int>(date::weekday{d}.c_encoding());
  // Counted from 1 on January 1; format takes the 1 off again for tm_yday.
  c.yearday = static_cast<int>((d - date::sys_days{ymd.year() / date::January / 1}).count()) + 1;
  c.offset = offset;
  c.dst = dst;
  c.zone = std::move(zone);
  return c;
}

const date::time_zone* chicago_zone() {
  // Looked up once and kept. The date library owns the zone, and locate_zone throws if its
  // database lacks the name.
  static const date::time_zone* z = date::locate_zone("America/Chicago");
  return z;
}

locale_t c_locale() {
  // Made once and kept for the life of the process, so it is never freed. It keeps month and day
  // names in English whatever locale the program has set.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Writes exactly two digits, for v in 0..99; higher digits would be dropped and a negative v would
// not give digits.
void append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Only differences between two calls mean anything. Unlike now, it doesn't jump when the system
// clock is set.
double monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Civil chicago(double t) {
  Split s = split(t);
  auto info = chicago_zone()->get_info(date::sys_seconds{std::chrono::seconds{s.secs}});
  return fields(s, static_cast<int>(info.offset.count()), info.save.count() != 0, info.abbrev);
}

Civil local(double t) {
  Split s = split(t);
  std::time_t tt = static_cast<std::time_t>(s.secs);
  std::tm tm{};
  // localtime_r fails when the year doesn't fit its int field; the caller then gets UTC fields,
  // labelled as such.
  if (!localtime_r(&tt, &tm)) return utc(t);
  return fields(s, static_cast<int>(tm.tm_gmtoff), tm.tm_isdst > 0, tm.tm_zone ? tm.tm_zone : "");
}

Civil utc(double t) { return fields(split(t), 0, false, "UTC"); }

namespace {

// The calendar fields of a Civil in the C library's form; the rest zero.
std::tm tm_fields(const Civil& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  return tm;
}

}  // namespace

std::string format(const Civil& c, std::string_view fmt) {
  std::tm tm = tm_fields(c);
  tm.tm_wday = c.weekday;
  tm.tm_yday = c.yearday - 1;
  tm.tm_isdst = c.dst ? 1 : 0;
  tm.tm_gmtoff = c.offset;
  // Borrowed from c, which outlives the strftime_l call below.
  tm.tm_zone = c.zone.c_str();
  // A trailing blank tells an empty result from a buffer that is too small.
  std::string pattern(fmt);
  pattern += ' ';
  std::vector<char> buf(64 + pattern.size() * 4);
  for (;;) {
    size_t n = strftime_l(buf.data(), buf.size(), pattern.c_str(), &tm, c_locale());
    // The count includes the added blank, so n - 1 drops it, and an empty fmt gives n = 1 and an
    // empty string.
    if (n > 0) return std::string(buf.data(), n - 1);
    buf.resize(buf.size() * 2);
  }
}

std::string chicago_stamp(double t, std::string_view fmt) { return format(chicago(t), fmt); }
std::string local_stamp(double t, std::string_view fmt) { return format(local(t), fmt); }

// Microseconds are left out of the text.
std::string iso(const Civil& c) {
  std::string out = std::to_string(c.year);
  while (out.size() < 4) out.insert(out.begin(), '0');
  out += '-';
  append2(out, c.month);
  out += '-';
  append2(out, c.day);
  out += 'T';
  append2(out, c.hour);
  out += ':';
  append2(out, c.minute);
  out += ':';
  append2(out, c.second);
  int off = c.offset;
  out += off < 0 ? '-' : '+';
  // The sign is already written, and append2 needs non-negative values. An offset of -21036 prints
  // as -05:50:36.
  off = std::abs(off);
  append2(out, off / 3600);
  out += ':';
  append2(out, off / 60 % 60);
  if (off % 60) {  // only old local mean times have offset seconds
    out += ':';
    append2(out, off % 60);
  }
  return out;
}

std::string iso_local(double t) { return iso(local(t)); }
std::string iso_utc(double t) { return iso(utc(t)); }
std::string iso_chicago(double t) { return iso(chicago(t)); }

namespace {

// A small cursor over the text being parsed.
struct Reader {
  std::string_view s;
  size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }
  bool digit_at(size_t k) const { return i + k < s.size() && s[i + k] >= '0' && s[i + k] <= '9'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Exactly n digits.
  bool num(int n, int& out) {
    out = 0;
    for (int k = 0; k < n; ++k) {
      if (!digit_at(0)) return false;
      out = out * 10 + (s[i++] - '0');
    }
    return true;
  }
};

bool read_date(Reader& r, IsoTime& t) {
  if (!r.num(4, t.year) || t.year < 1) return false;
  // The first hyphen decides the form: 2024-03-05 and 20240305 both pass, 2024-0305 doesn't.
  bool extended = r.eat('-');
  if (!r.num(2, t.month)) return false;
  if (extended && !r.eat('-')) return false;
  if (!r.num(2, t.day)) return false;
  return date::year_month_day{date::year{t.year}, date::month{static_cast<unsigned>(t.month)},
                              date::day{static_cast<unsigned>(t.day)}}
      .ok();
}

bool read_time(Reader& r, IsoTime& t) {
  if (!r.num(2, t.hour)) return false;
  t.has_time = true;
  // A colon after the hour likewise fixes the form for the seconds. In 12:3045 the 45 is left over
  // and then refused as an offset.
  bool extended = r.peek() == ':';
  if (extended ? r.eat(':') : r.digit_at(0)) {
    if (!r.num(2, t.minute)) return false;
    if (extended ? r.eat(':') : r.digit_at(0)) {
      if (!r.num(2, t.second)) return false;
      if (r.eat('.') || r.eat(',')) {
        if (!r.digit_at(0)) return false;
        // Each digit adds its place value; after the sixth, scale is 0, so further digits are read
        // but cut off: .1234567 gives 123456.
        int scale = 100000;
        while (r.digit_at(0)) {
          t.microsecond += (r.s[r.i++] - '0') * scale;
          scale /= 10;
        }
      }
    }
  }
  // Neither hour 24 nor a leap second 60 is accepted; parse_rfc5322 does accept second 60.
  return t.hour < 24 && t.minute < 60 && t.second < 60;
}

bool read_offset(Reader& r, IsoTime& t) {
  if (r.eat('Z') || r.eat('z')) {
    t.offset = 0;
    return true;
  }
  int sign = r.eat('+') ? 1 : r.eat('-') ? -1 : 0;
  if (!sign) return false;
  int h = 0, m = 0;
  if (!r.num(2, h)) return false;
  if (r.eat(':')) {
    if (!r.num(2, m)) return false;
  } else if (r.digit_at(0)) {
    if (!r.num(2, m)) return false;
  }
  if (h >= 24 || m >= 60) return false;
  // Seconds east of UTC: +0530 gives 19800, -06 gives -21600.
  t.offset = sign * (h * 3600 + m * 60);
  return true;
}

}  // namespace

std::optional<IsoTime> parse_iso_parts(std::string_view text) {
  Reader r{text};
  IsoTime t;
  if (!read_date(r, t)) return std::nullopt;
  if (!r.done()) {
    char sep = r.peek();
    if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
    ++r.i;
    if (!read_time(r, t)) return std::nullopt;
    if (!r.done() && !read_offset(r, t)) return std::nullopt;
    if (!r.done()) return std::nullopt;
  }
  // Without an offset the fields are counted as UTC, while t.offset stays empty so the caller can
  // tell. 12:00+05:30 becomes 06:30 UTC. The 64-bit day count comes first in the sum, which keeps
  // the product from overflowing an int.
  int64_t secs =
      days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - t.offset.value_or(0);
  t.epoch = static_cast<double>(secs) + t.microsecond / 1e6;
  return t;
}

std::optional<double> parse_iso(std::string_view text) {
  auto t = parse_iso_parts(text);
  if (!t) return std::nullopt;
  return t->epoch;
}

namespace {

bool real_date(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month check above must come first, as it guards this index. February 29 passes in 2000 but
  // not in 1900.
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Doesn't check for digits or overflow; callers test all_digits and limit the length to four
// first.
int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::optional<IsoTime> parse_rfc5322(std::string_view text) {
  std::vector<std::string> tok;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      if (!cur.empty()) tok.push_back(std::move(cur));
      cur.clear();
      // A comma becomes a token of its own, so it is skipped only right after a weekday; anywhere
      // else it fails the checks below.
      if (c == ',') tok.push_back(",");
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tok.push_back(std::move(cur));
  static const char* WEEKDAYS[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  static const char* MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  static const char* FULL[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};
  size_t i = 0;
  if (i < tok.size()) {
    const std::string w = core::text::ascii_lower(tok[i]);
    for (const char* d : WEEKDAYS)
      if (w.size() >= 3 && w.compare(0, 3, d) == 0) {
        ++i;
        if (i < tok.size() && tok[i] == ",") ++i;
        break;
      }
  }
  // Day, month, year and time are required; the zone is optional.
  if (tok.size() < i + 4) return std::nullopt;
  if (!all_digits(tok[i]) || tok[i].size() > 2) return std::nullopt;
  IsoTime t;
  t.day = to_int(tok[i]);
  const std::string mon = core::text::ascii_lower(tok[i + 1]);
  t.month = 0;
  for (int k = 0; k < 12; ++k)
    if (mon == MONTHS[k] || mon == FULL[k]) t.month = k + 1;
  if (!t.month || !all_digits(tok[i + 2])) return std::nullopt;
  const std::string& y = tok[i + 2];
  if (y.size() == 4) t.year = to_int(y);
  else if (y.size() == 2) t.year = to_int(y) + (to_int(y) < 50 ? 2000 : 1900);
  else return std::nullopt;
  // The time of day.
  const std::string& hms = tok[i + 3];
  std::vector<std::string_view> parts;
  size_t from = 0;
  // Runs one step past the end to push the last part. A trailing colon thus gives an empty part,
  // which all_digits refuses.
  for (size_t k = 0; k <= hms.size(); ++k)
    if (k == hms.size() || hms[k] == ':') {
      parts.push_back(std::string_view(hms).substr(from, k - from));
      from = k + 1;
    }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  for (auto p : parts)
    if (!all_digits(p) || p.size() != 2) return std::nullopt;
  t.hour = to_int(parts[0]);
  t.minute = to_int(parts[1]);
  t.second = parts.size() == 3 ? to_int(parts[2]) : 0;
  if (t.hour > 23 || t.minute > 59 || t.second > 60 || !real_date(t.year, t.month, t.day)) return std::nullopt;
  t.has_time = true;
  // A missing zone counts as UTC, and t.offset is then set to 0, unlike in parse_iso_parts where
  // it stays empty.
  int offset = 0;
  if (tok.size() > i + 4) {
    if (tok.size() > i + 5) return std::nullopt;
    const std::string z = core::text::ascii_lower(tok[i + 4]);
    static const std::pair<const char*, int> NAMED[] = {
        {"gmt", 0},       {"ut", 0},        {"utc", 0},       {"z", 0},         {"est", -5 * 3600},
        {"edt", -4 * 3600}, {"cst", -6 * 3600}, {"cdt", -5 * 3600}, {"mst", -7 * 3600}, {"mdt", -6 * 3600},
        {"pst", -8 * 3600}, {"pdt", -7 * 3600}};
    bool named = false;
    for (const auto& [name, off] : NAMED)
      if (z == name) {
        offset = off;
        named = true;
      }
    if (!named) {
      // The length test comes first so that the indexing and substr calls stay in bounds.
      if (z.size() != 5 || (z[0] != '+' && z[0] != '-') || !all_digits(std::string_view(z).substr(1)))
        return std::nullopt;
      const int hh = to_int(std::string_view(z).substr(1, 2)), mm = to_int(std::string_view(z).substr(3, 2));
      if (mm > 59) return std::nullopt;
      offset = (z[0] == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
    }
  }
  t.offset = offset;
  const int64_t days = days_from_civil(t.year, t.month, t.day);
  // Local time less its offset: 12:00:00 -0600 is 18:00:00 UTC. Second 60 runs into the next
  // minute.
  t.epoch = static_cast<double>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - offset);
  return t;
}

// Days since 1970-01-01, negative before it. The parsers check that the date exists before
// calling.
int64_t days_from_civil(int year, int month, int day) {
  auto d = date::sys_days{date::year{year} / date::month{static_cast<unsigned>(month)} /
                          date::day{static_cast<unsigned>(day)}};
  return d.time_since_epoch().count();
}

Date civil_from_days(int64_t days) {
  date::year_month_day ymd{date::sys_days{date::days{days}}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

namespace {

// mktime of the fields with the given daylight-saving guess; the moment and
// whether the local zone reads it back as the same wall-clock fields.
std::optional<std::pair<int64_t, bool>> make_local(const Civil& c, int isdst) {
  std::tm tm = tm_fields(c);
  tm.tm_isdst = isdst;
  // mktime rewrites its argument into normal form, so it gets a copy and tm keeps the requested
  // fields for the comparison.
  std::tm probe = tm;
  std::time_t t = std::mktime(&probe);
  std::tm back{};
  if (localtime_r(&t, &back) == nullptr) return std::nullopt;
  bool same = back.tm_year == tm.tm_year && back.tm_mon == tm.tm_mon && back.tm_mday == tm.tm_mday &&
              back.tm_hour == tm.tm_hour && back.tm_min == tm.tm_min && back.tm_sec == tm.tm_sec;
  return std::pair<int64_t, bool>{static_cast<int64_t>(t), same};
}

}  // namespace

// Uses only the date and time down to the second; the Civil's microsecond, offset, dst and zone
// play no part.
std::optional<double> from_local(const Civil& c) {
  // localtime_r need not pick up a changed TZ by itself.
  tzset();
  auto guess = make_local(c, -1);
  if (!guess) return std::nullopt;
  // Forcing both flags finds both readings of a repeated hour. Where the forced flag doesn't
  // apply, the result is shifted and fails the read-back test.
  auto standard = make_local(c, 0);
  auto summer = make_local(c, 1);
  std::vector<int64_t> exact, read;
  for (const auto& r : {guess, standard, summer}) {
    if (!r) continue;
    read.push_back(r->first);
    if (r->second) exact.push_back(r->first);
  }
  // Twice on the clock: the first occurrence. Not on the clock: each
  // reading is off by the change; the later one keeps the offset of before.
  if (!exact.empty()) return static_cast<double>(*std::min_element(exact.begin(), exact.end()));
  // On 2024-03-10 in Chicago, 02:30 is skipped: the readings are 07:30 and 08:30 UTC, and the
  // maximum gives 08:30, shown as 03:30. The list can't be empty, since guess was checked above.
  return static_cast<double>(*std::max_element(read.begin(), read.end()));
}

}  // namespace core::time
