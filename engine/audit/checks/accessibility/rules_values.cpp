// The ARIA value and reference rule.
#include "checks/accessibility/aria_rules.h"
#include "core/html_attrs.h"

namespace checks::accessibility {

namespace {

// Whether a reference attribute names only ids that do not exist, and the
// element's state does not excuse it.
bool bad_ref(Node e, const Vis& V) {
  for (std::string_view k : {"aria-controls", "aria-owns", "aria-activedescendant"}) {
    auto tokens = core::text::split(attr(e, k));
    if (tokens.empty()) continue;
    bool exists = false;
    for (const auto& t : tokens) exists = exists || V.id(t).has_value();
    if (exists) continue;
    if (k == "aria-controls") {
      std::string popup = trim_lower(attr(e, "aria-haspopup"));
      if (popup.empty()) popup = "false";
      if (trim_lower(attr(e, "aria-expanded")) == "false" || trim_lower(attr(e, "aria-selected")) == "false" ||
          popup != "false")
        continue;
    }
    if (k == "aria-owns" && trim_lower(attr(e, "aria-expanded")) == "false") continue;
    return true;
  }
  return false;
}

}  // namespace

void value_ops(Run& R, AriaOps& ops) {
  ops.AC_016 = [&R](Node e, const Document& d) {
    for (std::string_view k : core::html::attribute_names(e))
      if (k.starts_with("aria-") && bad_value(k, e.attr(k).value_or(std::string_view()))) return true;
    return bad_ref(e, R.V(d));
  };
}

}  // namespace checks::accessibility
