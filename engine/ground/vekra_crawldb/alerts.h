// What the alerts write of a crawl besides their tickets (tickets.h): the
// alerts table, one row an event of a crawl comparison.
//
// Thread-safety: the functions use the caller's connection and run in the
// caller's transaction. Each throws core::sqlite::Error on a database
// failure (no such table, a lock held past the busy time-out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::alerts {

// One event as the alerts table stores it, in its column order.
struct Row {
  std::string crawl_id, rule, url, before, after, evidence, severity;
  double ts = 0;
};

// Replaces the rows of the crawl as a whole: every row of crawl_id goes,
// then the rows are written in their order (none for a run without events).
// The rows keep the crawl id each carries.
void replace(core::sqlite::Db& db, std::string_view crawl_id, const std::vector<Row>& rows);

}  // namespace vekra_crawldb::alerts
