// The fetch group: five rules over what the extra requests after the crawl
// fetched (probes rows by purpose) and over the AI bot view.
//
//   IN-112   another host name serves a robots.txt of its own, unlike the
//            crawled host's
//   IN-087   a separate mobile page fails, has no canonical back to its
//            desktop page, or is named with a fragment
//   TE-039   the IndexNow key file at the site's root is missing or wrong
//   IN-008B  a rendered page shrinks when the resources robots.txt
//            disallows are refused
//   TE-034   an AI assistant's user-triggered fetcher is refused a page a
//            visitor gets, while robots.txt allows it
//
// run() computes all five at once, registers nothing with the page pass and
// writes nothing. A crawl without the extra requests (no host_variants
// setting) gets "not made" results.
//
// Thread-safety: run() is called on the runner's main thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"

namespace checks::fetches {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// The user-triggered AI fetchers whose bot-view results TE-034 reads.
inline constexpr std::string_view LIVE[] = {"ChatGPT-User", "Claude-User", "Perplexity-User"};

// The allow, disallow and crawl-delay rules of a robots.txt, one line per
// rule and agent: "user-agent AGENT: DIRECTIVE: VALUE" (agent and directive
// lower case). Comments, blank lines, key case and group order do not count.
std::set<std::string> rules(std::string_view txt);

// The canonical hrefs of a document, in document order.
std::vector<std::string> canonicals(const core::html::Document& d);

// scheme "://" netloc of a URL: the scheme lower-cased, the network location
// exactly as written ("://" alone for a relative URL).
std::string origin(std::string_view url);

base::GroupResults run(base::Crawl& c);

}  // namespace checks::fetches
