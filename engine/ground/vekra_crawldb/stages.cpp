#include "vekra_crawldb/stages.h"

#include <algorithm>

#include "core/json.h"
#include "vekra_crawldb/of_urls.h"

namespace vekra_crawldb::stages {

namespace {
// A stored value as text, whatever its type: a number in its usual form, a
// blob's bytes, NULL as "".
std::string text_of(const core::sqlite::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return core::json::float_repr(*d);
  if (const auto* b = std::get_if<core::sqlite::Blob>(&v)) return b->bytes;
  return "";
}

// The statement over the table, or none when the crawl has no such table.
std::optional<core::sqlite::Stmt> if_table(core::sqlite::Db& db, std::string_view table, const std::string& sql) {
  if (!db.table_exists(table)) return std::nullopt;
  return db.prepare(sql);
}

// The first column of the row the cached statement finds for the URL, as
// its bytes (none without a row or for NULL).
std::optional<std::string> bytes_of(core::sqlite::Db& db, const std::string& sql, const std::string& url) {
  auto st = db.prepare_cached(sql);
  st->bind(1, url);
  if (!st->step() || st->is_null(0)) return std::nullopt;
  return st->blob(0);
}

// A grouped count's rows: the group's text and its count.
std::vector<std::pair<std::string, int64_t>> counted(core::sqlite::Stmt st) {
  std::vector<std::pair<std::string, int64_t>> out;
  while (st.step()) out.emplace_back(st.text(0), st.int64(1));
  return out;
}
}  // namespace

int64_t rendered_count(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM rendered WHERE state='rendered'").value_or(0);
}

int64_t rendered_tried(core::sqlite::Db& db) { return db.scalar<int64_t>("SELECT count(*) FROM rendered").value_or(0); }

std::optional<std::string> rendered_body(core::sqlite::Db& db, const std::string& url) {
  return bytes_of(db, "SELECT body FROM rendered WHERE url=? AND body IS NOT NULL", url);
}

std::set<std::string> rendered_urls(core::sqlite::Db& db) {
  std::set<std::string> out;
  auto r = db.prepare("SELECT url FROM rendered WHERE state='rendered'");
  while (r.step()) out.insert(r.text(0));
  return out;
}

RenderedTally rendered_tally(core::sqlite::Db& db) {
  auto q = db.prepare(
      "SELECT COUNT(*), AVG(ms), SUM(same_host_requests), SUM(console_errors) FROM rendered WHERE state='rendered'");
  q.step();
  return {q.int64(0), q.opt_real(1), q.opt_int64(2), q.opt_int64(3)};
}

std::vector<std::pair<std::string, int64_t>> rendered_states(core::sqlite::Db& db) {
  return counted(db.prepare("SELECT state, COUNT(*) FROM rendered GROUP BY state"));
}

std::optional<core::sqlite::Stmt> outside_resources(core::sqlite::Db& db) {
  const auto cols = db.columns_of("rendered");
  if (std::find(cols.begin(), cols.end(), "ext_resources") == cols.end()) return std::nullopt;
  return db.prepare(
      "SELECT url, ext_resources FROM rendered WHERE state='rendered' AND ext_resources IS NOT NULL AND "
      "ext_resources != '[]'");
}

std::vector<ProbeAnswer> probe_answers(core::sqlite::Db& db, std::string_view purpose) {
  std::vector<ProbeAnswer> out;
  auto q = db.prepare("SELECT status, body FROM probes WHERE purpose=?");
  q.bind_all(purpose);
  while (q.step()) {
    ProbeAnswer a;
    if (q.type(0) == core::sqlite::Type::Integer) a.status = q.int64(0);
    if (!q.is_null(1)) a.body = q.blob(1);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::pair<std::string, int64_t>> probe_counts(core::sqlite::Db& db) {
  return counted(db.prepare("SELECT purpose, count(*) FROM probes GROUP BY purpose"));
}

std::vector<std::string> lighthouse_ok_urls(core::sqlite::Db& db) {
  std::vector<std::string> out;
  auto s = db.prepare("SELECT url FROM lighthouse WHERE state='ok'");
  while (s.step()) out.push_back(s.text(0));
  return out;
}

int64_t findings_count(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM findings").value_or(0);
}

int64_t checks_count(core::sqlite::Db& db) {
  return db.scalar<int64_t>("SELECT count(*) FROM checks_run").value_or(0);
}

std::string shown_text(std::string_view column) {
  const std::string c(column), most = std::to_string(CHECK_TEXT_MOST);
  return "CASE WHEN typeof(" + c + ") = 'text' AND length(" + c + ") > " + most + " THEN substr(" + c + ", 1, " + most +
         ") || '\xE2\x80\xA6' ELSE " + c + " END";
}

std::map<std::string, std::string> check_titles(core::sqlite::Db& db) {
  std::map<std::string, std::string> out;
  auto st = db.prepare("SELECT check_id, " + shown_text("title") + " FROM checks_run");
  while (st.step()) out[st.text(0)] = st.text(1);
  return out;
}

core::sqlite::Stmt check_texts(core::sqlite::Db& db) {
  return db.prepare("SELECT check_id, " + shown_text("title") + ", " + shown_text("acceptance") + ", " +
                    shown_text("source") + ", " + shown_text("needs") + " FROM checks_run");
}

core::sqlite::Stmt findings(core::sqlite::Db& db) {
  return db.prepare("SELECT check_id, url, evidence, severity FROM findings");
}

core::sqlite::Stmt failing_urls(core::sqlite::Db& db) {
  return db.prepare("SELECT url FROM findings WHERE severity='fail'");
}

core::sqlite::Stmt findings_by_check(core::sqlite::Db& db) {
  return db.prepare("SELECT check_id, url, evidence, severity FROM findings ORDER BY check_id, url");
}

core::sqlite::Stmt stored_findings_by_check(core::sqlite::Db& db) {
  return db.prepare("SELECT check_id, url, evidence, severity, rowid FROM main.findings ORDER BY check_id, url");
}

core::sqlite::Stmt finding_ids_in_order(core::sqlite::Db& db) {
  return db.prepare("SELECT DISTINCT check_id FROM findings ORDER BY check_id");
}

std::vector<std::optional<std::string>> finding_ids(core::sqlite::Db& db) {
  std::vector<std::optional<std::string>> ids;
  static constexpr const char* NEXT = "SELECT check_id FROM findings WHERE check_id > ? ORDER BY check_id LIMIT 1";
  bool seeks = false;
  for (auto plan = db.prepare(std::string("EXPLAIN QUERY PLAN ") + NEXT); plan.step();)
    seeks = seeks || plan.text(plan.column_count() - 1).find("INDEX") != std::string::npos;
  if (!seeks) {
    for (auto s = finding_ids_in_order(db); s.step();)
      ids.push_back(s.is_null(0) ? std::nullopt : std::optional<std::string>(s.text(0)));
    return ids;
  }
  if (db.prepare("SELECT 1 FROM findings WHERE check_id IS NULL LIMIT 1").step()) ids.emplace_back(std::nullopt);
  auto first = db.prepare("SELECT check_id FROM findings WHERE check_id IS NOT NULL ORDER BY check_id LIMIT 1");
  if (!first.step()) return ids;
  // Each id compared as stored (its type kept), as the index orders them.
  core::sqlite::Value last = first.value(0);
  ids.emplace_back(first.text(0));
  for (auto next = db.prepare(NEXT);;) {
    next.reset();
    next.bind(1, last);
    if (!next.step()) break;
    last = next.value(0);
    ids.emplace_back(next.text(0));
  }
  return ids;
}

core::sqlite::Stmt finding_heads_in_table_order(core::sqlite::Db& db) {
  return db.prepare("SELECT check_id, url, severity FROM findings");
}

core::sqlite::Stmt findings_of_check(core::sqlite::Db& db, const std::optional<std::string>& id) {
  if (!id) return db.prepare("SELECT check_id, url, evidence, severity FROM findings WHERE check_id IS NULL ORDER BY url");
  auto s = db.prepare("SELECT check_id, url, evidence, severity FROM findings WHERE check_id = ? ORDER BY url");
  s.bind(1, *id);
  return s;
}

core::sqlite::Stmt findings_per_id(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT check_id, count(*) FROM findings WHERE check_id IS NULL OR typeof(check_id) = 'text' GROUP BY check_id "
      "ORDER BY check_id");
}

int64_t findings_listed(core::sqlite::Db& db) {
  // Blobs sort after every text: their rows are one range of the index.
  auto all = db.prepare("SELECT count(*) FROM findings");
  auto blobs = db.prepare("SELECT count(*) FROM findings WHERE check_id >= x''");
  all.step();
  blobs.step();
  return all.int64(0) - blobs.int64(0);
}

int64_t findings_of_id(core::sqlite::Db& db, const std::optional<std::string>& id) {
  auto s = id ? db.prepare("SELECT count(*) FROM findings WHERE check_id = ?")
              : db.prepare("SELECT count(*) FROM findings WHERE check_id IS NULL");
  if (id) s.bind(1, *id);
  s.step();
  return s.int64(0);
}

std::set<std::string> judged_checks(core::sqlite::Db& db) {
  std::set<std::string> out;
  if (!db.table_exists("checks_run")) return out;
  const auto cols = db.columns_of("checks_run");
  auto has = [&](const char* c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); };
  // A table from before the state column: the same judgement from the counts.
  const char* sql = has("state") ? "SELECT check_id FROM checks_run WHERE state IN ('found', 'clean', 'partial')"
                    : has("pages_judged") && has("findings")
                        ? "SELECT check_id FROM checks_run WHERE findings > 0 OR pages_judged > 0"
                        : nullptr;
  if (!sql) return out;
  for (const auto& row : db.query(sql)) out.insert(text_of(row[0]));
  return out;
}

std::map<std::string, std::string> ticket_states(core::sqlite::Db& db) {
  std::map<std::string, std::string> out;
  for (const auto& row : db.query("SELECT key, state FROM tickets")) out[text_of(row[0])] = text_of(row[1]);
  return out;
}

core::sqlite::Stmt check_runs(core::sqlite::Db& db) {
  const auto cols = db.columns_of("checks_run");
  if (cols.empty()) throw core::sqlite::Error("OperationalError", "no such table: checks_run", 1);
  auto col = [&](const char* name) {
    return std::find(cols.begin(), cols.end(), name) != cols.end() ? std::string(name) : std::string("''");
  };
  return db.prepare("SELECT check_id, " + shown_text("title") + ", " + shown_text("acceptance") + ", " +
                    shown_text("source") + ", pages_judged, pages_not_checkable, findings, " +
                    shown_text(col("needs")) + ", " + shown_text(col("state")) + ", " + shown_text(col("grp")) +
                    " FROM checks_run ORDER BY check_id");
}

core::sqlite::Stmt tickets_by_state(core::sqlite::Db& db) {
  return db.prepare(
      "SELECT key, check_id, template, severity, urls, state FROM tickets ORDER BY state, severity, "
      "urls DESC");
}

core::sqlite::Stmt templates_by_pages(core::sqlite::Db& db) {
  return db.prepare("SELECT name, skeleton_hash, pages, example FROM templates ORDER BY pages DESC");
}

core::sqlite::Stmt url_templates(core::sqlite::Db& db) { return db.prepare("SELECT url, template FROM url_templates"); }

core::sqlite::Stmt url_templates_of(core::sqlite::Db& db, const std::vector<std::string>& urls) {
  return of_urls(db, "SELECT url, template FROM url_templates WHERE url IN ", urls);
}

core::sqlite::Stmt page_fingerprints(core::sqlite::Db& db) {
  return db.prepare("SELECT url, template, skeleton_hash FROM page_fingerprints ORDER BY url");
}

bool hide_checks(core::sqlite::Db& db, const std::set<std::string>& ids) {
  if (ids.empty()) return false;

  std::set<std::string> present;
  {
    auto st = db.prepare(
        "SELECT name FROM main.sqlite_master WHERE type='table' AND name IN ('findings', "
        "'checks_run', 'tickets')");
    while (st.step()) present.insert(st.text(0));
  }

  std::string marks;
  for (size_t k = 0; k < ids.size(); ++k) marks += k ? ",?" : "?";

  bool hit = false;
  for (const char* table : {"checks_run", "tickets"}) {
    if (!present.count(table)) continue;
    auto st = db.prepare(std::string("SELECT 1 FROM main.") + table + " WHERE check_id IN (" + marks + ") LIMIT 1");
    int i = 0;
    for (const auto& id : ids) st.bind_text(++i, id);
    if (st.step()) {
      hit = true;
      break;
    }
  }
  if (!hit) return false;

  // The identifiers stand in the view definitions as SQL text literals, in
  // the set's order.
  std::string literals;
  for (const auto& id : ids) {
    if (!literals.empty()) literals += ',';
    literals += '\'';
    for (char c : id) {
      literals += c;
      if (c == '\'') literals += '\'';
    }
    literals += '\'';
  }
  for (const char* table : {"checks_run", "findings", "tickets"}) {
    if (!present.count(table)) continue;
    db.exec(std::string("CREATE TEMP VIEW IF NOT EXISTS ") + table + " AS SELECT * FROM main." + table +
            " WHERE check_id NOT IN (" + literals + ")");
  }
  return true;
}

std::vector<std::pair<std::optional<std::string>, int64_t>> findings_per_check(core::sqlite::Db& db) {
  std::vector<std::pair<std::optional<std::string>, int64_t>> out;
  auto st = db.prepare("SELECT check_id, count(*) FROM findings GROUP BY check_id");
  while (st.step()) out.emplace_back(st.opt_text(0), st.int64(1));
  return out;
}

core::sqlite::Stmt finding_urls(core::sqlite::Db& db) { return db.prepare("SELECT check_id, url FROM findings"); }

std::vector<std::string> finding_check_ids(core::sqlite::Db& db) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT DISTINCT check_id FROM findings");
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::vector<RunState> run_states(core::sqlite::Db& db) {
  std::vector<RunState> out;
  const auto cols = db.columns_of("checks_run");
  auto has = [&cols](const char* c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); };
  if (!has("check_id")) return out;
  auto st = db.prepare(std::string("SELECT check_id, ") + (has("state") ? "state" : "''") + ", " +
                       (has("needs") ? "needs" : "''") + " FROM checks_run");
  while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2)});
  return out;
}

std::vector<TicketCheck> ticket_checks(core::sqlite::Db& db) {
  std::vector<TicketCheck> out;
  auto st = db.prepare("SELECT check_id, state FROM tickets");
  while (st.step()) out.push_back({st.opt_text(0), st.opt_text(1)});
  return out;
}

// ---- what the check base loads ----

std::optional<core::sqlite::Stmt> probe_rows(core::sqlite::Db& db) {
  return if_table(db, "probes",
                  "SELECT url, status, redirect_to, purpose, content_type, body FROM probes ORDER BY rowid");
}

std::optional<core::sqlite::Stmt> renders_by_url(core::sqlite::Db& db) {
  if (!db.table_exists("rendered")) return std::nullopt;
  const auto cols = db.columns_of("rendered");
  auto has = [&](std::string_view c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); };
  return db.prepare(std::string("SELECT url, state, ") + (has("console_errors") ? "console_errors" : "NULL") + ", " +
                    (has("final_url") ? "final_url" : "NULL") + ", " +
                    (has("audit") ? "audit IS NOT NULL AND audit<>''" : "0") + " FROM rendered ORDER BY url");
}

std::optional<std::string> rendered_audit(core::sqlite::Db& db, const std::string& url) {
  return bytes_of(db, "SELECT audit FROM rendered WHERE url=?", url);
}

std::optional<core::sqlite::Stmt> lighthouse_by_url(core::sqlite::Db& db) {
  return if_table(db, "lighthouse", "SELECT url, family, state FROM lighthouse ORDER BY url");
}

std::optional<std::string> lighthouse_report(core::sqlite::Db& db, const std::string& url) {
  return bytes_of(db, "SELECT report FROM lighthouse WHERE url=?", url);
}

std::optional<core::sqlite::Stmt> crux_by_url(core::sqlite::Db& db) {
  return if_table(db, "crux", "SELECT key, metrics FROM crux WHERE kind='url' ORDER BY key");
}

}  // namespace vekra_crawldb::stages
