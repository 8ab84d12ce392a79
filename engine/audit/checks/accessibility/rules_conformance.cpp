// Role and attribute conformance rules.
#include "checks/accessibility/aria_rules.h"
#include "core/html_attrs.h"

namespace checks::accessibility {

// Fills the given AriaOps with tests for roles and attributes that do not fit the element carrying
// them. The element tests return true for a finding and leave at the first condition that settles
// the matter, with the ancestor walks and text look-ups last. Those that capture R hold it by
// reference, so the run must outlive the ops; the others need just the element and the shared
// tables.
void conformance_ops(Run& R, AriaOps& ops) {
  ops.AC_028_elements = [&R](const std::string& u, const Document& d) { return R.els(u, d, "role", "//*[@role]"); };
  ops.AC_028 = [](Node e, const Document&) {
    const StrSet* allowed = allowed_roles(e);
    // A null set means the element has no restriction on its role, which differs from an empty
    // set, where a written role would be a finding.
    if (!allowed) return false;
    std::string r = role_attr(e);
    return !r.empty() && !allowed->count(r);
  };
  ops.AC_003 = [](Node e, const Document&) {
    const auto& AR = tables().ATTR_ROLES;
    std::optional<std::string> now;
    for (std::string_view k : core::html::attribute_names(e)) {
      auto it = AR.find(k);
      if (it == AR.end()) continue;
      // The role is worked out at the first attribute that has a role restriction and reused for
      // later ones, so elements without such attributes skip that work.
      if (!now) now = role_now(e);
      if (!it->second.count(*now)) return true;
    }
    return false;
  };
  ops.conditional = [](Node e, const Document&) {
    if (e.tag() == "input") {
      std::string ty = core::text::lower(attr(e, "type"));
      std::string r = role_attr(e);
      if ((ty == "checkbox" || ty == "radio") && (r.empty() || r == "checkbox" || r == "radio")) {
        std::string v = trim_lower(attr(e, "aria-checked"));
        // A checked box with aria-checked="false" is a finding, since false differs from true;
        // "mixed" or a missing value is not judged.
        return (v == "true" || v == "false") && (v == "true") != e.has("checked");
      }
    }
    if (role_now(e) != "row") return false;
    if (!e.has("aria-posinset") && !e.has("aria-setsize") && !e.has("aria-level") && !e.has("aria-expanded"))
      return false;
    // No element is a treegrid by its tag alone, so the written role decides.
    for (Node p = e.parent(); p; p = p.parent())
      if (role_attr(p) == "treegrid") return false;
    return true;
  };
  ops.prohibited = [&R](Node e, const Document& d) {
    const Tables& T = tables();
    if (blank(attr(e, "aria-label"))) return false;  // named through aria-labelledby only
    std::string role = role_attr(e);
    if (!role.empty()) {
      if (!T.ROLE_NO_NAME.count(role)) return false;
    } else {
      std::string_view tag = e.tag();
      if (!T.GENERIC_NO_NAME.count(tag)) return false;
      if ((tag == "a" || tag == "area") && e.has("href")) return false;
      // Inside a widget the label names the widget's part.
      for (Node p = e.parent(); p; p = p.parent()) {
        std::string r = role_now(p);
        // Neutral wrappers are looked through; the nearest ancestor with another role decides, and
        // the walk ends there.
        if (r == "generic" || r == "presentation" || r == "none") continue;
        if (T.WIDGET.count(r)) return false;
        break;
      }
    }
    const Vis& V = R.V(d);
    return labelled(e, V).empty() && content_blank(e, V);
  };
}

}  // namespace checks::accessibility
