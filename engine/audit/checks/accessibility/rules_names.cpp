// Name, label and reference rules.
#include <algorithm>
#include <set>

#include "checks/accessibility/rules.h"
#include "core/html_attrs.h"

namespace checks::accessibility::rules {

// Builds the tests and judges for names, labels, roles and id references. The factories return
// closures; those that use the run capture it by reference, so it must outlive them. Several name
// tests are thin wrappers that hand the decision to the run, while the role and attribute tests
// read the shared tables.
ElementTest noname(Run& R) {
  return [&R](Node e, const Document& d) { return R.noname(e, d); };
}

ElementTest aria_named(Run& R) {
  return [&R](Node e, const Document& d) { return R.aria_named(e, d); };
}

ElementTest field_unlabelled(Run& R) {
  return [&R](Node e, const Document& d) {
    std::string r = role_attr(e);
    // A field with either of these as its role is not asked for a name.
    if (r == "none" || r == "presentation") return false;
    return R.noname(e, d);
  };
}

ElementTest hidden_focus(Run& R) {
  return [&R](Node e, const Document& d) {
    const Vis& V = R.V(d);
    // Only the outermost of nested aria-hidden elements is judged.
    for (Node p = e.parent(); p; p = p.parent())
      if (p.has("aria-hidden") && trim_lower(attr(p, "aria-hidden")) == "true") return false;
    return any_in_subtree(e, true, [&](Node n) { return tabbable(n, &V); });
  };
}

ElementTest range_unnamed(Run& R) {
  return [&R](Node e, const Document& d) {
    if (R.aria_named(e, d)) return false;
    // Reached when ARIA gives no name; text from a label is then enough to pass.
    return label_text(e, R.V(d)).empty();
  };
}

ElementTest dialog_unnamed(Run& R) {
  return [&R](Node e, const Document& d) { return !R.aria_named(e, d); };
}

SelectorFn role_holders(Run& R) {
  // The key and path match those in AC_028_elements, so keep the two in step.
  return [&R](const std::string& u, const Document& d) { return R.els(u, d, "role", "//*[@role]"); };
}

ElementTest role_invalid(Run&) {
  return [](Node e, const Document&) {
    auto toks = roles(e);
    // Without this exit an empty role would be a finding, because none_of holds for an empty list.
    if (toks.empty()) return false;
    const auto& ROLES = tables().ROLES;
    // One known token is enough: "foo button" passes if "button" is in the table.
    return std::none_of(toks.begin(), toks.end(), [&](const std::string& t) { return ROLES.count(t) > 0; });
  };
}

ElementTest role_deprecated(Run&) {
  return [](Node e, const Document&) {
    auto toks = roles(e);
    const auto& D = tables().DEPRECATED;
    return std::any_of(toks.begin(), toks.end(), [&](const std::string& t) { return D.count(t) > 0; });
  };
}

ElementTest aria_unknown(Run&) {
  return [](Node e, const Document&) {
    const auto& A = tables().ARIA;
    for (std::string_view k : core::html::attribute_names(e))
      if (k.starts_with("aria-") && !A.count(k.substr(5))) return true;
    return false;
  };
}

// Works in two passes: the first gathers the ids that live elements refer to, the second counts
// how often live elements carry them. Duplicate ids that nothing refers to are therefore not
// reported.
PageJudge refdup(Run& R) {
  return [&R](const std::string&, const Document& d) -> Verdict {
    static constexpr std::string_view REFS[] = {
        "aria-labelledby",   "aria-describedby", "aria-controls", "aria-owns",         "aria-activedescendant",
        "aria-errormessage", "aria-details",     "aria-flowto",   "for"};
    const Vis& V = R.V(d);
    std::set<std::string, std::less<>> refs;  // ascending by code points
    for (Node e : R.select(d,
                           "//*[@aria-labelledby or @aria-describedby or @aria-controls or @aria-owns or "
                           "@aria-activedescendant or @aria-errormessage or @aria-details or @aria-flowto] | "
                           "//label[@for]")) {
      if (V.dead(e)) continue;
      for (std::string_view k : REFS) {
        // An element chosen for an ARIA attribute may also have a "for", which is read on labels
        // alone.
        if (k == "for" && e.tag() != "label") continue;
        // A value can list several ids, so "a b" adds two entries; a missing attribute adds none.
        for (auto& t : core::text::split(attr(e, k))) refs.insert(std::move(t));
      }
    }
    if (refs.empty()) return Verdict();
    // How often each referenced id is used.
    StrMap<int> counts;
    for (Node e : R.select(d, "//*[@id]"))
      if (!V.dead(e))
        if (std::string_view id = attr(e, "id"); refs.count(id)) ++counts[std::string(id)];
    std::vector<std::string> dups;
    for (const auto& r : refs) {
      auto it = counts.find(r);
      if (it != counts.end() && it->second > 1) dups.push_back(r);
      // The message names at most three ids, the lowest in the set's order, which keeps it short
      // and the same from run to run.
      if (dups.size() == 3) break;
    }
    if (dups.empty()) return Verdict();
    return Verdict("referenced ids used more than once: " + core::text::join(dups, ", "));
  };
}

}  // namespace checks::accessibility::rules
