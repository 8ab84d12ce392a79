// Answers about running crawls: which jobs run now, one live control
// record appended to a crawl's control.jsonl, and what each image sample
// size would keep. All three read the crawl folders afresh on each call.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/state/run_folder.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The crawl folder of a run argument's last path component below RUNS, or
// nothing when that names no folder holding a crawl database.
std::optional<fs::path> crawl_of(const std::string& run) {
  // Only the last path component counts, so a full path and a bare run name lead to the same
  // folder below RUNS.
  auto f = run_folder(fs::path(run).filename().string());
  // With an error code passed in, a file that cannot be examined gives false instead of an
  // exception.
  std::error_code ec;
  if (!f || !fs::is_regular_file(fs::path(*f) / "crawl.sqlite", ec)) return std::nullopt;
  return fs::path(*f);
}


// The run name without its last two hyphen-separated parts.
std::string stem_of(std::string s) {
  // "shop.example-20250102-0930" becomes "shop.example". A name with a single hyphen loses only
  // that one part, and one without any stays whole.
  for (int i = 0; i < 2; ++i) {
    auto at = s.rfind('-');
    if (at == std::string::npos) break;
    s.erase(at);
  }
  return s;
}

// imgsample tries again after this kind of error and passes every other kind on.
bool is_operational(const core::sqlite::Error& e) { return e.kind() == "OperationalError"; }

}  // namespace

// ---- Running jobs ----------------------------------------------------------------------------

Json running(vekra_paths::Os os, const std::function<std::string(long)>& ps,
             const std::function<bool(const std::string&)>& alive) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ctx().RUNS)) {  // a missing crawls folder fails the call
    std::string n = e.path().filename().string();
    // Names that begin with a dot or an underscore are not taken as crawls.
    if (!n.empty() && n[0] != '.' && n[0] != '_') names.push_back(std::move(n));
  }
  // A directory iterator has no defined order; sorting keeps the answer the same from call to
  // call.
  std::sort(names.begin(), names.end());
  Json out = Json::array();
  for (const auto& name : names) {
    const fs::path d = fs::path(ctx().RUNS) / name;
    std::error_code ec;
    if (!fs::is_regular_file(d / "job.json", ec) || !alive(d.string())) continue;
    // The file can vanish or change between the check above and this read, so an unreadable or
    // malformed job.json skips the crawl and does not fail the list.
    auto text = core::fs::try_read(d / "job.json");
    if (!text) continue;
    Json job = core::json::try_parse(*text);
    if (job.is_discarded() || !job.is_object()) continue;
    long pgid = 0;
    // The group id is preferred. A missing, zero or non-whole value falls through to pid, and if
    // neither serves, pgid stays 0 and no process is looked up.
    for (const char* key : {"pgid", "pid"}) {
      auto it = job.find(key);
      if (it == job.end()) continue;
      if (auto v = whole_number(*it); v && *v != 0) {
        pgid = static_cast<long>(*v);
        break;
      }
    }
    const std::string command = os != vekra_paths::Os::Windows && pgid != 0 ? ps(pgid) : "";
    std::string start;
    try {
      // The short wait keeps one locked database from holding up the whole list; on any database
      // error the start address comes from open_start instead.
      auto db = core::sqlite::open_ro((d / "crawl.sqlite").string(), std::chrono::seconds(2));
      start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START).value_or("");
    } catch (const core::sqlite::Error&) {
      start = open_start(name);
    }
    // The host is sought in three places: job.json, then the start address, then the run name. A
    // start address that cannot be split is ignored, because the name still gives an answer.
    std::string host = core::json::text_member(job, "host");
    if (host.empty()) {
      try {
        host = host_of(start);
      } catch (const core::Error&) {
      }
    }
    if (host.empty()) host = stem_of(name);
    std::string kind = core::json::text_member(job, "kind");
    Json rec = Json::object();
    rec["run"] = name;
    rec["host"] = host;
    rec["pgid"] = pgid;
    // Either sign is enough: the job file names the scheduler, or the command line has the word.
    // On Windows the command is empty, so only the job file decides.
    rec["scheduled"] = core::json::text_member(job, "by") == "scheduler" || command.find(" scheduled") != std::string::npos;
    rec["kind"] = kind.empty() ? "crawl" : kind;
    out.push_back(std::move(rec));
  }
  return out;
}

Json running() {
  auto ps = [](long pid) {
    // A process-status tool that cannot be started fails the whole call.
    return vekra_paths::host().run({"ps", "-o", "command=", "-p", std::to_string(pid)}, 10).out;
  };
  return running(vekra_paths::OS, ps, [](const std::string& d) { return job_alive(d); });
}

// ---- Live control ------------------------------------------------------------------------------

Json crawlctl(const std::string& action, const std::string& run, const std::string& value) {
  // Requests that cannot be carried out are answered with an error member; exceptions are left for
  // a control file that cannot be opened or written.
  auto refuse = [](const std::string& why) { return Json{{"error", why}}; };
  const auto found = crawl_of(run);
  if (!found) return refuse("no such crawl");
  const fs::path d = *found;
  if (!job_alive(d.string())) return refuse("this crawl is not running");
  const std::string v = core::text::strip(value);
  Json rec = Json::object();
  if (action == "exclude") {
    if (v.empty() || core::text::length(v) > 500) return refuse("a pattern is needed");
    // An empty result means the pattern is accepted; otherwise the text is the reason passed on to
    // the user.
    if (std::string why = vekra_crawl::pattern_error(v); !why.empty())
      return refuse("not a valid regular expression: " + why);
    rec["do"] = "exclude";
    rec["pattern"] = v;
  } else if (action == "skip") {
    if (v != "images" && v != "css" && v != "js" && v != "pdf") return refuse("unknown kind of resource");
    rec["do"] = "skip";
    rec["kind"] = v;
  } else if (action == "sample") {
    // "images:5" splits into "images" and "5". Without a colon the whole value becomes the kind
    // and the number stays empty, which no entry of PER matches.
    const auto colon = v.find(':');
    const std::string kind = v.substr(0, colon);
    const std::string num = colon == std::string::npos ? "" : v.substr(colon + 1);
    // The number is compared as text, so "05" or "+5" is refused and the std::stol below can only
    // meet one of these values.
    static const char* const PER[] = {"0", "1", "3", "5", "10", "25", "50", "100"};
    bool ok = false;
    for (const char* p : PER) ok = ok || num == p;
    if (kind != "images" || !ok) return refuse("unknown sample");
    rec["do"] = "sample";
    rec["kind"] = "images";
    rec["per"] = std::stol(num);
  } else {
    return refuse("unknown action");
  }
  rec["t"] = core::time::now();
  // One write of the whole line in append mode: two requests at once each
  // add their own complete line.
  const std::string line = core::json::dumps(rec) + "\n";
  const std::string path = (d / "control.jsonl").string();
  // The first control of a crawl creates the file, and O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  ssize_t w = ::write(fd, line.data(), line.size());
  // Saved before close, which may set errno itself.
  int err = errno;
  ::close(fd);
  // A short write counts as a failure too. It sets no errno, so it is reported as a full disk.
  if (w != static_cast<ssize_t>(line.size()))
    throw std::system_error(w < 0 ? err : ENOSPC, std::generic_category(), "cannot write " + path);
  return {{"ok", true}};
}

// ---- Image sample ----------------------------------------------------------------------------

Json imgsample(const std::string& run, const SampleTries& tries) {
  const auto found = crawl_of(run);
  if (!found) return {{"error", "no such crawl"}};
  const fs::path d = *found;
  static const int SIZES[] = {1, 3, 5, 10, 25, 50, 100};
  const auto& img = vekra_crawl::patterns().img_rx;
  // The attempts share one deadline, so a crawl that keeps its database
  // locked gets the busy answer in about a minute, not forty waits later.
  const double deadline = core::time::monotonic() + tries.deadline;
  // Ends at whichever comes first, the number of attempts or the shared deadline.
  for (int attempt = 0; attempt < tries.attempts; ++attempt) {
    const double left = deadline - core::time::monotonic();
    if (left <= 0) break;
    try {
      // A single wait for the lock never runs past what is left of the deadline.
      const double wait = std::min(tries.busy_timeout, left);
      auto db = core::sqlite::open_ro((d / "crawl.sqlite").string(),
                                      std::chrono::milliseconds(static_cast<long long>(wait * 1000)));
      // Declared inside the attempt, so a try that fails halfway leaves no counts behind for the
      // next one.
      std::unordered_map<std::string, long> count, rank;
      long pages = 0;
      for (const auto& u : vekra_crawldb::pages::html_by_fetch_time(db)) {
        long& seen = count[vekra_crawl::address_group(u)];
        // Pages are numbered from 0 within their address group, in the order they are returned.
        // The largest sample size is 100, so later pages cannot affect any row and get no rank,
        // though they still count as pages.
        if (seen < 100) rank[u] = seen;
        ++seen;
        ++pages;
      }
      std::unordered_map<std::string, long> image_rank;
      auto loads = vekra_crawldb::pages::resources(db);
      while (loads.step()) {
        if (loads.type(0) != core::sqlite::Type::Text || loads.type(1) != core::sqlite::Type::Text) continue;
        auto r = rank.find(loads.text(0));
        if (r == rank.end()) continue;
        const std::string u = loads.text(1);
        auto have = image_rank.find(u);
        // 100 stands for "no rank yet", one above the highest real rank. An image ends with the
        // lowest rank among the pages that load it: with pages ranked 4 and 2 it gets 2. Comparing
        // first spares the pattern search where the rank would not improve.
        const long now = have == image_rank.end() ? 100 : have->second;
        if (r->second < now && img.search(u)) image_rank[u] = r->second;
      }
      // Lets go of the query before its database is closed below.
      loads = {};
      std::unordered_map<std::string, bool> fetched;
      for (const auto& u : vekra_crawldb::pages::fetched_resources(db)) fetched[u] = true;
      db.close();
      Json rows = Json::array();
      for (int n : SIZES) {
        long keep = 0, got = 0;
        for (const auto& [u, r] : image_rank) {
          // Size n covers ranks 0 to n - 1, so an image of rank 2 is left out for size 1 and kept
          // from size 3 upwards.
          if (r >= n) continue;
          ++keep;
          if (fetched.count(u)) ++got;
        }
        rows.push_back({{"n", n}, {"keep", keep}, {"got", got}, {"left", keep - got}});
      }
      return {{"groups", static_cast<long>(count.size())}, {"pages", pages}, {"rows", rows}, {"at", core::time::now()}};
    } catch (const core::sqlite::Error& e) {
      if (!is_operational(e)) throw;
    }
    // Cut to the time left, so the pause does not overrun the deadline either.
    const double pause = std::min(tries.pause, std::max(0.0, deadline - core::time::monotonic()));
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
  }
  return {{"error", "the crawl is busy writing: try again in a minute"}};
}

}  // namespace bridge
