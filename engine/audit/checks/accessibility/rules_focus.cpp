// Focus-role and bypass rules.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

// Installs a test for focusable elements without an interactive role, and a page verdict on
// whether repeated blocks can be passed. The page verdict tries in-page links, headings and main
// landmarks in turn, and returns an empty Verdict at the first one found.
void focus_ops(Run& R, AriaOps& ops) {
  ops.focus_role = [](Node e, const Document&) {
    static const core::regex::Regex index(R"(\s*\d+\s*)");
    // The whole value must be digits, so "0" and "3" go on to be judged while "-1" or a missing
    // tabindex does not.
    if (!index.fullmatch(attr(e, "tabindex"))) return false;
    const Tables& T = tables();
    std::string_view tag = e.tag();
    if (std::find(T.NATIVE_FOCUS.begin(), T.NATIVE_FOCUS.end(), tag) != T.NATIVE_FOCUS.end() ||
        T.SCROLL_TAGS.count(tag))
      return false;
    std::string ce = trim_lower(attr(e, "contenteditable"));
    if (!ce.empty() && ce != "false") return false;
    std::string r = role_attr(e);
    return !T.WIDGET.count(r) && !T.COMPOSITE.count(r) && !T.SCROLL_ROLES.count(r);
  };
  // Both selectors are captured by value below, because these locals end with this call.
  SelectorFn headings = R.with_role({"heading"});
  SelectorFn mains = R.with_role({"main"});
  ops.bypass = [&R, headings, mains](const std::string& u, const Document& d) -> Verdict {
    static const core::regex::Regex skip(R"(#[^/!])");
    const Vis& V = R.V(d);
    auto links = R.select(d, "//a[@href]");
    // This also holds for an empty list, so a page without links passes here.
    if (std::all_of(links.begin(), links.end(), [&](Node a) { return V.dead(a); })) return Verdict();
    // "#content" counts as a way past the blocks; "#", "#/home" and "#!home" do not.
    for (Node a : links)
      if (!V.dead(a) && skip.match(attr(a, "href"))) return Verdict();
    for (Node h : R.select(d, "//h1 | //h2 | //h3 | //h4 | //h5 | //h6"))
      if (!h.has("role") && !V.hid(h)) return Verdict();
    for (Node h : headings(u, d))
      if (!V.hid(h)) return Verdict();
    for (Node m : R.select(d, "//main"))
      if (!m.has("role") && !V.hid(m)) return Verdict();
    for (Node m : mains(u, d))
      if (!V.hid(m)) return Verdict();
    return Verdict("no skip link, heading or main landmark to pass the repeated blocks");
  };
}

}  // namespace checks::accessibility
