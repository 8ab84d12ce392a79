/*
 * Answers a watcher's questions with fixed SQL over the responses, urls, links and sitemap tables
 * of the caller's connection, keeping no state of its own. Counts come back as plain numbers,
 * while lists come back as prepared statements, already bound, that the caller steps. A row number
 * read from timings can be passed to answer_at to fetch that answer's URL, and the unanswered
 * count and list share one condition so that they agree.
 */
#include "vekra_crawldb/live.h"
#include "vekra_crawldb/tables.h"

namespace vekra_crawldb::live {

namespace {

// The qualified name is needed: inside this namespace a bare has_table would find this wrapper and
// call itself.
bool has_table(core::sqlite::Db& db, const char* name) { return vekra_crawldb::has_table(db, name); }

// The URLs without an answer, after SELECT's columns.
constexpr const char* UNANSWERED =
    " FROM urls u LEFT JOIN responses r ON r.url=u.url WHERE (u.state='failed' AND (r.url IS NULL OR "
    "coalesce(r.status, 0) < 100)) OR (r.url IS NOT NULL AND coalesce(r.status, 0) < 100)";

}  // namespace

Progress progress(core::sqlite::Db& db) {
  Progress p;
  {
    auto s = db.prepare("SELECT count(*), sum(status=200 AND content_type LIKE 'text/html%') FROM responses");
    if (s.step()) p.answered = s.int64(0), p.html_ok = s.int64(1);
  }
  {
    auto s = db.prepare("SELECT count(*), sum(state IN ('queued', 'fetching', 'held')) FROM urls");
    if (s.step()) p.found = s.int64(0), p.waiting = s.int64(1);
  }
  if (has_table(db, "sitemap_entries"))
    p.sitemap_entries = db.scalar<int64_t>("SELECT count(*) FROM sitemap_entries").value_or(0);
  // A NULL kind must count as not an index, hence the coalesce: NULL <> 'index' is NULL and would
  // drop the row.
  if (p.sitemap_entries > 0 && has_table(db, "sitemaps"))
    p.sitemap_files =
        db.scalar<int64_t>(
              "SELECT count(*) FROM sitemaps WHERE coalesce(kind,'') <> 'index' AND coalesce(n_urls,0) > 0")
            .value_or(0);
  p.deepest = db.scalar<int64_t>("SELECT max(depth) FROM urls WHERE kind='html' AND state='fetched'").value_or(0);
  return p;
}

core::sqlite::Stmt queue_states(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT kind, state, count(*), coalesce(sum(discovered_from='sitemap'),0) FROM urls GROUP BY kind, state");
}

std::optional<std::string> first_found_from(core::sqlite::Db& db) {
  // Takes rowid 2 as the second URL queued, so the start must hold rowid 1; there is no value
  // until that second row exists.
  return db.scalar<std::string>("SELECT discovered_from FROM urls WHERE rowid=2");
}

// The outer ORDER BY repeats the inner one because a join does not promise to keep a subquery's
// order.
core::sqlite::Stmt newest(core::sqlite::Db& db, int64_t limit) {
  // The newest answers first, then their URL rows: a join before the limit
  // would look up every answer's URL.
  auto s = db.prepare(
      "SELECT r.url, r.status, r.ms, u.depth, u.discovered_from FROM (SELECT url, status, ms, fetched_at FROM "
      "responses ORDER BY fetched_at DESC LIMIT ?) r LEFT JOIN urls u ON u.url=r.url ORDER BY r.fetched_at DESC");
  s.bind_all(limit);
  return s;
}

std::optional<core::sqlite::Value> status_of(core::sqlite::Db& db, const std::string& url) {
  auto s = db.prepare("SELECT status FROM responses WHERE url=?");
  s.bind_all(url);
  // No row gives nullopt; an answer stored with a NULL status still gives a Value.
  if (!s.step()) return std::nullopt;
  return s.value(0);
}

core::sqlite::Stmt timings(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT r.rowid, u.kind, u.discovered_from, r.ms, r.fetched_at FROM responses r LEFT JOIN urls u ON "
      "u.url=r.url");
}

std::optional<std::pair<std::string, core::sqlite::Value>> answer_at(core::sqlite::Db& db, int64_t rowid) {
  auto s = db.prepare_cached("SELECT url, status FROM responses WHERE rowid=?");
  s->bind_all(rowid);
  if (!s->step()) return std::nullopt;
  return std::make_pair(s->text(0), s->value(1));
}

core::sqlite::Stmt pages_per_depth(core::sqlite::Db& db) {
  // Grouping by the coalesced column puts NULL and 0 together: one page of each gives depth 0,
  // count 2.
  return db.prepare(
      "SELECT coalesce(depth, 0), count(*) FROM urls WHERE kind='html' AND state='fetched' GROUP BY 1 ORDER BY 1");
}

core::sqlite::Stmt deepest_pages(core::sqlite::Db& db, int64_t limit) {
  auto s = db.prepare("SELECT url, depth FROM urls WHERE kind='html' AND state='fetched' ORDER BY depth DESC LIMIT ?");
  s.bind_all(limit);
  return s;
}

std::pair<int64_t, std::optional<std::string>> linked_from(core::sqlite::Db& db, const std::string& url) {
  // An aggregate yields a row even when nothing links here: count 0 and a NULL min(src). DISTINCT
  // counts a page that links twice once.
  auto s = db.prepare_cached("SELECT count(DISTINCT src), min(src) FROM links WHERE dst=?");
  s->bind_all(url);
  if (!s->step()) return {0, std::nullopt};
  return {s->int64(0), s->opt_text(1)};
}

int64_t status_count(core::sqlite::Db& db, int low, int high) {
  return db.scalar<int64_t>("SELECT count(*) FROM responses WHERE status >= ? AND status < ?", low, high).value_or(0);
}

core::sqlite::Stmt status_rows(core::sqlite::Db& db, int low, int high, bool by_links, int64_t limit) {
  // Without by_links k is 0 in every row, so the kind decides first. kind <> 'html' is 0 for pages
  // and 1 for files; it is NULL for an answer without a urls row, which sorts before both.
  const std::string rank = by_links ? "(SELECT count(DISTINCT l.src) FROM links l WHERE l.dst=r.url)" : "0";
  auto s = db.prepare("SELECT r.url, r.status, u.kind, r.redirect_to, " + rank +
                      " AS k FROM responses r LEFT JOIN urls u ON u.url=r.url WHERE r.status >= ? AND r.status < ? "
                      "ORDER BY k DESC, u.kind <> 'html', r.url LIMIT ?");
  s.bind_all(low, high, limit);
  return s;
}

int64_t unanswered_count(core::sqlite::Db& db) {
  return db.scalar<int64_t>(std::string("SELECT count(*)") + UNANSWERED).value_or(0);
}

core::sqlite::Stmt unanswered(core::sqlite::Db& db, int64_t limit) {
  auto s = db.prepare(std::string("SELECT u.url, u.kind") + UNANSWERED + " ORDER BY u.url LIMIT ?");
  s.bind_all(limit);
  return s;
}

}  // namespace vekra_crawldb::live
