/*
 * Writes the data sources' rows into a crawl, with fixed SQL and bound values. The inserts add
 * beside what is there, so a source's old rows have to be cleared before its new ones go in. A
 * staged pull runs in the order construct, add, clear, publish, drop.
 */
#include "vekra_crawldb/sources_write.h"

namespace vekra_crawldb::source_rows {

void clear(core::sqlite::Db& db, std::string_view source) { db.run("DELETE FROM source_rows WHERE source=?", source); }

void clear(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  db.run("DELETE FROM source_rows WHERE source=? AND kind=?", source, kind);
}

void put(core::sqlite::Db& db, std::string_view source, std::string_view kind, std::string_view key,
         std::string_view data, double fetched_at) {
  // No column list, so the table must have exactly these five columns in this order; Rows names
  // its four and also fits a table without fetched_at.
  static const std::string sql = "INSERT INTO source_rows VALUES(?,?,?,?,?)";
  db.run(sql, source, kind, key, data, fetched_at);
}

Rows::Rows(core::sqlite::Db& db)
    : insert_(db.prepare_cached("INSERT INTO source_rows(source, kind, key, data) VALUES(?, ?, ?, ?)")) {}

void Rows::add(std::string_view source, std::string_view kind, std::string_view key, std::string_view data) {
  // SQLite refuses new bindings on a statement that has run and was not reset.
  insert_->reset();
  insert_->bind_all(source, kind, key, data);
  insert_->run();
}

void clear_pages(core::sqlite::Db& db, std::string_view source) {
  db.run("DELETE FROM source_pages WHERE source=?", source);
}

Pages::Pages(core::sqlite::Db& db, std::string_view source)
    : insert_(db.prepare_cached("INSERT INTO source_pages VALUES(?, ?)")) {
  // Bound once for every add(): a reset keeps the bindings, so add() sets only the url.
  insert_->bind(2, source);
}

void Pages::add(std::string_view url) {
  insert_->reset();
  insert_->bind(1, url);
  insert_->run();
}

Staged::Staged(core::sqlite::Db& db) : db_(db) {
  db_.exec(
      "CREATE TEMP TABLE IF NOT EXISTS gsc_staged(ord INTEGER PRIMARY KEY, kind TEXT, key TEXT, data TEXT, "
      "fetched_at REAL); DELETE FROM temp.gsc_staged;");
}

Staged::~Staged() {
  if (!laid_) return;
  try {
    drop();
  } catch (...) {
    // The connection is failing already; the temporary table goes with it.
  }
}

void Staged::add(std::string_view kind, std::string_view key, std::string_view data, double fetched_at) {
  // ord is left out, so SQLite numbers the rows 1, 2, 3 as they are added, and publish() sorts by
  // it.
  static const std::string sql = "INSERT INTO temp.gsc_staged(kind, key, data, fetched_at) VALUES(?,?,?,?)";
  db_.run(sql, kind, key, data, fetched_at);
}

void Staged::publish(std::string_view source) {
  db_.run(
      "INSERT INTO source_rows(source, kind, key, data, fetched_at) SELECT ?, kind, key, data, fetched_at "
      "FROM temp.gsc_staged ORDER BY ord",
      source);
}

void Staged::drop() {
  // Cleared first, so if the DROP throws, the destructor does not try it again.
  laid_ = false;
  db_.exec("DROP TABLE IF EXISTS temp.gsc_staged");
}

void put_cited_probe(core::sqlite::Db& db, std::string_view url, int64_t status) {
  // redirect_to is left out and stays NULL, while put_listed_probe stores even an empty one as
  // text.
  static const std::string sql = "INSERT INTO probes(url, status, purpose) VALUES(?,?,?)";
  db.run(sql, url, status, CITED_PURPOSE);
}

void put_listed_probe(core::sqlite::Db& db, std::string_view url, int64_t status, std::string_view redirect_to) {
  static const std::string sql = "INSERT INTO probes(url, status, redirect_to, purpose) VALUES(?,?,?,?)";
  db.run(sql, url, status, redirect_to, SEARCH_CONSOLE_PURPOSE);
}

}  // namespace vekra_crawldb::source_rows
