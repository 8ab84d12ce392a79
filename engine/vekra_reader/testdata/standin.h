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
// Paths not in the scenario answer 404. No model is downloaded or run.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_reader_test {

class ModelStandIn {
 public:
  explicit ModelStandIn(const core::Json& scenario) {
    for (const auto& [path, steps] : scenario.items()) {
      auto state = std::make_shared<State>();
      state->steps = steps.is_array() ? steps : core::Json::array({steps});
      server_.on(path, [state](vekra_test::farm::Exchange& ex) {
        core::Json step;
        {
          std::lock_guard<std::mutex> lock(state->m);
          const std::size_t n = state->steps.size();
          step = n ? state->steps[std::min(state->next, n - 1)] : core::Json::object();
          ++state->next;
        }
        answer(ex, step);
      });
    }
  }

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

  static void answer(vekra_test::farm::Exchange& ex, const core::Json& step) {
    if (step.value("delay", 0) > 0 && !ex.pause(std::chrono::milliseconds(step.value("delay", 0)))) return;
    if (step.value("hang", false)) return ex.hold();
    if (step.value("reset", false)) return ex.reset();
    const core::Json body = step.value("body", core::Json());
    const std::string text = body.is_string() ? body.get<std::string>() : body.is_null() ? "" : core::json::dumps(body);
    ex.respond(step.value("status", 200), text, {{"Content-Type", "application/json"}});
  }

  vekra_test::farm::TestServer server_;
};

}  // namespace vekra_reader_test
