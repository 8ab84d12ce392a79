/*
 * Supplies the Clarity group's fixed data: key phrases, severities and friction limits, which
 * group() bundles with run() for the runner. Each table is built on first use and then shared.
 * EXPECT() also sets the order of the results when Clarity is not usable, so moving its rows
 * changes the output.
 */
#include "checks/clarity/clarity.h"

namespace checks::clarity {

const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"UX-905", "Scroll"}, {"UX-906", "Crawl"},     {"UX-907", "Error"},     {"UX-908", "Cited"},
      {"UX-909", "Bots"},   {"UX-910", "Phones"},    {"UX-900", "Rage"},      {"UX-901", "Dead"},
      {"UX-902", "Quick"},  {"UX-903", "Excessive"}, {"UX-904", "JavaScript"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"UX-905", "review"}, {"UX-906", "review"}, {"UX-907", "fail"},   {"UX-908", "fail"},
      {"UX-909", "review"}, {"UX-910", "review"}, {"UX-900", "review"}, {"UX-901", "review"},
      {"UX-902", "review"}, {"UX-903", "review"}, {"UX-904", "fail"},
  };
  return t;
}

// run() reports these rules first and in this row order, and reads each share under the metric's
// name plus "_pct", such as "rage_pct".
const std::vector<Friction>& FRICTION() {
  static const std::vector<Friction> t = {
      {"UX-900", "rage", 3, "rage clicks"},
      {"UX-901", "dead", 10, "dead clicks"},
      {"UX-902", "quickback", 15, "quick backs"},
      {"UX-903", "excessive", 10, "excessive scrolling"},
      {"UX-904", "script_errors", 5, "JavaScript errors"},
  };
  return t;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::clarity
