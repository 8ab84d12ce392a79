/*
 * Holds the fixed queries through which a crawl's answers, queue, headers, resources and sitemaps
 * are read. Short results are gathered into vectors or numbers; longer ones leave as prepared
 * statements that the caller steps while the connection stays open, reading columns by position,
 * so the order of a SELECT is part of its contract. Readers that take a list of URLs go through
 * of_urls, and some that read a table or column a crawl may lack look for it before preparing. An
 * HTML page here mostly means status 200 with a text/html type.
 */
#include "vekra_crawldb/pages.h"

#include "vekra_crawldb/of_urls.h"

#include <algorithm>

namespace vekra_crawldb::pages {

namespace {

// The first column's texts (a NULL or a number is no URL).
std::vector<std::string> urls_of(core::sqlite::Stmt s) {
  // Takes the statement by value and runs it to its end, so callers can pass a fresh
  // db.prepare(...) straight in.
  std::vector<std::string> out;
  while (s.step())
    if (s.type(0) == core::sqlite::Type::Text) out.push_back(s.text(0));
  return out;
}

int64_t count(core::sqlite::Db& db, const std::string& sql) { return db.scalar<int64_t>(sql).value_or(0); }

// The statement over the table, or none when the crawl has no such table.
std::optional<core::sqlite::Stmt> if_table(core::sqlite::Db& db, std::string_view table, const std::string& sql) {
  // Preparing SQL over a missing table is an error in SQLite, so the look comes first and absence
  // becomes nullopt.
  if (!db.table_exists(table)) return std::nullopt;
  return db.prepare(sql);
}

}  // namespace

Tally tally(core::sqlite::Db& db) {
  auto q = db.prepare(
      "SELECT count(*), sum(status=200 AND content_type LIKE 'text/html%'), max(fetched_at) FROM responses");
  // The step needs no test because an aggregate without GROUP BY gives one row even over an empty
  // table; max(fetched_at) is then NULL and is handed on as stored. Answers of 200 HTML, 200 PDF
  // and 404 HTML give 3 and 1.
  q.step();
  return {q.int64(0), q.int64(1), q.value(2)};
}

int64_t html_count(core::sqlite::Db& db) {
  // The trailing % lets parameters through, as in "text/html; charset=utf-8".
  return count(db, "SELECT count(*) FROM responses WHERE status=200 AND content_type LIKE 'text/html%'");
}

int64_t unanswered_count(core::sqlite::Db& db) {
  // Unlike the count of the same name in live, this takes in error statuses: 200, 301, 404 and
  // NULL give 2. The typeof test is needed for the NULL: NOT (NULL < 400) is NULL and would leave
  // that row out, while a false typeof makes the whole AND false.
  return count(db, "SELECT count(*) FROM responses WHERE NOT (typeof(status)='integer' AND status < 400)");
}

std::vector<core::sqlite::Value> statuses(core::sqlite::Db& db) {
  std::vector<core::sqlite::Value> out;
  auto q = db.prepare("SELECT status FROM responses");
  while (q.step()) out.push_back(q.value(0));
  return out;
}

std::optional<core::sqlite::Value> commonest_status(core::sqlite::Db& db) {
  // NULL statuses form a group of their own and can win, so a Value holding NULL differs from
  // nullopt, which means no answers at all. Between equal counts the choice is left to SQLite.
  auto q = db.prepare("SELECT status FROM responses GROUP BY status ORDER BY count(*) DESC LIMIT 1");
  if (!q.step()) return std::nullopt;
  return q.value(0);
}

std::vector<std::string> html_urls(core::sqlite::Db& db) {
  return urls_of(db.prepare("SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%'"));
}

std::vector<std::string> html_by_fetch_time(core::sqlite::Db& db) {
  // Goes by the queue's kind rather than the content type, and the inner join drops answers
  // without a urls row.
  return urls_of(
      db.prepare("SELECT r.url FROM responses r JOIN urls u ON u.url = r.url "
                 "WHERE r.status = 200 AND u.kind = 'html' ORDER BY r.fetched_at"));
}

std::vector<std::pair<std::string, std::string>> html_bodies(core::sqlite::Db& db) {
  std::vector<std::pair<std::string, std::string>> out;
  // The test on body_hash drops NULL as well as empty hashes, since NULL != '' is not true.
  auto st = db.prepare(
      "SELECT url, body_hash FROM responses WHERE status=200 AND content_type LIKE 'text/html%' AND body_hash != ''");
  while (st.step()) out.emplace_back(st.text(0), st.text(1));
  return out;
}

std::vector<std::string> html_by_url(core::sqlite::Db& db) {
  return urls_of(
      db.prepare("SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%' ORDER BY url"));
}

core::sqlite::Stmt ok_answers(core::sqlite::Db& db) {
  return db.prepare("SELECT url, content_type, body_hash FROM responses WHERE status=200 ORDER BY url");
}

std::optional<std::string> raw_body(core::sqlite::Db& db, const std::string& hash) {
  if (!db.table_exists("bodies_raw")) return std::nullopt;
  auto st = db.prepare_cached("SELECT body FROM bodies_raw WHERE hash=?");
  st->bind_all(hash);
  // No table, no such hash and a NULL body all give nullopt; a stored body of zero length is still
  // a value.
  if (!st->step() || st->is_null(0)) return std::nullopt;
  return st->blob(0);
}

std::optional<std::string> body_hash(core::sqlite::Db& db, const std::string& url) {
  return db.scalar<std::string>("SELECT body_hash FROM responses WHERE url=?", url);
}

std::optional<std::string> headers_of(core::sqlite::Db& db, const std::string& url) {
  return db.scalar<std::string>("SELECT headers FROM headers WHERE url=?", url);
}

core::sqlite::Stmt answers(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT url, status, content_type, redirect_to, title, description, canonical, robots, h1 FROM responses");
}

core::sqlite::Stmt index_facts(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, canonical, robots FROM responses");
}

core::sqlite::Stmt html_heads(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT url, h1, robots, canonical FROM responses WHERE status=200 AND content_type LIKE 'text/html%'");
}

core::sqlite::Stmt html_with_depth(core::sqlite::Db& db) {
  // The LEFT JOIN keeps a page without a urls row and gives it a NULL depth.
  return db.prepare(
      "SELECT r.url, r.canonical, r.robots, u.depth FROM responses r LEFT JOIN urls u ON u.url=r.url "
      "WHERE r.status=200 AND r.content_type LIKE 'text/html%' ORDER BY r.url");
}

core::sqlite::Stmt by_depth(core::sqlite::Db& db) {
  // The subquery counts link rows, not distinct pages, so a page linking twice adds 2, and it
  // skips links whose rel is NULL or not empty. Within a depth, rowid settles the order.
  return db.prepare(
      "SELECT u.url, u.depth, u.discovered_from, r.status, r.content_type, "
      "(SELECT count(*) FROM links l WHERE l.dst=u.url AND l.rel='') "
      "FROM urls u JOIN responses r ON r.url=u.url WHERE u.depth IS NOT NULL ORDER BY u.depth, u.rowid");
}

core::sqlite::Stmt records(core::sqlite::Db& db, bool with_render) {
  // The two NULLs keep the row at 13 columns, so the render fields stay at 11 and 12 either way.
  // Pass with_render only when the table has both columns, or the prepare fails.
  return db.prepare(std::string("SELECT url,status,content_type,size,ms,redirect_to,title,description,canonical,"
                                "robots,h1, ") +
                    (with_render ? "render_need, render_why" : "NULL, NULL") + " FROM responses ORDER BY url");
}

core::sqlite::Stmt records(core::sqlite::Db& db, bool with_render, int64_t limit) {
  // Rows whose url is not text are left out before the limit applies, so they use up none of it.
  // record_count counts by the same test, which makes it the total to set this limit against.
  auto s = db.prepare(std::string("SELECT url,status,content_type,size,ms,redirect_to,title,description,canonical,"
                                  "robots,h1, ") +
                      (with_render ? "render_need, render_why" : "NULL, NULL") +
                      " FROM responses WHERE typeof(url) = 'text' ORDER BY url LIMIT ?");
  s.bind(1, limit);
  return s;
}

core::sqlite::Stmt depths_of(core::sqlite::Db& db, const std::vector<std::string>& urls) {
  // For two URLs the SQL ends in "IN (?,?)". An empty list becomes IN (NULL), which matches
  // nothing, and more than AT_ONCE URLs throw std::length_error, so callers must split long lists.
  // Rows come in no promised order, a URL without a row is simply absent, and a repeated URL does
  // not repeat its row.
  return of_urls(db, "SELECT url, depth FROM urls WHERE url IN ", urls);
}

core::sqlite::Stmt headers_of(core::sqlite::Db& db, const std::vector<std::string>& urls) {
  return of_urls(db, "SELECT url, headers FROM headers WHERE url IN ", urls);
}

bool any_sitemap_url(core::sqlite::Db& db) {
  return db.prepare("SELECT 1 FROM sitemap_entries WHERE typeof(url) = 'text' LIMIT 1").step();
}

core::sqlite::Stmt listed_in_sitemaps(core::sqlite::Db& db, const std::vector<std::string>& urls) {
  // Several sitemaps may list the same URL; DISTINCT gives it back once.
  return of_urls(db, "SELECT DISTINCT url FROM sitemap_entries WHERE url IN ", urls);
}

core::sqlite::Stmt record_urls(core::sqlite::Db& db) { return db.prepare("SELECT url FROM responses ORDER BY url"); }

int64_t record_count(core::sqlite::Db& db) {
  auto s = db.prepare("SELECT count(*) FROM responses WHERE typeof(url) = 'text'");
  s.step();
  return s.int64(0);
}

core::sqlite::Stmt first_records(core::sqlite::Db& db, int64_t limit) {
  // Uses the same filter and order as the limited records, so both start with the same URLs.
  auto s = db.prepare(
      "SELECT url, status, content_type, size, title FROM responses WHERE typeof(url) = 'text' ORDER BY url LIMIT ?");
  s.bind(1, limit);
  return s;
}

bool any_html_record(core::sqlite::Db& db) {
  // The LIMIT stops at the first match, and whether step finds a row is the answer. GLOB compares
  // case exactly, where the LIKE of the other HTML queries ignores it for ASCII letters.
  return db
      .prepare(
          "SELECT 1 FROM responses WHERE typeof(url) = 'text' AND status = 200 AND content_type GLOB 'text/html*' "
          "LIMIT 1")
      .step();
}

core::sqlite::CachedStmt compared(core::sqlite::Db& db, const std::string& url) {
  auto s = db.prepare_cached(
      "SELECT status, redirect_to, content_type, title, canonical, robots, h1, size FROM responses WHERE url=?");
  // Handed back bound but not stepped: the caller's first step tells whether the URL has an
  // answer.
  s->bind(1, url);
  return s;
}

core::sqlite::Stmt depths(core::sqlite::Db& db) { return db.prepare("SELECT url, depth FROM urls"); }

core::sqlite::Stmt headers(core::sqlite::Db& db, std::string_view holding) {
  if (holding.empty()) return db.prepare("SELECT url, headers FROM headers");
  auto st = db.prepare("SELECT url, headers FROM headers WHERE headers LIKE ?");
  // A % or _ inside holding acts as a wildcard and ASCII case is ignored, so the rows can include
  // more than exact matches: "x_a" also finds "X-A".
  st.bind_all("%" + std::string(holding) + "%");
  return st;
}

core::sqlite::Stmt resources(core::sqlite::Db& db) { return db.prepare("SELECT page, url FROM resources"); }

core::sqlite::Stmt resources_by_page(core::sqlite::Db& db) {
  return db.prepare("SELECT page, url FROM resources ORDER BY page, url");
}

core::sqlite::Stmt resource_urls(core::sqlite::Db& db) { return db.prepare("SELECT DISTINCT url FROM resources"); }

std::vector<std::string> fetched_resources(core::sqlite::Db& db) {
  return urls_of(db.prepare("SELECT url FROM urls WHERE kind = 'resource' AND state = 'fetched'"));
}

std::pair<int64_t, int64_t> sitemap_tally(core::sqlite::Db& db) {
  // Each count is distinct by itself: one URL listed in two sitemaps gives 1 and 2.
  auto r = db.prepare("SELECT count(DISTINCT url), count(DISTINCT sitemap) FROM sitemap_entries");
  r.step();
  return {r.int64(0), r.int64(1)};
}

core::sqlite::Stmt sitemap_lastmods(core::sqlite::Db& db) {
  return db.prepare("SELECT url, lastmod FROM sitemap_lastmod");
}

// ---- what the check base loads ----

std::optional<core::sqlite::Stmt> states_by_url(core::sqlite::Db& db) {
  // A fourth column, the tries made: NULL where the table keeps no count.
  if (!db.table_exists("urls")) return std::nullopt;
  // SQLite refuses to prepare a SELECT that names a column the table lacks, so the columns are
  // looked up first.
  const auto cols = db.columns_of("urls");
  const bool counted = std::find(cols.begin(), cols.end(), "tries") != cols.end();
  return db.prepare(counted ? "SELECT url, state, reason, tries FROM urls ORDER BY url"
                            : "SELECT url, state, reason, NULL FROM urls ORDER BY url");
}

std::optional<core::sqlite::Stmt> found_in_sitemaps(core::sqlite::Db& db) {
  return if_table(db, "urls", "SELECT url FROM urls WHERE discovered_from='sitemap' ORDER BY url");
}

std::optional<core::sqlite::Stmt> sitemap_listings(core::sqlite::Db& db) {
  // Rowid order keeps the listings as the table numbers them, so a URL in two sitemaps comes back
  // twice.
  return if_table(db, "sitemap_entries", "SELECT url, sitemap FROM sitemap_entries ORDER BY rowid");
}

std::optional<core::sqlite::Stmt> sitemap_files(core::sqlite::Db& db) {
  if (!db.table_exists("sitemaps")) return std::nullopt;
  const auto cols = db.columns_of("sitemaps");
  // As with tries above, a table without entity_locs gets NULL in its place, so the row has eight
  // columns in both cases.
  const bool entities = std::find(cols.begin(), cols.end(), "entity_locs") != cols.end();
  return db.prepare(std::string("SELECT url, status, size, kind, n_urls, error, source, ") +
                    (entities ? "entity_locs" : "NULL") + " FROM sitemaps ORDER BY rowid");
}

}  // namespace vekra_crawldb::pages
