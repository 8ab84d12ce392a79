/*
 * Fills urls, responses and links one row at a time, then counts and lists what was stored. A URL
 * and its answer are separate rows, so a fetched page takes both add_url and add_answer. The two
 * treat a conflicting row in opposite ways: the first URL row stays, while the last answer wins.
 * The readers look at the tables as they stand, so they belong after the writes.
 */
#include "vekra_crawldb/imported.h"

namespace vekra_crawldb::imported {

void add_url(core::sqlite::Db& db, const std::string& url, const std::string& kind, long long depth,
             const std::string& state, const std::string& reason) {
  // On a key conflict IGNORE leaves the existing row untouched, so a second call for a URL changes
  // neither its depth nor its state or reason.
  db.run("INSERT OR IGNORE INTO urls(url,kind,depth,discovered_from,state,reason) VALUES(?,?,?,?,?,?)", url, kind,
         static_cast<int64_t>(depth), "", state, reason);
}

void add_answer(core::sqlite::Db& db, const Answer& a) {
  // REPLACE deletes the conflicting row and inserts a whole new one, so nothing of the earlier
  // answer is merged in.
  db.run(
      "INSERT OR REPLACE INTO responses(url,status,content_type,size,ms,redirect_to,body_hash,title,description,"
      "canonical,robots,h1,fetched_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
      a.url, static_cast<int64_t>(a.status), a.content_type, static_cast<int64_t>(a.size), 0, a.redirect_to, "",
      a.title, a.description, a.canonical, a.robots, a.h1, a.fetched_at);
}

void add_link(core::sqlite::Db& db, const std::optional<std::string>& src, const std::optional<std::string>& dst,
              const std::string& anchor, const std::string& rel) {
  db.run("INSERT INTO links(src, dst, anchor, rel) VALUES(?,?,?,?)", src, dst, anchor, rel);
}

void drop_raw_bodies(core::sqlite::Db& db) { db.exec("DROP TABLE IF EXISTS bodies_raw"); }

int64_t html_200(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM responses WHERE status=200 AND content_type LIKE 'text/html%'")
      .value_or(0);
}

std::vector<std::pair<std::string, std::optional<std::string>>> html_200_titles(core::sqlite::Db& db) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto s = db.prepare("SELECT url, title FROM responses WHERE status=200 AND content_type LIKE 'text/html%'");
  while (s.step()) out.emplace_back(s.text(0), s.opt_text(1));
  return out;
}

std::vector<std::string> all_urls(core::sqlite::Db& db) {
  std::vector<std::string> out;
  auto s = db.prepare("SELECT url FROM urls");
  while (s.step()) out.push_back(s.text(0));
  return out;
}

int64_t links(core::sqlite::Db& db) { return db.scalar<int64_t>("SELECT count(*) FROM links").value_or(0); }

int64_t noindex_answers(core::sqlite::Db& db) {
  // A NULL robots makes the LIKE test NULL, so that answer is not counted; "NOINDEX, follow" is.
  return db.scalar<int64_t>("SELECT count(*) FROM responses WHERE lower(robots) LIKE '%noindex%'").value_or(0);
}

// max() over no rows, or over depths that are all NULL, is NULL and comes back as no value, which
// keeps it apart from depth 0.
std::optional<int64_t> max_depth(core::sqlite::Db& db) { return db.scalar<int64_t>("SELECT max(depth) FROM urls"); }

core::sqlite::Stmt pages(core::sqlite::Db& db) {
  // The subquery counts link rows of any rel, repeats and self-links included. Unlike an inner
  // join, it keeps an answer that nothing links to, with 0, and gives each answer one row.
  return db.prepare(
      "SELECT r.url, r.status, r.content_type, r.size, r.redirect_to, r.title, r.description, r.canonical, r.robots, "
      "r.h1, (SELECT count(*) FROM links l WHERE l.dst=r.url) FROM responses r ORDER BY r.url");
}

}  // namespace vekra_crawldb::imported
