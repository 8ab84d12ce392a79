/*
 * Answers a handful of questions about a crawl by running one SELECT for each and copying the rows
 * into plain vectors, pairs or a bool, so a caller never holds an open statement. SQLite does the
 * counting and sorting; the C++ only merges or filters what comes back. The functions write
 * nothing and share no state, so they can be called in any order.
 */
#include "vekra_crawldb/diagnosis.h"
#include "vekra_crawldb/tables.h"

#include <algorithm>

namespace vekra_crawldb::diagnosis {

std::vector<QueueCount> queue_counts(core::sqlite::Db& db) {
  std::vector<QueueCount> out;
  auto q = db.prepare("SELECT state, reason, count(*) FROM urls GROUP BY 1, 2");
  while (q.step()) {
    // A reason that is NULL and one that is empty fall into one pair.
    QueueCount c{q.text(0), q.text(1), q.int64(2)};
    // GROUP BY keeps NULL and empty reasons apart, so (skipped, NULL, 3) and (skipped, '', 2)
    // arrive as two rows and are added into one entry of 5.
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const QueueCount& o) { return o.state == c.state && o.reason == c.reason; });
    if (same != out.end()) same->n += c.n;
    else out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::pair<core::sqlite::Value, int64_t>> status_counts(core::sqlite::Db& db) {
  std::vector<std::pair<core::sqlite::Value, int64_t>> out;
  auto q = db.prepare("SELECT status, count(*) FROM responses GROUP BY 1");
  while (q.step()) out.emplace_back(q.value(0), q.int64(1));
  return out;
}

std::vector<int64_t> answer_order(core::sqlite::Db& db) {
  std::vector<int64_t> out;
  if (!has_table(db, "ledger_events")) return out;
  auto q = db.prepare("SELECT reason FROM ledger_events WHERE state='fetched' ORDER BY ts");
  while (q.step()) {
    if (q.is_null(0)) continue;
    const std::string r = q.text(0);
    // Eighteen digits stay below the int64 limit of about 9.2e18, so stoll cannot throw for range.
    // The digit test drops texts such as "-1" or "timeout".
    if (r.empty() || r.size() > 18 || !std::all_of(r.begin(), r.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    out.push_back(std::stoll(r));
  }
  return out;
}

std::pair<int64_t, int64_t> retried_slow(core::sqlite::Db& db) {
  if (!has_table(db, "ledger_events")) return {0, 0};
  auto q = db.prepare(
      "SELECT reason, count(*) FROM ledger_events WHERE state='retry' AND reason IN ('answered 429', 'answered 503') "
      "GROUP BY reason");
  // A status without retry events yields no group, so its half stays 0: seven 429s and no 503 give
  // {7, 0}.
  std::pair<int64_t, int64_t> out{0, 0};
  while (q.step()) (q.text(0) == "answered 429" ? out.first : out.second) = q.int64(1);
  return out;
}

bool robots_skipped(core::sqlite::Db& db, const std::string& url) {
  return db.scalar<int64_t>("SELECT 1 FROM urls WHERE url=? AND state='skipped' AND reason='robots'", url).has_value();
}

std::vector<std::pair<std::string, std::string>> html_sample(core::sqlite::Db& db, int64_t limit) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = db.prepare(
      "SELECT url, body_hash FROM responses WHERE status=200 AND content_type LIKE 'text/html%' "
      "AND body_hash IS NOT NULL ORDER BY url LIMIT ?");
  q.bind(1, limit);
  while (q.step()) out.emplace_back(q.text(0), q.text(1));
  return out;
}

}  // namespace vekra_crawldb::diagnosis
