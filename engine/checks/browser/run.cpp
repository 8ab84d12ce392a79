// The browser group's run: every audited HTML page's record read once, the
// engine rules, the own-probe rules and TE-047 judged from it, and TE-038
// handed to the navigation comparison.
#include "checks/browser/browser.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace checks::browser {

namespace {

using base::CheckResult;
using base::Finding;
using core::Json;

// An absent key gives a reference to one shared null, so callers only test the value. A found
// entry is a reference into rec, which must stay alive and unchanged while it is used.
const Json& entry(const Json& rec, std::string_view key) {
  static const Json none;
  auto it = rec.find(std::string(key));
  return it == rec.end() ? none : *it;
}

// What the crawl says about its rendering, for every rule's needs text.
std::string base_needs(base::Crawl& c) {
  const bool rendered = !c.rendered().empty(), audited = !c.audited().empty();
  if (rendered && audited) return "browser audits of rendered pages";
  if (rendered) return "browser audits (this crawl was rendered without them: render it again)";
  auto s = c.setting("render");
  if (s && s->starts_with("skipped")) {
    // The renderer writes "skipped: " and its reason: characters 10 to 120.
    std::string_view v = *s;
    return "a rendered page (" + core::text::cut(v.substr(core::text::cut_offset(v, 9)), 111) + ")";
  }
  // Reached with no render setting at all as well as with one that does not start with "skipped".
  return "a rendered page (rendering was off for this crawl)";
}

}  // namespace

base::GroupResults run(base::Crawl& c) {
  const auto& html = c.html();
  const auto& audited = c.audited();
  std::vector<std::string> pages;
  // HTML pages without an audit are not visited; they reach the results through html_n - judged.
  for (const auto& u : html)
    if (audited.contains(u)) pages.push_back(u);
  std::string needs = base_needs(c);

  // One pass: each record is read once and held while its page is judged.
  std::vector<std::vector<Finding>> axe(AXE.size()), own(OWN.size());
  std::vector<Finding> te047;
  long long judged = 0, broken = 0, looked = 0;
  bool engine_seen = false;
  std::string first_error;
  for (const auto& u : pages) {
    Json rec = c.audit(u);
    if (!rec.is_object()) rec = Json::object();
    const Json& err = entry(rec, "error");
    // An empty string counts as no error, while a non-string value other than null counts as one.
    // A page with an error is skipped whole, so it adds no findings and is not judged.
    if (err.is_string() ? !err.get<std::string>().empty() : !err.is_null()) {
      if (broken++ == 0) first_error = err.is_string() ? err.get<std::string>() : core::json::dumps(err);
      continue;
    }
    ++judged;
    const Json& A = entry(rec, "axe");
    // Only the first three judged pages decide whether the engine ran; a non-null axe entry on one
    // of them is enough.
    if (looked < 3) {
      ++looked;
      engine_seen = engine_seen || !A.is_null();
    }
    if (A.is_object()) {
      for (size_t k = 0; k < AXE.size(); ++k) {
        const Json& e = entry(A, AXE[k].engine);
        if (!e.is_null()) {
          axe[k].push_back({u, "axe-core " + std::string(AXE[k].engine) + ": " + evidence(e)});
        } else if (AXE[k].id == "AC-038") {
          // Taken only when the page has no entry for AC-038's own engine rule, so a page adds one
          // AC-038 finding at most.
          const Json& aa = entry(A, "color-contrast");
          if (!aa.is_null())
            axe[k].push_back({u, "axe-core color-contrast (below the AA line, so below AAA too): " + evidence(aa)});
        }
      }
    }
    for (size_t k = 0; k < OWN.size(); ++k) {
      std::string t = evidence(entry(rec, OWN[k]));
      if (!t.empty()) own[k].push_back({u, std::move(t)});
    }
    const Json& hard = entry(rec, "TE-047");
    const Json& soft = entry(rec, "TE-047~");
    // The hard result wins: a page with both kinds gets one TE-047 finding, and the soft one is
    // used only when the hard one is empty or no object.
    if (hard.is_object() && !hard.empty()) {
      te047.push_back({u, evidence(hard, "control")});
    } else if (soft.is_object() && !soft.empty()) {
      te047.push_back({u, "review: " + evidence(soft, "control"), "review"});
    }
  }
  const long long html_n = static_cast<long long>(html.size());
  if (broken > 0)
    needs += "; the browser audit broke partway on " + std::to_string(broken) + " page" + (broken >= 2 ? "s" : "") +
             ", not checkable there (" + core::text::cut(first_error, 100) + ")";
  // Covers pages without an audit and pages whose audit broke: of 10 HTML pages with 7 audited and
  // 1 of those broken, judged is 6 and 4 are not checkable.
  const long long not_checkable = html_n - judged;
  // Needs a judged page: without one no record was looked at, and engine_seen being false would
  // prove nothing.
  const bool no_engine = !audited.empty() && judged > 0 && !engine_seen;

  base::GroupResults out;
  for (size_t k = 0; k < AXE.size(); ++k) {
    CheckResult r;
    if (no_engine) {
      r.pages_not_checkable = html_n;
      r.needs = "axe-core (not installed on " + std::string(vekra_paths::THIS) +
                ": npm install in tools/, then render again)";
    } else {
      r.findings = std::move(axe[k]);
      r.pages_judged = judged;
      r.pages_not_checkable = not_checkable;
      r.needs = needs + " (axe-core)";
    }
    out.emplace_back(std::string(AXE[k].id), std::move(r));
  }
  // The own probes do not need axe-core, so their findings are reported even when no_engine holds.
  for (size_t k = 0; k < OWN.size(); ++k)
    out.emplace_back(std::string(OWN[k]), CheckResult{std::move(own[k]), judged, not_checkable, needs});
  out.emplace_back("TE-047", CheckResult{std::move(te047), judged, not_checkable, needs});
  out.emplace_back("TE-038", layout(c, needs));
  return out;
}

}  // namespace checks::browser
