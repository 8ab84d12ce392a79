// The rollups group's tables.
#include "checks/rollups/rollups.h"

namespace checks::rollups {

// Supplies the group's constant tables and the definition that ties them to run. The tables and
// the definition are function-local statics, built on the first call and returned by reference, so
// callers may keep the references.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"LI-021", "orphaned"},
      {"SE-019", "SNI"},
      {"TE-006B", "server HTML"},
      {"TE-018B", "agree with each other"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {{"TE-006B", "review"}};
  return t;
}

// The space joined between id and class keeps a word from forming across the two values.
const std::string_view WIDGET =
    "//*[@role='dialog' or @role='alertdialog' or @aria-modal='true' or "
    "contains(translate(concat(@id,' ',@class),'COKIENSGDPR','cokiensgdpr'),'cookie') or "
    "contains(translate(concat(@id,' ',@class),'COKIENSGDPR','cokiensgdpr'),'consent') or "
    "contains(translate(concat(@id,' ',@class),'COKIENSGDPR','cokiensgdpr'),'gdpr')]";

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::rollups
