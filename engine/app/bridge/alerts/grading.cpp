// Core Web Vitals grades and their words. Limits belong to the better
// grade: an LCP of exactly 2500 ms is Good.
#include <cmath>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/base/constants.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/text.h"

namespace bridge::alerts {

namespace {

// A number as stored, or the decimal number a text holds.
double number_of(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    if (auto d = core::text::parse_number(v.get_ref<const std::string&>())) return *d;
    throw core::Error("ValueError", "could not convert string to float: '" + v.get<std::string>() + "'");
  }
  throw core::Error("TypeError", "a Core Web Vitals value must be a number, not " + std::string(v.type_name()));
}

}  // namespace

std::optional<int> cwv_grade(std::string_view m, const Json& v) {
  if (v.is_null()) return std::nullopt;
  for (const auto& lim : CWV_LIMITS) {
    if (lim.metric != m) continue;
    const double x = number_of(v);
    if (x <= lim.good) return 0;
    if (x <= lim.needs_improvement) return 1;
    return 2;
  }
  throw core::Error("KeyError", "'" + std::string(m) + "'");
}

std::string cwv_say(std::string_view m, const Json& v) {
  if (v.is_null()) return "no data";
  const double x = number_of(v);
  if (m == "lcp") return core::text::format_f(x / 1000, 1) + " s";
  // The default rounding mode: an exact half goes to the even neighbour.
  if (m == "inp") return core::text::format_f(std::nearbyint(x), 0) + " ms";
  return core::text::format_f(x, 2);
}

}  // namespace bridge::alerts
