// What the program and the check base read of the tables the later stages
// write: the renderer's rendered, the extra requests' probes, the Lighthouse
// stage's lighthouse and crux, the check runner's findings and checks_run,
// the tickets step's tickets. Each stage writes its own table; these are the
// readers outside it, with the views that hide chosen checks' rows from
// them.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when the table it reads is missing (the check base's
// loads at the end give none instead).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::stages {

// How many pages the renderer rendered.
int64_t rendered_count(core::sqlite::Db& db);
// How many pages the renderer tried, rendered or not (every rendered row).
int64_t rendered_tried(core::sqlite::Db& db);
// The rendered page's stored body, as its packed bytes (none when the page
// was not rendered or kept no body). Kept per connection, as it is asked for
// page after page.
std::optional<std::string> rendered_body(core::sqlite::Db& db, const std::string& url);
// The pages the renderer rendered, in no set order (a re-render skips them).
std::set<std::string> rendered_urls(core::sqlite::Db& db);
// What the renderer's summary line tells of its rendered pages: how many,
// their mean time in ms, and the sums of their same-host requests and
// console errors (each none when no page was rendered).
struct RenderedTally {
  int64_t rendered = 0;
  std::optional<double> avg_ms;
  std::optional<int64_t> same_host_requests, console_errors;
};
RenderedTally rendered_tally(core::sqlite::Db& db);
// How many rendered rows each state has, by state.
std::vector<std::pair<std::string, int64_t>> rendered_states(core::sqlite::Db& db);
// The rendered pages that loaded outside resources, in table order: url,
// ext_resources (a JSON list, never NULL or "[]"). None when the table is
// missing or was made before it kept them.
std::optional<core::sqlite::Stmt> outside_resources(core::sqlite::Db& db);

// The answers of the extra requests made for one purpose, in table order:
// the status when it is a whole number, and the body (empty when none).
struct ProbeAnswer {
  std::optional<int64_t> status;
  std::string body;
};
std::vector<ProbeAnswer> probe_answers(core::sqlite::Db& db, std::string_view purpose);
// How many probes rows each purpose has, by purpose (a NULL purpose as "").
std::vector<std::pair<std::string, int64_t>> probe_counts(core::sqlite::Db& db);

// The pages Lighthouse measured without an error, in table order.
std::vector<std::string> lighthouse_ok_urls(core::sqlite::Db& db);

// How many findings the check run stored, and how many checks it ran.
int64_t findings_count(core::sqlite::Db& db);
int64_t checks_count(core::sqlite::Db& db);

// The most characters of a checks_run text (title, acceptance, source,
// needs, state, group) its readers are given: a check's texts are a
// sentence or a few, and a crawl folder made elsewhere may hold megabytes
// in each row. A longer text is cut there, with "…" after it.
inline constexpr int CHECK_TEXT_MOST = 2000;
// The SQL expression that gives a column's text cut to CHECK_TEXT_MOST
// characters (any other value as it is), for the readers' queries.
std::string shown_text(std::string_view column);

// Check id -> title of every checks_run row (a NULL title as ""); when an id
// comes twice the later row wins.
std::map<std::string, std::string> check_titles(core::sqlite::Db& db);
// Every checks_run row's texts, in table order: check_id, title, acceptance,
// source, needs (each cut as shown_text cuts it).
core::sqlite::Stmt check_texts(core::sqlite::Db& db);
// Every finding, in table order: check_id, url, evidence, severity.
core::sqlite::Stmt findings(core::sqlite::Db& db);
// The URL of every failing finding (severity fail), in table order: url.
core::sqlite::Stmt failing_urls(core::sqlite::Db& db);
// Every finding as (check_id, url, evidence, severity), ordered by check and
// then URL in the text's byte order; stepped row by row, never held whole.
// Through hide_checks' views when the caller laid them.
core::sqlite::Stmt findings_by_check(core::sqlite::Db& db);
// Every stored finding as (check_id, url, evidence, severity, rowid), ordered
// by check and then URL, the rows of one check and URL in the order written;
// the rowid tells the order the rows were written in. It reads the table
// itself, past hide_checks' views, through the findings' index where the
// crawl has it; stepped row by row, never held whole.
core::sqlite::Stmt stored_findings_by_check(core::sqlite::Db& db);
// The distinct check ids of the findings, a NULL first, then in the text's
// byte order. Through hide_checks' views when the caller laid them.
core::sqlite::Stmt finding_ids_in_order(core::sqlite::Db& db);
// The same ids as texts (nullopt for the NULL), in the same order. Where
// the findings' index on check_id serves, each id is found by one seek past
// the one before, without reading every finding's entry.
std::vector<std::optional<std::string>> finding_ids(core::sqlite::Db& db);
// The findings of one check id (nullopt: those whose id is NULL) as
// (check_id, url, evidence, severity), by URL in the text's byte order, the
// rows of one URL in the order findings_by_check gives them. Through
// hide_checks' views when the caller laid them.
core::sqlite::Stmt findings_of_check(core::sqlite::Db& db, const std::optional<std::string>& id);
// How many findings each check id has that findings_of_check reads: the
// NULL id first, then the text ids in byte order (an id stored as a blob is
// left out, as no bound text finds it): check_id, count. A walk of the
// findings' index where the crawl has it, not of their rows. Through
// hide_checks' views when the caller laid them.
core::sqlite::Stmt findings_per_id(core::sqlite::Db& db);
// How many findings findings_of_check reads of all its ids (the rows of an
// id stored as a blob left out), and of one id (nullopt: the NULL id). The
// first counts the table's pages where no hide_checks' views lie over it,
// the second walks the findings' index. Through hide_checks' views when
// the caller laid them.
int64_t findings_listed(core::sqlite::Db& db);
int64_t findings_of_id(core::sqlite::Db& db, const std::optional<std::string>& id);
// Every finding as (check_id, url, severity) in the table's own order, one
// plain pass for figures that no order changes. Through hide_checks' views
// when the caller laid them.
core::sqlite::Stmt finding_heads_in_table_order(core::sqlite::Db& db);

// The checks that judged the crawl (found something, found it clean, or
// judged part of it); a checks_run from before its state column is read by
// its counts (findings or pages judged). Empty without the table, or when
// it has neither form.
std::set<std::string> judged_checks(core::sqlite::Db& db);

// Ticket key -> its stored state, every tickets row (values as text).
std::map<std::string, std::string> ticket_states(core::sqlite::Db& db);

// ---- what the crawl pack lists ---------------------------------------------

// Every checks_run row by check id: check_id, title, acceptance, source,
// pages_judged, pages_not_checkable, findings, needs, state, grp, the texts
// cut as shown_text cuts them; a column the table does not have yet (needs,
// state, grp) reads as ''. Throws
// core::sqlite::Error ("no such table: checks_run") without the table.
core::sqlite::Stmt check_runs(core::sqlite::Db& db);
// Every ticket, by state, then severity, then most URLs first: key,
// check_id, template, severity, urls, state.
core::sqlite::Stmt tickets_by_state(core::sqlite::Db& db);
// The page templates, most pages first: name, skeleton_hash, pages, example.
core::sqlite::Stmt templates_by_pages(core::sqlite::Db& db);
// Each page's template, in table order: url, template.
core::sqlite::Stmt url_templates(core::sqlite::Db& db);
// The same rows of each of the URLs (at most pages::AT_ONCE): url, template.
core::sqlite::Stmt url_templates_of(core::sqlite::Db& db, const std::vector<std::string>& urls);
// Each page's template fingerprint as the check run stored it, in ascending
// byte order of the URL: url, template, skeleton_hash. Throws
// core::sqlite::Error ("no such table") for a crawl checked by a version
// that did not store them (has_table tells).
core::sqlite::Stmt page_fingerprints(core::sqlite::Db& db);

// ---- check results as the check library counts them -----------------------

// Lays temporary views named findings, checks_run and tickets over those of
// the main schema's tables that exist, leaving out the rows of the given
// check ids (and the rows whose check_id is NULL), on this connection only.
// The readers here name the tables without a schema, so they read through
// the views. Nothing is laid when ids is empty or when neither checks_run nor
// tickets names one of them, so a crawl that never ran such a check pays
// nothing. Returns whether the views were laid.
bool hide_checks(core::sqlite::Db& db, const std::set<std::string>& ids);

// How many findings each check id has (none for a NULL id), in no set order.
std::vector<std::pair<std::optional<std::string>, int64_t>> findings_per_check(core::sqlite::Db& db);
// Every finding's check id and URL: check_id, url; stepped row by row.
core::sqlite::Stmt finding_urls(core::sqlite::Db& db);
// The distinct check ids of the findings (a NULL id read as ""), in no set
// order.
std::vector<std::string> finding_check_ids(core::sqlite::Db& db);
// Every checks_run row's check id, state and needs, each as text ("" for
// NULL, and for a column the table does not have yet). Empty when the table
// is missing or has no check_id column.
struct RunState {
  std::string check_id, state, needs;
  bool operator==(const RunState&) const = default;
};
std::vector<RunState> run_states(core::sqlite::Db& db);
// Every ticket's check id and state (none for NULL), in table order.
struct TicketCheck {
  std::optional<std::string> check_id, state;
  bool operator==(const TicketCheck&) const = default;
};
std::vector<TicketCheck> ticket_checks(core::sqlite::Db& db);

// ---- what the check base loads -------------------------------------------
// Each reader of a whole table gives none when the crawl has no such table
// (a crawl made before the stage existed, or one that skipped it); the
// per-page readers are kept per connection, as they are asked for page
// after page.

// Every extra request's answer, in table order: url, status, redirect_to,
// purpose, content_type, body.
std::optional<core::sqlite::Stmt> probe_rows(core::sqlite::Db& db);
// Every render, by URL: url, state, console_errors, final_url, and whether
// an in-page audit is stored (1 or 0). A column an older table does not
// have yet reads as NULL (console_errors, final_url) or 0 (the audit).
std::optional<core::sqlite::Stmt> renders_by_url(core::sqlite::Db& db);
// The rendered page's stored in-page audit, its JSON text (none when the
// page has no row or the audit is NULL). Throws core::sqlite::Error when
// the table has no audit column.
std::optional<std::string> rendered_audit(core::sqlite::Db& db, const std::string& url);
// Every Lighthouse row, by URL: url, family, state.
std::optional<core::sqlite::Stmt> lighthouse_by_url(core::sqlite::Db& db);
// The page's stored Lighthouse report, as its packed bytes (none when the
// page has no row or the report is NULL).
std::optional<std::string> lighthouse_report(core::sqlite::Db& db, const std::string& url);
// The field data of single URLs (kind url), by URL: key, metrics (their
// JSON text).
std::optional<core::sqlite::Stmt> crux_by_url(core::sqlite::Db& db);

}  // namespace vekra_crawldb::stages
