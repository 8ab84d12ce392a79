/*
 * Refills the Clarity rows of source_rows: the constructor clears the old ones and prepares one
 * insert to fit the table's columns, which add then reuses.
 */
#include "vekra_crawldb/clarity.h"

#include <algorithm>
#include <string>

#include "vekra_crawldb/sources_write.h"
#include "vekra_crawldb/tables.h"

namespace vekra_crawldb::clarity {

namespace {

bool has_fetched_at(core::sqlite::Db& db) {
  const auto columns = db.columns_of("source_rows");
  return std::find(columns.begin(), columns.end(), "fetched_at") != columns.end();
}

std::string insert_sql(bool timed) {
  std::string sql = "INSERT INTO source_rows(source, kind, key, data";
  if (timed) sql += ", fetched_at";
  sql += ") VALUES(?, ?, ?, ?";
  if (timed) sql += ", ?";
  sql += ")";
  return sql;
}

}  // namespace

Rows::Rows(core::sqlite::Db& db, double at) : at_(at) {
  db.exec(SOURCE_ROWS);
  source_rows::clear(db, SOURCE);
  // Read once the table exists: the answer sets both the insert's placeholders, four or five, and
  // whether add binds the time.
  timed_ = has_fetched_at(db);
  insert_ = db.prepare(insert_sql(timed_));
}

void Rows::add(std::string_view kind, std::string_view key, std::string_view data) {
  // SQLite refuses new bindings on a statement that has been stepped and not reset.
  insert_.reset();
  insert_.bind_all(SOURCE, kind, key, data);
  if (timed_) insert_.bind(5, at_);
  insert_.run();
}

}  // namespace vekra_crawldb::clarity
