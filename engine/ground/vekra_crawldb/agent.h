// What the agent server's tools read of a crawl: counts of the tables that
// tell which stages ran, the pages listed with their filters and paged in
// SQL, everything stored about one URL, the findings and the checks that
// ran, the tickets and the page templates. Rows come back as stored (text,
// integer, float or null), in the column order each reader names.
//
// The connection is the caller's, read-only, with the retired checks hidden
// (temporary views over findings, checks_run and tickets), so every read
// here names those tables unqualified and sees only current checks.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when a table it reads is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::agent {

using core::sqlite::Row;

// Whether the main schema holds an object (table, view, index or trigger)
// of exactly that name; temporary views do not count.
bool has(core::sqlite::Db& db, std::string_view name);

// Row counts of the tables that tell what ran on a crawl.
enum class Table { Urls, ChecksRun, Tickets, Rendered, Findings };
int64_t count(core::sqlite::Db& db, Table t);
// Tickets whose state is exactly 'open'.
int64_t open_tickets(core::sqlite::Db& db);

// ---- pages ------------------------------------------------------------------

struct PageFilter {
  std::optional<int64_t> status;
  bool html_only = true;
  std::optional<bool> indexable;  // true: indexable only; false: not indexable; none: either
  std::string like;               // r.url LIKE this pattern; empty: no path condition
  std::string tpl;                // the page template; empty: any (needs url_templates)
};
// The number of matching responses.
int64_t pages_total(core::sqlite::Db& db, const PageFilter& f);
// One page of them by URL: url, status, title, canonical, robots, h1, size,
// and the number of links to the URL whose rel is the empty text.
std::vector<Row> pages(core::sqlite::Db& db, const PageFilter& f, int64_t limit, int64_t offset);

// ---- one URL ------------------------------------------------------------------

// responses: url, status, content_type, size, ms, redirect_to, title,
// description, canonical, robots, h1.
std::optional<Row> response(core::sqlite::Db& db, const std::string& url);
// urls: kind, depth, state, reason.
std::optional<Row> frontier(core::sqlite::Db& db, const std::string& url);
int64_t inlinks(core::sqlite::Db& db, const std::string& url);
// At most `n` linking pages: src, anchor (in the database's order).
std::vector<Row> inlink_sources(core::sqlite::Db& db, const std::string& url, int n);
int64_t outlinks(core::sqlite::Db& db, const std::string& url);
// The URL's page template; none without a row (the Value may be null).
std::optional<core::sqlite::Value> url_template(core::sqlite::Db& db, const std::string& url);
// findings of the URL: check_id, evidence, severity.
std::vector<Row> url_findings(core::sqlite::Db& db, const std::string& url);
// rendered: state, wait_mode, ms, console_errors, same_host_requests,
// third_party_requests, blocked_requests.
std::optional<Row> url_render(core::sqlite::Db& db, const std::string& url);
// alerts rows of the URL, whatever crawl they name: rule, before, after, severity.
std::vector<Row> url_alerts(core::sqlite::Db& db, const std::string& url);

// ---- findings and checks --------------------------------------------------------

struct FindingFilter {
  std::string check_id;  // empty: any
  std::string url;       // empty: any
  std::string tpl;       // empty: any (needs url_templates)
};
int64_t findings_total(core::sqlite::Db& db, const FindingFilter& f);
// check_id, url, evidence, severity by check and URL (the rows of one
// check and URL in the order written).
std::vector<Row> findings(core::sqlite::Db& db, const FindingFilter& f, int64_t limit, int64_t offset);
// The same page placed by the filter's per-check counts as
// findings_per_check gave them: with the findings' index it reads only the
// page's rows, check by check.
std::vector<Row> findings(core::sqlite::Db& db, const FindingFilter& f, const std::vector<Row>& per_check,
                          int64_t limit, int64_t offset);
// check_id and the number of matching findings, one row per check, by
// check_id.
std::vector<Row> findings_per_check(core::sqlite::Db& db, const FindingFilter& f);
// checks_run: check_id, title, acceptance, source (table order).
std::vector<Row> check_definitions(core::sqlite::Db& db);
// checks_run: check_id, title, acceptance, source, needs, pages_judged,
// pages_not_checkable, findings, by check_id.
std::vector<Row> checks_catalogue(core::sqlite::Db& db);

// ---- tickets and templates --------------------------------------------------------

struct TicketFilter {
  std::optional<std::string> state;  // none: any state
  std::string check_id;              // empty: any
  std::string key;                   // empty: any
};
int64_t tickets_total(core::sqlite::Db& db, const TicketFilter& f);
// key, check_id, template, severity, urls, state: most URLs first, then by key.
std::vector<Row> tickets(core::sqlite::Db& db, const TicketFilter& f, int64_t limit, int64_t offset);
// templates: name, skeleton_hash, pages, example, most pages first.
std::vector<Row> templates(core::sqlite::Db& db);

}  // namespace vekra_crawldb::agent
