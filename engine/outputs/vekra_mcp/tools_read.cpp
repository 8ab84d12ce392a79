// The read-only tools: the crawl list and summary, pages, one page,
// findings, the checks catalogue, tickets, alerts and templates. Each
// answer about a crawl starts with its header (which crawl, which site,
// when its pages were fetched, in which mode); page texts are cut by cap.
#include <algorithm>
#include <filesystem>
#include <list>
#include <mutex>

#include "core/json.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_mcp/tools.h"
#include "vekra_mcp/vekra_mcp.h"

namespace vekra_mcp::detail {

namespace fs = std::filesystem;
namespace agent = vekra_crawldb::agent;
using core::sqlite::Row;

namespace {

// The longest path_prefix the pages tool takes, in bytes: with the start
// URL before it, the pattern stays within the database's LIKE bound.
constexpr int64_t MAX_PATH_PREFIX = 40'000;

// Answers read columns by position, so the order in which a query in agent selects its columns is
// part of its contract: a column moved there shifts values into the wrong JSON key here without
// any error.
Json v(const Row& r, size_t i) { return value_json(r.at(i)); }
// The same column after cap. It is used for text such as titles, anchors and evidence, while v
// serves numbers, states and identifiers that must come back whole.
std::string c(const Row& r, size_t i) { return cap(v(r, i)); }

// A key of a JSON object, or null.
Json member(const Json& o, const char* key) {
  // A value that is not an object gives null instead of throwing, so crawl_list can ask a ledger
  // of the wrong shape for its keys and still list the crawl.
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? Json(nullptr) : *it;
}

// The text of an optional argument, "" for null or absent.
std::string text_arg(const Args& a, const char* name) {
  // A value of another type also ends as "", so callers cannot tell an empty filter from an absent
  // one; both mean that no filter is set.
  const Json x = arg(a, name, nullptr);
  return x.is_string() ? x.get<std::string>() : "";
}

// The template a filter names ("" for none); a crawl without templates
// refuses one.
std::string template_arg(const Args& a, core::sqlite::Db& db) {
  std::string tpl = text_arg(a, "template");
  // The table is only needed when a filter was given, so a crawl without templates still answers
  // unfiltered calls.
  if (!tpl.empty() && !agent::has(db, "url_templates"))
    throw ToolError("this crawl has no templates yet: run the tickets module on it");
  return tpl;
}

// The paging members of a listing's answer, in this order: how many there
// are (under `total_key`), how many this answer holds, from where, and how
// many are left after it.
void paging(Json& out, const char* total_key, int64_t total, int64_t offset, int64_t returned) {
  out[total_key] = total;
  out["returned"] = returned;
  out["offset"] = offset;
  // With a total of 120, offset 50 and 50 returned, 20 are left. An offset of 500 returns none and
  // would give -380, which the lower bound turns into 0.
  out["more"] = std::max<int64_t>(0, total - offset - returned);
}

// Refuses a check identifier that no check of the crawl has, as an
// unknown argument is refused ("" is none and passes).
void known_check(core::sqlite::Db& db, const std::string& id) {
  if (id.empty()) return;
  // Without a checks_run table no identifier can be known, so control drops to the throw. A
  // definition whose identifier is not text is passed over.
  if (agent::has(db, "checks_run"))
    for (const Row& r : agent::check_definitions(db))
      if (const Json cid = value_json(r.at(0)); cid.is_string() && cid.get<std::string>() == id) return;
  throw ToolError("no check " + id + " on this crawl; checks_catalogue lists its checks");
}

Json read_json(const fs::path& file) { return core::json::load_file(file.string()); }

bool present(const fs::path& p) {
  // The error_code overload reports a failed lookup as absent instead of throwing, so an
  // unreachable path reads like a missing file.
  std::error_code ec;
  return fs::exists(p, ec);
}

// Why a crawl's findings and its tickets are not the crawl's own ("" for
// each that is): its checks were stopped or did not finish (so what they
// stored is none or a part, never a count of 0 to trust), or the tickets
// step did not finish. The CLI refuses such a crawl's findings the same way.
// `held` is set when such a crawl's database holds a run of the checks all
// the same (an earlier run's, rolled back into place when a later one was
// killed, or a part): its findings are given, with that note beside them.
struct Unfinished {
  // When held is set, findings is set too. A caller must therefore test held first, or it would
  // refuse findings that are meant to be given with their note.
  std::string findings, tickets, held;
};
// Sorts the crawl into the first case that fits, from the settings in its database and whether a
// job is running on it. The order matters: a running job has to be told apart from a failed step
// before the failed step is judged. If no case fits, all three texts stay empty and the callers
// serve the data as the crawl's own.
Unfinished unfinished(core::sqlite::Db& db, const std::string& run, bool running) {
  namespace keys = vekra_crawldb::settings;
  // A missing setting and an empty one read the same, so each test below only asks whether there
  // is text.
  const std::string failed = keys::get(db, keys::FAILED_STEP).value_or("");
  const std::string stopped = keys::get(db, keys::STOPPED).value_or("");
  const std::string checks_stopped = keys::get(db, keys::CHECKS_STOPPED).value_or("");
  const std::string readable = "; what it fetched can be read with pages and page";
  Unfinished u;
  // A failed step recorded while a job is running is taken as work still under way, not as a
  // failure. Running alone is not enough: without a recorded step the later cases decide.
  if (running && !failed.empty()) {
    u.findings = u.tickets =
        "The checks of this crawl are running now, so its findings and tickets are not all there yet" + readable +
        "; ask again once list_crawls shows it is no longer running";
  } else if (failed == "tickets") {
    // Only the tickets text is set. The checks did finish in this case, so findings stays empty
    // and the findings are served without a note.
    u.tickets = keys::failed_step_sentence(failed, run) + readable;
  } else if (!failed.empty() || !checks_stopped.empty()) {
    // Either stop setting selects the "stopped" wording. The text in brackets comes from the
    // crawl's own stop when there is one and otherwise from that of the checks; with neither, the
    // wording says that they failed or were ended.
    const std::string why =
        !checks_stopped.empty() || !stopped.empty()
            ? "The checks of this crawl were stopped before they finished (the crawl was stopped " +
                  (stopped.empty() ? checks_stopped : stopped) + "), so its findings and tickets are not all there"
            : "The checks of this crawl did not finish (they failed or were ended), so its findings and tickets are "
              "not all there";
    u.findings = u.tickets = why + readable + "; " + keys::checks_again(run);
    // The table test comes first, so rows are only counted in a table that exists. One row in
    // checks_run is enough for held, even when the run it belongs to is partial.
    if (agent::has(db, "checks_run") && agent::count(db, agent::Table::ChecksRun) > 0)
      u.held = keys::held_findings_note(run, !checks_stopped.empty());
  } else if (!stopped.empty() && (!agent::has(db, "checks_run") || agent::count(db, agent::Table::ChecksRun) == 0)) {
    // This case needs a stopped crawl with no row in checks_run. If the checks were run on it
    // later and finished, it does not come here and its findings are served normally.
    u.findings = u.tickets = "The checks did not run on this crawl (it was stopped " + stopped +
                             " before them), so it has no findings or tickets" + readable +
                             "; run them with Run the Checks on the crawl in Vekra";
  }
  return u;
}

}  // namespace

// ---- list_crawls and crawl_summary --------------------------------------------------------

Json crawl_list(const Setup& s) {
  std::error_code ec;
  // A runs folder that does not exist yet is an empty list, not an error.
  if (!fs::is_directory(s.runs, ec)) return Json::array();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.runs)) names.push_back(e.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted to visit the crawls the
  // same way each time.
  std::sort(names.begin(), names.end());
  std::vector<std::pair<double, Json>> rows;
  for (const auto& name : names) {
    // Folders whose names start with an underscore or a dot are not taken as crawls, even if they
    // hold a database.
    if (name.empty() || name[0] == '_' || name[0] == '.') continue;
    if (!present(s.runs / name / "crawl.sqlite")) continue;
    // Stands in for the row of a crawl that cannot be read. Its time of 0 puts it before the dated
    // crawls, so the last row stays the latest one. It carries crawl_id, which the sort below
    // reads, and no ran list, which is how checks_catalogue knows to skip it.
    auto failed = [&](const std::exception& e) {
      rows.emplace_back(0.0, Json{{"crawl_id", name},
                                  {"error", "this crawl's database can't be read (" + core::text::valid_utf8(e.what()) +
                                                "); the other crawls are listed"}});
    };
    // Declared outside the first try because the second one goes on using both.
    core::sqlite::Db db;
    Json led;
    try {
      // One crawl never holds up the list of the others.
      db = db_of(s.runs, name, vekra_crawldb::LISTING_WAIT);
      // The result is dropped on purpose: reading the settings here makes a database that opens
      // but cannot be read fail inside this try, before a row is begun.
      vekra_crawldb::settings::values(db);
      led = ledger(s.runs, name);
    } catch (const std::exception& e) {
      failed(e);
      continue;
    }
    // The row joins the list as the last step of this block, so a failure on the way leaves no
    // half-built row: the crawl gets its full row or its error row.
    try {
      // The names in this list are read by code as well: checks_catalogue looks for "checks" to
      // find the latest crawl with checks, so a change of that word has to be made in both places.
      Json ran = Json::array();
      if (agent::has(db, "checks_run") && agent::count(db, agent::Table::ChecksRun) > 0) ran.push_back("checks");
      if (agent::has(db, "tickets") && agent::count(db, agent::Table::Tickets) > 0) ran.push_back("tickets");
      // Alerts are recognised by their events file, not by a table, and the alerts tool makes the
      // same test before it answers.
      if (present(s.runs / name / "alerts" / "events.json")) ran.push_back("alerts");
      if (agent::has(db, "rendered") && agent::count(db, agent::Table::Rendered) > 0) ran.push_back("render");
      Json row = head(name, db);
      row["urls"] = agent::count(db, agent::Table::Urls);
      row["html_200"] = member(led, "html_200");
      row["completeness"] = member(led, "completeness_score");
      const Json mode = row["mode"];
      // A mode that is not text is passed on as "", while crawl_summary passes "full" in that
      // case. An empty note counts as none, so the key is left out.
      if (auto note = completeness_note(mode.is_string() ? mode.get<std::string>() : "", led); note && !note->empty())
        row["completeness_note"] = *note;
      row["ran"] = std::move(ran);
      row["running"] = job_of(s.runs, name).has_value();
      // A start time that is missing or is not a number stays 0, which places the crawl among the
      // first rows instead of dropping it.
      double t = 0;
      if (auto st = vekra_crawldb::settings::text_of(db, vekra_crawldb::settings::STARTED_AT); st && !st->empty())
        t = core::text::parse_number(*st).value_or(0);
      rows.emplace_back(t, std::move(row));
    } catch (const std::exception& e) {
      failed(e);
    }
  }
  // Oldest first, with ties settled by crawl_id. The order is relied on: the tool's description
  // promises that the last row is the latest, and checks_catalogue takes the last match. Every row
  // needs a crawl_id of text, since the comparison reads it from error rows too.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second["crawl_id"].template get<std::string>() < b.second["crawl_id"].template get<std::string>();
  });
  Json out = Json::array();
  for (auto& [t, row] : rows) out.push_back(std::move(row));
  return out;
}

// Shared by every tool built in this file. A tool that writes, deletes or starts something must
// bring its own hints, since these tell the client that a call changes nothing and may be
// repeated.
std::vector<Hint> reads_only() {
  return {{"read_only_hint", true}, {"destructive_hint", false}, {"idempotent_hint", true}, {"open_world_hint", false}};
}

// The handler keeps a reference to the server, as do the other tools of this file, so the server
// must outlive the Tool. The setup is asked for at each call, not once when the tool is built.
Tool list_crawls(Server& s) {
  return {"list_crawls",
          "The stored crawls on this machine, oldest first (the last one is the latest): site, date, mode (full, "
          "sample or watch), pages, completeness (with completeness_note saying why when there is none), what ran on "
          "each (checks, tickets, alerts, render), and whether it is running now. Reads files only.",
          {},
          reads_only(),
          [&s](const Args&, Call&) { return crawl_list(s.setup()); }};
}

// Joins three sources: the ledger file, counts from the database and the alerts file. Parts whose
// table or file does not exist are left out of the answer, so a missing key means "not run" and a
// 0 means "run, nothing found".
Tool crawl_summary(Server& s) {
  return {"crawl_summary",
          "One crawl's ledger and counts: URLs by state, HTML 200 pages, failed, sitemap URLs, completeness score, "
          "bodies stored, seconds, plus findings, open tickets and alert events if they exist. Reads files only.",
          {required("crawl_id")},
          reads_only(),
          [&s](const Args& a, Call&) {
            const std::string id = a["crawl_id"].get<std::string>();
            const fs::path& runs = s.setup().runs;
            core::sqlite::Db db = db_of(runs, id);
            const Json led = ledger(runs, id);
            // Tested here because member would quietly give null for every key, and the summary
            // would then look like a crawl with an empty ledger.
            if (!led.is_object()) throw core::Error("ValueError", "ledger.json is not a JSON object");
            Json copy = Json::object();
            // The two URL lists are left out of the copy, as they can be as long as the crawl;
            // only their lengths are given, taken below from the untouched ledger.
            for (auto it = led.begin(); it != led.end(); ++it)
              if (it.key() != "sitemap_only" && it.key() != "crawl_only") copy[it.key()] = it.value();
            Json out = head(id, db);
            const Json mode = out["mode"];
            out["ledger"] = copy;
            if (auto note = completeness_note(mode.is_string() ? mode.get<std::string>() : "full", copy);
                note && !note->empty())
              out["completeness_note"] = *note;
            // A key that is missing or is not an array counts as 0.
            auto length = [&](const char* key) -> int64_t {
              const Json x = member(led, key);
              return x.is_array() ? static_cast<int64_t>(x.size()) : 0;
            };
            out["sitemap_only_count"] = length("sitemap_only");
            out["crawl_only_count"] = length("crawl_only");
            // Counts of checks or tickets that did not finish are not given
            // as the crawl's: the answer says what was stopped instead.
            const Unfinished u = unfinished(db, id, job_of(s.setup().runs, id).has_value());
            // Held is tested first because findings is set alongside it; the other way round, the
            // count would never be given for such a crawl.
            if (!u.held.empty()) {
              out["findings"] = agent::count(db, agent::Table::Findings);
              out["findings_note"] = u.held;
            } else if (!u.findings.empty()) {
              // Only the note is given here. The missing findings key keeps a partial count from
              // being read as a result.
              out["findings_note"] = u.findings;
            } else if (agent::has(db, "findings")) {
              out["findings"] = agent::count(db, agent::Table::Findings);
            }
            // Findings and tickets often share one refusal, which is then given once, under
            // findings_note. When held took that place, the tickets' refusal has not been said yet
            // and is added.
            if (!u.tickets.empty()) {
              // Beside findings given with their note, the tickets' own refusal.
              if (u.tickets != u.findings || !u.held.empty()) out["tickets_note"] = u.tickets;
            } else if (agent::has(db, "tickets")) {
              out["tickets_open"] = agent::open_tickets(db);
            }
            const fs::path events = crawl_dir(runs, id) / "alerts" / "events.json";
            if (present(events)) {
              const Json e = read_json(events);
              // An array or an object counts its members; any other JSON value counts as one
              // event.
              out["alert_events"] = e.is_array() || e.is_object() ? e.size() : 1;
            }
            return out;
          }};
}

// ---- pages and page -----------------------------------------------------------------------

Tool pages(Server& s) {
  // One PageFilter serves both the total and the rows, so total, returned and more always speak of
  // the same set of pages. A new filter argument belongs in that struct, not in a test on the rows
  // afterwards, which would make the paging figures wrong.
  return {"pages",
          "Pages of a crawl, filtered: status, html_only, indexable (200, HTML, no noindex, canonical self or empty), "
          "template, path_prefix. Paged: limit defaults to 50, caps at 500, 0 gives every page; the answer says how "
          "many "
          "more exist. " +
              std::string(DATA_NOTE),
          {required("crawl_id"), optional("status", Type::Integer, nullptr, true),
           optional("html_only", Type::Boolean, true), optional("indexable", Type::Boolean, nullptr, true),
           optional("template", Type::String, nullptr, true), optional("path_prefix", Type::String, nullptr, true),
           optional("limit", Type::Integer, 50), optional("offset", Type::Integer, 0)},
          reads_only(),
          [&s](const Args& a, Call&) {
            // The limit and offset are brought into range before the crawl is opened; a limit
            // above 500 becomes 500.
            const int64_t limit = clamp_limit(arg(a, "limit", 50), 500);
            const int64_t offset = clamp_offset(arg(a, "offset", 0));
            const std::string id = a["crawl_id"].get<std::string>();
            core::sqlite::Db db = db_of(s.setup().runs, id);
            agent::PageFilter f;
            if (const Json st = arg(a, "status", nullptr); !st.is_null()) {
              // As the command line's --status: an HTTP status is 100 to 599.
              f.status = whole(st);
              // A value that is not a whole number leaves the status empty, and that is tested
              // before the status is read. 100 and 599 pass, 99 and 600 are refused.
              if (!f.status || *f.status < 100 || *f.status > 599)
                throw ToolError("status must be an HTTP status from 100 to 599, such as 200 or 404, not " +
                                core::json::dumps(st));
            }
            f.html_only = arg(a, "html_only", true).get<bool>();
            // This filter has three states: true keeps indexable pages, false keeps the others,
            // and null leaves it unset so that both kinds are listed.
            if (const Json ix = arg(a, "indexable", nullptr); ix.is_boolean()) f.indexable = ix.get<bool>();
            if (const std::string prefix = text_arg(a, "path_prefix"); !prefix.empty()) {
              // A longer prefix is said to be too long, not the crawl unreadable.
              if (static_cast<int64_t>(prefix.size()) > MAX_PATH_PREFIX)
                throw ToolError("path_prefix is " + core::text::group_thousands(static_cast<int64_t>(prefix.size())) +
                                " bytes long: a path prefix may have at most " +
                                core::text::group_thousands(MAX_PATH_PREFIX) + "; give a shorter one");
              // Trailing slashes of the start URL are removed, so the prefix must bring its own
              // leading slash: a start URL ending in "/" with the prefix "/blog/" matches one
              // slash before "blog", not two. If no start URL is stored, the pattern is just the
              // prefix and the percent sign.
              std::string start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START).value_or("");
              while (!start.empty() && start.back() == '/') start.pop_back();
              f.like = start + prefix + "%";
            }
            f.tpl = template_arg(a, db);
            // Counted over the whole filter, without limit or offset, so the total stays the same
            // from one page of the listing to the next.
            const int64_t total = agent::pages_total(db, f);
            Json rows = Json::array();
            for (const Row& r : agent::pages(db, f, limit, offset))
              rows.push_back({{"url", v(r, 0)},
                              {"status", v(r, 1)},
                              {"title", c(r, 2)},
                              {"canonical", c(r, 3)},
                              {"robots", c(r, 4)},
                              {"h1", c(r, 5)},
                              {"size", v(r, 6)},
                              {"inlinks", v(r, 7)}});
            Json out = head(id, db);
            // The size is read here, before the rows are moved into the answer two steps below;
            // after the move it could no longer be relied on.
            paging(out, "total", total, offset, static_cast<int64_t>(rows.size()));
            out["note"] = DATA_NOTE;
            out["pages"] = std::move(rows);
            return out;
          }};
}

// Each block adds its part only if the crawl has the table for it. In the findings and alerts keys
// an empty list means that nothing was stored for this URL, while a missing key means that the
// crawl has no such table.
Tool page(Server& s) {
  return {"page",
          "One URL of a crawl: its fields, state, template, inlinks (count and 10 sources), findings, alerts and "
          "render state. " +
              std::string(DATA_NOTE),
          {required("crawl_id"), required("url")},
          reads_only(),
          [&s](const Args& a, Call&) {
            const std::string id = a["crawl_id"].get<std::string>();
            const std::string url = a["url"].get<std::string>();
            core::sqlite::Db db = db_of(s.setup().runs, id);
            const auto resp = agent::response(db, url);
            const auto fr = agent::frontier(db, url);
            Json out = head(id, db);
            out["url"] = url;
            // A URL can be in the frontier without a response, for instance when it was not
            // fetched. Either one counts as found, and an unknown URL is answered with found
            // false, not refused.
            out["found"] = resp.has_value() || fr.has_value();
            if (fr)
              out["ledger"] = {{"kind", v(*fr, 0)}, {"depth", v(*fr, 1)}, {"state", v(*fr, 2)}, {"reason", v(*fr, 3)}};
            if (resp) {
              // Column 0 of the response row is not given, so the positions start at 1.
              const Row& r = *resp;
              out["response"] = {{"status", v(r, 1)},      {"content_type", v(r, 2)}, {"size", v(r, 3)},
                                 {"ms", v(r, 4)},          {"redirect_to", v(r, 5)},  {"title", c(r, 6)},
                                 {"description", c(r, 7)}, {"canonical", c(r, 8)},    {"robots", c(r, 9)},
                                 {"h1", c(r, 10)}};
              // This is the full count, while the list of sources stops at 10; the two differ on
              // well-linked pages.
              out["inlinks"] = agent::inlinks(db, url);
              Json sources = Json::array();
              for (const Row& l : agent::inlink_sources(db, url, 10))
                sources.push_back({{"from", v(l, 0)}, {"anchor", c(l, 1)}});
              out["inlink_sources"] = std::move(sources);
              out["outlinks"] = agent::outlinks(db, url);
            }
            if (agent::has(db, "url_templates")) {
              const auto t = agent::url_template(db, url);
              // Null says that the crawl has templates but none for this URL.
              out["template"] = t ? value_json(*t) : Json(nullptr);
            }
            if (agent::has(db, "findings")) {
              Json list = Json::array();
              // The query gives the evidence before the severity, hence position 2 for severity
              // and 1 for evidence.
              for (const Row& f : agent::url_findings(db, url))
                list.push_back({{"check", v(f, 0)}, {"severity", v(f, 2)}, {"evidence", c(f, 1)}});
              out["findings"] = std::move(list);
            }
            if (agent::has(db, "rendered")) {
              // Unlike the findings, a URL without a render row gets no key at all, even when
              // other pages of the crawl were rendered.
              if (const auto r = agent::url_render(db, url))
                out["render"] = {
                    {"state", v(*r, 0)},           {"wait_mode", v(*r, 1)},          {"ms", v(*r, 2)},
                    {"console_errors", v(*r, 3)},  {"same_host_requests", v(*r, 4)}, {"third_party_requests", v(*r, 5)},
                    {"blocked_requests", v(*r, 6)}};
            }
            if (agent::has(db, "alerts")) {
              Json list = Json::array();
              for (const Row& r : agent::url_alerts(db, url))
                list.push_back({{"rule", v(r, 0)}, {"before", c(r, 1)}, {"after", c(r, 2)}, {"severity", v(r, 3)}});
              out["alerts"] = std::move(list);
            }
            db.close();
            out["note"] = DATA_NOTE;
            return out;
          }};
}

// ---- findings and the checks catalogue --------------------------------------------------------------

namespace {

// The per-check counts of the findings a filter matches, kept for the crawl
// file as it stood when they were counted: paging through the findings asks
// the same counts on every page, and counting them reads every matching
// finding. A change to the file (its size or time, or its write-ahead log's)
// counts them again. Holds the last few filters of any crawl.
class FindingCounts {
 public:
  // Returns a copy, so the caller's rows stay valid when the entry is pushed out or another thread
  // uses the list.
  std::vector<Row> of(const fs::path& file, const agent::FindingFilter& f, core::sqlite::Db& db) {
    // The key is taken before counting. If the file changes while the rows are counted, the entry
    // stays under the old stamp and the next call, which sees the new stamp, counts again.
    const std::string key = key_of(file, f);
    {
      // The lock covers the lookup only and is released before the query, so a slow count does not
      // hold up calls that find theirs in the list.
      std::lock_guard lock(mu_);
      for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->first == key) {
          // Splice relinks the found node at the front without copying its rows. That keeps the
          // list in order of last use, which the removal below depends on.
          kept_.splice(kept_.begin(), kept_, it);
          return kept_.front().second;
        }
    }
    // Two threads that miss the same key at once both count and both insert. That does no harm:
    // the lookup stops at the first match, and the spare entry drops off the end in time.
    std::vector<Row> rows = agent::findings_per_check(db, f);
    std::lock_guard lock(mu_);
    kept_.emplace_front(key, rows);
    // Each call adds at most one entry, so removing one is enough: the 17th pushes out the one
    // unused for longest.
    if (kept_.size() > KEEP) kept_.pop_back();
    return rows;
  }

 private:
  static constexpr size_t KEEP = 16;

  // Gives the size and the write time joined by "@", or "-" for a file that cannot be read. A
  // write-ahead log that appears or goes away therefore changes the key as well.
  static std::string stamp(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec) return "-";
    const auto t = fs::last_write_time(p, ec);
    // The second call resets the error code, so this tests the write time alone; if it cannot be
    // read, the stamp still holds the size.
    return std::to_string(size) + "@" + std::to_string(ec ? 0 : t.time_since_epoch().count());
  }
  // Every field of the filter that affects the counts must be in the key. A field added to
  // FindingFilter and used by the query but missing here would bring back the counts of another
  // filter.
  static std::string key_of(const fs::path& file, const agent::FindingFilter& f) {
    std::string k = file.string();
    // The zero byte before each part keeps neighbours apart: check "ab" with url "c" and check "a"
    // with url "bc" would otherwise give the same key.
    for (const std::string& part : {stamp(file), stamp(file.string() + "-wal"), f.check_id, f.url, f.tpl}) {
      k += '\0';
      k += part;
    }
    return k;
  }

  // Guards kept_; every access to the list happens with it held.
  std::mutex mu_;
  std::list<std::pair<std::string, std::vector<Row>>> kept_;  // the most recent first
};

// One store for the whole process, made on the first call. The language makes that first
// construction safe across threads, and the file path in the key keeps the crawls apart.
FindingCounts& finding_counts() {
  static FindingCounts counts;
  return counts;
}

}  // namespace

Tool findings(Server& s) {
  return {
      "findings",
      "Findings of the Vekra checks on a crawl, filtered by check_id, template or url, paged (limit defaults to 50, "
      "caps at 500; 0 gives every finding). by_check gives every flagged check with its title and page count, most "
      "pages first, so a "
      "summary by check needs no other call; each finding carries the check's title, acceptance line and source. " +
          std::string(DATA_NOTE),
      {required("crawl_id"), optional("check_id", Type::String, nullptr, true),
       optional("template", Type::String, nullptr, true), optional("url", Type::String, nullptr, true),
       optional("limit", Type::Integer, 50), optional("offset", Type::Integer, 0)},
      reads_only(),
      [&s](const Args& a, Call&) {
        const int64_t limit = clamp_limit(arg(a, "limit", 50), 500);
        const int64_t offset = clamp_offset(arg(a, "offset", 0));
        const std::string id = a["crawl_id"].get<std::string>();
        core::sqlite::Db db = db_of(s.setup().runs, id);
        const Unfinished u = unfinished(db, id, job_of(s.setup().runs, id).has_value());
        // A crawl with unfinished checks is refused unless held is set; then the call goes on and
        // the note is added to the answer at the end.
        if (u.held.empty() && !u.findings.empty()) throw ToolError(u.findings);
        if (!agent::has(db, "findings")) throw ToolError("no checks ran on this crawl yet");
        agent::FindingFilter f;
        f.check_id = text_arg(a, "check_id");
        // Tested before anything is counted, so a mistyped identifier is an error and not an
        // answer with a total of 0, which would read as a check that found nothing.
        known_check(db, f.check_id);
        f.url = text_arg(a, "url");
        f.tpl = template_arg(a, db);
        // The total is the sum of the per-check counts (a null check among them).
        const std::vector<Row> per_check_rows =
            finding_counts().of(crawl_dir(s.setup().runs, id) / "crawl.sqlite", f, db);
        int64_t total = 0;
        // Counts of 30, 12 and 3 for a null check give a total of 45, without a second query over
        // the findings.
        for (const Row& r : per_check_rows) total += std::get<int64_t>(r.at(1));
        // The counts handed over here must come from the same filter f, as they do above.
        const auto page_rows = agent::findings(db, f, per_check_rows, limit, offset);
        // Title, acceptance and source by check identifier, used for by_check and again for each
        // finding listed. Loading them once saves a lookup in the database per finding.
        std::map<std::string, Json> defs;
        for (const Row& r : agent::check_definitions(db))
          defs[value_json(r.at(0)).is_string() ? value_json(r.at(0)).get<std::string>() : cap(v(r, 0))] = {
              {"title", v(r, 1)}, {"acceptance", c(r, 2)}, {"source", v(r, 3)}};
        Json per_check = Json::object();
        std::vector<std::pair<std::string, int64_t>> counts;
        for (const Row& r : per_check_rows) {
          const std::string cid = cap(v(r, 0));
          const int64_t n = std::get<int64_t>(r.at(1));
          per_check[cid] = n;
          counts.emplace_back(cid, n);
        }
        // Most pages first, then by identifier so the order is the same on every call: a and b
        // with 12 each and c with 30 come out as c, a, b.
        std::sort(counts.begin(), counts.end(), [](const auto& x, const auto& y) {
          return x.second != y.second ? x.second > y.second : x.first < y.first;
        });
        Json by_check = Json::array();
        for (const auto& [cid, n] : counts) {
          // A check without a definition keeps its count and gets a null title, so the pages in
          // by_check still add up to the total.
          auto d = defs.find(cid);
          by_check.push_back(
              {{"check", cid}, {"title", d == defs.end() ? Json(nullptr) : d->second["title"]}, {"pages", n}});
        }
        Json list = Json::array();
        for (const Row& r : page_rows) {
          Json item = {{"check", v(r, 0)}, {"url", v(r, 1)}, {"evidence", c(r, 2)}, {"severity", v(r, 3)}};
          // Copies title, acceptance and source into the finding. Their names do not meet those
          // already in the item; a new definition key named "severity", say, would overwrite the
          // finding's own.
          if (auto d = defs.find(cap(v(r, 0))); d != defs.end())
            for (auto it = d->second.begin(); it != d->second.end(); ++it) item[it.key()] = it.value();
          list.push_back(std::move(item));
        }
        Json out = head(id, db);
        paging(out, "total", total, offset, static_cast<int64_t>(list.size()));
        out["per_check"] = std::move(per_check);
        out["by_check"] = std::move(by_check);
        out["note"] = DATA_NOTE;
        // Tells the reader that these findings come from a run that is not the crawl's finished
        // one.
        if (!u.held.empty()) out["findings_note"] = u.held;
        out["findings"] = std::move(list);
        return out;
      }};
}

// Loads the whole catalogue once and then answers in one of three shapes: one check in full, the
// flagged checks in full, or every check in short form. A check_id wins over flagged_only, because
// its branch returns first.
Tool checks_catalogue(Server& s) {
  return {"checks_catalogue",
          "The Vekra checks on a crawl (or the latest crawl with checks) with their title, acceptance line, source, "
          "what they need, and how many pages they judged, could not judge, and flagged. By default only the checks "
          "that flagged something, most flags first; flagged_only false lists every implemented check by title only "
          "(several hundred), check_id gives one check in full. Reads files only.",
          {optional("crawl_id", Type::String, nullptr, true), optional("flagged_only", Type::Boolean, true),
           optional("check_id", Type::String, nullptr, true)},
          reads_only(),
          [&s](const Args& a, Call&) {
            std::string id = text_arg(a, "crawl_id");
            if (id.empty()) {
              // Rows of crawls whose database cannot be read carry no ran list: they are passed over.
              for (const Json& row : crawl_list(s.setup())) {
                const Json ran = member(row, "ran");
                // There is no break on purpose: the list runs from oldest to latest, so each match
                // replaces the one before and the last one left is the latest crawl with checks.
                if (ran.is_array() && std::find(ran.begin(), ran.end(), Json("checks")) != ran.end())
                  id = row["crawl_id"].get<std::string>();
              }
              if (id.empty()) throw ToolError("no crawl has checks yet");
            }
            core::sqlite::Db db = db_of(s.setup().runs, id);
            Json out = head(id, db);
            // Needed for a crawl named by the caller; one chosen by the loop above is already
            // known to have rows in this table.
            if (!agent::has(db, "checks_run")) throw ToolError("no checks ran on this crawl yet");
            Json rows = Json::array();
            for (const Row& r : agent::checks_catalogue(db))
              rows.push_back({{"check_id", v(r, 0)},
                              {"title", v(r, 1)},
                              {"acceptance", c(r, 2)},
                              {"source", v(r, 3)},
                              {"needs", v(r, 4)},
                              {"pages_judged", v(r, 5)},
                              {"pages_not_checkable", v(r, 6)},
                              {"findings", v(r, 7)}});
            db.close();
            // Counts every check of the catalogue, before any filter, so the reader can set the
            // flagged number against it.
            out["implemented"] = rows.size();
            const std::string check = text_arg(a, "check_id");
            if (!check.empty()) {
              // Compared over all rows, so a check that flagged nothing is found too.
              Json one = Json::array();
              for (const Json& r : rows)
                if (r["check_id"] == check) one.push_back(r);
              if (one.empty()) throw ToolError("no check " + check + " on this crawl");
              out["checks"] = std::move(one);
              return out;
            }
            if (arg(a, "flagged_only", true).get<bool>()) {
              std::vector<Json> flagged;
              // A null count and a 0 are both left out.
              for (const Json& r : rows)
                if (!r["findings"].is_null() && r["findings"] != 0) flagged.push_back(r);
              // Most findings first. A count that is not a number sorts as 0, and equal counts are
              // ordered by identifier.
              std::stable_sort(flagged.begin(), flagged.end(), [](const Json& x, const Json& y) {
                const double fx = x["findings"].is_number() ? x["findings"].get<double>() : 0;
                const double fy = y["findings"].is_number() ? y["findings"].get<double>() : 0;
                if (fx != fy) return fx > fy;
                return cap(x["check_id"]) < cap(y["check_id"]);
              });
              out["checks"] = flagged;
              out["flagged"] = flagged.size();
              return out;
            }
            // The acceptance line, the needs and the page counts are dropped here to keep a list
            // of several hundred checks short; a call with check_id gives them.
            Json every = Json::array();
            for (const Json& r : rows)
              every.push_back({{"check_id", r["check_id"]},
                               {"title", r["title"]},
                               {"source", r["source"]},
                               {"findings", r["findings"]}});
            out["checks"] = std::move(every);
            return out;
          }};
}

// ---- tickets, alerts and templates ------------------------------------------------------------------

Tool tickets(Server& s) {
  // Takes two sources together: the database decides which tickets match and in what order, and
  // tickets.json adds the summary and description by key. A ticket that is only in the file is
  // never listed.
  return {
      "tickets",
      "Tickets of a crawl in the Vekra format (one per check and template, or per alert rule and template), most "
      "URLs first: key, check, template (page group), severity, URL count, state, summary. state is open, closed "
      "or all. Paged: limit defaults to 50, caps at 200, 0 gives every ticket. The full description (rule, evidence, "
      "what to do, done "
      "when) comes only for a ticket named by key, or with detail true. Reads files only.",
      {required("crawl_id"), optional("state", Type::String, "open"), optional("check_id", Type::String, nullptr, true),
       optional("key", Type::String, nullptr, true), optional("detail", Type::Boolean, false),
       optional("limit", Type::Integer, 50), optional("offset", Type::Integer, 0)},
      reads_only(),
      [&s](const Args& a, Call&) {
        // The cap is 200 here, lower than the 500 of pages and findings.
        const int64_t limit = clamp_limit(arg(a, "limit", 50), 200);
        const int64_t offset = clamp_offset(arg(a, "offset", 0));
        const std::string id = a["crawl_id"].get<std::string>();
        core::sqlite::Db db = db_of(s.setup().runs, id);
        // Only the tickets text is asked for. Held does not matter here: a crawl whose findings
        // are given with a note still has its tickets refused.
        if (const std::string why = unfinished(db, id, job_of(s.setup().runs, id).has_value()).tickets; !why.empty())
          throw ToolError(why);
        if (!agent::has(db, "tickets")) throw ToolError("no tickets on this crawl yet: run the tickets module on it");
        const std::string state = arg(a, "state", "open").get<std::string>();
        if (state != "open" && state != "closed" && state != "all")
          throw ToolError("state must be open, closed or all");
        const std::string key = text_arg(a, "key");
        agent::TicketFilter f;
        // A ticket named by key is looked up in any state; otherwise the default "open" would hide
        // a closed ticket that the caller asked for by name. The state argument is still checked
        // for its three values.
        if (state != "all" && key.empty()) f.state = state;
        f.check_id = text_arg(a, "check_id");
        f.key = key;
        // A ticket names a check or an alert rule: one that no ticket names
        // and no check of the crawl is, is a typo, not "no tickets".
        if (!f.check_id.empty() && agent::tickets_total(db, {std::nullopt, f.check_id, ""}) == 0)
          known_check(db, f.check_id);
        const int64_t count = agent::tickets_total(db, f);
        const auto rows = agent::tickets(db, f, limit, offset);
        // Entries of tickets.json by key, so each row below finds its text without going through
        // the file again. If a key occurs twice, the later entry wins.
        std::map<std::string, Json> entries;
        const fs::path file = crawl_dir(s.setup().runs, id) / "tickets" / "tickets.json";
        // The file may be absent; the tickets are then listed from the database with a null
        // summary.
        if (present(file)) {
          const Json all = read_json(file);
          // A file of the wrong shape stops the call, here and for each entry below, instead of
          // giving tickets that only seem to have no text.
          if (!all.is_array()) throw core::Error("TypeError", "tickets.json is not a JSON array");
          for (const Json& e : all) {
            if (!e.is_object() || !e.contains("key")) throw core::Error("KeyError", "'key'");
            entries[cap(e["key"])] = e;
          }
        }
        // Naming a key implies detail, so detail false has no effect together with a key.
        const bool detail = arg(a, "detail", false).get<bool>() || !key.empty();
        Json list = Json::array();
        for (const Row& r : rows) {
          auto e = entries.find(cap(v(r, 0)));
          // An empty object stands in for a ticket without an entry, which makes member give null
          // for its summary and description.
          const Json entry = e == entries.end() ? Json::object() : e->second;
          Json t = {{"key", v(r, 0)},
                    {"check", v(r, 1)},
                    {"template", v(r, 2)},
                    {"severity", v(r, 3)},
                    {"urls", v(r, 4)},
                    {"state", v(r, 5)},
                    {"summary", member(entry, "summary")}};
          if (detail) {
            // Text is used as it is, any other JSON value is written out as JSON, and the result
            // is cut at 2000. Null and empty text both end as null, so the key is there whenever
            // detail was asked for.
            const Json d = member(entry, "description");
            const std::string whole_text = d.is_null()     ? std::string()
                                           : d.is_string() ? d.get<std::string>()
                                                           : core::json::dumps_utf8(d);
            const std::string text = core::text::cut(whole_text, 2000);
            t["description"] = text.empty() ? Json(nullptr) : Json(text);
          }
          list.push_back(std::move(t));
        }
        // Only a call with a key is refused when nothing matches; a filter by state or check that
        // matches nothing is a valid empty list.
        if (!key.empty() && list.empty())
          throw ToolError("no ticket " + key + " on this crawl; call tickets without key for the list");
        Json out = head(id, db);
        paging(out, "count", count, offset, static_cast<int64_t>(list.size()));
        out["tickets"] = std::move(list);
        return out;
      }};
}

// The events come from the files of the alerts folder; the database is opened only for the header
// of the answer.
Tool alerts(Server& s) {
  return {"alerts",
          "Alert events of a crawl (written by the alerts module when this crawl was compared with the previous one): "
          "rule, url, before, after, evidence, severity, plus the coverage of the watched pages. Filter by rule. Reads "
          "files only.",
          {required("crawl_id"), optional("rule", Type::String, nullptr, true)},
          reads_only(),
          [&s](const Args& a, Call&) {
            const std::string id = a["crawl_id"].get<std::string>();
            const fs::path folder = crawl_dir(s.setup().runs, id) / "alerts";
            Json out;
            {
              // The inner block closes the database before the files are read, and it puts the
              // opening of the crawl ahead of the test for alerts.
              core::sqlite::Db db = db_of(s.setup().runs, id);
              out = head(id, db);
            }
            if (!present(folder / "events.json"))
              throw ToolError("no alerts ran on this crawl: it is not the current side of a comparison yet");
            const Json events = read_json(folder / "events.json");
            if (!events.is_array()) throw core::Error("TypeError", "events.json is not a JSON array");
            const std::string rule = text_arg(a, "rule");
            Json kept = Json::array();
            for (const Json& e : events) {
              if (!e.is_object()) throw core::Error("TypeError", "an alert event is not a JSON object");
              std::string about = cap(member(e, "url"));
              // An event can name a check in place of a page. "check:abc" loses its first six
              // characters and becomes "abc", the form asked about in the next step; the test
              // matches only at the start, so a page URL stays whole.
              if (about.rfind("check:", 0) == 0) about = about.substr(6);
              // Events about a retired check are dropped before the rule filter, so neither the
              // list nor the count holds them.
              if (vekra_library::retired(about)) continue;
              if (!rule.empty()) {
                // The rule key is required only when a filter asks for it; without one, an event
                // that lacks it is passed on as it is.
                if (!e.contains("rule")) throw core::Error("KeyError", "'rule'");
                if (e["rule"] != rule) continue;
              }
              Json item = Json::object();
              // Every field of the event is kept, also ones not known here. Only before, after and
              // evidence go through cap, since they can hold page text.
              for (auto it = e.begin(); it != e.end(); ++it)
                item[it.key()] = it.key() == "before" || it.key() == "after" || it.key() == "evidence"
                                     ? Json(cap(it.value()))
                                     : it.value();
              kept.push_back(std::move(item));
            }
            // Without a summary file the empty object stays, and coverage and
            // not_comparable_reasons are given as null.
            Json summary = Json::object();
            if (present(folder / "summary.json")) summary = read_json(folder / "summary.json");
            if (!summary.is_object()) throw core::Error("TypeError", "summary.json is not a JSON object");
            out["events"] = kept;
            // The number of events left after both filters, not the number in the file.
            out["count"] = kept.size();
            out["coverage"] = member(summary, "coverage");
            out["not_comparable_reasons"] = member(summary, "not_comparable_reasons");
            out["note"] = DATA_NOTE;
            return out;
          }};
}

Tool templates(Server& s) {
  return {"templates",
          "The page families (templates) of a crawl, derived from the DOM: name, pages, skeleton hash, an example URL. "
          "Reads files only.",
          {required("crawl_id")},
          reads_only(),
          [&s](const Args& a, Call&) {
            const std::string id = a["crawl_id"].get<std::string>();
            core::sqlite::Db db = db_of(s.setup().runs, id);
            Json out = head(id, db);
            // A crawl without the table is refused, which keeps "not run yet" apart from an empty
            // list of templates.
            if (!agent::has(db, "templates"))
              throw ToolError("no templates on this crawl yet: run the tickets module on it");
            Json list = Json::array();
            for (const Row& r : agent::templates(db))
              list.push_back({{"name", v(r, 0)}, {"skeleton_hash", v(r, 1)}, {"pages", v(r, 2)}, {"example", v(r, 3)}});
            out["templates"] = std::move(list);
            return out;
          }};
}

// A tool has to be in this list to be returned to the caller. The tools built in this file keep a
// reference to s, so the vector must not be used after the server is gone.
std::vector<Tool> all_tools(Server& s) {
  return {list_crawls(s),      crawl_summary(s), pages(s),        page(s),
          findings(s),         tickets(s),       alerts(s),       templates(s),
          checks_catalogue(s), watch(s),         get_settings(s), set_settings(s),
          start_crawl(s),      stop_crawl(s),    delete_crawl(s), diagnose_crawl(s)};
}

}  // namespace vekra_mcp::detail
