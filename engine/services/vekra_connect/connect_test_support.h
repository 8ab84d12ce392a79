// Test support of the connections back end: a secret store in memory (that
// can refuse a write, or take it and keep something else), one loopback
// stand-in for the services this module asks itself (Google's site list,
// account summaries, data streams and revocation, the twelve probes, a
// webhook), and Services pointed at it and at the data sources' and
// Clarity's stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "tests/fakes/clarity.h"
#include "tests/fakes/google_bing.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_connect/vekra_connect.h"

namespace connect_test {

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using core::Json;

struct MemorySecrets {
  std::map<std::string, std::string> items;
  std::map<std::string, std::string> labels;
  bool refuse = false;      // set() gives false, with a reason
  bool keep_other = false;  // set() gives true but keeps another value
  // The reason for the latest refused write; a write that is taken clears it.
  std::string last;

  // The functions hold a pointer to this object, so it must outlive each Secrets made from it and
  // must not move. The flags are read at the time of the call, which lets a test switch them after
  // binding.
  vekra_secrets::Secrets bind() {
    vekra_secrets::Secrets s;
    s.get = [this](const std::string& item) -> std::optional<std::string> {
      auto it = items.find(item);
      // An empty value reads as no value, the same as an item that was never stored.
      if (it == items.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
    s.set = [this](const std::string& item, const std::string& value, const std::string& label) {
      // Returns before the maps are touched, so a refused write leaves the earlier value and label
      // in place.
      if (refuse) {
        last = "the value is too long for the Credential Manager";
        return false;
      }
      // Half of the value is kept: "crux-key-1" becomes "crux-". The caller still gets true and
      // can notice the loss only by reading the item again.
      items[item] = keep_other ? value.substr(0, value.size() / 2) : value;
      labels[item] = label;
      last.clear();
      return true;
    };
    s.del = [this](const std::string& item) { items.erase(item); };
    s.last_error = [this] { return last; };
    return s;
  }
};

// One scripted answer of the stand-in.
struct Reply {
  int status = 200;
  std::string body = "{}";
  std::string type = "application/json";
  // When set, the request is held without an answer and the other members are not used.
  bool hang = false;
};

// Answers each path with the replies queued for it (the last one repeats),
// and records every request.
class Stand {
 public:
  Stand() {
    server_.otherwise([this](farm::Exchange& ex) {
      Reply r;
      {
        std::lock_guard lock(mu_);
        auto it = replies_.find(ex.request().path);
        if (it == replies_.end() || it->second.empty()) {
          ex.respond(404, "{\"error\": \"no such path\"}", {{"Content-Type", "application/json"}});
          return;
        }
        // Copied while the lock is held, so that the lock is free again before the reply is sent
        // or the request held.
        r = it->second.front();
        // The last reply is never removed. With 200 and 500 queued, the first request gets 200 and
        // later ones 500.
        if (it->second.size() > 1) it->second.pop_front();
      }
      if (r.hang) {
        ex.hold();
        return;
      }
      ex.respond(r.status, r.body, {{"Content-Type", r.type}});
    });
  }
  // Replaces whatever is left of the path's queue, so calling it again restarts a script from its
  // first reply.
  void on(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(mu_);
    replies_[path] = std::deque<Reply>(replies.begin(), replies.end());
  }
  // Queues a single reply, which therefore answers every request to the path until it is scripted
  // anew.
  void on(const std::string& path, const Json& body, int status = 200) {
    on(path, {Reply{status, core::json::dumps(body)}});
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
  farm::TestServer& server() { return server_; }

 private:
  farm::TestServer server_;
  std::mutex mu_;
  std::map<std::string, std::deque<Reply>> replies_;
};

struct World {
  vekra_test::fakes::GoogleBing google;
  vekra_test::fakes::Clarity clarity;
  Stand stand;
  MemorySecrets secrets;
  vekra_connect::Services sv;
  fs::path data, runs;

  World() {
    data = vekra_test::fresh_dir("connect-data");
    runs = vekra_test::fresh_dir("connect-runs");
    sv.cfg.home = data.string();
    // Only the path is set. No client file is written here, so a test that needs one must create
    // it.
    sv.cfg.client = (data / "google-client.json").string();
    sv.cfg.runs = runs.string();
    auto& e = sv.endpoints;
    e.revoke = stand.url("/revoke");
    e.gsc_sites = stand.url("/webmasters/v3/sites");
    e.ga4_admin = stand.url("/v1beta");
    // Pairs a pointer to each endpoint with its path, so that the loop can fill them in place. A
    // path a test has not scripted answers 404.
    for (auto [slot, path] : std::vector<std::pair<std::string*, std::string>>{{&e.ahrefs, "/ahrefs"},
                                                                               {&e.semrush, "/semrush"},
                                                                               {&e.majestic, "/majestic"},
                                                                               {&e.moz, "/moz"},
                                                                               {&e.anthropic, "/anthropic"},
                                                                               {&e.openai, "/openai"},
                                                                               {&e.gemini, "/gemini"},
                                                                               {&e.lumar, "/lumar"},
                                                                               {&e.dataforseo, "/dataforseo"},
                                                                               {&e.crux, "/crux"},
                                                                               {&e.entities, "/entities"}})
      *slot = stand.url(path);
    sv.sources.endpoints = vekra_sources::endpoints_from(google.env());
    sv.sources.secrets = secrets.bind();
    sv.sources.data_dir = data.string();
    vekra_clarity::init(clarity.api(), clarity.ai_api());
    sv.clarity.data_dir = data.string();
    // The same bound functions as the data sources use, so both sides read and write one store.
    sv.clarity.secrets = sv.sources.secrets;
    sv.clarity.wait = 10;
    sv.chat = vekra_chat::config({{"VEKRA_CHAT_ALLOW_LOCAL", "1"}});
    sv.chat.timeout = 5;
    sv.wait = 5;
    sv.key_file_wait = 5;
    sv.revoke_wait = 5;
  }

  void input(const std::string& text) {
    // The text is captured by value, so each read gives the whole of it again.
    sv.input = [text] { return text; };
  }
  // Writes into the map directly: refuse and keep_other have no effect here and no label is
  // recorded.
  void store(const std::string& item, const std::string& value) { secrets.items[item] = value; }
  // Gives an empty string for a missing item, so a test cannot tell it from an item stored empty.
  std::string stored(const std::string& item) const {
    auto it = secrets.items.find(item);
    return it == secrets.items.end() ? "" : it->second;
  }

  // A stored Google account whose refresh token the stand-in takes.
  void signed_in(const std::string& email, bool accepted = true) {
    Json store = vekra_sources::google_store(sv.secrets());
    store["accounts"][email] =
        Json{{"client_id", "cid"}, {"client_secret", "cs"}, {"refresh_token", "rt-" + email}, {"email", email}};
    vekra_sources::google_store_write(sv.secrets(), store);
    if (accepted) google.allow_refresh("rt-" + email);
  }
};

// The answer an operation ends with.
inline Json answer_of(const std::function<void()>& op) {
  // Operations hand over their result by throwing an Answer. Other exceptions pass through to the
  // test, and a plain return is recorded as a failure.
  try {
    op();
  } catch (const vekra_connect::Answer& a) {
    return a.value;
  }
  ADD_FAILURE() << "the operation ended without an answer";
  return nullptr;
}

}  // namespace connect_test
