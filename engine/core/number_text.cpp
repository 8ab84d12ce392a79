/*
 * Writes doubles as fixed-point text through snprintf and puts commas in from the right, so each
 * insertion leaves the positions still to come unchanged.
 */
#include "core/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/text.h"

namespace core::text {

std::string whole_thousands(double x) {
  // int64_t ends near 9.22e18, and casting a larger double to it is undefined, so such values are
  // grouped as text.
  if (!std::isfinite(x) || std::fabs(x) >= 9e18) {
    std::string s = format_f(x, 0);
    if (!std::isfinite(x)) return s;
    const size_t sign = s[0] == '-' ? 1 : 0;
    for (long i = static_cast<long>(s.size()) - 3; i > static_cast<long>(sign); i -= 3)
      s.insert(static_cast<size_t>(i), ",");
    return s;
  }
  const double r = std::nearbyint(x);  // the default rounding: halves to even
  std::string s = group_thousands(static_cast<int64_t>(r));
  // The integer cast loses the sign of a negative zero: -0.4 rounds to -0 and must give "-0".
  if (r == 0 && std::signbit(r)) s = "-" + s;
  return s;
}

std::string format_f(double x, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

std::string fixed_thousands(double x, int decimals) {
  std::string s = format_f(x, decimals);
  if (!std::isfinite(x)) return s;
  const size_t sign = s[0] == '-' ? 1 : 0;
  const size_t point = s.find('.');
  const long whole_end = static_cast<long>(point == std::string::npos ? s.size() : point);
  // Stopping above sign keeps a comma from following the minus: "-123.50" has whole_end 4, so i
  // starts at 1 and nothing is inserted.
  for (long i = whole_end - 3; i > static_cast<long>(sign); i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

}  // namespace core::text
