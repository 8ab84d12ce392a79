// Requests to the local model server under the reader's time budget, the
// per-request limit and the user's stop.
#include <algorithm>
#include <cmath>

#include "vekra_reader/vekra_reader.h"

namespace vekra_reader {

namespace {

// Rounds down to whole minutes: 90 seconds reads as 1 and 30 seconds as 0.
std::string budget_text(double budget) {
  return "the local model used its " + std::to_string(static_cast<long long>(std::floor(budget / 60))) +
         " minutes for this crawl";
}

// Names `model` when it is set, else `embed_model`. The seconds are the fixed limit, even when the
// request waited less near the end of the budget.
std::string timeout_text(const Reader& r) {
  const std::string name = r.model && !r.model->empty() ? *r.model : r.embed_model.value_or("");
  return "the local model " + name + ": no response in " + std::to_string(CALL_LIMIT) + " s";
}

bool is_timeout(const std::string& kind) {
  return kind == core::http::kind::kReadTimeout || kind == core::http::kind::kConnectTimeout;
}

}  // namespace

std::optional<Json> Reader::_local(const std::string& path, const Json& body) {
  Setup& s = *setup_;
  Stop& stop = *s.STOP;
  // Checked before `stalled`, so that a user's stop replaces an earlier reason.
  if (stop.asked.load()) {
    stalled = std::string(BY_THE_USER);
    return std::nullopt;
  }
  // A stall is lasting: once a reason is set, no further request is sent.
  if (stalled && !stalled->empty()) return std::nullopt;
  const double spent0 = spent;
  if (spent0 >= s.BUDGET) {
    stalled = budget_text(s.BUDGET);
    return std::nullopt;
  }
  const double start = s.clock();
  // With a budget of 1200, 1190 spent leaves a wait of 10 s, and 1198 spent is raised to 5 s. The
  // last request can therefore run past the budget.
  const double wait = std::min<double>(CALL_LIMIT, std::max(5.0, s.BUDGET - spent0));

  // Whatever way the request ends: the flag down, the time counted.
  struct Done {
    Reader& r;
    Stop& stop;
    double spent0, start;
    ~Done() {
      stop.in_call.store(false);
      r.spent = spent0 + (r.setup_->clock() - start);
    }
  } done{*this, stop, spent0, start};

  // Raised only after `done` exists, so each way out from here lowers it again.
  stop.in_call.store(true);
  core::http::Request req;
  req.method = "POST";
  req.url = s.OLLAMA + path;
  req.headers.add("Content-Type", "application/json");
  req.body = core::json::dumps(body);
  req.direct = true;
  req.connect_timeout = req.read_timeout = wait;
  req.cancel = [&stop] { return stop.asked.load(); };
  try {
    auto resp = s.transport(req);
    // An error status: the reader stays ready, the next call tries again.
    if (resp.status >= 400) return std::nullopt;
    Json v = core::json::try_parse(resp.body);
    // A body that is not JSON fails this call only and does not stall the reader.
    if (v.is_discarded()) return std::nullopt;
    return v;
  } catch (const core::Error& e) {
    // An aborted transfer counts as the user's stop only if the stop flag is up; otherwise it is
    // an ordinary failure and the next call may try again.
    if (e.kind() == "Stopped" || (e.kind() == core::http::kind::kAborted && stop.asked.load()))
      stalled = std::string(BY_THE_USER);
    else if (is_timeout(e.kind()))
      stalled = timeout_text(*this);
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vekra_reader
