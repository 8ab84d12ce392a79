// The accessible name: name, labelled, label_text, content and part.
//
// content and part would call each other once per level of nesting; here
// one loop keeps the open elements on a stack of its own and writes every
// piece into one buffer. A part's text is framed by blanks and the whole is
// collapsed once at the end, which gives the same text as collapsing each
// part on its own.
#include <algorithm>

#include "checks/accessibility/model.h"

namespace checks::accessibility {

namespace {

bool sr_only(Node e) {
  auto cls = e.attr("class");
  return cls && !cls->empty() && tables().SR_ONLY.search(*cls).has_value();
}

// Appends the pieces of e's content to out (not yet collapsed).
void append_content(Node e, const Vis& V, bool labels, bool inref, bool keep, std::string& out) {
  const Tables& T = tables();
  struct Frame {
    Node el;          // whose children are walked
    Node cur;         // the next child node
    size_t start;     // where the element's own text begins in out
    bool lead;        // still before the first child that is not text (SKIP_TEXT tags skip it)
    bool part;        // the frame is a part: title fallback and closing blank when done
  };
  std::vector<Frame> stack;
  stack.push_back({e, e.first(), out.size(), T.SKIP_TEXT.count(e.tag()) > 0, false});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (!f.cur) {
      if (f.part) {
        if (labels && blank(std::string_view(out).substr(f.start))) {
          std::string title = trim(attr(f.el, "title"));
          if (!title.empty()) {
            out.resize(f.start);
            out += title;
          }
        }
        out += ' ';
      }
      stack.pop_back();
      continue;
    }
    Node n = f.cur;
    f.cur = n.next();
    if (n.is_text()) {
      if (!f.lead) out += n.content();
      continue;
    }
    f.lead = false;
    if (!n.is_element()) continue;
    Node ch = n;
    std::string_view tag = ch.tag();
    if (!keep && V.hid(ch)) continue;
    if (T.SKIP_TEXT.count(tag)) continue;
    if (!labels && sr_only(ch)) continue;

    // part(ch)
    if (labels) {
      std::string t = labelled(ch, V, inref);
      if (t.empty()) t = trim(attr(ch, "aria-label"));
      if (!t.empty()) {
        out += ' ';
        out += t;
        out += ' ';
        continue;
      }
    }
    std::string ty = core::text::lower(attr(ch, "type"));
    std::string t;
    if (tag == "img" || tag == "area" || (tag == "input" && ty == "image")) {
      if (!labels) {
        out += ' ';
        continue;
      }
      if (auto alt = ch.attr("alt")) {
        out += ' ';
        out += trim(*alt);
        out += ' ';
        continue;
      }
      // no alt: only the title below can name it
    } else if (tag == "input") {
      if (ty == "button" || ty == "submit" || ty == "reset") {
        out += ' ';
        out += trim(attr(ch, "value"));
        out += ' ';
      } else {
        out += ' ';
      }
      continue;
    } else if (tag == "select" || tag == "textarea") {
      out += ' ';
      continue;
    } else {
      if (tag == "svg") {
        std::vector<std::string> titles;
        for (Node c : ch.children())
          if (c.is_element() && c.tag() == "title") titles.push_back(base::text(c));
        t = core::text::join(titles, " ");
      }
      if (blank(t)) {
        // the part's text is the child's content: walk it on this stack
        out += ' ';
        stack.push_back({ch, ch.first(), out.size(), false, true});
        continue;
      }
    }
    if (blank(t) && labels) {
      std::string title = trim(attr(ch, "title"));
      if (!title.empty()) t = title;
    }
    out += ' ';
    out += t;
    out += ' ';
  }
}

}  // namespace

std::string content(Node e, const Vis& V, bool labels, bool inref, bool keep) {
  std::string out;
  append_content(e, V, labels, inref, keep, out);
  return collapse(out);
}

std::string part(Node ch, const Vis& V, bool labels, bool inref, bool keep) {
  // The same step as inside content: the pieces of ch alone, as its parent
  // would add them, uncollapsed apart from the frame.
  std::string out;
  if (labels) {
    std::string t = labelled(ch, V, inref);
    if (t.empty()) t = trim(attr(ch, "aria-label"));
    if (!t.empty()) return " " + t + " ";
  }
  std::string_view tag = ch.tag();
  std::string ty = core::text::lower(attr(ch, "type"));
  std::string t;
  if (tag == "img" || tag == "area" || (tag == "input" && ty == "image")) {
    if (!labels) return " ";
    if (auto alt = ch.attr("alt")) return " " + trim(*alt) + " ";
  } else if (tag == "input") {
    if (ty == "button" || ty == "submit" || ty == "reset") return " " + trim(attr(ch, "value")) + " ";
    return " ";
  } else if (tag == "select" || tag == "textarea") {
    return " ";
  } else {
    if (tag == "svg") {
      std::vector<std::string> titles;
      for (Node c : ch.children())
        if (c.is_element() && c.tag() == "title") titles.push_back(base::text(c));
      t = core::text::join(titles, " ");
    }
    if (blank(t)) t = content(ch, V, labels, inref, keep);
  }
  if (blank(t) && labels) {
    std::string title = trim(attr(ch, "title"));
    if (!title.empty()) t = title;
  }
  return " " + t + " ";
}

std::string labelled(Node e, const Vis& V, bool inref) {
  if (inref) return "";
  auto ref = e.attr("aria-labelledby");
  if (!ref || ref->empty()) return "";
  std::vector<std::string> taken;
  for (const auto& tok : core::text::split(*ref)) {
    auto x = V.id(tok);
    if (!x) continue;
    std::string t = trim(attr(*x, "aria-label"));
    if (t.empty()) t = content(*x, V, true, true, V.hid(*x));
    taken.push_back(std::move(t));
  }
  return collapse(core::text::join(taken, " "));
}

std::string label_text(Node e, const Vis& V) {
  const Tables& T = tables();
  std::string_view tag = e.tag();
  if (!T.LABELABLE.count(tag)) return "";
  if (tag == "input" && core::text::lower(attr(e, "type")) == "hidden") return "";
  std::vector<Node> labels;
  std::string_view id = attr(e, "id");
  if (!id.empty()) labels = V.labels(id);
  for (Node p = e.parent(); p; p = p.parent())
    if (p.tag() == "label") {
      if (std::find(labels.begin(), labels.end(), p) == labels.end()) labels.push_back(p);
      break;
    }
  std::vector<std::string> texts;
  for (Node l : labels) texts.push_back(content(l, V));
  return collapse(core::text::join(texts, " "));
}

std::string name(Node e, const Vis& V, bool from_content) {
  std::string t = labelled(e, V);
  if (!t.empty()) return t;
  t = trim(attr(e, "aria-label"));
  if (!t.empty()) return t;
  t = label_text(e, V);
  if (!t.empty()) return t;
  std::string_view tag = e.tag();
  std::string ty = core::text::lower(attr(e, "type"));
  if (tag == "input" && (ty == "button" || ty == "submit" || ty == "reset")) {
    t = trim(attr(e, "value"));
    if (!t.empty()) return t;
    if ((ty == "submit" || ty == "reset") && !e.has("value")) return ty;
  }
  if (tag == "img" || tag == "area" || (tag == "input" && ty == "image")) {
    t = trim(attr(e, "alt"));
    if (!t.empty()) return t;
  }
  if (from_content && tag != "input" && tag != "select" && tag != "textarea") {
    t = content(e, V);
    if (!t.empty()) return t;
  }
  t = trim(attr(e, "title"));
  if (!t.empty()) return t;
  if (tag == "input" || tag == "textarea") return trim(attr(e, "placeholder"));
  return "";
}

}  // namespace checks::accessibility
