// The browser group: the findings of the in-page audits the renderer stored
// for the rendered pages (the accessibility engine's results and the
// renderer's own probes), and whether the site navigation of the pages of
// one page family shows the same links, in the same order, with the same
// labels (TE-038).
//
// run() reads each audited page's record once, in one pass over the pages,
// and holds one record at a time; TE-038 reads every rendered page's
// navigation (at most 60 short pairs) during the runner's page pass and
// compares it with its family's first page as the pass commits it, keeping
// only each family's first navigation and the findings.
//
// Thread-safety: run() and the deferred TE-038 run on the runner's main
// thread; nav() runs on the page-pass workers and reads only its document.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"

namespace checks::browser {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// Rule -> the accessibility engine's rule that answers it, in run order.
struct AxeRule {
  std::string_view id, engine;
};
extern const std::array<AxeRule, 9> AXE;
// Rules answered from the record's entry under their own identifier.
extern const std::array<std::string_view, 16> OWN;

// The evidence of an audit entry ({n, items}; null when absent): its first
// item cut to 220 characters, then " (+N more UNITs)" when n > 1.
std::string evidence(const core::Json& o, std::string_view unit = "element");

// ---- the navigation comparison (TE-038) ----

// One navigation link: the normalized URL and its label (60 characters).
using NavLink = std::pair<std::string, std::string>;
struct Nav {
  std::string family;
  std::vector<NavLink> links;
};
// Page-own navigation (pagination, step links, breadcrumbs): true.
bool page_own(base::Node a);
// The link's visible label: its text without screen-reader-only or hidden
// parts, white space collapsed.
std::string label(base::Node a);
// The page's family and its first 60 site navigation links.
Nav nav(const std::string& u, const base::Document& d);
// The deferred TE-038 over the rendered HTML pages; `why` is the needs text
// of a crawl that was not rendered.
base::DeferredPtr layout(base::Crawl& c, const std::string& why);

base::GroupResults run(base::Crawl& c);

}  // namespace checks::browser
