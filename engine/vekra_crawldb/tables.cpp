/*
 * Adds a column to a table that lacks it; the names are compared first, as ALTER TABLE fails on a
 * column that exists.
 */
#include <algorithm>
#include <string>

#include "vekra_crawldb/tables.h"

namespace vekra_crawldb {

void add_later_column(core::sqlite::Db& db, const LaterColumn& c) {
  const auto cols = db.columns_of(c.table);
  if (std::find(cols.begin(), cols.end(), c.column) != cols.end()) return;
  db.exec("ALTER TABLE " + std::string(c.table) + " ADD COLUMN " + std::string(c.column) + " " +
          std::string(c.type));
}

}  // namespace vekra_crawldb
