// Form group, empty section and header-role rules.
#include <optional>

#include "checks/accessibility/aria_rules.h"
#include "core/quote.h"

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
    if (p == g) return true;
    if (p.tag() == "fieldset" || role_attr(p) == "group") return false;
  }
  return false;
}

struct Item {
  int level = 0;  // 0: content
  bool plain = false;
  Node el;  // the heading
};

bool skipped(std::string_view t) { return t == "script" || t == "style" || t == "template" || t == "noscript"; }

// The elements that are content by themselves, empty or not.
bool contents(std::string_view t) {
  switch (t.size()) {
    case 3:
      return t == "img" || t == "svg";
    case 5:
      return t == "video" || t == "audio" || t == "input" || t == "table";
    case 6:
      return t == "iframe" || t == "select" || t == "canvas" || t == "object";
    case 8:
      return t == "textarea";
    default:
      return false;
  }
}

// Whether the text nodes from n on (up to the first node that is no text)
// hold more than white space.
bool text_run(Node n) {
  for (; n && n.is_text(); n = n.next())
    if (!blank(n.content())) return true;
  return false;
}

// Whether the text right after element e holds more than white space.
bool text_after(Node e) { return text_run(e.next()); }

}  // namespace

void group_ops(Run& R, AriaOps& ops) {
  SelectorFn groups = R.with_role({"group"});
  ops.AC_058_elements = [&R, groups](const std::string& u, const Document& d) {
    std::vector<Node> out = R.select(d, "//fieldset");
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
      return own >= 2;
    });
    if (own < 2) return false;
    if (g.tag() == "fieldset")
      for (Node c : g.children())
        if (c.is_element() && c.tag() == "legend") {
          if (!content_blank(c, V)) return false;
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
    Node body = d.root() ? d.root().find(".//body") : Node();
    if (!body) return Verdict();
    const Vis& V = R.V(d);
    bool scripted = !(R.c.rendered().contains(u) && R.c.rendered_here(u)) && V.with_tag("script");
    // The page in reading order as headings and content; a plain heading
    // followed by a heading of its level or above, with no content between,
    // is the finding. Only the last item is kept.
    Item last;
    std::optional<Verdict> found;
    auto add = [&](Item it) {
      if (!found && last.level && last.plain && it.level && it.level <= last.level)
        found = Verdict("<h" + std::to_string(last.level) + "> \"" + core::text::quote_cut(base::text(last.el), 40) +
                        "\" is followed by <h" + std::to_string(it.level) + "> with nothing between");
      last = it;
    };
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
      if (skipped(tag) || V.hid(e)) return false;
      if (heading_tag(tag)) {
        bool busy = oos || any_in_subtree(e, false, [](Node n) {
                      std::string_view t = n.tag();
                      if (t == "button" || (t == "a" && n.has("href"))) return true;
                      std::string r = role_attr(n);
                      return r == "button" || r == "link";
                    });
        add({tag[1] - '0', !busy, e});
        if (!found && text_after(e)) add({});
        return false;
      }
      bool lead = text_run(e.first());
      if (lead) add({});
      if (contents(tag)) {
        add({});
      } else if (scripted && tag != "br" && tag != "hr" && tag != "wbr" && !e.first() && !lead) {
        add({});
      }
      bool child_oos = oos || tag == "summary" || (tag == "details" && !e.has("open"));
      stack.push_back({e, child_oos, e.first()});
      return true;
    };
    enter(body, false);
    while (!stack.empty() && !found) {
      Frame& f = stack.back();
      while (f.cur && f.cur.is_text()) f.cur = f.cur.next();
      if (!f.cur) {
        Node e = f.el;
        stack.pop_back();
        if (!(e == body) && text_after(e)) add({});
        continue;
      }
      Node n = f.cur;
      f.cur = n.next();
      enter(n, f.oos);
    }
    return found ? *found : Verdict();
  };
}

}  // namespace checks::accessibility
