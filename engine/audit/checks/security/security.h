// The security check group: 25 rules over response headers, page markup,
// redirect chains, the TLS probe of the start address and the Search
// Console security reports.
//
// The runner reads group() (EXPECT, SEVERITY and run). run() registers the
// header rules (needs_headers) and the markup rules (check_pages) in a fixed
// order and computes the six site-level rules and the Search Console
// reminder itself on the way.
//
// Thread-safety: the tables are immutable once built (on first use, thread-
// safe). run() is called on the runner's main thread; the page tests it
// registers run on the page-pass workers and read only the crawl object and
// values fixed before run returns.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"

namespace checks::security {

// The rule table: identifier -> key phrase of the rule's library title (25
// rows).
const std::vector<base::RuleText>& EXPECT();
// The rules whose severity is "review" (8 rows); the others take the
// runner's default.
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// The group's results for one crawl, in registration order.
base::GroupResults run(base::Crawl& c);

// Where the Search Console report paths are appended.
inline constexpr std::string_view SEARCH_CONSOLE = "https://search.google.com";
// SE-022: the finding that hands the Security issues and Manual actions
// reports to a person, addressed to the crawl's Search Console property
// when the data-sources phase named one.
base::CheckResult search_console_reports(base::Crawl& c);

// SE-012 and SE-013 from the crawl's TLS probe rows, judged at `when`
// (seconds since the epoch). A probe body that is no JSON object makes both
// not checkable ("TLS probe (unreadable)").
std::pair<base::CheckResult, base::CheckResult> tls_rules(const std::vector<base::Crawl::Probe>& probes,
                                                          std::string_view start, double when);
// The reference time of the TLS rules: the setting started_at when it is a
// number, else now.
double reference_time(base::Crawl& c);

}  // namespace checks::security
