// Display dates with unpadded forms, and the agent client's configuration path.
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>

#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

// The search resumes behind the inserted text, so a replacement is never scanned again. The text
// searched for must not be empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be in 1..12, since it indexes the table; check() therefore tests the
// month before the day.
int days_in(int y, int m) {
  static const int D[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : D[m - 1];
}

// Throws on the first field out of range. Nothing is carried over: 29 February 2025 is refused,
// not turned into 1 March.
void check(const DateTime& t) {
  if (t.year < 1 || t.year > 9999) throw std::invalid_argument("year " + std::to_string(t.year) + " is out of range");
  if (t.month < 1 || t.month > 12) throw std::invalid_argument("month must be in 1..12");
  if (t.day < 1 || t.day > days_in(t.year, t.month)) throw std::invalid_argument("day is out of range for month");
  if (t.hour < 0 || t.hour > 23) throw std::invalid_argument("hour must be in 0..23");
  if (t.minute < 0 || t.minute > 59) throw std::invalid_argument("minute must be in 0..59");
  if (t.second < 0 || t.second > 59) throw std::invalid_argument("second must be in 0..59");
}

// A naive (zone-less) broken-down time with its weekday and day of the year.
std::tm to_tm(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // timegm may rewrite its argument, so it gets a copy. The trip through UTC seconds serves only
  // to find the weekday and day of the year: 5 March 2025 gives Wednesday and tm_yday 63, which %j
  // prints as 064.
  std::tm norm = tm;
  time_t secs = timegm(&norm);
  std::tm back{};
  gmtime_r(&secs, &back);
  tm.tm_wday = back.tm_wday;
  tm.tm_yday = back.tm_yday;
  // A negative value says that daylight saving is unknown, as fits a time without a zone.
  tm.tm_isdst = -1;
  return tm;
}

// strftime in the C locale; a naive value has no zone, so %z and %Z are empty.
std::string strftime_naive(const std::tm& tm, const std::string& fmt) {
  std::string pattern;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size()) {
      char d = fmt[i + 1];
      if (d == 'z' || d == 'Z') {
        ++i;
        continue;
      }
      // Both characters are copied as a pair, so in "%%Z" the second percent sign cannot be taken
      // for the start of %Z.
      pattern += fmt[i];
      pattern += d;
      ++i;
      continue;
    }
    pattern += fmt[i];
  }
  // A leading blank tells an empty result from a buffer that is too small.
  pattern.insert(pattern.begin(), ' ');
  std::string buf(pattern.size() * 4 + 64, '\0');
  while (true) {
    size_t n = std::strftime(buf.data(), buf.size(), pattern.c_str(), &tm);
    // The count includes the blank put in front, which is dropped here; an empty pattern gives n =
    // 1 and so an empty text.
    if (n > 0) return buf.substr(1, n - 1);
    if (buf.size() > (1u << 20)) throw std::invalid_argument("the time pattern is too long");
    buf.resize(buf.size() * 2);
  }
}

// The unpadded forms are filled in before strftime runs, as they are not standard conversions.
// Without a time of day only the day and month forms are replaced here.
std::string format(const DateTime& t, bool has_time, std::string_view fmt) {
  check(t);
  std::string p(fmt);
  replace_all(p, "%-d", std::to_string(t.day));
  replace_all(p, "%-m", std::to_string(t.month));
  if (has_time) {
    // Hours 0 and 12 both show as 12, and 15 shows as 3.
    int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    replace_all(p, "%-I", std::to_string(h12));
    replace_all(p, "%-H", std::to_string(t.hour));
    replace_all(p, "%-M", std::to_string(t.minute));
  }
  return strftime_naive(to_tm(t), p);
}

}  // namespace

std::string fmt_time(double t, std::string_view fmt) {
  // NaN compares false with both bounds, so it is isfinite that refuses it before the cast below.
  if (!std::isfinite(t) || t > 253402300799.0 || t < -62135596800.0)
    throw std::invalid_argument("the moment is out of range for a local time");
  // Rounds down also before the epoch: -0.5 becomes -1, where a plain cast would give 0.
  time_t secs = static_cast<time_t>(std::floor(t));
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) throw std::invalid_argument("the moment cannot be made into a local time");
  return format({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}, true, fmt);
}

std::string fmt_time(const DateTime& t, std::string_view fmt) { return format(t, true, fmt); }

std::string fmt_time(const Date& t, std::string_view fmt) {
  return format({t.year, t.month, t.day, 0, 0, 0}, false, fmt);
}

// Missing items after the day count as 0, and items past the sixth are ignored.
std::string fmt_time(const std::vector<long long>& t, std::string_view fmt) {
  if (t.size() < 3) throw std::invalid_argument("a time sequence needs year, month and day");
  auto item = [&](size_t i) -> int {
    if (i >= t.size()) return 0;
    // This bound only keeps the cast to int exact; check() applies the calendar ranges later.
    if (t[i] < -100000 || t[i] > 100000) throw std::invalid_argument("a time item is out of range");
    return static_cast<int>(t[i]);
  };
  return format({item(0), item(1), item(2), item(3), item(4), item(5)}, true, fmt);
}

// Only builds the path and does not look whether the file exists. Separators follow the host's
// platform, not the one this was compiled for.
std::string claude_config_path(const Host& h) {
  const Os os = h.os();
  std::string folder;
  if (os == Os::Windows)
    folder = env_value(h, "APPDATA").value_or(h.home() + "\\AppData\\Roaming");
  else if (os == Os::Linux)
    folder = env_value(h, "XDG_CONFIG_HOME").value_or(h.home() + "/.config");
  else
    folder = h.home() + "/Library/Application Support";
  return join(os, join(os, folder, "Claude"), "claude_desktop_config.json");
}

}  // namespace vekra_paths
