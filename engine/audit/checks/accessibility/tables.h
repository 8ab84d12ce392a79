// The accessibility group's vocabulary: its rule table, its severities and
// the ARIA and HTML tables that the role model, the visibility model, the
// accessible-name computation and every rule of the group consult by name.
//
// Every table is a constant, built once on first use (thread-safe) and never
// changed afterwards; membership tables are hash sets so that per-element
// tests are constant time, and the two patterns are compiled once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "checks/base/base.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::accessibility {

using StrSet = std::unordered_set<std::string, core::text::StringHash, std::equal_to<>>;
template <class V>
using StrMap = std::unordered_map<std::string, V, core::text::StringHash, std::equal_to<>>;

// Every element with at least one attribute whose name begins with "aria-".
inline constexpr std::string_view ARIA_EL = "//*[@*[starts-with(name(), 'aria-')]]";
// Every element that may be a landmark (landmark_role decides).
inline constexpr std::string_view LANDMARK_XP =
    "//main | //nav | //search | //header | //footer | //aside | //section | //form | //*[@role]";

struct Tables {
  std::vector<base::RuleText> EXPECT;    // 78 rows, in registration-table order
  std::vector<base::RuleText> SEVERITY;  // 12 rows, all "review"
  StrSet ROLES, DEPRECATED, ARIA, GLOBAL;
  StrMap<StrSet> ATTR_ROLES;
  StrMap<std::vector<std::string>> REQUIRED_ATTR;
  StrMap<std::string> TOKENS;  // stored token texts ("tf" stands for "true false")
  StrMap<StrSet> TOKEN_LISTS;
  StrSet INTS, MIN1, NUMS;
  StrMap<std::string> IMPLICIT, INPUT_ROLE;
  StrMap<StrSet> ALLOWED_ROLES;
  StrSet NO_ROLE, BUTTONISH;
  StrMap<StrSet> CHILDREN, PARENTS;
  StrSet REVIEW_EMPTY, LANDMARK_ROLES, WIDGET, COMPOSITE, PRES_CHILDREN, ROLE_NO_NAME, GENERIC_NO_NAME,
      SCROLL_ROLES, SCROLL_TAGS;
  std::vector<std::string> NATIVE_FOCUS;
  StrSet NAMING, LABELABLE, SKIP_TEXT, AUTOFILL, CONTACT, AUTO_STATE;
  core::regex::Regex SR_ONLY;     // searched in a class value, case-sensitive
  core::regex::Regex HIDE_STYLE;  // searched in a style value, any case
};

const Tables& tables();

// The token set of one TOKENS row: the stored text with every "tf" replaced
// by "true false", split at blanks.
StrSet token_set(std::string_view stored);

}  // namespace checks::accessibility
