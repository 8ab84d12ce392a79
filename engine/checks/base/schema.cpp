/*
 * Creates the result tables, then adds the column that CREATE TABLE IF NOT EXISTS cannot give an
 * existing table.
 */
#include "checks/base/schema.h"

#include <algorithm>

namespace checks::base {

void ensure_schema(core::sqlite::Db& db) {
  db.exec(SCHEMA);
  auto cols = db.columns_of("checks_run");
  if (std::find(cols.begin(), cols.end(), "needs") == cols.end())
    db.exec("ALTER TABLE checks_run ADD COLUMN needs TEXT");
}

}  // namespace checks::base
