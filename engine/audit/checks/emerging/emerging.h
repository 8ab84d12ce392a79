// The emerging check group: what a site offers AI agents besides its pages,
// judged from the crawl's file probes: llms.txt (TE-032), the Markdown
// version of the start page (TE-015B) and agent manifests (TE-041).
//
// The group fetches nothing; it reads the probe rows, the robots.txt setting
// and, for TE-015B and TE-041, the start page in the page pass.
//
// Thread-safety: the tables and text functions are immutable or pure; run()
// and its deferred rules run on the runner's main thread, the start page's
// collect function on a page-pass worker.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "checks/base/base.h"

namespace checks::emerging {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();
base::GroupResults run(base::Crawl& c);

// The word tokens of a text: lower-cased runs of four or more letters (CJK
// characters taken as blanks) and every pair of neighbouring characters of a
// run of CJK characters.
std::unordered_set<std::string> tokens(std::string_view text);
// The plain words of a Markdown text: links and images by their bracketed
// text, HTML tags and bare web addresses as one blank, emphasis, code,
// heading, quote, table and bracket marks removed.
std::string markdown_text(std::string_view md);

}  // namespace checks::emerging
