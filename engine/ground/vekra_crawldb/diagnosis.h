// What the crawl diagnosis reads of a crawl: grouped counts of the URL
// queue and the answers, the order in which answers came, whether the start
// address was kept out by robots.txt, and a sample of stored HTML bodies.
// Counts come from grouped queries, so a crawl of any size costs a few rows.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when a table it reads is missing, except
// answer_order and retried_slow, which read ledger_events only when the
// crawl has it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::diagnosis {

// One (state, reason) pair of the URL queue and its number of URLs; a
// missing reason reads as the empty text.
struct QueueCount {
  std::string state;
  std::string reason;
  int64_t n = 0;
};
std::vector<QueueCount> queue_counts(core::sqlite::Db& db);

// Each stored status (as stored: a NULL stays NULL) with its number of
// answers.
std::vector<std::pair<core::sqlite::Value, int64_t>> status_counts(core::sqlite::Db& db);

// The statuses of the fetches in the order they happened (ledger_events,
// state fetched, by time), only the reasons written as decimal digits;
// empty for a crawl without that table.
std::vector<int64_t> answer_order(core::sqlite::Db& db);

// The answers the crawler asked again for instead of storing them: the
// ledger's retry events "answered 429" and "answered 503", counted as
// (429s, 503s); zero for a crawl without ledger_events.
std::pair<int64_t, int64_t> retried_slow(core::sqlite::Db& db);

// Whether the URL is in the queue as skipped for robots.txt.
bool robots_skipped(core::sqlite::Db& db, const std::string& url);

// Up to `limit` HTML pages with a body hash, in URL order: url, body_hash.
std::vector<std::pair<std::string, std::string>> html_sample(core::sqlite::Db& db, int64_t limit);

}  // namespace vekra_crawldb::diagnosis
