// The crawl job: its entry (settings file, free disk, the property's
// settings, the end-of-job work) and its run (the same-site guard under the
// data lock, the crawl folder and job file, the crawler as a child engine,
// then the post-crawl stages).
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/lookups/lookups.h"
#include "app/bridge/orchestration/orchestration.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_runlog/vekra_runlog.h"
#include "vekra_settings/vekra_settings.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The first try is the plain name, so at most 199 names with a suffix follow it.
constexpr int NAME_TRIES = 200;
constexpr size_t LABEL_MAX = 100;

// Compares ASCII ranges only, so the answer does not depend on the locale and a byte of a UTF-8
// letter is never alphanumeric.
bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Creates the first free folder name; throws for any error but "exists".
std::string make_folder(const std::string& base) {
  // mkdir is both the test and the claim: it fails with EEXIST if the name is taken, so two
  // processes can never get the same folder. Looking first and creating later would leave a gap
  // between them.
  std::string cand = base;
  for (int i = 0; i < NAME_TRIES; ++i) {
    if (::mkdir(cand.c_str(), 0777) == 0) return cand;
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), "cannot create " + cand);
    // The first 100 suffixes are two digits that start from the clock and count up, so at a time
    // ending in 98 they run -98, -99, -00, -01. After those come six random hex digits. A name
    // built in one round is tried in the next.
    char two[8];
    std::snprintf(two, sizeof two, "%02ld", (static_cast<long>(core::time::now()) + i) % 100);
    cand = base + "-" + (i < 100 ? std::string(two) : random_hex3());
  }
  throw core::ExitRequest("Every crawl folder name for " + fs::path(base).filename().string() +
                          " is taken in the crawls folder. Delete old crawls of this site, then start again.");
}

// Joins both lists, keeps the first place of each entry and drops repeats: a, b, a with b, c gives
// a, b, c. A second value that is no array adds nothing, and entries that are not strings are
// skipped.
std::vector<std::string> merged(std::vector<std::string> a, const Json& more) {
  std::vector<std::string> out;
  std::set<std::string> kept;
  for (auto& x : a)
    if (kept.insert(x).second) out.push_back(x);
  if (more.is_array())
    for (const auto& v : more)
      if (v.is_string() && kept.insert(v.get<std::string>()).second) out.push_back(v.get<std::string>());
  return out;
}

using core::json::member;

}  // namespace

// Three random bytes become six lower-case hex digits with leading zeros kept, so the bytes 10,
// 255 and 3 give 0aff03. Fewer bytes than asked for counts as an error.
std::string random_hex3() {
  unsigned char b[3] = {0, 0, 0};
  if (::getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b))
    throw std::system_error(errno, std::generic_category(), "no random bytes for a crawl folder name");
  char out[7];
  std::snprintf(out, sizeof out, "%02x%02x%02x", b[0], b[1], b[2]);
  return out;
}

// The free space below which a crawl stops, 3 GB in decimal units unless the variable is set. A
// value that is no whole number ends the job instead of falling back to the default. Starting
// needs one and a half times this much, see disk_shortage.
long long disk_floor() {
  auto v = env("VEKRA_DISK_STOP_BYTES");
  if (!v) return 3000000000LL;
  const auto n = core::text::parse_int(*v);
  if (!n) throw core::ExitRequest("VEKRA_DISK_STOP_BYTES must be a whole number of bytes, not '" + *v + "'");
  return *n;
}

// ---- Names, arguments and texts ----------------------------------------------------------

std::string run_base(const std::string& host, const std::string& stamp) {
  // Only the part before the first dot is used, or the whole host if it has none. For
  // --my~shop.test the label goes from --my~shop to --my_shop and then to my_shop.
  std::string label = host.substr(0, host.find('.'));
  for (char& c : label)
    if (!(is_alnum(c) || c == '-' || c == '_')) c = '_';
  // Leading signs are dropped so that no folder begins with a dash, which reads like an option, or
  // with an underscore. A label made of nothing else ends up empty and becomes "site".
  size_t lead = 0;
  while (lead < label.size() && !is_alnum(label[lead])) ++lead;
  label = label.substr(lead, LABEL_MAX);
  if (label.empty()) label = "site";
  return label + "-" + stamp;
}

// The first limit that is set wins: a sample hides sections, and sections hide the maximum. So
// sections "blog,shop" with a maximum of 20 reads "only blog and shop", without the 20.
std::string scope_text(const CrawlOptions& a) {
  if (a.sample != 0) return "a sample of " + std::to_string(a.sample) + " HTML pages of each page group";
  if (a.sections && !a.sections->empty()) {
    std::string s = "only ";
    auto pieces = core::text::split(*a.sections, ",");
    for (size_t i = 0; i < pieces.size(); ++i) s += (i ? " and " : "") + pieces[i];
    return s;
  }
  if (a.max != 0) return "up to " + core::text::group_thousands(a.max) + " URLs";
  return "full site";
}

// Translates the job's options into the crawler's command line. It has to run after crawl_job has
// taken the login out of the URL and made the file paths absolute, because it copies them as they
// are.
std::vector<std::string> crawler_args(const CrawlOptions& a, const std::string& run, double rps,
                                      const std::optional<std::string>& compare) {
  vekra_crawl::Args c;
  c.start = a.url;
  c.out = run;
  c.rps = rps;
  c.max = a.max;
  c.sample = a.sample;
  c.sections = a.sections.value_or("");
  c.compare = compare;
  c.external = a.external;
  c.agent = a.agent;
  // A user agent text left over from an earlier choice is passed on only when the agent is
  // "custom".
  if (a.agent == "custom") c.ua = a.ua;
  c.chrome = a.chrome;
  c.from_sitemaps = a.from_sitemaps;
  c.seeds = a.seeds.value_or("");
  // A title setting means something only together with its file, so it is dropped when no file is
  // given; the list below follows the same rule.
  c.seeds_title = !c.seeds.empty() && a.seeds_title;
  c.list_file = a.only_list.value_or("");
  c.list_title = !c.list_file.empty() && a.list_title;
  c.include = a.include;
  c.exclude = a.exclude;
  c.skip_link_positions = a.skip_link_positions.value_or("");
  c.sitemap = a.sitemap;
  c.sitemap_fallback = a.sitemap_fallback.value_or(std::vector<std::string>{});
  c.max_depth = a.max_depth;
  c.skip = a.skip;
  c.drop_params = a.drop_params;
  c.follow_nofollow = a.follow_nofollow;
  c.rewrite = a.rewrite;
  c.lowercase = a.lowercase;
  c.max_url_length = a.max_url_length;
  c.max_query = a.max_query;
  c.max_per_folder = a.max_per_folder;
  // Any other order is not passed on, which leaves the crawler at its own default.
  if (a.order == "depth") c.order = "depth";
  return c.to_argv();
}

// ---- The run ------------------------------------------------------------------------------

void crawl_job(CrawlOptions& a, const std::vector<std::string>& job_args) {
  // Comes first, so that a stop during the preparation is already counted in STOP and not lost.
  listen_for_stop();
  static const core::regex::Regex START(R"(^https?://[^/\s]+)");
  if (!START.match(a.url)) throw core::ExitRequest("the start URL must begin with http:// or https://");
  // A login written in the start URL is the site's Basic login for this
  // crawl; the URL goes on without it, so it is never stored or shown.
  const std::optional<core::url::Login> login = core::url::take_login(a.url);
  // Refused before the run folder is made, so a bad option leaves nothing behind.
  if (!std::isfinite(a.rps)) throw core::UsageError("argument --rps: not a number of URLs per second: " + core::text::format_g(a.rps, 6));
  if (a.max < 0) throw core::UsageError("argument --max: below 0 (0 means no limit)");
  if (a.max_depth < 0) throw core::UsageError("argument --max-depth: below 0 (0 means no limit)");
  // Handles both file options alike, by pointer, because the path is changed in place. An option
  // that is unset or empty is passed over.
  for (auto* file : {&a.seeds, &a.only_list}) {
    if (!*file || (*file)->empty()) continue;
    // The crawler runs in another working folder: it gets the file's full path.
    std::error_code ec;
    const fs::path full = fs::absolute(**file, ec);
    if (!ec) **file = full.string();
    std::ifstream in(**file, std::ios::binary);
    // Opening a directory for reading can succeed on Linux, so that is tested separately.
    if (!in || fs::is_directory(**file, ec))
      throw core::UsageError("cannot read the URL file " + **file + ": check the path and that it is a readable file");
  }
  // The result may differ from a.rps, which is left unchanged so that pace_note can compare the
  // two further down.
  const double rps = vekra_settings::pace(a.rps, a.own_site);
  const std::string host = host_of(a.url);
  Context& c = ctx();

  std::string run;
  {
    // The search for a running crawl, the new folder and its job file belong under one lock. If it
    // were released in between, two starts for the same site could both find nothing running and
    // both go ahead.
    data_lock lock("crawl-start");
    std::lock_guard held(lock);
    Json other = same_site_running(host);
    if (!other.is_null())
      throw core::ExitRequest("A crawl of " + host +
                              " is running now: Vekra never crawls one site twice at once. Start this one when "
                              "it ends, or add it to the queue.");
    run = make_folder((fs::path(c.RUNS) / run_base(host, stamp())).string());
    hold_crawl(run);
    // Set before job_file is called, so that the host is already part of the job's record by then.
    c.JOB["host"] = host;
    core::out::tag_text("RUN", fs::path(run).filename().string());
    job_file(run);
  }
  const std::string name = fs::path(run).filename().string();
  // Normalised once, so " OFF " counts as off for the memory watch and for the number of steps.
  const std::string render = core::text::lower(core::text::strip(a.render));
  memory_watch(run, renders(render) || a.chrome);

  auto [prev, why_not] = previous_crawl(host, name);
  if (prev) core::out::tag_text("CMP", prev->value("label", ""));
  else if (!why_not.empty()) core::out::tag("NOCMP", {why_not});
  // The total shown behind each step number. It must agree with after_crawl, which prints a
  // rendering step as 2/4 and otherwise goes on with the checks as 2/3.
  const long n = renders(render) ? 4 : 3;
  step(1, n, "crawling " + a.url + " at " + rate_shown(rps) + " URL/s, " + scope_text(a));
  // A pace outside the crawl's bounds is said once, not silently changed.
  if (const std::string note = pace_note(a.rps, rps, a.own_site); !note.empty()) core::out::info(note);

  std::optional<Json> secret = allow_conf(host);
  std::optional<Json> acc = site_access_conf(host);
  if (login) {
    // A login from the URL replaces only the user and password of the stored access settings; the
    // other stored fields stay in force for this crawl.
    if (!acc || !acc->is_object()) acc = Json::object();
    (*acc)["user"] = login->user;
    (*acc)["password"] = login->password;
  }
  std::optional<std::string> compare;
  if (prev) compare = (fs::path(c.RUNS) / prev->at("run").get<std::string>()).string();

  EngineOptions o;
  o.stop_if = [] { return STOP.n.load() != 0; };  // the crawler stops as this job does
  o.env["VEKRA_LIVE"] = "1";
  // Handed over in the environment, because a process's arguments are visible in process listings
  // and these settings can hold a password.
  if (acc && !acc->empty()) o.env["VEKRA_SITE_ACCESS"] = core::json::dumps(*acc);
  if (a.robots_draft) {
    std::string draft = draft_file(host);
    std::error_code ec;
    if (fs::exists(draft, ec)) o.env["VEKRA_ROBOTS_DRAFT"] = draft;
  }
  if (a.ignore_robots) o.env["VEKRA_ROBOTS_IGNORE"] = "1";
  if (a.only_list && !a.only_list->empty()) o.env["VEKRA_LIST_KIND"] = "list";
  if (secret && !secret->empty()) o.env["VEKRA_ALLOW_SECRET"] = core::json::dumps(*secret);

  std::vector<std::string> argv = {"vekra_crawl"};
  for (auto& x : crawler_args(a, run, rps, compare)) argv.push_back(std::move(x));
  // A crawler that ends with an error is fatal only if it left no ledger.json. With a ledger there
  // is a crawl to work on, so the exception is dropped and the job goes on below.
  try {
    engine(argv, o);
  } catch (const core::ExitRequest&) {
    std::error_code ec;
    if (!fs::exists(fs::path(run) / "ledger.json", ec)) {
      // Without a ledger, a stop by the user gets its own message in place of the crawler's error.
      if (STOP.n.load() != 0) {
        core::out::tag("STOPPED", {"starting"});
        throw core::ExitRequest("Stopped before any URL was requested");
      }
      throw;
    }
  }

  try {
    auto db = core::sqlite::open_rw(crawl_db(run), false, std::chrono::seconds(30));
    Json list = Json::array();
    // Each argument is masked on its own, as the start URL in the list may still hold the login
    // that was taken out of a.url.
    for (const auto& x : job_args) list.push_back(vekra_runlog::mask(x));
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::JOB_ARGS, core::json::dumps(list));
  } catch (const std::exception&) {
    // A resumed job then reads the options from the run log instead.
  }
  // A stop by itself ends only the crawling: the stages after it still run on what was fetched.
  // Only when leaving() holds does the job return at once, with its result but without those
  // stages.
  if (STOP.n.load() != 0) mark_stopped(run, "crawling");
  if (leaving()) {
    mark_stopped(run, "crawling");
    core::out::tag("STOPPED", {left_why()});
    result(run);
    return;
  }
  // A blocked crawl also gets its result line, but no rendering or checks.
  if (blocked_run(run)) {
    result(run);
    return;
  }
  // The false marks a crawl that was not resumed, so steps such as the IndexNow submission are not
  // held back.
  after_crawl(run, a, n, rps, host, Prev{prev, false});
}

// ---- The entry ----------------------------------------------------------------------------

std::optional<std::string> disk_shortage(unsigned long long free_bytes, long long floor, const std::string& who,
                                         const std::string& starts) {
  // With a floor of 3 GB the need is 4.5 GB. At 4.26 GB free the text says "Only 4.2 GB free", "at
  // least 4.5 GB" and "below 3 GB".
  const double need = 1.5 * static_cast<double>(floor);
  if (static_cast<double>(free_bytes) >= need) return std::nullopt;
  // Tenths of a GB: the free space rounded down, the need rounded up.
  auto tenths = [](double bytes, bool up) {
    // Counts in steps of 0.1 GB. Opposite rounding keeps the two figures from looking equal: 4.49
    // GB free against a need of 4.5 shows as 4.4. The tiny offset stops a floating-point error
    // from pushing an exact value to the next tenth.
    const double t = bytes / 1e8;
    return core::text::format_g((up ? std::ceil(t - 1e-9) : std::floor(t + 1e-9)) / 10, 6);
  };
  std::string free_gb = tenths(static_cast<double>(free_bytes), false);
  // Only the free space is padded, so a full 4 GB reads "4.0", while the need and the floor stay
  // without the zero.
  if (free_gb.find('.') == std::string::npos) free_gb += ".0";
  return "Only " + free_gb + " GB free on the disk: " + who + " " + starts + " with at least " + tenths(need, true) +
         " GB free and stops safely below " + tenths(static_cast<double>(floor), true) + " GB.";
}

// Passes an empty result through unchanged, which tells the caller that there is room enough.
std::optional<std::string> disk_refusal(unsigned long long free_bytes, long long floor) {
  auto said = disk_shortage(free_bytes, floor, "a crawl", "starts");
  if (said) *said += " Free some space first, then start it again.";
  return said;
}

// Takes its own copy of the options, because the saved settings are merged into them below. The
// checks before the merge all come before any folder exists, so a refusal leaves nothing to tidy
// up.
void job_crawl(CrawlOptions a, const std::vector<std::string>& job_args) {
  Json settings;
  try {
    settings = vekra_settings::load(ctx().DATA);
  } catch (const core::Error& e) {
    // Damaged text: the sentence names the file and both ways out.
    if (e.kind() == "ValueError") throw core::ExitRequest(vekra_settings::unreadable_sentence(ctx().DATA, e.what()));
    throw core::ExitRequest(std::string("crawl-settings.json cannot be read: ") + e.what());
  } catch (const std::exception& e) {
    throw core::ExitRequest(std::string("crawl-settings.json cannot be read: ") + e.what());
  }
  auto problems = vekra_settings::validate(settings);
  if (!problems.empty()) {
    std::string msg;
    // Shows the first three problems at most, joined by semicolons, to keep the message readable.
    for (size_t i = 0; i < problems.size() && i < 3; ++i) msg += (i ? "; " : "") + problems[i];
    throw core::ExitRequest("crawl-settings.json: " + msg);
  }
  const long long floor = disk_floor();
  std::error_code ec;
  // If the free space cannot be read, the check is skipped and the crawl may start.
  auto space = fs::space(ctx().RUNS, ec);
  if (!ec)
    if (auto refusal = disk_refusal(space.available, floor)) throw core::ExitRequest(*refusal);
  // A render setting that cannot be read would fail only after the whole
  // crawl: refuse it now, before any folder exists.
  check_render(a.render);

  Json eff = vekra_settings::for_property(settings, host_of(a.url));
  // Options typed for this crawl come first and the saved ones for the site are added behind them,
  // without repeats. The saved lists extend the typed ones and never replace them.
  a.exclude = merged(a.exclude, member(eff, "exclude"));
  {
    // The option is one text with commas, so it is split, merged and joined again. "nav,,footer"
    // with saved footer and aside becomes "nav,footer,aside"; the empty piece is dropped.
    std::vector<std::string> pieces;
    if (a.skip_link_positions)
      for (auto& p : core::text::split(*a.skip_link_positions, ","))
        if (!p.empty()) pieces.push_back(p);
    auto all = merged(pieces, member(eff, "skip_link_positions"));
    std::string joined;
    for (size_t i = 0; i < all.size(); ++i) joined += (i ? "," : "") + all[i];
    a.skip_link_positions = joined;
  }
  Json checks = member(eff, "checks");
  // A value that is missing or no object becomes an empty object, so later code can look up
  // switches without testing the type.
  a.check_switches = checks.is_object() ? checks : Json::object();
  a.sitemap = merged(a.sitemap, member(eff, "sitemaps"));
  a.sitemap_fallback = merged(a.sitemap_fallback.value_or(std::vector<std::string>{}), member(eff, "sitemap_fallbacks"));

  // Must run however the job ends, or the job file would stay behind as if the crawl were still
  // running. Early failures happen before that file is recorded, so its entry may be missing. The
  // error code keeps a failed removal from throwing over the job's own error.
  auto end_of_job = [] {
    memory_keep();
    auto f = ctx().JOB.find("file");
    std::error_code rm;
    if (f != ctx().JOB.end() && f->is_string()) fs::remove(f->get<std::string>(), rm);
  };
  try {
    crawl_job(a, job_args);
  } catch (...) {
    // Cleans up first and then passes on the same exception, so the caller still sees the original
    // message and exit code.
    end_of_job();
    throw;
  }
  end_of_job();
}

}  // namespace bridge
