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

#include "core/sqlite.h"

namespace vekra_crawldb::source_rows {

// Every row of the source: key, data.
core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source);
// The rows of the source of that kind: key, data.
core::sqlite::Stmt of(core::sqlite::Db& db, std::string_view source, std::string_view kind);
// The same rows with their row ids first (rowid, key, data), in no set
// order: a reader that wants them in table order sorts the row ids, which
// costs less than the database's sort of the whole rows.
core::sqlite::Stmt numbered(core::sqlite::Db& db, std::string_view source, std::string_view kind);
// The same rows (rowid, key, data) in rowid order. Only the row ids are
// sorted (the index gives them), then each row is read by its id, so the
// rows stream in table order without the database sorting whole rows.
core::sqlite::Stmt in_order(core::sqlite::Db& db, std::string_view source, std::string_view kind);
// The rows of the source and kind (rowid, key, data) whose key another row
// of them shares, or whose key is NULL or empty (a reader that reads a NULL
// key as "" finds those two the same), in no set order. Few or none on most
// crawls: a reader that streams the rows handles these apart.
core::sqlite::Stmt shared_keys(core::sqlite::Db& db, std::string_view source, std::string_view kind);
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
