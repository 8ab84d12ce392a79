/*
 * Prepares the query for the Markdown export; its LIKE prefix also accepts types such as
 * "text/html; charset=utf-8".
 */
#include "vekra_crawldb/exports.h"

namespace vekra_crawldb::exports {

core::sqlite::Stmt html_by_url(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT url, content_type, body_hash, title, description, canonical, status, fetched_at FROM responses "
      "WHERE status=200 AND content_type LIKE 'text/html%' ORDER BY url");
}

}  // namespace vekra_crawldb::exports
