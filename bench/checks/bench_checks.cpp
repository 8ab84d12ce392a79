// Check-run benchmark: realistic synthetic crawls of 10,000 and 100,000
// pages (20-60 KB of HTML each), built by the crawl fixture builder with
// the source rows of Search Console, Analytics 4, Bing and Clarity, checked
// with every group of the group table plus the runner's test groups (in
// slots no real group holds yet), with 1 and 8 page-pass workers. Prints
// pages per second, wall and CPU time and peak memory of each run (each run
// is a child process, so its peak is its own), and a digest of what each run
// stored, compared with the first run's: the output must not depend on the
// number of workers.
//
// With --real, each group's run (its set-up and the rules it computes itself,
// outside the page pass) is timed too, and so is each group's share of the
// page pass (the CPU time of its collectors on every page, the parse of a
// page's trees counting for the first group that asks for them), printed
// after the run's line, followed by the CPU time per page of the local
// business group's page facts, measured apart over up to 2,000 of the
// crawl's pages as they are and with one LocalBusiness JSON-LD node added
// (the case that reads the page's visible text), and by the CPU time per page
// of the reading group's page work (its probes, markers, links and word count,
// the page parsed beforehand, untimed) with the bytes its run state keeps per
// page.
//
// --skip leaves named groups out of every run (their slots run as not built),
// so that a run with and one without a group give the group's own cost in
// time and peak memory; --only runs the named groups alone (every other slot
// as not built), for one group's time at a size.
//
// --links N gives every page of the built crawls at least N links (the
// fixture builder's index list; about 60 without it), for the memory a link
// costs: a crawl of 100 links a page is the shape of a reference site.
// --scale N makes every page's article N times longer (about 22 KB more a
// page for each step): --scale 230 gives pages of about 5 MB, for the
// memory the page pass holds with pages that large side by side.
//
// The bodies are moved into the body store (bodies.zst) the way a crawl's
// finish leaves them, unless --raw keeps them in bodies_raw. Each crawl also
// gets generated source rows (Search Console queries by page, a product
// feed, DataForSEO and entity rows), so the content-intelligence group
// judges its key pages as it would on a connected crawl.
//
// With --real the wall time, CPU time and peak printed for a run are those
// of the check run alone, taken before the measurements above add to them,
// and a timeline follows: each step of the run (opening, the groups' runs,
// priming, the plan, the page pass, resolution, narrowing, storing) with its
// wall and CPU time, the threads busy on average and the peak memory when it
// ended (with how much it rose in the step), and the groups that took
// longest in the runs and the resolution and those at whose end the peak
// rose most; for the page pass, the workers' time on a core, waiting for one
// and blocked.
//
// With two sizes or more, the slope of peak memory between the first and the
// last size is printed in bytes a page, per thread count. With
// --instructions, each size also gets a one-thread run whose instructions are
// counted (perf stat where the machine's counters can be read, else
// callgrind, which is slow: use it on crawls of a few hundred pages), printed
// as instructions a page; unlike times, the count does not move with the
// machine's load.
//
//   bench_checks [PAGES...] [--keep DIR] [--threads N,M,...] [--raw] [--real]
//                [--skip GROUP,...] [--only GROUP,...] [--links N] [--scale N] [--instructions] [--sample]
//   default: 10000 100000, threads 1,8; --real leaves the test groups out
//   bench_checks --run FOLDER    one run over a built crawl in this process
//                                (for profilers; VEKRA_CHECK_THREADS applies)
//   bench_checks --reading FOLDER the reading group's page work alone
//   bench_checks --parse FOLDER   the parse, element list and free of each page
//   bench_checks --load FOLDER   the crawl object's loads one by one, timed, with what each keeps
//   bench_checks --help          prints the arguments
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/measure.h"
#include "checks/base/lane.h"
#include "checks/base/pages.h"
#include "checks/base/walk.h"
#include "checks/local/rules.h"
#include "checks/reading/run.h"
#include "core/fs.h"
#include "core/html_parse.h"
#include "core/out.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_checks/testdata/test_groups.h"
#include "vekra_crawl/consts.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = 0;
  double cpu = 0;  // user and system seconds
  long peak_kib = 0;
  int status = 0;
};

// A digest of what a run stored: findings and checks_run in written order
// (without the run time) and the summary file.
std::string stored_digest(const fs::path& folder) {
  auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
  std::string all;
  auto f = db.prepare("SELECT check_id, url, evidence, severity FROM findings ORDER BY rowid");
  while (f.step())
    for (int i = 0; i < 4; ++i) all += f.text(i) + (i == 3 ? "\n" : "|");
  auto c = db.prepare(
      "SELECT check_id, title, acceptance, source, needs, pages_judged, pages_not_checkable, findings, tier, grp, "
      "state FROM checks_run ORDER BY rowid");
  while (c.step())
    for (int i = 0; i < c.column_count(); ++i) all += c.text(i) + "|";
  std::error_code ec;
  if (fs::exists(folder / "checks_summary.json", ec)) all += core::fs::read_text(folder / "checks_summary.json");
  return vekra_test::sha1_hex(all);
}

bool real_only = false;
bool sample_held = false;          // --sample
std::vector<std::string> skipped;  // groups left out (--skip)

// The real groups less the skipped ones, with the test groups in two slots
// that have none (unless --real).
std::vector<vekra_checks::GroupSlot> bench_table() {
  std::vector<vekra_checks::GroupSlot> t = vekra_checks::GROUPS();
  auto is_skipped = [](std::string_view name) {
    return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
  };
  for (auto& s : t)
    if (is_skipped(s.name)) s.def = nullptr;
  if (real_only) return t;
  const vekra_checks::GroupSlot* free_slot = nullptr;
  for (auto& s : t)
    if (!s.def && s.name != "reading" && !is_skipped(s.name)) {
      s.def = vekra_checks::testing::title_group;
      free_slot = &s;
      break;
    }
  for (auto& s : t)
    if (s.name == "reading" && !s.def && !is_skipped(s.name)) s.def = vekra_checks::testing::reading_group;
  if (!free_slot) std::fprintf(stderr, "no free slot for the test groups\n");
  return t;
}

// Each real group with its run timed: the time of every call of run (the
// group's set-up and what it computes outside the page pass).
constexpr size_t MAX_SLOTS = 64;
std::vector<vekra_checks::GroupSlot> g_slots;
std::array<double, MAX_SLOTS> g_run_seconds{}, g_run_cpu{};
double g_load_seconds = 0;
std::once_flag g_loaded;
size_t g_last_slot = 0;  // the last slot with a group: its run adds the closing collector

// Each group's page-pass CPU time in nanoseconds, and the pages of the pass.
std::array<std::atomic<int64_t>, MAX_SLOTS> g_pass_ns{};
std::atomic<int64_t> g_pass_pages{0};

// The page pass calls a page's collectors in the order they were added, and
// each group's are added together, so a thread's calls for one page come
// group by group. The clock is read where the group changes (reading it
// costs microseconds on a loaded machine: once a collector would weigh on
// the run) and the span goes to the group that just ended; the collector
// added last wants every page and ends the page's last span.
struct PassClock {
  int slot = -1;
  checks::base::UrlId page = 0;
  double t0 = 0;
};
thread_local PassClock tl_compute, tl_commit;

void pass_mark(PassClock& pc, int slot, checks::base::UrlId page) {
  if (pc.slot == slot && pc.page == page) return;
  const double now = bench_support::thread_cpu_secs();
  if (pc.slot >= 0) g_pass_ns[static_cast<size_t>(pc.slot)] += static_cast<int64_t>((now - pc.t0) * 1e9);
  pc.slot = slot;
  pc.page = page;
  pc.t0 = now;
}

// A group's collector with its calls marked for the pass clock. Compute and
// commit have clocks of their own: serial computes and all commits run on
// the committing thread, interleaved, in collector order.
class TimedCollector;
// Every timed collector of the run, for the closing collector's pages (the
// groups' runs may add them from several threads).
std::mutex g_timed_mu;
std::vector<const TimedCollector*> g_timed;

class TimedCollector : public checks::base::Collector {
 public:
  TimedCollector(std::shared_ptr<Collector> inner, int slot) : inner_(std::move(inner)), slot_(slot) {
    set = std::move(inner_->set);
    shared_set = std::move(inner_->shared_set);
    std::lock_guard<std::mutex> lk(g_timed_mu);
    g_timed.push_back(this);
  }
  bool serial() const override { return inner_->serial(); }
  std::any compute(checks::base::PageView& v) override {
    pass_mark(inner_->serial() ? tl_commit : tl_compute, slot_, v.id());
    return inner_->compute(v);
  }
  void commit(checks::base::UrlId id, std::any&& value) override {
    pass_mark(tl_commit, slot_, id);
    inner_->commit(id, std::move(value));
  }

 private:
  std::shared_ptr<Collector> inner_;
  int slot_;
};

// Where the page-pass workers' time went, from the kernel's figures of each
// thread (/proc/thread-self/schedstat: on a core, and runnable but waiting
// for one), taken at a worker's first page and at its end: what is neither
// is time the worker was blocked (waiting for room in the window, for a
// lock or for the disk). On a machine shared with other work, the wait for
// a core is the machine's; the blocked time is the run's own.
struct SchedStat {
  int64_t cpu_ns = 0, wait_ns = 0;
};
SchedStat thread_schedstat() {
  SchedStat s;
  if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    long long cpu = 0, wait = 0;
    if (std::fscanf(f, "%lld %lld", &cpu, &wait) == 2) s = {cpu, wait};
    std::fclose(f);
  }
  return s;
}
std::atomic<int64_t> g_workers{0}, g_worker_wall_ns{0}, g_worker_cpu_ns{0}, g_worker_wait_ns{0};
std::thread::id g_main_thread;
struct WorkerClock {
  bool on = false;
  SchedStat start;
  std::chrono::steady_clock::time_point t0;
  void begin() {
    if (on || std::this_thread::get_id() == g_main_thread) return;
    on = true;
    start = thread_schedstat();
    t0 = std::chrono::steady_clock::now();
  }
  ~WorkerClock() {
    if (!on) return;
    const SchedStat end = thread_schedstat();
    ++g_workers;
    g_worker_wall_ns += static_cast<int64_t>(bench_support::secs(t0, std::chrono::steady_clock::now()) * 1e9);
    g_worker_cpu_ns += end.cpu_ns - start.cpu_ns;
    g_worker_wait_ns += end.wait_ns - start.wait_ns;
  }
};
thread_local WorkerClock tl_worker;

// The collector added last: wants every page some group wants, ends the
// page's last span on both clocks, and counts the pages.
class ClosingCollector : public checks::base::Collector {
 public:
  std::any compute(checks::base::PageView& v) override {
    pass_mark(tl_compute, -1, v.id());
    tl_worker.begin();
    return {};
  }
  void commit(checks::base::UrlId id, std::any&&) override {
    pass_mark(tl_commit, -1, id);
    ++g_pass_pages;
  }
};

// The closing collector, added by the last group's run; it is given its
// pages once every group's run has added its collectors.
ClosingCollector* g_closing = nullptr;
checks::base::Crawl* g_closing_crawl = nullptr;

// Wraps the collectors a group's run added to `pending` (the list its
// thread registers into) from `from` on.
void add_pass_clock(checks::base::Crawl& c, std::vector<std::shared_ptr<checks::base::Collector>>& pending, size_t from,
                    int slot, bool last) {
  for (size_t k = from; k < pending.size(); ++k)
    pending[k] = std::make_shared<TimedCollector>(std::move(pending[k]), slot);
  if (!last) return;
  auto closing = std::make_shared<ClosingCollector>();
  g_closing = closing.get();
  g_closing_crawl = &c;
  pending.push_back(std::move(closing));
}

// Gives the closing collector every page some group wants, once all the
// groups' runs are over (the runner's "prime" mark, before the pass plan).
void close_pass_clock() {
  if (!g_closing) return;
  std::vector<char> wanted(g_closing_crawl->url_count(), 0);
  std::lock_guard<std::mutex> lk(g_timed_mu);
  for (const TimedCollector* col : g_timed)
    for (checks::base::UrlId id : col->pages())
      if (id < wanted.size()) wanted[id] = 1;
  for (size_t id = 0; id < wanted.size(); ++id)
    if (wanted[id]) g_closing->set.push_back(static_cast<checks::base::UrlId>(id));
  g_closing = nullptr;
  g_timed.clear();
}

// Loads the crawl's tables the groups read (responses, headers, links, URL
// states, probes) before the first timed run, so that a group's time is its
// own work and not the first load, which every later reader shares.
void load_tables(checks::base::Crawl& c) {
  std::call_once(g_loaded, [&] {
    auto t0 = std::chrono::steady_clock::now();
    c.prime();
    c.link_targets();
    c.urls_state();
    c.probes();
    g_load_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  });
}

template <size_t I> const vekra_checks::GroupDef& timed_group() {
  static const vekra_checks::GroupDef g = [] {
    const vekra_checks::GroupDef& inner = g_slots[I].def();
    vekra_checks::GroupDef w = inner;
    w.run = [&inner](checks::base::Crawl& c) {
      load_tables(c);
      auto& pending = checks::base::pending_of(c);
      const size_t from = pending.size();
      auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = bench_support::thread_cpu_secs();
      auto r = inner.run(c);
      g_run_cpu[I] += bench_support::thread_cpu_secs() - cpu0;
      g_run_seconds[I] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (c.deferred) add_pass_clock(c, pending, from, static_cast<int>(I), I == g_last_slot);
      return r;
    };
    return w;
  }();
  return g;
}

template <size_t... I> constexpr auto timed_table(std::index_sequence<I...>) {
  return std::array<const vekra_checks::GroupDef& (*)(), sizeof...(I)>{&timed_group<I>...};
}

std::vector<vekra_checks::GroupSlot> timed_slots(std::vector<vekra_checks::GroupSlot> t) {
  static constexpr auto wrappers = timed_table(std::make_index_sequence<MAX_SLOTS>());
  g_slots = t;
  for (size_t i = 0; i < t.size() && i < MAX_SLOTS; ++i)
    if (t[i].def) {
      t[i].def = wrappers[i];
      g_last_slot = i;
    }
  return t;
}

// CPU time per page of the local group's page facts over a sample of the
// crawl's HTML pages (the document parsed beforehand, untimed), as they are
// and with one LocalBusiness node put before </head>; the sizes of the
// records kept, as the count of nodes and telephones.
std::string local_facts_cpu(const fs::path& folder) {
  checks::base::Crawl c(folder);
  const auto& html = c.html();
  const size_t step = std::max<size_t>(1, html.size() / 2000);
  const std::string node =
      "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Dentist\","
      "\"name\":\"Harbor Dental\",\"address\":{\"@type\":\"PostalAddress\",\"streetAddress\":\"12 Main "
      "Street\",\"addressLocality\":\"Springfield\",\"postalCode\":\"62704\"},\"telephone\":\"+1 555 010 "
      "2030\",\"url\":\"/\",\"geo\":{\"latitude\":39.78172,\"longitude\":-89.65015}}</script></head>";
  double plain = 0, marked = 0;
  size_t n = 0, kept_nodes = 0, kept_tels = 0;
  for (size_t i = 0; i < html.size(); i += step) {
    const std::string& u = html[i];
    auto d = c.doc(u);
    auto raw = c.raw(u);
    if (!d || !raw) continue;
    std::string with = *raw;
    if (size_t at = with.find("</head>"); at != std::string::npos) with.replace(at, 7, node);
    const core::html::Document d2 = core::html::Document::html(with, c.encoding(u, *raw));
    double t0 = bench_support::thread_cpu_secs();
    auto f = checks::local::page_facts(c, u, *d);
    double t1 = bench_support::thread_cpu_secs();
    auto g = checks::local::page_facts(c, u, d2);
    double t2 = bench_support::thread_cpu_secs();
    static_cast<void>(g);
    plain += t1 - t0;
    marked += t2 - t1;
    kept_nodes += f.lb().size();
    kept_tels += f.tels().size();
    ++n;
    c.drop(u);
  }
  char buf[240];
  std::snprintf(buf, sizeof buf,
                "          local page facts over %zu pages: %.3f ms cpu per page as they are (%zu nodes, %zu tel: "
                "numbers kept), %.3f ms with one LocalBusiness node\n",
                n, n ? plain * 1e3 / static_cast<double>(n) : 0.0, kept_nodes, kept_tels,
                n ? marked * 1e3 / static_cast<double>(n) : 0.0);
  return buf;
}


// CPU time per page of the reading group's page work over a sample of the
// crawl's HTML pages (parsed beforehand, untimed), and the bytes the run
// state keeps for them.
std::string reading_facts_cpu(const fs::path& folder) {
  checks::base::Crawl c(folder);
  c.prime();
  auto s = checks::reading::set_up(c, std::make_shared<checks::reading::NoReader>());
  const auto& html = *s->pages;
  const size_t step = std::max<size_t>(1, html.size() / 2000);
  double cpu = 0;
  size_t n = 0;
  for (size_t i = 0; i < html.size(); i += step) {
    const std::string& u = html[i];
    const auto id = c.intern(u);
    auto d = c.doc(u);
    if (!d) continue;
    checks::base::ViewScope scope(&c.view(id));
    double t0 = bench_support::thread_cpu_secs();
    checks::reading::facts(*s, id, *d);
    cpu += bench_support::thread_cpu_secs() - t0;
    ++n;
    c.drop(u);
  }
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "          reading page work over %zu pages: %.3f ms cpu per page, %.0f bytes kept per page\n", n,
                n ? cpu * 1e3 / static_cast<double>(n) : 0.0,
                n ? static_cast<double>(s->kept_bytes()) / static_cast<double>(n) : 0.0);
  return buf;
}

// CPU time per page of each HTML page's parse, its element list and the
// freeing of its tree, over a built crawl's HTML pages (at most 3,000, their
// bodies and encodings read beforehand, untimed). Each is the least of
// three rounds, so a busy machine inflates it less.
std::string parse_cpu(const fs::path& folder) {
  checks::base::Crawl c(folder);
  const auto& html = c.html();
  const size_t step = std::max<size_t>(1, html.size() / 3000);
  std::vector<std::pair<std::string, std::string>> pages;  // (body, encoding)
  for (size_t i = 0; i < html.size(); i += step)
    if (auto raw = c.raw(html[i]); raw && !raw->empty()) {
      std::string enc = c.encoding(html[i], *raw);
      pages.emplace_back(std::move(*raw), std::move(enc));
    }
  double best[3] = {1e30, 1e30, 1e30};  // parse, element list, free
  size_t elements = 0;
  for (int round = 0; round < 3; ++round) {
    double cpu[3] = {0, 0, 0};
    elements = 0;
    for (const auto& [body, enc] : pages) {
      const double t0 = bench_support::thread_cpu_secs();
      auto d = std::make_unique<core::html::Document>(core::html::parse_html(body, enc));
      const double t1 = bench_support::thread_cpu_secs();
      elements += checks::base::elements(*d)->all.size();
      const double t2 = bench_support::thread_cpu_secs();
      d.reset();
      const double t3 = bench_support::thread_cpu_secs();
      cpu[0] += t1 - t0;
      cpu[1] += t2 - t1;
      cpu[2] += t3 - t2;
    }
    for (int k = 0; k < 3; ++k) best[k] = std::min(best[k], cpu[k]);
  }
  const double n = pages.empty() ? 1.0 : static_cast<double>(pages.size());
  char buf[240];
  std::snprintf(buf, sizeof buf,
                "%zu pages (%.0f elements a page): parse %.3f ms a page, element list %.3f ms, free %.3f ms cpu\n",
                pages.size(), static_cast<double>(elements) / n, best[0] * 1e3 / n, best[1] * 1e3 / n,
                best[2] * 1e3 / n);
  return buf;
}

// The run's timeline from the runner's marks: each step's wall and CPU
// seconds (CPU of the whole process, so CPU over wall is the threads busy
// on average), in the order the steps first ended; the group runs and the
// resolutions also by group. Each step also has the process's peak memory
// when it ended and how much the step raised it, and, by group, how much
// the peak rose between a group's mark and the one before it, so the step
// and the group that set the run's peak can be told.
struct Step {
  std::string phase;
  double wall = 0, cpu = 0;
  long peak_kib = 0, rise_kib = 0;
  long heap_kib = 0;       // what malloc hands out to the program when the step ended
  long heap_max_kib = -1;  // the most it handed out during the step (--sample), or -1
  std::vector<std::pair<std::string, std::array<double, 2>>> groups;  // (name, {wall, cpu}), first-seen order
  std::vector<std::pair<std::string, long>> rises;                    // (name, KiB the peak rose at its marks)
  std::vector<std::pair<std::string, long>> held;                     // (name, KiB malloc's holding rose at its marks)
};
std::vector<Step> g_steps;
std::chrono::steady_clock::time_point g_mark_wall;
double g_mark_cpu = 0;
long g_mark_peak = 0;
long g_mark_heap = 0;

// What malloc hands out to the program now, over every arena, in KiB: the
// memory the run holds, without the free pages the arenas keep.
long heap_bytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}
long heap_kib() { return heap_bytes() / 1024; }

// With --sample, a thread reads heap_kib() every 20 ms while a run lasts
// and keeps the highest since the last mark, so a step's transient peak of
// held memory can be told from its peak RSS (which also counts the free
// pages the arenas keep). Reading takes each arena's lock briefly, so it is
// off unless asked for.
std::atomic<long> g_heap_max{0};
std::atomic<bool> g_sampling{false};
std::thread g_sampler;

void sampler_start() {
  if (!sample_held) return;
  g_heap_max = 0;
  g_sampling = true;
  g_sampler = std::thread([] {
    while (g_sampling) {
      const long h = heap_kib();
      long seen = g_heap_max.load();
      while (h > seen && !g_heap_max.compare_exchange_weak(seen, h)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

void sampler_stop() {
  if (!g_sampler.joinable()) return;
  g_sampling = false;
  g_sampler.join();
}

double process_cpu_secs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void timeline_start() {
  g_steps.clear();
  g_mark_wall = std::chrono::steady_clock::now();
  g_mark_cpu = process_cpu_secs();
  g_mark_peak = bench_support::peak_kib();
  g_mark_heap = heap_kib();
}

void timeline_mark(std::string_view phase, std::string_view group) {
  if (phase == "prime") close_pass_clock();
  const auto now = std::chrono::steady_clock::now();
  const double cpu = process_cpu_secs();
  const double wall = bench_support::secs(g_mark_wall, now), used = cpu - g_mark_cpu;
  const long peak = bench_support::peak_kib(), rise = peak - g_mark_peak;
  g_mark_wall = now;
  g_mark_cpu = cpu;
  g_mark_peak = peak;
  auto it = std::find_if(g_steps.begin(), g_steps.end(), [&](const Step& s) { return s.phase == phase; });
  if (it == g_steps.end()) {
    Step step;
    step.phase = std::string(phase);
    it = g_steps.insert(g_steps.end(), std::move(step));
  }
  it->wall += wall;
  it->cpu += used;
  it->peak_kib = peak;
  it->rise_kib += rise;
  it->heap_kib = heap_kib();
  if (sample_held) it->heap_max_kib = std::max({it->heap_max_kib, g_heap_max.exchange(it->heap_kib), it->heap_kib});
  const long held = it->heap_kib - g_mark_heap;
  g_mark_heap = it->heap_kib;
  if (group.empty()) return;
  if (held > 0) {
    auto h = std::find_if(it->held.begin(), it->held.end(), [&](const auto& e) { return e.first == group; });
    if (h == it->held.end()) h = it->held.insert(it->held.end(), {std::string(group), 0});
    h->second += held;
  }
  if (rise > 0) {
    auto r = std::find_if(it->rises.begin(), it->rises.end(), [&](const auto& e) { return e.first == group; });
    if (r == it->rises.end()) r = it->rises.insert(it->rises.end(), {std::string(group), 0});
    r->second += rise;
  }
  auto g = std::find_if(it->groups.begin(), it->groups.end(), [&](const auto& e) { return e.first == group; });
  if (g == it->groups.end()) g = it->groups.insert(it->groups.end(), {std::string(group), {0, 0}});
  g->second[0] += wall;
  g->second[1] += used;
}

// The timeline as lines: a step a line, with the groups that took longest
// in the steps done by group.
std::string timeline_lines() {
  std::string out = "          timeline (wall, cpu, threads busy on average):\n";
  char buf[400];
  for (const Step& s : g_steps) {
    std::snprintf(buf, sizeof buf,
                  "            %-8s %8.2f s wall  %8.2f s cpu  %5.2f busy  peak %5.0f MB (+%.0f)  held %5.0f MB",
                  s.phase.c_str(), s.wall, s.cpu, s.wall > 0 ? s.cpu / s.wall : 0.0, s.peak_kib / 1024.0,
                  s.rise_kib / 1024.0, s.heap_kib / 1024.0);
    out += buf;
    if (s.heap_max_kib >= 0) {
      std::snprintf(buf, sizeof buf, " (at most %.0f MB during it)", s.heap_max_kib / 1024.0);
      out += buf;
    }
    if (s.phase == "pass" && g_workers > 0) {
      const double wall = static_cast<double>(g_worker_wall_ns) / 1e9, cpu = static_cast<double>(g_worker_cpu_ns) / 1e9,
                   wait = static_cast<double>(g_worker_wait_ns) / 1e9;
      std::snprintf(buf, sizeof buf,
                    "  workers: %lld, %.2f s on a core, %.2f s waiting for one, %.2f s blocked (of %.2f s)",
                    static_cast<long long>(g_workers.load()), cpu, wait, wall - cpu - wait, wall);
      out += buf;
    }
    auto by = s.groups;
    std::stable_sort(by.begin(), by.end(), [](const auto& a, const auto& b) { return a.second[0] > b.second[0]; });
    for (size_t i = 0; i < by.size() && i < 6; ++i) {
      std::snprintf(buf, sizeof buf, "%s%s %.2f", i ? ", " : "  longest: ", by[i].first.c_str(), by[i].second[0]);
      out += buf;
    }
    auto rose = s.rises;
    std::stable_sort(rose.begin(), rose.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < rose.size() && i < 4; ++i) {
      std::snprintf(buf, sizeof buf, "%s%s +%.0f MB", i ? ", " : "; peak rose at: ", rose[i].first.c_str(),
                    rose[i].second / 1024.0);
      out += buf;
    }
    auto held = s.held;
    std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < held.size() && i < 6; ++i) {
      std::snprintf(buf, sizeof buf, "%s%s +%.1f MB", i ? ", " : "; held rose at: ", held[i].first.c_str(),
                    held[i].second / 1024.0);
      out += buf;
    }
    out += "\n";
  }
  return out;
}

// Where a run leaves its groups' run times for the parent to print.
fs::path times_file(const fs::path& folder) { return folder / "bench_group_times.txt"; }

// User and system seconds of a usage record.
double cpu_secs(const rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The first line of the times file: the check run's own wall and CPU
// seconds and peak KiB, read back by own_figures.
constexpr const char* OWN = "check run alone: wall ";
std::string own_line(double wall, double cpu, long peak_kib) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "%s%.3f s, cpu %.3f s, peak %ld KiB\n", OWN, wall, cpu, peak_kib);
  return buf;
}
// The run's own figures from the times file's text, when it has them.
bool own_figures(const std::string& text, Run& r) {
  return text.rfind(OWN, 0) == 0 && std::sscanf(text.c_str() + std::strlen(OWN), "%lf s, cpu %lf s, peak %ld KiB",
                                                &r.seconds, &r.cpu, &r.peak_kib) == 3;
}

// The outside data the content-intelligence group reads, generated: five
// Search Console queries by page for every page (a third of them questions),
// a product feed of up to 10,000 items with tracking parameters, and the
// DataForSEO and entity rows of twenty pages, with their status settings.
void add_source_rows(core::sqlite::Db& db) {
  std::vector<std::string> pages;
  // The statement is named: a temporary one would be gone before the loop
  // steps it (only the range's last temporary lives through the loop).
  auto ok = db.prepare("SELECT url FROM responses WHERE status=200 ORDER BY url");
  for (auto& r : ok.rows()) pages.push_back(r.text(0));
  db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  db.exec("CREATE INDEX IF NOT EXISTS source_rows_kind ON source_rows(source, kind, key)");
  db.exec("BEGIN");
  auto row = db.prepare("INSERT INTO source_rows VALUES(?,?,?,?,1.7e9)");
  auto put = [&](const char* source, const char* kind, const std::string& key, const std::string& data) {
    row.reset();
    row.bind(1, source).bind(2, kind).bind(3, key).bind(4, data);
    row.run();
  };
  auto setting = db.prepare("INSERT OR REPLACE INTO settings VALUES(?,?)");
  auto set = [&](const char* key, const std::string& value) {
    setting.reset();
    setting.bind(1, key).bind(2, value);
    setting.run();
  };
  static const char* words[] = {"garden", "hose", "soil", "seed", "timer", "winter", "price", "size", "guide", "review"};
  for (size_t i = 0; i < pages.size(); ++i)
    for (size_t k = 0; k < 5; ++k) {
      const size_t topic = (i * 7 + k * 13) % 20000;
      std::string q = (k % 3 == 0 ? "how to choose " : "") + std::string(words[topic % 10]) + " " +
                      words[(topic / 10) % 10] + " " + std::to_string(topic);
      put("gsc", "query_page", q + "|" + pages[i],
          "{\"impressions\": " + std::to_string(5 + (i * 31 + k * 17) % 90) + ", \"clicks\": " + std::to_string((i + k) % 7) +
              "}");
    }
  set("source_gsc", "Search Console: generated rows");
  for (size_t i = 0; i < pages.size() && i < 10000; ++i)
    put("feed", "item", pages[i] + "?utm_source=feed&gclid=" + std::to_string(i),
        "{\"title\": \"Product " + std::to_string(i) + "\", \"price\": \"" + std::to_string(10 + i % 90) +
            ".99 USD\", \"availability\": \"" + (i % 4 ? "in stock" : "out of stock") + "\"}");
  set("source_feed", "bench feed: " + std::to_string(std::min<size_t>(pages.size(), 10000)) + " products");
  for (size_t i = 0; i < pages.size() && i < 20; ++i) {
    put("dataforseo", "copies", pages[i],
        "{\"sentences\": 10, \"copies\": [{\"url\": \"https://copy.test/" + std::to_string(i) +
            "\", \"fetched\": true, \"shared\": 5, \"links_back\": false}]}");
    put("dataforseo", "index_google", pages[i], i % 3 ? "{\"found\": true}" : "{\"found\": false}");
    put("dataforseo", "index_bing", pages[i], "{\"failed\": \"no answer\"}");
    put("entities", "page", pages[i],
        "{\"h1\": \"Page " + std::to_string(i) +
            "\", \"entities\": [{\"name\": \"page\", \"type\": \"OTHER\", \"salience\": 0.5, \"mid\": \"\"}]}");
  }
  put("dataforseo", "business", "Site|0", "{\"url\": \"https://site.test/\", \"phone\": \"555 123 4567\"}");
  put("dataforseo", "brand_search", "Site", "{\"answered\": true}");
  put("dataforseo", "knowledge_graph", "Site", "{\"title\": \"Site\", \"url\": \"https://wiki.test/Site\"}");
  set("source_dataforseo", "Site, 20 key pages");
  set("source_entities", "Google Natural Language on 20 key pages");
  db.exec("COMMIT");
}

// The outside data the connected-data and Clarity groups judge, in the
// proportions of a large site: a Search Console page row for every page,
// device rows, 2,000 URL Inspection results, 50,000 organic and 5,000
// AI-referred Analytics 4 landing rows, 90 days, scroll and view rows, Bing
// page statistics and an AI Performance export of 10,000 grounding queries
// (made of the pages' title words), and Clarity page and device rows.
void add_sources(const fs::path& folder) {
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  db.exec("CREATE INDEX IF NOT EXISTS source_rows_kind ON source_rows(source, kind, key)");
  std::vector<std::pair<std::string, std::string>> pages;  // url, title
  auto all = db.prepare("SELECT url, coalesce(title, '') FROM responses ORDER BY url");
  for (auto& r : all.rows()) pages.emplace_back(r.text(0), r.text(1));
  db.exec("BEGIN");
  auto ins = db.prepare("INSERT INTO source_rows VALUES(?,?,?,?,0)");
  auto put = [&](const char* source, const char* kind, const std::string& key, const std::string& data) {
    ins.reset();
    ins.bind(1, std::string(source)).bind(2, std::string(kind)).bind(3, key).bind(4, data);
    ins.run();
  };
  auto n = [](size_t v) { return std::to_string(v); };
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string& u = pages[i].first;
    put("gsc", "page", u, "{\"clicks\": " + n(i % 7 ? i % 50 : 0) + ", \"impressions\": " + n(i % 11 ? i % 900 : 0) + "}");
    if (i % 10 == 0) {
      put("gsc", "page_device", u + "|MOBILE", "{\"clicks\": " + n(i % 30) + "}");
      if (i % 20) put("gsc", "page_device", u + "|DESKTOP", "{\"clicks\": " + n(i % 13) + "}");
    }
    if (i < 2000)
      put("gsc", "inspection", u,
          std::string("{\"indexStatusResult\": {\"verdict\": \"") + (i % 9 ? "PASS" : "NEUTRAL") +
              "\", \"coverageState\": \"Crawled - currently not indexed\", \"userCanonical\": \"" + u +
              "\", \"googleCanonical\": \"" + u + "\"}}");
    if (i < 50000)
      put("ga4", "landing_organic", u + (i % 4 ? "" : "?utm_source=x"),
          "{\"sessions\": " + n(i % 60) + ", \"engagedSessions\": " + n(i % 30) + ", \"userEngagementDuration\": " +
              n(i % 900) + ", \"keyEvents\": " + n(i % 3) + ", \"bounceRate\": 0." + n(i % 10) + "}");
    if (i < 5000) put("ga4", "landing_ai", u, "{\"sessions\": " + n(i % 40) + ", \"engagedSessions\": " + n(i % 9) + "}");
    if (i < 20000) {
      put("ga4", "views", u, "{\"screenPageViews\": " + n(i % 200) + "}");
      put("ga4", "scroll", u, "{\"eventCount\": " + n(i % 70) + "}");
      put("bing", "page", u, "{\"impressions\": " + n(i % 5) + "}");
      put("clarity", "page", u,
          "{\"sessions\": " + n(i % 90) + ", \"rage_pct\": " + n(i % 6) + ", \"dead_pct\": " + n(i % 15) +
              ", \"scroll\": " + n(i % 100) + ", \"engagement\": 12.5}");
    }
    if (i < 5000) {
      put("clarity", "device", u + "|mobile", "{\"sessions\": " + n(30 + i % 40) + ", \"friction\": " + n(i % 25) + "}");
      put("clarity", "device", u + "|PC", "{\"sessions\": " + n(30 + i % 50) + ", \"friction\": " + n(i % 8) + "}");
    }
    if (i < 2000) put("bing", "ai_page", u, "{\"citations\": \"" + n(i % 4) + "\"}");
  }
  for (size_t q = 0; q < 10000 && !pages.empty(); ++q) {
    std::vector<std::string> a = core::text::split(pages[(q * 7919) % pages.size()].second);
    std::vector<std::string> b = core::text::split(pages[(q * 104729) % pages.size()].second);
    std::string query = "q" + n(q);
    for (size_t k = 0; k < a.size() && k < 3; ++k) query += " " + a[k];
    for (size_t k = 0; k < b.size() && k < 2; ++k) query += " " + b[k];
    put("bing", "ai_query", query,
        "{\"page\": \"" + pages[(q * 31) % pages.size()].first + "\", \"citations\": \"" + n(q % 40) +
            "\", \"citation share\": \"" + n(q % 17) + "%\"}");
  }
  for (size_t d = 0; d < 90; ++d) {
    char day[16];
    std::snprintf(day, sizeof day, "2025%02zu%02zu", 1 + d / 28, 1 + d % 28);
    put("ga4", "daily_organic", day, "{\"sessions\": " + n(1000 + d * 3) + "}");
    char iso[16];
    std::snprintf(iso, sizeof iso, "2025-%02zu-%02zu", 1 + d / 28, 1 + d % 28);
    put("bing", "ai_day", iso, "{\"citations\": \"" + n(200 + d) + "\"}");
  }
  for (size_t t = 0; t < 100; ++t) put("bing", "ai_topic", "topic " + n(t), "{\"citations\": \"" + n(t % 5) + "\"}");
  auto setting = db.prepare("INSERT OR REPLACE INTO settings VALUES(?,?)");
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"source_gsc", "Search Console, 2025-01-01 to 2025-03-31"},
           {"source_ga4", "Analytics 4, 2025-01-01 to 2025-04-06"},
           {"source_bing", "Bing Webmaster Tools"},
           {"source_clarity", "Microsoft Clarity, 28 days"}}) {
    setting.reset();
    setting.bind(1, k).bind(2, v);
    setting.run();
  }
  db.exec("COMMIT");
}

// Builds the crawl of n pages in this process: the fixture builder's
// crawl with generated source rows, its bodies moved into the body store
// unless raw.
void build_crawl(const fs::path& folder, size_t n, bool raw, size_t links, size_t scale) {
  vekra_test::realistic_crawl(folder, n, 1, true, scale, links);  // rendered, with audit records
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    add_source_rows(db);
  }
  add_sources(folder);
  if (raw) return;
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  auto rows = db.scalar<int64_t>("SELECT count(*) FROM bodies_raw").value_or(0);
  auto st = vekra_bodies::store_bodies(db, folder, rows, {}, vekra_crawl::ZST_LEVEL_DEFAULT);
  if (st.bad == 0) vekra_bodies::retire_raw(db);
  db.exec("VACUUM");
}

// Builds the crawl in one child process, so that what the builder held is no
// part of the runs' peaks (a forked child starts with its parent's pages).
// The child builds in itself and never forks again.
bool build(const fs::path& folder, size_t n, bool raw, size_t links, size_t scale) {
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return false;
  }
  if (pid == 0) {
    try {
      build_crawl(folder, n, raw, links, scale);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "build failed: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Whether check_run times the groups and measures the extras (--real
// without --count-run).
bool timed_run = true;

// One check run in this process; 0 when it went through.
int check_run(const fs::path& folder) {
  std::FILE* null = std::fopen("/dev/null", "w");
  core::out::set_stream(null);
  try {
    auto table = real_only && timed_run ? timed_slots(bench_table()) : bench_table();
    auto ctx = vekra_checks::init(table);
    if (real_only && timed_run) ctx.mark = timeline_mark;
    g_main_thread = std::this_thread::get_id();
    timeline_start();
    if (real_only && timed_run) sampler_start();
    const auto t0 = std::chrono::steady_clock::now();
    vekra_checks::run_main(ctx, folder, ctx.list, "", false);
    sampler_stop();
    if (real_only && timed_run) {
      // The run's own CPU time and peak, before the measurements below add
      // to both.
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      std::string lines =
          own_line(bench_support::secs(t0, std::chrono::steady_clock::now()), cpu_secs(ru), ru.ru_maxrss);
      char buf[160];
      std::snprintf(buf, sizeof buf, "          tables loaded before the groups' runs  %7.2f s\n", g_load_seconds);
      lines += buf;
      const int64_t pages = g_pass_pages.load();
      std::snprintf(buf, sizeof buf, "          page pass over %lld pages\n", static_cast<long long>(pages));
      lines += buf;
      for (size_t i = 0; i < g_slots.size() && i < MAX_SLOTS; ++i)
        if (g_slots[i].def) {
          const double pass = static_cast<double>(g_pass_ns[i].load()) / 1e9;
          std::snprintf(buf, sizeof buf,
                        "          %-14.*s run outside the page pass %7.2f s  (cpu %7.2f s)  page pass cpu %7.2f s"
                        "  %.3f ms a page\n",
                        static_cast<int>(g_slots[i].name.size()), g_slots[i].name.data(), g_run_seconds[i],
                        g_run_cpu[i], pass, pages ? pass * 1e3 / static_cast<double>(pages) : 0.0);
          lines += buf;
        }
      lines += timeline_lines();
      lines += local_facts_cpu(folder);
      lines += reading_facts_cpu(folder);
      core::fs::write_atomic(times_file(folder), lines);
    }
  } catch (const std::exception& e) {
    sampler_stop();
    std::fprintf(stderr, "run failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

Run run_once(const fs::path& folder, int threads) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return Run{0, 0, 0, 1};
  }
  if (pid == 0) {
    setenv("VEKRA_CHECK_THREADS", std::to_string(threads).c_str(), 1);
    _exit(check_run(folder));
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kib = ru.ru_maxrss;
  r.cpu = cpu_secs(ru);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  return r;
}

// The instructions (user space) of one single-thread check run over a built
// crawl, in a child process of this program (--count-run): perf stat's count
// when perf is installed and the machine's counters can be read, else
// callgrind's. Empty with the reason when neither counts.
struct Count {
  double instructions = 0;
  std::string by, error;
};

Count count_instructions(const fs::path& folder) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> run = {self, "--count-run", folder.string()};
  if (real_only) run.insert(run.begin() + 1, "--real");
  for (const auto& name : skipped) run.insert(run.begin() + 1, {"--skip", name});
  core::process::Options o;
  o.env["VEKRA_CHECK_THREADS"] = "1";
  o.stdout_to = core::process::Stream::Null;
  Count c;
  if (auto perf = core::process::which("perf")) {
    o.argv = {*perf, "stat", "-x", ",", "-e", "instructions:u", "--"};
    o.argv.insert(o.argv.end(), run.begin(), run.end());
    const auto r = core::process::run(o);
    // CSV lines: value,unit,event,...; "<not supported>" where the counter is not there.
    for (const auto& line : core::text::split(r.err, "\n"))
      if (line.find("instructions") != std::string::npos) {
        const auto v = core::text::parse_int(line.substr(0, line.find(',')));
        if (r.code == 0 && v && *v > 0) return Count{static_cast<double>(*v), "perf stat", ""};
      }
    c.error = "perf stat counts no instructions on this machine";
  }
  if (auto vg = core::process::which("valgrind")) {
    o.argv = {*vg, "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    o.argv.insert(o.argv.end(), run.begin(), run.end());
    const auto r = core::process::run(o);
    // "==PID== Collected : N" is the total of the run's instructions.
    for (const auto& line : core::text::split(r.err, "\n"))
      if (size_t at = line.find("Collected :"); at != std::string::npos) {
        const auto v = core::text::parse_int(core::text::strip(line.substr(at + 11)));
        if (r.code == 0 && v && *v > 0) return Count{static_cast<double>(*v), "callgrind", ""};
      }
    c.error += (c.error.empty() ? "" : "; ") + std::string("callgrind failed (exit ") + std::to_string(r.code) + ")";
  } else {
    c.error += (c.error.empty() ? "" : "; ") + std::string("valgrind is not installed (scripts/deps installs it)");
  }
  return c;
}

const char* const USAGE =
    "usage: bench_checks [PAGES...] [--keep DIR] [--threads N,M,...] [--raw] [--real] [--skip GROUP,...]\n"
    "                    [--only GROUP,...] [--links N] [--scale N] [--instructions] [--sample]\n"
    "       bench_checks [--real] [--skip GROUP,...] --run FOLDER\n"
    "  PAGES          crawl sizes to build and check (default: 10000 100000)\n"
    "  --keep DIR     build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --threads LIST page-pass worker counts, one run each (default: 1,8)\n"
    "  --raw          leave the bodies in bodies_raw instead of the body store\n"
    "  --real         run the real groups alone, without the runner's test groups, and print\n"
    "                 each group's run time outside the page pass, its CPU time in the page pass,\n"
    "                 the local group's page facts CPU time per page, and the reading group's\n"
    "                 page work CPU time and kept bytes per page; the run's wall, CPU and peak\n"
    "                 are then taken before those measurements, and each step of the run is\n"
    "                 timed (wall, CPU, threads busy; the longest groups of the runs and the\n"
    "                 resolution)\n"
    "  --skip LIST    leave these groups out of every run (comma-separated names of the group\n"
    "                 table, e.g. accessibility or browser,rollups): their checks are not built\n"
    "  --only LIST    run only these groups (comma-separated names of the group table); every\n"
    "                 other group is left out as with --skip\n"
    "  --sample       with --real, also read the memory malloc hands out every 20 ms and print\n"
    "                 the most of each step beside what it held at its end\n"
    "  --links N      give every page of the built crawls at least N links (about 60 without it)\n"
    "  --scale N      make every page's article N times longer (about 22 KB a step; 230: 5 MB pages)\n"
    "  --instructions also count the instructions of a one-thread run of each size, with perf stat\n"
    "                 or else callgrind (about 50 times slower: use a few hundred pages), and print\n"
    "                 them a page\n"
    "  --run FOLDER   one check run over a built crawl in this process (for profilers;\n"
    "                 VEKRA_CHECK_THREADS applies)\n"
    "  --reading FOLDER  the reading group's page work alone over a built crawl (for profilers)\n"
    "  --parse FOLDER    the CPU time a page of its parse, its element list and its free over a built\n"
    "                 crawl's HTML pages (the bodies read beforehand), the least of three rounds\n"
    "  --count-run FOLDER  one untimed check run over a built crawl (what --instructions counts)\n"
    "  --load FOLDER  the crawl object's loads over a built crawl, each timed in wall and CPU\n"
    "                 seconds, with the bytes each keeps (in all and per HTML page): the responses,\n"
    "                 the indexable list, the headers and the rest of prime(), the link graph\n"
    "  --help         print this and exit\n";

// A whole-text positive count, or 0.
long count_arg(const std::string& v) {
  const auto n = core::text::parse_int(v);
  return n && *n > 0 && *n < 100'000'000 ? static_cast<long>(*n) : 0;
}

// The crawl object's loads in the order a check run makes them, each timed
// apart (wall and this process's CPU seconds) with the bytes it keeps, so a
// change to one load is measured without the page pass around it.
std::string load_times(const fs::path& folder) {
  checks::base::Crawl c(folder);
  std::string out;
  // Each load's held bytes are what malloc hands out after it less before
  // it (a load's scratch is given back by then), also per HTML page.
  size_t pages = 0;
  long held_all = 0;
  auto timed = [&](const char* what, const std::function<size_t()>& load) {
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const long h0 = heap_bytes();
    const auto t0 = std::chrono::steady_clock::now();
    const size_t n = load();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    getrusage(RUSAGE_SELF, &r1);
    const long held = heap_bytes() - h0;
    held_all += held;
    if (pages == 0) pages = std::max<size_t>(1, c.html().size());
    char buf[200];
    std::snprintf(buf, sizeof buf, "%-22s %9zu  wall %7.3f s  cpu %7.3f s  held %8.2f MB  %6.0f B a page\n", what, n,
                  wall, cpu_secs(r1) - cpu_secs(r0), held / 1048576.0, static_cast<double>(held) / pages);
    out += buf;
  };
  timed("responses", [&] { return c.html().size(); });
  timed("indexable list", [&] { return c.indexable().size(); });
  timed("headers and the rest", [&] { return (c.prime(), c.url_count()); });
  timed("link graph", [&] { return c.link_targets().size(); });
  char buf[120];
  std::snprintf(buf, sizeof buf, "%-22s %9zu  held %8.2f MB  %6.0f B a page\n", "all", pages, held_all / 1048576.0,
                static_cast<double>(held_all) / pages);
  out += buf;
  return out;
}

int usage_error(const std::string& what) {
  std::fprintf(stderr, "bench_checks: %s\n%s", what.c_str(), USAGE);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
  if (argc == 3 && std::string(argv[1]) == "--load") {
    std::fputs(load_times(argv[2]).c_str(), stdout);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--parse") {
    std::fputs(parse_cpu(argv[2]).c_str(), stdout);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--reading") {
    std::fputs(reading_facts_cpu(argv[2]).c_str(), stdout);
    return 0;
  }
  std::vector<size_t> sizes;
  std::vector<int> threads;
  fs::path keep, run_folder;
  bool raw = false, instructions = false;
  size_t links = 0, scale = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--raw") {
      raw = true;
    } else if (a == "--real") {
      real_only = true;
    } else if (a == "--run" && i + 1 < argc) {
      run_folder = argv[++i];
    } else if (a == "--count-run" && i + 1 < argc) {
      run_folder = argv[++i];
      timed_run = false;
    } else if (a == "--links" && i + 1 < argc) {
      const long l = count_arg(argv[++i]);
      if (l == 0 || l > 10000) return usage_error("--links takes a count from 1 to 10000");
      links = static_cast<size_t>(l);
    } else if (a == "--scale" && i + 1 < argc) {
      const long l = count_arg(argv[++i]);
      if (l == 0 || l > 1000) return usage_error("--scale takes a count from 1 to 1000");
      scale = static_cast<size_t>(l);
    } else if (a == "--instructions") {
      instructions = true;
    } else if (a == "--sample") {
      sample_held = true;
    } else if ((a == "--skip" || a == "--only") && i + 1 < argc) {
      const auto& table = vekra_checks::GROUPS();
      const auto names = core::text::split(argv[++i], ",");
      for (const auto& name : names)
        if (std::none_of(table.begin(), table.end(), [&](const auto& g) { return g.name == name; }))
          return usage_error(a + ": no group named \"" + name + "\" in the group table");
      if (a == "--skip") {
        skipped.insert(skipped.end(), names.begin(), names.end());
      } else {
        for (const auto& g : table)
          if (std::find(names.begin(), names.end(), g.name) == names.end()) skipped.emplace_back(g.name);
      }
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--threads" && i + 1 < argc) {
      const std::string v = argv[++i];
      for (const auto& item : core::text::split(v, ",")) {
        const long t = count_arg(item);
        if (t == 0 || t > 256) return usage_error("--threads takes counts from 1 to 256: " + v);
        threads.push_back(static_cast<int>(t));
      }
    } else {
      const long n = count_arg(a);
      if (n == 0) return usage_error("not a page count or option: " + a);
      sizes.push_back(static_cast<size_t>(n));
    }
  }
  if (!run_folder.empty()) {
    if (!sizes.empty() || !threads.empty() || !keep.empty() || raw || instructions || links || scale != 1)
      return usage_error("--run takes a built crawl and only --real, --skip and --only beside it");
    return check_run(run_folder);
  }
  if (threads.empty()) threads = {1, 8};
  if (sizes.empty()) sizes = {10000, 100000};
  if (!skipped.empty()) std::printf("groups left out: %s\n", core::text::join(skipped, ",").c_str());
  fs::path root = keep.empty() ? fs::temp_directory_path() / ("bench_checks_" + std::to_string(getpid())) : keep;
  // Peak memory per thread count at the first and the last size.
  std::vector<long> first_peak(threads.size(), 0), last_peak(threads.size(), 0);
  for (size_t n : sizes) {
    fs::path folder =
        root / ("crawl_" + std::to_string(n) + (raw ? "_raw" : "") + (links ? "_links" + std::to_string(links) : "") +
                (scale != 1 ? "_scale" + std::to_string(scale) : ""));
    if (!fs::exists(folder / "crawl.sqlite")) {
      auto t0 = std::chrono::steady_clock::now();
      if (!build(folder, n, raw, links, scale)) {
        if (keep.empty()) fs::remove_all(root);
        return 1;
      }
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      auto bytes = fs::file_size(folder / "crawl.sqlite");
      if (fs::exists(folder / vekra_bodies::BODIES)) bytes += fs::file_size(folder / vekra_bodies::BODIES);
      std::printf("built %zu pages in %.1f s (%.0f MB on disk)\n", n, s, static_cast<double>(bytes) / 1e6);
    }
    double first = 0;
    std::string digest;
    for (size_t ti = 0; ti < threads.size(); ++ti) {
      const int t = threads[ti];
      Run r = run_once(folder, t);
      // With --real the child measures more after the run: the run's own
      // figures replace the child's wall, CPU and peak.
      std::error_code ec;
      std::string times;
      if (real_only && fs::exists(times_file(folder), ec)) {
        times = core::fs::read_text(times_file(folder));
        fs::remove(times_file(folder), ec);
        if (own_figures(times, r)) times.erase(0, times.find('\n') + 1);
      }
      if (n == sizes.front()) first_peak[ti] = r.peak_kib;
      if (n == sizes.back()) last_peak[ti] = r.peak_kib;
      if (first == 0) first = r.seconds;
      std::string d = r.status ? "" : stored_digest(folder);
      const char* same = digest.empty() ? "" : d == digest ? "  same output" : "  OUTPUT DIFFERS";
      if (digest.empty()) digest = d;
      std::printf("%7zu pages  %2d thread%s %7.2f s %8.0f pages/s  cpu %7.1f s  peak %6.0f MB  speed-up %.2fx  %.12s%s%s\n",
                  n, t, t == 1 ? ": " : "s:", r.seconds, static_cast<double>(n) / r.seconds, r.cpu,
                  r.peak_kib / 1024.0, first / r.seconds, d.c_str(), same, r.status ? "  (the run failed)" : "");
      std::fputs(times.c_str(), stdout);
      std::fflush(stdout);
    }
    if (instructions) {
      const Count k = count_instructions(folder);
      if (k.instructions > 0)
        std::printf("%7zu pages  instructions %.4g (%s), %.0f a page\n", n, k.instructions, k.by.c_str(),
                    k.instructions / static_cast<double>(n));
      else
        std::printf("%7zu pages  instructions not counted: %s\n", n, k.error.c_str());
      std::fflush(stdout);
    }
  }
  if (sizes.size() >= 2 && sizes.back() != sizes.front())
    for (size_t ti = 0; ti < threads.size(); ++ti) {
      const double pages = static_cast<double>(sizes.back()) - static_cast<double>(sizes.front());
      std::printf("peak memory slope, %d thread%s, %zu to %zu pages: %.0f bytes a page\n", threads[ti],
                  threads[ti] == 1 ? "" : "s", sizes.front(), sizes.back(),
                  static_cast<double>(last_peak[ti] - first_peak[ti]) * 1024.0 / pages);
    }
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
