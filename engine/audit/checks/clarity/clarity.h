// The Clarity check group: eleven rules (UX-900 to UX-910) that judge a
// crawl against what Microsoft Clarity recorded of real visitors (friction,
// scroll depth, phones against desktops) and of AI visibility (pages cited
// in AI answers, pages AI bots request), through the Clarity rows the
// Clarity module joined to the crawl.
//
// Clarity's pages and the crawl's meet under key(): Clarity's page key in
// the crawl's normal form.
//
// Thread-safety: the tables are immutable; run() is called on the runner's
// main thread and registers no page work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"

namespace checks::clarity {

// identifier -> key phrase, in the group's table order (UX-905 to UX-910,
// then UX-900 to UX-904).
const std::vector<base::RuleText>& EXPECT();
// identifier -> severity word, in the same order.
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();
// One result per rule: in EXPECT's order when Clarity is not usable, else
// UX-900 to UX-910.
base::GroupResults run(base::Crawl& c);

// A friction rule: the Clarity count it reads (its share is the count's
// name and "_pct"), the least share in percent reported, and the label.
struct Friction {
  std::string_view id, metric;
  int threshold;
  std::string_view label;
};
const std::vector<Friction>& FRICTION();
inline constexpr int LOW_SCROLL = 25;
inline constexpr double PHONE_RATIO = 2.0;
inline constexpr double PHONE_MIN = 10.0;
// The least desktop friction a phone's friction is compared with.
inline constexpr double DESKTOP_FLOOR = 0.1;

// The page key of a Clarity URL in the crawl's normal form; "" for a URL
// that has none (no http or https address).
std::string key(std::string_view url);

}  // namespace checks::clarity
