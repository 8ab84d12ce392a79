// What the data sources and the data-file imports write of a crawl: their
// rows in source_rows (each a source, a kind, a key and its values' JSON
// text), the pages Search Console lists in source_pages, the rows a pull
// stages before it replaces its own, and the probes rows of the pages they
// asked for a status. The readers are in source_rows.h.
//
// The rows go in as the sources always wrote them: the same statements and
// column lists (a row of an import or of the monthly archive has no fetch
// time, NULL), so a stored crawl is the same byte for byte. None of the
// writers begins or commits: the caller's transaction holds. The writers run
// in loops keep their statement prepared on the connection.
//
// Thread-safety: the functions use the caller's connection, which must
// outlive a Rows, Pages or Staged. Each throws core::sqlite::Error when its
// table is missing.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/sqlite.h"

namespace vekra_crawldb::source_rows {

// ---- source_rows ------------------------------------------------------------

// Removes every row of the source.
void clear(core::sqlite::Db& db, std::string_view source);
// Removes the rows of the source of that kind.
void clear(core::sqlite::Db& db, std::string_view source, std::string_view kind);

// One row stamped with its fetch time (all five columns).
void put(core::sqlite::Db& db, std::string_view source, std::string_view kind, std::string_view key,
         std::string_view data, double fetched_at);

// Rows without a fetch time (source, kind, key and data; fetched_at stays
// NULL), as an import and the monthly archive write them; the one form a
// table made before its fetched_at column takes.
class Rows {
 public:
  explicit Rows(core::sqlite::Db& db);
  void add(std::string_view source, std::string_view kind, std::string_view key, std::string_view data);

 private:
  core::sqlite::CachedStmt insert_;
};

// ---- source_pages -------------------------------------------------------------

// Removes the pages the source listed.
void clear_pages(core::sqlite::Db& db, std::string_view source);

// The pages one source lists.
class Pages {
 public:
  Pages(core::sqlite::Db& db, std::string_view source);
  void add(std::string_view url);

 private:
  core::sqlite::CachedStmt insert_;
};

// ---- rows staged before they replace a source's ------------------------------

// A pull's rows waiting in a temporary table of the connection
// (temp.gsc_staged), so that a pull of millions of rows keeps its memory flat
// and the crawl's own rows change only when the staged ones are published,
// in the caller's one transaction.
class Staged {
 public:
  // Lays the table, emptying one an earlier pull left behind.
  explicit Staged(core::sqlite::Db& db);
  // Drops the table when drop() was not called (a failure is ignored).
  ~Staged();
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  void add(std::string_view kind, std::string_view key, std::string_view data, double fetched_at);
  // Copies every staged row into source_rows as the source's, in the order
  // they were added, with their fetch times.
  void publish(std::string_view source);
  // Drops the table.
  void drop();

 private:
  core::sqlite::Db& db_;
  bool laid_ = true;
};

// ---- the probes rows of the data sources ---------------------------------------

// The purposes of the sources' own probes rows; each source clears and
// writes only its own.
inline constexpr std::string_view CITED_PURPOSE = "ai cited url";                  // pages AI answers cite
inline constexpr std::string_view SEARCH_CONSOLE_PURPOSE = "search console page";  // listed, not crawled

// Each source clears its own rows with stages::clear_probes(db, {PURPOSE}).
// A page an AI answer cites, with its status (redirect_to, content_type and
// body NULL).
void put_cited_probe(core::sqlite::Db& db, std::string_view url, int64_t status);
// A page Search Console lists that the crawl did not fetch, with its status
// and the Location it answered (content_type and body NULL).
void put_listed_probe(core::sqlite::Db& db, std::string_view url, int64_t status, std::string_view redirect_to);

}  // namespace vekra_crawldb::source_rows
