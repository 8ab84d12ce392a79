// The group's rule tables: key phrases and the two severities.
#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"DU-001", "H2"},
      {"DU-002", "technical duplicates"},
      {"DU-003", "duplicate content"},
      {"DU-004", "h1s"},
      {"DU-005", "meta descriptions"},
      {"DU-006", "duplicate page titles"},
      {"DU-007", "title and meta"},
      {"DU-009", "similar content"},
      {"DU-012", "different order"},
  };
  return t;
}

// Of the ids in EXPECT(), only DU-001 and DU-009 have an entry here, both as review.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"DU-001", "review"},
      {"DU-009", "review"},
  };
  return t;
}

const base::GroupDef& group() {
  // Built on the first call, which also builds both tables, so the definition does not depend on
  // the order in which files initialise their statics.
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::duplicates
