// Form group, empty section and header-role rules.
#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

// Whether control c belongs to group g itself (not to a nested group).
bool mine(Node c, Node g, const Vis& V) {
  if (V.hid(c)) return false;
  if (c.tag() == "input") {
    std::string ty = core::text::lower(attr(c, "type"));
    if (ty == "hidden" || ty == "submit" || ty == "button" || ty == "reset" || ty == "image") return false;
  }
  for (Node p = c.parent(); p; p = p.parent()) {
    // Tested before the nested-group check because g can itself be a fieldset or a role group. A
    // control whose nearest group is another one stops at that group and is not counted for g.
    if (p == g) return true;
    if (p.tag() == "fieldset" || role_attr(p) == "group") return false;
  }
  return false;
}

// One entry of the flat, document-order sequence that empty_sections builds. A level above 0 is a
// heading; plain means it may open a reported pair, so it holds no link or button and is not out
// of scope.
struct Item {
  int level = 0;  // 0: content
  std::string text;
  bool plain = false;
};

}  // namespace

void group_ops(Run& R, AriaOps& ops) {
  SelectorFn groups = R.with_role({"group"});
  ops.AC_058_elements = [&R, groups](const std::string& u, const Document& d) {
    std::vector<Node> out = R.select(d, "//fieldset");
    // Fieldsets are already in the list, so one that also has the group role must not be added
    // twice.
    for (Node e : groups(u, d))
      if (e.tag() != "fieldset") out.push_back(e);
    return out;
  };
  ops.group_bad = [&R](Node g, const Document& d) {
    const Vis& V = R.V(d);
    int own = 0;
    any_in_subtree(g, false, [&](Node c) {
      std::string_view t = c.tag();
      if ((t == "input" || t == "select" || t == "textarea") && mine(c, g, V)) ++own;
      // Two controls settle the question; a group with fewer needs no name.
      return own >= 2;
    });
    if (own < 2) return false;
    if (g.tag() == "fieldset")
      for (Node c : g.children())
        if (c.is_element() && c.tag() == "legend") {
          // Only the first legend child decides. When its content is empty the group can still
          // pass through its ARIA name.
          if (!content(c, V).empty()) return false;
          break;
        }
    return !R.aria_named(g, d);
  };
  ops.AC_066 = [](Node e, const Document&) {
    std::string r = role_attr(e);
    if (r == "columnheader" || r == "rowheader") return false;
    for (Node p = e.parent(); p; p = p.parent())
      if (p.tag() == "table") {
        std::string t = role_attr(p);
        if (t == "presentation" || t == "none") return false;
      }
    return true;
  };
  ops.empty_sections = [&R](const std::string& u, const Document& d) -> Verdict {
    static const StrSet skipped = {"script", "style", "template", "noscript"};
    static const StrSet contents = {"img",   "video", "audio", "iframe", "input", "select",
                                    "textarea", "table", "svg", "canvas", "object"};
    Node body = d.root() ? d.root().find(".//body") : Node();
    if (!body) return Verdict();
    const Vis& V = R.V(d);
    // Without a rendered copy of a page that has scripts, an empty element may be filled later, so
    // further down it counts as content rather than as a gap.
    bool scripted = !(R.c.rendered().contains(u) && R.c.rendered_here(u)) && V.with_tag("script");
    std::vector<Item> seq;
    auto nonblank = [](const std::optional<std::string>& t) { return t && !blank(*t); };
    struct Frame {
      Node el;
      bool oos;  // the children are out of scope
      Node cur;  // the next child node
    };
    std::vector<Frame> stack;
    // Adds what e gives before its children; true when its children follow.
    auto enter = [&](Node e, bool oos) {
      if (!e.is_element()) return false;
      std::string_view tag = e.tag();
      if (skipped.count(tag) || V.hid(e)) return false;
      if (heading_tag(tag)) {
        bool busy = oos || any_in_subtree(e, false, [](Node n) {
                      std::string_view t = n.tag();
                      if (t == "button" || (t == "a" && n.has("href"))) return true;
                      std::string r = role_attr(n);
                      return r == "button" || r == "link";
                    });
        seq.push_back({tag[1] - '0', base::text(e), !busy});
        // A heading gets no frame, so the text after it is added here; for walked elements that
        // happens when their frame is popped, which keeps document order.
        if (nonblank(e.tail())) seq.push_back({});
        return false;
      }
      auto lead = e.text();
      if (nonblank(lead)) seq.push_back({});
      if (contents.count(tag)) {
        seq.push_back({});
      } else if (scripted && tag != "br" && tag != "hr" && tag != "wbr" && e.children().begin() == e.children().end() &&
                 !nonblank(lead)) {
        seq.push_back({});
      }
      // Headings in a summary or a closed details stay in the sequence but are not plain: they can
      // end a pair, never open one. Deeper levels inherit this.
      bool child_oos = oos || tag == "summary" || (tag == "details" && !e.has("open"));
      stack.push_back({e, child_oos, e.first()});
      return true;
    };
    enter(body, false);
    while (!stack.empty()) {
      Frame& f = stack.back();
      while (f.cur && f.cur.is_text()) f.cur = f.cur.next();
      if (!f.cur) {
        Node e = f.el;
        stack.pop_back();
        if (!(e == body) && nonblank(e.tail())) seq.push_back({});
        continue;
      }
      Node n = f.cur;
      // Moved on before the call, because enter can grow the stack and leave f dangling.
      f.cur = n.next();
      enter(n, f.oos);
    }
    for (size_t i = 0; i + 1 < seq.size(); ++i) {
      const Item& a = seq[i];
      const Item& b = seq[i + 1];
      // An h2 directly followed by an h2 or h1 is reported; an h2 followed by an h3 is not, and a
      // level 0 entry between two headings breaks the pair.
      if (a.level && a.plain && b.level && b.level <= a.level)
        return Verdict("<h" + std::to_string(a.level) + "> \"" + core::text::cut(a.text, 40) + "\" is followed by <h" +
                       std::to_string(b.level) + "> with nothing between");
    }
    return Verdict();
  };
}

}  // namespace checks::accessibility
