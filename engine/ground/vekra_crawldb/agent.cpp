/*
 * Read queries on a crawl database, for lists in pages, totals and the details of one URL. A
 * filter is first turned into a Where, which holds the SQL conditions and, in the same order, the
 * values to bind; the total and the list for one filter share it, so they agree. Limit and offset
 * are bound last, because their placeholders end the statement. Queries with a fixed text go
 * through the statement cache instead. Findings have a path of their own that uses the count per
 * check to find a page without sorting the whole table.
 */
#include "vekra_crawldb/agent.h"
#include "vekra_crawldb/stages.h"
#include "vekra_crawldb/tables.h"

#include <algorithm>
#include <variant>

namespace vekra_crawldb::agent {

namespace {

using core::sqlite::Db;
using core::sqlite::Stmt;
using core::sqlite::Value;

// A where clause and the values bound to it, in order.
struct Where {
  // Stays empty unless a template filter needs url_templates. It holds no placeholders, so it does
  // not disturb the order of the values.
  std::string join;
  // May be longer than values, since a condition without a placeholder is pushed here directly.
  // What must match is the number of question marks and the number of values.
  std::vector<std::string> conds;
  std::vector<Value> values;
  // A condition with its one bound value.
  void add(std::string cond, Value v) {
    conds.push_back(std::move(cond));
    values.push_back(std::move(v));
  }
  // "WHERE a AND b", or "" without conditions.
  std::string clause() const {
    std::string w;
    // For example, r.status=? and r.url LIKE ? become "WHERE r.status=? AND r.url LIKE ?".
    for (size_t i = 0; i < conds.size(); ++i) w += (i ? " AND " : "WHERE ") + conds[i];
    return w;
  }
  // SQL wants the join before WHERE. With no filter at all this is a single space, which does no
  // harm in the middle of a statement.
  std::string text() const { return join + " " + clause(); }
};

std::vector<Row> all_rows(Stmt& s) {
  std::vector<Row> out;
  while (s.step()) out.push_back(s.row());
  return out;
}

// Prepares afresh instead of using the cache, as the text changes with the filter.
Stmt prepared(Db& db, const std::string& sql, const std::vector<Value>& values) {
  Stmt s = db.prepare(sql);
  int i = 0;
  // SQLite numbers its parameters from 1, hence the increment before use.
  for (const auto& v : values) s.bind_value(++i, v);
  return s;
}

int64_t count_of(Db& db, const std::string& sql, const std::vector<Value>& values) {
  Stmt s = prepared(db, sql, values);
  return s.step() ? s.int64(0) : 0;
}

std::vector<Row> rows_of(Db& db, const std::string& sql, std::vector<Value> values) {
  Stmt s = prepared(db, sql, values);
  return all_rows(s);
}

// The first matching row, or nothing if there is none; further rows are not read. The arguments
// are bound in the order of the placeholders.
template <class... A>
std::optional<Row> first(Db& db, const std::string& sql, const A&... a) {
  auto s = db.prepare_cached(sql);
  s->bind_all(a...);
  if (!s->step()) return std::nullopt;
  return s->row();
}

template <class... A>
std::vector<Row> every(Db& db, const std::string& sql, const A&... a) {
  auto s = db.prepare_cached(sql);
  s->bind_all(a...);
  return all_rows(*s);
}

// The indexable page: status 200, HTML, no noindex, a canonical that is
// absent, empty or the URL itself.
constexpr const char* INDEXABLE =
    "r.status=200 AND r.content_type LIKE 'text/html%' AND (r.robots IS NULL OR lower(r.robots) NOT LIKE "
    "'%noindex%') AND (r.canonical IS NULL OR r.canonical='' OR r.canonical=r.url)";

// The conditions name the responses table as r, so a query that uses them has to give it that
// alias.
Where page_where(const PageFilter& f) {
  Where w;
  if (f.status) w.add("r.status=?", *f.status);
  // The trailing % also accepts a type with parameters, such as "text/html; charset=utf-8".
  if (f.html_only) w.conds.push_back("r.content_type LIKE 'text/html%'");
  // Three cases: unset adds no condition, true asks for indexable pages and false for the
  // opposite. The brackets are needed because NOT binds tighter than AND and would otherwise
  // negate only the status test.
  if (f.indexable) w.conds.push_back(*f.indexable ? std::string(INDEXABLE) : "NOT (" + std::string(INDEXABLE) + ")");
  if (!f.like.empty()) w.add("r.url LIKE ?", f.like);
  if (!f.tpl.empty()) {
    // An inner join, so a page without a row in url_templates drops out once this filter is set.
    w.join = "JOIN url_templates t ON t.url=r.url";
    w.add("t.template=?", f.tpl);
  }
  return w;
}

// Works like page_where, but the findings table must have the alias f.
Where finding_where(const FindingFilter& f) {
  Where w;
  if (!f.check_id.empty()) w.add("f.check_id=?", f.check_id);
  if (!f.url.empty()) w.add("f.url=?", f.url);
  if (!f.tpl.empty()) {
    w.join = "JOIN url_templates t ON t.url=f.url";
    w.add("t.template=?", f.tpl);
  }
  return w;
}

// The ticket conditions have no join: the clause starts with WHERE.
Where ticket_where(const TicketFilter& f) {
  Where w;
  if (f.state) w.add("state=?", *f.state);
  if (!f.check_id.empty()) w.add("check_id=?", f.check_id);
  if (!f.key.empty()) w.add("key=?", f.key);
  return w;
}

}  // namespace

bool has(Db& db, std::string_view name) { return has_table(db, name); }

// Each table has its own fixed statement because SQL cannot bind a table name as a parameter.
int64_t count(Db& db, Table t) {
  switch (t) {
    case Table::Urls:
      return db.scalar<int64_t>("SELECT count(*) FROM urls").value_or(0);
    case Table::ChecksRun:
      return db.scalar<int64_t>("SELECT count(*) FROM checks_run").value_or(0);
    case Table::Tickets:
      return db.scalar<int64_t>("SELECT count(*) FROM tickets").value_or(0);
    case Table::Rendered:
      return db.scalar<int64_t>("SELECT count(*) FROM rendered").value_or(0);
    case Table::Findings:
      return db.scalar<int64_t>("SELECT count(*) FROM findings").value_or(0);
  }
  // Reached only with a value outside the enum.
  return 0;
}

int64_t open_tickets(Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM tickets WHERE state='open'").value_or(0);
}

int64_t pages_total(Db& db, const PageFilter& f) {
  const Where w = page_where(f);
  return count_of(db, "SELECT count(*) FROM responses r " + w.text(), w.values);
}

std::vector<Row> pages(Db& db, const PageFilter& f, int64_t limit, int64_t offset) {
  Where w = page_where(f);
  // Appended after the filter's values, limit before offset, to match the last two placeholders.
  w.values.emplace_back(limit);
  w.values.emplace_back(offset);
  return rows_of(db,
                 "SELECT r.url, r.status, r.title, r.canonical, r.robots, r.h1, r.size, (SELECT count(*) FROM links l "
                 "WHERE l.dst=r.url AND l.rel='') FROM responses r " +
                     w.text() + " ORDER BY r.url LIMIT ? OFFSET ?",
                 w.values);
}

std::optional<Row> response(Db& db, const std::string& url) {
  return first(db,
               "SELECT url,status,content_type,size,ms,redirect_to,title,description,canonical,robots,h1 FROM "
               "responses WHERE url=?",
               url);
}

std::optional<Row> frontier(Db& db, const std::string& url) {
  return first(db, "SELECT kind, depth, state, reason FROM urls WHERE url=?", url);
}

// Uses the same condition on rel as inlink_sources and the subquery in pages; change them
// together, or the number and the list will disagree. The count in outlinks has no such condition.
int64_t inlinks(Db& db, const std::string& url) {
  return db.scalar<int64_t>("SELECT count(*) FROM links WHERE dst=? AND rel=''", url).value_or(0);
}

// Gives at most n sources. There is no ORDER BY, so callers cannot rely on which ones they get.
std::vector<Row> inlink_sources(Db& db, const std::string& url, int n) {
  return every(db, "SELECT src, anchor FROM links WHERE dst=? AND rel='' LIMIT ?", url, n);
}

int64_t outlinks(Db& db, const std::string& url) {
  return db.scalar<int64_t>("SELECT count(*) FROM links WHERE src=?", url).value_or(0);
}

std::optional<Value> url_template(Db& db, const std::string& url) {
  return db.scalar("SELECT template FROM url_templates WHERE url=?", url);
}

std::vector<Row> url_findings(Db& db, const std::string& url) {
  return every(db, "SELECT check_id, evidence, severity FROM findings WHERE url=?", url);
}

std::optional<Row> url_render(Db& db, const std::string& url) {
  return first(db,
               "SELECT state, wait_mode, ms, console_errors, same_host_requests, third_party_requests, "
               "blocked_requests FROM rendered WHERE url=?",
               url);
}

std::vector<Row> url_alerts(Db& db, const std::string& url) {
  return every(db, "SELECT rule, before, after, severity FROM alerts WHERE url=?", url);
}

int64_t findings_total(Db& db, const FindingFilter& f) {
  const Where w = finding_where(f);
  return count_of(db, "SELECT count(*) FROM findings f " + w.text(), w.values);
}

// The two overloads hand over to each other without looping, because both test for the same index:
// with it this one passes the counts on, and without it the other one comes back here for the
// sorted read.
std::vector<Row> findings(Db& db, const FindingFilter& f, int64_t limit, int64_t offset) {
  if (!has_table(db, "findings_by_check")) {
    // An older crawl without the index (the connection is read-only): one
    // sorted read.
    Where w = finding_where(f);
    w.values.emplace_back(limit);
    w.values.emplace_back(offset);
    return rows_of(db,
                   "SELECT f.check_id, f.url, f.evidence, f.severity FROM findings f " + w.text() +
                       " ORDER BY f.check_id, f.url LIMIT ? OFFSET ?",
                   w.values);
  }
  return findings(db, f, findings_per_check(db, f), limit, offset);
}

// The counts must come from findings_per_check with the same filter, since their order and size
// decide where each page begins.
std::vector<Row> findings(Db& db, const FindingFilter& f, const std::vector<Row>& per_check, int64_t limit,
                          int64_t offset) {
  if (!has_table(db, "findings_by_check")) return findings(db, f, limit, offset);
  // The counts place the page: the checks wholly before it are stepped over
  // by their counts, and the rest is read check by check through the index
  // in page order (a check's rows of one page in the order written, as the
  // table's sort gave them), so a page costs what it returns and the offset
  // within its first check.
  std::vector<Row> out;
  Where w = finding_where(f);
  // IS also matches a NULL check_id, which = would not. The value is left out here because it
  // changes with each check and is added in the loop.
  w.conds.push_back("f.check_id IS ?");
  const std::string sql = "SELECT f.check_id, f.url, f.evidence, f.severity FROM findings f " + w.text() +
                          " ORDER BY f.url LIMIT ? OFFSET ?";
  // A negative offset is read as the start of the list.
  int64_t skip = std::max<int64_t>(offset, 0);
  int64_t left = limit;
  for (const Row& r : per_check) {
    if (left <= 0) break;
    // A count that is not an integer is taken as 0, so the test below passes over that check.
    const int64_t n = std::holds_alternative<int64_t>(r.at(1)) ? std::get<int64_t>(r.at(1)) : 0;
    // With counts 5, 3 and 10, offset 6 and limit 4, the first check is passed over and skip
    // becomes 1. The second gives its last 2 rows, and the third gives the 2 that are still
    // wanted.
    if (skip >= n) {
      skip -= n;
      continue;
    }
    // A fresh copy for each check, followed by the check, the limit and the offset in placeholder
    // order.
    std::vector<Value> values = w.values;
    values.push_back(r.at(0));
    values.emplace_back(left);
    values.emplace_back(skip);
    Stmt s = prepared(db, sql, values);
    while (s.step()) {
      out.push_back(s.row());
      --left;
    }
    // The offset applies only to the first check that is read; later ones start at their first
    // row.
    skip = 0;
  }
  return out;
}

// Sorted by check_id like the plain sorted read, so walking through these rows gives the same page
// order. The findings function reads the check from column 0 and the count from column 1.
std::vector<Row> findings_per_check(Db& db, const FindingFilter& f) {
  const Where w = finding_where(f);
  return rows_of(db,
                 "SELECT f.check_id, count(*) FROM findings f " + w.text() + " GROUP BY f.check_id ORDER BY f.check_id",
                 w.values);
}

std::vector<Row> check_definitions(Db& db) {
  // The pieces from shown_text become part of the SQL itself, so they are built from fixed column
  // names and not from input.
  return every(db, "SELECT check_id, " + stages::shown_text("title") + ", " + stages::shown_text("acceptance") + ", " +
                       stages::shown_text("source") + " FROM checks_run");
}

std::vector<Row> checks_catalogue(Db& db) {
  return every(db, "SELECT check_id, " + stages::shown_text("title") + ", " + stages::shown_text("acceptance") + ", " +
                       stages::shown_text("source") + ", " + stages::shown_text("needs") +
                       ", pages_judged, pages_not_checkable, findings FROM checks_run ORDER BY check_id");
}

int64_t tickets_total(Db& db, const TicketFilter& f) {
  const Where w = ticket_where(f);
  // Uses clause() and not text(), as ticket filters have no join.
  return count_of(db, "SELECT count(*) FROM tickets " + w.clause(), w.values);
}

// Tickets with equally many URLs are ordered by key, so that ties fall the same way on each call
// and pages do not overlap.
std::vector<Row> tickets(Db& db, const TicketFilter& f, int64_t limit, int64_t offset) {
  Where w = ticket_where(f);
  std::vector<Value>& values = w.values;
  values.emplace_back(limit);
  values.emplace_back(offset);
  return rows_of(db,
                 "SELECT key, check_id, template, severity, urls, state FROM tickets " + w.clause() +
                     " ORDER BY urls DESC, key LIMIT ? OFFSET ?",
                 values);
}

// Takes no limit, so the whole table is read into memory.
std::vector<Row> templates(Db& db) {
  return every(db, "SELECT name, skeleton_hash, pages, example FROM templates ORDER BY pages DESC");
}

}  // namespace vekra_crawldb::agent
