// Braille and label-in-name rules.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// Whether the label given by aria-labelledby or aria-label leaves out the
// element's visible text: the visible words must appear in the label
// together and in order.
bool mismatch(Node e, const Vis& V) {
  std::string label = labelled(e, V);
  if (label.empty()) label = trim(attr(e, "aria-label"));
  if (label.empty()) return false;
  std::vector<std::string> seen = words(content(e, V, false));
  if (seen.empty()) return false;
  size_t chars = 0;
  for (const auto& w : seen) chars += core::text::length(w);
  if (chars < 2) return false;  // one character of visible text is too short to judge
  std::vector<std::string> heard = words(label);
  for (size_t i = 0; i + seen.size() <= heard.size(); ++i)
    if (std::equal(seen.begin(), seen.end(), heard.begin() + static_cast<std::ptrdiff_t>(i))) return false;
  return true;
}

}  // namespace

void braille_ops(Run& R, AriaOps& ops) {
  ops.AC_045 = [&R](Node e, const Document& d) {
    if (e.has("aria-braillelabel") && blank(R.nm(e, d))) return true;
    return e.has("aria-brailleroledescription") && blank(attr(e, "aria-roledescription"));
  };
  ops.AC_041 = [&R](Node e, const Document& d) {
    static const StrSet judged = {"button", "link",   "menuitem", "menuitemcheckbox", "menuitemradio", "tab",
                                  "checkbox", "radio", "switch",   "option",           "treeitem"};
    std::string_view tag = e.tag();
    if (tag != "a" && tag != "button" && !judged.count(role_attr(e))) return false;
    return mismatch(e, R.V(d));
  };
}

}  // namespace checks::accessibility
