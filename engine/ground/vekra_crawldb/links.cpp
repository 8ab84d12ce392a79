/*
 * Holds the queries over the links and external tables and maintains link_counts, a table derived
 * from links. Readers either return a statement with its parameters already bound, for the caller
 * to step, or run it here and return the figures. For the derived table the order matters:
 * make_counts builds it and adds a marker row, counts_hold compares that marker with the current
 * rowid_span, and counts_of is worth reading once that check has passed.
 */
#include "vekra_crawldb/links.h"

#include <algorithm>

#include "vekra_crawldb/of_urls.h"
#include "vekra_crawldb/tables.h"

namespace vekra_crawldb::links {

namespace {
core::sqlite::Stmt about(core::sqlite::Db& db, const char* sql, const std::string& url) {
  auto st = db.prepare(sql);
  // Values are bound in order, so any SQL passed in needs exactly two placeholders: the URL first,
  // then the LIMIT.
  st.bind_all(url, LISTED);
  return st;
}
}  // namespace

int64_t into_count(core::sqlite::Db& db, const std::string& url) {
  return db.scalar<int64_t>("SELECT count(*) FROM links WHERE dst=?", url).value_or(0);
}

int64_t out_of_count(core::sqlite::Db& db, const std::string& url) {
  return db.scalar<int64_t>("SELECT count(*) FROM links WHERE src=?", url).value_or(0);
}

core::sqlite::Stmt into(core::sqlite::Db& db, const std::string& url) {
  return about(db,
               "SELECT l.src, l.anchor, l.rel, r.status FROM links l LEFT JOIN responses r ON r.url=l.src "
               "WHERE l.dst=? LIMIT ?",
               url);
}

core::sqlite::Stmt out_of(core::sqlite::Db& db, const std::string& url) {
  return about(db,
               "SELECT l.dst, l.anchor, l.rel, r.status FROM links l LEFT JOIN responses r ON r.url=l.dst "
               "WHERE l.src=? LIMIT ?",
               url);
}

core::sqlite::Stmt all(core::sqlite::Db& db) { return db.prepare("SELECT src, dst, anchor, rel FROM links"); }

core::sqlite::Stmt in_table_order(core::sqlite::Db& db) {
  // The ORDER BY is needed because SQLite promises no row order without it.
  return db.prepare("SELECT src, dst, rel FROM links ORDER BY rowid");
}

core::sqlite::Stmt in_table_order(core::sqlite::Db& db, int64_t from, int64_t to) {
  auto st = db.prepare("SELECT src, dst, rel FROM links WHERE rowid BETWEEN ? AND ? ORDER BY rowid");
  st.bind(1, from).bind(2, to);
  return st;
}

core::sqlite::Stmt placed_in_table_order(core::sqlite::Db& db, bool with_pos) {
  // The literal NULL holds the place of pos, so callers read the same four columns either way.
  return db.prepare(with_pos ? "SELECT src, dst, rel, pos FROM links ORDER BY rowid"
                             : "SELECT src, dst, rel, NULL FROM links ORDER BY rowid");
}

std::optional<std::pair<int64_t, int64_t>> rowid_span(core::sqlite::Db& db) {
  // Asked apart: SQLite seeks one end of the table for a lone min() or
  // max(), and scans it for the two together.
  const auto least = db.scalar<int64_t>("SELECT min(rowid) FROM links");
  if (!least) return std::nullopt;
  // Rowids may have gaps, so the span bounds the number of links but does not count them.
  return std::make_pair(*least, db.scalar<int64_t>("SELECT max(rowid) FROM links").value_or(*least));
}

core::sqlite::Stmt targets_under(core::sqlite::Db& db, const std::string& domain) {
  auto st = db.prepare("SELECT DISTINCT dst FROM links WHERE dst LIKE ?");
  st.bind(1, "%." + domain + "/%");
  return st;
}

core::sqlite::Stmt pairs(core::sqlite::Db& db) { return db.prepare("SELECT src, dst FROM links"); }

core::sqlite::Stmt followed_pairs(core::sqlite::Db& db) {
  return db.prepare("SELECT src, dst FROM links WHERE rel NOT LIKE '%nofollow%'");
}

int64_t plain_links_to(core::sqlite::Db& db, const std::string& url) {
  // count(*) without GROUP BY gives exactly one row, even when nothing matches, so the result of
  // step needs no check.
  auto s = db.prepare_cached("SELECT count(*) FROM links WHERE dst = ? AND rel = ''");
  s->bind(1, url);
  s->step();
  return s->int64(0);
}

core::sqlite::Stmt into_rows(core::sqlite::Db& db, const std::string& url, bool with_pos) {
  auto s = db.prepare(with_pos ? "SELECT src, dst, rel, pos FROM links WHERE dst = ?"
                               : "SELECT src, dst, rel, NULL FROM links WHERE dst = ?");
  s.bind(1, url);
  return s;
}

core::sqlite::Stmt out_of_each(core::sqlite::Db& db, const std::vector<std::string>& urls) {
  // The SQL stops after IN because of_urls supplies the list; text added behind it here would
  // break the statement.
  return of_urls(db, "SELECT src, dst FROM links WHERE src IN ", urls);
}

void make_counts(core::sqlite::Db& db) {
  const auto cols = db.columns_of("links");
  const bool with_pos = std::find(cols.begin(), cols.end(), "pos") != cols.end();
  // A value is compared and told apart as its text, as the page figures read
  // it; a link counts from the body or from elsewhere when it is plain, has
  // a position and joins two different URLs.
  const std::string placed = "typeof(rel) = 'text' AND rel = '' AND pos IS NOT NULL AND CAST(src AS TEXT) <> dst AND ";
  // Without a pos column the subquery supplies NULL for it, so the same INSERT still runs; the pos
  // IS NOT NULL test then fails for each link and the body and nav counts come out 0.
  const std::string from = with_pos ? "links" : "(SELECT src, dst, rel, NULL AS pos FROM links)";
  drop_counts(db);
  db.exec(std::string(LINK_COUNTS));
  // The first half groups by target for the inlink figures, the second by source for the rowid
  // range, and the outer GROUP BY merges both into one row per URL. Take plain links A to B in the
  // body at rowids 1 and 2, and C to B in the nav at rowid 3. B gets 3 inlinks, 2 unique, 1 body,
  // 1 nav and a NULL range; A gets four zeros and the range 1 to 2.
  db.exec(
      "INSERT INTO link_counts SELECT url, sum(i), sum(u), sum(b), sum(n), min(f), max(l) FROM ("
      "SELECT dst AS url, sum(typeof(rel) = 'text' AND rel = '') AS i, count(DISTINCT CAST(src AS TEXT)) AS u, "
      "count(DISTINCT CASE WHEN " +
      placed +
      "CAST(pos AS TEXT) = 'body' THEN CAST(src AS TEXT) END) AS b, "
      "count(DISTINCT CASE WHEN " +
      placed +
      "CAST(pos AS TEXT) <> 'body' THEN CAST(src AS TEXT) END) AS n, "
      "NULL AS f, NULL AS l FROM " +
      from +
      " WHERE typeof(dst) = 'text' GROUP BY dst "
      "UNION ALL SELECT src, 0, 0, 0, 0, min(rowid), max(rowid) FROM links WHERE typeof(src) = 'text' GROUP BY src"
      ") GROUP BY url");
  // The marker row that counts_hold looks for. The aggregates return a row even when links is
  // empty, with NULL at both ends, so an empty crawl is marked too.
  db.exec("INSERT INTO link_counts SELECT NULL, NULL, NULL, NULL, NULL, min(rowid), max(rowid) FROM links");
}

void drop_counts(core::sqlite::Db& db) { db.exec("DROP TABLE IF EXISTS link_counts"); }

bool counts_hold(core::sqlite::Db& db) {
  // Tested first because preparing a SELECT on a missing table throws.
  if (!has_table(db, "link_counts")) return false;
  auto made = db.prepare("SELECT first_out, last_out FROM link_counts WHERE url IS NULL");
  if (!made.step()) return false;
  const auto span = rowid_span(db);
  // With no links now, the figures hold only if they were also made from none.
  if (!span) return made.is_null(0) && made.is_null(1);
  // The last step checks that there is no second marker row, and comes last because it moves off
  // the row being compared. Only the two ends are compared, so code that changes links between
  // them must call drop_counts itself.
  return made.type(0) == core::sqlite::Type::Integer && made.type(1) == core::sqlite::Type::Integer &&
         made.int64(0) == span->first && made.int64(1) == span->second && !made.step();
}

core::sqlite::Stmt counts_of(core::sqlite::Db& db, const std::vector<std::string>& urls) {
  return of_urls(db,
                 "SELECT url, inlinks, unique_inlinks, inlinks_body, inlinks_nav, first_out, last_out FROM link_counts "
                 "WHERE url IN ",
                 urls);
}

core::sqlite::Stmt ends_between(core::sqlite::Db& db, int64_t from, int64_t to) {
  auto st = db.prepare("SELECT src, dst FROM links WHERE rowid BETWEEN ? AND ?");
  st.bind(1, from).bind(2, to);
  return st;
}

core::sqlite::Stmt plain_counts(core::sqlite::Db& db) {
  return db.prepare("SELECT dst, count(*) FROM links WHERE rel='' GROUP BY dst");
}

core::sqlite::Stmt target_counts(core::sqlite::Db& db) {
  return db.prepare("SELECT dst, count(*) FROM links GROUP BY dst");
}

core::sqlite::Stmt ruled_targets(core::sqlite::Db& db) {
  // IS NOT is true for a NULL rel, where != would give NULL and lose the row. With 5 links to a
  // target in target_counts and 2 rows here, 3 plain links remain, as plain_counts would say.
  return db.prepare("SELECT dst FROM links WHERE rel IS NOT ''");
}

core::sqlite::Stmt plain_pairs(core::sqlite::Db& db) {
  // A NULL src or dst makes the comparison NULL, so such links drop out as well.
  return db.prepare("SELECT dst, src FROM links WHERE rel='' AND src != dst");
}

core::sqlite::Stmt first_sources(core::sqlite::Db& db) {
  return db.prepare("SELECT dst, MIN(src) FROM links GROUP BY dst");
}

std::vector<Into> into_each(core::sqlite::Db& db, const std::vector<std::string>& targets) {
  std::vector<Into> out;
  if (targets.empty()) return out;
  // Prepared once and reset for each target, which spares parsing the SQL again. A target listed
  // twice returns its links twice.
  auto st = db.prepare("SELECT rowid, src, dst FROM links WHERE dst=?");
  for (const auto& d : targets) {
    st.reset();
    st.bind_text(1, d);
    while (st.step()) out.push_back({st.int64(0), st.text(1), st.text(2)});
  }
  return out;
}

core::sqlite::Stmt grouped(core::sqlite::Db& db, bool with_pos) {
  // A missing pos also leaves the GROUP BY, since naming an absent column would fail.
  return db.prepare(with_pos ? "SELECT src, dst, rel, pos, count(*) FROM links GROUP BY src, dst, rel, pos"
                             : "SELECT src, dst, rel, NULL, count(*) FROM links GROUP BY src, dst, rel");
}

core::sqlite::Stmt external_checks(core::sqlite::Db& db, bool later_columns) {
  // The later columns come last, so the first six keep their indexes in both forms.
  return db.prepare(later_columns
                        ? "SELECT url, status, final_url, final_status, hops, error, content_type, ms FROM external"
                        : "SELECT url, status, final_url, final_status, hops, error FROM external");
}

core::sqlite::Stmt external_by_url(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, final_url, final_status, hops, error FROM external ORDER BY url");
}

}  // namespace vekra_crawldb::links
