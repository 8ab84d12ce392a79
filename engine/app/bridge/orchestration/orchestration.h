// Crawl orchestration: the engine's `crawl` job from its options to its
// result line, and what other processes ask of running crawls.
//
//   CrawlOptions          one crawl's options (from the command line, or
//                         rebuilt from a stored crawl by crawl_opts)
//   ps_tree_mb, mem_system             memory of a process tree, of the machine
//   memory_watch / memory_keep         the job's sampling thread, the history
//   mem_reserve / mem_estimate         what must stay free, what a crawl needs
//   crawl_jobs / same_site_running     running crawls, read from crawl folders
//   crawls_at_once / slots / memory_ok whether one more crawl may start
//   access_item / site_access_conf     a site's access settings (secret store)
//   indexnow_submit       changed pages told to IndexNow after a full crawl
//   after_crawl           the post-crawl stages in their fixed order
//   crawl_job / job_crawl the crawl job run and its entry
//
// Running crawls are never registered: every reader looks at the crawl
// folders (job.json, memory.json) and asks whether the recorded process
// lives. Secrets (site access, allowlist header, keys) reach child engines
// only through their environment, never their command line.
//
// Thread-safety: the memory watch shares its state with one sampling thread
// under a mutex; everything else runs on the job's (or the command's) main
// thread and keeps no state between calls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace bridge {

// ---- Crawl options -----------------------------------------------------------------

struct CrawlOptions {
  std::string url;
  double rps = 3.0;
  bool own_site = false;
  long long max = 0;
  long long sample = 0;
  std::optional<std::string> sections;
  std::string render = "off";
  bool chrome = false;
  bool external = false;
  std::string agent = "vekrabot";
  std::string ua;
  bool from_sitemaps = false;
  std::optional<std::string> seeds;
  bool seeds_title = false;
  std::optional<std::string> only_list;
  bool list_title = false;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::optional<std::string> skip_link_positions;
  std::vector<std::string> sitemap;
  std::optional<std::vector<std::string>> sitemap_fallback;
  long long max_depth = 0;
  std::string skip;
  bool drop_params = false;
  bool follow_nofollow = false;
  std::vector<std::string> rewrite;
  bool lowercase = false;
  long long max_url_length = 0;
  long long max_query = 0;
  long long max_per_folder = 0;
  std::string order = "pages";
  bool robots_draft = false;
  bool ignore_robots = false;
  bool lighthouse = false;
  double dataforseo = 0;
  bool ai_review = false;
  std::optional<std::string> log;
  std::string skip_groups;
  bool sync_jira = false;
  core::Json check_switches = core::Json::object();

  // From the `crawl` command's parsed options (members named like the
  // options: "own_site", "max_depth", "only_list" ...); absent members keep
  // their defaults.
  static CrawlOptions from_json(const core::Json& opts);
};

// The options a stored crawl was started with, rebuilt from its database's
// "job_args" setting or else its run log's first crawl header. Never fails
// for missing or damaged files: every field then has its default.
CrawlOptions crawl_opts(const std::string& run);
// The lenient parse of a stored argument list (also used by crawl_opts).
// An argument list that does not parse gives the defaults, with a note on
// standard error.
CrawlOptions parse_stored_args(const std::vector<std::string>& args);
// POSIX-shell word splitting; nothing for an unbalanced quote or a
// trailing backslash.
std::optional<std::vector<std::string>> shell_split(const std::string& line);

// ---- Memory ----------------------------------------------------------------------------

struct ProcEntry {
  long pid = 0;
  long ppid = 0;
  long long size = 0;  // KiB on Unix-like systems, bytes on Windows
  bool measured = true;  // false: the process could not be opened
};
// The sum of the sizes of `root` and every descendant; each id is visited
// once, so parent loops end. nullopt when `root` is not in the table.
std::optional<long long> tree_total(const std::vector<ProcEntry>& table, long root);
// Entries of "ps -axo pid=,ppid=,rss=" output; lines of another shape are
// left out.
std::vector<ProcEntry> parse_ps(const std::string& out);
// Whole MB in use by the process and its descendants; nullopt when it
// cannot be measured (0 is also "no sample" to the caller).
std::optional<long> ps_tree_mb(long pid);

struct MemReading {
  std::optional<double> free_mb;
  std::optional<double> total_mb;
  std::string pressure = "normal";
};
// /proc/meminfo text: free from MemAvailable (else MemFree, else 0), total.
MemReading parse_meminfo(const std::string& text);
// macOS: vm_stat text, hw.memsize and pressure-level outputs (none: failed).
MemReading parse_mac(const std::string& vm_stat, const std::optional<std::string>& memsize,
                     const std::optional<std::string>& pressure);
// The memory record from a reading and the fake value's text (after any
// file was read): {free_mb, total_mb, pressure, fake}.
core::Json mem_record(MemReading m, const std::string& fake);
// The machine's memory now (VEKRA_FAKE_FREE_MB applied).
core::Json mem_system();

// Starts sampling this process's tree into run/memory.json every
// VEKRA_MEM_EVERY seconds (default 5) until memory_keep.
void memory_watch(const std::string& run, bool render);
// Ends the watch and appends its peak to the data folder's memory history.
void memory_keep();

int mem_reserve(const std::optional<long>& total_mb);
core::Json mem_estimate();

// ---- Running crawls and slots ------------------------------------------------------

std::string folder_start(const std::string& d);
core::Json crawl_jobs();
// The first running crawl of the same site (case and one leading "www."
// ignored) that is not `run` (a run name or folder); null when none.
core::Json same_site_running(const std::string& host, const std::string& run = "");

int crawls_at_once(const core::Json& arg = "");
core::Json slots(const core::Json& arg = "");
bool memory_ok(const core::Json& s, bool render);

// ---- Site access and the allowlist header -------------------------------------------

std::string access_item(const std::string& url_or_host);
// The decoded settings; nullopt for no item, an empty one, or one that does
// not decode. Errors of the secret store itself pass on.
std::optional<core::Json> site_access_conf(const std::string& url_or_host);
// The allowlist header {"name", "value"} stored for a site, or nullopt.
std::optional<core::Json> allow_conf(const std::string& url_or_host);
// Where the site's robots.txt draft lies (the file need not exist).
std::string draft_file(const std::string& url_or_host);
// ---- IndexNow ---------------------------------------------------------------------------

// The secret item's text, or empty.
std::string indexnow_key();
// Submits the changed and new HTML pages of a complete full crawl; nullopt
// when no key is stored. See indexnow.cpp for every outcome.
std::optional<core::Json> indexnow_submit(const std::string& run, const std::optional<core::Json>& prev);
// One word for the kind of a failure, for "(...)" in outcome texts.
std::string failure_word(const std::exception& e);

// ---- Post-crawl stages and the crawl job ------------------------------------------------

struct Prev {
  std::optional<core::Json> record;  // the comparison crawl's catalogue record
  bool no_submission = false;        // a resumed job: never submit to IndexNow
};

// Raises core::ExitRequest for a render setting that is none of off, 0,
// all, a number of pages, or g and a number of pages per page group.
void check_render(const std::string& render);
// Whether a (trimmed, lower-case) render setting renders.
bool renders(const std::string& render);

void after_crawl(const std::string& run, CrawlOptions& a, long n, double rps, const std::string& host,
                 const Prev& prev, const std::string& from_stage = "rendering",
                 const std::vector<std::string>& only = {});

// The crawl folder's base name for a host: its first label, with every
// character a run name cannot hold mapped to "_", starting with a letter or
// digit; then "-" and the stamp.
std::string run_base(const std::string& host, const std::string& stamp);
// The crawler's command line after the module word (start, folder, options).
std::vector<std::string> crawler_args(const CrawlOptions& a, const std::string& run, double rps,
                                      const std::optional<std::string>& compare);
// The rate as the crawler gets it (3.0) and as the step line shows it (3).
std::string rate_arg(double rps);
std::string rate_shown(double rps);
// The line that says the pace asked for was changed to `rps`, the pace the
// crawl keeps to (below the floor, or above the most for the site); empty
// when it was not.
std::string pace_note(double asked, double rps, bool own_site);
std::string scope_text(const CrawlOptions& a);

// Six random hexadecimal digits, for folder names made in the same minute.
std::string random_hex3();
// The free-disk floor in bytes (VEKRA_DISK_STOP_BYTES, a whole number;
// 3000000000 when unset or empty).
long long disk_floor();
// The free-space refusal for the crawls folder's disk, or nothing. A crawl
// starts (and resumes) with half as much again as the floor free; the
// sentence names both figures, the free space rounded down and the need
// rounded up to a tenth of a GB, so the free space it says is always below
// the need it says.
std::optional<std::string> disk_refusal(unsigned long long free_bytes, long long floor);
// "Only F GB free on the disk: a crawl starts with at least N GB free and
// stops safely below S GB" for those figures (`who` names the crawl: "a
// crawl", "the crawl"), or nothing when free_bytes reaches the need.
std::optional<std::string> disk_shortage(unsigned long long free_bytes, long long floor, const std::string& who,
                                         const std::string& starts);

void crawl_job(CrawlOptions& a, const std::vector<std::string>& job_args);
// The `crawl` job's entry: refusals, the property's settings, the run, and
// however it ends the memory peak kept and job.json removed.
void job_crawl(CrawlOptions a, const std::vector<std::string>& job_args);

// The `slots` word: the report for `arg`, printed as one JSON value.
void slots_word(const core::Json& opts);

}  // namespace bridge
