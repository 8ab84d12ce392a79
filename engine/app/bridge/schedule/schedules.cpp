// The `schedule` word: list, put, delete, postpone, skip, stop and run, and
// the answer every action ends with.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/bridge/base/names.h"
#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/timing.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge::schedule {

using core::Json;
namespace fs = std::filesystem;
using app_state::text_of;

namespace {

[[noreturn]] void refuse(const std::string& why) { throw core::ExitRequest(why); }

bool digits(const std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return to > from;
}

// One or two digits, a colon and two digits.
bool time_ok(const std::string& t) {
  const size_t c = t.find(':');
  return c != std::string::npos && c >= 1 && c <= 2 && digits(t, 0, c) && t.size() == c + 3 &&
         digits(t, c + 1, t.size());
}

// A time of the form time_ok passes that is also a time of day: hour 0 to
// 23, minute 0 to 59.
bool time_of_day(const std::string& t) {
  const size_t c = t.find(':');
  return std::stoi(t.substr(0, c)) <= 23 && std::stoi(t.substr(c + 1)) <= 59;
}

// "http" or "https", "://", then a host: at least one character that is
// neither "/" nor white space, and a host name the URL reader finds (a port
// alone, "http://:8080", names no site).
bool url_ok(const std::string& u) {
  size_t at;
  if (u.rfind("http://", 0) == 0) at = 7;
  else if (u.rfind("https://", 0) == 0) at = 8;
  else return false;
  if (at >= u.size() || u[at] == '/' || core::text::strip(u.substr(at, 1)).empty()) return false;
  try {
    return !hostname(u).empty() && !host_of(u).empty();
  } catch (const core::Error&) {
    return false;
  }
}

std::string no_www(std::string h) {
  for (size_t at = h.find("www."); at != std::string::npos; at = h.find("www.")) h.erase(at, 4);
  return h;
}

Json parse_body(const std::string& text) { return core::json::parse(text.empty() ? "{}" : text); }

Json* find_id(Json& list, const Json& id) {
  for (auto& sc : list) {
    if (!sc.is_object()) continue;
    auto it = sc.find("id");
    if (it == sc.end()) throw core::Error("KeyError", "a stored schedule has no id");
    if (*it == id) return &sc;
  }
  return nullptr;
}

bool any_on(const Json& list) {
  for (const auto& sc : list)
    if (yes(sc, "on", true)) return true;
  return false;
}

// The data folder's "schedules" lock, taken only where the folder exists or
// the action writes, so a listing creates nothing.
struct Held {
  std::optional<vekra_paths::DataLock> lock;
  Held(const std::string& data, bool writes) {
    std::error_code ec;
    if (!writes && !fs::is_directory(data, ec)) return;
    lock.emplace(data, "schedules");
    lock->lock();
  }
  ~Held() {
    if (lock) lock->unlock();
  }
  void release() {
    if (lock) lock->unlock();
    lock.reset();
  }
};

double num(const Json& v, const char* what) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string())
    if (auto n = core::text::parse_number(core::text::strip(v.get_ref<const std::string&>()))) return *n;
  throw core::Error("ValueError", std::string("the ") + what + " is not a number: " + core::json::dumps(v));
}

}  // namespace

bool Word::no_launchd() const {
  auto v = agent.machine().getenv("VEKRA_NO_LAUNCHD");
  return v && !v->empty();
}

Json answer(const Json& list, const Json& installed, const Word& w) {
  const Agent& a = w.agent;
  auto& m = a.machine();
  Json result = installed;
  const bool none = result.is_null() || (result.is_object() && result.empty());
  if (none && m.os() == vekra_paths::Os::Mac && !w.no_launchd()) {
    try {
      const std::string plist = plist_path(a);
      if (m.exists(plist) && vekra_paths::inside_app(a.home, m)) {
        auto text = m.read_file(plist);
        auto args = text ? plist_arguments(*text) : std::nullopt;
        if (args && *args != sched_command(a)) result = launch_agent(true, a);
      }
    } catch (const std::exception&) {
      // a repair that fails leaves the answer as it is
    }
  }

  Json running = Json::array();
  try {
    for (const auto& j : w.running())
      if (j.is_object() && j.value("scheduled", false)) running.push_back(j);
  } catch (const std::exception&) {
    running = Json::array();
  }

  Json agent;
  if (!(result.is_null() || (result.is_object() && result.empty()))) {
    agent = result;
  } else {
    bool on;
    switch (m.os()) {
      case vekra_paths::Os::Windows:
        on = task_scheduler_installed(a);
        break;
      case vekra_paths::Os::Linux:
        on = systemd_timer_installed(a);
        break;
      default:
        on = m.exists(plist_path(a));
        break;
    }
    agent = {{"installed", on}, {"skipped", w.no_launchd()}};
  }

  Json sorted = list;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json& x, const Json& y) { return next_of(x) < next_of(y); });
  return {{"running", running}, {"schedules", sorted}, {"agent", agent}, {"now", w.now()}};
}

Json schedules(const std::string& action, const std::string& arg, const std::string& text, const Word& w) {
  static const char* const WRITES[] = {"put", "delete", "postpone", "skip", "stop", "run"};
  const bool writes = std::find(std::begin(WRITES), std::end(WRITES), action) != std::end(WRITES);
  const fs::path file = schedules_path(w.agent.data);
  Held held(w.agent.data, writes);
  Json list = load(file, w.now());
  Json installed = nullptr;

  auto save = [&] {
    fs::create_directories(w.agent.data);
    write_list(file, list);
    installed = launch_agent(any_on(list), w.agent);
  };

  if (action == "put") {
    const Json body = parse_body(text);
    const std::string every = app_state::member(body, "every") ? text_of(body["every"]) : "";
    if (std::find(EVERY.begin(), EVERY.end(), every) == EVERY.end() || !body["every"].is_string())
      refuse("choose daily, weekly, every N weeks or monthly");
    const std::string time = app_state::member(body, "time") ? text_of(body["time"]) : "";
    if (!time_ok(time)) refuse("choose a time, for example 06:00");
    if (!time_of_day(time)) refuse("choose a time of day from 00:00 to 23:59, for example 06:00");
    const std::string url = app_state::member(body, "url") ? text_of(body["url"]) : "";
    if (!url_ok(url)) refuse("the start URL must begin with http:// or https://");
    // The id names the crawl's output file: a plain id of its own.
    if (app_state::given(body, "id") && !valid_id(text_of(body["id"])))
      refuse("a schedule id is 1 to 64 letters, digits, \"_\" or \"-\"");
    const Json* prev = app_state::member(body, "id") ? find_id(list, body["id"]) : nullptr;
    Json rec = build_record(body, prev, w.now());
    Json kept = Json::array();
    for (auto& sc : list) {
      if (!sc.is_object() || !sc.contains("id")) throw core::Error("KeyError", "a stored schedule has no id");
      if (sc["id"] != rec["id"]) kept.push_back(std::move(sc));
    }
    kept.push_back(std::move(rec));
    list = std::move(kept);
    save();
  } else if (action == "delete") {
    Json kept = Json::array();
    for (auto& sc : list) {
      if (!sc.is_object() || !sc.contains("id")) throw core::Error("KeyError", "a stored schedule has no id");
      if (sc["id"] != Json(arg)) kept.push_back(std::move(sc));
    }
    list = std::move(kept);
    save();
  } else if (action == "postpone" || action == "skip" || action == "stop") {
    const Json body = parse_body(text);
    Json* sc = find_id(list, body.is_object() && body.contains("id") ? body["id"] : Json(nullptr));
    if (!sc) refuse("no such schedule");
    const double now = w.now();
    const double due = next_of(*sc) == 0 ? now : next_of(*sc);
    const std::string host = no_www(sc->contains("host") ? text_of((*sc)["host"]) : "");
    Json mine = Json::array();
    for (const auto& j : w.running())
      if (j.is_object() && j.value("scheduled", false) && no_www(j.value("host", "")) == host) mine.push_back(j);

    if (action == "postpone") {
      double to;
      if (app_state::given(body, "until")) {
        to = num(body["until"], "time to postpone to");
      } else {
        const double hours = app_state::given(body, "hours") ? num(body["hours"], "number of hours") : 1;
        to = now + hours * 3600;
      }
      if (to < now + 60) refuse("choose a time later than now");
      if (to > now + 31'622'400) refuse("choose a time within a year");
      (*sc)["moved"] = {{"from", mine.empty() ? due : now}, {"to", to}, {"at", now}};
      (*sc)["next"] = to;
    } else if (action == "skip" && !(!mine.empty() && due <= now)) {
      std::vector<double> times;
      if (auto it = sc->find("skipped"); it != sc->end() && it->is_array())
        for (const auto& t : *it) times.push_back(num(t, "skipped time"));
      times.push_back(due);
      std::sort(times.begin(), times.end());
      times.erase(std::unique(times.begin(), times.end()), times.end());
      if (times.size() > 10) times.erase(times.begin(), times.end() - 10);
      (*sc)["skipped"] = times;
      sc->erase("moved");
      (*sc)["next"] = next_time(*sc, core::time::local(std::max(now, due) + 60));
    }
    // The stop request to each running crawl of the schedule: only jobs
    // whose job.json still names a living process are listed by `running`.
    if (w.agent.machine().os() != vekra_paths::Os::Windows)
      for (const auto& j : mine) {
        const long long pgid = j.value("pgid", 0LL);
        if (pgid <= 0) continue;
        try {
          w.signal(static_cast<pid_t>(pgid), SIGCONT);
          w.signal(static_cast<pid_t>(pgid), SIGTERM);
        } catch (const std::exception&) {
        }
      }
    save();
  } else if (action == "run") {
    Json* sc = find_id(list, Json(arg));
    if (!sc) refuse("no such schedule");
    if (!yes(*sc, "on", true)) refuse("this schedule is switched off: switch it on, then run it");
    (*sc)["next"] = 0;
    write_list(file, list);
    held.release();
    w.start_run();
  } else if (action == "due") {
    // The window's stand-in for the system job: where that job does not run,
    // a run whose time passed (while the window was closed, or since its
    // last look) starts now, as the job would have started it. Nothing is
    // written here; the run moves each record on as it takes it.
    held.release();
    Json a = answer(list, nullptr, w);
    const Json& ag = a["agent"];
    const bool job_runs = ag.value("installed", false) || ag.value("skipped", false);
    Json due = Json::array();
    if (!job_runs)
      for (const auto& sc : list)
        if (sc.is_object() && yes(sc, "on", true) && next_of(sc) <= w.now() && sc.contains("id"))
          due.push_back(sc["id"]);
    if (!due.empty()) w.start_run();
    a["started"] = due;
    return a;
  }
  held.release();
  return answer(list, installed, w);
}

}  // namespace bridge::schedule
