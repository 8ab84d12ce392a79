// The tools that act: start a crawl (with the person's yes, carried by a
// confirm token), stop one, diagnose one, run a watch crawl with its checks
// and alerts, read and change the crawl settings, and delete a crawl (again
// only with a token).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/errors.h"
#include "core/json.h"
#include "core/liveness.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "core/url_normal.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_diagnose/vekra_diagnose.h"
#include "vekra_mcp/tools.h"
#include "vekra_mcp/vekra_mcp.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_settings/vekra_settings.h"

namespace vekra_mcp {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return core::text::valid_utf8(ss.str());
}

// The last n characters of a text.
std::string tail(const std::string& s, size_t n) {
  const size_t len = core::text::length(s);
  if (len <= n) return s;
  return s.substr(core::text::cut_offset(s, len - n));
}

// A number as the messages write it: whole numbers with commas between
// groups of three digits, others with their fraction.
std::string grouped_number(const Json& v) {
  if (v.is_number_integer()) return core::text::group_thousands(v.get<int64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return core::json::float_repr(d);
    const double ip = std::trunc(d);
    std::string frac = core::json::float_repr(std::fabs(d - ip));
    const std::string whole_part =
        (d < 0 && ip == 0 ? "-" : "") + core::text::group_thousands(static_cast<int64_t>(ip));
    const size_t dot = frac.find('.');
    return whole_part + (dot == std::string::npos ? ".0" : frac.substr(dot));
  }
  return cap(v);
}

// A JSON value's truth, as the tools test "present and not empty".
bool truthy(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return true;
}

Json member(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? Json(nullptr) : *it;
}

std::string text_arg(const Args& a, const char* name) {
  const Json x = detail::arg(a, name, nullptr);
  return x.is_string() ? x.get<std::string>() : "";
}

// The engine's child processes see the server's folders.
std::map<std::string, std::optional<std::string>> folders_env(const Setup& s) {
  return {{"VEKRA_RUNS", s.runs.string()}, {"VEKRA_DATA", s.data.string()}};
}

}  // namespace

// ---- the trash -----------------------------------------------------------------------

std::string trash(const fs::path& folder, const TrashPlace& t) {
  if (t.mac && t.trash_env.empty() && t.script) {
    static constexpr const char* SCRIPT =
        "ObjC.import(\"Foundation\"); function run(argv) { return "
        "$.NSFileManager.defaultManager.trashItemAtURLResultingItemURLError($.NSURL.fileURLWithPath(argv[0]), null, "
        "null) ? \"ok\" : \"no\" }";
    const core::process::Result r = t.script({"/usr/bin/osascript", "-l", "JavaScript", "-e", SCRIPT, folder.string()});
    if (r.timed_out) throw core::Error("TimeoutExpired", "the system Trash did not answer within 60 seconds");
    if (r.code == 0 && !present(folder)) return "the Trash";
  }
  const auto move = [&](const fs::path& from, const fs::path& to) {
    if (t.move) return t.move(from, to);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  const std::string refused = "cannot delete " + folder.filename().string() + ": ";
  const fs::path place = t.trash_env.empty() ? t.data / "trash" : fs::path(t.trash_env);
  std::error_code ec;
  fs::create_directories(place, ec);
  if (ec) throw ToolError(refused + "the trash folder " + place.string() + " cannot be made (" + ec.message() + ")");
  const fs::path dest =
      place / (folder.filename().string() + "-" + std::to_string(static_cast<int64_t>(std::floor(t.now))));
  ec = move(folder, dest);
  if (!ec) return dest.string();
  const fs::path parent = folder.parent_path();
  if (ec != std::errc::cross_device_link)
    throw ToolError(refused + "it cannot be moved to " + dest.string() + " (" + ec.message() +
                    "); it stays where it was: check that the folder " + parent.string() + " is writable");
  // The trash is on another drive: the folder is copied there and removed.
  // It is first renamed within its own folder, which tells whether it may
  // leave it at all: a read-only crawls folder keeps the crawl, and no copy
  // is left in the trash.
  const fs::path leaving = parent / ("." + folder.filename().string() + ".deleting");
  if (ec = move(folder, leaving); ec)
    throw ToolError(refused + "the folder " + parent.string() + " does not let it go (" + ec.message() +
                    "); it stays where it was: make that folder writable, then call delete_crawl again");
  try {
    fs::copy(leaving, dest, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  } catch (const fs::filesystem_error& e) {
    std::error_code ignored;
    fs::remove_all(dest, ignored);
    move(leaving, folder);
    throw ToolError(refused + "it could not be copied to " + dest.string() + " (" + e.code().message() +
                    "); it stays where it was");
  }
  fs::remove_all(leaving, ec);
  if (ec)
    throw ToolError(refused + "it was copied to " + dest.string() + ", but " + leaving.string() +
                    " could not be removed whole (" + ec.message() + "): remove it by hand");
  return dest.string();
}

namespace detail {

// ---- start_crawl ------------------------------------------------------------------------

namespace {

// The first free log name of this second: a start in the same second as
// another waits for the next second, so it never empties another crawl's log.
fs::path new_log(const fs::path& folder) {
  for (;;) {
    const fs::path p = folder / ("crawl-" + core::time::chicago_stamp(core::time::now(), "%Y%m%d-%H%M%S") + ".log");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    if (errno != EEXIST) throw core::Error("OSError", "cannot create " + p.string() + ": " + std::strerror(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::optional<std::string> run_name(const std::string& log) {
  std::optional<std::string> name;
  for (const auto& line : core::text::splitlines(log))
    if (line.rfind("@RUN ", 0) == 0) name = core::text::strip(line.substr(line.find(' ') + 1));
  return name;
}

// The host name of a URL as the resolver is asked it (no brackets, no
// port), "" when it has none.
std::string name_of(const std::string& url) {
  const auto parts = core::url::split(url);
  if (!parts || !parts->has_authority) return "";
  std::string host = parts->host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// The running crawl of the site `host` (as host_of gives it), if any.
std::optional<std::string> running_crawl_of(const fs::path& runs, const std::string& host) {
  std::error_code ec;
  if (!fs::is_directory(runs, ec)) return std::nullopt;
  for (const auto& e : fs::directory_iterator(runs, ec)) {
    const std::string n = e.path().filename().string();
    if (!crawl_id_ok(n) || !job_of(runs, n)) continue;
    try {
      core::sqlite::Db db = db_of(runs, n);
      const Json site = head(n, db)["site"];
      if (site.is_string() && host_of(site.get<std::string>()) == host) return n;
    } catch (const std::exception&) {
      // A crawl just begun may not have its settings yet: it names no site.
    }
  }
  return std::nullopt;
}

}  // namespace

Tool start_crawl(Server& s) {
  return {
      "start_crawl",
      "FETCHES FROM THE WEB: starts a crawl of a site with the settings file (its defaults, the property's own "
      "settings, and the exclusion list every crawl uses). Two calls. The first, without confirm_token, starts "
      "nothing: it returns what the crawl would do and a confirm_token. Show that to the person and ask. Call again "
      "with the token only after the person says yes in this conversation; never on your own. The crawl then runs on "
      "this computer, apart from this conversation; list_crawls shows it running, stop_crawl stops it.",
      {required("url"), optional("confirm_token", Type::String, nullptr, true)},
      // Each confirmed call starts another crawl of the site, which fetches
      // from it and adds a crawl folder; what is stored stays.
      {{"read_only_hint", false}, {"destructive_hint", false}, {"idempotent_hint", false}, {"open_world_hint", true}},
      [&s](const Args& a, Call&) -> Json {
        const Setup& su = s.setup();
        std::string url = core::text::strip(a["url"].get<std::string>());
        if (url.find("://") == std::string::npos) url = "https://" + url;
        // As the command line takes a start URL: an http or https address
        // of a valid host. One that does not parse ("[", a host of dots such
        // as "../../etc/passwd" makes) gets no plan and no token.
        const auto normal =
            (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) ? core::url::normalize(url) : std::nullopt;
        const std::string host = normal ? host_of(url) : "";
        // A host is labels between dots: none of them empty.
        if (!normal || host.find('.') == std::string::npos || host.front() == '.' ||
            host.find("..") != std::string::npos)
          throw ToolError("url is a site, for example https://www.example.com/");
        const Json settings = vekra_settings::load(su.data);
        const auto problems = vekra_settings::validate(settings);
        if (!problems.empty())
          throw ToolError("the settings file has problems; fix them with set_settings first: " +
                          core::text::join(problems, "; "));
        const Json eff = vekra_settings::for_property(settings, host);
        const std::vector<std::string> args = vekra_settings::bridge_args(url, eff);
        // One crawl of a site at a time: a second one would not start, so
        // no plan or token is given for it.
        const auto refuse_running = [&] {
          if (const auto busy = running_crawl_of(su.runs, host))
            throw ToolError("a crawl of " + host + " is running now (" + *busy +
                            "): start another when it ends, or stop it with stop_crawl");
        };
        const std::string token = text_arg(a, "confirm_token");
        if (token.empty()) {
          refuse_running();
          double speed = 0;
          for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--rps") speed = core::text::parse_number(args[i + 1]).value_or(0);
          const Json max_urls = member(eff, "max_urls");
          const Json render = eff.contains("render") ? eff["render"] : Json("off");
          Json plan = {{"url", url},
                       {"property", host},
                       {"speed_urls_per_second", speed},
                       {"max_urls", truthy(max_urls) ? max_urls : Json("no limit")},
                       {"render", render},
                       {"agent", truthy(member(eff, "agent")) ? eff["agent"] : Json("vekrabot")},
                       {"robots", eff.contains("robots") ? eff["robots"] : Json("respect")},
                       {"exclusion_list", member(eff, "exclude")},
                       {"skip_link_positions",
                        truthy(member(eff, "skip_link_positions")) ? eff["skip_link_positions"] : Json::array()},
                       {"check_switches", truthy(member(eff, "checks")) ? eff["checks"] : Json::object()},
                       {"settings", eff}};
          Json running = Json::array();
          std::error_code ec;
          if (fs::is_directory(su.runs, ec)) {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(su.runs)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            for (const auto& n : names)
              if (job_of(su.runs, n)) running.push_back(n);
          }
          if (const auto view = slots_now(su); view && truthy(*view)) {
            const bool renders = render.is_string() && render != "off" && render != "0" && render != "";
            plan["slots"] = {{"crawls_at_once", member(*view, "at_once")},
                             {"running", member(*view, "running").size()},
                             {"free_slots", member(*view, "free_slots")},
                             {"free_memory_mb", member(*view, "free_mb")},
                             {"memory_needed_mb", member(member(*view, "need"), renders ? "on" : "off")}};
          }
          // A host without an address gives a crawl that fetches nothing.
          const std::string name = name_of(url);
          const bool found = name.empty() || su.resolves(name);
          plan["host_resolves"] = found;
          if (!found)
            plan["problem"] = "the host " + name +
                              " does not resolve (no address for it): the crawl would fetch nothing; check the URL";
          const std::string confirm = s.tokens().make("start_crawl", {{"url", url}, {"args", args}});
          const Json exclude = member(eff, "exclude");
          std::string ask = "Start a crawl of " + url + " at " + core::text::format_g(speed, 6) + " URLs per second";
          if (truthy(exclude)) ask += ", leaving out " + std::to_string(exclude.size()) + " excluded patterns";
          ask += "?";
          if (!found) ask += " Note: the host " + name + " does not resolve, so the crawl would fetch nothing.";
          return {{"started", false},
                  {"plan", plan},
                  {"already_running", running},
                  {"confirm_token", confirm},
                  {"ask", ask}};
        }
        // The person said yes to one site: a token sent with another URL
        // starts nothing, and stays valid for the URL it was given for.
        const std::optional<Json> taken = s.tokens().take(token, "start_crawl", [&](const Json& what) {
          return what.is_object() && what.contains("url") && what["url"] == url;
        });
        if (!taken)
          throw ToolError("this token was given for another URL (it stays valid for that one): call start_crawl with " +
                          url + " and no token, and ask the person");
        const Json& what = *taken;
        // Crawls at Once holds for starts sent at once, to this server or to
        // another on the same data folder: the look at the running crawls
        // and the new crawl's job record are made under one lock, so each
        // start counts the ones started before it.
        vekra_paths::DataLock slots_lock(su.data.string(), "crawl-slots");
        std::lock_guard slots_held(slots_lock);
        refuse_running();
        const std::vector<std::string> stored = what["args"].get<std::vector<std::string>>();
        if (const auto view = slots_now(su); view && truthy(*view)) {
          const Json free = member(*view, "free_slots");
          if (free.is_number() && free.get<double>() <= 0)
            throw ToolError(std::to_string(member(*view, "running").size()) + " crawls run now and Crawls at Once is " +
                            cap(member(*view, "at_once")) +
                            " (Settings \xE2\x80\xBA Crawl): start this one when one ends; list_crawls shows them");
          const Json free_mb = member(*view, "free_mb");
          if (free_mb.is_number()) {
            bool renders = false;
            for (size_t i = 0; i + 1 < stored.size(); ++i)
              if (stored[i] == "--render")
                renders = stored[i + 1] != "off" && stored[i + 1] != "0" && !stored[i + 1].empty();
            const Json need = member(member(*view, "need"), renders ? "on" : "off");
            const Json reserve = member(*view, "reserve_mb");
            const bool critical = member(*view, "critical") == true;
            const double short_by = free_mb.get<double>() - (need.is_number() ? need.get<double>() : 0);
            if (critical || (reserve.is_number() && short_by < reserve.get<double>()))
              throw ToolError("Waiting for memory: " + grouped_number(free_mb) + " MB free, this crawl needs about " +
                              grouped_number(need) + " MB. Vekra keeps " + grouped_number(reserve) +
                              " MB free for this computer and the crawls running now; start it when there is enough");
          }
        }
        const fs::path folder = su.data / "mcp";
        fs::create_directories(folder);
        const fs::path log = new_log(folder);
        core::process::Options o;
        o.argv = {su.program, "crawl"};
        o.argv.insert(o.argv.end(), stored.begin(), stored.end());
        o.cwd = su.here.string();
        o.env = folders_env(su);
        o.env["VEKRA_STARTED_BY"] = "mcp";
        o.stdin_from = core::process::Stream::Null;
        o.stdout_to = core::process::Stream::File;
        o.stdout_path = log.string();
        o.stdout_append = true;
        o.merge_stderr = true;
        o.new_session = true;
        core::process::Child child(o);
        child.release();  // the crawl outlives this server
        const double t0 = core::time::monotonic();
        std::optional<std::string> name;
        while (!name && core::time::monotonic() - t0 < su.run_wait) {
          std::this_thread::sleep_for(std::chrono::duration<double>(su.run_poll));
          name = run_name(read_text(log));
          if (!name && child.poll()) break;
        }
        // A crawl that goes on is reaped when it ends, so a long-serving
        // server keeps no finished crawl as a zombie.
        if (!child.poll()) {
          const pid_t pid = child.pid();
          std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        }
        if (!name) {
          const std::string last = core::text::strip(tail(read_text(log), 800));
          throw ToolError("the crawl did not start: " + (last.empty() ? std::string("no output") : last));
        }
        // The crawl names its run and writes its job record under the
        // engine's "crawl-start" lock: taking it once waits for the record.
        {
          vekra_paths::DataLock started(su.data.string(), "crawl-start");
          std::lock_guard record_written(started);
        }
        return {{"started", true},
                {"crawl_id", *name},
                {"url", what["url"]},
                {"log", log.string()},
                {"note",
                 "The crawl runs on this computer. list_crawls shows it as running; stop_crawl stops it; "
                 "diagnose_crawl reads it when it ends."}};
      }};
}

// ---- stop_crawl and diagnose_crawl --------------------------------------------------------------

Tool stop_crawl(Server& s) {
  return {"stop_crawl",
          "Stops a running crawl, as the window's Stop does: the crawl keeps what it fetched, is marked Stopped, and "
          "the checks run on what is stored. Call it again to end the checks too. Fetches nothing.",
          {required("crawl_id")},
          // The crawl keeps what it fetched; a second call ends its checks too.
          {{"read_only_hint", false},
           {"destructive_hint", false},
           {"idempotent_hint", false},
           {"open_world_hint", false}},
          [&s](const Args& a, Call&) -> Json {
            const std::string id = a["crawl_id"].get<std::string>();
            if (!crawl_id_ok(id)) throw ToolError(std::string(CRAWL_ID_RULE));
            const auto rec = job_of(s.setup().runs, id);
            if (!rec) throw ToolError(id + " is not running");
            const std::string missed = "the stop did not reach the crawl: ";
            const auto pgid = whole(member(*rec, "pgid"));
            if (!pgid) throw ToolError(missed + "the job record names no process group (pgid)");
            const auto pid = whole(member(*rec, "pid"));
            // The group number is plain data from job.json: 0, 1 and below
            // address this server's own group (often its client's too), init
            // or every process, so only the group the live job leads is signalled.
            if (!core::process::signalable(*pgid))
              throw ToolError(missed + "the job record names no process group of its own (pgid " +
                              std::to_string(*pgid) + ")");
            if (*pgid == static_cast<int64_t>(::getpgrp()))
              throw ToolError(missed + "the job record names this server's own process group");
            if (!pid || *pid <= 0 || *pid != *pgid)
              throw ToolError(missed + "the process group " + std::to_string(*pgid) +
                              " is not the one the job leads (pid " + (pid ? std::to_string(*pid) : "none") + ")");
            if (vekra_paths::WIN ? ::kill(static_cast<pid_t>(*pgid), SIGTERM) != 0
                                 : ::killpg(static_cast<pid_t>(*pgid), SIGTERM) != 0)
              throw ToolError(missed + std::strerror(errno));
            return {{"crawl_id", id},
                    {"stopping", true},
                    {"note",
                     "The crawl ends its current stage, keeps what it has, then runs the checks; stop_crawl "
                     "again ends them."}};
          }};
}

Tool diagnose_crawl(Server& s) {
  return {"diagnose_crawl",
          "What went wrong with a crawl and which setting to change: reads its log (every URL in the order it was "
          "fetched), URL states, responses, settings and a sample of its HTML. Finds runs of 429 or 503 answers (the "
          "site asking to slow down), 403 to VekraBot, robots.txt blocks, pages whose text needs JavaScript while "
          "rendering was off, and too few pages, with the limit or rule that left them out. Each problem names the "
          "setting of the settings file to change (set_settings). Reads files only.",
          {required("crawl_id")},
          reads_only(),
          [&s](const Args& a, Call&) -> Json {
            const std::string id = a["crawl_id"].get<std::string>();
            const fs::path dir = crawl_dir(s.setup().runs, id);
            Json out;
            {
              core::sqlite::Db db = db_of(s.setup().runs, id);
              out = head(id, db);
            }
            const Json diag = vekra_diagnose::diagnose(dir);
            for (auto it = diag.begin(); it != diag.end(); ++it) out[it.key()] = it.value();
            const bool running = job_of(s.setup().runs, id).has_value();
            out["running"] = running;
            if (running) out["note"] = "The crawl is still running: this is what it shows so far.";
            return out;
          }};
}

// ---- watch ------------------------------------------------------------------------------------

namespace {

// The crawl folders a watch of this process has claimed, so that two watches
// in the same minute never share one.
std::mutex claimed_mu;
std::set<std::string> claimed;

struct Ran {
  int code = 0;
  std::string err;  // the last 64 KiB of standard error
};

// Runs one engine module to its end, reading its output as it comes:
// `line` gets each line of standard output, `quiet` is called after 20
// seconds without one.
Ran run_module(const Setup& su, Call& call, std::vector<std::string> argv,
               std::map<std::string, std::optional<std::string>> env,
               const std::function<void(const std::string&)>& line, const std::function<void()>& quiet) {
  core::process::Options o;
  o.argv = std::move(argv);
  o.cwd = su.here.string();
  o.env = std::move(env);
  o.stdin_from = core::process::Stream::Null;
  o.stdout_to = core::process::Stream::Pipe;
  o.stderr_to = core::process::Stream::Pipe;
  core::process::Child child(o);
  if (call.child) call.child(child.pid(), true);
  core::process::Fd err = child.take_stderr();
  std::string err_text;
  std::thread reader([&] {
    char buf[8192];
    for (ssize_t n; (n = ::read(err.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);) {
      if (n < 0) continue;
      err_text.append(buf, static_cast<size_t>(n));
      if (err_text.size() > (128u << 10)) err_text.erase(0, err_text.size() - (64u << 10));
    }
  });
  std::string text;
  for (;;) {
    const auto r = child.read_line(text, 20);
    if (r == core::process::Child::Read::Eof) break;
    if (r == core::process::Child::Read::Timeout) {
      if (quiet) quiet();
      continue;
    }
    if (line) line(text);
  }
  Ran ran;
  ran.code = child.wait();
  reader.join();
  if (call.child) call.child(child.pid(), false);
  ran.err = core::text::valid_utf8(err_text);
  return ran;
}

// The most a watch list may hold: far more than any list of watched pages.
constexpr std::uintmax_t WATCH_LIST_BYTES = 16u << 20;

// Refuses a watch list that is not a file of URLs, one per line (blank
// lines aside), naming the first line that is not one by its number, before
// anything is fetched or copied. The refusal quotes nothing of the file: a
// path the agent names may be any file of this machine (its secrets too).
void watch_list_urls(const std::string& list) {
  static const std::string RULE = "watch_list_path must be a file of URLs, one per line";
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(list, ec);
  if (ec || size > WATCH_LIST_BYTES)
    throw ToolError(RULE + ": " + list + " is " + (ec ? "not readable" : "larger than 16 MB"));
  std::ifstream in(list, std::ios::binary);
  if (!in) throw ToolError(RULE + ": " + list + " is not readable");
  std::string line;
  size_t urls = 0;
  for (size_t n = 1; std::getline(in, line); ++n) {
    if (n == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    const std::string t = core::text::strip(line);
    if (t.empty()) continue;
    const bool url = (t.starts_with("http://") || t.starts_with("https://")) && t.size() > 8 &&
                     t.find_first_of(" \t\v\f") == std::string::npos && core::text::valid_utf8(t) == t;
    if (!url) throw ToolError(RULE + ": line " + std::to_string(n) + " of " + list + " is not a URL");
    ++urls;
  }
  if (urls == 0) throw ToolError(RULE + ": " + list + " holds no URL");
}

}  // namespace

Tool watch(Server& s) {
  return {
      "watch",
      "FETCHES FROM THE WEB: runs a watch crawl of a site (only the listed pages, no discovery, polite rate), then the "
      "checks and the alert rules against the previous crawl, and returns the alert summary. It and start_crawl are "
      "the tools that touch the network. Takes about a minute per 150 pages.",
      {required("site_url"), required("watch_list_path"), required("previous_crawl_id"),
       optional("rps", Type::Number, 2.0)},
      // Each call fetches the listed pages again into a new watch crawl.
      {{"read_only_hint", false}, {"destructive_hint", false}, {"idempotent_hint", false}, {"open_world_hint", true}},
      [&s](const Args& a, Call& call) -> Json {
        const Setup& su = s.setup();
        const std::string site = a["site_url"].get<std::string>();
        const std::string list = a["watch_list_path"].get<std::string>();
        const std::string previous = a["previous_crawl_id"].get<std::string>();
        const double rps = arg(a, "rps", 2.0).get<double>();
        std::error_code ec;
        if (!fs::is_regular_file(list, ec)) throw ToolError("watch_list_path must be a file of URLs, one per line");
        watch_list_urls(list);
        const fs::path prev = crawl_dir(su.runs, previous);
        const std::string prev_name = prev.filename().string();
        const std::string id = prev_name.substr(0, prev_name.find('-')) + "-" +
                               core::time::chicago_stamp(su.now(), "%Y%m%d-%H%M") + "-watch";
        const fs::path out = su.runs / id;
        {
          std::lock_guard lock(claimed_mu);
          if (claimed.count(id) || present(out))
            throw ToolError("a crawl named " + id +
                            " exists already (one watch crawl a minute for a site): call watch again in a minute");
          claimed.insert(id);
        }
        struct Release {
          std::string id;
          ~Release() {
            std::lock_guard lock(claimed_mu);
            claimed.erase(id);
          }
        } release{id};
        double step = 0;
        auto tell = [&](const std::string& message, std::optional<double> total = std::nullopt) {
          if (call.progress) call.progress(step, total, message);
        };
        auto env = folders_env(su);
        struct Child {
          std::string module;
          std::vector<std::string> args;
          std::string doing;
        };
        const std::vector<Child> children = {
            {"vekra_crawl",
             {site, out.string(), "--list", list, "--rps", core::json::float_repr(rps)},
             "fetching the watched pages of " + site},
            {"vekra_checks", {out.string()}, "running the checks on " + id},
            {"vekra_alerts", {prev.string(), out.string(), "--watch", list}, "comparing " + id + " with " + previous}};
        for (const auto& c : children) {
          step += 1;
          tell(c.doing);
          auto child_env = env;
          if (c.module == "vekra_crawl") child_env["VEKRA_LIVE"] = "1";
          std::vector<std::string> argv = {su.program, c.module};
          argv.insert(argv.end(), c.args.begin(), c.args.end());
          double last_told = core::time::monotonic();
          const Ran r = run_module(
              su, call, argv, child_env,
              [&](const std::string& text) {
                if (c.module != "vekra_crawl" || text.rfind("@Q\t", 0) != 0 || !call.progress) return;
                const auto f = core::text::split(text.substr(3), "\t");
                if (f.size() < 2) return;
                const auto done = core::text::parse_int(f[0]);
                const auto queued = core::text::parse_int(f[1]);
                if (!done || !queued) return;
                const double now = core::time::monotonic();
                if (now - last_told < 1 && *queued != 0) return;  // at most one report a second
                last_told = now;
                step += 1;
                tell("fetched " + std::to_string(*done) + " of " + std::to_string(*done + *queued) + " pages");
              },
              [&] {
                step += 1;
                tell("still " + c.doing);
              });
          if (r.code != 0) throw ToolError(c.module + " failed: " + tail(r.err, 800));
        }
        const Json summary = core::json::load_file((out / "alerts" / "summary.json").string());
        return {{"crawl_id", id}, {"previous_crawl_id", previous}, {"site", site}, {"summary", summary}};
      }};
}

// ---- the settings tools ---------------------------------------------------------------------------

namespace {

// The host a property names; an address that does not parse (a stray "[")
// is the agent's to mend, told as such.
std::string property_host(const std::string& p) {
  const std::string url = p.find("://") != std::string::npos ? p : "https://" + p;
  if (!core::url::normalize(url))
    throw ToolError("property must be a site's host or address, such as example.com: " + core::text::cut(p, 200) +
                    " is not one");
  return host_of(url);
}

Json settings_answer(const Setup& su, const Json& settings, const std::string& host) {
  Json names = Json::object();
  for (const auto& k : vekra_settings::KEYS()) names[k.name] = k.help;
  Json out = {{"file", vekra_settings::path(su.data).string()},
              {"exclude", settings["exclude"]},
              {"defaults", settings["defaults"]},
              {"properties", settings["properties"]},
              {"settings", names},
              {"problems", vekra_settings::validate(settings)}};
  if (!host.empty()) {
    out["property"] = host;
    out["applies"] = vekra_settings::for_property(settings, host);
  }
  return out;
}

Json load_for_reading(const Setup& su) {
  try {
    return vekra_settings::load(su.data);
  } catch (const core::Error& e) {
    if (e.kind() != "ValueError") throw;
    throw ToolError("crawl-settings.json is not valid JSON: " + std::string(e.what()));
  }
}

}  // namespace

Tool get_settings(Server& s) {
  return {"get_settings",
          "The crawl settings (one plain JSON file, crawl-settings.json in Vekra's folder): the exclusion list every "
          "crawl uses, the defaults, and each property's own settings and check switches. With property, also what "
          "one crawl of it would use. Lists every setting name with what it does. Reads one file.",
          {optional("property", Type::String, nullptr, true)},
          reads_only(),
          [&s](const Args& a, Call&) -> Json {
            const Json settings = load_for_reading(s.setup());
            const std::string p = text_arg(a, "property");
            return settings_answer(s.setup(), settings, p.empty() ? "" : property_host(p));
          }};
}

Tool set_settings(Server& s) {
  Param exclude = optional("exclude", Type::Array, nullptr, true);
  exclude.items = Type::String;
  return {
      "set_settings",
      "Changes the crawl settings file. changes: {setting: value} for the defaults, or for one property when "
      "property is given; a value of null removes the setting. exclude: when given, replaces the exclusion list "
      "every crawl uses (regex patterns). Check switches are the setting checks: {\"off\": [check IDs or "
      "categories], \"level\": {check ID: \"Must fix\" or \"Review\"}}. Nothing is written when any value is "
      "wrong: the answer names it. Starts nothing.",
      {optional("changes", Type::Object, nullptr, true), optional("property", Type::String, nullptr, true), exclude},
      // A change replaces a setting's value, null removes it, exclude replaces
      // the whole list: the same changes again leave the file as it was.
      {{"read_only_hint", false}, {"destructive_hint", true}, {"idempotent_hint", true}, {"open_world_hint", false}},
      [&s](const Args& a, Call&) -> Json {
        const Setup& su = s.setup();
        const std::string p = text_arg(a, "property");
        std::string host;
        if (!p.empty()) {
          host = property_host(p);
          if (host.find('.') == std::string::npos) throw ToolError("property is a host, for example example.com");
        }
        // One read-modify-write under the settings file's lock: calls sent
        // at once (to this server or to others on the same data folder)
        // each change the file as the one before them left it.
        const Json saved = vekra_settings::update(su.data, [&](Json& settings) {
          Json& target = host.empty() ? settings["defaults"] : settings["properties"][host];
          if (!target.is_object()) target = Json::object();
          const Json changes = arg(a, "changes", nullptr);
          if (changes.is_object())
            for (auto it = changes.begin(); it != changes.end(); ++it) {
              if (it.value().is_null()) target.erase(it.key());
              else target[it.key()] = it.value();
            }
          if (!host.empty() && settings["properties"][host].empty()) settings["properties"].erase(host);
          if (const Json ex = arg(a, "exclude", nullptr); !ex.is_null()) settings["exclude"] = ex;
          const auto problems = vekra_settings::validate(settings);
          if (!problems.empty()) throw ToolError(core::text::join(problems, "; "));
          return true;
        });
        return settings_answer(su, saved, host);
      }};
}

// ---- delete_crawl -----------------------------------------------------------------------------------

Tool delete_crawl(Server& s) {
  return {
      "delete_crawl",
      "Deletes a stored crawl: its folder goes to the Trash, where it can be put back. Two calls. The first, "
      "without confirm_token, deletes nothing: it says which crawl and what it holds, and returns a "
      "confirm_token. Show that to the person and ask; call again with the token only after they say yes in this "
      "conversation. A running crawl cannot be deleted: stop it first.",
      {required("crawl_id"), optional("confirm_token", Type::String, nullptr, true)},
      // A confirmed call moves the crawl to the Trash; the same call again
      // finds no crawl and changes nothing more.
      {{"read_only_hint", false}, {"destructive_hint", true}, {"idempotent_hint", true}, {"open_world_hint", false}},
      [&s](const Args& a, Call&) -> Json {
        const Setup& su = s.setup();
        const std::string id = a["crawl_id"].get<std::string>();
        const fs::path dir = crawl_dir(su.runs, id);
        if (job_of(su.runs, id)) throw ToolError(id + " is running: stop_crawl first");
        const std::string token = text_arg(a, "confirm_token");
        if (!token.empty()) {
          if (!s.tokens().take(token, "delete_crawl", [&](const Json& what) { return what == id; }))
            throw ToolError(
                "this token was given for another crawl (it stays valid for that one): call delete_crawl "
                "with " +
                id + " and no token, and ask the person");
          TrashPlace t;
          t.mac = vekra_paths::OS == vekra_paths::Os::Mac;
          t.trash_env = su.trash;
          t.data = su.data;
          t.now = core::time::now();
          t.script = [](const std::vector<std::string>& argv) {
            core::process::Options o;
            o.argv = argv;
            o.timeout = 60;
            return core::process::run(o);
          };
          return {{"deleted", true}, {"crawl_id", id}, {"moved_to", trash(dir, t)}};
        }
        Json crawl;
        {
          core::sqlite::Db db = db_of(su.runs, id);
          crawl = head(id, db);
          crawl["urls"] = vekra_crawldb::agent::count(db, vekra_crawldb::agent::Table::Urls);
        }
        uintmax_t bytes = 0;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
          if (it->is_symlink() && fs::is_directory(it->path())) {
            it.disable_recursion_pending();
            continue;
          }
          if (!it->is_directory()) bytes += fs::file_size(it->path());
        }
        const double megabytes = core::text::round_to(static_cast<double>(bytes) / 1e6, 1);
        const std::string confirm = s.tokens().make("delete_crawl", id);
        const Json site = crawl["site"];
        const std::string ask =
            "Delete the crawl of " + (site.is_string() ? site.get<std::string>() : "an unnamed site") + " fetched on " +
            crawl["fetched_on"].get<std::string>() + " (" + core::text::group_thousands(crawl["urls"].get<int64_t>()) +
            " URLs)? It goes to the Trash.";
        return {
            {"deleted", false}, {"crawl", crawl}, {"megabytes", megabytes}, {"confirm_token", confirm}, {"ask", ask}};
      }};
}

}  // namespace detail

}  // namespace vekra_mcp
