// A stand-in of the online account service on the farm's loopback
// TestServer, for the online sync's tests and benchmark:
//
//   POST /api/sync/link          {email, password, device}: the token, the
//                                account's e-mail (unless told to leave it
//                                out) and name; 401 {error} for another password
//   POST /api/sync/unlink        ok
//   GET  /api/sync/meta?part=P   {data, version, changed}: an empty object
//                                and a null version for a part never held
//   PUT  /api/sync/meta          {part, data, base}: keeps data (through the
//                                test's reshape when set), answers the new
//                                version and, when reshaped, the kept data
//   GET  /api/sync/upload?run=R  {offset}: the bytes held of R's stream
//   POST /api/sync/upload?run=R&offset=O&size=S   the part at O (the held
//                                bytes are cut to O first)
//   POST /api/sync/upload?run=R&done=1&size=L&sha=H   files the stream when
//                                its length and digest match, else refuses
//                                and forgets it
//   GET  /api/sync/crawl?run=R   the filed stream, X-Vekra-Bytes the stated size
//   GET  /api/sync/crawls        the filed crawls' records
//   GET  /api/sync/keys, POST /api/sync/keys/bring, /api/sync/keys/send
//   GET  /api/sync/apikeys, POST /api/sync/apikeys, /apikeys/revoke, GET /storage
//
// Every request but link needs "Bearer TOKEN" (else 401). A path can be
// scripted to answer a status and body, or to hang, n times or always.
// Handlers run on the server's threads; every member locks.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_test {

class OnlineService {
 public:
  using Json = core::Json;
  // version: the version the service gives a held document (the client's
  // fingerprint, so that equal documents have equal versions).
  explicit OnlineService(std::function<std::string(const Json&)> version) : st_(std::make_shared<State>()) {
    st_->version = std::move(version);
    server_.otherwise([s = st_](farm::Exchange& ex) { s->answer(ex); });
  }

  std::string base() const { return server_.url("127.0.0.1", ""); }
  farm::TestServer& server() { return server_; }

  struct Fault {
    int status = 0;  // 0: hang until the server stops
    std::string body;
    int times = -1;  // -1: always
  };
  void fault(const std::string& path, Fault f) { lock()->faults[path] = f; }
  // The service's own answer, for a test's handler that wraps it.
  void answer(farm::Exchange& ex) { st_->answer(ex); }

  // State the tests set and read, under the lock.
  struct State;
  struct Locked {
    std::unique_lock<std::mutex> hold;
    State* st;
    State* operator->() { return st; }
  };
  Locked lock() { return Locked{std::unique_lock<std::mutex>(st_->mu), st_.get()}; }

  struct State {
    std::mutex mu;
    std::function<std::string(const Json&)> version;
    std::string email = "ada@example.com", password = "secret", token = "tok-1", name = "Ada";
    bool answer_email = true;
    std::map<std::string, Json> parts;
    // Changes what a PUT keeps (the service's own copy), when set.
    std::function<Json(const std::string& part, const Json& data)> reshape;
    std::map<std::string, std::string> uploads;  // run -> held stream bytes
    std::map<std::string, std::string> filed;    // run -> filed stream
    std::map<std::string, Json> records;         // run -> crawl record
    std::optional<std::string> stated_size;      // X-Vekra-Bytes override
    Json keys = Json::object();                  // service -> account entry
    Json values = Json::object();                // service -> carried value
    Json google = Json::object();                // email -> token record
    Json apikeys = Json::array();
    std::map<std::string, Fault> faults;
    int finishes_refused = 0;

    static std::string decoded(const std::string& v) {
      std::string out;
      for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size()) {
          out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += v[i];
        }
      }
      return out;
    }
    static std::map<std::string, std::string> query(const std::string& q) {
      std::map<std::string, std::string> out;
      size_t at = 0;
      while (at <= q.size() && !q.empty()) {
        size_t amp = q.find('&', at);
        std::string kv = q.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        size_t eq = kv.find('=');
        if (eq != std::string::npos) out[kv.substr(0, eq)] = decoded(kv.substr(eq + 1));
        if (amp == std::string::npos) break;
        at = amp + 1;
      }
      return out;
    }
    static void ok(farm::Exchange& ex, const Json& data) {
      ex.respond(200, core::json::dumps(Json{{"ok", true}, {"data", data}}), {{"Content-Type", "application/json"}});
    }
    static void refuse(farm::Exchange& ex, int status, const std::string& error) {
      ex.respond(status, core::json::dumps(Json{{"ok", false}, {"error", error}}),
                 {{"Content-Type", "application/json"}});
    }

    void answer(farm::Exchange& ex) {
      std::unique_lock<std::mutex> l(mu);
      const auto& rq = ex.request();
      if (auto f = faults.find(rq.path); f != faults.end() && f->second.times != 0) {
        Fault fault = f->second;
        if (f->second.times > 0) --f->second.times;
        l.unlock();
        if (fault.status == 0) return ex.hold();
        return ex.respond(fault.status, fault.body, {{"Content-Type", "text/html"}});
      }
      auto q = query(rq.query);
      if (rq.path == "/api/sync/link") {
        Json b = core::json::parse(rq.body);
        if (b.value("password", "") != password) return refuse(ex, 401, "The password does not match this account.");
        Json d = {{"token", token}, {"name", name}};
        if (answer_email) d["email"] = email;
        return ok(ex, d);
      }
      if (rq.headers.get("Authorization").value_or("") != "Bearer " + token) return refuse(ex, 401, "not signed in");
      if (rq.path == "/api/sync/unlink") return ok(ex, Json::object());
      if (rq.path == "/api/sync/meta" && rq.method == "GET") {
        auto it = parts.find(q["part"]);
        if (it == parts.end()) return ok(ex, Json{{"data", Json::object()}, {"version", nullptr}});
        return ok(ex, Json{{"data", it->second}, {"version", version(it->second)}, {"changed", 1767225600}});
      }
      if (rq.path == "/api/sync/meta" && rq.method == "PUT") {
        Json b = core::json::parse(rq.body);
        const std::string part = b["part"];
        Json kept = reshape ? reshape(part, b["data"]) : b["data"];
        parts[part] = kept;
        Json d = {{"version", version(kept)}};
        if (reshape) d["data"] = kept;
        return ok(ex, d);
      }
      if (rq.path == "/api/sync/upload") {
        const std::string run = q["run"];
        std::string& held = uploads[run];
        if (rq.method == "GET") return ok(ex, Json{{"offset", held.size()}});
        if (q.count("done")) {
          const bool good = std::to_string(held.size()) == q["size"] && core::digest::sha256_hex(held) == q["sha"];
          if (!good) {
            ++finishes_refused;
            uploads.erase(run);
            return refuse(ex, 200, "The crawl arrived damaged: Vekra sends it again.");
          }
          filed[run] = held;
          records[run] = Json{{"run", run}, {"host", "example.com"}, {"bytes", held.size()}, {"state", "ready"}};
          uploads.erase(run);
          return ok(ex, Json{{"where", "both"}});
        }
        const size_t offset = std::stoull(q["offset"]);
        if (offset > held.size()) return refuse(ex, 200, "a part past what is held");
        held.resize(offset);
        held += rq.body;
        return ok(ex, Json{{"offset", held.size()}});
      }
      if (rq.path == "/api/sync/crawl") {
        auto it = filed.find(q["run"]);
        if (it == filed.end()) return refuse(ex, 404, "Vekra Online holds no crawl " + q["run"] + ".");
        const std::string body = it->second;
        const std::string size = stated_size.value_or(std::to_string(body.size()));
        l.unlock();
        core::http::Headers h{{"Content-Type", "application/x-tar"}};
        if (!size.empty()) h.add("X-Vekra-Bytes", size);
        return ex.respond(200, body, h);
      }
      if (rq.path == "/api/sync/crawls") {
        Json list = Json::array();
        for (const auto& [run, rec] : records) list.push_back(rec);
        return ok(ex, list);
      }
      if (rq.path == "/api/sync/keys") {
        Json g = Json::array();
        for (auto it = google.begin(); it != google.end(); ++it)
          g.push_back(Json{{"email", it.key()}, {"usable", true}});
        return ok(ex, Json{{"keys", keys}, {"google", g}});
      }
      if (rq.path == "/api/sync/keys/bring" || rq.path == "/api/sync/keys/send") {
        Json b = core::json::parse(rq.body);
        if (b.value("password", "") != password) return refuse(ex, 403, "The password does not match this account.");
        if (rq.path == "/api/sync/keys/send") {
          Json written = Json::array();
          for (auto it = b["values"].begin(); it != b["values"].end(); ++it) {
            values[it.key()] = *it;
            keys[it.key()] = Json{{"kept", true}};
            written.push_back(it.key());
          }
          return ok(ex, Json{{"written", written}, {"kept", Json::array()}, {"same", Json::array()}});
        }
        Json got = Json::object(), missing = Json::array();
        for (const auto& sv : b["services"]) {
          if (values.contains(sv.get<std::string>())) got[sv.get<std::string>()] = values[sv.get<std::string>()];
          else missing.push_back(sv);
        }
        Json d = {{"values", got}, {"missing", missing}, {"refused", Json::array()}};
        if (b.value("google", false)) d["google"] = google;
        return ok(ex, d);
      }
      if (rq.path == "/api/sync/apikeys" && rq.method == "GET") return ok(ex, apikeys);
      if (rq.path == "/api/sync/apikeys") {
        Json b = core::json::parse(rq.body);
        Json key = {{"id", "k0123456789ab"}, {"name", b["name"]}, {"scope", b["scope"]}, {"key", "vk_new"}};
        apikeys.push_back(key);
        return ok(ex, key);
      }
      if (rq.path == "/api/sync/apikeys/revoke") return ok(ex, Json{{"revoked", core::json::parse(rq.body)["id"]}});
      if (rq.path == "/api/sync/storage") return ok(ex, Json{{"used", 1234}, {"limit", 5000000000LL}});
      return refuse(ex, 404, "no such path");
    }
  };

 private:
  std::shared_ptr<State> st_;
  farm::TestServer server_;
};

}  // namespace vekra_test
