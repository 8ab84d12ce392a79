// The reading run: set-up, the page pass's work and filing, the deferred
// results.
#include "checks/reading/run.h"

#include <algorithm>
#include <any>

#include "checks/reading/probes.h"
#include "checks/reading/utilities.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_reader/vekra_reader.h"
#include "vekra_templates/vekra_templates.h"

namespace checks::reading {

namespace tx = core::text;

bool RunState::ranks_before(const std::string& a, const std::string& b) const {
  const int64_t ia = inlinks(a), ib = inlinks(b);
  if (ia != ib) return ia > ib;
  return a < b;
}

int64_t RunState::inlinks(const std::string& u) const { return c->inlinks(u); }

namespace {

// The product's reader over the reader module; set up once per run.
class ProductReader : public Ai {
 public:
  explicit ProductReader(vekra_reader::Stop* stop)
      : setup_(vekra_reader::setup(vekra_reader::SetupEnv::from_process(), stop ? *stop : own_)),
        reader_(setup_, vekra_reader::ReaderEnv::from_process()) {}
  std::optional<std::string> describe() const override { return reader_.describe(); }
  std::optional<std::string> stalled() const override { return reader_.stalled; }
  std::string why_not() const override { return reader_.why_not(); }
  std::optional<core::Json> ask(const std::string& key, const std::string& system, const std::string& prompt,
                                const core::Json& schema) override {
    return reader_.ask(key, system, prompt, schema);
  }

 private:
  vekra_reader::Stop own_;
  vekra_reader::Setup setup_;
  vekra_reader::Reader reader_;
};

// What one page gives the run, worked out on a page-pass worker.
struct PageWork {
  bool indexable = false;
  std::vector<std::pair<size_t, Finding>> ai;  // SPECS position -> what the probe picked
  PageFacts facts;
  std::string excerpt;             // the page's text cut for the sampled rows (indexable pages)
  std::vector<std::string> links;  // distinct main-content link targets, not the page itself
  std::optional<WordCount> wc;
};

const core::regex::Regex& TAG_MANAGER() {
  static const core::regex::Regex re(R"(googletagmanager\.com/gtm\.js|GTM-[A-Z0-9]+)");
  return re;
}

}  // namespace

Result ask(const Spec& sp, base::Crawl& c, const std::string& u, const Document& d, const QueryIndex& q) {
  try {
    return sp.probe ? sp.probe(c, u, d) : sp.with_queries(c, u, d, q);
  } catch (const core::regex::LimitError&) {
    return std::nullopt;  // a pattern that runs away says nothing, also in strict runs
  } catch (const std::exception&) {
    // A probe's error is no result for this page and rule; a strict run
    // (tests of new rules) ends on it so the fault is seen.
    if (c.strict) throw;
    return std::nullopt;
  }
}

namespace {

// The probes, markers, links and word count of one page.
PageWork work(const RunState& s, const std::string& u, const Document& d) {
  base::Crawl& c = *s.c;
  PageWork w;
  w.indexable = c.is_indexable(u);
  w.facts.f = base::per_document<std::string>(d, "vekra_templates:name",
                                              [&] { return vekra_templates::template_of_doc(u, &d).name; });
  const auto& specs = SPECS();
  // Rows that share a probe share its answer: probes are pure.
  std::vector<std::pair<Probe, Result>> asked;
  for (size_t i = 0; i < specs.size(); ++i) {
    const Spec& sp = specs[i];
    if (!sp.has_probe() || (sp.kind == Kind::ai && !w.indexable)) continue;
    Result r;
    auto same = sp.probe ? std::find_if(asked.begin(), asked.end(), [&](const auto& a) { return a.first == sp.probe; })
                         : asked.end();
    if (same != asked.end()) {
      r = same->second;
    } else {
      r = ask(sp, c, u, d, s.queries);
      if (sp.probe) asked.emplace_back(sp.probe, r);
    }
    if (!r) continue;
    if (sp.kind == Kind::rule) w.facts.out.emplace_back(std::string(sp.id), tx::cut(r->first, DETAIL));
    else w.ai.emplace_back(i, std::move(*r));
  }
  if (w.indexable) w.excerpt = clip(*main_text(d));

  for (const std::string& t : types(d))
    if (FEATURES.count(t)) w.facts.feats.push_back(t);

  // One walk over the page's elements (the list kept with the document, as
  // the probes read it) for the hreflang languages, the script addresses and
  // texts and the paywall classes.
  std::set<std::string> langs;
  std::vector<std::string> srcs, texts;
  size_t script_bytes = 0;
  bool paywall_class = false;
  const auto kept = elements(d);
  for (const Node& el : kept->all) {
    const auto tag = el.tag();
    if (tag == "link" && el.has("hreflang")) {
      std::string v = tx::lower(el.get("hreflang").value_or(""));
      if (!v.empty()) langs.insert(std::move(v));
    } else if (tag == "script" && script_bytes <= SCRIPT_TEXT * 4) {
      // Enough bytes for SCRIPT_TEXT characters are read, no more.
      if (auto src = el.get("src")) {
        script_bytes += src->size();
        srcs.push_back(std::move(*src));
      }
      // The script's text nodes: its text, and the text after each child.
      auto add_text = [&](std::optional<std::string> t) {
        if (!t) return;
        script_bytes += t->size();
        texts.push_back(std::move(*t));
      };
      add_text(el.text());
      for (const Node& k : el.children()) add_text(k.tail());
    }
    if (!paywall_class)
      if (auto cls = el.attr("class"); cls && cls->find("paywall") != std::string_view::npos) paywall_class = true;
  }
  for (const auto& v : langs) {
    if (w.facts.langs.size() >= LANGS) break;
    w.facts.langs.push_back(v);
  }
  // Script addresses, then script texts, joined by blanks, cut to
  // SCRIPT_TEXT characters.
  srcs.insert(srcs.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  // A text of at most SCRIPT_TEXT bytes holds at most that many characters:
  // only a longer one is cut.
  std::string raw = tx::join(srcs, " ");
  if (raw.size() > SCRIPT_TEXT) raw = tx::cut(raw, SCRIPT_TEXT);
  if (may_match(raw, VISUAL_WORDS))
    if (auto m = find(patterns().VISUAL, raw)) w.facts.out.emplace_back("IN-117", m->group());
  if (found(TAG_MANAGER(), raw)) w.facts.out.emplace_back("IN-117 tag manager", "tag manager");
  if (paywall_class || paywall_words(d)) w.facts.out.emplace_back("TE-046", "paywall words");

  const Node main = main_el(d);
  const bool own_main = has_main(d);
  std::set<std::string> targets;
  for (const Node& a : tagged_in(d, main, "a")) {
    if (!a.has("href")) continue;
    const std::string href = tx::strip(a.get("href").value_or(""));
    if (href.empty() || href[0] == '#' || href.rfind("mailto:", 0) == 0) continue;
    if (!own_main && in_chrome(a)) continue;
    std::string t = base::normalize(href, u);
    if (!t.empty() && t != u) targets.insert(std::move(t));
  }
  w.links.assign(targets.begin(), targets.end());

  if (w.indexable) {
    WordCount wc;
    wc.words = static_cast<size_t>(main_words(d).n);
    for (const Node& h : tagged_in(d, main, "h2"))
      if (!in_chrome(h)) {
        wc.h2 = true;
        break;
      }
    wc.article = is_article(d);
    w.wc = wc;
  }
  return w;
}

// Files one page's work into the run state (main thread, URL order).
void file(RunState& s, base::UrlId id, PageWork&& w) {
  base::Crawl& c = *s.c;
  const std::string& u = c.url_of(id);
  const std::string& f = w.facts.f;
  if (w.indexable && !s.fam_seen.count(f) && s.fam_seen.size() < static_cast<size_t>(FAMILIES)) {
    s.fam_seen.insert(f);
    s.fam_first.emplace(u, f);
  }
  const bool sampled = s.keys.count(u) || s.fam_first.count(u);
  const auto& specs = SPECS();
  if (sampled)
    for (size_t i = 0; i < specs.size(); ++i)
      if (specs[i].sample && specs[i].kind == Kind::ai && specs[i].has_probe()) s.samples[i][u] = Finding{"", w.excerpt};
  for (auto& [i, res] : w.ai) {
    if (specs[i].id == "TE-016B") {
      s.versioned.push_back(id);
      continue;
    }
    ++s.found[i];
    Candidate cand{s.inlinks(u), u, std::move(res)};
    auto& heap = s.best[i];
    auto greater = [](const Candidate& a, const Candidate& b) {
      return a.inlinks != b.inlinks ? a.inlinks > b.inlinks : a.url > b.url;
    };
    if (heap.size() < static_cast<size_t>(CANDIDATES)) {
      heap.push_back(std::move(cand));
      std::push_heap(heap.begin(), heap.end(), greater);
    } else if (greater(cand, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      heap.back() = std::move(cand);
      std::push_heap(heap.begin(), heap.end(), greater);
    }
  }
  for (const auto& t : w.links)
    if (auto tid = c.id_of(t)) s.body_in.mark(*tid);
  if (w.wc) s.wc.put(id, *w.wc);
  s.V->put(id, w.facts);
}

class PagePass : public base::Collector {
 public:
  explicit PagePass(std::shared_ptr<RunState> s) : s_(std::move(s)) {}
  std::any compute(base::PageView& v) override {
    const base::DocPtr& d = v.doc();
    if (!d) return std::any();
    return std::any(work(*s_, v.url(), *d));
  }
  void commit(base::UrlId id, std::any&& value) override {
    if (value.has_value()) file(*s_, id, std::any_cast<PageWork&&>(std::move(value)));
  }

 private:
  std::shared_ptr<RunState> s_;
};

}  // namespace

std::shared_ptr<Ai> product_reader(vekra_reader::Stop* stop) { return std::make_shared<ProductReader>(stop); }

size_t RunState::kept_bytes() const { return V->bytes() + wc.bytes() + body_in.bytes(); }

void WordCounts::reserve(size_t n) {
  if (n <= words_.size()) return;
  words_.resize(n, NONE);
  flags_.resize(n, 0);
}

void WordCounts::put(base::UrlId id, const WordCount& w) {
  if (id >= words_.size()) reserve(std::max<size_t>(size_t{id} + 1, words_.size() * 2));
  if (words_[id] == NONE) ++n_;
  words_[id] = static_cast<uint32_t>(std::min<size_t>(w.words, NONE - 1));
  flags_[id] = static_cast<uint8_t>((w.h2 ? 1 : 0) | (w.article ? 2 : 0));
}

std::optional<WordCount> WordCounts::get(base::UrlId id) const {
  if (id >= words_.size() || words_[id] == NONE) return std::nullopt;
  return WordCount{words_[id], (flags_[id] & 1) != 0, (flags_[id] & 2) != 0};
}

void WordCounts::clear() {
  std::vector<uint32_t>().swap(words_);
  std::vector<uint8_t>().swap(flags_);
  n_ = 0;
}

std::shared_ptr<RunState> set_up(base::Crawl& c, std::shared_ptr<Ai> rd) {
  auto s = std::make_shared<RunState>();
  s->c = &c;
  s->V = std::make_shared<PageFactsMap>([&c](base::UrlId id) -> const std::string& { return c.url_of(id); });
  s->rd = std::move(rd);
  s->who = s->rd->describe();
  set_long(decisions(c));
  s->queries = query_index(c);
  s->pages = &c.html();
  // The pages' ids follow their URLs' order: the last page has the highest.
  if (!s->pages->empty())
    if (const auto last = c.id_of(s->pages->back())) s->wc.reserve(size_t{*last} + 1);
  // The key pages lead the link rank order (ranks_before): each page's
  // inlinks are looked up once, and only the first KEYS are put in order.
  const auto& idx = c.indexable();
  std::vector<std::pair<int64_t, const std::string*>> ranked;
  ranked.reserve(idx.size());
  for (const auto& u : idx) ranked.emplace_back(-c.inlinks(u), &u);
  const auto keys = static_cast<std::ptrdiff_t>(std::min(ranked.size(), static_cast<size_t>(KEYS)));
  std::partial_sort(ranked.begin(), ranked.begin() + keys, ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  for (std::ptrdiff_t i = 0; i < keys; ++i) s->keys.insert(*ranked[i].second);
  const size_t n = SPECS().size();
  s->best.assign(n, {});
  s->found.assign(n, 0);
  s->samples.assign(n, {});
  return s;
}

void facts(RunState& s, base::UrlId id, const Document& d) { file(s, id, work(s, s.c->url_of(id), d)); }

base::GroupResults run_with(base::Crawl& c, std::shared_ptr<Ai> rd, std::shared_ptr<RunState>* state) {
  auto s = set_up(c, std::move(rd));
  auto pass = std::make_shared<PagePass>(s);
  if (c.deferred) {
    base::detail::register_collector(c, pass, *s->pages);
  } else {
    for (const auto& u : *s->pages) pass->page(c, c.intern(u));
  }
  if (state) *state = s;

  base::GroupResults out;
  for (const auto& r : EXPECT()) {
    std::string id(r.id);
    out.emplace_back(id, base::later(c, [s, id]() -> base::ResultValue {
                       for (const auto& [k, v] : results(*s))
                         if (k == id) return v;
                       throw core::Error("KeyError", "the reading results hold no " + id);
                     }));
  }
  return out;
}

base::GroupResults run(base::Crawl& c) { return run_with(c, product_reader(c.reader_stop)); }

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::reading
