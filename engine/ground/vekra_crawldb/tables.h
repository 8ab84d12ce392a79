// Every table and index of the crawl database (crawl.sqlite), each written
// once, with the module that owns it: the owner creates the table and writes
// it; every other module only reads it. The statements are the file format
// earlier crawls were written in and every later stage reads: their text is
// kept as it is (SQLite stores it in sqlite_master, and the schema dump of a
// crawl must not change), so change a column list only together with every
// reader, and only by a later column.
//
// Every statement is "IF NOT EXISTS", so an owner runs its statements at
// every open. A later column is added by add_later_columns to a table made
// before it existed.
//
// Thread-safety: the constants are immutable; the functions write through
// the caller's connection.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb {

// The statements joined by ";\n" at compile time, as one script.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr auto chars = [] {
    std::array<char, (Parts.size() + ... + 0) + 2 * sizeof...(Parts) + 1> a{};
    size_t n = 0;
    for (std::string_view p : {Parts...}) {
      for (char c : p) a[n++] = c;
      a[n++] = ';';
      a[n++] = '\n';
    }
    a[n] = '\0';
    return a;
  }();
  static constexpr std::string_view value{chars.data(), chars.size() - 1};
};
template <const std::string_view&... Parts>
inline constexpr std::string_view joined = Joined<Parts...>::value;

// ---- the crawler (vekra_crawl's store) --------------------------------------

inline constexpr std::string_view SETTINGS = "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)";
inline constexpr std::string_view URLS =
    "CREATE TABLE IF NOT EXISTS urls(url TEXT PRIMARY KEY, kind TEXT, depth INT, discovered_from TEXT, state TEXT, "
    "reason TEXT, tries INT DEFAULT 0)";
inline constexpr std::string_view RESPONSES =
    "CREATE TABLE IF NOT EXISTS responses(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, ms INT, "
    "redirect_to TEXT, body_hash TEXT, title TEXT, description TEXT, canonical TEXT, robots TEXT, h1 TEXT, "
    "fetched_at REAL)";
inline constexpr std::string_view LINKS = "CREATE TABLE IF NOT EXISTS links(src TEXT, dst TEXT, anchor TEXT, rel TEXT)";
inline constexpr std::string_view RESOURCES = "CREATE TABLE IF NOT EXISTS resources(page TEXT, url TEXT)";
// The raw bodies until the finish moves them into the body store and drops
// the table (a resumed crawl gets it back).
inline constexpr std::string_view BODIES_RAW =
    "CREATE TABLE IF NOT EXISTS bodies_raw(hash TEXT PRIMARY KEY, body BLOB)";
inline constexpr std::string_view LEDGER_EVENTS =
    "CREATE TABLE IF NOT EXISTS ledger_events(ts REAL, url TEXT, state TEXT, reason TEXT)";
inline constexpr std::string_view LINKS_DST = "CREATE INDEX IF NOT EXISTS links_dst ON links(dst)";
// Each URL's links in and the span of its links out, made at the finish
// once the links are whole (a fetch pass, and a page whose links are taken
// back, drop it): the URL as a link's target or source; its plain links in
// (rel an empty text); the distinct pages linking to it, and among them
// those with a plain link from the body and from elsewhere (pos 'body' or
// another, a page's link to itself left out); the least and largest rowid
// of its links out. One row with a NULL url holds the least and largest
// rowid of every link when it was made: a table whose row differs from the
// links is out of date and is not read.
inline constexpr std::string_view LINK_COUNTS =
    "CREATE TABLE IF NOT EXISTS link_counts(url TEXT PRIMARY KEY, inlinks INT, unique_inlinks INT, "
    "inlinks_body INT, inlinks_nav INT, first_out INT, last_out INT)";
inline constexpr std::string_view HEADERS = "CREATE TABLE IF NOT EXISTS headers(url TEXT PRIMARY KEY, headers TEXT)";
inline constexpr std::string_view SITEMAPS =
    "CREATE TABLE IF NOT EXISTS sitemaps(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, kind TEXT, "
    "n_urls INT, error TEXT, source TEXT)";
inline constexpr std::string_view SITEMAP_ENTRIES =
    "CREATE TABLE IF NOT EXISTS sitemap_entries(sitemap TEXT, url TEXT)";
inline constexpr std::string_view SITEMAP_LASTMOD =
    "CREATE TABLE IF NOT EXISTS sitemap_lastmod(sitemap TEXT, url TEXT, lastmod TEXT)";
// The crawler's own extra requests (the Accept-Language probe) and those of
// the extra-requests module (vekra_fetch), told apart by purpose: each
// writer deletes and writes only its own purposes.
inline constexpr std::string_view PROBES =
    "CREATE TABLE IF NOT EXISTS probes(url TEXT, status INT, redirect_to TEXT, purpose TEXT, content_type TEXT, "
    "body BLOB)";
inline constexpr std::string_view EXTERNAL =
    "CREATE TABLE IF NOT EXISTS external(url TEXT PRIMARY KEY, status INT, final_url TEXT, final_status INT, "
    "hops INT, error TEXT, content_type TEXT, ms INT)";
// The queue: partial indexes over the queued rows only, one per batch order,
// so that picking a batch reads n index entries however large the crawl.
inline constexpr std::string_view URLS_QUEUED_PAGES_FIRST =
    "CREATE INDEX IF NOT EXISTS urls_queued_pages_first ON urls(kind<>'html', depth) WHERE state='queued'";
inline constexpr std::string_view URLS_QUEUED_BY_DEPTH =
    "CREATE INDEX IF NOT EXISTS urls_queued_by_depth ON urls(depth) WHERE state='queued'";
inline constexpr std::string_view URLS_QUEUED_BY_KIND =
    "CREATE INDEX IF NOT EXISTS urls_queued_by_kind ON urls(kind, depth) WHERE state='queued'";

// The crawler's store creates these at every open, in this order (the order
// of sqlite_master, and so of a schema dump).
inline constexpr std::string_view CRAWLER_SCHEMA =
    joined<SETTINGS, URLS, RESPONSES, LINKS, RESOURCES, BODIES_RAW, LEDGER_EVENTS, LINKS_DST, HEADERS, SITEMAPS,
           SITEMAP_ENTRIES, SITEMAP_LASTMOD, PROBES, EXTERNAL, URLS_QUEUED_PAGES_FIRST, URLS_QUEUED_BY_DEPTH,
           URLS_QUEUED_BY_KIND>;

// The crawl run's own table (not the store's): how a page fetched through
// Chrome was fetched.
inline constexpr std::string_view VIA = "CREATE TABLE IF NOT EXISTS via(url TEXT PRIMARY KEY, how TEXT)";

// ---- the renderer (vekra_render) -------------------------------------------

inline constexpr std::string_view RENDERED =
    "CREATE TABLE IF NOT EXISTS rendered(url TEXT PRIMARY KEY, state TEXT, wait_mode TEXT, ms INT, "
    "console_errors INT, same_host_requests INT, third_party_requests INT, blocked_requests INT, "
    "body_hash TEXT, body BLOB, rendered_at REAL, final_url TEXT)";

// ---- the Lighthouse stage (vekra_lighthouse) --------------------------------

inline constexpr std::string_view LIGHTHOUSE =
    "CREATE TABLE IF NOT EXISTS lighthouse(url TEXT PRIMARY KEY, family TEXT, state TEXT, final_url TEXT, "
    "version TEXT, form_factor TEXT, ms INT, report BLOB, ran_at REAL)";
inline constexpr std::string_view CRUX =
    "CREATE TABLE IF NOT EXISTS crux(key TEXT PRIMARY KEY, kind TEXT, form_factor TEXT, metrics TEXT, state TEXT, "
    "fetched_at REAL)";
inline constexpr std::string_view LIGHTHOUSE_SCHEMA = joined<LIGHTHOUSE, CRUX>;

// ---- the check runner (vekra_checks, through the check base) ----------------

// findings: one row per finding, columns in insert-by-position order. No
// keys, so a scan of the table reads the rows in the order they were written.
// checks_run: one row per check run, no keys or indexes either.
inline constexpr std::string_view FINDINGS =
    "CREATE TABLE IF NOT EXISTS findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)";
// The findings in check and page order (rows of one check and page in the
// order written), made once a run's findings are stored: the readers that
// walk or page the findings check by check read it instead of sorting the
// table.
inline constexpr std::string_view FINDINGS_BY_CHECK =
    "CREATE INDEX IF NOT EXISTS findings_by_check ON findings(check_id, url)";
inline constexpr std::string_view CHECKS_RUN =
    "CREATE TABLE IF NOT EXISTS checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, "
    "needs TEXT, pages_judged INTEGER, pages_not_checkable INTEGER, findings INTEGER, ran_at REAL)";
inline constexpr std::string_view CHECKS_SCHEMA = joined<FINDINGS, CHECKS_RUN>;
// Each HTML page's template fingerprint as the check run found it from the
// page's parsed body (its template name and skeleton hash), so that the
// tickets step groups findings by template without parsing every page
// again. A whole check run replaces every row; a crawl checked by an
// earlier version has no such table.
inline constexpr std::string_view PAGE_FINGERPRINTS =
    "CREATE TABLE IF NOT EXISTS page_fingerprints(url TEXT PRIMARY KEY, template TEXT, skeleton_hash TEXT)";

// ---- the tickets (vekra_tickets; vekra_alerts keeps its ALERT- rows) --------

inline constexpr std::string_view TICKETS =
    "CREATE TABLE IF NOT EXISTS tickets(key TEXT PRIMARY KEY, check_id TEXT, template TEXT, severity TEXT, "
    "urls INT, state TEXT, first_seen REAL, last_seen REAL)";
inline constexpr std::string_view TEMPLATES =
    "CREATE TABLE IF NOT EXISTS templates(name TEXT PRIMARY KEY, skeleton_hash TEXT, pages INT, example TEXT)";
inline constexpr std::string_view URL_TEMPLATES =
    "CREATE TABLE IF NOT EXISTS url_templates(url TEXT PRIMARY KEY, template TEXT, skeleton_hash TEXT)";
inline constexpr std::string_view TICKETS_SCHEMA = joined<TICKETS, TEMPLATES, URL_TEMPLATES>;

// ---- the alerts (vekra_alerts) ----------------------------------------------

inline constexpr std::string_view ALERTS =
    "CREATE TABLE IF NOT EXISTS alerts(crawl_id TEXT, rule TEXT, url TEXT, before TEXT, after TEXT, "
    "evidence TEXT, severity TEXT, ts REAL)";
// The alerts process writes its ALERT- tickets beside the tickets step's.
inline constexpr std::string_view ALERTS_SCHEMA = joined<TICKETS, ALERTS>;

// ---- the data sources (vekra_sources) -----------------------------------------

inline constexpr std::string_view SOURCE_ROWS =
    "CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)";
inline constexpr std::string_view SOURCE_ROWS_KIND =
    "CREATE INDEX IF NOT EXISTS source_rows_kind ON source_rows(source, kind, key)";
inline constexpr std::string_view SOURCE_PAGES = "CREATE TABLE IF NOT EXISTS source_pages(url TEXT, source TEXT)";
// The rows of outside data joined to a crawl, as the data sources and the
// data-file imports write them.
inline constexpr std::string_view SOURCES_SCHEMA = joined<SOURCE_ROWS, SOURCE_ROWS_KIND, SOURCE_PAGES>;

// ---- the register -----------------------------------------------------------

// One table or index of the crawl database, its owner (the rooms that write
// it, joined by " + ") and its statement.
struct Definition {
  std::string_view name;
  std::string_view owner;
  std::string_view create;
};

inline constexpr std::array<Definition, 33> DEFINITIONS = {{
    {"settings", "vekra_crawl", SETTINGS},
    {"urls", "vekra_crawl", URLS},
    {"responses", "vekra_crawl", RESPONSES},
    {"links", "vekra_crawl", LINKS},
    {"resources", "vekra_crawl", RESOURCES},
    // The crawler writes it; the body store moves its rows into bodies.zst and
    // drops it at the crawl's finish.
    {"bodies_raw", "vekra_crawl + vekra_bodies", BODIES_RAW},
    {"ledger_events", "vekra_crawl", LEDGER_EVENTS},
    {"links_dst", "vekra_crawl", LINKS_DST},
    {"link_counts", "vekra_crawl", LINK_COUNTS},
    {"headers", "vekra_crawl", HEADERS},
    {"sitemaps", "vekra_crawl", SITEMAPS},
    {"sitemap_entries", "vekra_crawl", SITEMAP_ENTRIES},
    {"sitemap_lastmod", "vekra_crawl", SITEMAP_LASTMOD},
    {"probes", "vekra_crawl", PROBES},
    {"external", "vekra_crawl", EXTERNAL},
    {"urls_queued_pages_first", "vekra_crawl", URLS_QUEUED_PAGES_FIRST},
    {"urls_queued_by_depth", "vekra_crawl", URLS_QUEUED_BY_DEPTH},
    {"urls_queued_by_kind", "vekra_crawl", URLS_QUEUED_BY_KIND},
    {"via", "vekra_crawl", VIA},
    {"rendered", "vekra_render", RENDERED},
    {"lighthouse", "vekra_lighthouse", LIGHTHOUSE},
    {"crux", "vekra_lighthouse", CRUX},
    {"findings", "vekra_checks", FINDINGS},
    {"findings_by_check", "vekra_checks", FINDINGS_BY_CHECK},
    {"checks_run", "vekra_checks", CHECKS_RUN},
    {"page_fingerprints", "vekra_checks", PAGE_FINGERPRINTS},
    {"tickets", "vekra_tickets", TICKETS},
    {"templates", "vekra_tickets", TEMPLATES},
    {"url_templates", "vekra_tickets", URL_TEMPLATES},
    {"alerts", "vekra_alerts", ALERTS},
    {"source_rows", "vekra_sources", SOURCE_ROWS},
    {"source_rows_kind", "vekra_sources", SOURCE_ROWS_KIND},
    {"source_pages", "vekra_sources", SOURCE_PAGES},
}};

// ---- later columns ----------------------------------------------------------

// A column added after the first databases were written: the owner adds it
// to a table that lacks it ("ALTER TABLE t ADD COLUMN name type", which
// SQLite appends to the stored statement as ", name type").
struct LaterColumn {
  std::string_view table;
  std::string_view column;
  std::string_view type;
};

// sitemaps.entity_locs: NULL when the sitemap's DOCTYPE declares no entity,
// else a JSON array of the <loc> texts left unread because they use one
// (declared entities are never expanded).
inline constexpr std::array<LaterColumn, 6> CRAWLER_LATER_COLUMNS = {{
    {"links", "pos", "TEXT"},
    {"responses", "render_need", "TEXT"},
    {"responses", "render_why", "TEXT"},
    {"external", "content_type", "TEXT"},
    {"external", "ms", "INT"},
    {"sitemaps", "entity_locs", "TEXT"},
}};
// final_url is part of RENDERED; only tables made before it can lack it.
inline constexpr std::array<LaterColumn, 5> RENDERED_LATER_COLUMNS = {{
    {"rendered", "final_url", "TEXT"},
    {"rendered", "asks", "TEXT"},
    {"rendered", "cookie_hosts", "TEXT"},
    {"rendered", "audit", "TEXT"},
    {"rendered", "ext_resources", "TEXT"},
}};
// needs is part of CHECKS_RUN; an older table may lack it (the results store
// inserts it by name), and the runner's tier, group and state came later.
inline constexpr std::array<LaterColumn, 4> CHECKS_RUN_LATER_COLUMNS = {{
    {"checks_run", "needs", "TEXT"},
    {"checks_run", "tier", "TEXT"},
    {"checks_run", "grp", "TEXT"},
    {"checks_run", "state", "TEXT"},
}};

// ---- what a crawl database holds ---------------------------------------------

// Whether the crawl database holds a table or index of that name (a crawl of
// an earlier version, or one a stage has not reached, lacks some), and the
// names of every table and index it holds. Every such question of a crawl
// database is asked here.
bool has_table(core::sqlite::Db& db, std::string_view name);
std::vector<std::string> table_names(core::sqlite::Db& db);

// Adds the column when its table lacks it.
void add_later_column(core::sqlite::Db& db, const LaterColumn& c);
// Adds each listed column its table lacks, in list order (the column list of
// a table is read afresh for each column).
template <size_t N>
void add_later_columns(core::sqlite::Db& db, const std::array<LaterColumn, N>& cols) {
  for (const auto& c : cols) add_later_column(db, c);
}

// ---- a crawl database from elsewhere -----------------------------------------

// The first object of the database that no owner makes, in words for the
// user ("a view named \"settings\"", "the table \"responses\" in a form
// Vekra never wrote"), or "" when every table, index, view and trigger is
// one the owners make: a DEFINITIONS entry's statement as SQLite keeps it,
// where a table may lack any of its later columns and have any of them
// appended (as add_later_column does, in whatever order a version added
// them), and SQLite's own index of a table's primary key. The owners make no
// view and no trigger. For a database that arrives from elsewhere (a share
// file, a crawl brought back from the online store) before it is filed.
std::string unknown_object(core::sqlite::Db& db);
// The first view or trigger of the database in the same words, or "": SQL
// of the file's own, which would run whenever the crawl is read or written.
// Readers of whatever lies in the crawls folder refuse such a database
// without asking it anything else.
std::string own_sql(core::sqlite::Db& db);

}  // namespace vekra_crawldb
