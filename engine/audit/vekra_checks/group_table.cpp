// The check groups in their fixed run order. A group registers by naming its
// definition function in its own slot (and including its header), e.g.
//     {"page_signals", checks::page_signals::group},
// One slot a line, so groups added side by side merge cleanly.
// Slots left at nullptr have no group in this system and are skipped. A
// third field of true gives the group's deferred values a lane of their own
// after the page pass (GroupSlot::own_lane).
#include "checks/accessibility/accessibility.h"
#include "checks/amp/amp.h"
#include "checks/answer_engines/answer_engines.h"
#include "checks/browser/browser.h"
#include "checks/clarity/clarity.h"
#include "checks/connected/connected.h"
#include "checks/duplicates/duplicates.h"
#include "checks/emerging/emerging.h"
#include "checks/external/external.h"
#include "checks/fetches/fetches.h"
#include "checks/hreflang/hreflang.h"
#include "checks/images/images.h"
#include "checks/indexation/indexation.h"
#include "checks/language/language.h"
#include "checks/lighthouse/lighthouse.h"
#include "checks/local/local.h"
#include "checks/markup_outline/markup_outline.h"
#include "checks/page_signals/page_signals.h"
#include "checks/reading/reading.h"
#include "checks/rollups/rollups.h"
#include "checks/schema_markup/schema_markup.h"
#include "checks/security/security.h"
#include "checks/services/services.h"
#include "checks/sitemaps/sitemaps.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

const std::vector<GroupSlot>& GROUPS() {
  static const std::vector<GroupSlot> table = {
      {"indexation", checks::indexation::group},
      {"page_signals", checks::page_signals::group},
      {"markup_outline", checks::markup_outline::group},
      {"redirects", nullptr},
      {"hreflang", checks::hreflang::group, true},
      {"sitemaps", checks::sitemaps::group},
      {"security", checks::security::group},
      {"links", nullptr},
      {"images", checks::images::group},
      {"duplicates", checks::duplicates::group, true},
      {"schema_markup", checks::schema_markup::group},
      {"rendering", nullptr},
      {"amp", checks::amp::group},
      {"performance", nullptr},
      {"accessibility", checks::accessibility::group},
      {"emerging", checks::emerging::group},
      {"external", checks::external::group},
      {"browser", checks::browser::group},
      {"lighthouse", checks::lighthouse::group},
      {"fetches", checks::fetches::group},
      {"validators", nullptr},
      {"language", checks::language::group},
      {"history", nullptr},
      {"rollups", checks::rollups::group, true},
      {"connected", checks::connected::group},
      {"logs", nullptr},
      {"services", checks::services::group, true},
      {"answer_engines", checks::answer_engines::group},
      {"reading", checks::reading::group, true},
      {"platforms", nullptr},
      {"clarity", checks::clarity::group},
      {"hybrid", nullptr},
      {"local", checks::local::group, true},
  };
  return table;
}

// From the bench's groups' run times at 100,000 pages (reading 3.3 s,
// services 2.8, security 1.9, connected 1.7, indexation 1.4, browser 1.0;
// the other runs take under half a second each). Started in run order,
// the longest came last and ran on while the other workers had nothing
// left to take.
const std::vector<std::string_view>& LONG_RUNS() {
  static const std::vector<std::string_view> names = {"reading",   "services",   "security",
                                                      "connected", "indexation", "browser"};
  return names;
}

}  // namespace vekra_checks
