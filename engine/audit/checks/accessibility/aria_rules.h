// The operations of the ARIA and structure rules (registrations 25 to 78 of
// the run), made inside run over the run's shared state, and the three rule
// factories those registrations use.
//
// make_aria_ops fills the operations that are built. An operation left
// empty keeps its rule out of the result map: the run registers a rule only
// when every operation it names exists.
#pragma once

#include <limits>
#include <map>
#include <string>

#include "checks/accessibility/run_model.h"

namespace checks::accessibility {

// The note of the rules on duplicate landmarks.
inline constexpr std::string_view DUP_WHY =
    "judged on the HTML only: a style sheet may hide all but one of them, as sites do with a desktop and a phone "
    "copy";

// The text-spacing floors in em, read by the spacing test.
inline const std::map<std::string, double, std::less<>>& LIMIT() {
  static const std::map<std::string, double, std::less<>> m = {
      {"letter-spacing", 0.12}, {"word-spacing", 0.16}, {"line-height", 1.5}};
  return m;
}

// The page judge of a zoom rule: a viewport whose maximum-scale is below
// `minimum` (or, when lower is 0, that forbids scaling) blocks zooming;
// maps whose maximum-scale is below a non-zero `lower` are another rule's.
PageJudge zoom(Run& R, double minimum, double lower);
// The page judge of a timed-refresh rule: the first meta refresh whose
// delay lies strictly between lo and hi seconds.
PageJudge refresh(Run& R, double lo, double hi);
// The elements of those roles whose tag has no HTML means of being named
// (and a or area elements without href).
SelectorFn explicit_roles(Run& R, std::vector<std::string> rs);

struct AriaOps {
  // page judges
  PageJudge skip, same_name, first_heading, dl, titles, PE_036, levels, PE_045, PE_047, PE_049, PE_051, PE_052,
      PE_053, PE_054, PE_055, PE_056, PE_058, empty_sections, bypass;
  // element tests
  ElementTest AC_045, AC_041, AC_028, AC_003, conditional, prohibited, custom_click, AC_064, PE_034, PE_037,
      PE_040, PE_042, auto_bad, PE_061, PE_062, PE_063, AC_006, required, kids_bad, parent_bad, AC_016,
      group_bad, AC_066, focus_role, PE_039, spacing, PE_059;
  // element selectors
  SelectorFn AC_028_elements, AC_064_elements, PE_046_elements, role_elements, AC_058_elements;
  // label function of AC-049
  LabelFn AC_049_label;
};

// Fills the operations built so far: make_aria_ops calls one filler per
// family of rules, each in its own file.
void make_aria_ops(Run& R, AriaOps& ops);
void link_ops(Run& R, AriaOps& ops);        // AC-037, AC-039
void braille_ops(Run& R, AriaOps& ops);     // AC-045, AC-041
void conformance_ops(Run& R, AriaOps& ops); // AC-028, AC-003, AC-044, AC-047
void structure_ops(Run& R, AriaOps& ops);   // PE-033 to PE-037, PE-040
void heading_ops(Run& R, AriaOps& ops);     // PE-045 to PE-048
void table_attr_ops(Run& R, AriaOps& ops);  // PE-061 to PE-063
void summary_ops(Run& R, AriaOps& ops);     // AC-049, AC-056, AC-064 (and h_one)
void landmark_ops(Run& R, AriaOps& ops);    // PE-049, PE-051 to PE-056, PE-058
void focus_ops(Run& R, AriaOps& ops);       // HT-027, PE-032
void language_ops(Run& R, AriaOps& ops);    // PE-042, PE-043
void group_ops(Run& R, AriaOps& ops);       // AC-058, AC-059, AC-066
void widget_ops(Run& R, AriaOps& ops);      // AC-006 (with popup)
void required_ops(Run& R, AriaOps& ops);    // AC-009 to AC-011
void value_ops(Run& R, AriaOps& ops);       // AC-016 (with bad_ref)
// Whether an autocomplete value follows the autofill grammar.
bool autoc(std::string_view v);
void media_ops(Run& R, AriaOps& ops);       // PE-039, PE-044, PE-059

// The page's visible level-one headings (AC-056 and PE-058).
std::vector<Node> h_one(Run& R, const std::string& u, const Document& d);

// Keys counted in the order of their first appearance.
struct Tally {
  std::vector<std::pair<std::string, int>> items;
  StrMap<size_t> at;
  void add(const std::string& k) {
    auto [it, fresh] = at.emplace(k, items.size());
    if (fresh) items.emplace_back(k, 0);
    ++items[it->second].second;
  }
};

}  // namespace checks::accessibility
