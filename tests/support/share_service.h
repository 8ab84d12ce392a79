// A stand-in of the share service (and of the online account's relay to it)
// on the farm's loopback TestServer, for the share-service client, the share
// links and the remote view:
//
//   PUT    /blob/ID              stores the body (200); with a token set, a
//   PUT    /api/mirror/blob/ID   request without "Bearer TOKEN" gets 401
//   HEAD, GET /blob/ID           200 (GET with the body) or 404
//   DELETE /blob/ID, /api/mirror/blob/ID   removes it: 200, or 404
//
// Every request stays in the TestServer's log, in order (method, path,
// headers, body). Answers can be scripted: every request of a method, or
// only the n-th one from now, answers a given status and body instead,
// without storing or removing anything. Handlers run on the server's
// threads; every member may be called from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/farm/test_server.h"

namespace vekra_test {

class ShareService {
 public:
  ShareService() : state_(std::make_shared<State>()) {
    server_.otherwise([s = state_](farm::Exchange& ex) { s->answer(ex); });
  }

  // "http://127.0.0.1:PORT": the share service's base address, and the
  // online account server's (whose relay lives under /api/mirror/blob/).
  std::string base() const { return server_.url("127.0.0.1", ""); }
  // The token PUT and DELETE must carry; "" takes any request.
  void token(const std::string& t) {
    std::lock_guard l(state_->mu);
    state_->token = t;
  }

  // Every request of this method answers status and body from now on.
  void always(const std::string& method, int status, const std::string& body = "") {
    std::lock_guard l(state_->mu);
    state_->faults.push_back({method, 0, false, status, body});
  }
  // The n-th request of this method from now (1: the next) answers status
  // and body; the others are served as usual.
  void nth(const std::string& method, int n, int status, const std::string& body = "") {
    std::lock_guard l(state_->mu);
    state_->faults.push_back({method, n - 1, true, status, body});
  }
  // No more scripted answers.
  void serve_all() {
    std::lock_guard l(state_->mu);
    state_->faults.clear();
  }

  std::map<std::string, std::string> blobs() const {
    std::lock_guard l(state_->mu);
    return state_->blobs;
  }
  std::optional<std::string> blob(const std::string& id) const {
    std::lock_guard l(state_->mu);
    auto it = state_->blobs.find(id);
    return it == state_->blobs.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // Every request so far, in the order they came.
  std::vector<farm::RecordedRequest> log() const { return server_.requests(); }
  farm::TestServer& server() { return server_; }

 private:
  struct Fault {
    std::string method;
    int skip;  // matching requests still to pass before this one answers
    bool once;
    int status;
    std::string body;
  };
  struct State {
    std::mutex mu;
    std::string token;
    std::map<std::string, std::string> blobs;
    std::vector<Fault> faults;

    // The scripted answer this request takes, if any (counts it).
    std::optional<Fault> scripted(const std::string& method) {
      for (size_t i = 0; i < faults.size(); ++i) {
        Fault& f = faults[i];
        if (f.method != method) continue;
        if (f.skip > 0) {
          --f.skip;
          continue;
        }
        Fault hit = f;
        if (f.once) faults.erase(faults.begin() + static_cast<std::ptrdiff_t>(i));
        return hit;
      }
      return std::nullopt;
    }

    void answer(farm::Exchange& ex) {
      const auto& r = ex.request();
      std::string id;
      bool relay = false;
      for (const char* prefix : {"/blob/", "/api/mirror/blob/"})
        if (r.path.rfind(prefix, 0) == 0) {
          id = r.path.substr(std::string(prefix).size());
          relay = prefix[1] == 'a';
        }
      if (id.empty()) return ex.respond(404);
      std::unique_lock l(mu);
      if (auto f = scripted(r.method)) {
        l.unlock();
        return ex.respond(f->status, f->body, {{"Content-Type", "application/json"}});
      }
      const bool writes = r.method == "PUT" || r.method == "DELETE";
      if (writes && !token.empty() && r.headers.get("Authorization").value_or("") != "Bearer " + token) {
        l.unlock();
        return ex.respond(401, R"({"error": "That token is not valid."})", {{"Content-Type", "application/json"}});
      }
      if (r.method == "PUT") {
        blobs[id] = r.body;
        l.unlock();
        return ex.respond(200, R"({"ok": true})", {{"Content-Type", "application/json"}});
      }
      if (r.method == "DELETE") {
        const bool had = blobs.erase(id) > 0;
        l.unlock();
        return ex.respond(had ? 200 : 404);
      }
      if ((r.method == "HEAD" || r.method == "GET") && !relay) {
        auto it = blobs.find(id);
        if (it == blobs.end()) {
          l.unlock();
          return ex.respond(404);
        }
        const std::string body = r.method == "GET" ? it->second : std::string();
        const std::string length = std::to_string(it->second.size());
        l.unlock();
        return ex.respond(200, body, {{"Content-Type", "application/octet-stream"}, {"Content-Length", length}});
      }
      l.unlock();
      ex.respond(405);
    }
  };

  farm::TestServer server_;
  std::shared_ptr<State> state_;
};

}  // namespace vekra_test
