#include "core/time.h"

#include <date/date.h>
#include <date/tz.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/text.h"

namespace core::time {

namespace {

struct Split {
  int64_t secs;
  int micro;
};

// Whole seconds and microseconds, the fraction rounded half to even.
Split split(double t) {
  double whole;
  double frac = std::modf(t, &whole);
  auto us = static_cast<int64_t>(std::nearbyint(frac * 1e6));
  auto secs = static_cast<int64_t>(whole);
  if (us >= 1000000) {
    secs += 1;
    us -= 1000000;
  } else if (us < 0) {
    secs -= 1;
    us += 1000000;
  }
  return {secs, static_cast<int>(us)};
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

Civil fields(Split s, int offset, bool dst, std::string zone) {
  int64_t local = s.secs + offset;
  int64_t days = floor_div(local, 86400);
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
  c.weekday = static_cast<int>(date::weekday{d}.c_encoding());
  c.yearday = static_cast<int>((d - date::sys_days{ymd.year() / date::January / 1}).count()) + 1;
  c.offset = offset;
  c.dst = dst;
  c.zone = std::move(zone);
  return c;
}

const date::time_zone* chicago_zone() {
  static const date::time_zone* z = date::locate_zone("America/Chicago");
  return z;
}

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

void append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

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
  if (!localtime_r(&tt, &tm)) return utc(t);
  return fields(s, static_cast<int>(tm.tm_gmtoff), tm.tm_isdst > 0, tm.tm_zone ? tm.tm_zone : "");
}

Civil utc(double t) { return fields(split(t), 0, false, "UTC"); }

std::string format(const Civil& c, std::string_view fmt) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  tm.tm_wday = c.weekday;
  tm.tm_yday = c.yearday - 1;
  tm.tm_isdst = c.dst ? 1 : 0;
  tm.tm_gmtoff = c.offset;
  tm.tm_zone = c.zone.c_str();
  // A trailing blank tells an empty result from a buffer that is too small.
  std::string pattern(fmt);
  pattern += ' ';
  std::vector<char> buf(64 + pattern.size() * 4);
  for (;;) {
    size_t n = strftime_l(buf.data(), buf.size(), pattern.c_str(), &tm, c_locale());
    if (n > 0) return std::string(buf.data(), n - 1);
    buf.resize(buf.size() * 2);
  }
}

std::string chicago_stamp(double t, std::string_view fmt) { return format(chicago(t), fmt); }
std::string local_stamp(double t, std::string_view fmt) { return format(local(t), fmt); }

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
  bool extended = r.peek() == ':';
  if (extended ? r.eat(':') : r.digit_at(0)) {
    if (!r.num(2, t.minute)) return false;
    if (extended ? r.eat(':') : r.digit_at(0)) {
      if (!r.num(2, t.second)) return false;
      if (r.eat('.') || r.eat(',')) {
        if (!r.digit_at(0)) return false;
        int scale = 100000;
        while (r.digit_at(0)) {
          t.microsecond += (r.s[r.i++] - '0') * scale;
          scale /= 10;
        }
      }
    }
  }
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
  date::sys_days d = date::year_month_day{date::year{t.year}, date::month{static_cast<unsigned>(t.month)},
                                          date::day{static_cast<unsigned>(t.day)}};
  int64_t secs = static_cast<int64_t>(d.time_since_epoch().count()) * 86400 + t.hour * 3600 +
                 t.minute * 60 + t.second - t.offset.value_or(0);
  t.epoch = static_cast<double>(secs) + t.microsecond / 1e6;
  return t;
}

std::optional<double> parse_iso(std::string_view text) {
  auto t = parse_iso_parts(text);
  if (!t) return std::nullopt;
  return t->epoch;
}

namespace {

std::optional<int> month_of(std::string_view m) {
  static constexpr std::string_view names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string low;
  for (char ch : m.substr(0, 3)) low += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  if (m.size() < 3) return std::nullopt;
  for (int i = 0; i < 12; ++i)
    if (low == names[i]) return i + 1;
  return std::nullopt;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Seconds since the epoch of a civil date and time in UTC; none for a date
// that does not exist or a time out of range.
std::optional<int64_t> civil_epoch(int y, int mo, int d, int h, int mi, int se) {
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)}, date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60) return std::nullopt;
  date::sys_days days = ymd;
  return static_cast<int64_t>(days.time_since_epoch().count()) * 86400 + h * 3600 + mi * 60 + se;
}

std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// "HH:MM" or "HH:MM:SS".
bool read_clock(std::string_view t, int& h, int& m, int& s) {
  auto parts = core::text::split(t, ":");
  if (parts.size() < 2 || parts.size() > 3) return false;
  for (const auto& p : parts)
    if (!all_digits(p) || p.size() > 2) return false;
  h = std::stoi(parts[0]);
  m = std::stoi(parts[1]);
  s = parts.size() == 3 ? std::stoi(parts[2]) : 0;
  return true;
}

std::optional<int> zone_offset(std::string_view z) {
  if ((z[0] == '+' || z[0] == '-') && z.size() == 5 && all_digits(z.substr(1))) {
    int v = std::stoi(std::string(z.substr(1)));
    int off = (v / 100) * 3600 + (v % 100) * 60;
    return z[0] == '-' ? -off : off;
  }
  static const std::pair<std::string_view, int> names[] = {
      {"UT", 0},          {"UTC", 0},         {"GMT", 0},         {"Z", 0},           {"EST", -5 * 3600},
      {"EDT", -4 * 3600}, {"CST", -6 * 3600}, {"CDT", -5 * 3600}, {"MST", -7 * 3600}, {"MDT", -6 * 3600},
      {"PST", -8 * 3600}, {"PDT", -7 * 3600}};
  std::string up;
  for (char ch : z) up += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  for (const auto& [n, off] : names)
    if (up == n) return off;
  return std::nullopt;
}

}  // namespace

std::optional<double> parse_rfc2822(std::string_view text) {
  auto w = words_of(text);
  if (!w.empty() && !all_digits(w[0]) && !month_of(w[0]) && w[0].size() >= 3) w.erase(w.begin());  // the weekday
  if (w.size() < 4 || w.size() > 5) return std::nullopt;
  // "DD Mon YYYY" (or "Mon DD YYYY")
  std::string_view day = w[0], mon = w[1];
  if (!all_digits(day)) std::swap(day, mon);
  auto mo = month_of(mon);
  if (!all_digits(day) || day.size() > 2 || !mo || !all_digits(w[2])) return std::nullopt;
  int y = std::stoi(std::string(w[2]));
  if (w[2].size() <= 2) y += y >= 50 ? 1900 : 2000;
  else if (w[2].size() != 4) return std::nullopt;
  int h = 0, m = 0, s = 0;
  if (!read_clock(w[3], h, m, s)) return std::nullopt;
  int off = 0;
  if (w.size() == 5) {
    auto z = zone_offset(w[4]);
    if (!z) return std::nullopt;
    off = *z;
  }
  auto e = civil_epoch(y, *mo, std::stoi(std::string(day)), h, m, s);
  if (!e) return std::nullopt;
  return static_cast<double>(*e - off);
}

std::optional<double> parse_day_month_year(std::string_view text) {
  auto w = core::text::split(core::text::strip(text));
  if (w.size() != 5 || !all_digits(w[0]) || w[0].size() > 2 || !all_digits(w[2]) || w[2].size() != 4) return std::nullopt;
  auto mo = month_of(w[1]);
  if (!mo || w[1].size() != 3) return std::nullopt;
  int h = 0, m = 0, s = 0;
  auto clock = core::text::split(w[3], ":");
  if (clock.size() != 3 || !read_clock(w[3], h, m, s)) return std::nullopt;
  if (w[4] != "UTC" && w[4] != "GMT") return std::nullopt;
  auto e = civil_epoch(std::stoi(w[2]), *mo, std::stoi(w[0]), h, m, s);
  if (!e) return std::nullopt;
  return static_cast<double>(*e);
}

}  // namespace core::time
