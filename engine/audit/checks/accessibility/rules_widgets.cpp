// Widget naming: the input roles and the popups of comboboxes.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// Whether e is the popup of a combobox: the nearest ancestor with a role is
// one, or a combobox lists e's id in aria-controls or aria-owns.
bool popup(Run& R, Node e, const Document& d) {
  for (Node p = e.parent(); p; p = p.parent()) {
    std::string r = role_attr(p);
    if (r.empty()) continue;
    if (r == "combobox") return true;
    break;
  }
  std::string_view id = attr(e, "id");
  if (id.empty()) return false;
  for (Node c : R.select(d, "//*[@role]")) {
    if (c == e || role_attr(c) != "combobox") continue;
    std::string refs = std::string(attr(c, "aria-controls")) + " " + std::string(attr(c, "aria-owns"));
    for (const auto& t : core::text::split(refs))
      if (t == id) return true;
  }
  return false;
}

}  // namespace

void widget_ops(Run& R, AriaOps& ops) {
  ops.AC_006 = [&R](Node e, const Document& d) {
    if (R.aria_named(e, d)) return false;
    std::string r = role_attr(e);
    if (r == "combobox" && any_in_subtree(e, false, [](Node n) {
          auto ty = n.attr("type");
          return n.tag() == "input" && !(ty && *ty == "hidden");
        }))
      return false;
    if (r == "listbox" && popup(R, e, d)) return false;
    return true;
  };
}

}  // namespace checks::accessibility
