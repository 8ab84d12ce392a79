/*
 * Holds the SQL text that Store's constructor runs at each open, inside one transaction and before
 * it adds the LATER_COLUMNS. The statements run from top to bottom, so an index has to stand below
 * the table it covers, as links_dst does below links.
 */
#include "vekra_crawl/schema.h"

namespace vekra_crawl {

// Store fills settings and ledger_events by position, so a new column in either breaks those
// inserts. The urls_queued indexes repeat the filters and sort keys of the three queries in
// Store::next_batch. If kind<>'html' is changed on one side alone, the index no longer gives that
// order and SQLite has to sort the queued rows.
const std::string_view SCHEMA = R"SQL(
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS urls(url TEXT PRIMARY KEY, kind TEXT, depth INT, discovered_from TEXT, state TEXT, reason TEXT, tries INT DEFAULT 0);
CREATE TABLE IF NOT EXISTS responses(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, ms INT, redirect_to TEXT, body_hash TEXT, title TEXT, description TEXT, canonical TEXT, robots TEXT, h1 TEXT, fetched_at REAL);
CREATE TABLE IF NOT EXISTS links(src TEXT, dst TEXT, anchor TEXT, rel TEXT);
CREATE TABLE IF NOT EXISTS resources(page TEXT, url TEXT);
CREATE TABLE IF NOT EXISTS bodies_raw(hash TEXT PRIMARY KEY, body BLOB);
CREATE TABLE IF NOT EXISTS ledger_events(ts REAL, url TEXT, state TEXT, reason TEXT);
CREATE INDEX IF NOT EXISTS links_dst ON links(dst);
CREATE TABLE IF NOT EXISTS headers(url TEXT PRIMARY KEY, headers TEXT);
CREATE TABLE IF NOT EXISTS sitemaps(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, kind TEXT, n_urls INT, error TEXT, source TEXT);
CREATE TABLE IF NOT EXISTS sitemap_entries(sitemap TEXT, url TEXT);
CREATE TABLE IF NOT EXISTS sitemap_lastmod(sitemap TEXT, url TEXT, lastmod TEXT);
CREATE TABLE IF NOT EXISTS probes(url TEXT, status INT, redirect_to TEXT, purpose TEXT, content_type TEXT, body BLOB);
CREATE TABLE IF NOT EXISTS external(url TEXT PRIMARY KEY, status INT, final_url TEXT, final_status INT, hops INT, error TEXT, content_type TEXT, ms INT);
-- The queue: partial indexes over the queued rows only, one per batch order,
-- so that picking a batch reads n index entries however large the crawl.
CREATE INDEX IF NOT EXISTS urls_queued_pages_first ON urls(kind<>'html', depth) WHERE state='queued';
CREATE INDEX IF NOT EXISTS urls_queued_by_depth ON urls(depth) WHERE state='queued';
CREATE INDEX IF NOT EXISTS urls_queued_by_kind ON urls(kind, depth) WHERE state='queued';
)SQL";

}  // namespace vekra_crawl
