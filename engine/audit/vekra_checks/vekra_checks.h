// The check runner: runs every check group over one crawl folder with one
// shared page pass, narrows and folds the results, and replaces the crawl's
// findings, checks_run, checks_summary.json and checks_progress.json. It also
// exports the check definitions. Run as `vekra-engine vekra_checks RUN
// [--list F] [--tier T] [--only-ai]` or `... --export-definitions FILE`.
//
// Load-time state (paths, the group table, EXPECT) is built by init() into a
// Context; nothing is read by static initialisers. The table of check groups
// is explicit and in the fixed run order (group_table.cpp).
//
// Thread-safety: one run per process. The page pass uses worker threads
// (Context::threads, from VEKRA_CHECK_THREADS) that compute per page;
// every write to shared state happens on the main thread in URL order, so the
// stored output is the same for any number of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/args.h"
#include "core/json.h"
#include "core/packed_pool.h"
#include "core/pool.h"
#include "vekra_reader/vekra_reader.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_checks {

using checks::base::Crawl;
using checks::base::GroupDef;
using core::Json;
using Results = vekra_library::Results;
using vekra_library::CheckResult;
using vekra_library::Finding;

// ---- the group table ----

// One slot of the fixed run order: the group's name and its definition, or
// nullptr while this system has no group of that name. `own_lane`: after
// the page pass the group's deferred values may be resolved on a thread of
// their own (checks/base/lane.h) beside the other groups'. It is set for a
// group whose deferred values read the crawl only through the crawl
// object's readers (never `db` or intern()) and no other group's state.
struct GroupSlot {
  std::string_view name;
  const GroupDef& (*def)();
  bool own_lane = false;
};
// The 33 slots in run order.
const std::vector<GroupSlot>& GROUPS();
// The groups whose runs take longest on a large crawl, longest first.
const std::vector<std::string_view>& LONG_RUNS();

// ---- runner-wide tables ----

inline constexpr std::string_view TOOL_NOTE =
    "No search engine sets this limit. Other tools flag it as a prompt to look; Vekra does the same.";
const std::set<std::string, std::less<>>& TOOL_DEFAULT();
// Implemented identifier -> identifier of its rows in the definitions list.
const std::map<std::string, std::string, std::less<>>& LIST_ID();
inline const std::vector<std::string> AI_GROUPS = {"reading", "services"};
// Earlier group labels -> current ones.
std::string label_alias(std::string_view label);

struct Context {
  std::filesystem::path checks_dir;  // tiers.csv, new_definitions.json, overrides/
  std::filesystem::path shipped;     // checks.json
  std::filesystem::path xlsx;        // the definitions workbook
  std::filesystem::path list;        // the default definitions source
  std::vector<std::pair<std::string, const GroupDef*>> groups;  // present groups, run order
  std::vector<std::pair<std::string, std::string>> expect;      // rule id -> key phrase (D12 last)
  int threads = 1;  // page-pass workers; with more than one, also the groups' runs side by side
                    // (at most three together) and the lanes of the resolution
  // The bytes the page pass's pages may hold at once while parsed, by their
  // estimates (a larger page runs alone).
  uint64_t page_memory = uint64_t{96} << 20;
  // The groups whose deferred values are resolved in lanes of their own
  // when threads > 1 (the slots' own_lane).
  std::set<std::string, std::less<>> lanes;
  // With the groups' runs side by side, these start first, in this order
  // (LONG_RUNS), and the others after them in run order.
  std::vector<std::string> long_runs = {LONG_RUNS().begin(), LONG_RUNS().end()};
  bool strict = false;  // a rule's error ends the run
  // Called where each step of a run ends: `phase` names the step and
  // `group` the check group it was for ("" for the run's own steps):
  // ("open", ""), ("run", G) after each group's run, ("prime", ""),
  // ("plan", ""), ("pass", ""), ("resolve", G) after each result's
  // resolution, ("narrow", ""), ("store", ""). The time since the previous
  // call is the step's; the benchmark's timeline. Empty: not called.
  std::function<void(std::string_view phase, std::string_view group)> mark;

  std::filesystem::path tiers_path() const { return checks_dir / "tiers.csv"; }
  std::filesystem::path new_path() const { return checks_dir / "new_definitions.json"; }
  std::filesystem::path overrides_path() const { return checks_dir / "overrides"; }
  // The key phrase of id ("" when absent).
  std::string phrase(std::string_view id) const;
};

// What the runner takes from its environment, read once at its entry
// (from_env) and passed in from there:
//   VEKRA_CHECKS          a definitions file in place of the shipped one
//   VEKRA_CHECK_THREADS   page-pass workers, a whole number from 1 (at most
//                         256); anything else: the hardware's threads
//   VEKRA_CHECKS_STRICT   not empty: a rule's error ends the run (tests)
//   VEKRA_CHECK_PAGE_MEMORY  MB the page pass's pages may hold at once, a
//                         whole number from 1; anything else: the default
//                         (page_memory_budget)
struct Settings {
  std::filesystem::path list;  // empty: the shipped list
  int threads = 0;             // 0: the hardware's threads
  uint64_t page_memory = 0;    // bytes; 0: page_memory_budget's default
  bool strict = false;
  static Settings from_env();
};

// Builds the runner's load-time state over a group table (GROUPS() unless
// given) and the settings.
Context init(const std::vector<GroupSlot>& table = GROUPS(), const Settings& settings = Settings::from_env());

// ---- definitions ----

// id -> its definition rows (each a JSON object of text fields), source order.
using Definitions = Json;
Definitions load_definitions(const std::filesystem::path& path);
// id -> tier row (column -> text); empty without tiers.csv.
Json tiers(const Context& ctx);
Json new_definitions(const Context& ctx);
Json overrides(const Context& ctx);
Json advisory(const Context& ctx, std::string_view id, const Json& row);
std::string severity_of(std::string_view accept);

struct Pick {
  std::optional<Json> row;
  int count = 0;
};
Pick pick_raw(const Context& ctx, const Definitions& defs, std::string_view id);
Pick pick(const Context& ctx, const Definitions& defs, std::string_view id);

void export_definitions(const Context& ctx, const std::filesystem::path& list, const std::filesystem::path& out,
                        const std::vector<std::string>& fields = {"title", "accept", "refA"});

// ---- progress ----

class Progress {
 public:
  Progress(const std::filesystem::path& run, Json tree, std::function<double()> clock = nullptr);
  // Merges fields into the record and, unless throttled, writes the file and
  // prints one @CHK line.
  void operator()(bool force, const Json& fields);
  int writes() const { return n_; }

 private:
  std::optional<std::filesystem::path> f_;
  Json tree_;
  Json o_;
  double t_ = 0;
  int n_ = 0;
  std::function<double()> clock_;
};
using Reporter = std::function<void(bool force, const Json& fields)>;

Json check_tree(const Json& tier_rows, const std::set<std::string>& skip = {},
                const std::set<std::string>& off = {});

// ---- switches and stop ----

struct Switches {
  std::set<std::string> off;
  std::vector<std::pair<std::string, std::string>> level;  // id -> "fail"/"review"
  std::optional<std::string> level_of(std::string_view id) const;
};
Switches switches(const std::filesystem::path& run);

// The stop record of an AI review run is the AI reader's: `asked` is set by
// the termination signal; a reader reads it before each local request and,
// through its HTTP client's cancel hook, while one is in flight. An AI
// review hands this record to the reader's set-up.
using StopRecord = vekra_reader::Stop;
StopRecord& stop_record();
// Installs the SIGTERM handler (which only sets `asked`) and returns the record;
// throws std::system_error when the handler cannot be installed.
StopRecord& listen_for_stop();

// ---- results kept until they are stored ----

// A crawl's findings repeat their page URLs and detail texts many times
// over: each is kept once. The details, most of the bytes and read back
// only to be stored, are kept packed.
using TextPool = core::text::Pool;
using DetailPool = core::text::PackedPool;

// One finding as numbers of its texts: `url` in the list's text pool,
// `detail` in its detail pool. 8 bytes.
struct FindingRef {
  uint32_t url = 0, detail = 0;
};

// A check result with its findings as FindingRefs. Few findings have a
// severity of their own: those are listed apart, so a finding costs 8
// bytes beside its texts.
struct KeptResult {
  std::vector<FindingRef> findings;
  // (place in findings, number of the severity's text in the text pool) of
  // each finding with a severity of its own, ascending by place.
  std::vector<std::pair<uint32_t, uint32_t>> severities;
  int64_t pages_judged = 0;
  int64_t pages_not_checkable = 0;
  std::string needs;
};

// Check results in the order the runner collected them, with their findings'
// texts pooled. Copies share the pool.
class ResultList {
 public:
  using Entry = std::pair<std::string, KeptResult>;
  ResultList()
      : texts_(std::make_shared<TextPool>()),
        details_(std::make_shared<DetailPool>()),
        lock_(std::make_shared<std::mutex>()) {}
  ResultList(const Results& r);
  ResultList(std::initializer_list<std::pair<std::string, CheckResult>> r) : ResultList(Results(r)) {}

  // Appends id's result, its findings pooled.
  void add(std::string id, const CheckResult& r);
  // r with its findings pooled in this list's texts, for add later: a
  // result kept for a while costs 8 bytes a finding beside the texts, each
  // distinct text once (a detail packed: about a fifth of its bytes),
  // instead of two strings a finding. Safe beside other pool() calls and
  // Builders of the list on other threads.
  KeptResult pool(const CheckResult& r);

  // One result's findings pooled in the list's texts as they are put, for
  // add later, so the result never stands whole as strings. Builders of one
  // list may work on several threads at once (each builder on one): each
  // gathers a batch of findings and pools it under the list's lock.
  class Builder final : public checks::base::FindingSink {
   public:
    explicit Builder(ResultList& list) : list_(list) {}
    using FindingSink::put;
    void put(std::string_view url, std::string_view detail, std::optional<std::string_view> severity) override;
    // The findings put so far, pooled, with r's counts and needs text (r's
    // own findings are not read).
    KeptResult finish(const CheckResult& r);

   private:
    // The lengths of a finding's texts in bytes_, in order; severity -1: none.
    struct Put {
      uint32_t url, detail;
      int32_t severity;
    };
    static constexpr size_t BATCH = 512, BATCH_BYTES = size_t{1} << 16;
    void flush();
    ResultList& list_;
    KeptResult kept_;
    std::string bytes_;
    std::vector<Put> batch_;
  };
  // Appends id's result pooled by this list's pool().
  void add(std::string id, KeptResult k);
  // Finding i of k, written out.
  Finding finding(const KeptResult& k, size_t i) const;
  std::string_view url(const FindingRef& f) const { return (*texts_)[f.url]; }
  // Valid until the next detail is read or pooled (the pool unpacks the
  // block that holds it). Not safe to call from two threads at once.
  std::string_view detail(const FindingRef& f) const { return (*details_)[f.detail]; }
  // Calls fn(i, url, detail) for each finding i of k in order. The details
  // are read a window of findings at a time in the order the pool packed
  // them, so each packed block a window reaches is unpacked once for it:
  // read finding by finding, a check's details (which point back into
  // blocks other checks filled) unpack a block for almost every finding,
  // which made storing 100,000 pages' findings take 8 s instead of 3. The
  // views are valid during the call.
  void each_finding(const KeptResult& k,
                    const std::function<void(size_t, std::string_view, std::string_view)>& fn) const;
  // The own severity of finding i of k, when it has one.
  std::optional<std::string_view> severity(const KeptResult& k, size_t i) const;
  // The results with their findings written out.
  Results expand() const;
  // merge_results in place.
  void merge();

  std::vector<Entry> entries;
  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  void clear() { entries.clear(); }
  Entry& operator[](size_t i) { return entries[i]; }
  const Entry& operator[](size_t i) const { return entries[i]; }
  auto begin() { return entries.begin(); }
  auto end() { return entries.end(); }
  auto begin() const { return entries.begin(); }
  auto end() const { return entries.end(); }

 private:
  std::shared_ptr<TextPool> texts_;
  std::shared_ptr<DetailPool> details_;
  // Held while findings are pooled (texts_ and details_ are not safe to add
  // to from two threads).
  std::shared_ptr<std::mutex> lock_;
};

// ---- the run ----

// Each HTML page's template fingerprint, as vekra_templates::template_of_page
// gives it for the page's parsed body (the tickets step's grouping): the
// distinct fingerprints, and each page's as (its URL id, its place in
// `distinct`) in ascending URL order, 8 bytes a page.
struct PageFingerprints {
  std::vector<vekra_templates::Fingerprint> distinct;
  std::vector<std::pair<checks::base::UrlId, uint32_t>> pages;
};

// Runs the groups (those named in `only` when it is not empty), the page
// pass, resolution and robots_not_checkable. Returns (results, severities).
// Each result is pooled as soon as it is resolved, and what its deferred
// value and its group's collectors held is let go once no later result can
// ask for it. With `fingerprints`, the page pass also finds every HTML
// page's template fingerprint from the tree it parses for the groups.
std::pair<ResultList, std::vector<std::pair<std::string, std::string>>> run_checks(
    const Context& ctx, Crawl& crawl, const std::vector<std::string>& only = {}, Reporter report = nullptr,
    PageFingerprints* fingerprints = nullptr);
// Registers the collector that fills `out` during the page pass (run_checks
// with fingerprints), before any group's collector so that a page's
// fingerprint is found first and its name is kept in the page's view for
// the groups that name the page's template.
void collect_fingerprints(Crawl& crawl, PageFingerprints& out);

// The number of page-pass workers: the count of `text` (VEKRA_CHECK_THREADS)
// when it is a whole number from 1 (capped at 256), else the hardware's.
int check_threads(const std::optional<std::string>& text);
// The page pass's memory budget in bytes: `text` as a whole number of MB
// (from 1), else a 256th of the machine's memory, at least 32 MB and at
// most 96 MB.
uint64_t page_memory_budget(const std::optional<std::string>& text);
// The number of malloc arenas the run keeps to, as its malloc settings set
// it (run_main); 0, the default, when the process keeps malloc's own. With
// a count set, a run of more workers than that whose pages are all small
// beside the page pass's memory budget gives each thread an arena of its
// own (run_checks, before it starts any thread).
void set_run_arenas(int arenas);

struct StoreInput {
  std::filesystem::path run;
  ResultList results;
  std::vector<std::pair<std::string, std::string>> severities;
  Switches sw;
  Definitions defs;
  Json news;
  Json tier_map;
  bool only_ai = false;
  StopRecord* stop = nullptr;
  Progress* progress = nullptr;
  // The pages' template fingerprints of a whole run, stored in place of the
  // earlier run's; none: those stored stay.
  const PageFingerprints* fingerprints = nullptr;
};
// Replaces the stored results in one transaction, then writes
// checks_summary.json, the "done" progress report and the plain report.
void store(const Context& ctx, Crawl& crawl, const StoreInput& in);

// One check run over a crawl folder.
void run_main(const Context& ctx, const std::filesystem::path& run, const std::filesystem::path& list,
              const std::string& only_tier, bool only_ai);

// The runner's command line: `vekra_checks [RUN] [--list FILE]
// [--export-definitions FILE] [--fields F] [--tier T] [--only-ai]`. The job
// builds one and starts the runner with to_argv(); from_argv() reads it back
// and throws core::UsageError for a line that does not parse.
struct Args {
  std::optional<std::string> run;
  std::optional<std::string> list;                // none: the shipped check list
  std::optional<std::string> export_definitions;  // the file to write the definitions to
  std::string fields = "title,accept,refA";
  std::optional<std::string> tier;  // none: VEKRA_TIER
  bool only_ai = false;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// The process entry over a given group table.
int main_with(const std::vector<std::string>& args, const std::vector<GroupSlot>& table);
// The process entry: `vekra-engine vekra_checks ...`.
int main(const std::vector<std::string>& args);

}  // namespace vekra_checks
