/*
 * Lays the URLs in a temporary table on construction, lets two queries filter by it, and drops it
 * on destruction. Both queries test with IN, so a URL listed twice does not double their rows or
 * counts.
 */
#include "vekra_crawldb/watched.h"

namespace vekra_crawldb {

Watched::Watched(core::sqlite::Db& db, const std::vector<std::string>& urls) : db_(db) {
  db_.exec("DROP TABLE IF EXISTS temp.alert_watch; CREATE TEMP TABLE alert_watch(url TEXT)");
  auto ins = db_.prepare("INSERT INTO temp.alert_watch(url) VALUES(?)");
  for (const auto& u : urls) {
    ins.bind(1, u);
    ins.run();
    ins.reset();
  }
}

Watched::~Watched() {
  // An exception leaving a destructor would end the program, so a failed drop is ignored; the
  // constructor's own drop clears any leftover.
  try {
    db_.exec("DROP TABLE IF EXISTS temp.alert_watch");
  } catch (...) {
  }
}

core::sqlite::Stmt Watched::plain_links_out() {
  return db_.prepare("SELECT src, dst FROM links WHERE rel='' AND src IN (SELECT url FROM temp.alert_watch)");
}

core::sqlite::Stmt Watched::findings_per_check() {
  return db_.prepare(
      "SELECT check_id, count(*) FROM findings WHERE url IN (SELECT url FROM temp.alert_watch) GROUP BY check_id");
}

}  // namespace vekra_crawldb
