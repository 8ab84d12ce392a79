// The paid-call runner: the spending cap with reservations for requests in
// flight, the charge of each answer's stated cost, and one failure line per
// refused or failed request.
#include <algorithm>
#include <optional>

#include "core/json_members.h"
#include "core/number_text.h"
#include "core/text.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace {

bool is_20000(const Json* v) { return v && v->is_number() && v->get<double>() == 20000; }

// A value that holds something: not missing, null, false, 0, "" or an empty
// list or object.
bool given(const Json* v) { return v && core::json::truthy(*v); }

// The cost an answer states: a number, or a text holding one; a negative
// figure counts as nothing (the service never pays back). Any other value
// counts as nothing too, or, when it must read, is thrown: a cost that
// cannot be read would else let the cap be passed unseen.
double stated_cost(const Json& answer, bool must_read) {
  const Json* c = core::json::find_member(answer, "cost");
  if (!c || c->is_null()) return 0;
  std::optional<double> cost;
  if (c->is_number()) cost = c->get<double>();
  else if (c->is_string()) cost = core::text::parse_number(core::text::strip(c->get<std::string>()));
  if (!cost && must_read)
    throw core::Error("ValueError",
                      std::string("DataForSEO stated a cost that is no number: a JSON ") + c->type_name());
  return cost && *cost > 0 ? *cost : 0;
}

}  // namespace

PaidRun::PaidRun(double cap, PaidSetup setup)
    : cap_(cap),
      prefix_(std::move(setup.prefix)),
      dfs_(std::move(setup.dfs)),
      cost_must_read_(setup.cost_must_read),
      calls_([&] {
        CallsOptions o = std::move(setup.calls);
        o.recorded = setup.recorded && !setup.recorded->empty() ? setup.recorded : std::nullopt;
        return o;
      }()) {
  if (calls_.recorded) return;  // recorded answers need no login and send none
  if (setup.no_paid) throw core::ExitRequest(std::string(NO_PAID_TEXT));
  std::optional<std::string> login = setup.secrets.get ? setup.secrets.get(std::string(DFS_ITEM)) : std::nullopt;
  if (!login || core::text::strip(*login).empty()) throw core::ExitRequest(std::string(NOT_CONNECTED_TEXT));
  hdr_ = {{"Authorization", "Basic " + dataforseo_auth(login)}};
}

std::string PaidRun::cap_line(const std::string& name) const {
  return name + ": not asked, Vekra stopped at your cap ($" + core::text::format_f(cap_, 2) + ")";
}

void PaidRun::fail(const std::string& line) {
  std::lock_guard lock(mu_);
  errors_.push_back(line);
}

double PaidRun::spent() const {
  std::lock_guard lock(mu_);
  return spent_;
}

double PaidRun::dearest() const {
  std::lock_guard lock(mu_);
  return dearest_;
}

std::vector<std::string> PaidRun::errors() const {
  std::lock_guard lock(mu_);
  return errors_;
}

size_t PaidRun::error_count() const {
  std::lock_guard lock(mu_);
  return errors_.size();
}

std::optional<Json> PaidRun::call(const std::string& name, const std::string& path, const Ask& ask) {
  // The cap test and the reservation, in one step under the lock, so that
  // requests started together never pass the cap between them.
  double held = 0;
  if (ask.paid) {
    std::lock_guard lock(mu_);
    const double expected = std::max(dearest_, ask.price);
    // A billionth of a dollar absorbs the sums' floating-point error, so
    // three calls of $0.10 fit a cap of $0.30.
    // Written as "not within", so a cap that is no number refuses too.
    if (!(spent_ + reserved_ + expected <= cap_ + 1e-9)) {
      errors_.push_back(cap_line(name));
      return std::nullopt;
    }
    reserved_ += expected;
    held = expected;
  }
  // Lets the reservation go and books what the answer cost (0 for a
  // failed request).
  auto settle = [&](double cost) {
    std::lock_guard lock(mu_);
    reserved_ = std::max(0.0, reserved_ - held);
    held = 0;
    spent_ += cost;
    dearest_ = std::max(dearest_, cost);
  };
  auto failed = [&](std::string line, bool cut) {
    settle(0);
    if (cut) line = core::text::cut(line, 200);
    if (!ask.quiet) fail(line);
    return std::nullopt;
  };

  std::optional<Json> answer;
  try {
    answer = calls_.json(prefix_ + name, dfs_ + path, ask.body, hdr_, ask.paid);
  } catch (const core::json::ParseError&) {
    return failed(name + ": the call failed (ParseError)", false);  // a recorded answer that is no JSON
  } catch (const std::exception& e) {
    // The error's own text may carry an address or a file name: only its kind.
    return failed(name + ": the call failed (" + core::kind_of(e) + ")", false);
  }
  if (!answer || !answer->is_object() || answer->empty()) return failed(name + ": DataForSEO did not answer", false);
  const Json& a = *answer;
  if (!is_20000(core::json::find_member(a, "status_code"))) {
    std::string reason;
    const Json* err = core::json::find_member(a, "error");
    const Json* msg = err && err->is_object() ? core::json::find_member(*err, "message") : nullptr;
    if (given(msg)) {
      reason = core::json::scalar_text(*msg);
    } else if (const Json* sm = core::json::find_member(a, "status_message"); given(sm)) {
      reason = core::json::scalar_text(*sm);
    }
    return failed(name + ": DataForSEO answered " + reason, true);
  }
  double cost = 0;
  try {
    cost = stated_cost(a, cost_must_read_);
  } catch (...) {
    settle(0);
    throw;
  }
  settle(cost);
  const Json* tasks = core::json::find_member(a, "tasks");
  if (!tasks || !tasks->is_array()) return Json::array();
  return *tasks;
}

}  // namespace vekra_sources
