/*
 * Each export query is one fixed SELECT, handed back prepared but not stepped, so rows are read
 * from the database as the caller steps and none are gathered here. Callers read columns by index,
 * which makes the column order part of the contract.
 */
#include "vekra_crawldb/exports.h"

namespace vekra_crawldb::exports {

core::sqlite::Stmt html_by_url(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT url, content_type, body_hash, title, description, canonical, status, fetched_at FROM responses "
      "WHERE status=200 AND content_type LIKE 'text/html%' ORDER BY url");
}

int64_t html_count(core::sqlite::Db& db) {
  // This WHERE clause has to stay the same as the one in html_by_url, or the count no longer
  // matches its rows.
  return db.scalar<int64_t>("SELECT COUNT(*) FROM responses WHERE status=200 AND content_type LIKE 'text/html%'")
      .value_or(0);
}

core::sqlite::Stmt answers(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, content_type, size FROM responses");
}

core::sqlite::Stmt links(core::sqlite::Db& db, bool with_pos) {
  // The literal keeps five columns in both forms, so pos stays at index 4.
  return db.prepare(std::string("SELECT src, dst, anchor, rel, ") + (with_pos ? "pos" : "''") + " FROM links");
}

core::sqlite::Stmt redirects(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, redirect_to FROM responses WHERE status BETWEEN 300 AND 399");
}

core::sqlite::Stmt resources(core::sqlite::Db& db) { return db.prepare("SELECT page, url FROM resources"); }

core::sqlite::Stmt sitemaps(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, kind, n_urls, error, source FROM sitemaps");
}

core::sqlite::Stmt sitemap_urls(core::sqlite::Db& db) { return db.prepare("SELECT sitemap, url FROM sitemap_entries"); }

core::sqlite::Stmt tested_urls(core::sqlite::Db& db, bool only_html) {
  // UNION removes duplicates, which UNION ALL would keep. The kind test covers the urls side
  // alone, so an answered image still comes through responses.
  return db.prepare(only_html ? "SELECT url FROM urls WHERE kind='html' UNION SELECT url FROM responses"
                              : "SELECT url FROM urls UNION SELECT url FROM responses");
}

}  // namespace vekra_crawldb::exports
