/*
 * Returns an empty result list for any crawl and reads none of its arguments.
 */
#include "checks/reading/site.h"

namespace checks::reading {

SiteResults site(base::Crawl&, Ai&, const std::optional<std::string>&, const KeySet&, const PageFactsMap&) {
  return {};
}

}  // namespace checks::reading
