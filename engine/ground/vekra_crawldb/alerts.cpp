/*
 * Rewrites one crawl's alert events: a delete, then one insert a row.
 */
#include "vekra_crawldb/alerts.h"

namespace vekra_crawldb::alerts {

void replace(core::sqlite::Db& db, std::string_view crawl_id, const std::vector<Row>& rows) {
  db.run("DELETE FROM alerts WHERE crawl_id=?", crawl_id);
  // No columns are named, so the table must have exactly eight, in this order.
  for (const auto& r : rows)
    db.run("INSERT INTO alerts VALUES(?,?,?,?,?,?,?,?)", r.crawl_id, r.rule, r.url, r.before, r.after, r.evidence,
           r.severity, r.ts);
}

}  // namespace vekra_crawldb::alerts
