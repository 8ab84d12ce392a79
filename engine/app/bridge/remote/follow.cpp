// Follow shares: sealing and uploading snapshots, the share lifecycle and
// the follow command word.
#include <filesystem>
#include <iostream>
#include <mutex>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/state/run_folder.h"
#include "core/aead.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/json_members.h"
#include "core/random.h"
#include "core/time.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

constexpr double PUT_SECS = 30;

std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) s += digits[c >> 4], s += digits[c & 15];
  return s;
}

bool has_text(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() && !it->get<std::string>().empty();
}

std::string run_dir(const Json& sh) {
  return (fs::path(ctx().RUNS) / core::json::text_member(sh, "run")).string();
}

// The run name a user gave: the last path component, when it is a valid
// crawl name.
std::string run_name(const std::string& arg) {
  std::string name = fs::path(arg).filename().string();
  if (name.empty() && !arg.empty()) name = fs::path(arg).parent_path().filename().string();
  return valid_run_name(name) ? name : "";
}

Json listing(const Json& st) {
  const std::string mirror = companion_mirror();
  Json shares = Json::array();
  for (const auto& sh : st["shares"]) {
    if (!sh.is_object()) continue;
    Json e = Json::object();
    for (const char* k : {"id", "run", "host", "state", "final", "made", "sent", "ended", "error"})
      e[k] = sh.contains(k) ? sh[k] : Json(nullptr);
    const auto key = has_text(sh, "id") ? follow_key(sh["id"].get<std::string>()) : std::nullopt;
    e["link"] = key ? mirror + "/f/" + sh["id"].get<std::string>() + "#" + *key : "";
    const Json& ended = core::json::member(sh, "ended");
    e["until"] = ended.is_number() && ended.get<double>() != 0 ? Json(ended.get<double>() + FOLLOW_DAYS * 86400.0)
                                                               : Json(nullptr);
    shares.push_back(e);
  }
  return Json{{"shares", shares}, {"mirror", mirror}, {"days", FOLLOW_DAYS}};
}

}  // namespace

std::string follow_put(const std::string& fid, const Json& obj) {
  const auto key = follow_key(fid);
  const vekra_mirror::Setup setup = mirror_setup();
  if (!vekra_mirror::route(setup)) return std::string(vekra_mirror::NO_WAY);
  if (!key || key->empty()) return std::string(NO_KEY);
  const std::string packed = core::gzip::gzip(core::json::dumps_compact(obj), 9);
  const std::string nonce = core::aead::fresh_nonce();
  std::string text = *key;
  while (text.size() % 4) text += '=';
  const auto raw = core::base64::decode_url(text);
  if (!raw || raw->size() != 32) return std::string(NO_KEY);
  const std::string payload = nonce + core::aead::seal(*raw, nonce, FOLLOW_FORMAT, packed);
  try {
    vekra_mirror::put(setup, fid, payload, PUT_SECS);
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
  return "";
}

void follow_send(Json& sh) {
  Json snap = follow_snapshot(core::json::text_member(sh, "run"));
  const std::string dir = run_dir(sh);
  if (snap.is_null()) {
    const Json& last = core::json::member(sh, "last");
    if (last.is_object() && !last.empty() && job_alive(dir)) {
      snap = last;
      snap["sent"] = core::time::now();
    } else if (!job_alive(dir)) {
      // The database cannot be read and no job will ever write it again: the
      // share ends, so it stops being sent every 30 seconds for good.
      snap = Json{{"v", 1}, {"sent", core::time::now()}, {"state", "interrupted"}};
      if (has_text(sh, "host")) snap["host"] = sh["host"];
    } else {
      return;
    }
  }
  const std::string state = core::json::text_member(snap, "state");
  if (state == "running" || state == "paused" || state == "stopping") {
    sh["state"] = "live";
    sh["last"] = snap;
  } else {
    const Json& at = core::json::member(snap, "ended_at");
    const double ended = at.is_number() && at.get<double>() != 0 ? at.get<double>() : core::time::now();
    sh["state"] = "ended";
    sh["ended"] = ended;
    sh["final"] = snap.contains("state") ? snap["state"] : Json(nullptr);
    sh.erase("last");
  }
  if (has_text(snap, "host")) sh["host"] = snap["host"];
  else if (!has_text(sh, "host")) sh["host"] = "";
  const std::string err = follow_put(core::json::text_member(sh, "id"), snap);
  sh["error"] = err;
  if (err.empty()) sh["sent"] = snap["sent"];
}

void follow_close(const Json& sh, const std::string& why) {
  const Json& ended = core::json::member(sh, "ended");
  const Json doc{{"v", 1},
                 {"off", why},
                 {"sent", core::time::now()},
                 {"host", has_text(sh, "host") ? sh["host"] : Json("")},
                 {"ended_at", ended.is_null() ? Json(nullptr) : ended}};
  const std::string fid = core::json::text_member(sh, "id");
  try {
    follow_put(fid, doc);
  } catch (const std::exception&) {
    // The closing document is a courtesy to the viewer; the key goes anyway.
  }
  follow_key(fid, false, true);
}

bool follow_prune(Json& st) {
  Json kept = Json::array();
  const Json old = st.contains("shares") && st["shares"].is_array() ? st["shares"] : Json::array();
  for (const auto& sh : old) {
    if (sh.is_object() && core::json::text_member(sh, "state") == "ended") {
      const Json& e = core::json::member(sh, "ended");
      const double ended = e.is_number() ? e.get<double>() : 0;
      if (core::time::now() - ended > FOLLOW_DAYS * 86400.0) {
        follow_close(sh, "expired");
        continue;
      }
    }
    kept.push_back(sh);
  }
  const bool removed = kept.size() != old.size();
  st["shares"] = kept;
  return removed;
}

void follow_wake(const std::string& run) {
  try {
    data_lock lock("follow");
    std::unique_lock held(lock);
    Json st = follow_state();
    const std::string name = fs::path(run).filename().string();
    bool sent = false;
    for (auto& sh : st["shares"]) {
      if (!sh.is_object() || core::json::text_member(sh, "run") != name) continue;
      if (!follow_key(core::json::text_member(sh, "id"))) continue;
      follow_send(sh);
      sent = true;
    }
    if (sent) follow_save(st);
  } catch (const std::exception& e) {
    std::cerr << "follow: " << e.what() << std::endl;
  }
}

Json follow(const std::string& action, const std::string& arg) {
  if (action == "route") {
    const vekra_mirror::Setup setup = mirror_setup();
    const auto r = vekra_mirror::route(setup);
    Json conf = Json::object();
    try {
      conf = core::json::load_file((fs::path(ctx().DATA) / "online.json").string());
    } catch (const std::exception&) {
      conf = Json::object();
    }
    if (!conf.is_object()) conf = Json::object();
    return Json{{"can", r.has_value()},
                {"how", r ? Json(r->how) : Json(nullptr)},
                {"email", has_text(conf, "email")},
                {"server", has_text(conf, "server")},
                {"why", r ? "" : std::string(vekra_mirror::NO_WAY)}};
  }
  data_lock lock("follow");
  std::unique_lock held(lock);
  Json st = follow_state();
  bool changed = follow_prune(st);
  Json& shares = st["shares"];
  if (action == "start") {
    const std::string name = run_name(arg);
    std::error_code ec;
    if (name.empty() || !fs::exists(fs::path(ctx().RUNS) / name / "crawl.sqlite", ec))
      throw core::ExitRequest("no such crawl: " + (arg.empty() ? std::string("none") : arg));
    if (!vekra_mirror::route(mirror_setup())) throw core::ExitRequest(std::string(vekra_mirror::NO_WAY));
    Json* sh = nullptr;
    for (auto& s : shares)
      if (s.is_object() && core::json::text_member(s, "run") == name) {
        sh = &s;
        break;
      }
    if (!sh) {
      Json rec{{"id", hex_of(core::random::bytes(10))}, {"run", name}, {"made", core::time::now()}, {"state", "live"}};
      follow_key(rec["id"].get<std::string>(), true);
      shares.push_back(rec);
      sh = &shares.back();
    }
    follow_send(*sh);
    changed = true;
  } else if (action == "stop") {
    for (size_t i = 0; i < shares.size(); ++i)
      if (shares[i].is_object() && shares[i].contains("id") && shares[i]["id"] == arg) {
        follow_close(shares[i], "stopped");
        shares.erase(i);
        changed = true;
        break;
      }
  } else if (action == "tick") {
    for (auto& sh : shares) {
      if (!sh.is_object()) continue;
      const std::string fin = core::json::text_member(sh, "final");
      if (core::json::text_member(sh, "state") == "live" ||
          ((fin == "interrupted" || fin == "stopped") && job_alive(run_dir(sh)))) {
        follow_send(sh);
        changed = true;
      }
    }
  }
  if (changed) follow_save(st);
  return listing(st);
}

}  // namespace bridge
