// What the program's reports and answers, and the check base's crawl
// object, read of the crawler's page tables (urls, responses, headers,
// resources, sitemaps, sitemap_entries, sitemap_lastmod). The crawler writes
// them; these are their readers outside the crawler.
//
// Readers that hand back a statement give it prepared, with the columns
// named beside it; the caller steps it and reads each column as stored, so a
// NULL, a number and a text stay told apart as the reports need. The readers
// that return URLs leave out a URL that is no text (NULL).
//
// "An HTML page" below is a URL answered 200 with a content type that
// begins with text/html (in any case).
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when the table it reads is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::pages {

// How many URLs were answered, how many are HTML pages, and the latest
// fetch time (as stored: NULL when nothing was fetched).
struct Tally {
  int64_t answered = 0;
  int64_t html = 0;
  core::sqlite::Value last_fetched;
};
Tally tally(core::sqlite::Db& db);

// How many HTML pages there are.
int64_t html_count(core::sqlite::Db& db);
// How many answers have no whole-number status under 400 (failed, refused,
// or answered with an error).
int64_t unanswered_count(core::sqlite::Db& db);
// The status of every answer, as stored, in table order.
std::vector<core::sqlite::Value> statuses(core::sqlite::Db& db);
// The status most answers have (none when nothing was answered).
std::optional<core::sqlite::Value> commonest_status(core::sqlite::Db& db);

// The HTML pages, in table order.
std::vector<std::string> html_urls(core::sqlite::Db& db);
// The HTML pages the crawl found as pages (kind html), in the order they
// were fetched.
std::vector<std::string> html_by_fetch_time(core::sqlite::Db& db);
// The HTML pages with a stored body, and the body's hash, in table order.
std::vector<std::pair<std::string, std::string>> html_bodies(core::sqlite::Db& db);
// The HTML pages, by URL.
std::vector<std::string> html_by_url(core::sqlite::Db& db);
// Every URL answered 200, whatever its type, by URL: url, content_type,
// body_hash.
core::sqlite::Stmt ok_answers(core::sqlite::Db& db);
// A body still in bodies_raw by its hash (none when not there, NULL, or when
// the finish has moved the bodies to the body store and dropped the table).
// Kept per connection, as it is asked for page after page.
std::optional<std::string> raw_body(core::sqlite::Db& db, const std::string& hash);

// The stored body's hash of a URL (none for a URL not answered; empty or
// none for an answer without a body).
std::optional<std::string> body_hash(core::sqlite::Db& db, const std::string& url);
// The stored headers of a URL as their JSON text (none when not stored).
std::optional<std::string> headers_of(core::sqlite::Db& db, const std::string& url);

// Every answer: url, status, content_type, redirect_to, title, description,
// canonical, robots, h1.
core::sqlite::Stmt answers(core::sqlite::Db& db);
// Every answer's indexing facts: url, status, canonical, robots.
core::sqlite::Stmt index_facts(core::sqlite::Db& db);
// The HTML pages' heads: url, h1, robots, canonical.
core::sqlite::Stmt html_heads(core::sqlite::Db& db);
// The HTML pages with their depth, by URL: url, canonical, robots, depth
// (NULL when the URL has no queue row).
core::sqlite::Stmt html_with_depth(core::sqlite::Db& db);
// The answered URLs with a depth, shallowest first and then in the order
// they were found: url, depth, discovered_from, status, content_type, and
// how many plain links (rel empty) point to the URL.
core::sqlite::Stmt by_depth(core::sqlite::Db& db);
// Every answer as the crawl pack lists it, by URL: url, status,
// content_type, size, ms, redirect_to, title, description, canonical, robots,
// h1, render_need, render_why (both NULL without with_render, for a crawl
// made before the table had them).
core::sqlite::Stmt records(core::sqlite::Db& db, bool with_render);
// The first `limit` of those records that have a text URL, in the same
// order and with the same columns.
core::sqlite::Stmt records(core::sqlite::Db& db, bool with_render, int64_t limit);
// The readers below that take a list of URLs take at most AT_ONCE of them.
inline constexpr size_t AT_ONCE = 500;
// The depth of each of the URLs that has a queue row: url, depth.
core::sqlite::Stmt depths_of(core::sqlite::Db& db, const std::vector<std::string>& urls);
// The stored headers of each of the URLs that has a row: url, headers.
core::sqlite::Stmt headers_of(core::sqlite::Db& db, const std::vector<std::string>& urls);
// Whether a sitemap lists a text URL, and which of the URLs the sitemaps
// list (url, each once; one pass over the listings).
bool any_sitemap_url(core::sqlite::Db& db);
core::sqlite::Stmt listed_in_sitemaps(core::sqlite::Db& db, const std::vector<std::string>& urls);
// The URLs of those records alone, in the same order: url (read from the
// table's key index, never from its rows).
core::sqlite::Stmt record_urls(core::sqlite::Db& db);
// How many of those records have a text URL (the pages a list of them
// shows; a NULL or blob URL names none).
int64_t record_count(core::sqlite::Db& db);
// The first `limit` records with a text URL, in the same order: url,
// status, content_type, size, title.
core::sqlite::Stmt first_records(core::sqlite::Db& db, int64_t limit);
// Whether a record with a text URL is answered 200 with a content type that
// begins with text/html in this very case, as the crawl pack counts its
// HTML pages.
bool any_html_record(core::sqlite::Db& db);
// The answer a crawl comparison compares a page by: status, redirect_to,
// content_type, title, canonical, robots, h1, size; bound to the URL and
// not yet stepped (no row for a URL not answered). Kept per connection, as
// it is asked for page after page.
core::sqlite::CachedStmt compared(core::sqlite::Db& db, const std::string& url);
// Every URL's depth: url, depth.
core::sqlite::Stmt depths(core::sqlite::Db& db);
// The stored headers: url, headers (their JSON text). With a word, only the
// pages whose headers hold it.
core::sqlite::Stmt headers(core::sqlite::Db& db, std::string_view holding = {});

// The resources each page loads: page, url.
core::sqlite::Stmt resources(core::sqlite::Db& db);
// The same, by page and then URL.
core::sqlite::Stmt resources_by_page(core::sqlite::Db& db);
// The distinct URLs the pages load as resources: url, in no set order.
core::sqlite::Stmt resource_urls(core::sqlite::Db& db);
// The resource URLs the crawl fetched.
std::vector<std::string> fetched_resources(core::sqlite::Db& db);

// How many distinct URLs the sitemaps list, and how many sitemap files
// listed them.
std::pair<int64_t, int64_t> sitemap_tally(core::sqlite::Db& db);

// The last-modified dates the sitemaps give, as written: url, lastmod.
core::sqlite::Stmt sitemap_lastmods(core::sqlite::Db& db);

// ---- what the check base loads -------------------------------------------
// Each gives none when the crawl has no such table (a crawl made before it
// existed).

// Every URL's state and why, by URL: url, state, reason.
std::optional<core::sqlite::Stmt> states_by_url(core::sqlite::Db& db);
// The URLs the crawl found first in a sitemap, by URL: url.
std::optional<core::sqlite::Stmt> found_in_sitemaps(core::sqlite::Db& db);
// Every URL a sitemap lists, in table order: url, sitemap.
std::optional<core::sqlite::Stmt> sitemap_listings(core::sqlite::Db& db);
// Every sitemap file the crawl read or tried, in table order: url, status,
// size, kind, n_urls, error, source, entity_locs (NULL in a crawl made before
// the column).
std::optional<core::sqlite::Stmt> sitemap_files(core::sqlite::Db& db);

}  // namespace vekra_crawldb::pages
