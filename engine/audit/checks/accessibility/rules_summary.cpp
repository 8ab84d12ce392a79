// Clickable-element, first-heading and region rules, and the page's
// level-one headings.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

constexpr std::string_view HEADINGS = "//h1 | //h2 | //h3 | //h4 | //h5 | //h6";

// The main regions: main elements without a role, then role=main elements,
// hidden ones left out.
std::vector<Node> mains(Run& R, const std::string& u, const Document& d) {
  const Vis& V = R.V(d);
  std::vector<Node> out;
  // A main with any role attribute, even an empty one, is skipped here, so a main with role=main
  // comes in once, through the second loop. Plain mains stand first, so regions[0] in
  // first_heading is one of them if there is any, even when a role=main element comes earlier in
  // the page.
  for (Node e : R.select(d, "//main"))
    if (!e.has("role") && !V.hid(e)) out.push_back(e);
  for (Node e : R.with_role({"main"})(u, d))
    if (!V.hid(e)) out.push_back(e);
  return out;
}

}  // namespace

std::vector<Node> h_one(Run& R, const std::string& u, const Document& d) {
  const Vis& V = R.V(d);
  std::vector<Node> out;
  for (Node h : R.select(d, HEADINGS)) {
    if (h.has("role") || V.hid(h)) continue;
    auto level = h.attr("aria-level");
    // A given aria-level overrides the tag: an h1 with aria-level=2 is left out, an h2 with
    // aria-level=' 1 ' is taken.
    if ((h.tag() == "h1" && !level) || (level && trim(*level) == "1")) out.push_back(h);
  }
  for (Node h : R.els(u, d, "role", "//*[@role]"))
    if (role_attr(h) == "heading" && trim(attr(h, "aria-level")) == "1" && !V.hid(h))
      out.push_back(h);
  return out;
}

void summary_ops(Run& R, AriaOps& ops) {
  ops.custom_click = [](Node e, const Document&) {
    for (Node p = e.parent(); p; p = p.parent())
      if (p.tag() == "button" || (p.tag() == "a" && p.has("href"))) return false;
    if (any_in_subtree(e, false, [](Node n) { return n.tag() == "button" || (n.tag() == "a" && n.has("href")); }))
      return false;
    // Reached when no button or link lies around or inside e; it then passes if it has both a
    // tabindex and a role.
    return !e.has("tabindex") || attr(e, "role").empty();
  };
  ops.AC_049_label = [](const std::vector<Node>& bad) {
    size_t without = 0;
    // Each element without tabindex adds 1. One of two lacking it gives 1, neither 2 nor 0, hence
    // the combined wording.
    for (Node e : bad) without += !e.has("tabindex");
    std::string why = without == bad.size() ? "cannot take focus"
                      : without == 0        ? "have no button or link role"
                                            : "cannot take focus or have no button or link role";
    return "clickable elements that " + why;
  };
  ops.first_heading = [&R](const std::string& u, const Document& d) -> Verdict {
    if (h_one(R, u, d).empty()) return Verdict("no H1 on the page");
    auto regions = mains(R, u, d);
    if (regions.empty()) return Verdict();
    const Vis& V = R.V(d);
    Node first;
    // Returning true stops the walk at the first visible heading. It is judged by its tag, so an
    // h2 with aria-level=1 satisfies h_one but still fails here.
    any_in_subtree(regions[0], false, [&](Node n) {
      if (heading_tag(n.tag()) && !V.hid(n)) first = n;
      return bool(first);
    });
    if (!first || first.tag() == "h1") return Verdict();
    return Verdict("main content starts with <" + std::string(first.tag()) + ">, not an H1");
  };
  ops.AC_064_elements = R.with_role({"region"});
  ops.AC_064 = [&R](Node e, const Document& d) { return !R.aria_named(e, d); };
}

}  // namespace checks::accessibility
