// What the check runner writes of a crawl: its findings, one row a finding,
// and its checks_run rows, one a check that ran. A whole run replaces every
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
// checks' reads) and gives an older checks_run the columns the rows below
// name.
void open_for_writing(core::sqlite::Db& db);

// Removes every finding and every checks_run row.
void clear(core::sqlite::Db& db);
// Removes the findings and the checks_run rows of one check.
void clear_check(core::sqlite::Db& db, std::string_view check_id);

// One finding: the check, the page, the evidence and the severity. The
// statement stays prepared on the connection, as a run writes one per
// finding.
void add_finding(core::sqlite::Db& db, std::string_view check_id, std::string_view url, std::string_view evidence,
                 std::string_view severity);

// One check that ran, as checks_run stores it.
struct CheckRun {
  std::string check_id, title, acceptance, source, needs;
  int64_t pages_judged = 0, pages_not_checkable = 0, findings = 0;
  double ran_at = 0;
  std::string tier, grp, state;
};
void add_check_run(core::sqlite::Db& db, const CheckRun& row);

}  // namespace vekra_crawldb::results
