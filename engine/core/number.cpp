/*
 * Turns a decimal text into a double in stages: strip white space and one sign, try the words for
 * infinity and NaN, then check the whole grammar by hand before std::from_chars converts it. The
 * sign is held apart and applied to the result on the way out. A number from_chars finds out of
 * range is settled by its decimal size.
 */
#include "core/number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/text.h"

namespace core::number {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Only a is folded to lower case, so b must be given in lower case already.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_float(std::string_view s) {
  std::string t = core::text::strip(s);
  std::string_view v = t;
  bool negative = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  if (ascii_iequals(v, "inf") || ascii_iequals(v, "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (ascii_iequals(v, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  // digits [. digits] | . digits, then [e [sign] digits]
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < v.size() && digit(v[i])) ++i, ++int_digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && digit(v[i])) ++i, ++frac_digits;
  }
  // A lone "." or "e5" ends here, and so does "+-1": its second sign is still in v, and from_chars
  // would accept it.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    size_t j = i + 1;
    if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < v.size() && digit(v[j])) ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
    i = j;
  }
  // Anything left over refuses the text: "1,5" stops at the comma, with i at 1 of 3.
  if (i != v.size()) return std::nullopt;
  double out = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow: the
    // decimal exponent of the first significant digit tells which it was.
    long long mag = 0;
    // For "1e400" mag is 1 whole digit plus 400, above zero, so infinity; "1e-400" gives 1 - 400 =
    // -399, so zero.
    std::string_view mant = v.substr(0, v.find_first_of("eE"));
    size_t dot = mant.find('.');
    std::string_view whole = mant.substr(0, dot), frac = dot == std::string_view::npos ? "" : mant.substr(dot + 1);
    size_t lead = whole.find_first_not_of('0');
    if (lead != std::string_view::npos) {
      mag = static_cast<long long>(whole.size() - lead);
    } else {
      size_t f = frac.find_first_not_of('0');
      mag = f == std::string_view::npos ? 0 : -static_cast<long long>(f);
    }
    if (mant.size() < v.size()) {
      long long e = 0;
      // from_chars takes a minus but no plus, so a "+" is stepped over.
      std::from_chars(v.data() + mant.size() + 1 + (v[mant.size() + 1] == '+'), v.data() + v.size(), e);
      mag = e > 0 && mag > 0 ? std::numeric_limits<long long>::max() : mag + e;
    }
    out = mag > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
    return std::nullopt;
  }
  return negative ? -out : out;
}

}  // namespace core::number
