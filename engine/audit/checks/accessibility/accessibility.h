// The accessibility check group: 78 ARIA and HTML rules over every HTML
// page, judged on the rendered DOM where the crawl rendered the page and on
// the raw HTML elsewhere; where the accessibility engine (axe-core in
// Chrome) ran a rule on a rendered page, its verdict stands.
//
// The runner reads group() (EXPECT, SEVERITY and run). run registers the
// rules in its fixed order: the name, label, reference, nesting, role
// and landmark rules (AC-001 to AC-035, with PE-030 sharing AC-020's
// result), then the ARIA and structure rules. A rule whose page judge,
// element test or selector is not built (aria_rules.h) would not be
// registered and would stay out of the result map; today all 78 are.
//
// The group's model (tables.h, model.h) and its page model (run_model.h)
// are also what the ARIA and structure rules are built on.
//
// Thread-safety: the tables are immutable once built (on first use, thread-
// safe). run() is called on the runner's main thread; the page judges it
// registers run on the page-pass workers and share each page's model
// through the page's view.
#pragma once

#include <string>
#include <vector>

#include "checks/accessibility/model.h"
#include "checks/accessibility/tables.h"
#include "checks/base/base.h"

namespace checks::accessibility {

// The rule table: identifier -> key phrase (78 rows, in the table's order).
const std::vector<base::RuleText>& EXPECT();
// The twelve rules whose severity is "review".
const std::vector<base::RuleText>& SEVERITY();
// What the runner loads: EXPECT, SEVERITY and run.
const base::GroupDef& group();

// The group's rule results for one crawl, in registration order.
base::GroupResults run(base::Crawl& c);
// The same, listing in `asked` every rule identifier the run meets in its
// registration order, whether its rule is registered or not.
base::GroupResults run_listing(base::Crawl& c, std::vector<std::string>* asked);

}  // namespace checks::accessibility
