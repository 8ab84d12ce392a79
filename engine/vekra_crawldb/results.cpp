/*
 * Writes check results to two tables: findings, and checks_run with a row per recorded run.
 * open_for_writing has to come first, since a connection with query_only on refuses the writes.
 */
#include "vekra_crawldb/results.h"

#include "vekra_crawldb/tables.h"

namespace vekra_crawldb::results {

void open_for_writing(core::sqlite::Db& db) {
  db.exec("PRAGMA query_only=OFF");
  add_later_columns(db, CHECKS_RUN_LATER_COLUMNS);
}

void clear(core::sqlite::Db& db) {
  db.exec("DELETE FROM findings");
  db.exec("DELETE FROM checks_run");
}

// Clears both tables, so a repeated check leaves no rows of its earlier run. The two deletes are
// atomic only inside a transaction of the caller's.
void clear_check(core::sqlite::Db& db, std::string_view check_id) {
  db.run("DELETE FROM findings WHERE check_id=?", check_id);
  db.run("DELETE FROM checks_run WHERE check_id=?", check_id);
}

void add_finding(core::sqlite::Db& db, std::string_view check_id, std::string_view url, std::string_view evidence,
                 std::string_view severity) {
  // Made once: the statement cache is keyed by this text.
  static const std::string INSERT = "INSERT INTO findings VALUES(?,?,?,?)";
  // Filled by position, so the values must follow the table's column order.
  db.run(INSERT, check_id, url, evidence, severity);
}

void add_check_run(core::sqlite::Db& db, const CheckRun& r) {
  db.run(
      "INSERT INTO checks_run(check_id, title, acceptance, source, needs, pages_judged, pages_not_checkable, "
      "findings, ran_at, tier, grp, state) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
      r.check_id, r.title, r.acceptance, r.source, r.needs, r.pages_judged, r.pages_not_checkable, r.findings, r.ran_at,
      r.tier, r.grp, r.state);
}

}  // namespace vekra_crawldb::results
