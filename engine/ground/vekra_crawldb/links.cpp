#include "vekra_crawldb/links.h"

#include "vekra_crawldb/of_urls.h"

namespace vekra_crawldb::links {

namespace {
core::sqlite::Stmt about(core::sqlite::Db& db, const char* sql, const std::string& url) {
  auto st = db.prepare(sql);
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
  return db.prepare("SELECT src, dst, rel FROM links ORDER BY rowid");
}

core::sqlite::Stmt in_table_order(core::sqlite::Db& db, int64_t from, int64_t to) {
  auto st = db.prepare("SELECT src, dst, rel FROM links WHERE rowid BETWEEN ? AND ? ORDER BY rowid");
  st.bind(1, from).bind(2, to);
  return st;
}

core::sqlite::Stmt placed_in_table_order(core::sqlite::Db& db, bool with_pos) {
  return db.prepare(with_pos ? "SELECT src, dst, rel, pos FROM links ORDER BY rowid"
                             : "SELECT src, dst, rel, NULL FROM links ORDER BY rowid");
}

std::optional<std::pair<int64_t, int64_t>> rowid_span(core::sqlite::Db& db) {
  auto st = db.prepare("SELECT min(rowid), max(rowid) FROM links");
  if (!st.step() || st.is_null(0)) return std::nullopt;
  return std::make_pair(st.int64(0), st.int64(1));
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
  return of_urls(db, "SELECT src, dst FROM links WHERE src IN ", urls);
}

core::sqlite::Stmt plain_counts(core::sqlite::Db& db) {
  return db.prepare("SELECT dst, count(*) FROM links WHERE rel='' GROUP BY dst");
}

core::sqlite::Stmt target_counts(core::sqlite::Db& db) {
  return db.prepare("SELECT dst, count(*) FROM links GROUP BY dst");
}

core::sqlite::Stmt ruled_targets(core::sqlite::Db& db) {
  return db.prepare("SELECT dst FROM links WHERE rel IS NOT ''");
}

core::sqlite::Stmt plain_pairs(core::sqlite::Db& db) {
  return db.prepare("SELECT dst, src FROM links WHERE rel='' AND src != dst");
}

core::sqlite::Stmt first_sources(core::sqlite::Db& db) {
  return db.prepare("SELECT dst, MIN(src) FROM links GROUP BY dst");
}

std::vector<Into> into_each(core::sqlite::Db& db, const std::vector<std::string>& targets) {
  std::vector<Into> out;
  if (targets.empty()) return out;
  auto st = db.prepare("SELECT rowid, src, dst FROM links WHERE dst=?");
  for (const auto& d : targets) {
    st.reset();
    st.bind_text(1, d);
    while (st.step()) out.push_back({st.int64(0), st.text(1), st.text(2)});
  }
  return out;
}

core::sqlite::Stmt grouped(core::sqlite::Db& db, bool with_pos) {
  return db.prepare(with_pos ? "SELECT src, dst, rel, pos, count(*) FROM links GROUP BY src, dst, rel, pos"
                             : "SELECT src, dst, rel, NULL, count(*) FROM links GROUP BY src, dst, rel");
}

core::sqlite::Stmt external_checks(core::sqlite::Db& db, bool later_columns) {
  return db.prepare(later_columns
                        ? "SELECT url, status, final_url, final_status, hops, error, content_type, ms FROM external"
                        : "SELECT url, status, final_url, final_status, hops, error FROM external");
}

core::sqlite::Stmt external_by_url(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, final_url, final_status, hops, error FROM external ORDER BY url");
}

}  // namespace vekra_crawldb::links
