// What the program's reports and answers read of the links between pages
// and of the external link checks. The crawler writes both tables.
//
// Readers that hand back a statement give it prepared, with the columns
// named beside it; the caller steps it and reads each column as stored.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when the table (or a column it names) is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::links {

// How many links point to the URL, and how many leave it.
int64_t into_count(core::sqlite::Db& db, const std::string& url);
int64_t out_of_count(core::sqlite::Db& db, const std::string& url);

// The most links a page's answer lists each way.
inline constexpr int LISTED = 5000;
// The first LISTED links into the URL: src, anchor, rel, and the source's
// status (NULL when it was not answered).
core::sqlite::Stmt into(core::sqlite::Db& db, const std::string& url);
// The first LISTED links out of the URL: dst, anchor, rel, and the target's
// status (NULL when it was not answered).
core::sqlite::Stmt out_of(core::sqlite::Db& db, const std::string& url);

// Every link: src, dst, anchor, rel.
core::sqlite::Stmt all(core::sqlite::Db& db);
// Every link in table order, as the crawler stored them (a page's links
// together): src, dst, rel.
core::sqlite::Stmt in_table_order(core::sqlite::Db& db);
// The same for the links whose rowid lies in [from, to].
core::sqlite::Stmt in_table_order(core::sqlite::Db& db, int64_t from, int64_t to);
// Every link in table order with its position: src, dst, rel, pos (pos
// NULL without with_pos, for a crawl made before links had a position).
core::sqlite::Stmt placed_in_table_order(core::sqlite::Db& db, bool with_pos);
// The smallest and the largest rowid of the links, none without links.
std::optional<std::pair<int64_t, int64_t>> rowid_span(core::sqlite::Db& db);
// The distinct link targets that hold "." + domain + "/" (a host under the
// domain, such as https://shop.example.com/): dst. The pattern begins with
// a wildcard, so the whole table is scanned.
core::sqlite::Stmt targets_under(core::sqlite::Db& db, const std::string& domain);
// Every link's two ends: src, dst.
core::sqlite::Stmt pairs(core::sqlite::Db& db);
// How many plain links (rel an empty text) point to the URL: a seek in the
// target index. Kept per connection, as it is asked for page after page.
int64_t plain_links_to(core::sqlite::Db& db, const std::string& url);
// The links into one URL, read through the target index: src, dst, rel,
// pos (NULL without with_pos).
core::sqlite::Stmt into_rows(core::sqlite::Db& db, const std::string& url, bool with_pos);
// The links out of each of the URLs (at most pages::AT_ONCE): src, dst, in
// one pass over the table.
core::sqlite::Stmt out_of_each(core::sqlite::Db& db, const std::vector<std::string>& urls);
// The table of each URL's link figures (LINK_COUNTS), for the crawler's
// finish: made anew from the links as they stand (the links' target index
// in place makes it quicker), or dropped when the links change. Within the
// caller's transaction, if any.
void make_counts(core::sqlite::Db& db);
void drop_counts(core::sqlite::Db& db);
// Whether the table of link figures is there and was made from the links
// as they stand (its row of no URL spans the rowids the links span): two
// seeks. A crawl made before the table, or whose links changed after it,
// has none to read.
bool counts_hold(core::sqlite::Db& db);
// The link figures of each of the URLs that has a row (at most
// pages::AT_ONCE): url, inlinks, unique_inlinks, inlinks_body, inlinks_nav,
// first_out, last_out (the last two NULL for a URL no link leaves).
core::sqlite::Stmt counts_of(core::sqlite::Db& db, const std::vector<std::string>& urls);
// The links whose rowid lies in [from, to]: src, dst.
core::sqlite::Stmt ends_between(core::sqlite::Db& db, int64_t from, int64_t to);
// How many plain links (rel empty) point to each target: dst, count.
core::sqlite::Stmt plain_counts(core::sqlite::Db& db);
// The same counts in two statements for a large crawl, where grouping with
// the rel test looks each indexed row up in the table: how many links of any
// rel point to each target (dst, count; a walk of the target index alone),
// and the target of each link whose rel is not empty (NULL included), in one
// pass over the table (dst), to take off.
core::sqlite::Stmt target_counts(core::sqlite::Db& db);
core::sqlite::Stmt ruled_targets(core::sqlite::Db& db);
// The ends of the links a search engine follows (rel names no nofollow; a
// link whose rel is NULL is left out): src, dst.
core::sqlite::Stmt followed_pairs(core::sqlite::Db& db);
// The ends of the plain links (rel empty) between two different pages: dst,
// src, in no set order.
core::sqlite::Stmt plain_pairs(core::sqlite::Db& db);
// The smallest source linking to each target: dst, and the least src in the
// text's byte order.
core::sqlite::Stmt first_sources(core::sqlite::Db& db);
// The links into each of the targets, target by target, each read through
// the index on links(dst).
struct Into {
  int64_t rowid = 0;
  std::string src, dst;
  bool operator==(const Into&) const = default;
};
std::vector<Into> into_each(core::sqlite::Db& db, const std::vector<std::string>& targets);
// The links grouped by their ends, the rows of one source and target
// together: src, dst, rel, pos, and how many links the group holds. Without
// with_pos (a crawl made before links had a position) pos is NULL and a
// group is one source, target and rel.
core::sqlite::Stmt grouped(core::sqlite::Db& db, bool with_pos);

// The external link checks: url, status, final_url, final_status, hops,
// error, and with later_columns content_type and ms (a crawl made before
// they were stored fails with them).
core::sqlite::Stmt external_checks(core::sqlite::Db& db, bool later_columns);

// The same checks without the later columns, ascending URL.
core::sqlite::Stmt external_by_url(core::sqlite::Db& db);

// How many hosts the external link check asks, every name failing its
// look-up and none resolving, before it takes this computer for offline.
inline constexpr int OFFLINE_HOSTS = 5;

}  // namespace vekra_crawldb::links
