// Landmark rules: banner, contentinfo and main placement and number, a main
// landmark and a level-one heading.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// The visible landmarks of one role, in document order (kept per page and
// role: six rules ask).
const std::vector<Node>& lms(Run& R, const std::string& u, const Document& d, const std::string& role) {
  return R.els_of(u, "landmarks:" + role, [&] {
    const Vis& V = R.V(d);
    std::vector<Node> out;
    for (Node e : R.select(d, LANDMARK_XP))
      if (!V.hid(e) && landmark_role(e, V) == role) out.push_back(e);
    return out;
  });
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
