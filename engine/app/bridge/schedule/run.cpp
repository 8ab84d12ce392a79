// The scheduled run: alone under scheduler.lock, it works in passes. Each
// pass pulls the day's Clarity data once, warns before crawls that start
// within 15 minutes, carries out the due data pulls, starts each due crawl
// as a detached engine process when its site, a crawl slot and memory
// allow (else marks it waiting), and finishes the crawls it started that
// have ended. The run ends when nothing it started runs and nothing waits.
//
// Every change of schedules.json is a fresh read and a whole write under
// the data folder's "schedules" lock, never held across a pull, a pause or
// a crawl. A bad record, a failed pull or a failed finish is logged and
// recorded in that record alone; the run goes on with the others.
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/timing.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge::schedule {

using core::Json;
namespace fs = std::filesystem;
using app_state::empty_value;
using app_state::text_of;

namespace {

std::string text(const Json& sc, const char* key) {
  auto it = sc.find(key);
  return it == sc.end() || it->is_null() ? "" : text_of(*it);
}

std::string stamp(double t) { return core::time::local_stamp(t, "%Y-%m-%dT%H:%M:%S"); }

void log(const std::string& line) { core::out::line(line); }

long long rounded(double s) { return static_cast<long long>(std::nearbyint(s)); }

std::string failure_text(const std::exception& e) {
  std::string m = e.what();
  if (m.empty()) {
    if (auto* ce = dynamic_cast<const core::Error*>(&e)) m = ce->kind();
    else m = "Error";
  }
  return core::text::cut(m, 300);
}

// Thousands with commas: 12288 -> "12,288"; none or 0 -> "0".
std::string grouped(const Json& v) {
  long long n = 0;
  if (v.is_number()) n = static_cast<long long>(v.get<double>());
  std::string d = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return (n < 0 ? "-" : "") + out;
}

// A number in general notation with six significant digits (%g).
std::string general(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A detached crawl: the handle lets the process go when it is dropped.
struct Released {
  void operator()(core::process::Child* c) const {
    c->release();
    delete c;
  }
};
using Crawl = std::unique_ptr<core::process::Child, Released>;

struct Kid {
  std::string id;
  Crawl p;
  Json sc;
  double t0 = 0;
  Json prev;
  fs::path out;
};

class Runner {
 public:
  explicit Runner(const Run& r) : r_(r), file_(schedules_path(r.data)) {}

  void go() {
    waited_since_ = now();
    while (true) {
      pass();
      if (!go_on()) return;
      r_.sleep(r_.poll);
    }
  }

 private:
  double now() const { return r_.now(); }

  // One load-change-save of schedules.json under the data folder's lock.
  template <class F>
  void change(F f) {
    vekra_paths::DataLock lock(r_.data, "schedules");
    std::lock_guard held(lock);
    Json list = read_list(file_);
    if (f(list)) write_list(file_, list);
  }

  void notify(const Json& sc, const std::string& title, const std::string& body) {
    if (yes(sc, "notify", true)) bridge::schedule::notify(title, body, r_.notices);
  }

  void pass() {
    clarity();
    warnings();
    ended();
    Json due = Json::array();
    {
      vekra_paths::DataLock lock(r_.data, "schedules");
      std::lock_guard held(lock);
      for (const auto& sc : read_list(file_)) {
        if (!sc.is_object() || !yes(sc, "on", true)) continue;
        double next = 0;
        try {
          next = next_of(sc);
        } catch (const core::Error& e) {
          log("scheduled: a schedule's next due time is no number: " + std::string(e.what()));
          continue;
        }
        if (next > now()) continue;
        if (sc.contains("id") && kid(text_of(sc["id"]))) continue;
        due.push_back(sc);
      }
    }
    waits_.clear();
    for (const auto& sc : due) {
      const double t0 = now();
      if (!sc.contains("id") || empty_value(sc["id"])) {
        if (!told_no_id_)
          log("scheduled: a due schedule has no id and is left alone: put it again in Vekra or delete it");
        told_no_id_ = true;
        continue;
      }
      const std::string kind = text(sc, "kind");
      try {
        if (kind == "gsc" || kind == "ga4" || kind == "cwv") {
          log(stamp(now()) + " scheduled " + kind + " " + text(sc, "id") + " of " + text(sc, "url"));
          record(sc, pull(sc, kind, t0));
          continue;
        }
        if (!start(sc, t0)) break;
      } catch (const std::exception& e) {
        // One record's failure is that record's outcome; the others go on.
        log("scheduled: " + text(sc, "id") + ": " + e.what());
        try {
          record(sc, Json{{"at", t0}, {"seconds", rounded(now() - t0)}, {"ok", false}, {"error", failure_text(e)}},
                 !(kind == "gsc" || kind == "ga4" || kind == "cwv"));
        } catch (const std::exception& e2) {
          log("scheduled: " + text(sc, "id") + ": its outcome could not be stored: " + e2.what());
        }
      }
    }
    end_of_pass();
  }

  Kid* kid(const std::string& id) {
    for (auto& k : kids_)
      if (k.id == id) return &k;
    return nullptr;
  }

  // ---- Clarity ----
  void clarity() {
    const std::string today = core::time::format(core::time::utc(now()), "%Y-%m-%d");
    if (clarity_day_ == today || !r_.pulls.clarity_all) return;
    auto token = r_.pulls.secret ? r_.pulls.secret("vekra-clarity-token") : std::nullopt;
    if (!token || core::text::strip(*token).empty()) return;
    try {
      for (const auto& res : r_.pulls.clarity_all()) {
        if (res.value("already", false)) continue;
        const std::string what = res.value("ok", false) ? text(res, "pages") + " pages" : text(res, "error");
        log(stamp(now()) + " clarity " + text(res, "host") + ": " + what);
      }
      clarity_day_ = core::time::format(core::time::utc(now()), "%Y-%m-%d");
    } catch (const std::exception& e) {
      // A stop with a message is a failure of this pass's pull like any
      // other: it is logged and tried again in the next pass.
      log(std::string("clarity: ") + e.what());
    }
  }

  // ---- Warnings ----
  void warnings() {
    std::vector<Json> told;
    change([&](Json& list) {
      bool any = false;
      for (auto& sc : list) {
        if (!sc.is_object() || !yes(sc, "on", true)) continue;
        const std::string kind = text(sc, "kind");
        if (!(kind.empty() || kind == "crawl")) continue;
        double next;
        try {
          next = next_of(sc);
        } catch (const core::Error&) {
          continue;
        }
        if (!(now() < next && next <= now() + 900)) continue;
        if (sc.contains("warned") && sc["warned"].is_number() && sc["warned"].get<double>() == next) continue;
        told.push_back(sc);
        sc["warned"] = next;
        any = true;
      }
      return any;
    });
    for (const auto& sc : told) {
      std::string at = core::time::local_stamp(next_of(sc), "%I:%M %p");
      while (!at.empty() && at[0] == '0') at.erase(0, 1);
      notify(sc, "Scheduled crawl of " + text(sc, "host") + " at " + at,
             "To postpone or skip it, open Vekra: Home, or Vekra's menu bar.");
    }
  }

  // ---- Data pulls ----
  Json pull(const Json& sc, const std::string& kind, double t0) {
    const std::string host = text(sc, "host");
    try {
      if (host.empty()) throw core::ExitRequest("the schedule names no site");
      Json res = {{"at", t0}};
      if (kind == "gsc" || kind == "ga4") {
        const auto& call = kind == "gsc" ? r_.pulls.gsc : r_.pulls.ga4;
        if (!call)
          throw core::ExitRequest(std::string(kind == "gsc" ? "the Search Console archive" : "the Analytics archive") +
                                  " is not in this build yet");
        Json a = call(host);
        res["seconds"] = rounded(now() - t0);
        res["ok"] = true;
        res["kind"] = kind;
        res["months"] = a.contains("months") && a["months"].is_array() ? a["months"].size() : 0;
        if (kind == "gsc" && r_.pulls.tracked_refresh) r_.pulls.tracked_refresh(host, res, true);
        const std::string kept = std::to_string(res["months"].get<size_t>());
        const std::string fresh = a.contains("new") && a["new"].is_number() ? text_of(a["new"]) : "0";
        if (kind == "gsc")
          notify(sc, "Search Console archive of " + host,
                 kept + " months kept on this computer, " + fresh + " written this time; Google keeps 16.");
        else
          notify(sc, "Google Analytics archive of " + host,
                 kept + " months kept on this computer, " + fresh + " written this time; Google keeps 14 at most.");
        return res;
      }
      if (!r_.pulls.cwv) throw core::ExitRequest("the Core Web Vitals view is not in this build yet");
      Json a = r_.pulls.cwv(host);
      Json m = Json::object();
      if (a.contains("snapshots") && a["snapshots"].is_array() && !a["snapshots"].empty()) {
        const Json& last = a["snapshots"].back();
        if (last.contains("rows") && last["rows"].is_array())
          for (const auto& row : last["rows"])
            if (row.value("kind", "") == "origin" && row.value("form", "") == "PHONE") {
              if (row.contains("metrics") && row["metrics"].is_object()) m = row["metrics"];
              break;
            }
      }
      res["seconds"] = rounded(now() - t0);
      res["ok"] = true;
      res["kind"] = "cwv";
      res["cwv"] = m;
      if (r_.pulls.tracked_refresh) r_.pulls.tracked_refresh(host, res, false);
      auto say = [&](const char* key, const char* unit, double by) -> std::string {
        if (!m.contains(key) || m[key].is_null()) return "no data";
        const Json& v = m[key];
        double x;
        if (v.is_number()) x = v.get<double>();
        else if (v.is_string() && core::text::parse_number(v.get<std::string>()))
          x = *core::text::parse_number(v.get<std::string>());
        else throw core::Error("TypeError", std::string("the ") + key + " figure is not a number");
        return general(x / by) + " " + unit;
      };
      notify(sc, "Core Web Vitals of " + host,
             "LCP " + say("largest_contentful_paint", "s", 1000) + ", INP " +
                 say("interaction_to_next_paint", "ms", 1) + ", CLS " + say("cumulative_layout_shift", "", 1) +
                 ", phone, 28 days of Chrome users.");
      return res;
    } catch (const std::exception& e) {
      return {{"at", t0}, {"seconds", rounded(now() - t0)}, {"ok", false}, {"kind", kind}, {"error", failure_text(e)}};
    }
  }

  // The outcome of one record: `last` and the next due time, for every
  // record of its id in a fresh reading.
  // A crawl's end also follows a postponement still ahead, drops past
  // skips and the waiting marker; a pull only moves on by its rule.
  void record(const Json& sc, const Json& last, bool crawl = false) {
    const Json id = sc["id"];
    change([&](Json& list) {
      for (auto& s : list) {
        if (!s.is_object() || !s.contains("id") || s["id"] != id) continue;
        s["last"] = last;
        if (crawl) next_after_run(s);
        else next_by_rule(s);
      }
      return true;
    });
  }

  // Every next time is taken from the run's own clock, the one that tells
  // what is due: a time taken from another clock could lie behind it and
  // leave a crawl due again as soon as it ends.
  void next_by_rule(Json& s) {
    try {
      s["next"] = next_time(s, core::time::local(now()));
    } catch (const core::Error& e) {
      // A rule that cannot be timed is switched off rather than run again
      // every 10 minutes: `last` says why.
      log("scheduled: " + text(s, "id") + ": " + e.what() + ": switched off");
      s["on"] = false;
    }
  }

  // `next` after a run: a postponement still ahead, else the rule; past
  // skips dropped; the waiting marker removed.
  void next_after_run(Json& s) {
    const double t = now();
    auto moved = s.find("moved");
    if (moved != s.end() && moved->is_object() && moved->contains("to") && (*moved)["to"].is_number() &&
        (*moved)["to"].get<double>() > t) {
      s["next"] = (*moved)["to"];
    } else {
      next_by_rule(s);
    }
    Json kept = Json::array();
    if (auto sk = s.find("skipped"); sk != s.end() && sk->is_array())
      for (const auto& x : *sk)
        if (x.is_number() && x.get<double>() > t) kept.push_back(x);
    s["skipped"] = kept;
    s.erase("waiting");
  }

  // ---- Starting a crawl ----
  // False when the walk of this pass ends (the engine was replaced).
  bool start(const Json& sc, double t0) {
    if (r_.replaced && r_.replaced()) return false;
    const std::string id = text(sc, "id");
    const std::string url = text(sc, "url");
    const std::string host = text(sc, "host");
    if (url.empty() || host.empty())
      throw core::ExitRequest("the schedule has no start URL or site: put it again in Vekra");
    // Crawls at Once holds for a scheduled start beside the agent server's
    // and other starters on this data folder: the look at the running
    // crawls and the new crawl's job record are made under the same
    // crawl-slots lock, so each start counts the ones started before it.
    vekra_paths::DataLock slots_lock(r_.data, "crawl-slots");
    std::lock_guard slots_held(slots_lock);
    const Json s = r_.slots();
    const Json running = s.contains("running") && s["running"].is_array() ? s["running"] : Json::array();
    long long mine = 0;
    for (const auto& j : running)
      if (j.value("by", "") == "scheduler") ++mine;
    const long long busy = static_cast<long long>(running.size()) - mine + std::max<long long>(mine, kids_.size());
    const std::string key = host_key(host);

    std::vector<std::string> args;
    if (sc.contains("args") && sc["args"].is_array() && !sc["args"].empty())
      for (const auto& a : sc["args"]) args.push_back(text_of(a));
    else args.push_back(url);
    bool rend = false;
    for (size_t i = 0; i < args.size(); ++i)
      if (args[i] == "--render") {
        if (i + 1 < args.size()) {
          const std::string v = core::text::lower(args[i + 1]);
          rend = !(v == "off" || v == "0" || v.empty());
        }
        break;
      }

    bool same = r_.same_site && !r_.same_site(key).is_null();
    for (const auto& k : kids_)
      if (host_key(text(k.sc, "host")) == key) same = true;
    if (same) {
      waits_[id] = {{"why", "site"}, {"host", key}};
      return true;
    }
    const Json at_once = s.value("at_once", Json(1));
    if (busy >= at_once.get<long long>()) {
      waits_[id] = {{"why", "slots"}, {"running", busy}, {"at_once", at_once}};
      return true;
    }
    if (r_.memory_ok && !r_.memory_ok(s, rend)) {
      const Json need = s.contains("need") && s["need"].is_object()
                            ? s["need"].value(rend ? "on" : "off", Json(nullptr))
                            : Json(nullptr);
      waits_[id] = {{"why", "memory"},
                    {"free_mb", s.value("free_mb", Json(nullptr))},
                    {"need_mb", need},
                    {"reserve_mb", s.value("reserve_mb", Json(nullptr))},
                    {"critical", s.value("critical", false)}};
      return true;
    }

    log(stamp(now()) + " scheduled crawl " + id + " of " + url);
    Json prev = nullptr;
    if (r_.crawls)
      for (const auto& c : r_.crawls())
        if (c.value("host", "") == host && c.value("kind", "") == "crawl") {
          prev = c;
          break;
        }
    notify(sc, "Scheduled crawl of " + host + " started",
           "It runs in the background, also with Vekra's window closed. To install an update, stop it first: Quit "
           "Vekra offers to.");
    change([&](Json& list) {
      for (auto& s2 : list)
        if (s2.is_object() && s2.contains("id") && s2["id"] == sc["id"]) {
          s2["next"] = next_time(s2, core::time::local(now()));
          s2.erase("moved");
          s2.erase("waiting");
        }
      return true;
    });
    const fs::path out = fs::path(r_.data) / out_name(id);
    core::process::Options o;
    o.argv = {r_.program, "crawl"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = r_.home;
    o.env = {{"VEKRA_RUNS", r_.runs}, {"VEKRA_STARTED_BY", "scheduler"}, {"VEKRA_DATA", r_.data}};
    o.stdin_from = core::process::Stream::Null;
    o.stdout_to = core::process::Stream::File;
    o.stdout_path = out.string();
    o.merge_stderr = true;
    o.new_session = true;
    Crawl p;
    try {
      p.reset(new core::process::Child(o));
    } catch (const std::exception& e) {
      // The start was already recorded: its failure is this occurrence's outcome.
      const std::string why = failure_text(e);
      notify(sc, "Scheduled crawl of " + host + " failed", why);
      record_failed_start(sc, t0, why);
      return true;
    }
    recorded(*p, out);
    kids_.push_back(Kid{id, std::move(p), sc, t0, prev, out});
    return true;
  }

  // Waits, with the crawl-slots lock held, until the crawl just started has
  // written its job record (it names its run, then the record is written
  // under the engine's crawl-start lock), or has ended, or 30 s passed.
  void recorded(core::process::Child& child, const fs::path& out) const {
    const double t0 = core::time::monotonic();
    for (;;) {
      const auto text = core::fs::try_read(out);
      if (text && (text->starts_with("@RUN ") || text->find("\n@RUN ") != std::string::npos)) break;
      if (child.poll() || core::time::monotonic() - t0 > 30) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    vekra_paths::DataLock started(r_.data, "crawl-start");
    std::lock_guard record_written(started);
  }

  void record_failed_start(const Json& sc, double t0, const std::string& why) {
    const Json last = {{"at", t0}, {"seconds", rounded(now() - t0)}, {"ok", false}, {"error", why}};
    change([&](Json& list) {
      for (auto& s : list)
        if (s.is_object() && s.contains("id") && s["id"] == sc["id"]) s["last"] = last;
      return true;
    });
  }

  static std::string host_key(const std::string& h) {
    std::string k = core::text::lower(h);
    if (k.rfind("www.", 0) == 0) k.erase(0, 4);
    return k;
  }

  // ---- Ended crawls ----
  void ended() {
    std::vector<Kid> done;
    for (auto it = kids_.begin(); it != kids_.end();) {
      if (it->p->poll()) {
        done.push_back(std::move(*it));
        it = kids_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& k : done) {
      try {
        finish(k);
      } catch (const std::exception& e) {
        log("scheduled: the end of " + k.id + " could not be stored: " + e.what());
      }
    }
  }

  void finish(Kid& k) {
    Outcome o = read_outcome(k.out);
    Json rec = {{"at", k.t0}, {"seconds", rounded(now() - k.t0)}};
    const bool ok = !o.bad && !empty_value(o.result);
    rec["ok"] = ok;
    const std::string host = text(k.sc, "host");
    if (!ok) {
      const std::string why = o.bad                  ? o.bad_why
                              : o.last_plain.empty() ? "the crawl stopped"
                                                     : core::text::cut(o.last_plain, 300);
      rec["error"] = why;
      notify(k.sc, "Scheduled crawl of " + host + " failed", why);
    } else {
      const std::string run = o.result.is_object() ? text(o.result, "run") : "";
      Json now_flags = flags_of((fs::path(r_.runs) / run).string());
      Json was = k.prev.is_object() ? flags_of((fs::path(r_.runs) / text(k.prev, "run")).string()) : Json::object();
      Json fresh = Json::array(), fixed = Json::array();
      if (!was.empty())
        for (const auto& [id, t] : now_flags.items())
          if (t[0].get<long long>() != 0 && (!was.contains(id) || was[id][0].get<long long>() == 0))
            fresh.push_back({id, t[1], t[0]});
      for (const auto& [id, t] : was.items())
        if (t[0].get<long long>() != 0 && now_flags.contains(id) && now_flags[id][0].get<long long>() == 0 &&
            now_flags[id][2].get<double>() >= 0.8 * t[2].get<double>())
          fixed.push_back({id, t[1]});
      long long total = 0, was_total = 0;
      for (const auto& [id, t] : now_flags.items()) total += t[0].get<long long>();
      for (const auto& [id, t] : was.items()) was_total += t[0].get<long long>();
      rec["run"] = o.result.is_object() && o.result.contains("run") ? o.result["run"] : Json(nullptr);
      rec["urls"] = o.result.is_object() && o.result.contains("urls") ? o.result["urls"] : Json(nullptr);
      rec["flags"] = total;
      rec["was_flags"] = was.empty() ? Json(nullptr) : Json(was_total);
      rec["new_issues"] = Json(std::vector<Json>(fresh.begin(), fresh.begin() + std::min<size_t>(fresh.size(), 50)));
      rec["fixed_issues"] = Json(std::vector<Json>(fixed.begin(), fixed.begin() + std::min<size_t>(fixed.size(), 50)));
      rec["compared_with"] = k.prev.is_object() && k.prev.contains("run") ? k.prev["run"] : Json(nullptr);
      if (yes(k.sc, "audit", false) && r_.pulls.audit) r_.pulls.audit(k.sc, run, r_.runs, rec);
      std::string summary;
      if (!was.empty())
        summary = std::to_string(fresh.size()) + " " + (fresh.size() == 1 ? "check" : "checks") + " with new flags, " +
                  std::to_string(fixed.size()) + " resolved vs. previous crawl.";
      else summary = "First scheduled crawl of this property: the next one is compared with it.";
      notify(k.sc, "Scheduled crawl of " + host + " finished", summary + " Open Vekra to see them.");
    }
    record(k.sc, rec, true);
    std::error_code ec;
    fs::remove(k.out, ec);  // only once the outcome is stored
    if (r_.pulls.alerts_eval) {
      try {
        r_.pulls.alerts_eval(host);
      } catch (const std::exception& e) {
        log(std::string("alerts: ") + e.what());
      }
    }
    if (r_.pulls.companion_quiet) r_.pulls.companion_quiet();
  }

  // ---- End of a pass ----
  void end_of_pass() {
    std::vector<std::pair<Json, Json>> tell;  // record, reason
    change([&](Json& list) {
      bool changed = false;
      for (auto& sc : list) {
        if (!sc.is_object()) continue;
        const std::string id = text(sc, "id");
        auto w = waits_.find(id);
        if (w == waits_.end()) {
          if (sc.contains("waiting") && !empty_value(sc["waiting"]) && !kid(id)) {
            sc.erase("waiting");
            changed = true;
          }
          continue;
        }
        const Json& why = w->second;
        Json cur = sc.contains("waiting") && sc["waiting"].is_object() ? sc["waiting"] : Json::object();
        const double since = cur.contains("since") && cur["since"].is_number() ? cur["since"].get<double>() : 0;
        const double at = cur.contains("at") && cur["at"].is_number() ? cur["at"].get<double>() : 0;
        cur.erase("since");
        cur.erase("at");
        if (cur != why || now() - at > 60) {
          Json m = why;
          m["since"] = since != 0 ? since : now();
          m["at"] = now();
          sc["waiting"] = m;
          changed = true;
        }
        const Json next = sc.contains("next") ? sc["next"] : Json(nullptr);
        if ((!sc.contains("waited") || sc["waited"] != next) && yes(sc, "notify", true)) {
          tell.emplace_back(sc, why);
          sc["waited"] = next;
          changed = true;
        }
      }
      return changed;
    });
    for (const auto& [sc, why] : tell) {
      std::string body;
      const std::string w = text(why, "why");
      if (w == "slots")
        body = text(why, "running") + " crawls run now (Crawls at Once: " + text(why, "at_once") +
               "). It starts when one ends.";
      else if (w == "site") body = "A crawl of " + text(sc, "host") + " runs now. It starts when that one ends.";
      else
        body = "Waiting for memory: " + grouped(why.value("free_mb", Json(0))) + " MB free, this crawl needs about " +
               grouped(why.value("need_mb", Json(0))) + " MB. It starts when there is enough.";
      notify(sc, "Scheduled crawl of " + text(sc, "host") + " waits", body);
    }
  }

  bool go_on() {
    if (kids_.empty() && waits_.empty()) return false;
    if (kids_.empty() && now() - waited_since_ > 21600) return false;
    if (!kids_.empty()) waited_since_ = now();
    return true;
  }

  const Run& r_;
  fs::path file_;
  std::vector<Kid> kids_;
  std::map<std::string, Json> waits_;
  double waited_since_ = 0;
  std::string clarity_day_;
  bool told_no_id_ = false;  // the id-less record is said once a run
};

// Line breaks of the outcome reader: LF, CR (CRLF is one), VT, FF, FS, GS,
// RS, and U+0085, U+2028, U+2029 in UTF-8. Returns the length of the break
// at i (0: none).
size_t break_at(const std::string& b, size_t i) {
  const unsigned char c = static_cast<unsigned char>(b[i]);
  if (c == '\n' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e) return 1;
  if (c == '\r') return i + 1 < b.size() && b[i + 1] == '\n' ? 2 : 1;
  if (c == 0xC2 && i + 1 < b.size() && static_cast<unsigned char>(b[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < b.size() && static_cast<unsigned char>(b[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(b[i + 2]) == 0xA8 || static_cast<unsigned char>(b[i + 2]) == 0xA9))
    return 3;
  return 0;
}

}  // namespace

std::string runs_folder(const std::string& data, const std::optional<std::string>& env_runs) {
  std::string chosen;
  if (env_runs && !env_runs->empty()) {
    chosen = *env_runs;
  } else {
    const fs::path loc = fs::path(data) / "location.json";
    std::error_code ec;
    if (fs::exists(loc, ec)) {
      Json l = core::json::parse(core::fs::read_text(loc));
      if (!l.is_object()) throw core::Error("TypeError", loc.string() + " is not a JSON object");
      if (l.contains("runs") && !empty_value(l["runs"])) chosen = text_of(l["runs"]);
    }
  }
  std::error_code ec;
  if (chosen.empty() || !fs::is_directory(chosen, ec)) chosen = (fs::path(data) / "runs").string();
  return chosen;
}

Outcome read_outcome(const fs::path& out) {
  constexpr size_t KEEP = 1 << 16;         // bytes kept of a plain line
  constexpr size_t KEEP_RESULT = 1 << 24;  // bytes kept of the result line
  Outcome o;
  std::FILE* f = std::fopen(out.c_str(), "rb");
  if (!f) return o;
  std::string buf, line;
  bool first_text = true, have_result = false, too_long = false;
  std::string result_line;
  auto end_line = [&] {
    // The whole output is trimmed before it is split: white space before
    // the first text belongs to no line.
    std::string l = line;
    if (first_text) {
      size_t s = 0;
      while (s < l.size() && std::isspace(static_cast<unsigned char>(l[s]))) ++s;
      l.erase(0, s);
    }
    const std::string stripped = core::text::strip(core::text::valid_utf8(l));
    if (!have_result && line.rfind("RESULT ", 0) == 0) {
      have_result = true;
      result_line = line.substr(7);
      too_long = line.size() >= KEEP_RESULT;
    }
    if (!stripped.empty()) {
      first_text = false;
      if (l.empty() || l[0] != '@') o.last_plain = stripped;
    }
    line.clear();
  };
  // Bytes up to each break end a line; a break that may go on past the
  // bytes read so far waits for the next chunk (or the end of the file).
  auto scan = [&](bool last) {
    size_t i = 0, from = 0;
    while (i < buf.size()) {
      if (!last && i + 2 >= buf.size() && (buf[i] == '\r' || static_cast<unsigned char>(buf[i]) >= 0xC2)) break;
      const size_t len = break_at(buf, i);
      if (!len) {
        ++i;
        continue;
      }
      const size_t room = have_result || line.rfind("RESULT ", 0) != 0 ? KEEP : KEEP_RESULT;
      if (line.size() < room) line.append(buf, from, std::min(i - from, room - line.size()));
      end_line();
      i += len;
      from = i;
    }
    const size_t room = have_result ? KEEP : KEEP_RESULT;
    if (line.size() < room) line.append(buf, from, std::min(i - from, room - line.size()));
    buf.erase(0, i);
  };
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    buf.append(chunk, n);
    scan(false);
  }
  std::fclose(f);
  scan(true);
  if (!line.empty()) end_line();
  if (have_result) {
    if (too_long) {
      o.bad = true;
      o.bad_why = "the crawl's result line is too long to read";
    } else {
      Json v = core::json::try_parse(core::text::valid_utf8(result_line));
      if (v.is_discarded()) {
        o.bad = true;
        o.bad_why = "the crawl's result line is no JSON: " + core::text::cut(core::text::strip(result_line), 200);
      } else {
        o.result = v;
      }
    }
  }
  return o;
}

bool scheduled(const Run& r) {
  auto lock = core::fs::FileLock::try_acquire(fs::path(r.data) / "scheduler.lock");
  if (!lock) return false;
  Runner(r).go();
  return true;
}

}  // namespace bridge::schedule
