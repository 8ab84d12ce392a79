// The crawler's tables in the crawl database: the script its store runs at
// every open (a resumed crawl gets bodies_raw back after a finish dropped
// it) and the crawl run's own table. The statements themselves, and the
// columns the store adds to older databases, are the crawl database
// module's (vekra_crawldb).
#pragma once

#include <string_view>

namespace vekra_crawl {

extern const std::string_view SCHEMA;
extern const std::string_view VIA_SCHEMA;

}  // namespace vekra_crawl
