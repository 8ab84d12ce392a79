/*
 * Builds the fixed queries over source_rows and source_pages, with the source and kind bound as
 * parameters. The functions that return a statement hand it over bound but not yet stepped, so a
 * caller can stream many rows; any, count and kind_counts run their query to its result and return
 * plain values. No state is kept between calls.
 */
#include "vekra_crawldb/source_rows.h"

namespace vekra_crawldb::source_rows {

core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source) {
  auto s = db.prepare("SELECT key, data FROM source_rows WHERE source=?");
  s.bind_all(source);
  return s;
}

core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  auto s = db.prepare("SELECT key, data FROM source_rows WHERE source=? AND kind=?");
  s.bind_all(source, kind);
  return s;
}

core::sqlite::Stmt numbered(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  auto s = db.prepare("SELECT rowid, key, data FROM source_rows WHERE source=? AND kind=?");
  s.bind_all(source, kind);
  return s;
}

core::sqlite::Stmt in_order(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  auto s = db.prepare(
      "SELECT rowid, key, data FROM source_rows WHERE rowid IN "
      "(SELECT rowid FROM source_rows WHERE source=?1 AND kind=?2) ORDER BY rowid");
  s.bind_all(source, kind);
  return s;
}

core::sqlite::Stmt shared_keys(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  // ?1 and ?2 each stand in two places, so the two bound values serve the outer and the inner
  // query. The NULL test is needed because IN never holds for a NULL key. Keys a, a, b and one
  // empty key give both a rows and the empty one, but not b.
  auto s = db.prepare(
      "SELECT rowid, key, data FROM source_rows WHERE source=?1 AND kind=?2 AND (key IS NULL OR key='' OR key IN "
      "(SELECT key FROM source_rows WHERE source=?1 AND kind=?2 GROUP BY key HAVING count(*) > 1))");
  s.bind_all(source, kind);
  return s;
}

bool any(core::sqlite::Db& db, std::string_view source) {
  // The table test comes first and stops the && when the table is missing, as the query would
  // throw then.
  return db.table_exists("source_rows") &&
         db.scalar<int64_t>("SELECT 1 FROM source_rows WHERE source=? LIMIT 1", source).has_value();
}

core::sqlite::Stmt pages(core::sqlite::Db& db) { return db.prepare("SELECT url, source FROM source_pages"); }

int64_t count(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  return db.scalar<int64_t>("SELECT count(*) FROM source_rows WHERE source=? AND kind=?", source, kind).value_or(0);
}

std::map<std::string, int64_t> kind_counts(core::sqlite::Db& db, std::string_view source, std::string_view like) {
  // A kind without rows has no entry here, rather than an entry of 0.
  std::map<std::string, int64_t> out;
  auto q = db.prepare("SELECT kind, count(*) FROM source_rows WHERE source=? AND kind LIKE ? GROUP BY kind");
  q.bind_all(source, like);
  while (q.step()) out[q.text(0)] = q.int64(1);
  return out;
}

}  // namespace vekra_crawldb::source_rows
