/*
 * Runs the crawl queue as SQL over the urls table, where a row's state column says whether it is
 * queued, fetching, held, skipped, fetched or failed. A re-crawl of chosen URLs holds the waiting
 * rows first, then queues its own, and releases the held ones once it is done; queued in the other
 * order, the chosen URLs would be held too. A resume moves interrupted rows back to queued, then
 * reads counts and rows from the same table. No function here opens a transaction, so a caller
 * that needs several steps to land together opens one around them.
 */
#include "vekra_crawldb/crawler.h"

#include "vekra_crawldb/links.h"

namespace vekra_crawldb::crawler {

namespace {
// Ends in an open WHERE condition, because waiting_in_sample appends an OR to it; a GROUP BY or
// ORDER BY added here would break that query.
constexpr std::string_view WAITING = "SELECT count(*) FROM urls WHERE state IN ('queued', 'fetching', 'held')";

// The text values of the first column (a NULL or a number is no URL).
std::vector<std::string> texts(core::sqlite::Stmt& s) {
  std::vector<std::string> out;
  while (s.step())
    if (s.type(0) == core::sqlite::Type::Text) out.push_back(s.text(0));
  return out;
}
}  // namespace

std::vector<std::string> failed_urls(core::sqlite::Db& db) {
  auto s = db.prepare("SELECT url FROM urls WHERE state='failed'");
  return texts(s);
}

std::vector<std::string> urls_answered(core::sqlite::Db& db, int low, int high) {
  // A NULL status matches no range, and low above high selects nothing; 500 and 599 select a 503.
  auto s = db.prepare("SELECT url FROM responses WHERE status BETWEEN ? AND ?");
  s.bind_all(low, high);
  return texts(s);
}

void hold_waiting(core::sqlite::Db& db) {
  // Both states merge into held, so a row that was being fetched comes back from release_held as
  // queued.
  db.run("UPDATE urls SET state='held' WHERE state IN ('queued', 'fetching')");
}

void queue_again(core::sqlite::Db& db, const std::string& url, bool drop_links) {
  db.run("UPDATE urls SET state='queued', tries=0, reason=NULL WHERE url=?", url);
  if (drop_links) {
    // Matches src alone: links from other pages to this URL stay.
    db.run("DELETE FROM links WHERE src=?", url);
    links::drop_counts(db);
  }
}

void release_held(core::sqlite::Db& db) { db.run("UPDATE urls SET state='queued' WHERE state='held'"); }

void queue_interrupted(core::sqlite::Db& db) {
  db.run("UPDATE urls SET state='queued' WHERE state IN ('fetching', 'held')");
}

int64_t queue_sample_skips(core::sqlite::Db& db) {
  // Emptying the reason takes the row out of this match, so a second call does not count it again.
  return db.run("UPDATE urls SET state='queued', reason='' WHERE state='skipped' AND reason='sample'");
}

void set_aside(core::sqlite::Db& db, const std::string& url, const std::string& why) {
  // A why of 'sample' would make the row one that queue_sample_skips queues again.
  db.run("UPDATE urls SET state='skipped', reason=? WHERE url=?", why, url);
}

int64_t queued(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state='queued'").value_or(0);
}

int64_t done(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state IN ('fetched', 'failed')").value_or(0);
}

int64_t waiting(core::sqlite::Db& db) {
  return db.scalar<int64_t>(std::string(WAITING)).value_or(0);
}

int64_t waiting_in_sample(core::sqlite::Db& db) {
  // With 3 queued, 1 held and 5 sample skips this gives 9, waiting gives 4 and unfetched 3.
  return db.scalar<int64_t>(std::string(WAITING) + " OR (state='skipped' AND reason='sample')").value_or(0);
}

int64_t unfetched(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state IN ('queued', 'fetching')").value_or(0);
}

std::vector<Queued> queued_urls(core::sqlite::Db& db) {
  std::vector<Queued> out;
  auto s = db.prepare("SELECT url, kind, depth FROM urls WHERE state='queued'");
  while (s.step()) {
    if (s.type(0) != core::sqlite::Type::Text) continue;
    Queued q{s.text(0)};
    q.html = s.type(1) == core::sqlite::Type::Text && s.text_view(1) == "html";
    if (s.type(2) == core::sqlite::Type::Integer) q.depth = s.int64(2);
    out.push_back(std::move(q));
  }
  return out;
}

std::vector<Group> groups(core::sqlite::Db& db) {
  std::vector<Group> out;
  // Groups by the stored kind, not by the html flag, so two kinds other than html give two entries
  // with equal fields: add their counts up, don't overwrite.
  auto q = db.prepare("SELECT kind, state, discovered_from='sitemap', count(*) FROM urls GROUP BY 1, 2, 3");
  while (q.step())
    out.push_back({!q.is_null(0) && q.text_view(0) == "html", q.text(1), q.int64(2) != 0, q.int64(3)});
  return out;
}

std::optional<std::string> second_found_from(core::sqlite::Db& db) {
  return db.scalar<std::string>("SELECT discovered_from FROM urls WHERE rowid=2");
}

core::sqlite::Stmt url_rows(core::sqlite::Db& db) {
  return db.prepare("SELECT url, kind, depth, discovered_from FROM urls");
}

core::sqlite::Stmt url_states(core::sqlite::Db& db) { return db.prepare("SELECT url, state, reason FROM urls"); }

core::sqlite::Stmt fetched_with_answers(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT u.url, u.kind, u.depth, r.status, r.content_type FROM urls u JOIN responses r ON r.url=u.url "
      "WHERE u.state='fetched'");
}

core::sqlite::Stmt failed_rows(core::sqlite::Db& db) {
  return db.prepare("SELECT url, kind, depth FROM urls WHERE state='failed'");
}

void ledger_note(core::sqlite::Db& db, double ts, std::string_view state, const std::string& reason) {
  db.run("INSERT INTO ledger_events(ts, url, state, reason) VALUES(?, '', ?, ?)", ts, state, reason);
}

void ledger_event(core::sqlite::Db& db, double ts, const std::string& url, const std::string& state,
                  const std::string& reason) {
  // With no column list, the values follow the table's own column order, so ledger_events must
  // keep exactly four columns: ts, url, state, reason.
  auto led = db.prepare("INSERT INTO ledger_events VALUES(?,?,?,?)");
  led.bind_double(1, ts).bind(2, url).bind(3, state);
  led.bind(4, reason);
  led.run();
}

}  // namespace vekra_crawldb::crawler
