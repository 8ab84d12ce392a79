// The times shown to the user, the report date and Googlebot's revisit gaps.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "core/time.h"
#include "vekra_logs/vekra_logs.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_logs {

// The zone is written as a plain "CT", which holds in both standard and daylight time, so the text
// never has to say which one applies.
std::string us(double ts) {
  const auto c = core::time::chicago(ts);
  return vekra_paths::fmt_time(vekra_paths::DateTime{c.year, c.month, c.day, c.hour, c.minute, c.second},
                               "%A, %B %-d, %Y, %-I:%M %p") +
         " CT";
}

std::string day(double ts) { return core::time::chicago_stamp(ts, "%Y-%m-%d"); }

Json revisits(const std::vector<std::pair<std::string, std::vector<double>>>& visits_of, std::optional<double> first,
              std::optional<double> last) {
  // A bound of exactly 0 counts as missing, just like an empty optional.
  if (visits_of.empty() || !first || !last || *first == 0 || *last == 0) return nullptr;
  const double mid = (*first + *last) / 2;
  std::vector<std::size_t> ranked(visits_of.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
  // Sorts indexes, not the visits themselves, and does so stably: pages with equal counts keep
  // their order in visits_of, which decides who gets in at the cut.
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
    return visits_of[a].second.size() > visits_of[b].second.size();
  });
  std::size_t total = 0;
  for (const auto& [url, times] : visits_of) total += times.size();
  std::vector<std::vector<double>> top;
  std::size_t acc = 0;
  for (std::size_t i : ranked) {
    // Tested before a page is added, so the page that crosses the mark is included. Counts 5, 3, 2
    // need 8 of 10 and stop after two pages.
    if (static_cast<double>(acc) >= 0.8 * static_cast<double>(total)) break;
    auto times = visits_of[i].second;
    std::sort(times.begin(), times.end());
    top.push_back(std::move(times));
    acc += visits_of[i].second.size();
  }
  // Averages days per visit over the top pages for the half-open span from lo to hi. A page
  // without a visit there counts as the full span, not as infinity.
  auto gap = [&](double lo, double hi) -> Json {
    const double days = (hi - lo) / 86400;
    if (top.empty() || !(days > 0)) return nullptr;
    double sum = 0;
    for (const auto& times : top) {
      const auto n =
          std::lower_bound(times.begin(), times.end(), hi) - std::lower_bound(times.begin(), times.end(), lo);
      sum += n > 0 ? days / static_cast<double>(n) : days;
    }
    return core::text::round_to(sum / static_cast<double>(top.size()), 2);
  };
  Json out = Json::object();
  out["pages"] = top.size();
  out["first_half_days"] = gap(*first, mid);
  // The extra second brings a visit at exactly *last inside the half-open span.
  out["second_half_days"] = gap(mid, *last + 1);
  return out;
}

}  // namespace vekra_logs
