// Check results and deferred results: what a check group's run gives per
// rule, and the group's own description for the runner.
//
// A result value is a finished CheckResult or a Deferred (a Pending, a
// Later from later(), a Written from the page rules and written()). A
// Deferred computes its next value once and keeps it, so a value stored under
// several rule identifiers runs its work once. resolve() follows deferred
// values to their check result; resolve_into() does the same but lets a
// Written hand its findings over one at a time, so a result of a finding a
// page never stands whole as strings.
//
// Thread-safety: a group's result values are built by its run and resolved
// by one thread at a time (the runner's, or the one that resolves the
// group's lane); a Deferred is not asked from two threads at once.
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
  // Lets go of the value kept: one that leads back to this deferred result
  // would otherwise keep it, and every one on the way, alive for good.
  void forget() { memo_.reset(); }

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

// Where a result's findings go one at a time, in order. The views are read
// during the call only.
class FindingSink {
 public:
  virtual ~FindingSink() = default;
  virtual void put(std::string_view url, std::string_view detail, std::optional<std::string_view> severity) = 0;
  // Overriding put hides these in the subclass: `using FindingSink::put;`.
  void put(std::string_view url, std::string_view detail) { put(url, detail, std::nullopt); }
  void put(const Finding& f) {
    put(f.url, f.detail, f.severity ? std::optional<std::string_view>(*f.severity) : std::nullopt);
  }
};

// A sink that appends each finding to a list.
class FindingList final : public FindingSink {
 public:
  explicit FindingList(std::vector<Finding>& out) : out_(out) {}
  using FindingSink::put;
  void put(std::string_view url, std::string_view detail, std::optional<std::string_view> severity) override;

 private:
  std::vector<Finding>& out_;
};

// A deferred result that writes its findings into a sink: `write` puts them
// in order and gives the result's counts and needs text (its findings
// empty). next() gives the whole check result, as any deferred result does;
// write() hands the findings over without keeping them. `write` may run more
// than once (each call repeats its work) and reads only what lives as long as
// the value.
class Written : public Deferred {
 public:
  using WriteFn = std::function<CheckResult(FindingSink&)>;
  explicit Written(WriteFn write) : write_(std::move(write)) {}
  // The result without its findings, each put into sink. A write that asks
  // for its own value fails as next() does.
  CheckResult write(FindingSink& sink);

 protected:
  ResultValue compute() override;

 private:
  WriteFn write_;
  bool writing_ = false;
};

inline DeferredPtr make_written(Written::WriteFn write) { return std::make_shared<Written>(std::move(write)); }

// How many deferred results resolve() follows before it gives up.
inline constexpr int MAX_DEFERRED_DEPTH = 64;

// The check result that v stands for. A chain longer than
// MAX_DEFERRED_DEPTH, or one that returns to itself, fails with
// core::Error("RuntimeError", "deferred result of <id> did not resolve").
CheckResult resolve(const ResultValue& v, std::string_view id);

// The check result that v stands for, its findings put into sink in order
// instead (the result given has none), with resolve()'s failures. `once`: v
// is asked for no more, so a Written on its way that has not computed its
// value writes straight into sink and keeps nothing; otherwise every
// deferred value on the way computes and keeps its value, as with resolve().
CheckResult resolve_into(const ResultValue& v, std::string_view id, FindingSink& sink, bool once);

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
