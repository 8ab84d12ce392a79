// What the check runner writes of a crawl: its findings, one row a finding,
// its checks_run rows, one a check that ran, and each HTML page's template
// fingerprint (page_fingerprints). A whole run replaces every
// row; a run of some checks replaces only theirs. The caller holds the
// transaction the rows are written in, so a run's rows become visible
// together.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error on a database failure (no such table, a lock held past
// the busy time-out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sqlite.h"

namespace vekra_crawldb::results {

// Lets the connection write (it may have been opened query-only for the
// checks' reads), gives an older checks_run the columns the rows below
// name and makes page_fingerprints where the crawl lacks it.
void open_for_writing(core::sqlite::Db& db);

// Removes every finding and every checks_run row, and the findings' index
// (index_findings makes it again once the run's rows are in).
void clear(core::sqlite::Db& db);
// Removes the findings and the checks_run rows of one check.
void clear_check(core::sqlite::Db& db, std::string_view check_id);

// Makes the index of the findings in check and page order if it is not
// there (the run's rows are stored; a later run of some checks keeps it up).
void index_findings(core::sqlite::Db& db);

// Writes findings, one row each (the check, the page, the evidence and the
// severity), through one statement of its own kept bound to the check and
// the severity of the finding before: a run writes its findings check after
// check, most of a check's with one severity, so a finding binds only its
// page and evidence. Lives no longer than the connection.
class FindingWriter {
 public:
  explicit FindingWriter(core::sqlite::Db& db);
  void add(std::string_view check_id, std::string_view url, std::string_view evidence, std::string_view severity);

 private:
  core::sqlite::Stmt st_;
  std::string check_, severity_;  // what parameters 1 and 4 hold
  bool bound_ = false;            // whether they hold anything yet
};

// One check that ran, as checks_run stores it.
struct CheckRun {
  std::string check_id, title, acceptance, source, needs;
  int64_t pages_judged = 0, pages_not_checkable = 0, findings = 0;
  double ran_at = 0;
  std::string tier, grp, state;
};
void add_check_run(core::sqlite::Db& db, const CheckRun& row);

// Removes every page's stored template fingerprint.
void clear_fingerprints(core::sqlite::Db& db);
// Writes pages' template fingerprints, one row each, through one statement
// of its own. Lives no longer than the connection.
class FingerprintWriter {
 public:
  explicit FingerprintWriter(core::sqlite::Db& db);
  void add(std::string_view url, std::string_view tmpl, std::string_view skeleton_hash);

 private:
  core::sqlite::Stmt st_;
};

}  // namespace vekra_crawldb::results
