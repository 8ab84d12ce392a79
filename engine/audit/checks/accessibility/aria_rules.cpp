// The rule factories of the ARIA and structure rules and the operations of
// those rules that are built.
#include "checks/accessibility/aria_rules.h"

#include "checks/accessibility/rules.h"

namespace checks::accessibility {

namespace {

// XPath 1.0 has no lower-case function, so translate folds just the letters of the word sought:
// "ViewPort" becomes "viewport" and matches.
constexpr std::string_view VIEWPORT_XP = "//meta[translate(@name,'VIEWPORT','viewport')='viewport']";

// Returns the reason of the first viewport map that blocks zooming, or an empty string when none
// does. A maximum-scale that is not a number counts as absent. With minimum 5 and lower 2, a
// maximum-scale of 1 is skipped, 3 is reported and 5 passes.
std::string zoom_judge(Run& R, const Document& d, double minimum, double lower) {
  for (const auto& m : viewports(d, R.V(d))) {
    auto ms = m.find("maximum-scale");
    bool has_ms = false;
    double ms_n = 0;
    if (ms != m.end())
      if (auto n = num(ms->second)) has_ms = true, ms_n = *n;
    // A non-zero lower also turns the user-scalable test off, so that value is judged only by the
    // rule whose lower is 0.
    if (lower != 0) {
      if (has_ms && ms_n < lower) continue;
    } else if (auto us = m.find("user-scalable"); us != m.end()) {
      if (us->second == "no") return "user-scalable=no";
      auto n = num(us->second);
      // Numbers strictly between -1 and 1 forbid scaling, so "0" and "0.5" are reported while "1"
      // and "-1" pass.
      if (n && *n > -1 && *n < 1) return "user-scalable=" + us->second;
    }
    if (has_ms && ms_n < minimum) return "maximum-scale=" + ms->second;
  }
  return "";
}

}  // namespace

// The returned judge keeps a reference to R, so the Run must outlive it.
PageJudge zoom(Run& R, double minimum, double lower) {
  return [&R, minimum, lower](const std::string& u, const Document& d) -> Verdict {
    std::string r = zoom_judge(R, d, minimum, lower);
    if (r.empty()) return Verdict();
    base::DocPtr raw = R.c.doc(u);
    // The note on scripts is added only when the raw HTML is a different document from the judged
    // one and passes the same test by itself.
    if (raw && raw.get() != &d && zoom_judge(R, *raw, minimum, lower).empty()) {
      std::string was = "no viewport tag";
      auto metas = R.select(*raw, VIEWPORT_XP);
      if (!metas.empty()) was = "content=\"" + core::text::cut(attr(metas[0], "content"), 80) + "\"";
      r += " after scripts ran (the server HTML has " + was + ")";
    }
    return Verdict(r);
  };
}

PageJudge refresh(Run& R, double lo, double hi) {
  return [&R, lo, hi](const std::string&, const Document& d) -> Verdict {
    static const core::regex::Regex delay(R"(\s*(\d+(?:\.\d+)?))");
    const Vis& V = R.V(d);
    for (Node m : R.select(d, "//meta[translate(@http-equiv,'REFSH','refsh')='refresh']")) {
      if (V.dead(m)) continue;
      std::string_view content = attr(m, "content");
      auto g = delay.match(content);
      if (!g) continue;
      // Both bounds are exclusive: with lo 0, an immediate refresh ("0; url=/x") passes, while "5;
      // url=/x" gives 5 and is reported if hi is above 5.
      auto n = num(g->view(1));
      if (n && *n > lo && *n < hi) return Verdict("meta refresh after " + g->group(1) + " seconds");
    }
    return Verdict();
  };
}

SelectorFn explicit_roles(Run& R, std::vector<std::string> rs) {
  StrSet set(rs.begin(), rs.end());
  SelectorFn pick = R.with_role(std::move(set));
  return [pick](const std::string& u, const Document& d) {
    const auto& NAMING = tables().NAMING;
    std::vector<Node> out;
    for (Node e : pick(u, d)) {
      std::string_view tag = e.tag();
      // An a or area without href is kept even though its tag may be listed in NAMING.
      if (!NAMING.count(tag) || ((tag == "a" || tag == "area") && !e.has("href"))) out.push_back(e);
    }
    return out;
  };
}

void make_aria_ops(Run& R, AriaOps& ops) {
  link_ops(R, ops);
  braille_ops(R, ops);
  conformance_ops(R, ops);
  structure_ops(R, ops);
  heading_ops(R, ops);
  table_attr_ops(R, ops);
  summary_ops(R, ops);
  landmark_ops(R, ops);
  focus_ops(R, ops);
  language_ops(R, ops);
  group_ops(R, ops);
  widget_ops(R, ops);
  required_ops(R, ops);
  value_ops(R, ops);
  media_ops(R, ops);
}

}  // namespace checks::accessibility
