// Retired checks: the crawl database's views that hide their rows on one
// connection.
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {

core::sqlite::Db& hide_retired(core::sqlite::Db& db) {
  vekra_crawldb::stages::hide_checks(db, retired_ids());
  return db;
}

}  // namespace vekra_library
