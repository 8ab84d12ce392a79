// What the program reads of the outside data joined to a crawl (the
// source_rows and source_pages tables the data sources write): the rows of
// one source, or of one source and kind, each as its key and its values'
// JSON text, and the pages the sources know.
//
// The statements come prepared, with the columns key and data (url and
// source for the pages); the caller steps them and reads each column as
// stored (a NULL key stays NULL).
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when the crawl has no such table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::source_rows {

// Every row of the source: key, data.
core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source);
// The rows of the source of that kind: key, data.
core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source, std::string_view kind);
// The rows of the source of that kind through the index on (source, kind,
// key): key, data, by key and the rows of one key in the order written.
// Throws core::sqlite::Error when the crawl has no such index.
core::sqlite::Stmt of_by_key(core::sqlite::Db& db, std::string_view source, std::string_view kind);
// The row ids of the rows of the source and kind, in rowid order (all), and
// of those whose key another row of them shares, counting a NULL key and ""
// as one key (a reader that reads a NULL key as "" finds them the same), in
// rowid order too (shared: few or none on most crawls). One scan of the
// source's index in key order finds both, reading no row itself.
struct Ids {
  std::vector<int64_t> all, shared;
};
Ids ids(core::sqlite::Db& db, std::string_view source, std::string_view kind);

// The rows with the given ids (ascending, as ids() gives them), in that
// order: rowid, key (NULL stays NULL) and data. A run of consecutive ids is
// read as one range of the table, so rows written together (most) stream
// without a look-up each and without the database sorting anything.
class ById {
 public:
  ById(core::sqlite::Db& db, std::vector<int64_t> ids);
  // To the next row: true when there is one.
  bool step();
  int64_t rowid() const { return st_.int64(0); }
  bool null_key() const { return st_.is_null(1); }
  // Whether the key is stored as text (not NULL, a number or a blob).
  bool text_key() const { return st_.type(1) == core::sqlite::Type::Text; }
  // The key ("" for NULL) and the data, valid until the next step.
  std::string_view key() const { return st_.text_view(1); }
  bool null_data() const { return st_.is_null(2); }
  std::string_view data() const { return st_.text_view(2); }

 private:
  core::sqlite::Stmt st_;
  std::vector<int64_t> ids_;
  size_t next_ = 0;       // the first id not yet in a range
  bool running_ = false;  // st_ is stepping a range
};

// Whether the source left any row (false when the crawl has no source_rows
// table).
bool any(core::sqlite::Db& db, std::string_view source);
// Every row of source_pages, the pages an outside source knows: url, source.
core::sqlite::Stmt pages(core::sqlite::Db& db);

// How many rows the source has of that kind.
int64_t count(core::sqlite::Db& db, std::string_view source, std::string_view kind);
// How many rows the source has of each kind LIKE the pattern (SQL's LIKE: any
// letter case, "_" any one character, "%" any run), by kind.
std::map<std::string, int64_t> kind_counts(core::sqlite::Db& db, std::string_view source, std::string_view like);

}  // namespace vekra_crawldb::source_rows
