// Required attribute, children and parent rules.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// Calls f on the elements e owns, in order: its descendants not hidden
// from assistive technology, then for each aria-owns token that names an
// id the element with that id and all its element descendants (hidden or
// not; an element both descendant and owned comes twice). Stops when f
// gives true and says whether it did. The walks keep their own stack.
template <class F>
bool owned(Node e, const Vis& V, F&& f) {
  std::vector<Node> stack;
  auto push_kids = [&](Node n, bool skip_hidden) {
    size_t at = stack.size();
    for (Node c : n.children())
      if (c.is_element() && !(skip_hidden && V.hid(c))) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  };
  // Hiding passes to every descendant, so a hidden element's subtree is
  // left out whole.
  push_kids(e, true);
  while (!stack.empty()) {
    Node n = stack.back();
    stack.pop_back();
    if (f(n)) return true;
    push_kids(n, true);
  }
  for (const auto& t : core::text::split(attr(e, "aria-owns"))) {
    auto o = V.id(t);
    if (o && any_in_subtree(*o, true, f)) return true;
  }
  return false;
}

}  // namespace

void required_ops(Run& R, AriaOps& ops) {
  ops.role_elements = [&R](const std::string& u, const Document& d) { return R.els(u, d, "role", "//*[@role]"); };
  ops.required = [&R](Node e, const Document& d) {
    static const StrSet native = {"input", "select", "textarea", "h1",    "h2",       "h3",
                                  "h4",    "h5",     "h6",       "meter", "progress", "hr"};
    if (native.count(e.tag())) return false;
    std::string r = role_attr(e);
    const auto& RA = tables().REQUIRED_ATTR;
    auto it = RA.find(r);
    if (it == RA.end()) return false;
    if (r == "separator" && !tabbable(e, &R.V(d))) return false;  // a static separator needs no value
    if (r == "combobox" && trim_lower(attr(e, "aria-expanded")) == "false") return false;
    if (r == "slider" && !blank(attr(e, "aria-valuetext"))) return false;
    for (const auto& a : it->second)
      if (blank(attr(e, a))) return true;
    return false;
  };
  ops.kids_bad = [&R](Node e, const Document& d) {
    const Tables& T = tables();
    std::string r = role_of(e);
    auto it = T.CHILDREN.find(r);
    if (it == T.CHILDREN.end() || core::text::lower(attr(e, "aria-busy")) == "true") return false;
    bool any = false;
    bool found = owned(e, R.V(d), [&](Node n) {
      std::string_view t = n.tag();
      if (t == "script" || t == "template" || t == "style") return false;
      any = true;
      return it->second.count(role_of(n)) > 0;
    });
    if (!any) return !T.REVIEW_EMPTY.count(r);
    return !found;
  };
  ops.parent_bad = [&R](Node e, const Document& d) {
    const auto& PARENTS = tables().PARENTS;
    auto it = PARENTS.find(role_of(e));
    if (it == PARENTS.end()) return false;
    auto fits = [&](Node p) { return it->second.count(role_of(p)) > 0; };
    for (Node p = e.parent(); p; p = p.parent())
      if (fits(p)) return false;
    std::string_view id = attr(e, "id");
    if (!id.empty())
      if (auto o = R.V(d).owner(id))
        for (Node p = *o; p; p = p.parent())
          if (fits(p)) return false;
    return true;
  };
}

}  // namespace checks::accessibility
