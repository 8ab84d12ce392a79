// Landmark rules: banner, contentinfo and main placement and number, a main
// landmark and a level-one heading.
#include <algorithm>

#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// The visible landmarks of one role, in document order (kept per page and
// role: six rules ask). One walk of the page's landmarks works out every
// element's role and keeps the list of each role met.
const std::vector<Node>& lms(Run& R, const std::string& u, const Document& d, const std::string& role) {
  R.els_of(u, "landmarks", [&] {
    const Vis& V = R.V(d);
    std::vector<std::pair<std::string, std::vector<Node>>> by_role;
    for (Node e : R.select(d, LANDMARK_XP)) {
      if (V.hid(e)) continue;
      std::string r = landmark_role(e, V);
      if (r.empty()) continue;
      auto it = std::find_if(by_role.begin(), by_role.end(), [&](const auto& b) { return b.first == r; });
      if (it == by_role.end()) it = by_role.insert(by_role.end(), {std::move(r), {}});
      it->second.push_back(e);
    }
    for (auto& [r, list] : by_role) R.els_of(u, "landmarks:" + r, [&] { return std::move(list); });
    return std::vector<Node>();
  });
  return R.els_of(u, "landmarks:" + role, [] { return std::vector<Node>(); });
}

// Whether an ancestor of e is a landmark of any role.
bool inside(Run& R, Node e, const Document& d) {
  const Vis& V = R.V(d);
  for (Node p = e.parent(); p; p = p.parent())
    if (!landmark_role(p, V).empty()) return true;
  return false;
}

PageJudge nested_landmark(Run& R, std::string role, bool explicit_only) {
  return [&R, role, explicit_only](const std::string& u, const Document& d) -> Verdict {
    for (Node e : lms(R, u, d, role))
      if ((!explicit_only || !role_attr(e).empty()) && inside(R, e, d))
        return Verdict(role + " landmark inside another landmark");
    return Verdict();
  };
}

PageJudge many(Run& R, std::string role) {
  return [&R, role](const std::string& u, const Document& d) -> Verdict {
    size_t n = lms(R, u, d, role).size();
    return n > 1 ? Verdict(std::to_string(n) + " " + role + " landmarks") : Verdict();
  };
}

}  // namespace

void landmark_ops(Run& R, AriaOps& ops) {
  ops.PE_049 = nested_landmark(R, "banner", true);
  ops.PE_051 = nested_landmark(R, "contentinfo", true);
  ops.PE_052 = nested_landmark(R, "main", false);
  ops.PE_053 = many(R, "banner");
  ops.PE_054 = many(R, "contentinfo");
  ops.PE_055 = many(R, "main");
  SelectorFn role_main = R.with_role({"main"});
  ops.PE_056 = [&R, role_main](const std::string& u, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    for (Node e : R.select(d, "//main"))
      if (!e.has("role") && !V.hid(e)) return Verdict();
    for (Node e : role_main(u, d))
      if (!V.hid(e)) return Verdict();
    return Verdict("no main landmark");
  };
  ops.PE_058 = [&R](const std::string& u, const Document& d) -> Verdict {
    return h_one(R, u, d).empty() ? Verdict("no level-one heading") : Verdict();
  };
}

}  // namespace checks::accessibility
