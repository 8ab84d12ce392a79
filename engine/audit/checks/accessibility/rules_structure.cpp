// Document structure rules: description lists, titles, duplicate ids,
// frame titles and object alternatives.
#include <algorithm>

#include "checks/accessibility/aria_rules.h"

namespace checks::accessibility {

namespace {

bool presentational(Node e) {
  std::string r = role_attr(e);
  return r == "none" || r == "presentation";
}

// The child elements of e, script and template left out.
std::vector<Node> kids_of(Node e) {
  std::vector<Node> out;
  for (Node c : e.children())
    if (c.is_element() && c.tag() != "script" && c.tag() != "template") out.push_back(c);
  return out;
}

std::string dl_fault(Node dl) {
  const std::string before = "a <dd> comes before its <dt>";
  std::vector<std::string_view> seq;
  for (Node c : kids_of(dl)) {
    std::string_view tag = c.tag();
    if (tag == "dt" || tag == "dd") {
      seq.push_back(tag);
    } else if (tag == "div") {
      auto group = kids_of(c);
      for (Node g : group)
        if (g.tag() != "dt" && g.tag() != "dd") return "a <div> in a <dl> holds <" + std::string(g.tag()) + ">";
      if (!group.empty() && group[0].tag() == "dd") return before;
      for (Node g : group) seq.push_back(g.tag());
    } else {
      return "<dl> directly holds <" + std::string(tag) + ">";
    }
  }
  if (!seq.empty() && seq[0] == "dd") return before;
  return "";
}

}  // namespace

void structure_ops(Run& R, AriaOps& ops) {
  ops.dl = [&R](const std::string&, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    for (Node dl : R.select(d, "//dl")) {
      if (V.dead(dl)) continue;
      std::string f = dl_fault(dl);
      if (!f.empty()) return Verdict(f);
    }
    return Verdict();
  };
  ops.PE_034 = [](Node e, const Document&) {
    Node p = e.parent();
    // A <dt> or <dd> opened inside another (DocBook's glossaries write
    // <dt><a name=…></a><dt>Term</dt></dt>) is the next item of the same
    // list to a browser, whose parse ends the first where the second
    // begins: it is judged where that parse puts it.
    while (p && (p.tag() == "dt" || p.tag() == "dd")) p = p.parent();
    if (p && p.tag() == "dl") return false;
    if (p && p.tag() == "div") {
      Node g = p.parent();
      if (g && g.tag() == "dl") return false;
    }
    return true;
  };
  ops.titles = [&R](const std::string&, const Document& d) -> Verdict {
    // What base::TITLE selects, from the model's title elements: those with
    // no svg or math element above them.
    const Vis& V = R.V(d);
    std::vector<Node> t;
    if (const auto* at = V.with_tag("title"))
      for (uint32_t i : *at) {
        Node e = V.elements()[i];
        bool inside = false;
        for (Node p = e.parent(); p && !inside; p = p.parent()) inside = p.tag() == "svg" || p.tag() == "math";
        if (!inside) t.push_back(e);
      }
    if (t.empty()) return Verdict("no title element");
    if (t.size() > 1) return Verdict(std::to_string(t.size()) + " title elements");
    return base::text(t[0]).empty() ? Verdict("empty title element") : Verdict();
  };
  ops.PE_036 = [&R](const std::string&, const Document& d) -> Verdict {
    const Vis& V = R.V(d);
    // The ids outside dead content, sorted as views into the page: a value
    // used more than once is a run of equal neighbours, the first run the
    // least such value.
    std::vector<std::string_view> ids;
    const auto& els = V.elements();
    ids.reserve(V.with_id_attr().size());
    for (uint32_t i : V.with_id_attr()) {
      std::string_view id = attr(els[i], "id");
      if (blank(id) || V.dead(els[i])) continue;
      ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    size_t dups = 0;
    std::string_view first;
    for (size_t i = 1; i < ids.size(); ++i)
      if (ids[i] == ids[i - 1] && (i == 1 || ids[i - 1] != ids[i - 2])) {
        if (!dups) first = ids[i];
        ++dups;
      }
    if (!dups) return Verdict();
    return Verdict(std::to_string(dups) + " id values used more than once, first \"" + std::string(first) + "\"");
  };
  ops.PE_037 = [&R](Node e, const Document& d) {
    static const core::regex::Regex negative(R"(\s*-\d+\s*)");
    if (!trim(attr(e, "title")).empty()) return false;
    if (R.aria_named(e, d)) return false;
    if (presentational(e)) return false;
    return !negative.fullmatch(attr(e, "tabindex")).has_value();
  };
  ops.PE_040 = [&R](Node e, const Document& d) {
    if (trim(attr(e, "data")).empty()) return false;
    if (R.aria_named(e, d)) return false;
    if (!base::text(e).empty()) return false;
    return !presentational(e);
  };
}

}  // namespace checks::accessibility
