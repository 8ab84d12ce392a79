// The group's run: the indexable pages, their facts from the page pass, and
// the nine rules (DU-012 at once, the others after the pass).
#include <algorithm>
#include <any>
#include <mutex>

#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

namespace {

struct State {
  // The crawl's indexable pages (ascending), which live as long as the crawl:
  // no copy of every page URL is kept for the group's life.
  const vekra_crawldb::HtmlPages* idx = nullptr;
  FactsTable F;  // by place in idx
  std::unique_ptr<H2Book> h2;
  // Whether each page is a later page of a series, worked out after the pass
  // by the first rule that reads it.
  std::once_flag later_once;
  std::vector<bool> later;
  const std::vector<bool>& later_pages() {
    std::call_once(later_once, [this] { later = duplicates::later_pages(*idx); });
    return later;
  }
};

// A page's record and its place, made on a pass worker.
struct Packed {
  size_t place = 0;
  std::string record;
};

// The page pass: every indexable page's facts (pages without a document
// too), packed on the workers and kept by place as they are committed.
class Pass : public base::Collector {
 public:
  Pass(base::Crawl& c, std::shared_ptr<State> s) : c_(c), s_(std::move(s)) {}
  std::any compute(base::PageView& v) override {
    const auto& idx = *s_->idx;
    const auto it = std::lower_bound(idx.begin(), idx.end(), v.url());
    if (it == idx.end() || *it != v.url()) return std::any();
    const base::DocPtr& d = v.doc();
    return std::any(Packed{static_cast<size_t>(it - idx.begin()),
                           FactsTable::pack(page_facts(c_, v.url(), d.get(), s_->h2.get()))});
  }
  void commit(base::UrlId, std::any&& value) override {
    if (!value.has_value()) return;
    const auto& p = std::any_cast<const Packed&>(value);
    s_->F.put(p.place, p.record);
  }

 private:
  base::Crawl& c_;
  std::shared_ptr<State> s_;
};

}  // namespace

base::GroupResults run(base::Crawl& c) {
  base::GroupResults R;
  auto S = std::make_shared<State>();
  S->idx = &c.indexable();
  S->F = FactsTable(S->idx->size());
  base::Crawl* cp = &c;
  S->h2 = std::make_unique<H2Book>(S->idx->size());
  base::detail::add_collector(c, std::make_shared<Pass>(c, S), *S->idx);

  const HeadsFn heads_of = record_heads(c);
  // A rule's work a page (the pages it reads again, the values it works
  // out) goes on as many threads as the runner gives.
  const EachFn spread = [cp](size_t n, const std::function<void(size_t)>& fn) { base::spread(*cp, n, fn); };
  auto shared_rule = [&](const char* id, KeyFn key, const char* label) {
    R.emplace_back(id, base::later(c, [S, heads_of, key = std::move(key), label, spread]() -> base::ResultValue {
                     return shared(*S->idx, S->F, S->later_pages(), heads_of, key, label, spread);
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
  // Written out a finding at a time: most pages have one.
  R.emplace_back("DU-001", base::make_written([S, cp, spread](base::FindingSink& out) {
                   auto r = du001(*S->idx, S->F, S->h2.get(), body_h2s(*cp), spread, out);
                   S->h2.reset();  // its only reader (a write again reads every page's headings again)
                   return r;
                 }));
  R.emplace_back("DU-003", base::later(c, [S]() -> base::ResultValue { return du003(*S->idx, S->F); }));
  R.emplace_back("DU-002", base::later(c, [S, cp, spread]() -> base::ResultValue {
                   return du002(
                       *S->idx, S->F,
                       [cp](const std::string& u) {
                         const auto r = cp->resp(u);
                         return r ? std::string(r->hash) : std::string();
                       },
                       body_tech(*cp), spread);
                 }));
  R.emplace_back("DU-012", du012(*S->idx));
  R.emplace_back("DU-009",
                 base::later(c, [S, cp]() -> base::ResultValue { return du009(*S->idx, S->F, body_shingles(*cp)); }));
  return R;
}

}  // namespace checks::duplicates
