// The two reading rules judged over the whole site from what the page pass
// kept: long pages without an H2, and articles no page links to from its
// main text.
#include <algorithm>

#include "checks/reading/run.h"
#include "core/text.h"

namespace checks::reading {

namespace tx = core::text;
using base::CheckResult;

namespace {

// The word-count entries in URL order.
std::vector<std::pair<const std::string*, WordCount>> counts_in_order(const RunState& s) {
  std::vector<std::pair<const std::string*, WordCount>> out;
  for (const auto& u : *s.pages)
    if (auto id = s.c->id_of(u))
      if (auto w = s.wc.get(*id)) out.emplace_back(&u, *w);
  return out;
}

}  // namespace

CheckResult long_pages(const RunState& s) {
  const auto wc = counts_in_order(s);
  std::vector<size_t> words;
  for (const auto& [u, w] : wc) words.push_back(w.words);
  std::sort(words.begin(), words.end());
  // The upper middle value for an even count.
  const size_t median = words.empty() ? 0 : words[words.size() / 2];
  const std::string med = tx::group_thousands(static_cast<int64_t>(median));
  CheckResult r;
  for (const auto& [u, w] : wc)
    if (w.words > median && !w.h2)
      r.findings.push_back({*u, tx::group_thousands(static_cast<int64_t>(w.words)) +
                                    " words, above the site's median of " + med + ", and no H2"});
  r.pages_judged = static_cast<int64_t>(wc.size());
  r.pages_not_checkable = static_cast<int64_t>(s.c->indexable().size()) - r.pages_judged;
  r.needs = "word counts of the indexable pages (median " + med + ")";
  return r;
}

CheckResult cross_reference(RunState& s) {
  base::Crawl& c = *s.c;
  CheckResult r;
  if (!c.has_links() || c.sample()) {
    r.pages_not_checkable = static_cast<int64_t>(c.indexable().size());
    r.needs = "a full crawl";
    return r;
  }
  const std::string start = base::normalize(c.start());
  for (const auto& [u, w] : counts_in_order(s)) {
    if (!w.article) continue;
    ++r.pages_judged;
    if (*u == start) continue;
    if (const auto id = c.id_of(*u); id && s.body_in.has(*id)) continue;
    r.findings.push_back({*u, std::string("no other page links to it from its main text") +
                                  (c.inlinks(*u) != 0 ? " (only from navigation, header or footer)"
                                                      : " (no page links to it at all)")});
  }
  r.needs = "links in the main content of every page, for the indexable articles ('click here' anchors: LI checks)";
  return r;
}

}  // namespace checks::reading
