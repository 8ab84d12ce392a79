// The group's run: the indexable pages, their facts from the page pass, and
// the nine rules (DU-012 at once, the others after the pass).
#include <algorithm>

#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

namespace {

struct State {
  // The crawl's indexable pages (ascending), which live as long as the crawl:
  // no copy of every page URL is kept for the group's life.
  const std::vector<std::string>* idx = nullptr;
  std::shared_ptr<FactsMap> F;
  std::unique_ptr<H2Book> h2;
  std::unordered_set<std::string> later_page;
};

}  // namespace

base::GroupResults run(base::Crawl& c) {
  base::GroupResults R;
  auto S = std::make_shared<State>();
  S->idx = &c.indexable();
  base::Crawl* cp = &c;
  S->h2 = std::make_unique<H2Book>(S->idx->size());
  S->F = base::collect<Facts>(
      c,
      [cp, book = S->h2.get()](const std::string& u, const base::Document* d) -> std::optional<Facts> {
        return page_facts(*cp, u, d, book);
      },
      *S->idx, true);
  S->F->reserve(S->idx->size());  // every indexable page gets its facts
  for (const auto& u : *S->idx)
    if (base::page_number(u).value_or(0) > 1) S->later_page.insert(u);

  const HeadsFn heads_of = record_heads(c);
  // A rule's work a page (the pages it reads again, the values it works
  // out) goes on as many threads as the runner gives.
  const EachFn spread = [cp](size_t n, const std::function<void(size_t)>& fn) { base::spread(*cp, n, fn); };
  auto shared_rule = [&](const char* id, KeyFn key, const char* label) {
    R.emplace_back(id, base::later(c, [S, heads_of, key = std::move(key), label, spread]() -> base::ResultValue {
                     return shared(*S->idx, *S->F, S->later_page, heads_of, key, label, spread);
                   }));
  };
  shared_rule(
      "DU-006", [](const Heads& h) { return std::string(h.title); }, "title");
  shared_rule(
      "DU-005", [](const Heads& h) { return std::string(h.description); }, "meta description");
  shared_rule(
      "DU-004", [](const Heads& h) { return std::string(h.h1); }, "H1");
  shared_rule(
      "DU-007",
      [](const Heads& h) {
        return !h.title.empty() && !h.description.empty() ? std::string(h.title) + " | " + std::string(h.description)
                                                          : std::string();
      },
      "title and meta description");
  R.emplace_back("DU-001", base::later(c, [S, cp, spread]() -> base::ResultValue {
                   auto r = du001(*S->idx, *S->F, S->h2.get(), body_h2s(*cp), spread);
                   S->h2.reset();  // its only reader
                   return r;
                 }));
  R.emplace_back("DU-003", base::later(c, [S]() -> base::ResultValue { return du003(*S->idx, *S->F); }));
  R.emplace_back("DU-002", base::later(c, [S, cp, spread]() -> base::ResultValue {
                   return du002(
                       *S->idx, *S->F,
                       [cp](const std::string& u) {
                         const auto r = cp->resp(u);
                         return r ? std::string(r->hash) : std::string();
                       },
                       body_tech(*cp), spread);
                 }));
  R.emplace_back("DU-012", du012(*S->idx));
  R.emplace_back("DU-009",
                 base::later(c, [S, cp]() -> base::ResultValue { return du009(*S->idx, *S->F, body_shingles(*cp)); }));
  return R;
}

}  // namespace checks::duplicates
