// The group's run: one facts record per HTML page in the runner's page pass,
// then 14 deferred results that share one call of the site rules.
#include <algorithm>
#include <any>
#include <memory>

#include "checks/local/rules.h"

namespace checks::local {

namespace {

// The page pass's part: each page's record made on the workers, put into
// the map as the pass commits the page.
class FactsPass : public base::Collector {
 public:
  FactsPass(base::Crawl& c, std::shared_ptr<FactsMap> out) : c_(c), out_(std::move(out)) {}
  std::any compute(base::PageView& v) override {
    const base::DocPtr& d = v.doc();
    if (!d) return std::any();
    return std::any(page_facts(c_, v.url(), *d));
  }
  void commit(base::UrlId id, std::any&& value) override {
    if (value.has_value()) out_->put(id, std::any_cast<PageFacts&&>(std::move(value)));
  }

 private:
  base::Crawl& c_;
  std::shared_ptr<FactsMap> out_;
};

}  // namespace

base::GroupResults run(base::Crawl& c, const Options& o) {
  // The crawl's own list, ascending, held to the site rules without a copy.
  auto pages = base::ascending_pages(c, c.html());
  auto F = std::make_shared<FactsMap>(c, pages);
  base::detail::add_collector(c, std::make_shared<FactsPass>(c, F), *pages);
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
