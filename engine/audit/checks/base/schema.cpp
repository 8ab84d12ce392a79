/*
 * Creates the results tables through SCHEMA, then adds the first later checks_run column to
 * databases whose table predates it.
 */
#include "checks/base/schema.h"

#include <algorithm>

#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::base {

const std::string_view SCHEMA = vekra_crawldb::CHECKS_SCHEMA;

void ensure_schema(core::sqlite::Db& db) {
  db.exec(SCHEMA);
  vekra_crawldb::add_later_column(db, vekra_crawldb::CHECKS_RUN_LATER_COLUMNS[0]);
}

}  // namespace checks::base
