// Nesting, role and landmark rules.
#include "checks/accessibility/rules.h"

namespace checks::accessibility::rules {

// Counts the labels that apply to one field and gives true from two up. Labels found through the
// id count when not hidden; label ancestors count whether hidden or not.
ElementTest many_labels(Run& R) {
  return [&R](Node e, const Document& d) {
    const Vis& V = R.V(d);
    std::string_view id = attr(e, "id");
    size_t n = 0;
    if (!id.empty())
      for (Node l : V.labels(id))
        if (!V.hid(l)) ++n;
    // A wrapping label whose for equals the id belongs to the first loop. For a label with for=a
    // around an input with id=a, counting it here too would make 2 and fail a field that has one
    // label.
    for (Node p = e.parent(); p; p = p.parent())
      if (p.tag() == "label" && !(!id.empty() && attr(p, "for") == id)) ++n;
    return n >= 2;
  };
}

SelectorFn pres_parents(Run& R) {
  return [&R](const std::string& u, const Document& d) {
    std::vector<Node> out = R.select(d, "//button");
    const auto& PC = tables().PRES_CHILDREN;
    // Buttons are already in the list by tag, so a button that also carries a role is skipped
    // here; otherwise it would be judged twice.
    for (Node e : R.els(u, d, "role", "//*[@role]"))
      if (e.tag() != "button" && PC.count(role_attr(e))) out.push_back(e);
    return out;
  };
}

ElementTest nested(Run& R) {
  return [&R](Node e, const Document& d) {
    const Vis& V = R.V(d);
    if (!tables().PRES_CHILDREN.count(role_now(e))) return false;
    // The walk leaves e itself out, so a focusable widget is not reported for its own tab stop.
    return any_in_subtree(e, false, [&](Node n) { return tabbable(n, &V); });
  };
}

SelectorFn role_imgs(Run& R) {
  return [&R](const std::string& u, const Document& d) {
    static const StrSet skip = {"img", "area", "input", "object", "svg"};
    std::vector<Node> out;
    for (Node e : R.els(u, d, "role", "//*[@role]")) {
      std::string r = role_attr(e);
      if ((r == "img" || r == "image") && !skip.count(e.tag())) out.push_back(e);
    }
    return out;
  };
}

ElementTest img_unnamed(Run& R) {
  return [&R](Node e, const Document& d) { return !R.aria_named(e, d); };
}

SelectorFn svg_imgs(Run& R) {
  return [&R](const std::string&, const Document& d) {
    std::vector<Node> out;
    for (Node e : R.select(d, "//svg | //*[local-name()='svg']")) {
      std::string r = role_attr(e);
      if (r == "img" || r == "graphics-document" || r == "graphics-symbol") out.push_back(e);
    }
    return out;
  };
}

ElementTest svg_unnamed(Run& R) {
  return [&R](Node e, const Document& d) {
    if (R.aria_named(e, d)) return false;
    // A title counts when it is a direct child with text; one deeper in the drawing does not name
    // the svg.
    for (Node c : e.children())
      if (c.is_element() && c.tag() == "title" && !base::text(c).empty()) return false;
    return true;
  };
}

ElementTest focus_inside(Run& R) {
  return [&R](Node e, const Document& d) {
    const Vis& V = R.V(d);
    return any_in_subtree(e, false, [&](Node n) { return tabbable(n, &V); });
  };
}

SelectorFn header_cells(Run& R) {
  SelectorFn headers = R.with_role({"columnheader", "rowheader"});
  return [&R, headers](const std::string& u, const Document& d) {
    std::vector<Node> out;
    // A th with a role is left to the headers selector, so a th with role=columnheader enters the
    // list once.
    for (Node e : R.select(d, "//th"))
      if (role_attr(e).empty()) out.push_back(e);
    for (Node e : headers(u, d)) out.push_back(e);
    return out;
  };
}

ElementTest header_empty(Run& R) {
  return [&R](Node e, const Document& d) { return content_blank(e, R.V(d)); };
}

ElementTest hint_only(Run& R) {
  return [&R](Node e, const Document& d) {
    const Vis& V = R.V(d);
    // Each of these four is enough to label the field. Past this point title or aria-describedby
    // is all it can have.
    if (!labelled(e, V).empty() || !trim(attr(e, "aria-label")).empty() || !label_text(e, V).empty() ||
        !trim(attr(e, "placeholder")).empty())
      return false;
    if (!trim(attr(e, "title")).empty()) return true;
    return !attr(e, "aria-describedby").empty();
  };
}

PageJudge landmarks_same(Run& R) {
  return [&R](const std::string&, const Document& d) -> Verdict {
    static const StrSet counted = {"navigation", "complementary", "search", "region", "form"};
    const Vis& V = R.V(d);
    base::Crawl::Keyed<int> tally;
    for (Node e : R.select(d, LANDMARK_XP)) {
      if (V.hid(e)) continue;
      std::string role = landmark_role(e, V);
      if (!counted.count(role)) continue;
      // The key joins role and name with a byte no role holds.
      ++tally.slot(role + '\n' + core::text::lower(name(e, V, false)));
    }
    // The first key seen more than once ends the judgement. Two unnamed navigation landmarks share
    // one key with k = 2 and give "2 navigation landmarks with no name to tell them apart".
    for (const auto& [key, k] : tally) {
      if (k <= 1) continue;
      // The first newline ends the role, so a newline within the name stays in n.
      size_t cut = key.find('\n');
      std::string role = key.substr(0, cut), n = key.substr(cut + 1);
      std::string text = std::to_string(k) + " " + role + " landmarks ";
      if (!n.empty())
        text += "share the name \"" + core::text::cut(n, 40) + "\"";
      else
        text += "with no name to tell them apart";
      return Verdict(text);
    }
    return Verdict();
  };
}

}  // namespace checks::accessibility::rules
