#include <algorithm>
#include <string>

#include "vekra_crawldb/tables.h"

namespace vekra_crawldb {

bool has_table(core::sqlite::Db& db, std::string_view name) {
  return db.scalar("SELECT 1 FROM sqlite_master WHERE name=?", name).has_value();
}

std::vector<std::string> table_names(core::sqlite::Db& db) {
  std::vector<std::string> out;
  auto q = db.prepare("SELECT name FROM sqlite_master");
  while (q.step()) out.push_back(q.text(0));
  return out;
}

void add_later_column(core::sqlite::Db& db, const LaterColumn& c) {
  const auto cols = db.columns_of(c.table);
  if (std::find(cols.begin(), cols.end(), c.column) != cols.end()) return;
  db.exec("ALTER TABLE " + std::string(c.table) + " ADD COLUMN " + std::string(c.column) + " " + std::string(c.type));
}

}  // namespace vekra_crawldb
