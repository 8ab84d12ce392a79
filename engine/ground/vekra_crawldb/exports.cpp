#include "vekra_crawldb/exports.h"

namespace vekra_crawldb::exports {

core::sqlite::Stmt html_by_url(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT url, content_type, body_hash, title, description, canonical, status, fetched_at FROM responses "
      "WHERE status=200 AND content_type LIKE 'text/html%' ORDER BY url");
}

core::sqlite::Stmt links_with_status(core::sqlite::Db& db, bool with_pos) {
  return db.prepare(std::string("SELECT l.src, l.dst, l.anchor, l.rel, ") + (with_pos ? "l.pos" : "''") +
                    ", r.status FROM links l LEFT JOIN responses r ON r.url=l.dst");
}

core::sqlite::Stmt redirects(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, redirect_to FROM responses WHERE status BETWEEN 300 AND 399");
}

core::sqlite::Stmt resources_with_answers(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT s.page, s.url, r.status, r.content_type, r.size FROM resources s LEFT JOIN responses r ON "
      "r.url=s.url");
}

core::sqlite::Stmt sitemaps(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, kind, n_urls, error, source FROM sitemaps");
}

core::sqlite::Stmt sitemap_urls(core::sqlite::Db& db) { return db.prepare("SELECT sitemap, url FROM sitemap_entries"); }

core::sqlite::Stmt tested_urls(core::sqlite::Db& db, bool only_html) {
  return db.prepare(only_html ? "SELECT url FROM urls WHERE kind='html' UNION SELECT url FROM responses"
                              : "SELECT url FROM urls UNION SELECT url FROM responses");
}

}  // namespace vekra_crawldb::exports
