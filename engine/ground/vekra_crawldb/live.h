// What a watcher reads of a crawl while it runs: how far the queue has come,
// the newest answers, the answer times and the failing URLs. The follow
// snapshot reads these over a read-only connection while the crawler keeps
// writing, so each is one short statement.
//
// Readers that hand back a statement give it prepared, with the columns
// named beside it; the caller steps it and reads each column as stored.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when the table it reads is missing (the sitemap tables
// excepted, which a crawl may not have yet).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/sqlite.h"

namespace vekra_crawldb::live {

// The crawl's counts in one read.
struct Progress {
  int64_t answered = 0;         // responses rows
  int64_t html_ok = 0;          // of them answered 200 with a text/html type
  int64_t found = 0;            // URLs in the queue, whatever their state
  int64_t waiting = 0;          // of them queued, being fetched or held
  int64_t sitemap_entries = 0;  // URLs listed by the sitemaps read so far
  int64_t sitemap_files = 0;    // sitemaps (not indexes) that listed a URL; 0 without entries
  int64_t deepest = 0;          // the deepest fetched page's depth
};
Progress progress(core::sqlite::Db& db);

// The queue by kind and state: kind, state, count, and how many of them a
// sitemap listed.
core::sqlite::Stmt queue_states(core::sqlite::Db& db);

// Where the first URL after the start came from (its discovered_from):
// "sitemap" when the crawl was seeded from the sitemaps.
std::optional<std::string> first_found_from(core::sqlite::Db& db);

// The newest answers, newest first: url, status, ms, depth, discovered_from
// (the last two NULL for an answer without a queue row).
core::sqlite::Stmt newest(core::sqlite::Db& db, int64_t limit);

// The stored status of a URL's answer (none when it was not answered).
std::optional<core::sqlite::Value> status_of(core::sqlite::Db& db, const std::string& url);

// Every answer's timing, in table order: rowid, kind, discovered_from, ms,
// fetched_at.
core::sqlite::Stmt timings(core::sqlite::Db& db);

// The URL and status of the answer with this row number (none when gone).
std::optional<std::pair<std::string, core::sqlite::Value>> answer_at(core::sqlite::Db& db, int64_t rowid);

// The fetched pages per depth, shallowest first: depth (0 for none), count.
core::sqlite::Stmt pages_per_depth(core::sqlite::Db& db);
// The deepest fetched pages, deepest first: url, depth.
core::sqlite::Stmt deepest_pages(core::sqlite::Db& db, int64_t limit);

// How many pages link to a URL, and the first of them by URL order.
std::pair<int64_t, std::optional<std::string>> linked_from(core::sqlite::Db& db, const std::string& url);

// How many answers have a status in [low, high).
int64_t status_count(core::sqlite::Db& db, int low, int high);
// The answers with a status in [low, high): url, status, kind, redirect_to.
// With `by_links`, the most linked first (each URL's linking pages are
// counted, which is slow on a large class); then pages before files, then
// by URL.
core::sqlite::Stmt status_rows(core::sqlite::Db& db, int low, int high, bool by_links, int64_t limit);

// The URLs that got no answer: failed in the queue without a stored status
// of 100 or more, or stored with a status under 100.
int64_t unanswered_count(core::sqlite::Db& db);
// The same URLs, by URL: url, kind.
core::sqlite::Stmt unanswered(core::sqlite::Db& db, int64_t limit);

}  // namespace vekra_crawldb::live
