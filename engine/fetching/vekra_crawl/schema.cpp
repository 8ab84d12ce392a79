/*
 * Defines the crawler's two schema views over text held by vekra_crawldb.
 */
#include "vekra_crawl/schema.h"

#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_crawl {

const std::string_view SCHEMA = vekra_crawldb::CRAWLER_SCHEMA;
const std::string_view VIA_SCHEMA = vekra_crawldb::VIA;

}  // namespace vekra_crawl
