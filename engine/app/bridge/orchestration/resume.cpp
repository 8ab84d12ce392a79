// The resume job and its changed rules: the crawl database brought back to
// a state the crawler continues from, the changes stored and the queue set
// aside by them, the crawler in resume mode, then the post-crawl stages from
// where the crawl had stopped.
//
// Everything that can refuse the resume (a running job, another crawl of the
// site, a full disk, an unknown agent, changes that do not read) is judged
// before the database is touched, so a refused resume leaves the stop and
// stall markers for the next one. The running checks and job.json are made
// under the crawl-start lock that the crawl job takes too, so two jobs never
// crawl one database.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/state/run_folder.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

const std::array<std::pair<sv, sv>, 6> STEP_LABELS = {{
    {"rendering", "the rendering"},
    {"extra requests", "the extra requests"},
    {"Lighthouse", "Lighthouse"},
    {"data sources", "the data sources"},
    {"log file", "the server log"},
    {"checks", "the checks"},
}};

bool is_post_step(const std::string& s) {
  return std::find(POST_STEPS.begin(), POST_STEPS.end(), s) != POST_STEPS.end();
}

std::string label_of(const std::string& step) {
  for (auto [name, label] : STEP_LABELS)
    if (name == step) return std::string(label);
  return step;
}

bool is_agent(const std::string& key) {
  return std::find(AGENT_KEYS.begin(), AGENT_KEYS.end(), key) != AGENT_KEYS.end();
}

bool resume_kind(const std::string& k) {
  for (auto [kind, rx] : RESUME_SKIP)
    if (kind == k) return true;
  return false;
}

using core::json::truthy;

// A changes member as a whole number: null, false and empty values count as
// 0, a fraction is cut; anything else that is no number ends the job.
long long changes_whole(const Json& v, const char* member) {
  if (!truthy(v)) return 0;
  if (auto n = whole_number(v)) return *n;
  throw core::ExitRequest(std::string("Resume With Changes: ") + member + " must be a number, not " +
                          core::json::dumps(v));
}

// A stored or given page limit as the crawler takes it: anything that is no
// whole number gives 0.
long long page_limit(const Json& v) {
  // Settings are stored as text, so the kept limit arrives as a string: " 500 " gives 500, "12.9"
  // is cut to 12, and text that is no finite number gives 0.
  if (v.is_string()) {
    auto d = core::text::parse_number(core::text::strip(v.get<std::string>()));
    if (!d || !std::isfinite(*d)) return 0;
    return static_cast<long long>(std::trunc(*d));
  }
  return v.is_number() ? whole_number(v).value_or(0) : 0;
}

// A null pointer means the key is absent; a key holding a JSON null still gives a pointer. Callers
// rely on the difference: a max of null is a change to 0, while a missing max keeps the stored
// limit. The pointer looks into o, so o must outlive it.
const Json* member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() ? &*it : nullptr;
}

std::string text_opt(const Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_string() ? it->get<std::string>() : "";
}

Json parse_changes(const std::string& text) {
  Json ch = core::json::try_parse(text);
  if (ch.is_discarded() || !ch.is_object()) throw core::ExitRequest("The changes could not be read.");
  return ch;
}

// Null, false and empty values pass and mean that none of the resource kinds is skipped; only a
// non-empty value has to be a list.
void check_skip(const Json& v) {
  if (truthy(v) && !v.is_array()) throw core::ExitRequest("Resume With Changes: skip must be a list of resource kinds");
}

void check_fetch(const Json& v) {
  if (!(v.is_string() && (v == "http" || v == "chrome"))) throw core::ExitRequest("Fetch With: http or chrome");
}

std::map<std::string, std::string> all_settings(core::sqlite::Db& db) { return vekra_crawldb::settings::all(db); }

std::string get(const std::map<std::string, std::string>& s, const char* key) {
  auto it = s.find(key);
  return it == s.end() ? "" : it->second;
}

std::string safe_host(const std::string& url) {
  try {
    return host_of(url);
  } catch (const core::Error&) {
    return "";
  }
}

std::vector<std::string> text_list(const Json& co, const char* key) {
  std::vector<std::string> out;
  const Json* v = member(co, key);
  if (v && v->is_array())
    for (const auto& x : *v)
      if (x.is_string()) out.push_back(x.get<std::string>());
  return out;
}

}  // namespace

// Returns a reference to the one stored function, so a caller can put another in its place. If the
// folder's space cannot be read the function gives nullopt, and resume_job then goes on without
// the disk check.
FreeSpace& free_space() {
  static FreeSpace f = [](const std::string& folder) -> std::optional<unsigned long long> {
    std::error_code ec;
    auto sp = fs::space(folder, ec);
    if (ec) return std::nullopt;
    return sp.available;
  };
  return f;
}

std::optional<std::string> resume_disk_refusal(unsigned long long free_bytes, long long floor) {
  auto said = disk_shortage(free_bytes, floor, "the crawl", "resumes");
  if (said) *said += " Free some space first, then Resume: everything it fetched is kept.";
  return said;
}

// ---- Changed rules ---------------------------------------------------------------------

std::vector<std::string> rx(const Json& value, const std::string& label) {
  // A null or empty value gives an empty list, which clears the rule once resume_changes stores
  // it. Patterns are stripped and blank ones passed over, so [" /a ", ""] gives the single pattern
  // /a. The first bad entry ends the job.
  std::vector<std::string> out;
  if (!truthy(value)) return out;
  if (!value.is_array()) throw core::ExitRequest(label + ": a list of patterns is needed");
  for (const auto& entry : value) {
    if (!entry.is_string())
      throw core::ExitRequest(label + ": every pattern must be a text, not " + core::json::dumps(entry));
    std::string p = core::text::strip(entry.get<std::string>());
    if (p.empty()) continue;
    if (std::string why = vekra_crawl::pattern_error(p); !why.empty())
      throw core::ExitRequest(label + ": this pattern is not a valid regular expression: " + p + " (" + why + ")");
    out.push_back(std::move(p));
  }
  return out;
}

// A rehearsal of resume_changes without the database: the converted values are dropped and only
// the exceptions matter. Whatever resume_changes can refuse has to be checked here too, or the
// refusal would come after resume_job has erased the stop and stall markers.
Json check_changes(const std::optional<std::string>& text) {
  if (!text || text->empty()) return Json::object();
  Json ch = parse_changes(*text);
  if (const Json* v = member(ch, "include")) rx(*v, "Include");
  if (const Json* v = member(ch, "exclude")) rx(*v, "Exclude");
  if (const Json* v = member(ch, "max_depth")) changes_whole(*v, "max_depth");
  if (const Json* v = member(ch, "skip")) check_skip(*v);
  if (const Json* v = member(ch, "fetch")) check_fetch(*v);
  if (const Json* v = member(ch, "max")) changes_whole(*v, "max");
  return ch;
}

Json resume_changes(const std::string& run, const std::optional<std::string>& changes) {
  if (!changes || changes->empty()) return Json::object();
  const Json ch = parse_changes(*changes);

  auto db = vekra_crawldb::open_job(crawl_db(run));
  // The settings, the queue and the ledger note share one transaction with the commit at the end,
  // so a failure on the way commits none of them.
  core::sqlite::Transaction tx(db);
  const auto s = all_settings(db);
  Json co = core::json::try_parse(get(s, "crawl_options"));
  if (co.is_discarded() || !co.is_object()) co = Json::object();

  // A member present in the changes replaces the whole stored value, and an absent one leaves it
  // alone. A negative depth becomes 0, which the queue check below reads as no limit.
  if (const Json* v = member(ch, "include")) co["include"] = rx(*v, "Include");
  if (const Json* v = member(ch, "exclude")) co["exclude"] = rx(*v, "Exclude");
  if (const Json* v = member(ch, "max_depth")) co["max_depth"] = std::max<long long>(0, changes_whole(*v, "max_depth"));
  if (const Json* v = member(ch, "skip")) {
    // The changes decide the four resource kinds; other entries stay.
    std::set<std::string> kinds;
    check_skip(*v);
    if (truthy(*v)) {
      for (const auto& k : *v)
        if (k.is_string() && resume_kind(k.get<std::string>())) kinds.insert(k.get<std::string>());
    }
    // Stored entries that are no resource kind are carried over. A stored kind is not, so a kind
    // missing from the changes is no longer skipped, and an empty list turns them all off.
    for (const auto& k : text_list(co, "skip"))
      if (!resume_kind(k)) kinds.insert(k);
    co["skip"] = std::vector<std::string>(kinds.begin(), kinds.end());  // std::set sorts by code point (bytes)
  }
  for (const char* flag : {"drop_params", "follow_nofollow"})
    if (const Json* v = member(ch, flag)) co[flag] = truthy(*v);
  if (const Json* v = member(ch, "fetch")) {
    check_fetch(*v);
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::FETCH, v->get<std::string>());
  }
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::CRAWL_OPTIONS, core::json::dumps(co));
  if (const Json* v = member(ch, "max"))
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::MAX_PAGES,
                                 std::max<long long>(0, changes_whole(*v, "max")));

  // The rules after the changes, the crawl's untouched earlier rules included.
  std::vector<vekra_crawl::Pattern> include, exclude;
  // New patterns have already passed rx, but rules kept from the crawl have not been through it
  // here, so one that does not compile is left out instead of ending the job.
  for (const auto& p : text_list(co, "include"))
    if (vekra_crawl::pattern_error(p).empty()) include.emplace_back(p);
  for (const auto& p : text_list(co, "exclude"))
    if (vekra_crawl::pattern_error(p).empty()) exclude.emplace_back(p);
  std::vector<vekra_crawl::Pattern> skipped;
  for (const auto& k : text_list(co, "skip"))
    for (auto [kind, pattern] : RESUME_SKIP)
      if (kind == k) skipped.emplace_back(std::string(pattern), true);
  long long depth_limit = 0;
  if (const Json* d = member(co, "max_depth")) depth_limit = whole_number(*d).value_or(0);
  const bool drop_params = member(co, "drop_params") && truthy(*member(co, "drop_params"));

  auto any = [](const std::vector<vekra_crawl::Pattern>& ps, const std::string& u) {
    for (const auto& p : ps)
      if (p.search(u)) return true;
    return false;
  };
  std::vector<std::pair<std::string, std::string>> aside;
  // The first rule that applies gives the reason. The exclude patterns are tried on every URL, the
  // include, depth and query rules on pages only, and the skipped kinds on other resources only.
  // With a limit of 3, a page at depth 3 stays queued and one at depth 4 is set aside.
  for (const auto& q : vekra_crawldb::crawler::queued_urls(db)) {
    const std::string* u = &q.url;
    const bool html = q.html;
    const long long depth = q.depth;
    const char* why = nullptr;
    if (any(exclude, *u)) why = "excluded";
    else if (html && !include.empty() && !any(include, *u)) why = "not included";
    else if (html && depth_limit != 0 && depth > depth_limit) why = "past the crawl depth limit";
    else if (!html && any(skipped, *u)) why = "a resource not crawled";
    else if (html && drop_params && u->find('?') != std::string::npos) why = "query string dropped";
    if (why) aside.emplace_back(*u, std::string(why) + " (Resume With Changes)");
  }
  for (const auto& [u, why] : aside) vekra_crawldb::crawler::set_aside(db, u, why);
  const long long n = static_cast<long long>(aside.size());

  // The note lists the changed members in sorted order, then the count, for example "exclude, max;
  // 12 queued URLs set aside". A database without the table gets no note.
  if (db.table_exists("ledger_events")) {
    std::vector<std::string> names;
    for (auto it = ch.begin(); it != ch.end(); ++it) names.push_back(it.key());
    std::sort(names.begin(), names.end());
    vekra_crawldb::crawler::ledger_note(db, core::time::now(), "settings",
                                        "Resume With Changes: " + core::text::join(names, ", ") + "; " +
                                            core::text::group_thousands(n) + " queued URLs set aside");
  }
  tx.commit();
  db.close();
  if (n != 0)
    core::out::info("Resume With Changes: " + core::text::group_thousands(n) +
                    " URLs in the queue set aside by the new settings");
  return ch;
}

// ---- The job ----------------------------------------------------------------------------

void resume_job(const Json& opts) {
  Context& c = ctx();
  // 1. The crawl folder.
  const std::string run = stored_crawl(text_opt(opts, "run"));
  const std::string name = fs::path(run).filename().string();

  // What the command line asks for is judged before anything changes.
  const std::string cli_agent = text_opt(opts, "agent");
  if (!cli_agent.empty() && !is_agent(cli_agent)) throw core::ExitRequest("Unknown user agent: " + cli_agent);
  std::optional<std::string> changes;
  if (auto it = opts.find("changes"); it != opts.end() && it->is_string()) changes = it->get<std::string>();
  check_changes(changes);
  std::optional<double> cli_rps;
  if (auto it = opts.find("rps"); it != opts.end() && it->is_number()) cli_rps = it->get<double>();

  // Held from the running checks until job.json is written, as two jobs could otherwise both find
  // the site free. It is a unique_lock because it has to be given back before the long work
  // starts; a refusal on the way releases it by leaving the scope.
  data_lock lock("crawl-start");
  std::unique_lock held(lock);
  // 2. This crawl's own job.
  const bool alive = job_alive(run);
  if (alive && job_saving(run))
    throw core::ExitRequest("This crawl is still saving what it fetched. Resume it once it is saved.");
  hold_crawl(run);  // refuses, naming it, a job that holds the crawl
  if (alive) throw core::ExitRequest("This crawl is still running.");
  // A damaged database is never opened for writing: the crawler would write
  // over what is left of it. Its sentence names the file and what to do.
  refuse_damaged(run);
  // 3. The site.
  std::string site = safe_host(folder_start(run));
  if (site.empty()) site = safe_host(open_start(name));
  // 4. One crawl per site.
  if (!same_site_running(site, run).is_null())
    throw core::ExitRequest(
        "A crawl of " + site +
        " is running now: Vekra never crawls one site twice at once. Resume this one when it ends.");
  // 5. The disk.
  if (auto free = free_space()(c.RUNS))
    if (auto refusal = resume_disk_refusal(*free, disk_floor())) throw core::ExitRequest(*refusal);

  // 6-12. The database back to a state the crawler continues from.
  std::map<std::string, std::string> s;
  long long queued = 0, done = 0;
  std::string stage;
  std::vector<std::string> stalled;
  {
    auto db = vekra_crawldb::open_job(crawl_db(run));
    core::sqlite::Transaction tx(db);
    // A snapshot from before the changes. The markers erased below are still read from it. It does
    // not see what resume_changes stores later, so further down a value given in the changes has
    // to win over the one in s.
    s = all_settings(db);
    const double now = core::time::now();
    // Runs before the URLs are counted, so that whatever it puts back is part of queued; the same
    // goes for the URLs the sample left out. That count decides whether the crawler starts at all.
    vekra_crawldb::crawler::queue_interrupted(db);
    // Resuming a sampled crawl completes it: the mode becomes full, the links-done and
    // sample-result settings are erased, and a trace keeps the sample size, the number of URLs
    // queued again and the time.
    if (get(s, "mode") == "sample") {
      const long long again = vekra_crawldb::crawler::queue_sample_skips(db);
      vekra_crawldb::settings::put(db, vekra_crawldb::settings::MODE, "full");
      vekra_crawldb::settings::erase(db, vekra_crawldb::settings::LINKS_DONE);
      vekra_crawldb::settings::erase(db, vekra_crawldb::settings::SAMPLE_RESULT);
      Json per = s.count("sample") ? Json(s["sample"]) : Json(nullptr);
      Json trace = Json::object();
      trace["per_group"] = per;
      trace["queued_again"] = again;
      trace["at"] = now;
      vekra_crawldb::settings::put(db, vekra_crawldb::settings::SAMPLE_COMPLETED, core::json::dumps(trace));
      if (db.table_exists("ledger_events"))
        vekra_crawldb::crawler::ledger_note(
            db, now, "queued",
            "Resume completes the sample: " + std::to_string(again) + " URLs it left out are fetched now");
    }
    queued = vekra_crawldb::crawler::queued(db);
    done = vekra_crawldb::crawler::done(db);
    stage = get(s, "stopped_stage");
    // A stopped stage takes precedence, and stalled steps are read only when there is none. The
    // list counts as a whole or not at all: one entry that is no object discards it, while an
    // object with an unknown step is merely passed over.
    if (stage.empty()) {
      std::string text = get(s, "stalled");
      Json list = core::json::try_parse(text.empty() ? "[]" : text);
      bool ok = !list.is_discarded() && list.is_array();
      if (ok)
        for (const auto& r : list) ok = ok && r.is_object();
      if (ok)
        for (const auto& r : list) {
          const Json* st = member(r, "step");
          if (st && st->is_string() && is_post_step(st->get<std::string>())) stalled.push_back(st->get<std::string>());
        }
    }
    namespace keys = vekra_crawldb::settings;
    // The markers have been read into stage and stalled by now, so they can go. They are erased in
    // the same commit that requeues the URLs, so a failure before it leaves them for the next
    // resume.
    for (auto key : {keys::STOPPED, keys::STOPPED_STAGE, keys::CHECKS_STOPPED, keys::STALLED, keys::CAPPED})
      keys::erase(db, key);
    keys::put(db, keys::RESUMED_AT, now);
    tx.commit();
  }

  // 13. Stop and skip requests.
  listen_for_stop();
  // 14. The options the crawl was started with.
  CrawlOptions o = crawl_opts(run);
  const std::string start = get(s, "start");
  if (o.url.empty()) o.url = start;

  // 15. Whether to crawl, and where the post-crawl stages begin.
  const bool at_step = is_post_step(stage);
  // The crawler is skipped only when nothing is queued and a later stage is known to go on with.
  // With a stopped stage and 5 URLs queued it runs, and first keeps its default, so the stages
  // begin at rendering again.
  const bool skip_crawl = (at_step || !stalled.empty()) && queued == 0;
  std::string first = "rendering";
  if (at_step && queued == 0) {
    first = stage;
  } else if (!stalled.empty() && queued == 0) {
    // Walks POST_STEPS and not the stored list, so the start is the stalled stage that comes first
    // in POST_STEPS, whatever order the stalls were recorded in.
    for (auto p : POST_STEPS)
      if (std::find(stalled.begin(), stalled.end(), p) != stalled.end()) {
        first = std::string(p);
        break;
      }
  }
  const std::string render = core::text::lower(core::text::strip(o.render.empty() ? "off" : o.render));
  const bool rendering = renders(render) && first == "rendering";
  const long n = rendering ? 4 : 3;

  // 16-17. The first step line and the run's tags.
  step(1, n,
       "resuming the crawl of " + start + ": " +
           (skip_crawl ? "every URL is fetched; going on with " + label_of(first)
                       : core::text::group_thousands(queued) + " URLs still to fetch"));
  core::out::tag("RUN", {name});
  core::out::tag("KEPT", {std::to_string(done)});

  // 18. The job record, still under the lock.
  const std::string host = safe_host(start);
  c.JOB["kind"] = "resume";
  c.JOB["host"] = host;
  job_file(run);
  // Released only now that job.json is written, so the next job to take the lock finds this one
  // running. Held any longer, it would keep other jobs waiting for the whole crawl.
  held.unlock();
  memory_watch(run, rendering);

  // 19-21. Agent, access, rate.
  std::string agent = get(s, "agent");
  if (agent.empty()) agent = "vekrabot";
  std::optional<Json> acc = site_access_conf(host);
  Json access = core::json::try_parse(get(s, "access").empty() ? "{}" : get(s, "access"));
  if (access.is_discarded() || !access.is_object()) access = Json::object();
  double keep = MAX_RPS;
  if (auto r = core::text::parse_number(core::text::strip(get(s, "rps"))); r && std::isfinite(*r)) keep = *r;
  double rate = keep;
  // A rate from the command line wins. Without one, an access record with the code rate_limited
  // slows the crawl to at most 0.5: a kept 2.0 becomes 0.5, a kept 0.3 stays. A kept rate that
  // could not be read has already become MAX_RPS.
  if (cli_rps) rate = *cli_rps;
  else if (access.value("code", Json("")) == "rate_limited") rate = std::min(keep, 0.5);
  // The crawl keeps its pace: an own-site crawl resumes above MAX_RPS.
  const double clamped = vekra_settings::pace(rate, o.own_site);
  if (!cli_agent.empty()) agent = cli_agent;

  // 22. The changed rules.
  const Json ch = resume_changes(run, changes);

  // 23. A new rate or agent, kept with the crawl.
  if (cli_rps || !cli_agent.empty()) {
    auto db = vekra_crawldb::open_job(crawl_db(run));
    core::sqlite::Transaction tx(db);
    // Both are stored even if only one was asked for, so the next resume finds the pair this one
    // used, with the rate as it was after the bound.
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::RPS, clamped);
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::AGENT, agent);
    if (db.table_exists("ledger_events"))
      vekra_crawldb::crawler::ledger_note(db, core::time::now(), "speed",
                                          rate_shown(clamped) + " per second, as " + agent + ": Resume With Changes");
    tx.commit();
  }

  // 24-25. Page limit and fetch mode.
  const Json* max_member = member(ch, "max");
  // The changes are asked first because s was read before they were stored; the fetch mode below
  // follows the same order.
  const long long max = max_member ? page_limit(*max_member) : page_limit(Json(get(s, "max_pages")));
  std::string fetch = "http";
  if (const Json* f = member(ch, "fetch"); f && f->is_string() && !f->get<std::string>().empty())
    fetch = f->get<std::string>();
  else if (!get(s, "fetch").empty()) fetch = get(s, "fetch");

  // 26. The crawler, unless nothing is left to fetch.
  if (!skip_crawl) {
    vekra_crawl::Args crawl;
    crawl.start = start;
    crawl.out = run;
    crawl.resume = true;
    crawl.rps = clamped;
    // A 0 given in the changes is passed on to the crawler, while a 0 that comes from the stored
    // setting is left out of the arguments.
    if (max != 0 || max_member) crawl.max = max;
    crawl.chrome = fetch == "chrome";
    crawl.agent = is_agent(agent) ? agent : "vekrabot";
    const std::vector<std::string> argv = module_argv("vekra_crawl", crawl.to_argv());
    EngineOptions eo;
    eo.stop_if = [] { return STOP.n.load() != 0; };
    eo.env["VEKRA_LIVE"] = "1";
    if (acc && !acc->empty()) eo.env["VEKRA_SITE_ACCESS"] = core::json::dumps(*acc);
    engine(argv, eo);
    // A job that is leaving ends here with its result and runs no later stage. A stop without
    // leaving is marked as well, but the stages below still run on what was fetched.
    if (leaving()) {
      mark_stopped(run, "crawling");
      core::out::tag("STOPPED", {left_why()});
      result(run);
      return;
    }
    if (STOP.n.load() != 0) mark_stopped(run, "crawling");
  }

  // 27-28. The post-crawl stages.
  o.chrome = fetch == "chrome";
  std::vector<std::string> only;
  // The stalled stages are handed over by name only when nothing was queued. A resume that had
  // URLs to fetch passes an empty list and begins at rendering.
  if (!stalled.empty() && stage.empty() && queued == 0) only = stalled;
  after_crawl(run, o, n, clamped, host, Prev{std::nullopt, true}, first, only);
}

void job_resume(const Json& opts) {
  // Called on both ways out, so job.json does not outlive the job, whether it finished, left early
  // or threw. An exception goes on to the caller after the clean-up.
  auto clean_up = [] {
    memory_keep();
    remove_job_file();
  };
  try {
    resume_job(opts);
  } catch (...) {
    clean_up();
    throw;
  }
  clean_up();
}

}  // namespace bridge
