// run_checks: the groups in their fixed order, one shared page pass, then
// resolution and the robots.txt adjustment.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

using checks::base::Collector;
using checks::base::PageView;
using checks::base::ResultValue;
using checks::base::UrlId;
using checks::base::ViewScope;

int check_threads(const std::optional<std::string>& text) {
  if (text && !text->empty()) {
    // The whole text: "8x" is no count (it falls back to the default).
    if (auto n = core::text::parse_int(*text); n && *n >= 1) return static_cast<int>(std::min<long long>(*n, 256));
  }
  unsigned h = std::thread::hardware_concurrency();
  return h ? static_cast<int>(std::min(h, 64u)) : 1;
}

namespace {

// One page in flight: its view and what each non-serial collector computed.
struct Slot {
  size_t page = 0;
  bool ready = false;
  std::unique_ptr<PageView> view;
  std::vector<std::any> values;  // by position in the page's wanting list
  std::exception_ptr error;
};

// The pages' collectors: for each page, the collectors that want it, in the
// order they were added. Pages wanted by the same collectors share one list
// (most pages of a crawl are wanted by the same rules), so the plan costs a
// few bytes a page whatever the number of collectors.
struct PassPlan {
  std::vector<UrlId> pages;        // ascending by URL bytes
  std::vector<uint32_t> pattern;   // by position in pages: index into `lists`
  std::vector<std::vector<uint32_t>> lists;
  const std::vector<uint32_t>& wanting(size_t i) const { return lists[pattern[i]]; }
};

void compute_page(Crawl& c, const std::vector<std::shared_ptr<Collector>>& cols, const PassPlan& plan, Slot& s) {
  s.view = std::make_unique<PageView>(c, plan.pages[s.page]);
  const auto& want = plan.wanting(s.page);
  s.values.assign(want.size(), std::any());
  ViewScope scope(s.view.get());
  try {
    for (size_t k = 0; k < want.size(); ++k)
      if (!cols[want[k]]->serial()) s.values[k] = cols[want[k]]->compute(*s.view);
  } catch (...) {
    s.error = std::current_exception();
  }
}

// Commits one computed page on the main thread, in URL order.
void commit_page(Crawl& c, const std::vector<std::shared_ptr<Collector>>& cols, const PassPlan& plan, Slot& s) {
  if (s.error) std::rethrow_exception(s.error);
  UrlId id = plan.pages[s.page];
  c.current = c.url_of(id);
  const auto& want = plan.wanting(s.page);
  ViewScope scope(s.view.get());
  for (size_t k = 0; k < want.size(); ++k) {
    Collector& col = *cols[want[k]];
    if (col.serial()) s.values[k] = col.compute(*s.view);
    col.commit(id, std::move(s.values[k]));
  }
}

// The page pass with `threads` workers: workers compute pages of a window
// of 2 x threads ahead of the commit point; the calling thread commits.
template <class AfterPage>
void page_pass(Crawl& c, const std::vector<std::shared_ptr<Collector>>& cols, const PassPlan& plan, int threads,
               AfterPage after) {
  const size_t P = plan.pages.size();
  if (threads <= 1 || P < 2) {
    for (size_t i = 0; i < P; ++i) {
      Slot s;
      s.page = i;
      compute_page(c, cols, plan, s);
      commit_page(c, cols, plan, s);
      s.view.reset();
      c.drop(plan.pages[i]);
      after(i);
    }
    return;
  }
  const size_t W = static_cast<size_t>(threads) * 2;
  std::vector<Slot> ring(W);
  std::mutex mu;
  std::condition_variable cv_work, cv_done;
  size_t next = 0, committed = 0;
  bool stop = false;
  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lk(mu);
        cv_work.wait(lk, [&] { return stop || next >= P || next < committed + W; });
        if (stop || next >= P) return;
        i = next++;
      }
      Slot& s = ring[i % W];
      Slot local, old;
      {
        // The page committed from this slot is released here, off the
        // committing thread.
        std::lock_guard<std::mutex> lk(mu);
        old = std::move(s);
        s = Slot();
      }
      old = Slot();
      local.page = i;
      compute_page(c, cols, plan, local);
      {
        std::lock_guard<std::mutex> lk(mu);
        s = std::move(local);
        s.ready = true;
      }
      cv_done.notify_one();
    }
  };
  // A worker that cannot be started (no memory or address space left for
  // its stack) leaves the pass to the ones that could: the output does not
  // depend on their number. With none, the committing thread computes too.
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads));
  try {
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "the page pass runs with %zu of %d workers: no more could be started (%s)\n", pool.size(),
                 threads, e.what());
  }
  if (pool.empty()) {
    page_pass(c, cols, plan, 1, std::move(after));
    return;
  }
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lk(mu);
      stop = true;
    }
    cv_work.notify_all();
    for (auto& t : pool) t.join();
  };
  try {
    for (size_t i = 0; i < P; ++i) {
      Slot* s;
      {
        std::unique_lock<std::mutex> lk(mu);
        cv_done.wait(lk, [&] { return ring[i % W].ready && ring[i % W].page == i; });
        s = &ring[i % W];
        s->ready = false;
      }
      // No worker touches this slot until `committed` passes i.
      commit_page(c, cols, plan, *s);
      c.drop(plan.pages[i]);
      {
        std::lock_guard<std::mutex> lk(mu);
        committed = i + 1;
      }
      cv_work.notify_all();
      after(i);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Gives the pages malloc holds free back to the system. Between the run's
// steps most of what a step freed sits in holes and in the page workers'
// arenas, where the next step (on the main thread) cannot reuse it: at
// 10,000 pages about 25 MB after the groups' runs (the source tables they
// read) and 35 MB after the page pass, which the resolution's own
// allocations would otherwise add to.
void give_back_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace

std::pair<ResultList, std::vector<std::pair<std::string, std::string>>> run_checks(
    const Context& ctx, Crawl& crawl, const std::vector<std::string>& only, Reporter report) {
  if (!report) report = [](bool, const Json&) {};
  ResultList out;
  auto mark = [&ctx](std::string_view phase, std::string_view group = {}) {
    if (ctx.mark) ctx.mark(phase, group);
  };
  std::vector<std::pair<std::string, ResultValue>> kept;
  std::vector<int> kept_group;  // by position in kept: the group whose value it holds
  // By position in kept: a result a group's run gave at once, pooled as it
  // came. It waits for the page pass and the results before it, and its
  // findings (about 1.2 KB a page of strings at 10,000 pages from the
  // browser, connected and Clarity groups alone) would otherwise be held as
  // two strings each until then.
  std::vector<std::optional<KeptResult>> pooled;
  auto keep = [&](const std::string& id, ResultValue v, int gi) {
    std::optional<KeptResult> p;
    if (const auto* r = std::get_if<CheckResult>(&v)) {
      p = out.pool(*r);
      v = CheckResult();
    }
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i].first == id) {
        kept[i].second = std::move(v);
        kept_group[i] = gi;
        pooled[i] = std::move(p);
        return;
      }
    kept.emplace_back(id, std::move(v));
    kept_group.push_back(gi);
    pooled.push_back(std::move(p));
  };
  std::vector<std::pair<std::string, std::string>> severities;
  auto put_severity = [&](std::string_view id, std::string_view w) {
    for (auto& [k, v] : severities)
      if (k == id) {
        v = w;
        return;
      }
    severities.emplace_back(std::string(id), std::string(w));
  };

  crawl.flat = true;
  crawl.deferred = true;
  if (!crawl.reader_stop) crawl.reader_stop = &stop_record();
  crawl.strict = ctx.strict;
  std::vector<std::pair<std::string, const GroupDef*>> run;
  for (const auto& g : ctx.groups)
    if (only.empty() || std::find(only.begin(), only.end(), g.first) != only.end()) run.push_back(g);
  const int N = static_cast<int>(run.size());
  Json order = Json::array();
  for (const auto& g : run) order.push_back(g.first);
  report(true, Json{{"st", "prep"}, {"prep", {0, N}}, {"order", order}});

  // Per group: the collectors it added (positions in the pending list).
  std::vector<std::pair<size_t, size_t>> spans;
  for (int gi = 0; gi < N; ++gi) {
    const GroupDef& g = *run[gi].second;
    size_t start = crawl.pending.size();
    for (auto& [id, v] : g.run(crawl))
      if (id == "D12" || g.owns(id)) keep(id, std::move(v), gi);
    for (const auto& s : g.severity) put_severity(s.id, s.text);
    spans.emplace_back(start, crawl.pending.size());
    // The group's run took what it needs of the source tables: the next
    // group, the pass and the resolutions read again whatever they ask for,
    // so the tables of all the groups are never held at once.
    crawl.release_sources();
    report(true, Json{{"st", "prep"}, {"prep", {gi + 1, N}}});
    mark("run", run[gi].first);
  }

  auto cols = std::move(crawl.pending);
  crawl.pending.clear();
  crawl.prime();
  give_back_free_memory();
  mark("prime");

  // Each URL's set of wanting collectors, as a node of a tree of lists:
  // node 0 is the empty list; the child of node n under collector k is n's
  // list followed by k. Collectors are taken in order, so every list is
  // ascending and equal lists are one node.
  const size_t U = crawl.url_count();
  std::vector<uint32_t> node_of(U, 0);
  std::vector<std::pair<uint32_t, uint32_t>> nodes{{0, 0}};  // (parent, collector)
  std::unordered_map<uint64_t, uint32_t> child;
  for (size_t k = 0; k < cols.size(); ++k) {
    uint32_t last_from = UINT32_MAX, last_to = 0;
    for (UrlId id : cols[k]->set) {
      uint32_t from = node_of[id];
      if (from != 0 && nodes[from].second == k) continue;  // listed twice
      if (from != last_from) {
        uint64_t key = static_cast<uint64_t>(from) << 32 | static_cast<uint32_t>(k);
        auto [it, fresh] = child.emplace(key, static_cast<uint32_t>(nodes.size()));
        if (fresh) nodes.emplace_back(from, static_cast<uint32_t>(k));
        last_from = from;
        last_to = it->second;
      }
      node_of[id] = last_to;
    }
    // The plan holds what the pass needs; the collector's own list can go.
    std::vector<UrlId>().swap(cols[k]->set);
  }
  child.clear();

  // The union of the wanted pages, ascending by UTF-8 bytes.
  PassPlan plan;
  for (UrlId id = 0; id < U; ++id)
    if (node_of[id]) plan.pages.push_back(id);
  std::sort(plan.pages.begin(), plan.pages.end(),
            [&](UrlId a, UrlId b) { return crawl.url_of(a) < crawl.url_of(b); });
  // Only the nodes pages end at become lists.
  std::vector<uint32_t> list_of(nodes.size(), UINT32_MAX);
  plan.pattern.reserve(plan.pages.size());
  for (UrlId id : plan.pages) {
    uint32_t n = node_of[id];
    if (list_of[n] == UINT32_MAX) {
      list_of[n] = static_cast<uint32_t>(plan.lists.size());
      std::vector<uint32_t> l;
      for (uint32_t m = n; m != 0; m = nodes[m].first) l.push_back(nodes[m].second);
      std::reverse(l.begin(), l.end());
      plan.lists.push_back(std::move(l));
    }
    plan.pattern.push_back(list_of[n]);
  }
  std::vector<uint32_t>().swap(node_of);

  // Which groups each list counts for.
  std::vector<int> group_of(cols.size(), -1);
  for (int gi = 0; gi < N; ++gi)
    for (size_t k = spans[gi].first; k < spans[gi].second; ++k) group_of[k] = gi;
  std::vector<std::vector<int>> list_groups(plan.lists.size());
  for (size_t l = 0; l < plan.lists.size(); ++l) {
    auto& gs = list_groups[l];
    for (uint32_t k : plan.lists[l])
      if (int gi = group_of[k]; gi >= 0 && std::find(gs.begin(), gs.end(), gi) == gs.end()) gs.push_back(gi);
  }
  std::vector<int64_t> wanted_n(N, 0), done_n(N, 0);
  for (uint32_t l : plan.pattern)
    for (int gi : list_groups[l]) ++wanted_n[gi];
  const int64_t P = static_cast<int64_t>(plan.pages.size());
  auto g_json = [&](bool all) {
    Json g = Json::object();
    for (int gi = 0; gi < N; ++gi) g[run[gi].first] = {all ? wanted_n[gi] : done_n[gi], wanted_n[gi]};
    return g;
  };
  report(true, Json{{"st", "pages"}, {"p", {0, P}}, {"g", g_json(false)}});
  mark("plan");
  crawl.in_pass = true;
  try {
    page_pass(crawl, cols, plan, ctx.threads, [&](size_t i) {
      for (int gi : list_groups[plan.pattern[i]]) ++done_n[gi];
      if (i % 50 == 0)
        report(false, Json{{"st", "pages"}, {"p", {static_cast<int64_t>(i) + 1, P}}, {"g", g_json(false)}});
    });
  } catch (...) {
    crawl.in_pass = false;
    throw;
  }
  crawl.in_pass = false;
  give_back_free_memory();
  mark("pass");
  report(true, Json{{"st", "site"}, {"p", {P, P}}, {"g", g_json(true)}});
  crawl.current.reset();
  crawl.deferred = false;

  // Resolution, one value at a time in results order: each result is pooled
  // at once, and a value is let go after its last place in the results, so
  // what it computed and kept (a rule's findings, a group's page facts) does
  // not wait for the other results. A group's collectors go with its last
  // result; a group with no result keeps them to the end, in case another
  // group's value reads them.
  std::unordered_map<const checks::base::Deferred*, size_t> last_use;
  for (size_t i = 0; i < kept.size(); ++i)
    if (const auto* d = std::get_if<checks::base::DeferredPtr>(&kept[i].second)) last_use[d->get()] = i;
  std::vector<size_t> group_last(N, SIZE_MAX);
  for (size_t i = 0; i < kept.size(); ++i) group_last[kept_group[i]] = i;
  const bool kept_out = checks::base::robots_kept_out(crawl);
  for (size_t i = 0; i < kept.size(); ++i) {
    auto& [id, v] = kept[i];
    if (pooled[i]) {
      if (kept_out) checks::base::robots_mark(*pooled[i]);
      out.add(id, std::move(*pooled[i]));
      pooled[i].reset();
    } else {
      CheckResult r = checks::base::resolve(v, id);
      if (kept_out) checks::base::robots_mark(r);
      out.add(id, r);
    }
    crawl.release_sources();
    if (const auto* d = std::get_if<checks::base::DeferredPtr>(&v)) {
      if (last_use[d->get()] == i) v = CheckResult();
    } else {
      v = CheckResult();
    }
    for (int gi = 0; gi < N; ++gi)
      if (group_last[gi] == i)
        for (size_t k = spans[gi].first; k < spans[gi].second; ++k) cols[k].reset();
    mark("resolve", run[kept_group[i]].first);
  }
  kept.clear();
  cols.clear();
  crawl.flat = false;
  return {std::move(out), std::move(severities)};
}

}  // namespace vekra_checks
