// Cell values: numbers, durations and dates in the notations exports use.
#include <algorithm>
#include <cmath>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_dataimport/vekra_dataimport.h"

namespace vekra_dataimport {

namespace {

using core::regex::Regex;

// A finite number read from a plain decimal text; infinities, NaN and values
// past the range of a double read as none (they have no JSON form).
std::optional<double> finite(sv s) {
  auto v = core::text::parse_number(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> read_num(sv raw, bool number_cell) {
  std::string s = core::text::strip(raw);
  std::string t;
  t.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    if (s.compare(i, 2, "\xC2\xA0") == 0) {
      ++i;
      continue;
    }
    t += s[i];
  }
  if (t == "-" || t == "~") return 0.0;
  if (t.empty() || t == "--" || t == "(notset)") return std::nullopt;
  const bool pct = t.back() == '%';
  while (!t.empty() && t.back() == '%') t.pop_back();
  if (!number_cell) {
    // Separators: a thousands group never begins with 0, so "0.125" and
    // "0,125" keep their decimals.
    static const Regex commas(R"([1-9]\d{0,2}(,\d{3})+(\.\d+)?)");
    static const Regex points(R"([1-9]\d{0,2}(\.\d{3})+(,\d+)?)");
    static const Regex comma_decimal(R"(\d+,\d+)");
    if (commas.fullmatch(t)) {
      t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    } else if (points.fullmatch(t)) {
      t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
      std::replace(t.begin(), t.end(), ',', '.');
    } else if (comma_decimal.fullmatch(t)) {
      std::replace(t.begin(), t.end(), ',', '.');
    }
  }
  auto v = finite(t);
  if (!v) return std::nullopt;
  return pct ? *v / 100 : *v;
}

}  // namespace

std::optional<double> num(const Cell& v) { return read_num(v.text, v.number); }
std::optional<double> num(sv text) { return read_num(text, false); }

std::optional<double> secs(const Cell& v) {
  const std::string t = core::text::strip(v.text);
  if (t.empty()) return std::nullopt;
  static const Regex units(R"((?:([0-9]+)h)?\s*(?:([0-9]+)m)?\s*(?:([0-9.]+)s)?)");
  if (auto m = units.fullmatch(t); m && (m->matched(1) || m->matched(2) || m->matched(3))) {
    double out = 0;
    if (m->matched(1)) out += finite(m->view(1)).value_or(0) * 3600;
    if (m->matched(2)) out += finite(m->view(2)).value_or(0) * 60;
    if (m->matched(3)) {
      auto s = finite(m->view(3));
      if (!s) return std::nullopt;  // digits and points that are no number (".", "1.2.3")
      out += *s;
    }
    return out;
  }
  static const Regex clock(R"(([0-9]+):([0-9][0-9]):([0-9][0-9](?:\.[0-9]+)?))");
  if (auto m = clock.fullmatch(t)) {
    auto h = finite(m->view(1)), mi = finite(m->view(2)), s = finite(m->view(3));
    if (!h || !mi || !s) return std::nullopt;
    return *h * 3600 + *mi * 60 + *s;
  }
  return num(v);
}

namespace {

// One date layout as a pattern (strptime's fields: %Y four digits, %m and
// %d one or two, %b an English month name, %H %M %S the clock; white space
// stands for any run of it), matched from the start of the text; the text
// must end where the match ends.
struct Layout {
  Regex re;
  bool month_name;
};

const std::vector<Layout>& layouts() {
  static const std::string Y = R"((?P<Y>[0-9][0-9][0-9][0-9]))", m = R"((?P<m>1[0-2]|0[1-9]|[1-9]))",
                           d = R"((?P<d>3[01]|[12][0-9]|0[1-9]|[1-9]| [1-9]))",
                           b = R"((?P<b>jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec))",
                           H = R"((?P<H>2[0-3]|[0-1][0-9]|[0-9]))", M = R"((?P<M>[0-5][0-9]|[0-9]))",
                           S = R"((?P<S>6[0-1]|[0-5][0-9]|[0-9]))";
  using core::regex::IGNORECASE;
  static const std::vector<Layout> all = {
      {Regex(Y + m + d, IGNORECASE), false},
      {Regex(Y + "-" + m + "-" + d, IGNORECASE), false},
      {Regex(m + "/" + d + "/" + Y, IGNORECASE), false},
      {Regex(d + "/" + m + "/" + Y, IGNORECASE), false},
      {Regex(b + R"(\s+)" + d + R"(,\s+)" + Y, IGNORECASE), true},
      {Regex(d + R"(\s+)" + b + R"(\s+)" + Y, IGNORECASE), true},
      {Regex(Y + "-" + m + "-" + d + "T" + H + ":" + M + ":" + S, IGNORECASE), false},
      // The date-time text the workbook reader writes.
      {Regex(Y + "-" + m + "-" + d + R"(\s+)" + H + ":" + M + ":" + S, IGNORECASE), false},
  };
  return all;
}

bool valid(int y, int m, int d) {
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= len[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

std::optional<core::time::Date> day(sv text) {
  std::string t = core::text::strip(text);
  if (t.empty()) return std::nullopt;
  if (t.find('T') != std::string::npos) t = core::text::cut(t, 19);
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  for (const auto& l : layouts()) {
    auto mt = l.re.match(t);
    if (!mt || static_cast<size_t>(mt->end()) != t.size()) continue;
    const int y = static_cast<int>(*core::text::parse_int(mt->view("Y")));
    int mo = 0;
    if (l.month_name) {
      const std::string b = core::text::ascii_lower(mt->view("b"));
      for (int i = 0; i < 12; ++i)
        if (b == months[i]) mo = i + 1;
    } else {
      mo = static_cast<int>(*core::text::parse_int(mt->view("m")));
    }
    const int d = static_cast<int>(*core::text::parse_int(core::text::strip(mt->view("d"))));
    if (mt->groups() > 4 && mt->matched("S") && *core::text::parse_int(mt->view("S")) > 59) continue;
    if (!valid(y, mo, d)) continue;
    return core::time::Date{y, mo, d};
  }
  return std::nullopt;
}

}  // namespace vekra_dataimport
