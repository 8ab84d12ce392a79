// The alerts command: the alert list with its unread count, checking every
// site, the read mark, the three desktop choices, and the tray menu with
// the scheduled crawls that run, start within the hour or wait.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include <sys/stat.h>

#include "app/bridge/alerts/alerts.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge::alerts {

namespace fs = std::filesystem;

namespace {

// A command without its own clock runs on the system time; a set clock lets the age and hour
// limits be met to the second.
double now_of(const Command& c) { return c.now ? c.now() : core::time::now(); }

// The alert list: empty when the file is missing or holds no JSON; a value
// that is no list is a damaged file the command cannot answer over.
Json read_list(const std::string& data) {
  Json list;
  try {
    auto text = core::fs::try_read(fs::path(data) / "alerts.json");
    if (!text) return Json::array();
    list = core::json::parse(*text);
  } catch (const std::exception&) {
    // Only reading and parsing are forgiven here. The type check below stands outside the try, so
    // its error reaches the caller.
    return Json::array();
  }
  if (!list.is_array()) throw core::Error("TypeError", "alerts.json does not hold a list of alerts");
  return list;
}

// A missing or non-numeric value counts as 0, so without a read mark each alert with a positive
// time is unread.
double number_or_zero(const Json& st, const char* key) {
  const Json& v = core::json::member(st, key);
  return v.is_number() ? v.get<double>() : 0;
}

// Stricter than number_or_zero: one alert without a numeric time fails the whole answer instead of
// giving a wrong count.
double ts_of(const Json& r) {
  const Json& ts = core::json::required_member(r, "ts", "alert");
  if (!ts.is_number()) throw core::Error("TypeError", "an alert's ts is not a number");
  return ts.get<double>();
}

// Strictly later than the mark: with times 1 to 150 and the mark at 50, the alert at 50 is read
// and 100 are unread.
long long unread(const Json& list, double mark) {
  long long n = 0;
  for (const auto& r : list)
    if (ts_of(r) > mark) ++n;
  return n;
}

// The default stands in for an absent key only; a stored null is handed on as null.
Json stored_or(const Json& st, const char* key, Json dflt) {
  return st.is_object() && st.contains(key) ? st[key] : dflt;
}

// The unread count runs over the whole list, while the answer carries only the ANSWER_ALERTS
// newest, last record first. Without stored choices the dock and the notices are on, login and the
// menu bar off.
Json state_answer(const Json& list, const Json& st) {
  Json newest = Json::array();
  for (size_t i = list.size(); i > 0 && newest.size() < ANSWER_ALERTS; --i) newest.push_back(list[i - 1]);
  Json out = Json::object();
  out["alerts"] = std::move(newest);
  out["unread"] = unread(list, number_or_zero(st, "read"));
  out["checked"] = stored_or(st, "checked", nullptr);
  out["login"] = core::json::truthy(core::json::member(st, "login"));
  out["menubar"] = core::json::truthy(core::json::member(st, "menubar"));
  out["dock"] = stored_or(st, "dock", true);
  out["notify"] = stored_or(st, "alerts_notify", true);
  return out;
}

// Hosts compared with every "www." taken out.
std::string bare(const Json& host) {
  std::string h = host.get<std::string>();
  for (size_t at; (at = h.find("www.")) != std::string::npos;) h.erase(at, 4);
  return h;
}

// An unknown reason, or none at all, falls through to the plain "Waits".
std::string waiting_text(const Json& why) {
  if (why == "slots") return "Waits for a Free Slot";
  if (why == "site") return "Waits for Its Site's Crawl";
  if (why == "memory") return "Waits for Memory";
  return "Waits";
}

// For each site the refreshes come first, so that the evaluation can work on the data they bring
// in. They share one try: a failed snapshot fetch skips the tracked searches of that site, but its
// evaluation still runs.
void check(const Command& c) {
  const auto key = c.secret ? c.secret("vekra-crux-key") : std::nullopt;
  // A key of nothing but blanks counts as no key.
  const bool keyed = key && !core::text::strip(*key).empty();
  const Json sites = c.sites ? c.sites() : Json::array();
  for (const auto& site : sites) {
    const std::string host = site.at("host").get<std::string>();
    try {
      if (keyed && c.cwv_check) {
        const double newest = newest_snapshot(cwv_dir(c.eval.data, host));
        // A newest time of 0 means no snapshot yet, and such a site is not fetched here. The age
        // must exceed SNAPSHOT_AGE; exactly at the limit is still fresh.
        if (newest != 0 && now_of(c) - newest > SNAPSHOT_AGE) c.cwv_check(host);
      }
      if (c.tracked_refresh) c.tracked_refresh(host);
    } catch (const core::ExitRequest& e) {
      std::cerr << "check " << host << ": " << e.what() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "check " << host << ": " << e.what() << std::endl;
    }
    alerts_eval(host, c.eval);
  }
  if (c.companion_quiet) c.companion_quiet();
}

// Running, soon and waiting crawls are gathered under separate catches, so a bad schedule record
// costs a section and not the menu. Running ones come first because the soon list leaves their
// sites out.
Json menu(const Json& list, const Json& st, const Command& c) {
  if (c.follow_upkeep) {
    try {
      c.follow_upkeep();
    } catch (const std::exception& e) {
      std::cerr << "follow: " << e.what() << std::endl;
    }
  }
  const long long fresh = unread(list, number_or_zero(st, "read"));

  Json background = Json::array();
  try {
    if (c.running) {
      for (const auto& r : c.running()) {
        // One job without the scheduled mark drops the jobs gathered so far as well: the section
        // is all or nothing.
        if (!r.contains("scheduled")) {
          background = Json::array();
          break;
        }
        if (r["scheduled"] == true) background.push_back(r);
      }
    }
  } catch (const std::exception&) {
    background = Json::array();
  }

  Json schedules;
  bool readable = true;
  try {
    const fs::path file = fs::path(c.eval.data) / "schedules.json";
    auto text = core::fs::try_read(file);
    // A missing file is an empty list and still readable, so running jobs get their empty sid; a
    // damaged one leaves them without a sid.
    schedules = text ? core::json::parse(*text) : Json::array();
    if (!schedules.is_array()) throw core::Error("TypeError", "schedules.json does not hold a list");
  } catch (const std::exception&) {
    readable = false;
  }

  Json soon = Json::array();
  if (readable) {
    try {
      for (auto& b : background) {
        // The sid stays empty when no schedule has the job's host; with several, the first in file
        // order wins.
        b["sid"] = "";
        for (const auto& sc : schedules)
          if (bare(sc.at("host")) == bare(b.at("host"))) {
            b["sid"] = sc.at("id");
            break;
          }
      }
      // Pointers into schedules, which must not change while they are in use; schedules due at the
      // same time keep their file order.
      std::vector<const Json*> order;
      for (const auto& sc : schedules) order.push_back(&sc);
      std::stable_sort(order.begin(), order.end(),
                       [](const Json* a, const Json* b) { return schedule::next_of(*a) < schedule::next_of(*b); });
      for (const Json* sc : order) {
        const double next = schedule::next_of(*sc);
        const Json kind = stored_or(*sc, "kind", "crawl");
        if (!schedule::yes(*sc, "on", true) || kind != "crawl") continue;
        const double now = now_of(c);
        // Due exactly now is no longer ahead, due exactly SOON seconds from now still counts.
        if (!(next > now && next <= now + SOON)) continue;
        const std::string h = bare(sc->at("host"));
        bool running = false;
        // Only scheduled runs are in background, so a crawl started by hand does not hide the
        // site's next one.
        for (const auto& b : background) running = running || bare(b.at("host")) == h;
        if (running) continue;
        soon.push_back(Json{{"sid", sc->at("id")}, {"host", sc->at("host")}, {"at", clock_text(next)}});
      }
    } catch (const std::exception&) {
      soon = Json::array();
    }
  }

  Json waiting = Json::array();
  if (readable) {
    try {
      for (const auto& sc : schedules) {
        if (!schedule::yes(sc, "on", true)) continue;
        const Json& mark = core::json::member(sc, "waiting");
        if (!core::json::truthy(mark)) continue;
        // A next time still ahead means the schedule is not held up, whatever its mark says.
        if (schedule::next_of(sc) > now_of(c)) continue;
        const Json& at = core::json::member(mark, "at");
        // A mark without a numeric time is dated 0 and so falls out as stale below.
        const double since = at.is_number() ? at.get<double>() : 0;
        if (now_of(c) - since > WAIT_FRESH) continue;
        waiting.push_back(Json{
            {"sid", sc.at("id")}, {"host", sc.at("host")}, {"why", waiting_text(core::json::member(mark, "why"))}});
      }
    } catch (const std::exception&) {
      waiting = Json::array();
    }
  }

  Json lines = Json::array();
  for (size_t i = list.size(); i > 0 && lines.size() < MENU_LINES; --i) {
    const Json& r = list[i - 1];
    const std::string line = core::json::required_member(r, "host", "alert").get<std::string>() + ": " +
                             core::json::required_member(r, "text", "alert").get<std::string>();
    lines.push_back(core::text::cut(line, LINE_LEN));
  }
  // Asked with an empty list, just to take the menubar and dock values with their defaults.
  const Json answer = state_answer(Json::array(), st);
  Json out = Json::object();
  out["title"] = fresh ? std::to_string(fresh) : "";
  out["lines"] = std::move(lines);
  out["menubar"] = answer["menubar"];
  out["dock"] = answer["dock"];
  out["background"] = std::move(background);
  out["soon"] = std::move(soon);
  out["waiting"] = std::move(waiting);
  return out;
}

}  // namespace

std::string cwv_dir(const std::string& data, const std::string& host) {
  // The property views' own folder name, so the ages read here are those of
  // the snapshots they write.
  const std::string key = vekra_paths::view_key(host);
  fs::path dir = fs::path(data) / "cwv";
  // A host whose key comes out empty reads the cwv folder itself.
  if (!key.empty()) dir /= key;
  return dir.string();
}

// The age comes from the file's modification time; the name only decides what counts as a
// snapshot. No match or no folder gives 0.
double newest_snapshot(const std::string& dir) {
  static const core::regex::Regex name(R"([0-9]{8}-[0-9]{4}\.json)");
  double newest = 0;
  std::error_code ec;
  // With the error code a missing folder ends the loop instead of throwing, and a failed step
  // keeps the newest time found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!name.fullmatch(file)) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0) continue;
    newest = std::max(newest, static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
  }
  return newest;
}

std::string clock_text(double t) {
  std::string s = core::time::local_stamp(t, "%I:%M %p");
  // One zero at most: 09:05 PM becomes 9:05 PM, 12:30 AM stays.
  if (!s.empty() && s[0] == '0') s.erase(0, 1);
  return s;
}

// An unknown or empty action changes nothing and gets the state answer.
Json alerts(const std::string& action, const std::string& arg, const Command& c) {
  Json list = read_list(c.eval.data);
  Json st = c.companion_state ? c.companion_state() : Json::object();
  auto update = [&](const std::function<void(Json&)>& change) {
    if (!c.companion_update) throw core::Error("NotBuilt", "the companion state cannot be written in this build");
    // The answer is built from what the writer returns, so it shows the new choice.
    st = c.companion_update(change);
  };
  const bool on = arg == "on";
  if (action == "check") {
    check(c);
    update([&](Json& s) { s["checked"] = now_of(c); });
    // The evaluations append to the file, so the list read at the start is out of date.
    list = read_list(c.eval.data);
  } else if (action == "read") {
    update([&](Json& s) { s["read"] = now_of(c); });
  } else if (action == "clear") {
    core::fs::ensure_dir(c.eval.data);
    // The read mark and the evaluation baselines stay, so clearing does not raise old alerts
    // again.
    core::fs::write_atomic(fs::path(c.eval.data) / "alerts.json", "[]");
    list = Json::array();
  } else if (action == "login" || action == "menubar" || action == "dock") {
    // Ahead of the update: when it refuses by throwing, the stored choice stays as it was.
    if (action == "login") login_item(on, c.login);
    update([&](Json& s) { s[action] = on; });
  } else if (action == "menu") {
    return menu(list, st, c);
  }
  return state_answer(list, st);
}

}  // namespace bridge::alerts
