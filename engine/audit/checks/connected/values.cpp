// Numbers, dates and number texts of the group's rules.
#include <cfenv>
#include <cmath>
#include <cstdio>

#include "checks/connected/connected.h"
#include "core/text.h"

namespace checks::connected {

namespace tx = core::text;

namespace {

// The cell as num() reads it: "" for absent, null and empty cells.
std::string cell_text(const core::Json* v) {
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) return core::json::float_repr(v->get<double>());
  // Booleans become words that parse_number does not read, so num gives none for false where a
  // stored 0 reads as zero.
  if (v->is_boolean()) return v->get<bool>() ? "True" : "False";
  return core::json::dumps(*v);
}

// The part of `s` from `at` that one date token of a strptime format
// reads, tried in the order the alternatives of its pattern are tried.
// Each alternative gives the length it consumes (0: no match).
std::vector<size_t> alternatives(char token, std::string_view s, size_t at) {
  // Both helpers check the bound first. Past the end, dig is false and ch gives a zero character
  // that fits none of the ranges below, so a short text simply fails to match.
  auto dig = [&](size_t i) { return at + i < s.size() && s[at + i] >= '0' && s[at + i] <= '9'; };
  auto ch = [&](size_t i) { return at + i < s.size() ? s[at + i] : '\0'; };
  std::vector<size_t> out;
  if (token == 'Y') {
    if (dig(0) && dig(1) && dig(2) && dig(3)) out.push_back(4);
  } else if (token == 'm') {  // 1[0-2] | 0[1-9] | [1-9]
    // The two-digit forms come first, so "12" is tried as month 12 and as month 1 only if the rest
    // of the format then fails.
    if (ch(0) == '1' && ch(1) >= '0' && ch(1) <= '2') out.push_back(2);
    if (ch(0) == '0' && ch(1) >= '1' && ch(1) <= '9') out.push_back(2);
    if (ch(0) >= '1' && ch(0) <= '9') out.push_back(1);
  } else if (token == 'd') {  // 3[01] | [12]\d | 0[1-9] | [1-9] | " "[1-9]
    if (ch(0) == '3' && (ch(1) == '0' || ch(1) == '1')) out.push_back(2);
    if ((ch(0) == '1' || ch(0) == '2') && dig(1)) out.push_back(2);
    if (ch(0) == '0' && ch(1) >= '1' && ch(1) <= '9') out.push_back(2);
    if (ch(0) >= '1' && ch(0) <= '9') out.push_back(1);
    // The blank counts in the length of 2; match strips it before converting the digit.
    if (ch(0) == ' ' && ch(1) >= '1' && ch(1) <= '9') out.push_back(2);
  }
  return out;
}

// The numbers as written, not yet checked against the calendar. A part the format does not name
// stays 0, which make_day refuses.
struct Parts {
  int y = 0, m = 0, d = 0;
};

// The first match of the format at the start of s, as a regular expression
// finds it (alternatives in order, backtracking); the end of the match.
std::optional<size_t> match(std::string_view fmt, size_t fi, std::string_view s, size_t si, Parts& p) {
  // Text may be left over here; read_day compares the end with the text's length.
  if (fi == fmt.size()) return si;
  if (fmt[fi] == '%' && fi + 1 < fmt.size()) {
    const char token = fmt[fi + 1];
    for (size_t len : alternatives(token, s, si)) {
      const int v = std::atoi(std::string(tx::strip(s.substr(si, len))).c_str());
      // Each alternative fills its own copy, so a branch that fails further on leaves nothing
      // behind in p.
      Parts q = p;
      (token == 'Y' ? q.y : token == 'm' ? q.m : q.d) = v;
      if (auto end = match(fmt, fi + 2, s, si + len, q)) {
        p = q;
        return end;
      }
    }
    return std::nullopt;
  }
  if (si < s.size() && s[si] == fmt[fi]) return match(fmt, fi + 1, s, si + 1, p);
  return std::nullopt;
}

}  // namespace

// The first field that reads wins. Commas go wherever they stand, so "1,5" is 15, and a closing
// percent sign is dropped without scaling, so "12.5%" is 12.5.
std::optional<double> num(const core::Json& row, std::initializer_list<std::string_view> fields) {
  for (std::string_view name : fields) {
    const core::Json* v = nullptr;
    if (row.is_object()) {
      auto it = row.find(std::string(name));
      if (it != row.end()) v = &*it;
    }
    std::string t;
    for (char ch : cell_text(v))
      if (ch != ',') t += ch;
    while (!t.empty() && t.back() == '%') t.pop_back();
    // parse_number trims white space itself and reads no infinities, NaN
    // or values past the range of a double.
    std::optional<double> d = tx::parse_number(t);
    // This tests whether there is a value, not whether it is nonzero: a zero is returned and the
    // later fields are not tried.
    if (d && std::isfinite(*d)) return d;
  }
  return std::nullopt;
}

// The first match must use up the whole text; a shorter one is not retried. "20251399" under
// %Y%m%d reads month 1 and day 3, leaves "99" and gives none.
std::optional<Day> read_day(std::string_view fmt, std::string_view text) {
  Parts p;
  auto end = match(fmt, 0, text, 0, p);
  if (!end || *end != text.size()) return std::nullopt;
  return make_day(p.y, p.m, p.d);
}

std::optional<Day> make_day(int y, int m, int d) {
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it indexes len below.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int most = m == 2 && leap ? 29 : len[m - 1];
  if (d > most) return std::nullopt;
  return Day{y, m, d};
}

// Counts days from 1970-01-01 as day 0. Years are taken to start in March, so the leap day falls
// at the year's end and January and February belong to the year before. 1970-01-02 gives year
// 1969, era 4, day 135081 of the era, and 584388 + 135081 - 719468 = 1.
long days_from_civil(const Day& x) {
  long y = x.year - (x.month <= 2);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Five months from March on hold 153 days, and the rounding places each month's start: April,
  // month 1, starts at (153 + 2) / 5 = 31.
  const long doy = (153 * (x.month + (x.month > 2 ? -3 : 9)) + 2) / 5 + x.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Day civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's final day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Day{static_cast<int>(y + (m <= 2)), m, d};
}

// One format must read every nonempty key, so an ambiguous export is never read half one way and
// half another. The first such format in DAY_FORMATS wins, and the result is keyed by the full
// original text, time included.
std::map<std::string, Day> day_of(const std::vector<std::string>& keys) {
  std::vector<std::string> texts;
  for (const auto& k : keys)
    if (!k.empty()) texts.push_back(k);
  if (texts.empty()) return {};
  for (std::string_view fmt : DAY_FORMATS) {
    // Started afresh for each format, so days read before a format failed are not kept.
    std::map<std::string, Day> out;
    bool all = true;
    for (const auto& k : texts) {
      std::string_view t = k;
      t = t.substr(0, t.find(' '));
      t = t.substr(0, t.find('T'));
      auto d = read_day(fmt, t);
      if (!d) {
        all = false;
        break;
      }
      out[k] = *d;
    }
    if (all) return out;
  }
  return {};
}

std::string stored_commas(const core::Json& v) {
  if (v.is_number_integer()) return tx::group_thousands(v.get<int64_t>());
  if (v.is_number_unsigned()) return tx::group_thousands(static_cast<int64_t>(v.get<uint64_t>()));
  double d = 0;
  if (v.is_number_float()) d = v.get<double>();
  else if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  else if (v.is_string()) {
    auto p = tx::parse_number(v.get<std::string>());
    if (!p || !std::isfinite(*p)) return "0";
    // A whole number held as text loses its decimals, so "1234.0" gives "1,234" while the stored
    // real 1234.0 gives "1,234.0". The bound keeps the cast within int64_t.
    if (*p == std::floor(*p) && std::fabs(*p) < 9e18) return tx::group_thousands(static_cast<int64_t>(*p));
    d = *p;
  } else {
    return "0";
  }
  std::string s = core::json::float_repr(d);
  // Exponent forms such as "1e+16" are returned without grouping.
  if (s.find_first_of("eEnN") != std::string::npos) return s;
  const size_t sign = s[0] == '-' ? 1 : 0;
  size_t end = s.find('.');
  if (end == std::string::npos) end = s.size();
  // Works from the right, so an insertion does not move the places still to come: "-1234567.5"
  // gets commas at 5, then 2. The index is signed because it can fall below zero, and stopping at
  // sign keeps a comma from following the minus.
  for (long i = static_cast<long>(end) - 3; i > static_cast<long>(sign); i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// Unlike num, this gives 0 for a missing or unreadable value, so a caller cannot tell it from a
// real zero. It also removes no commas or percent signs itself, and counts true as 1.
double field(const core::Json& row, std::string_view name) {
  if (!row.is_object()) return 0;
  auto it = row.find(std::string(name));
  if (it == row.end()) return 0;
  if (it->is_number()) {
    const double d = it->get<double>();
    return std::isfinite(d) ? d : 0;
  }
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) {
    auto p = tx::parse_number(it->get<std::string>());
    return p && std::isfinite(*p) ? *p : 0;
  }
  return 0;
}

}  // namespace checks::connected
