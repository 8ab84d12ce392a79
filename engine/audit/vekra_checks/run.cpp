// run_checks: the groups in their fixed order, one shared page pass, then
// resolution and the robots.txt adjustment.
#include <algorithm>
#include <atomic>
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

#include <unistd.h>

#include "core/errors.h"
#include "core/html_memory.h"
#include "core/text.h"
#include "vekra_checks/admission.h"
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

uint64_t page_memory_budget(const std::optional<std::string>& text) {
  constexpr uint64_t MB = uint64_t{1} << 20;
  if (text && !text->empty()) {
    if (auto n = core::text::parse_int(*text); n && *n >= 1)
      return static_cast<uint64_t>(std::min<long long>(*n, 1LL << 30)) * MB;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  const uint64_t machine =
      pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
  return std::clamp<uint64_t>(machine / 256, 32 * MB, 96 * MB);
}

namespace {
std::atomic<int> run_arenas{0};
}  // namespace

void set_run_arenas(int arenas) { run_arenas.store(std::max(arenas, 0), std::memory_order_relaxed); }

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
  // By collector: its group (or a number of its own past the groups'), for
  // a large page's rounds.
  std::vector<uint32_t> unit;
  const std::vector<uint32_t>& wanting(size_t i) const { return lists[pattern[i]]; }
};

// The collectors the pass has seen read a page's rendered tree, learned
// page by page: a collector is marked the first time it asks the view for
// the tree; a whole group once one of its collectors asks for it in a large
// page's second round, where the rendered tree had gone (its collectors
// share what the view keeps, and some read the tree through a value a
// group-mate made without asking the view again).
struct RenderedReaders {
  RenderedReaders(size_t collectors, size_t units) : collector(collectors), unit(units) {}
  std::vector<std::atomic<bool>> collector, unit;
};

// A page with a rendered copy holds two trees, each about ten times its
// body, beside what the collectors keep of them. One whose estimate alone
// takes this share of the budget or more is computed in two rounds: first
// the collectors known to read the rendered tree (with the raw tree, both
// read by them), then the rendered tree is let go with every value the view
// kept, and the other collectors run with the raw tree alone. Its peak is
// then the larger of the two rounds, not both trees with every collector's
// values at once. The values are the same either way: a collector's value
// is its own, and what a view keeps is made again on demand.
constexpr uint64_t APART_SHARE = 2;  // half the budget

void compute_page(Crawl& c, const std::vector<std::shared_ptr<Collector>>& cols, const PassPlan& plan, Slot& s,
                  RenderedReaders& readers, bool apart) {
  s.view = std::make_unique<PageView>(c, plan.pages[s.page]);
  PageView& v = *s.view;
  const auto& want = plan.wanting(s.page);
  s.values.assign(want.size(), std::any());
  ViewScope scope(&v);
  bool second = false;
  auto one = [&](size_t k) {
    const size_t asked = v.rendered_asks();
    s.values[k] = cols[want[k]]->compute(v);
    if (v.rendered_asks() == asked) return;
    readers.collector[want[k]].store(true, std::memory_order_relaxed);
    if (second) readers.unit[plan.unit[want[k]]].store(true, std::memory_order_relaxed);
  };
  auto reads = [&](size_t k) {
    return readers.collector[want[k]].load(std::memory_order_relaxed) ||
           readers.unit[plan.unit[want[k]]].load(std::memory_order_relaxed);
  };
  try {
    if (!apart) {
      for (size_t k = 0; k < want.size(); ++k)
        if (!cols[want[k]]->serial()) one(k);
      return;
    }
    // Within a round, what the view kept for one group goes before the next
    // group's collectors: a group's own values of a large page (its texts,
    // its lists of the page's elements) are seldom another group's, and
    // those of every group at once would sit beside the trees. The check
    // base's values, which the groups share, stay: made again for each
    // group they would cost more time than they save memory.
    constexpr uint32_t NONE = UINT32_MAX;
    uint32_t group = NONE;
    auto in_group = [&](size_t k) {
      const uint32_t g = plan.unit[want[k]];
      if (group != NONE && group != g) v.release_group_values();
      group = g;
    };
    std::vector<bool> done(want.size(), false);
    for (size_t k = 0; k < want.size(); ++k)
      if (!cols[want[k]]->serial() && reads(k)) {
        in_group(k);
        one(k);
        done[k] = true;
      }
    group = NONE;
    v.release_rendered();
    // The tree's blocks would stay resident for the next trees, beside the
    // second round's values that cannot use them.
    core::html::give_back_free_tree_memory();
    second = true;
    for (size_t k = 0; k < want.size(); ++k)
      if (!done[k] && !cols[want[k]]->serial()) {
        in_group(k);
        one(k);
      }
    // The page waits for its commit: what the view kept goes now.
    v.release_group_values();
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

// Gives the free memory back once the bytes in use have fallen by `bytes`
// from the most they reached since the last give-back, for a step repeated
// many times of which most free little. malloc_trim walks every arena and
// discards each free page again, those it discarded before too, in a
// system call each that stops every thread of the process to flush its
// address cache; on a documentation crawl the resolution's give-backs after
// each group were two thirds of the run's 22,000 such calls, though the
// groups there freed 0-4 MB each. Counting the bytes in use walks malloc's
// free lists without system calls. Safe on any thread.
class GiveBackWhenFreed {
 public:
  explicit GiveBackWhenFreed(size_t bytes) : bytes_(bytes) {}
  void operator()() {
#if defined(__GLIBC__)
    std::lock_guard<std::mutex> lk(mu_);
    const size_t in_use = ::mallinfo2().uordblks;
    if (in_use + bytes_ > most_) {
      most_ = std::max(most_, in_use);
      return;
    }
    ::malloc_trim(0);
    most_ = ::mallinfo2().uordblks;
#endif
  }

 private:
  size_t bytes_;
  size_t most_ = 0;
  std::mutex mu_;
};

// A page estimated at this many bytes or more gives the free memory back
// to the system when it is let go: what its parse and scan freed sits in
// holes of the arenas between the facts the pass keeps, and would stay
// there for the rest of the pass beside the next large pages.
//
// With an arena a thread (a run of small pages, widen_arenas) it does so
// only once the bytes in use have fallen by as much from their high since
// the last give-back. There malloc_trim walks fifteen arenas or more and
// discards the free pages of each, those the other workers were about to
// reuse too, in a system call for each free chunk that interrupts every
// core running a worker: on a documentation crawl of pages of about 100 KB
// (15 workers) the four pages of 0.7-2.5 MB made 1,560 such calls, 15,000
// address-cache interrupts and 23,000 page faults (of 93,000), 4-6% of the
// run's CPU time, and lowered the peak by 15 MB (177 against 192 MB).
constexpr uint64_t LARGE_PAGE = uint64_t{8} << 20;

// The page pass with `threads` workers: workers compute pages of a window
// of 2 x threads ahead of the commit point, each page starting only while
// the pages held (started and not yet let go) stay within `budget` bytes by
// their estimates (PageAdmission); the calling thread commits. A committed
// page is let go by a worker, off the committing thread, before the worker
// starts another page. `own_arenas`: every worker allocates from an arena
// of its own (widen_arenas).
template <class AfterPage>
void page_pass(Crawl& c, const std::vector<std::shared_ptr<Collector>>& cols, const PassPlan& plan, int threads,
               uint64_t budget, bool own_arenas, AfterPage after) {
  const size_t P = plan.pages.size();
  RenderedReaders readers(cols.size(),
                          plan.unit.empty() ? 0 : *std::max_element(plan.unit.begin(), plan.unit.end()) + 1);
  std::vector<uint64_t> cost(P);
  std::vector<bool> apart(P, false);
  const auto& rendered = c.rendered();
  for (size_t i = 0; i < P; ++i) {
    const auto r = c.resp(plan.pages[i]);
    const bool copy = rendered.contains(c.url_of(plan.pages[i]));
    // The body as stored may be larger than the size its response records
    // (a crawl folder made elsewhere): the larger counts.
    int64_t bytes = r ? r->size : 0;
    if (r && !r->hash.empty())
      if (const auto stored = c.body_size(r->hash.text())) bytes = std::max(bytes, *stored);
    cost[i] = page_bytes_estimate(bytes, copy);
    apart[i] = copy && cost[i] >= budget / APART_SHARE;
  }
  if (threads <= 1 || P < 2) {
    for (size_t i = 0; i < P; ++i) {
      Slot s;
      s.page = i;
      compute_page(c, cols, plan, s, readers, apart[i]);
      commit_page(c, cols, plan, s);
      s.view.reset();
      c.drop(plan.pages[i]);
      after(i);
    }
    return;
  }
  const size_t W = static_cast<size_t>(threads) * 2;
  PageAdmission admission(std::move(cost), budget, W);
  std::vector<Slot> ring(W);
  std::vector<Slot> to_free;  // committed pages for a worker to let go
  std::mutex mu;
  std::condition_variable cv_work, cv_done;
  bool stop = false;
  // Work for the workers comes from the commit (a page to let go, and the
  // window moved on) and from a page let go (room in the budget). Either
  // wakes one waiting worker, and a worker that takes work and leaves more
  // behind wakes the next: waking them all for each page woke up to 14
  // workers at a time to find one task. The worker that lets a page go
  // looks for the room it made itself.
  auto more_work = [&] { return !to_free.empty() || admission.can_start(); };
  GiveBackWhenFreed give_back_when_freed(LARGE_PAGE);
  auto worker = [&] {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      if (!to_free.empty()) {
        Slot old = std::move(to_free.back());
        to_free.pop_back();
        if (more_work()) cv_work.notify_one();
        const size_t page = old.page;
        const bool large = admission.cost(page) >= LARGE_PAGE;
        lk.unlock();
        old = Slot();
        if (large) {
          if (own_arenas) give_back_when_freed();
          else give_back_free_memory();
        }
        lk.lock();
        admission.release(page);
        continue;
      }
      if (stop || admission.all_started()) return;
      const auto i = admission.start();
      if (!i) {
        cv_work.wait(lk);
        continue;
      }
      if (more_work()) cv_work.notify_one();
      lk.unlock();
      Slot local;
      local.page = *i;
      compute_page(c, cols, plan, local, readers, apart[*i]);
      lk.lock();
      // The window keeps page i - W committed, and its slot emptied, before
      // page i starts.
      ring[*i % W] = std::move(local);
      ring[*i % W].ready = true;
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
    page_pass(c, cols, plan, 1, budget, own_arenas, std::move(after));
    return;
  }
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lk(mu);
      stop = true;
    }
    cv_work.notify_all();
    for (auto& t : pool) t.join();
    to_free.clear();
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
      // No worker touches this slot until the window passes i.
      commit_page(c, cols, plan, *s);
      c.drop(plan.pages[i]);
      {
        std::lock_guard<std::mutex> lk(mu);
        to_free.push_back(std::move(*s));
        *s = Slot();
        admission.committed(i + 1);
      }
      cv_work.notify_one();
      after(i);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// A run whose pages are each estimated below this share of the page pass's
// budget gives every worker (and the calling thread) a malloc arena of its
// own. Workers that share an arena wait for each other's lock at nearly
// every allocation and free that misses the thread's cache: on a
// documentation crawl of pages of about 100 KB (15 workers, 8 arenas) that
// was a tenth of the run's CPU time and half its context switches, and one
// arena a worker took 9-12% less CPU time for 2-7 MB more peak (on pages up
// to 2.6 MB, and on pages up to 6 MB too). Where single pages take a large
// share of the budget, the holes their work leaves in each arena are what
// count instead: on pages of 5 MB one arena a worker peaked 13 MB higher
// (321 against 308 MB at 200 pages), so such a run keeps the set count.
constexpr uint64_t OWN_ARENAS_SHARE = 2;  // half the budget

// Raises the arenas to one a thread for a run of small pages (above). A
// thread takes its arena at its first allocation and malloc fixes its
// arena limit when the first thread past the main one does, so this comes
// before the run starts any thread. True when the run's pages are small and
// every thread has an arena of its own (widened or already so).
bool widen_arenas(const Context& ctx, Crawl& crawl) {
#if defined(__GLIBC__)
  const int arenas = run_arenas.load(std::memory_order_relaxed);
  if (arenas <= 0) return false;
  const auto& rendered = crawl.rendered();
  for (const auto& u : crawl.html()) {
    const auto r = crawl.resp(std::string_view(u));
    if (page_bytes_estimate(r ? r->size : 0, rendered.contains(u)) >= ctx.page_memory / OWN_ARENAS_SHARE) return false;
  }
  if (ctx.threads + 1 > arenas) ::mallopt(M_ARENA_MAX, ctx.threads + 1);
  return true;
#else
  (void)ctx;
  (void)crawl;
  return false;
#endif
}

// ---- the groups' runs side by side ----

// How many groups' runs go side by side at most. Each run holds what it
// reads while it lasts (source tables, page lists, its own set-up), so the
// runs together peak at about the sum of their peaks: at 10,000 pages (8
// page workers) the memory before the pass peaked at 88 MB with one run at
// a time, 120 MB with three and 151 MB with eight, where the page pass
// peaks at about 145 MB; three runs take half the time of one.
constexpr int RUNS_TOGETHER = 3;

// One group's run as its worker leaves it for the calling thread.
struct GroupRun {
  bool done = false;
  checks::base::GroupResults values;
  std::vector<std::shared_ptr<Collector>> collectors;  // as registered
  std::exception_ptr error;
};

// The order the groups' runs start in side by side: the groups named in
// `first` in its order, then the rest in run order.
std::vector<size_t> start_order(const std::vector<std::string>& names, const std::vector<std::string>& first) {
  std::vector<size_t> order;
  std::vector<bool> placed(names.size(), false);
  for (const auto& f : first)
    for (size_t gi = 0; gi < names.size(); ++gi)
      if (!placed[gi] && names[gi] == f) {
        order.push_back(gi);
        placed[gi] = true;
      }
  for (size_t gi = 0; gi < names.size(); ++gi)
    if (!placed[gi]) order.push_back(gi);
  return order;
}

// Runs the groups' runs on up to `threads` workers while the crawl's URLs
// are shared, each run in a checks::base::Lane of its own: its own read
// connection and source tables (let go when the run ends, so at most
// `threads` groups' tables are held at once), and its registrations kept
// apart. `take(gi, values, collectors)` is called on the calling thread for
// each group in order as soon as it and every group before it has run, so
// the collectors and values are added as the serial loop adds them. A run
// that fails ends the runs at its place: no later group starts, the earlier
// ones finish, and the error is rethrown once the workers have stopped, so
// the first failure in group order ends the check run whatever the threads.
// The runs start in `order` (positions in defs); a run after a failed one in
// group order does not start.
template <class Take>
void runs_side_by_side(Crawl& crawl, const std::vector<const GroupDef*>& defs, const std::vector<size_t>& order,
                       int threads, Take take) {
  const size_t N = defs.size();
  std::vector<GroupRun> runs(N);
  std::mutex mu;
  std::condition_variable cv;
  size_t next = 0;              // the next group to start
  size_t failed_at = SIZE_MAX;  // the first group whose run failed
  bool stop = false;
  auto worker = [&] {
    for (;;) {
      size_t gi;
      {
        std::lock_guard<std::mutex> lk(mu);
        while (next < N && order[next] > failed_at) ++next;
        if (stop || next >= N) return;
        gi = order[next++];
      }
      GroupRun r;
      try {
        checks::base::Lane lane(crawl);
        r.values = defs[gi]->run(crawl);
        r.collectors = lane.take_pending();
      } catch (...) {
        r.error = std::current_exception();
      }
      // What the run read and built is freed now, mostly in this worker's
      // arena, where the runs on the other workers cannot reuse it: given
      // back, the runs side by side peak at what they hold together rather
      // than at the sum of each worker's highest.
      give_back_free_memory();
      {
        std::lock_guard<std::mutex> lk(mu);
        if (r.error) failed_at = std::min(failed_at, gi);
        r.done = true;
        runs[gi] = std::move(r);
      }
      cv.notify_all();
    }
  };
  std::vector<std::thread> pool;
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lk(mu);
      stop = true;
    }
    for (auto& t : pool) t.join();
    pool.clear();
    crawl.share_urls(false);
  };
  crawl.share_urls(true);
  try {
    const size_t want = std::min(N, static_cast<size_t>(std::max(threads, 1)));
    try {
      for (size_t t = 0; t < want; ++t) pool.emplace_back(worker);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "the groups' runs go with %zu of %zu workers: no more could be started (%s)\n", pool.size(),
                   want, e.what());
    }
    if (pool.empty()) worker();  // no worker could start: this thread runs them all
    for (size_t gi = 0; gi < N; ++gi) {
      GroupRun r;
      {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return runs[gi].done; });
        r = std::move(runs[gi]);
      }
      if (r.error) std::rethrow_exception(r.error);
      take(gi, std::move(r.values), std::move(r.collectors));
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// ---- the resolution's lanes ----

// The bytes the groups let go in the resolution, since the last give-back,
// that make the next one (GiveBackWhenFreed): what stays resident of less
// is at most this beside the results.
constexpr size_t RESOLUTION_FREED = size_t{8} << 20;

// Results resolved ahead of the commit point wait for it pooled (8 bytes a
// finding beside the texts the list keeps anyway): a thread that runs ahead
// stops once this many findings wait, except for the very result the commit
// point needs next, so the threads do not build many results far ahead of
// it at once (each holds its own working memory while it is built).
constexpr size_t HELD_FINDINGS = 20000;

// One position of the results as its thread leaves it for the commit.
struct Resolved {
  bool done = false;
  std::optional<KeptResult> result;  // none for a value pooled before the pass
  std::exception_ptr error;
};

// One group's positions in the results, resolved in order by one thread.
struct LaneWork {
  std::vector<size_t> positions;  // ascending
  bool taken = false;
};

// Resolves the results and adds them in results order. The lanes' positions
// are resolved on worker threads (at most `threads`), each lane on one
// thread in a checks::base::Lane of its own; every other position on the
// calling thread, which also adds each result once every one before it is
// added. Both run ahead of the commit point, within HELD_FINDINGS, so each
// group's state goes as soon as its own values are resolved. A lane starts
// once the calling thread has resolved its own positions before the lane's
// first: the groups before it have let go of what they held by then, as
// with one thread. `resolve_at(i)` gives position i's result pooled, on
// the thread that resolves it (none for one pooled before the pass),
// `after(i)` lets go of what position i held, on that thread too, and
// `commit(i, r)` adds it. A lane's values may spread their own work over
// `threads` threads (checks::base::spread). A failure is rethrown at its
// position, after the workers have stopped, so the first failure in results
// order ends the run whatever the threads.
template <class ResolveAt, class After, class Commit>
void resolve_in_lanes(Crawl& crawl, size_t K, std::vector<LaneWork>& lanes, const std::vector<int>& lane_at,
                      int threads, ResolveAt resolve_at, After after, Commit commit) {
  std::vector<Resolved> slots(K);
  std::vector<size_t> own;  // the calling thread's positions
  for (size_t i = 0; i < K; ++i)
    if (lane_at[i] < 0) own.push_back(i);
  std::mutex mu;
  std::condition_variable cv;
  size_t next = 0, held = 0;                    // the next position to add; findings waiting
  size_t own_front = own.empty() ? K : own[0];  // the calling thread's next unresolved position
  bool stop = false;
  size_t busy = 0;  // workers holding a lane
  // Resolves position i on this thread and leaves it for the commit.
  auto resolve_one = [&](size_t i) {
    Resolved r;
    try {
      r.result = resolve_at(i);
      after(i);
    } catch (...) {
      r.error = std::current_exception();
    }
    const bool failed = static_cast<bool>(r.error);
    {
      std::lock_guard<std::mutex> lk(mu);
      if (r.result) held += r.result->findings.size();
      r.done = true;
      slots[i] = std::move(r);
    }
    cv.notify_all();
    return !failed;
  };
  auto run_lane = [&](LaneWork& L, bool committing) {
    checks::base::Lane lane(crawl);
    // A value that reads many pages again may spread that over threads.
    checks::base::SpreadThreads spread(threads);
    for (size_t i : L.positions) {
      if (!committing) {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return stop || (own_front > L.positions.front() && (i == next || held < HELD_FINDINGS)); });
        if (stop) return;
      }
      // After a failure nothing later in the lane is needed: the commit
      // point rethrows it.
      if (!resolve_one(i)) return;
    }
  };
  auto worker = [&] {
    for (;;) {
      LaneWork* L = nullptr;
      {
        std::lock_guard<std::mutex> lk(mu);
        if (stop) return;
        for (auto& l : lanes)
          if (!l.taken) {
            l.taken = true;
            L = &l;
            ++busy;
            break;
          }
      }
      if (!L) return;
      cv.notify_all();
      run_lane(*L, false);
      {
        std::lock_guard<std::mutex> lk(mu);
        --busy;
      }
      cv.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const size_t want = std::min(lanes.size(), static_cast<size_t>(std::max(threads, 1)));
  try {
    for (size_t t = 0; t < want; ++t) pool.emplace_back(worker);
  } catch (const std::system_error& e) {
    // The lanes no worker takes are resolved on this thread.
    std::fprintf(stderr, "the resolution runs with %zu of %zu lane workers: no more could be started (%s)\n",
                 pool.size(), want, e.what());
  }
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lk(mu);
      stop = true;
    }
    cv.notify_all();
    for (auto& t : pool) t.join();
  };
  try {
    size_t m = 0;  // the next of own to resolve
    while (next < K) {
      // Add what is ready, in order.
      Resolved got;
      {
        std::lock_guard<std::mutex> lk(mu);
        if (slots[next].done) {
          got = std::move(slots[next]);
          if (got.result) held -= got.result->findings.size();
        }
      }
      if (got.done) {
        if (got.error) std::rethrow_exception(got.error);
        const size_t i = next;
        {
          std::lock_guard<std::mutex> lk(mu);
          ++next;
        }
        cv.notify_all();
        commit(i, std::move(got.result));
        continue;
      }
      // Resolve this thread's own next position while the held results
      // leave room (always when it is the one the commit point needs).
      bool room;
      {
        std::lock_guard<std::mutex> lk(mu);
        room = m < own.size() && (own[m] == next || held < HELD_FINDINGS);
      }
      if (room) {
        const bool ok = resolve_one(own[m]);
        std::lock_guard<std::mutex> lk(mu);
        // After a failure nothing later of this thread's own is needed.
        m = ok ? m + 1 : own.size();
        own_front = m < own.size() ? own[m] : K;
        cv.notify_all();
        continue;
      }
      // The commit point waits for a lane. One that no worker took while
      // every worker holds another is resolved here, whole.
      LaneWork& L = lanes[static_cast<size_t>(lane_at[next])];
      bool mine = false;
      {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return slots[next].done || (!L.taken && busy == pool.size()); });
        if (!slots[next].done) L.taken = mine = true;
      }
      if (mine) run_lane(L, true);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace

std::pair<ResultList, std::vector<std::pair<std::string, std::string>>> run_checks(
    const Context& ctx, Crawl& crawl, const std::vector<std::string>& only, Reporter report,
    PageFingerprints* fingerprints) {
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
  if (fingerprints) collect_fingerprints(crawl, *fingerprints);
  const bool own_arenas = ctx.threads > 1 && widen_arenas(ctx, crawl);
  std::vector<std::pair<std::string, const GroupDef*>> run;
  for (const auto& g : ctx.groups)
    if (only.empty() || std::find(only.begin(), only.end(), g.first) != only.end()) run.push_back(g);
  const int N = static_cast<int>(run.size());
  Json order = Json::array();
  for (const auto& g : run) order.push_back(g.first);
  report(true, Json{{"st", "prep"}, {"prep", {0, N}}, {"order", order}});

  // Per group: the collectors it added (positions in the pending list).
  std::vector<std::pair<size_t, size_t>> spans;
  // What a group's run gave, in group order.
  auto take = [&](int gi, checks::base::GroupResults values, size_t start) {
    const GroupDef& g = *run[gi].second;
    for (auto& [id, v] : values)
      if (id == "D12" || g.owns(id)) keep(id, std::move(v), gi);
    for (const auto& s : g.severity) put_severity(s.id, s.text);
    spans.emplace_back(start, crawl.pending.size());
    // The group's run took what it needs of the source tables: the next
    // group, the pass and the resolutions read again whatever they ask for,
    // so the tables of all the groups are never held at once.
    crawl.release_sources();
    report(true, Json{{"st", "prep"}, {"prep", {gi + 1, N}}});
    mark("run", run[gi].first);
  };
  if (ctx.threads > 1 && N > 1) {
    // The loads every run reads go first, through the main connection.
    crawl.prime();
    std::vector<const GroupDef*> defs;
    std::vector<std::string> names;
    for (const auto& g : run) {
      defs.push_back(g.second);
      names.push_back(g.first);
    }
    runs_side_by_side(crawl, defs, start_order(names, ctx.long_runs), std::min(ctx.threads, RUNS_TOGETHER),
                      [&](size_t gi, checks::base::GroupResults values, std::vector<std::shared_ptr<Collector>> cols) {
                        const size_t start = crawl.pending.size();
                        for (auto& col : cols) crawl.pending.push_back(std::move(col));
                        take(static_cast<int>(gi), std::move(values), start);
                      });
  } else {
    for (int gi = 0; gi < N; ++gi) {
      const size_t start = crawl.pending.size();
      take(gi, run[gi].second->run(crawl), start);
    }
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
    for (UrlId id : cols[k]->pages()) {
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
    cols[k]->release_pages();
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
  plan.unit.resize(cols.size());
  for (size_t k = 0; k < cols.size(); ++k)
    plan.unit[k] = group_of[k] >= 0 ? static_cast<uint32_t>(group_of[k]) : static_cast<uint32_t>(N + k);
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
    page_pass(crawl, cols, plan, ctx.threads, ctx.page_memory, own_arenas, [&](size_t i) {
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

  // Resolution in results order: each result is pooled as it is added, and
  // a value is let go after its last place in the results, so what it
  // computed and kept (a rule's findings, a group's page facts) does not
  // wait for the other results. A group's collectors go with its last
  // result; a group with no result keeps them to the end, in case another
  // group's value reads them. With more than one thread the groups given a
  // lane of their own are resolved on worker threads beside the rest, each
  // group's values in order on one thread; the results are added in the
  // same order whatever the threads.
  std::unordered_map<const checks::base::Deferred*, size_t> last_use;
  for (size_t i = 0; i < kept.size(); ++i)
    if (const auto* d = std::get_if<checks::base::DeferredPtr>(&kept[i].second)) last_use[d->get()] = i;
  std::vector<size_t> group_last(N, SIZE_MAX);
  for (size_t i = 0; i < kept.size(); ++i) group_last[kept_group[i]] = i;
  const bool kept_out = checks::base::robots_kept_out(crawl);
  bool side_by_side = false;  // some groups resolve in lanes
  GiveBackWhenFreed give_back_when_freed(RESOLUTION_FREED);
  // How many positions hold each deferred value.
  std::unordered_map<const checks::base::Deferred*, size_t> uses;
  for (const auto& [id, v] : kept)
    if (const auto* d = std::get_if<checks::base::DeferredPtr>(&v)) ++uses[d->get()];
  // Position i's check result, pooled as its findings come: a value no other
  // position holds writes them straight into the pool where it can (a page
  // rule's findings are numbers until then), so a result of a finding a
  // page never stands whole as strings. None for a result pooled before
  // the pass.
  auto resolve_at = [&](size_t i) -> std::optional<KeptResult> {
    if (pooled[i]) return std::nullopt;
    const auto* d = std::get_if<checks::base::DeferredPtr>(&kept[i].second);
    const bool once = d && uses.find(d->get())->second == 1;
    ResultList::Builder b(out);
    const CheckResult r = checks::base::resolve_into(kept[i].second, kept[i].first, b, once);
    return b.finish(r);
  };
  // What position i held, let go on the thread that resolved it (a lane's
  // source tables are its own).
  auto after = [&](size_t i) {
    crawl.release_sources();
    auto& v = kept[i].second;
    if (const auto* d = std::get_if<checks::base::DeferredPtr>(&v)) {
      if (last_use.find(d->get())->second == i) v = CheckResult();
    } else {
      v = CheckResult();
    }
    const int gi = kept_group[i];
    if (group_last[gi] == i) {
      for (size_t k = spans[gi].first; k < spans[gi].second; ++k) cols[k].reset();
      // Beside lanes each thread allocates from an arena of its own, where
      // what another group let go cannot be reused: its pages go back to
      // the system instead of staying as holes, once the groups let go of
      // enough since the last time.
      if (side_by_side) give_back_when_freed();
    }
  };
  auto commit = [&](size_t i, std::optional<KeptResult> r) {
    const std::string& id = kept[i].first;
    if (pooled[i]) {
      r = std::move(pooled[i]);
      pooled[i].reset();
    }
    if (kept_out) checks::base::robots_mark(*r);
    out.add(id, std::move(*r));
  };
  std::vector<LaneWork> lanes;
  std::vector<int> lane_at(kept.size(), -1);
  if (ctx.threads > 1) {
    std::vector<int> lane_of_group(N, -1);
    for (size_t i = 0; i < kept.size(); ++i) {
      const int gi = kept_group[i];
      if (!ctx.lanes.contains(run[gi].first)) continue;
      if (lane_of_group[gi] < 0) {
        lane_of_group[gi] = static_cast<int>(lanes.size());
        lanes.push_back(LaneWork{});
      }
      lanes[lane_of_group[gi]].positions.push_back(i);
      lane_at[i] = lane_of_group[gi];
    }
  }
  side_by_side = !lanes.empty();
  if (lanes.empty()) {
    for (size_t i = 0; i < kept.size(); ++i) {
      auto r = resolve_at(i);
      commit(i, std::move(r));
      after(i);
      mark("resolve", run[kept_group[i]].first);
    }
  } else {
    resolve_in_lanes(crawl, kept.size(), lanes, lane_at, ctx.threads, resolve_at, after,
                     [&](size_t i, std::optional<KeptResult> r) {
                       commit(i, std::move(r));
                       mark("resolve", run[kept_group[i]].first);
                     });
  }
  kept.clear();
  cols.clear();
  crawl.flat = false;
  return {std::move(out), std::move(severities)};
}

}  // namespace vekra_checks
