// A loopback stand-in of the model server and of Anthropic's interface for
// the reader's tests: each path answers from a JSON scenario of recorded
// answers, in order (the last one repeats), and every request is logged.
//
//   {"/api/tags": [{"status": 200, "body": {"models": []}}],
//    "/api/chat": [{"delay": 200, "body": "...text..."}, {"hang": true}],
//    "/v1/messages": [{"reset": true}]}
//
// A step: `status` (default 200), `body` (a text is sent as it is, any other
// JSON value as its JSON text), `delay` (milliseconds before the answer),
// `hang` (no answer until the stand-in stops), `reset` (a TCP reset).
// A scenario key that begins with ":" answers every path ending with it
// (":generateContent" for any model). Paths not in the scenario answer 404.
// The stand-in counts the requests it is answering at once and keeps the
// most it saw (peak()). No model is downloaded or run.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_reader_test {

class ModelStandIn {
 public:
  explicit ModelStandIn(const core::Json& scenario) {
    std::vector<std::pair<std::string, std::shared_ptr<State>>> suffixes;
    for (const auto& [path, steps] : scenario.items()) {
      auto state = std::make_shared<State>();
      state->steps = steps.is_array() ? steps : core::Json::array({steps});
      if (!path.empty() && path[0] == ':') {
        suffixes.emplace_back(path, state);
        continue;
      }
      server_.on(path, [state, c = counts_](vekra_test::farm::Exchange& ex) { serve(ex, *state, *c); });
    }
    if (!suffixes.empty())
      server_.otherwise([suffixes, c = counts_](vekra_test::farm::Exchange& ex) {
        const std::string& path = ex.request().path;
        for (const auto& [suffix, state] : suffixes)
          if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return serve(ex, *state, *c);
        ex.respond(404, "");
      });
  }

  // The most requests the stand-in was answering at one time.
  int peak() const { return counts_->peak.load(); }
  // Whether the log keeps request bodies (a benchmark turns it off).
  void log_bodies(bool keep) { server_.log_bodies(keep); }

  // "http://127.0.0.1:PORT", the base of both interfaces.
  std::string base() const { return server_.url("127.0.0.1", ""); }
  std::vector<vekra_test::farm::RecordedRequest> requests(std::string_view path) const {
    return server_.requests(path);
  }
  std::vector<vekra_test::farm::RecordedRequest> requests() const { return server_.requests(); }

 private:
  struct State {
    std::mutex m;
    core::Json steps;
    std::size_t next = 0;
  };
  struct Counts {
    std::atomic<int> now{0}, peak{0};
  };

  static void serve(vekra_test::farm::Exchange& ex, State& state, Counts& c) {
    core::Json step;
    {
      std::lock_guard<std::mutex> lock(state.m);
      const std::size_t n = state.steps.size();
      step = n ? state.steps[std::min(state.next, n - 1)] : core::Json::object();
      ++state.next;
    }
    const int at = ++c.now;
    for (int seen = c.peak.load(); at > seen && !c.peak.compare_exchange_weak(seen, at);) {
    }
    // The request stops counting before its answer goes out, so the
    // client's next request can never overlap it in the count.
    answer(ex, step, [&c] { --c.now; });
  }

  template <class Done>
  static void answer(vekra_test::farm::Exchange& ex, const core::Json& step, Done done) {
    if (step.value("delay", 0) > 0 && !ex.pause(std::chrono::milliseconds(step.value("delay", 0)))) return done();
    if (step.value("hang", false)) {
      ex.hold();
      return done();
    }
    done();
    if (step.value("reset", false)) return ex.reset();
    const core::Json body = step.value("body", core::Json());
    const std::string text = body.is_string() ? body.get<std::string>() : body.is_null() ? "" : core::json::dumps(body);
    ex.respond(step.value("status", 200), text, {{"Content-Type", "application/json"}});
  }

  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
  vekra_test::farm::TestServer server_;
};

}  // namespace vekra_reader_test
