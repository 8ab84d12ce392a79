/*
 * Follows deferred values to their check result and names the state of a finished check.
 * Deferred::next() keeps its value after the first success, and resolve() walks from one to the
 * next.
 */
#include "checks/base/result.h"

#include "core/errors.h"
#include "core/text.h"

namespace checks::base {

const ResultValue& Deferred::next() {
  if (memo_) return *memo_;
  if (busy_) throw core::Error("RuntimeError", "a deferred result asked for itself");
  busy_ = true;
  try {
    memo_ = compute();
  } catch (...) {
    // Cleared so that a failed computation can be tried again.
    busy_ = false;
    throw;
  }
  busy_ = false;
  return *memo_;
}

CheckResult resolve(const ResultValue& v, std::string_view id) {
  const ResultValue* cur = &v;
  std::vector<const Deferred*> seen;
  for (int depth = 0;; ++depth) {
    if (const auto* r = std::get_if<CheckResult>(cur)) return *r;
    const auto& d = std::get<DeferredPtr>(*cur);
    bool loop = false;
    for (const auto* s : seen) loop = loop || s == d.get();
    // 64 deferred values in a row still resolve if a check result follows; a 65th fails.
    if (!d || depth >= MAX_DEFERRED_DEPTH || loop)
      throw core::Error("RuntimeError", "deferred result of " + std::string(id) + " did not resolve");
    seen.push_back(d.get());
    try {
      cur = &d->next();
    } catch (const core::Error& e) {
      // Matches the message thrown by next() word for word, so the two texts must change together.
      if (std::string_view(e.what()) == "a deferred result asked for itself")
        throw core::Error("RuntimeError", "deferred result of " + std::string(id) + " did not resolve");
      throw;
    }
  }
}

bool GroupDef::owns(std::string_view id) const {
  for (const auto& e : expect)
    if (e.id == id) return true;
  return false;
}

// The order decides: findings win over unchecked pages, so (2, 5, 1) is "found", (0, 5, 1)
// "partial" and (0, 0, 0) "na".
std::string state_of(int64_t findings, int64_t judged, int64_t not_checkable) {
  if (findings > 0) return "found";
  if (judged == 0 && not_checkable > 0) return "cant";
  if (judged == 0) return "na";
  if (not_checkable > 0) return "partial";
  return "clean";
}

bool blocked_by_rendering(std::string_view state, std::string_view needs, int64_t rendered) {
  return rendered == 0 && state == "cant" && core::text::lower(needs).find("render") != std::string::npos;
}

}  // namespace checks::base
