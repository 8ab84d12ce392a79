// The check groups in their fixed run order. A group registers by naming its
// definition function in its own slot (and including its header), e.g.
//     {"page_signals", checks::page_signals::group},
// One slot a line, so groups added side by side merge cleanly.
// Slots left at nullptr have no group in this system and are skipped.
#include "checks/accessibility/accessibility.h"
#include "checks/duplicates/duplicates.h"
#include "checks/emerging/emerging.h"
#include "checks/hreflang/hreflang.h"
#include "checks/images/images.h"
#include "checks/indexation/indexation.h"
#include "checks/language/language.h"
#include "checks/markup_outline/markup_outline.h"
#include "checks/page_signals/page_signals.h"
#include "checks/schema_markup/schema_markup.h"
#include "checks/security/security.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

const std::vector<GroupSlot>& GROUPS() {
  static const std::vector<GroupSlot> table = {
      {"indexation", checks::indexation::group},
      {"page_signals", checks::page_signals::group},
      {"markup_outline", checks::markup_outline::group},
      {"redirects", nullptr},
      {"hreflang", checks::hreflang::group},
      {"sitemaps", nullptr},
      {"security", checks::security::group},
      {"links", nullptr},
      {"images", checks::images::group},
      {"duplicates", checks::duplicates::group},
      {"schema_markup", checks::schema_markup::group},
      {"rendering", nullptr},
      {"amp", nullptr},
      {"performance", nullptr},
      {"accessibility", checks::accessibility::group},
      {"emerging", checks::emerging::group},
      {"external", nullptr},
      {"browser", nullptr},
      {"lighthouse", nullptr},
      {"fetches", nullptr},
      {"validators", nullptr},
      {"language", checks::language::group},
      {"history", nullptr},
      {"rollups", nullptr},
      {"connected", nullptr},
      {"logs", nullptr},
      {"services", nullptr},
      {"answer_engines", nullptr},
      {"reading", nullptr},
      {"platforms", nullptr},
      {"clarity", nullptr},
      {"hybrid", nullptr},
      {"local", nullptr},
  };
  return table;
}

}  // namespace vekra_checks
