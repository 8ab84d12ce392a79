#include "vekra_crawldb/backlinks.h"

#include "vekra_crawldb/settings.h"
#include "vekra_crawldb/tables.h"

namespace vekra_crawldb::backlinks {

namespace {

std::vector<std::string> urls_of(core::sqlite::Db& db, const char* sql) {
  std::vector<std::string> out;
  auto s = db.prepare(sql);
  while (s.step()) out.push_back(s.text(0));
  return out;
}

}  // namespace

std::vector<std::string> pages(core::sqlite::Db& db) {
  // ORDER BY rowid: without it the planner may walk the url key's index.
  return urls_of(db, "SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%' ORDER BY rowid");
}

std::vector<std::string> redirected_or_broken(core::sqlite::Db& db) {
  // "+url" sorts the matching rows in memory, in the same byte order: walking
  // the url key's index instead visits every row of a large crawl at random.
  return urls_of(db, "SELECT url FROM responses WHERE status >= 300 ORDER BY +url");
}

void begin(core::sqlite::Db& db) {
  core::sqlite::Transaction t(db, core::sqlite::Begin::Immediate);
  // The statement the data sources make the table with, less their index.
  db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  db.exec(SETTINGS);
  db.run("DELETE FROM source_rows WHERE source=?", STAGED);
  t.commit();
}

void stage(core::sqlite::Db& db, std::string_view kind, std::string_view url, std::string_view data,
           double fetched_at) {
  db.run("INSERT INTO source_rows(source, kind, key, data, fetched_at) VALUES(?,?,?,?,?)", STAGED, kind, url, data,
         fetched_at);
}

void publish(core::sqlite::Db& db, std::string_view summary) {
  core::sqlite::Transaction t(db, core::sqlite::Begin::Immediate);
  db.run("DELETE FROM source_rows WHERE source=?", SOURCE);
  db.run("UPDATE source_rows SET source=? WHERE source=?", SOURCE, STAGED);
  settings::put(db, settings::BACKLINKS, summary);
  t.commit();
}

}  // namespace vekra_crawldb::backlinks
