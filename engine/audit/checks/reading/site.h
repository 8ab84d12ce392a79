// The reading group's site-policy checks: the site judged once per crawl
// against its owner's written decisions (decisions.json beside the crawl)
// and against what the crawl saw on its most linked pages. site() gives one
// result per site rule; the group's results add them after every other
// result, in place of a result of the same identifier.
//
// The rules, in the order they run: CO-001 (robots rules of the key pages),
// CO-010 and CO-033 (review dates), CO-025 (GPT starters), TE-044 (agent
// checkout), TE-046 (gated templates), IN-117 (visual analytics), TE-048
// (intended robots.txt), TE-003B and TE-009B (AI crawler and training
// policy), LI-018 (priority pages), CO-040 (About page), IN-086 (what
// rendering lost on pages with JavaScript errors), IN-113 (file noindex
// headers), TE-002 (AI bot refusals), TE-003 (family markup), TE-007 (hub
// links), TE-018 (target markets), TE-030 (Applebot), CO-031 (key-page
// accessibility audits).
//
// A decision of the wrong form (markets written as one text, say) makes only
// its rule not checkable, with a sentence naming the key and the form
// expected; nothing in decisions.json or bot_view.json fails the run.
//
// Runs on the check runner's main thread, after the page pass.
#pragma once

#include <optional>
#include <string>

#include "checks/base/base.h"
#include "checks/reading/facts.h"

namespace checks::reading {

// The site rules' results, in the order above. rd and who are accepted and
// not read. Errors of the crawl database pass through.
SiteResults site(base::Crawl& c, Ai& rd, const std::optional<std::string>& who, const KeySet& keys,
                 const PageFactsMap& V);

}  // namespace checks::reading
