// Private to the Lighthouse group: member access over compacted reports,
// the rule function's answer, and the rule functions the run registers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/lighthouse/lighthouse.h"

namespace checks::lighthouse {

// A member of an object (null for an absent one, and for a null object);
// anything else than an object or null throws core::Error ("TypeError").
const Json& at(const Json& o, std::string_view key);
// Null, "", {} or [].
bool blank(const Json& v);
// A member that must be an object (or a list); blank gives an empty one.
const Json& obj(const Json& o, std::string_view key);
const Json& arr(const Json& o, std::string_view key);
// The text form of a value: texts as they are, null as "", others as JSON.
std::string text(const Json& v);
std::string str(const Json& o, std::string_view key);
// A number (booleans as 0 and 1); nothing for null; anything else throws.
std::optional<double> number(const Json& v);
double num0(const Json& v);
bool is_type(const Json& v, std::string_view t);
// The entry's score display mode, "" when it has none.
std::string mode(const Json& entry);
// The entry's score is present and below 1.
bool score_below_1(const Json& entry);

// A judged page: the finding's detail ("" passes) and its own severity.
struct Eval {
  std::string text;
  std::string severity{};
};
// nothing: the page cannot be judged by the rule.
using Answer = std::optional<Eval>;
using RuleFn = std::function<Answer(const std::string& u, const Json& A, const Json& r)>;
struct Rule {
  RuleFn fn;
  std::vector<std::string> aids{};  // audits named when the page is not checkable
};
// A reason function over one audit entry.
using Reason = std::function<std::string(const Json& entry)>;

// The rule of one audit: not checkable when the audit is missing or in
// error, passing when it does not apply or is manual, else the reason.
Rule audit(const std::string& aid, Reason fn);

// The reason functions and rule functions of the rules.
namespace rules {
std::string issues(const Json& a);        // HT-038
std::string weight_bytes(const Json& a);  // PE-002
Answer dom_size(const std::string& u, const Json& A, const Json& r);  // PE-004
std::string legacy_js(const Json& a);     // PE-007
std::string render_blocking(const Json& a);  // PE-012
std::string main_thread(const Json& a);   // PE-017
std::string bootup(const Json& a);        // PE-021
std::string server_time(const Json& a);   // TE-001B
std::string modern_http(const Json& a);   // PE-027
std::string duplicated_js(const Json& a);  // PE-068
std::string forced_reflow(const Json& a);  // PE-069
std::string non_composited(const Json& a);  // PE-077
std::string deprecations(const Json& a);  // TE-050

Answer mobile(const std::string& u, const Json& A, const Json& r);  // OR-013
Answer lcp_lazy(const std::string& u, const Json& A, const Json& r);  // PE-010
Answer lcp_found(const std::string& u, const Json& A, const Json& r);  // PE-019
RuleFn image_reason(std::string word, std::string cid);  // PE-011, PE-020, PE-025
Answer preconnect(const std::string& u, const Json& A, const Json& r);  // PE-018
Reason unused(int64_t line);  // PE-023, PE-024
Answer chain(const std::string& u, const Json& A, const Json& r);  // PE-076
Answer bfcache(const std::string& u, const Json& A, const Json& r);  // PE-078
Answer third(const std::string& u, const Json& A, const Json& r);  // PE-080

// Timings; `field` is the page's field data (null: none).
Answer ttfb(const Json& A, const Json& field);
Answer cls(const Json& A, const Json& field);
Answer fcp(const Json& A, const Json& r, const Json& field);
Answer si(const Json& A, const Json& r);
Answer perf(const Json& r);
Answer weight(const Json& A, const Json& field);

// WebMCP.
std::string form_coverage(const Json& a);  // TE-037
Answer schema(const Json& a);              // TE-043
}  // namespace rules

}  // namespace checks::lighthouse
