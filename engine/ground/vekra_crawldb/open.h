// Opening a crawl's database for each role, with the waits each uses. The
// crawler's store opens its own (creating it, with its page cache and sync
// pragmas); everyone else opens one that exists:
//
//   open_reading   read-only, waiting core's default for a writer's lock:
//                  a stage or a report reading a crawl, finished or running
//   open_job       read-write, never creating, waiting up to JOB_WAIT: a job
//                  changing a crawl no crawler writes now (refetch, resume,
//                  data sources)
//
// Both refuse a database that holds SQL of its own (a view or a trigger,
// own_sql: a crawl copied into the crawls folder from elsewhere) before it
// is asked anything else, with an OwnSql whose message is one sentence for
// the user naming the crawl folder. (Core never runs such SQL anyway; the
// refusal says why the crawl is not read instead of failing later.)
//
//   open_listed    read-only, for a listing of every crawl: the database
//                  refused when it holds SQL of its own (a view or a
//                  trigger, own_sql), and every statement, a wait for a
//                  lock included, over by LISTING_WAIT from the open, so one
//                  crawl never holds up the listing of the others
//
// All throw core::sqlite::Error when the file is missing or no database.
//
//   unreadable     a failure to read a crawl's database as one sentence for
//                  the user that names the file and says what to do, and
//                  reading(file, fn), which runs fn and turns such a failure
//                  into that sentence: the one wording the views, the
//                  `vekra` command and the agent server give a damaged crawl
//   damage         what SQLite's own check finds wrong in a database file
//                  that arrived from elsewhere ("" when nothing)
//   stored_bytes   the size a consistent copy of the database takes: its
//                  pages, those still in its write-ahead log included
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/sqlite.h"

namespace vekra_crawldb {

// The database's file name in a crawl folder.
inline constexpr std::string_view FILE_NAME = "crawl.sqlite";
inline constexpr std::chrono::seconds JOB_WAIT{30};

// The database file of a crawl folder.
std::filesystem::path file_of(const std::filesystem::path& folder);

core::sqlite::Db open_reading(const std::filesystem::path& file);
core::sqlite::Db open_job(const std::filesystem::path& file);

// The most a listing of every crawl spends on one crawl's database. The
// listings read a few counts and the settings of each crawl: a second or
// two for the largest crawls on a slow drive.
inline constexpr std::chrono::seconds LISTING_WAIT{30};
core::sqlite::Db open_listed(const std::filesystem::path& file, std::chrono::milliseconds bound = LISTING_WAIT);
// The refusal of a database that holds SQL of its own. For a listing its
// message names it: "its database holds a view named \"settings\", which
// Vekra never makes"; opened for reading or a job, the message is a
// sentence naming the crawl folder of `file` and saying what to do.
struct OwnSql : core::sqlite::Error {
  explicit OwnSql(const std::string& what);
  OwnSql(const std::string& what, const std::filesystem::path& file);
};

// What a failure to read the crawl database `file` says to the user: one
// sentence naming the file, its cause in SQLite's words and what to do
// next, with the failure's kind kept (a told core::Error). A damaged file
// (no database, a malformed page, a table of its own missing), one in use
// beyond the wait, one that cannot be opened, a read the drive refused.
core::ToldError unreadable(const std::filesystem::path& file, const core::sqlite::Error& e);
// The sentence for a crawl database found damaged, `why` in SQLite's words
// (as damage gives them).
std::string damaged_sentence(const std::filesystem::path& file, const std::string& why);
// The damaged_sentence of a crawl database that SQLite's check finds
// damaged or that lacks the settings every crawl holds (an emptied file);
// "" for a whole one, and for one that cannot be read now for another
// reason (a lock, a slow drive).
std::string crawl_damage(const std::filesystem::path& file);
// Whether the failure is the file's own damage: no database, a malformed
// page, a table every crawl holds missing.
bool damaged(const core::sqlite::Error& e);
// Runs fn; a database failure that is not already a sentence for the user
// leaves as unreadable(file, ...).
template <class F>
decltype(auto) reading(const std::filesystem::path& file, F&& fn) {
  try {
    return fn();
  } catch (const core::sqlite::Error& e) {
    if (e.told()) throw;
    throw unreadable(file, e);
  }
}

// Files up to this size get SQLite's full check (PRAGMA integrity_check);
// larger ones its structural check (PRAGMA quick_check). The full check adds
// a look-up in every index for every row of its table: about twenty times
// the structural check's time (a 200 MB database with three indexes took
// 8.4 s against 0.4 s), so minutes for the largest crawls. The structural
// check still reads every page of every table and index, its cells, rowid
// order, records, overflow chains and free list, which is where a damaged
// page shows; only the agreement of an index with its table is left out.
inline constexpr std::uintmax_t FULL_CHECK_BYTES = 256u << 20;
// The first finding of the check (or why the file would not open as a
// database), "" for a whole database. `full` tells which check ran.
std::string damage(const std::filesystem::path& file, bool* full = nullptr);
std::uintmax_t stored_bytes(const std::filesystem::path& file);
// What of a database file that arrived from elsewhere no owner makes
// (unknown_object of tables.h), "" when all of it is theirs; asked after
// damage found nothing.
std::string unknown_object_of(const std::filesystem::path& file);

}  // namespace vekra_crawldb
