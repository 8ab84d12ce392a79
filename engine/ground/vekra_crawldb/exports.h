// What the exports read of the crawl's answers. Kept apart from pages.h so
// that an export's query does not rebuild every reader of the pages.
//
// Thread-safety: the functions use the caller's connection.
#pragma once

#include "core/sqlite.h"

namespace vekra_crawldb::exports {

// The stored 200 HTML pages in the byte order of their URLs, as the Markdown
// export reads them: url, content_type, body_hash, title, description,
// canonical, status, fetched_at.
core::sqlite::Stmt html_by_url(core::sqlite::Db& db);
// How many rows html_by_url gives.
int64_t html_count(core::sqlite::Db& db);

// The tables of the CSV export. The links and resources are read in table
// order, without a lookup of each one's answer (a lookup a row grows dearer
// as the crawl outgrows the database's cache): the export joins them to
// the answers it holds by URL.
// Answers: url, status, content_type, size.
core::sqlite::Stmt answers(core::sqlite::Db& db);
// Links: src, dst, anchor, rel, pos ('' when the crawl's links have no pos
// column).
core::sqlite::Stmt links(core::sqlite::Db& db, bool with_pos);
// Answers with a 3xx status: url, status, redirect_to.
core::sqlite::Stmt redirects(core::sqlite::Db& db);
// Resources of pages: page, url.
core::sqlite::Stmt resources(core::sqlite::Db& db);
// The sitemaps read: url, status, kind, n_urls, error, source. Only for a
// crawl that has the sitemaps table.
core::sqlite::Stmt sitemaps(core::sqlite::Db& db);
// The sitemaps' entries: sitemap, url.
core::sqlite::Stmt sitemap_urls(core::sqlite::Db& db);

// The URLs the crawl found or answered, as the robots.txt tester tries
// them: url (each URL once; with only_html, found URLs only of kind html).
core::sqlite::Stmt tested_urls(core::sqlite::Db& db, bool only_html);

}  // namespace vekra_crawldb::exports
