// The hreflang check group: 37 rules over a site's language and region
// annotations (link elements and Link response headers), judged over the
// crawl's hreflang clusters, and the reading of the crawl's Accept-Language
// probes offered to the reading group.
//
// run() judges nothing itself: it registers one page collector that gathers
// every HTML page's annotations, html lang and misplaced markup during the
// runner's page pass, and answers a deferred result for each rule. The first
// resolution runs the cluster analysis once for all rules; the others read
// its results.
//
// Thread-safety: the tables are immutable once built (on first use, thread-
// safe) and code_problem may be called from any thread. run(), the analysis
// and accept_language run on the runner's main thread; the collector's page
// work runs on the page-pass workers and reads only the page's own view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "checks/base/base.h"
#include "core/regex.h"

namespace checks::hreflang {

// The rule table: identifier -> key phrase of the rule's title, 37 rows in
// the order run() answers them.
const std::vector<base::RuleText>& EXPECT();
// The rules with a severity of their own (7 rows); the others take the
// runner's default.
const std::vector<base::RuleText>& SEVERITY();
// What the runner loads: EXPECT, SEVERITY and run.
const base::GroupDef& group();

base::GroupResults run(base::Crawl& c);

// The officially assigned ISO 3166-1 alpha-2 country codes (249), upper case.
const std::unordered_set<std::string_view>& ISO3166();
// A site root or locale-folder root path: "/", "/de", "/en-GB/", "/pt_br"
// (case-insensitive).
const core::regex::Regex& LOCALE_ROOT();
// The lang value of the first html start tag that has one (group 1), over
// raw body bytes (byte mode, case-insensitive).
const core::regex::Regex& HTML_LANG();

// What is wrong with one hreflang code (surrounding white space ignored):
// none when it is valid, else (kind, message) with kind "form", "language"
// or "country" and a message that begins with the stripped code.
std::optional<std::pair<std::string, std::string>> code_problem(std::string_view code);

// The crawl's Accept-Language probes read as one check result (URLs whose
// answer changes with the visitor's language); none when the crawl holds no
// language probe. Not one of the group's rules: the reading group calls it.
std::optional<base::CheckResult> accept_language(base::Crawl& c);

}  // namespace checks::hreflang
