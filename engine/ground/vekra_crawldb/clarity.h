// What the Clarity source writes of a crawl: its rows in source_rows (source
// "clarity"), each a kind, a key and its values' JSON text, stamped with the
// time of the pull where the table has a fetched_at column (one made before
// that column has not, and keeps its four columns).
//
// Thread-safety: the writer uses the caller's connection and writes in the
// caller's transaction. Each call throws core::sqlite::Error on a database
// failure (a lock held past the busy time-out).
#pragma once

#include <string_view>

#include "core/sqlite.h"

namespace vekra_crawldb::clarity {

inline constexpr std::string_view SOURCE = "clarity";

// Writes the Clarity rows anew.
class Rows {
 public:
  // Makes source_rows when missing and removes every Clarity row; the rows
  // added after are stamped with `at`.
  Rows(core::sqlite::Db& db, double at);
  void add(std::string_view kind, std::string_view key, std::string_view data);

 private:
  core::sqlite::Stmt insert_;
  bool timed_ = false;
  double at_ = 0;
};

}  // namespace vekra_crawldb::clarity
