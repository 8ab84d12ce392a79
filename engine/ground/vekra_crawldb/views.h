// What the property views read of a crawl: the origin's field data, the
// pages a field-data pull chooses from, the figures a comparison of crawls
// sets side by side, and the robots.txt, sitemaps and page values that a
// property's history follows from crawl to crawl.
//
// Thread-safety: the functions use the caller's connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::views {

// ---- field data --------------------------------------------------------------

// The first origin row of the crux table: its metrics text, state and
// fetched_at as stored. None when the crawl has no such row; a crawl without
// the table throws core::sqlite::Error.
struct CruxOrigin {
  core::sqlite::Value metrics, state, fetched_at;
};
std::optional<CruxOrigin> crux_origin(core::sqlite::Db& db);

// The 200 HTML pages with their page template ("" without one, or when the
// crawl has no url_templates table) and the number of links to each whose
// rel is the empty text, the most-linked first (ties in the database's
// order).
struct LinkedPage {
  std::string url;
  std::string tpl;
  int64_t inlinks = 0;
};
std::vector<LinkedPage> linked_pages(core::sqlite::Db& db);

// ---- comparison of crawls ---------------------------------------------------

// The HTML pages are the rows with status 200 and a text/html content type.
struct Figures {
  int64_t urls = 0, html = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
  int64_t no_title = 0, no_desc = 0, no_h1 = 0;
  core::sqlite::Value ms_median;      // null when no HTML page has a time
  std::optional<int64_t> js_pages;    // none when the column is missing
  std::optional<int64_t> pages_fail;  // none when findings cannot be read
  std::optional<int64_t> pages_flagged;
};
// `leave_out`: check ids whose findings count nowhere (bound as values).
// The median is the response time at position n/2 of the n HTML pages with
// a time, in ascending order (the upper middle for an even n).
Figures figures(core::sqlite::Db& db, const std::vector<std::string>& leave_out);

// The check ids with at least one finding of severity "fail", sorted: a
// flagged check is Must Fix when any of its findings is, else Review. Empty
// when the crawl has no findings table.
std::vector<std::string> failing_checks(core::sqlite::Db& db);

// ---- history -------------------------------------------------------------------

// The crawl's sitemaps rows in table order: url, status, kind, n_urls, error.
core::sqlite::Stmt sitemap_rows(core::sqlite::Db& db);
// How many distinct URLs the sitemaps listed (0 without the table).
int64_t sitemap_url_count(core::sqlite::Db& db);
// The compared page values of one response.
inline constexpr int PAGE_FIELDS = 6;  // status, title, description, h1, canonical, robots
struct PageValues {
  std::string url;
  core::sqlite::Value v[PAGE_FIELDS];
};
// The page values of two crawls side by side: both responses tables walked
// in the byte order of their URLs (the table's key) at once, a merge join,
// so neither crawl's pages are held. `each` gets every URL once, with the
// values of the crawls that hold it (the other side null). Database errors
// pass to the caller.
void merge_page_values(core::sqlite::Db& before, core::sqlite::Db& after,
                       const std::function<void(const PageValues* before, const PageValues* after)>& each);
// Reads every response's page values once (a crawl whose responses cannot
// be read throws).
void read_page_values(core::sqlite::Db& db);

}  // namespace vekra_crawldb::views
