// The group's run: the home page, the key pages, the question landing pages,
// the page facts of the page pass and thirteen deferred results that share
// one site-level run.
#include <algorithm>
#include <any>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include "checks/services/after.h"
#include "core/text.h"

namespace checks::services {

namespace {

// An embedder over a vekra_reader::Reader: the product's, set up from the
// environment for one run, or one over a caller's setup and environment.
class ReaderEmbedder : public Embedder {
 public:
  explicit ReaderEmbedder(vekra_reader::Stop* stop)
      : own_setup_(new vekra_reader::Setup(
            vekra_reader::setup(vekra_reader::SetupEnv::from_process(), stop ? *stop : own_stop_))),
        reader_(*own_setup_, vekra_reader::ReaderEnv::from_process()) {}
  ReaderEmbedder(vekra_reader::Setup& setup, const vekra_reader::ReaderEnv& env) : reader_(setup, env) {}
  bool can_embed() const override { return reader_.can_embed(); }
  std::string why_no_embed() const override { return reader_.why_no_embed(); }
  std::string embed_model() const override { return reader_.embed_model.value_or(""); }
  std::optional<std::vector<vekra_reader::Embedding>> embed(const std::vector<std::string>& texts) override {
    return reader_.embed(texts);
  }

 private:
  vekra_reader::Stop own_stop_;
  std::unique_ptr<vekra_reader::Setup> own_setup_;  // set only when the embedder set the reader up itself
  vekra_reader::Reader reader_;
};

// What the deferred results of one run share.
struct RunState {
  base::Crawl* c = nullptr;
  std::shared_ptr<Facts> V;
  std::shared_ptr<const QueryTable> queries;      // kept from the group's run to the rules
  std::shared_ptr<Asked> asked;                   // the question queries; none when one was too long
  std::shared_ptr<ShownPages> shown;              // the feed's landing pages
  std::vector<std::string> key_pages;
  std::string home;
  EmbedderFactory make_embedder;
  // The results not handed over yet; each deferred result takes its own.
  std::optional<RuleMap> memo;
  std::exception_ptr failed;
};

// The feed's landing pages' part of the page pass: each page's Shown read on
// the workers (a page without a document too), put into the table as the
// pass commits the page.
class ShownPass : public base::Collector {
 public:
  ShownPass(base::Crawl& c, std::shared_ptr<ShownPages> out) : c_(c), out_(std::move(out)) {}
  std::any compute(base::PageView& v) override {
    try {
      return std::any(shown_on(c_, v.url(), v.doc().get()));
    } catch (const std::exception&) {
      return std::any();
    }
  }
  void commit(base::UrlId id, std::any&& value) override {
    if (value.has_value()) out_->put(id, std::any_cast<const Shown&>(value));
  }

 private:
  base::Crawl& c_;
  std::shared_ptr<ShownPages> out_;
};

RuleMap& results(RunState& s) {
  if (s.failed) std::rethrow_exception(s.failed);
  if (!s.memo) {
    // The site-level run happens once: a failure is kept too, so a later
    // deferred result does not run it (and ask the reader) again.
    try {
      After a(*s.c, *s.V, *s.queries, s.asked.get(), s.key_pages, s.home, s.make_embedder);
      a.shown = s.shown.get();
      s.memo = a.run();
    } catch (...) {
      s.failed = std::current_exception();
    }
    // What the pass collected is read by the run alone.
    s.V.reset();
    s.queries.reset();
    s.asked.reset();
    s.shown.reset();
    if (s.failed) std::rethrow_exception(s.failed);
  }
  return *s.memo;
}

}  // namespace

std::unique_ptr<Embedder> product_embedder(vekra_reader::Stop* stop) { return std::make_unique<ReaderEmbedder>(stop); }

std::unique_ptr<Embedder> reader_embedder(vekra_reader::Setup& setup, const vekra_reader::ReaderEnv& env) {
  return std::make_unique<ReaderEmbedder>(setup, env);
}

base::GroupResults run_with(base::Crawl& c, EmbedderFactory make_embedder) {
  auto s = std::make_shared<RunState>();
  s->c = &c;
  s->make_embedder = std::move(make_embedder);
  const std::string& start = c.start();
  s->home = base::normalize(start);
  if (s->home.empty()) s->home = start;

  // The key pages: the indexable pages with the most inlinks, ties in
  // ascending URL order. Each page's count is looked up once, and only the
  // first KEY_PAGES are put in order.
  {
    const auto& idx = c.indexable();
    std::vector<std::pair<int64_t, const std::string*>> by_links;
    by_links.reserve(idx.size());
    for (const auto& u : idx) by_links.emplace_back(c.inlinks(u), &u);
    const size_t n = std::min(by_links.size(), static_cast<size_t>(KEY_PAGES));
    std::partial_sort(
        by_links.begin(), by_links.begin() + static_cast<std::ptrdiff_t>(n), by_links.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : *a.second < *b.second; });
    for (size_t i = 0; i < n; ++i) s->key_pages.push_back(*by_links[i].second);
  }

  auto full = std::make_shared<std::set<std::string, std::less<>>>(s->key_pages.begin(), s->key_pages.end());
  full->insert(s->home);
  // The rows are read here once, for the question landing pages now and
  // for the query rules after the page pass.
  std::shared_ptr<const QueryTable> table =
      c.source_status("gsc").first ? QueryTable::read(c) : std::make_shared<QueryTable>();
  s->queries = table;
  for (auto& u : question_landings(*table)) full->insert(std::move(u));
  if (auto list = questions(*table)) {
    s->asked = std::make_shared<Asked>();
    s->asked->verdict.assign(list->size(), Asked::UNREAD);
    s->asked->list = std::move(*list);
  }

  // The rules read the facts of the full pages; each question query is
  // judged on the page it shows most, so only the indexable ones of those
  // pages (and the home page) are read in the pass.
  // Picked from the crawl's list as it is, without a copy of the whole.
  std::vector<std::string> pages;
  {
    std::vector<uint32_t> tops;  // the question queries' pages, as page ids of the table
    if (s->asked)
      for (const Question& e : s->asked->list)
        if (tops.empty() || tops.back() != e.page) tops.push_back(e.page);
    for (const auto& u : c.indexable()) {
      if (!full->count(u)) {
        const auto id = table->page_id(u);
        if (!id || !std::binary_search(tops.begin(), tops.end(), *id)) continue;
      }
      pages.push_back(u);
    }
    pages.push_back(s->home);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  }
  // The pass holds the table only while it judges a page: the run lets it
  // go once the rules have read it.
  std::shared_ptr<Asked> asked = s->asked;
  std::weak_ptr<const QueryTable> of = table;
  // The rules after the pass read the facts of the home page and the key
  // pages alone: a question landing page is read in full for its queries'
  // verdicts in the pass and keeps nothing (its sections, links and text
  // about 19 KB).
  auto kept = std::make_shared<std::set<std::string, std::less<>>>(s->key_pages.begin(), s->key_pages.end());
  kept->insert(s->home);
  s->V = base::collect<PageFacts>(
      c,
      [&c, full, kept, of, asked](const std::string& u, const base::Document* d) -> std::optional<PageFacts> {
        const bool whole = full->count(u) > 0;
        PageFacts f = page_facts(u, *d, whole);
        if (auto t = of.lock(); t && asked)
          if (auto id = c.id_of(u)) asked->judge(*t, *id, f.secs);
        if (!whole || !kept->count(u)) return std::nullopt;
        return f;
      },
      pages);
  std::vector<std::string> landings;
  try {
    landings = feed_landings(c);
  } catch (const std::exception&) {
    // The rule meets the same fault after the pass and says so.
  }
  // The feed's landing pages are read in the page pass, on the trees the
  // pass parses anyway. A page whose reading fails is left out here: the
  // rule reads it again after the pass, where its error is the rule's own.
  s->shown = std::make_shared<ShownPages>(c);
  base::detail::add_collector(c, std::make_shared<ShownPass>(c, s->shown), landings);

  base::GroupResults out;
  for (const auto& e : EXPECT()) {
    const std::string id(e.id);
    out.emplace_back(id, base::later(c, [s, id]() -> base::ResultValue {
                       RuleMap& r = results(*s);
                       auto it = r.find(id);
                       if (it == r.end()) throw core::Error("KeyError", "no result for " + id);
                       // A deferred result is computed once, so its value moves out.
                       base::CheckResult out = std::move(it->second);
                       r.erase(it);
                       return out;
                     }));
  }
  return out;
}

base::GroupResults run(base::Crawl& c) {
  vekra_reader::Stop* stop = c.reader_stop;
  return run_with(c, [stop] { return product_embedder(stop); });
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::services
