// Check results and deferred results: what a check group's run gives per
// rule, and the group's own description for the runner.
//
// A result value is a finished CheckResult or a Deferred (a Pending from the
// page rules, a Later from later()). A Deferred computes its next value once
// and keeps it, so a value stored under several rule identifiers runs its work
// once. resolve() follows deferred values to their check result.
//
// Thread-safety: result values are built and resolved on the runner's main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vekra_library/vekra_library.h"

namespace checks::base {

class Crawl;

using Finding = vekra_library::Finding;
using CheckResult = vekra_library::CheckResult;

class Deferred;
using DeferredPtr = std::shared_ptr<Deferred>;
using ResultValue = std::variant<CheckResult, DeferredPtr>;

// A deferred result: its next value (a check result or another deferred
// result) is computed on first request and kept.
class Deferred {
 public:
  virtual ~Deferred() = default;
  // The next value; computed once. A value that asks for itself while it is
  // being computed fails with core::Error("RuntimeError", ...).
  const ResultValue& next();
  bool computed() const { return memo_.has_value(); }

 protected:
  virtual ResultValue compute() = 0;

 private:
  std::optional<ResultValue> memo_;
  bool busy_ = false;
};

// Deferred result of a page rule: `done` gives the result after the pass.
class Pending : public Deferred {
 public:
  explicit Pending(std::function<ResultValue()> done) : done_(std::move(done)) {}
  ResultValue done() { return next(); }

 protected:
  ResultValue compute() override { return done_(); }

 private:
  std::function<ResultValue()> done_;
};

// Deferred result holding a function of no arguments, run after the pass.
class Later : public Deferred {
 public:
  explicit Later(std::function<ResultValue()> fn) : fn_(std::move(fn)) {}
  ResultValue fn() { return next(); }

 protected:
  ResultValue compute() override { return fn_(); }

 private:
  std::function<ResultValue()> fn_;
};

// How many deferred results resolve() follows before it gives up.
inline constexpr int MAX_DEFERRED_DEPTH = 64;

// The check result that v stands for. A chain longer than
// MAX_DEFERRED_DEPTH, or one that returns to itself, fails with
// core::Error("RuntimeError", "deferred result of <id> did not resolve").
CheckResult resolve(const ResultValue& v, std::string_view id);

// A later() without a crawl object: the deferred result of fn.
inline DeferredPtr make_later(std::function<ResultValue()> fn) {
  return std::make_shared<Later>(std::move(fn));
}

// The result a group's run gives: rule identifier -> value, in its order.
using GroupResults = std::vector<std::pair<std::string, ResultValue>>;

// One rule identifier with a text (a key phrase or a severity word).
struct RuleText {
  std::string_view id;
  std::string_view text;
};

// What a check group offers the runner: the rule identifiers it owns with a
// key phrase of each title, its own severities (may be empty) and run.
struct GroupDef {
  std::vector<RuleText> expect;
  std::vector<RuleText> severity;
  std::function<GroupResults(Crawl&)> run;

  bool owns(std::string_view id) const;
};

// The state word of one check: "found", "clean", "na", "cant", "partial".
std::string state_of(int64_t findings, int64_t judged, int64_t not_checkable);

// Whether a check with this state and needs counts as blocked by missing
// rendering, given the number of rendered pages.
bool blocked_by_rendering(std::string_view state, std::string_view needs, int64_t rendered);

}  // namespace checks::base
