/*
 * Replaces the stored outcome of a crawl's checks: old rows go, then new ones come in, those of
 * findings and fingerprints through prepared statements. open_for_writing comes first, so that the
 * connection may write and the tables have what the inserts name. After clear, the findings' index
 * is gone until index_findings runs, while clear_check leaves it in place. Nothing here begins or
 * commits a transaction.
 */
#include "vekra_crawldb/results.h"

#include "vekra_crawldb/tables.h"

namespace vekra_crawldb::results {

void open_for_writing(core::sqlite::Db& db) {
  // Must come first: with query_only on, SQLite refuses any schema change that follows.
  db.exec("PRAGMA query_only=OFF");
  add_later_columns(db, CHECKS_RUN_LATER_COLUMNS);
  db.exec(PAGE_FINGERPRINTS);
}

void clear(core::sqlite::Db& db) {
  // The rows of a whole run come back together: the index is made again
  // over them once, instead of kept up row by row.
  db.exec("DROP INDEX IF EXISTS findings_by_check");
  db.exec("DELETE FROM findings");
  db.exec("DELETE FROM checks_run");
}

void clear_check(core::sqlite::Db& db, std::string_view check_id) {
  db.run("DELETE FROM findings WHERE check_id=?", check_id);
  db.run("DELETE FROM checks_run WHERE check_id=?", check_id);
}

void index_findings(core::sqlite::Db& db) { db.exec(FINDINGS_BY_CHECK); }

FindingWriter::FindingWriter(core::sqlite::Db& db) : st_(db.prepare("INSERT INTO findings VALUES(?,?,?,?)")) {}

void FindingWriter::add(std::string_view check_id, std::string_view url, std::string_view evidence,
                        std::string_view severity) {
  // A reset keeps the parameters bound; only those that change are bound again.
  st_.reset();
  // bound_ matters for the first row: check_ starts empty, so an empty check_id would look
  // unchanged and parameter 1 would stay NULL. A second row with the same check and severity binds
  // only 2 and 3.
  if (!bound_ || check_id != check_) {
    st_.bind_text(1, check_id);
    check_.assign(check_id);
  }
  if (!bound_ || severity != severity_) {
    st_.bind_text(4, severity);
    severity_.assign(severity);
  }
  bound_ = true;
  st_.bind_text(2, url);
  st_.bind_text(3, evidence);
  st_.run();
}

void add_check_run(core::sqlite::Db& db, const CheckRun& r) {
  // The columns are named, so each value lands right whatever order the table holds them in.
  db.run(
      "INSERT INTO checks_run(check_id, title, acceptance, source, needs, pages_judged, pages_not_checkable, "
      "findings, ran_at, tier, grp, state) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
      r.check_id, r.title, r.acceptance, r.source, r.needs, r.pages_judged, r.pages_not_checkable, r.findings, r.ran_at,
      r.tier, r.grp, r.state);
}

void clear_fingerprints(core::sqlite::Db& db) { db.exec("DELETE FROM page_fingerprints"); }

FingerprintWriter::FingerprintWriter(core::sqlite::Db& db)
    : st_(db.prepare("INSERT OR REPLACE INTO page_fingerprints VALUES(?,?,?)")) {}

void FingerprintWriter::add(std::string_view url, std::string_view tmpl, std::string_view skeleton_hash) {
  st_.reset();
  st_.bind_text(1, url);
  st_.bind_text(2, tmpl);
  st_.bind_text(3, skeleton_hash);
  st_.run();
}

}  // namespace vekra_crawldb::results
