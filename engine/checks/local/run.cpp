// The group's run: one facts record per HTML page in the runner's page pass,
// then 14 deferred results that share one call of the site rules.
#include <algorithm>

#include "checks/local/rules.h"

namespace checks::local {

base::GroupResults run(base::Crawl& c, const Options& o) {
  // The crawl's own list, ascending, held to the site rules without a copy.
  auto pages = base::ascending_pages(c, c.html());
  auto F = base::collect<PageFacts>(
      c,
      [&c](const std::string& u, const base::Document* d) -> std::optional<PageFacts> {
        if (!d) return std::nullopt;
        return page_facts(c, u, *d);
      },
      *pages);
  // Filled by the first resolution that succeeds; a failed one leaves it
  // empty, so the next resolution runs the site rules again.
  auto memo = std::make_shared<RuleResults>();
  auto results = [&c, o, F, memo, pages]() -> const RuleResults& {
    if (memo->empty()) *memo = after(c, o, *F, *pages);
    return *memo;
  };
  base::GroupResults R;
  for (const auto& [id, phrase] : EXPECT()) {
    const std::string cid(id);
    R.emplace_back(cid, base::later(c, [results, cid]() -> base::ResultValue {
                     for (const auto& [k, v] : results())
                       if (k == cid) return v;
                     throw core::Error("KeyError", cid);
                   }));
  }
  return R;
}

base::GroupResults run(base::Crawl& c) { return run(c, Options::from_env()); }

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), [](base::Crawl& c) { return run(c); }};
  return g;
}

}  // namespace checks::local
