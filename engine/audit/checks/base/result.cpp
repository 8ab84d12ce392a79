/*
 * Follows a chain of deferred values to the check result at its end, either returning it whole or
 * passing its findings to a sink. The chain walk is shared: resolve and resolve_into differ only
 * in the callbacks they hand to it. Each deferred value keeps what it computed, so the walk moves
 * by pointer through values owned by the links before. The state words of a finished check are
 * worked out here too.
 */
#include "checks/base/result.h"

#include "core/errors.h"
#include "core/text.h"

namespace checks::base {

namespace {
// Also serves as a marker: follow compares an error's text with it, so both throw sites must use
// this exact text.
constexpr std::string_view ASKED_FOR_ITSELF = "a deferred result asked for itself";
}  // namespace

const ResultValue& Deferred::next() {
  if (memo_) return *memo_;
  if (busy_) throw core::Error("RuntimeError", std::string(ASKED_FOR_ITSELF));
  busy_ = true;
  try {
    memo_ = compute();
  } catch (...) {
    // Nothing was kept, so a later request runs compute again instead of failing as a
    // self-request.
    busy_ = false;
    throw;
  }
  busy_ = false;
  return *memo_;
}

namespace {

// Follows v's deferred values until stop(d) takes one (it gives its
// result) or a check result is reached (given by done). The failures are
// resolve()'s.
template <class Stop, class Done>
CheckResult follow(const ResultValue& v, std::string_view id, Stop stop, Done done) {
  const ResultValue* cur = &v;
  std::vector<const Deferred*> seen;
  Deferred* last = nullptr;  // the one whose value `cur` is
  auto unresolved = [&] {
    return core::Error("RuntimeError", "deferred result of " + std::string(id) + " did not resolve");
  };
  for (int depth = 0;; ++depth) {
    if (const auto* r = std::get_if<CheckResult>(cur)) return done(*r);
    const auto& d = std::get<DeferredPtr>(*cur);
    bool loop = false;
    for (const auto* s : seen) loop = loop || s == d.get();
    // A check result is tested for first, so 64 deferred values still resolve and a 65th fails.
    const bool ended = !d || depth >= MAX_DEFERRED_DEPTH || loop;
    // A loop means a link was already followed, so last is set. d refers into the value dropped
    // here and must not be read afterwards.
    if (loop) last->forget();  // breaks the ring of kept values (d goes with it)
    if (ended) throw unresolved();
    seen.push_back(d.get());
    try {
      if (std::optional<CheckResult> r = stop(*d)) return std::move(*r);
      last = d.get();
      cur = &d->next();
    } catch (const core::Error& e) {
      if (std::string_view(e.what()) == ASKED_FOR_ITSELF) throw unresolved();
      throw;
    }
  }
}

}  // namespace

CheckResult Written::write(FindingSink& sink) {
  if (writing_) throw core::Error("RuntimeError", std::string(ASKED_FOR_ITSELF));
  writing_ = true;
  try {
    CheckResult r = write_(sink);
    writing_ = false;
    return r;
  } catch (...) {
    writing_ = false;
    throw;
  }
}

void FindingList::put(std::string_view url, std::string_view detail, std::optional<std::string_view> severity) {
  out_.push_back(
      {std::string(url), std::string(detail), severity ? std::optional<std::string>(*severity) : std::nullopt});
}

ResultValue Written::compute() {
  std::vector<Finding> found;
  FindingList sink(found);
  CheckResult r = write(sink);
  r.findings = std::move(found);
  return r;
}

CheckResult resolve(const ResultValue& v, std::string_view id) {
  return follow(
      v, id, [](Deferred&) { return std::optional<CheckResult>(); }, [](const CheckResult& r) { return r; });
}

CheckResult resolve_into(const ResultValue& v, std::string_view id, FindingSink& sink, bool once) {
  return follow(
      v, id,
      [&](Deferred& d) -> std::optional<CheckResult> {
        // A value already computed is replayed from its kept findings by the second callback, not
        // written again.
        auto* w = once && !d.computed() ? dynamic_cast<Written*>(&d) : nullptr;
        if (!w) return std::nullopt;
        return w->write(sink);
      },
      [&](const CheckResult& r) {
        for (const auto& f : r.findings) sink.put(f);
        return CheckResult{{}, r.pages_judged, r.pages_not_checkable, r.needs};
      });
}

bool GroupDef::owns(std::string_view id) const {
  for (const auto& e : expect)
    if (e.id == id) return true;
  return false;
}

// The order of the tests decides: 0 findings with 5 judged and 2 not checkable gives "partial",
// while 0, 0 and 2 gives "cant".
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
