// The check runner's command line and the order of one check run.
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/env.h"
#include "core/errors.h"
#include "core/html_memory.h"
#include "core/json_members.h"
#include "core/memory.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_checks {

namespace {

[[noreturn]] void usage_error(const std::string& problem) {
  throw core::UsageError(core::args::usage(Args::table()) + "\nvekra_checks: error: " + problem);
}

std::string env_or(const char* name, const std::string& dflt = "") { return core::env::get(name).value_or(dflt); }

std::set<std::string> aliased(const std::set<std::string>& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert(label_alias(n));
  return out;
}

// Refuses a folder whose crawl.sqlite holds no crawl (an empty or foreign
// file): the checks would report success on nothing and write tables into it.
// One that holds SQL of its own is refused in the sentence of its refusal.
void require_crawl(const std::filesystem::path& run) {
  const auto path = run / "crawl.sqlite";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;  // the crawl's own error names it
  bool crawl = false;
  try {
    auto db = vekra_crawldb::open_reading(path);
    crawl = db.table_exists("urls") && db.table_exists("responses");
  } catch (const vekra_crawldb::OwnSql&) {
    throw;
  } catch (const std::exception&) {
    crawl = false;
  }
  if (!crawl)
    throw core::ExitRequest("There is no crawl in " + path.string() +
                            ": it holds no crawl tables, so crawl the site again or choose another crawl folder.");
}

// The address space this process has mapped, in MB (0 where it cannot
// be read).
long long mapped_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::atoll(line.c_str() + 7) >> 10;
  return 0;
}

// Under an address-space limit (ulimit -v, prlimit --as) address space that
// is only reserved counts as used: each malloc arena past the first
// reserves 64 MB, each worker its 8 MB stack, though a run uses a fraction
// of either. The run then keeps to two arenas (fix_malloc_settings) and to one worker per 16 MB
// of the limit above what is mapped at start and a 64 MB reserve (at least
// one), which leaves the rest for the pages in flight. A fixed allowance
// for the program itself went stale as the program grew, and the run then
// ran out now and then. Without a limit nothing changes; the output never
// depends on the number of workers.
void fit_address_space(Context& ctx) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
  const long long mb = static_cast<long long>(lim.rlim_cur >> 20);
  const long long mapped = std::max<long long>(mapped_mb(), 64);
  const int room = static_cast<int>(std::max<long long>(1, std::min<long long>(256, (mb - mapped - 64) / 16)));
  if (ctx.threads > room) {
    std::fprintf(stderr, "the address-space limit of %lld MB leaves room for %d page workers, not %d\n", mb, room,
                 ctx.threads);
    ctx.threads = room;
  }
}

// Fixes malloc's settings for the whole run, before any worker starts.
// The mmap and trim thresholds stay fixed (at 1 MiB): by default glibc raises
// both each time a large block it had mapped on its own is freed (up to
// 32 MB to map, twice that kept unreturned at the top of each arena), so
// once a step has freed one large vector every worker's arena keeps tens of
// MB of freed memory. At 100,000 pages, with the same work on the same
// machine, the run peaked at 435 MB with the moving thresholds and 413 MB
// with fixed ones, in the same CPU time; at 10,000 pages 104 and 101 MB.
// At 128 KiB every block of 128 KiB to 1 MiB (a page's body of 100 KB
// and the texts and lists made from it) was mapped, touched page by page
// and unmapped again. On a documentation crawl of pages of about 100 KB
// (15 workers) the pass took 185,000 page faults at 128 KiB, 140,000-
// 160,000 at 1 MiB, 130,000 with the parse keeping 128 MiB of freed trees'
// memory (core::html::keep_free_tree_memory) instead of 32 MiB, and 94,000
// with both, in 4-8% less CPU time. The peaks rose by 4-20 MB (10,000
// bench pages 131 to 140 MB, pages up to 6 MB 272 to 287 MB, pages of
// about 100 KB 177 to 197 MB; 50 pages of 5 MB stayed at 390-394 MB).
// Under an address-space limit both stay as they were: a block that does
// not fit its arena's heap makes the arena reserve another 64 MB.
// The arenas are kept to ARENAS: each worker otherwise gets an arena of its
// own, and every arena keeps the holes its pages' facts leave between what
// the pass keeps (the facts committed for the resolution), which no other
// arena can reuse. On a documentation crawl of pages up to 6 MB (15
// workers) one to eight arenas peaked within a few MB of each other and
// 25-30 MB below one arena a worker; on small pages eight workers took
// 15.1-15.4 CPU-s with four arenas, 14.3-15.0 with eight and 14.4-14.6 with
// one a worker. Under an address-space limit, two (fit_address_space).
// A run of small pages widens them to one a thread (run_checks).
void fix_malloc_settings() {
#if defined(__GLIBC__)
  constexpr int THRESHOLD = 1 << 20, LIMITED_THRESHOLD = 128 << 10;
  constexpr int ARENAS = 8;
  constexpr size_t KEPT_TREES = size_t{128} << 20;
  rlimit lim{};
  const bool limited = ::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY;
  mallopt(M_MMAP_THRESHOLD, limited ? LIMITED_THRESHOLD : THRESHOLD);
  mallopt(M_TRIM_THRESHOLD, limited ? LIMITED_THRESHOLD : THRESHOLD);
  mallopt(M_ARENA_MAX, limited ? 2 : ARENAS);
  set_run_arenas(limited ? 0 : ARENAS);
  if (!limited) core::html::keep_free_tree_memory(KEPT_TREES);
#endif
}

}  // namespace

// The sentence that names the pages whose stored bodies did not read back
// (a damaged frame, a body past the crawl's body cap): they were judged not
// checkable, every other page was checked. Empty when there are none.
std::string unreadable_sentence(const std::vector<std::pair<std::string, std::string>>& pages) {
  if (pages.empty()) return {};
  constexpr size_t NAMED = 10;
  std::string named;
  for (size_t i = 0; i < pages.size() && i < NAMED; ++i)
    named += (i ? "; " : "") + pages[i].first + " (" + pages[i].second + ")";
  if (pages.size() > NAMED)
    named += "; and " + core::text::group_thousands(static_cast<int64_t>(pages.size() - NAMED)) + " more";
  const bool one = pages.size() == 1;
  return core::text::group_thousands(static_cast<int64_t>(pages.size())) + (one ? " page was" : " pages were") +
         " not checkable: " + (one ? "its stored body" : "their stored bodies") +
         " cannot be read back, so the checks judged every other page without " + (one ? "it" : "them") + ": " + named +
         ". Crawl the site again to check " + (one ? "it." : "them.");
}

void run_main(const Context& ctx, const std::filesystem::path& run, const std::filesystem::path& list,
              const std::string& only_tier, bool only_ai) {
  fix_malloc_settings();
  if (!only_ai && env_or("VEKRA_READER").empty()) ::setenv("VEKRA_READER", "off", 1);
  Definitions defs = load_definitions(list);
  require_crawl(run);
  Crawl crawl(run, Crawl::Open::checks);
  StopRecord* stop = only_ai ? &listen_for_stop() : nullptr;
  Json tier_map = tiers(ctx);
  Json news = new_definitions(ctx);

  std::set<std::string> skip;
  for (const auto& s : core::text::split(env_or("VEKRA_SKIP_GROUPS"), ","))
    if (!s.empty()) skip.insert(label_alias(s));
  std::set<std::string> off1 = aliased(switches(run).off);

  std::optional<Progress> progress;
  if (!only_ai) {
    Json entries = Json::object();
    for (const auto& [id, row] : tier_map.items())
      if (only_tier.empty() || core::json::text_member(row, "tier") == only_tier) entries[id] = row;
    progress.emplace(run, check_tree(entries, skip, off1));
  }
  if (ctx.mark) ctx.mark("open", "");
  Reporter report;
  if (progress) report = [&](bool force, const Json& f) { (*progress)(force, f); };

  crawl.db.exec("PRAGMA query_only=ON");
  // A run of the AI reader's groups alone keeps the fingerprints stored.
  PageFingerprints fingerprints;
  auto [results, severities] = run_checks(ctx, crawl, only_ai ? AI_GROUPS : std::vector<std::string>{}, report,
                                          only_ai ? nullptr : &fingerprints);
  crawl.db.exec("PRAGMA query_only=OFF");

  auto category = [](const std::string& id) { return core::json::text_member(vekra_library::entry(id), "category"); };
  auto tier_row = [&](const std::string& id) -> const Json* {
    auto it = tier_map.find(id);
    return it == tier_map.end() ? nullptr : &*it;
  };
  // The narrowing steps keep the order and drop entries in place: the
  // results are not copied.
  ResultList kept = std::move(results);
  auto drop_if = [&kept](auto drop) { std::erase_if(kept.entries, [&](const ResultList::Entry& e) { return drop(e.first); }); };
  if (!only_tier.empty() || !skip.empty())
    drop_if([&](const std::string& id) {
      const Json* t = tier_row(id);
      if (!only_tier.empty() && (!t || core::json::text_member(*t, "tier") != only_tier)) return true;
      return !skip.empty() && ((t && skip.count(core::json::text_member(*t, "group"))) || skip.count(category(id)));
    });
  Switches sw = switches(run);
  sw.off = aliased(sw.off);
  if (!sw.off.empty()) drop_if([&](const std::string& id) { return sw.off.count(id) || sw.off.count(category(id)); });
  if (env_or("VEKRA_NO_MERGE").empty()) kept.merge();
  if (only_ai) drop_if([](const std::string& id) { return !vekra_library::is_guess(id); });
  StoreInput in;
  in.run = run;
  in.results = std::move(kept);
  in.severities = std::move(severities);
  in.sw = std::move(sw);
  in.defs = std::move(defs);
  in.news = std::move(news);
  in.tier_map = std::move(tier_map);
  in.only_ai = only_ai;
  in.stop = stop;
  in.progress = progress ? &*progress : nullptr;
  in.fingerprints = only_ai ? nullptr : &fingerprints;
  if (ctx.mark) ctx.mark("narrow", "");
  store(ctx, crawl, in);
  if (ctx.mark) ctx.mark("store", "");
  if (const std::string said = unreadable_sentence(crawl.unreadable_bodies()); !said.empty()) core::out::line(said);
}

int main_with(const std::vector<std::string>& args, const std::vector<GroupSlot>& table) {
  // Findings judged on pages the run could not read would be wrong, not
  // fewer: memory that runs out ends the run before anything is stored.
  core::on_out_of_memory(
      "The check run ran out of memory and stopped before it finished: close other programs, or run the checks "
      "with fewer page workers (VEKRA_CHECK_THREADS=2), then run the checks again.");
  // The runner's own entry (also a program of its own in tests): the check
  // data folder it was given.
  if (const std::string dir = env_or("VEKRA_CHECKS_DIR"); !dir.empty()) vekra_library::init(std::filesystem::path(dir));
  const Args a = Args::from_argv(args);
  const std::optional<std::string>& run = a.run;
  const std::optional<std::string>& list = a.list;
  const std::optional<std::string>& export_to = a.export_definitions;
  const std::string& fields = a.fields;
  const std::string tier = a.tier ? *a.tier : env_or("VEKRA_TIER");
  const bool only_ai = a.only_ai;
  Context ctx = init(table);
  fit_address_space(ctx);
  std::filesystem::path list_path = list ? std::filesystem::path(*list) : ctx.list;
  if (export_to && !export_to->empty()) {
    std::vector<std::string> fl;
    for (const auto& f : core::text::split(fields, ","))
      if (!f.empty()) fl.push_back(f);
    auto source = list_path.string() == ctx.shipped.string() ? ctx.xlsx : list_path;
    export_definitions(ctx, source, *export_to, fl);
    return 0;
  }
  if (run && !run->empty()) {
    run_main(ctx, *run, list_path, tier, only_ai);
    return 0;
  }
  usage_error("give a crawl folder, or --export-definitions FILE");
}

int main(const std::vector<std::string>& args) { return main_with(args, GROUPS()); }

const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_checks";
    t.width = 106;
    t.positionals_apart = false;
    t.args = {a::text("--list"),
              a::meta(a::text("--export-definitions"), "FILE"),
              a::text("--fields", "title,accept,refA"),
              a::one_of(a::text("--tier"), {"basic", "labs", ""}),
              a::flag("--only-ai"),
              a::opt_pos("run", nullptr)};
    t.rules.help = [] { throw core::ExitRequest(a::usage(Args::table()), 0); };
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  Json v = {{"fields", fields}, {"only_ai", only_ai}};
  if (run) v["run"] = *run;
  if (list) v["list"] = *list;
  if (export_definitions) v["export_definitions"] = *export_definitions;
  if (tier) v["tier"] = *tier;
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  auto text = [&v](const char* k) {
    return v[k].is_string() ? std::optional<std::string>(v[k].get<std::string>()) : std::nullopt;
  };
  return Args{text("run"), text("list"), text("export_definitions"), v["fields"].get<std::string>(), text("tier"),
              v["only_ai"].get<bool>()};
}

}  // namespace vekra_checks
