/*
 * Opens a crawl's database for each role and words what goes wrong for the user. open_reading and
 * open_job pass the new connection through refusing_own_sql, while open_listed sets its time bound
 * and then makes the same check with a shorter message. On failure, damaged tells damage from
 * other causes and unreadable picks the sentence; crawl_damage tries a few plain reads before it
 * turns to damage, which runs SQLite's own check.
 */
#include "vekra_crawldb/open.h"

#include <sqlite3.h>

#include "core/text.h"
#include "vekra_crawldb/tables.h"

namespace vekra_crawldb {

std::filesystem::path file_of(const std::filesystem::path& folder) { return folder / FILE_NAME; }

namespace {

// Holds the connection while it checks, so a refusal destroys it on the way out and the caller
// gets either a checked connection or an exception.
core::sqlite::Db refusing_own_sql(core::sqlite::Db db, const std::filesystem::path& file) {
  if (const std::string sql = own_sql(db); !sql.empty()) throw OwnSql(sql, file);
  return db;
}

}  // namespace

core::sqlite::Db open_reading(const std::filesystem::path& file) {
  return refusing_own_sql(core::sqlite::open_ro(file.string()), file);
}

core::sqlite::Db open_job(const std::filesystem::path& file) {
  return refusing_own_sql(core::sqlite::open_rw(file.string(), false, JOB_WAIT), file);
}

// SQLITE_ERROR: the database answered, with SQL it should not hold.
OwnSql::OwnSql(const std::string& what)
    : core::sqlite::Error("DatabaseError", "its database holds " + what + ", which Vekra never makes", 1) {}

OwnSql::OwnSql(const std::string& what, const std::filesystem::path& file)
    : core::sqlite::Error("DatabaseError",
                          "The crawl in " + (file.has_parent_path() ? file.parent_path() : std::filesystem::path(".")).string() +
                              " can't be read: its database holds " + what +
                              ", which Vekra never makes, so it did not come from Vekra; delete that crawl folder or "
                              "put back a copy Vekra made.",
                          1) {
  // Marks the message as ready for the user: reading() rethrows a told error as it is and would
  // otherwise wrap it with unreadable. The folder named above is "." when the file is a bare name
  // without a parent path.
  set_told();
}

core::sqlite::Db open_listed(const std::filesystem::path& file, std::chrono::milliseconds bound) {
  auto db = core::sqlite::open_ro(file.string());
  // Set before own_sql runs, so that its queries count against the bound too.
  db.answer_within(bound);
  if (const std::string sql = own_sql(db); !sql.empty()) throw OwnSql(sql);
  return db;
}

// A missing table counts whatever its name, so code that reads an optional table must ask
// has_table first, or its absence reads as damage.
bool damaged(const core::sqlite::Error& e) { return e.corrupt() || !e.missing_table().empty(); }

namespace {
constexpr std::string_view AGAIN = ": crawl the site again, or put back a copy of its crawl folder.";
}  // namespace

std::string damaged_sentence(const std::filesystem::path& file, const std::string& why) {
  return "The crawl database " + file.string() + " is damaged (" + why + ")" + std::string(AGAIN);
}

core::ToldError unreadable(const std::filesystem::path& file, const core::sqlite::Error& e) {
  const std::string name = "The crawl database " + file.string();
  const std::string again(AGAIN);
  const std::string why = e.what();
  std::string sentence;
  // A writer that stopped in the middle of a write while this connection
  // read: the crawl is whole, and a fresh read rolls that write back.
  if (e.code() == SQLITE_READONLY_ROLLBACK)
    return core::ToldError(e.kind(), name + " was being written when its writer stopped (" + why +
                                         "): ask again; a new read finds the crawl as it was before that write.");
  // Tested ahead of damaged(), which is also true for a missing table and would give SQLite's
  // words instead of this plainer reason.
  if (const std::string table = e.missing_table(); !table.empty())
    sentence = damaged_sentence(file, "it has no " + table + " table, which every crawl holds");
  else if (damaged(e)) sentence = damaged_sentence(file, why);
  else if (e.timed_out()) sentence = name + " took too long to read (" + why + "): try again when the crawl is done.";
  else if (e.busy()) sentence = name + " is in use by another program (" + why + "): try again when it is done.";
  else if (e.cannot_open())
    sentence = name + " cannot be opened (" + why + "): check that the file is there and readable.";
  else if (e.io()) sentence = name + " cannot be read from the drive (" + why + "): check the drive, then try again.";
  else sentence = name + " cannot be read (" + why + ")" + again;
  return core::ToldError(e.kind(), sentence);
}

std::string crawl_damage(const std::filesystem::path& file) {
  try {
    // What the views read first tells most damage in the words they use.
    auto db = core::sqlite::open_ro(file.string());
    // SQLite opens an empty file as a valid database with no tables, so its own check would pass;
    // the missing settings table is what shows it.
    if (!has_table(db, "settings")) return damaged_sentence(file, "it has no settings table, which every crawl holds");
    // The rows are thrown away: the query runs so that a malformed page met on the way fails here.
    db.query("SELECT key, value FROM settings");
    for (const char* table : {"urls", "responses"})
      if (has_table(db, table)) db.query(std::string("SELECT count(*) FROM ") + table);
  } catch (const core::sqlite::Error& e) {
    // Not readable now for another reason (a lock): no damage told.
    return damaged(e) ? damaged_sentence(file, e.what()) : "";
  }
  // SQLite's own check: its first finding, without the line naming the schema.
  for (const std::string& line : core::text::splitlines(damage(file)))
    if (!line.empty() && !line.starts_with("*** ")) return damaged_sentence(file, "SQLite's check finds: " + line);
  return "";
}

std::string damage(const std::filesystem::path& file, bool* full) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // At exactly 268435456 bytes the full check still runs; one byte more, or a size that cannot be
  // read, gives the quick one.
  const bool whole = !ec && size <= FULL_CHECK_BYTES;
  if (full) *full = whole;
  try {
    auto db = core::sqlite::open_ro(file.string());
    auto s = db.prepare(whole ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)");
    if (!s.step()) return "the check gave no answer";
    const std::string first = s.text(0);
    return first == "ok" ? std::string() : first;
  } catch (const core::sqlite::Error& e) {
    return e.what();
  }
}

std::string unknown_object_of(const std::filesystem::path& file) {
  // Uses open_ro directly, since open_reading would throw OwnSql on a view or trigger before
  // unknown_object could look.
  auto db = core::sqlite::open_ro(file.string());
  return unknown_object(db);
}

std::uintmax_t stored_bytes(const std::filesystem::path& file) {
  auto db = core::sqlite::open_ro(file.string());
  const auto pages = db.scalar<int64_t>("PRAGMA page_count").value_or(0);
  const auto page = db.scalar<int64_t>("PRAGMA page_size").value_or(0);
  // For example, 1000 pages of 4096 bytes give 4096000.
  return static_cast<std::uintmax_t>(pages) * static_cast<std::uintmax_t>(page);
}

}  // namespace vekra_crawldb
