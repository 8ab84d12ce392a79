/*
 * Reads what a crawl holds in its rendered, probes, findings and checks_run tables. Each function
 * runs one query on the caller's connection and shares no state with the others; findings_by_check
 * alone leaves the stepping of its rows to the caller.
 */
#include "vekra_crawldb/stages.h"

namespace vekra_crawldb::stages {

int64_t rendered_count(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM rendered WHERE state='rendered'").value_or(0);
}

// Gives nullopt both for an address without a row and for a row whose body is NULL; a body stored
// empty comes back as an empty string.
std::optional<std::string> rendered_body(core::sqlite::Db& db, const std::string& url) {
  auto st = db.prepare("SELECT body FROM rendered WHERE url=? AND body IS NOT NULL");
  st.bind_all(url);
  if (!st.step()) return std::nullopt;
  return st.blob(0);
}

std::vector<ProbeAnswer> probe_answers(core::sqlite::Db& db, std::string_view purpose) {
  std::vector<ProbeAnswer> out;
  auto q = db.prepare("SELECT status, body FROM probes WHERE purpose=?");
  q.bind_all(purpose);
  while (q.step()) {
    ProbeAnswer a;
    // A status not stored as an integer, NULL included, leaves the field as ProbeAnswer starts it.
    if (q.type(0) == core::sqlite::Type::Integer) a.status = q.int64(0);
    if (!q.is_null(1)) a.body = q.blob(1);
    out.push_back(std::move(a));
  }
  return out;
}

int64_t findings_count(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM findings").value_or(0);
}

int64_t checks_count(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM checks_run").value_or(0);
}

std::map<std::string, std::string> check_titles(core::sqlite::Db& db) {
  std::map<std::string, std::string> out;
  auto st = db.prepare("SELECT check_id, title FROM checks_run");
  while (st.step()) out[st.text(0)] = st.text(1);
  return out;
}

core::sqlite::Stmt findings_by_check(core::sqlite::Db& db) {
  return db.prepare("SELECT check_id, url, evidence, severity FROM findings ORDER BY check_id, url");
}

}  // namespace vekra_crawldb::stages
