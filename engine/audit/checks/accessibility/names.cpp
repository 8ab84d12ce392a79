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

// Whether a tag is in one of the tables' sets, its length looked at first:
// a set's names have few lengths, and most tags asked about have none of
// them, so the name is not hashed.
class ByLength {
 public:
  explicit ByLength(const StrSet& s) : set_(s) {
    for (const auto& n : s) {
      if (n.size() < 64) bits_ |= uint64_t(1) << n.size();
      else long_ = true;
    }
  }
  bool has(std::string_view tag) const {
    if (tag.size() < 64 ? !(bits_ >> tag.size() & 1) : !long_) return false;
    return set_.count(tag) > 0;
  }

 private:
  const StrSet& set_;
  uint64_t bits_ = 0;
  bool long_ = false;
};

const ByLength& skip_text() {
  static const ByLength s(tables().SKIP_TEXT);
  return s;
}

bool sr_only(Node e) {
  auto cls = e.attr("class");
  return cls && !cls->empty() && tables().SR_ONLY.search(*cls).has_value();
}

void frame(std::string& out, std::string_view t) {
  out += ' ';
  out += t;
  out += ' ';
}

// How a part goes on after its first steps.
enum class Head {
  done,     // its framed text is in out
  text,     // t is its text (title fallback still to apply)
  content,  // its text is the child's content
};

// The steps of part that come before the child's own content.
Head part_head(Node ch, const Vis& V, bool labels, bool inref, std::string& out, std::string& t) {
  if (labels) {
    t = labelled(ch, V, inref);
    if (t.empty()) t = trim(attr(ch, "aria-label"));
    if (!t.empty()) {
      frame(out, t);
      return Head::done;
    }
  }
  std::string_view tag = ch.tag();
  // The type is read of an input only.
  const std::string ty = tag == "input" ? core::text::lower(attr(ch, "type")) : std::string();
  if (tag == "img" || tag == "area" || (tag == "input" && ty == "image")) {
    if (!labels) {
      out += ' ';
      return Head::done;
    }
    if (auto alt = ch.attr("alt")) {
      frame(out, trim(*alt));
      return Head::done;
    }
    t.clear();
    return Head::text;
  }
  if (tag == "input") {
    if (ty == "button" || ty == "submit" || ty == "reset")
      frame(out, trim(attr(ch, "value")));
    else
      out += ' ';
    return Head::done;
  }
  if (tag == "select" || tag == "textarea") {
    out += ' ';
    return Head::done;
  }
  t.clear();
  if (tag == "svg") {
    std::vector<std::string> titles;
    for (Node c : ch.children())
      if (c.is_element() && c.tag() == "title") titles.push_back(base::text(c));
    t = core::text::join(titles, " ");
  }
  return blank(t) ? Head::content : Head::text;
}

// The last steps of a part: a blank text gives way to the title (name
// mode), then the text is framed. `from` is where the part's text begins.
// True when a title took the place of the text.
bool part_tail(Node ch, bool labels, std::string& out, size_t from) {
  bool titled = false;
  if (labels && blank(std::string_view(out).substr(from))) {
    std::string title = trim(attr(ch, "title"));
    if (!title.empty()) {
      out.resize(from);
      out += title;
      titled = true;
    }
  }
  out += ' ';
  return titled;
}

// Appends the pieces of e's content to out (not yet collapsed). With
// until_text the walk ends at the first piece that is not white space (a
// piece once written is never taken back, so the content is not empty):
// false when it ended there, true when the content is blank.
bool append_content(Node e, const Vis& V, bool labels, bool inref, bool keep, std::string& out,
                    bool until_text = false) {
  struct Frame {
    Node el;       // whose children are walked
    Node cur;      // the next child node
    size_t start;  // where the element's own text begins in out
    bool lead;     // still before the first child that is not text (SKIP_TEXT tags skip it)
    bool part;     // the frame is a part: its tail is applied when it is done
  };
  // The stacks of the walks in progress on this thread (a label's text can
  // ask for another element's content in the middle of a walk): each walk
  // takes one and gives it back, so their room is reused.
  thread_local std::vector<std::vector<Frame>> spare;
  std::vector<Frame> stack;
  if (!spare.empty()) {
    stack = std::move(spare.back());
    spare.pop_back();
    stack.clear();
  }
  const ByLength& skip = skip_text();
  stack.push_back({e, e.first(), out.size(), skip.has(e.tag()), false});
  std::string t;
  // With until_text: out before `seen` is blank, and a title put in place
  // of a blank part (which is not blank) ends the walk.
  size_t seen = out.size();
  bool is_blank = true, titled = false;
  while (!stack.empty()) {
    if (until_text && (titled || (out.size() > seen && !blank(std::string_view(out).substr(seen))))) {
      is_blank = false;
      break;
    }
    seen = out.size();
    Frame& f = stack.back();
    if (!f.cur) {
      if (f.part) titled = part_tail(f.el, labels, out, f.start);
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
    if (!keep && V.hid(n)) continue;
    if (skip.has(n.tag())) continue;
    if (!labels && sr_only(n)) continue;
    switch (part_head(n, V, labels, inref, out, t)) {
      case Head::done: break;
      case Head::text:
        out += ' ';
        out += t;
        titled = part_tail(n, labels, out, out.size() - t.size());
        break;
      case Head::content:
        // the part's text is the child's content: walked on this stack
        out += ' ';
        stack.push_back({n, n.first(), out.size(), false, true});
        break;
    }
  }
  if (until_text && is_blank && (titled || (out.size() > seen && !blank(std::string_view(out).substr(seen)))))
    is_blank = false;
  spare.push_back(std::move(stack));
  return is_blank;
}

}  // namespace

std::string content(Node e, const Vis& V, bool labels, bool inref, bool keep) {
  std::string out;
  append_content(e, V, labels, inref, keep, out);
  collapse_in_place(out);
  return out;
}

bool content_blank(Node e, const Vis& V) {
  std::string out;
  return append_content(e, V, true, false, false, out, true);
}

std::string part(Node ch, const Vis& V, bool labels, bool inref, bool keep) {
  std::string out, t;
  Head h = part_head(ch, V, labels, inref, out, t);
  if (h == Head::done) return out;
  if (h == Head::content) t = content(ch, V, labels, inref, keep);
  out += ' ';
  out += t;
  part_tail(ch, labels, out, 1);
  return out;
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
  static const ByLength labelable(T.LABELABLE);
  if (!labelable.has(tag)) return "";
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
  std::string ty = tag == "input" ? core::text::lower(attr(e, "type")) : std::string();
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
