// The results store: findings, checks_run, checks_summary.json, the last
// progress report and the plain report.
#include <algorithm>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace vekra_checks {

namespace {

// Stores a run's results in the crawl's database in one transaction, then writes the summary file,
// sends the "done" progress report and prints the plain report. One summary array, built while the
// findings are written, feeds the last three. A full run replaces what was stored, while an
// only_ai run replaces just the checks it brings and merges their records into the summary file
// already there. The small helpers above store() only shape the printed text.
constexpr const char* D12_REF = "https://developers.google.com/search/docs/crawling-indexing/http-network-errors";


// Fills up to w with spaces on the right; a longer text is left whole, so its column shifts rather
// than losing text.
std::string pad(std::string s, size_t w) {
  size_t len = core::text::length(s);
  if (len < w) s.append(w - len, ' ');
  return s;
}

// Right-aligns in six places: 42 gets four spaces before it.
std::string num(int64_t n) {
  std::string s = core::text::group_thousands(n);
  if (s.size() < 6) s.insert(0, 6 - s.size(), ' ');
  return s;
}

// The items in brackets, each in single quotes (double quotes when it holds
// a single quote and no double quote).
std::string list_form(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    const auto& s = items[i];
    bool sq = s.find('\'') != std::string::npos, dq = s.find('"') != std::string::npos;
    if (sq && !dq) {
      out += '"' + s + '"';
    } else {
      out += '\'';
      for (char c : s) {
        // A single quote gets here only when the text also holds a double quote, so it has to be
        // escaped.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
      }
      out += '\'';
    }
  }
  return out + "]";
}

}  // namespace

void store(const Context& ctx, Crawl& crawl, const StoreInput& in) {
  namespace results = vekra_crawldb::results;
  auto& db = crawl.db;
  results::open_for_writing(db);

  // Immediate takes SQLite's write lock at the start, so a competing writer is met before anything
  // is cleared. The clearing and the new rows then take effect together at the commit.
  core::sqlite::Transaction tx(db, core::sqlite::Begin::Immediate);
  if (!in.only_ai) {
    results::clear(db);
  } else {
    // Checks outside this run keep their stored rows.
    for (const auto& [id, r] : in.results) results::clear_check(db, id);
  }

  if (in.fingerprints && !in.only_ai) {
    results::clear_fingerprints(db);
    results::FingerprintWriter w(db);
    // Each page holds an index into distinct, so pages with the same fingerprint can share one
    // entry.
    for (const auto& [id, k] : in.fingerprints->pages) {
      const auto& fp = in.fingerprints->distinct[k];
      w.add(crawl.url_of(id), fp.name, fp.hash);
    }
  }

  results::FindingWriter findings(db);
  Json summary = Json::array();
  std::vector<std::string> dups;
  for (const auto& [id, r] : in.results) {
    Json rec;
    int count = 1;
    // D12 has its record written here instead of being picked from the definitions, so its count
    // stays 1 and it is not listed as a duplicate.
    if (id == "D12") {
      rec = Json{{"title", "Soft-404 pagination (D12, proposed check)"},
                 {"accept", "Fail: a paginated URL that returns 200 with no items where page 1 has items."},
                 {"refA", D12_REF}};
    } else {
      // The record comes from the picked row, else from a non-empty object in news, else it is a
      // bare one titled with the id. More than one matching row is noted for the last printed
      // line.
      Pick p = pick(ctx, in.defs, id);
      count = p.count;
      if (p.row) {
        rec = *p.row;
      } else if (auto n = in.news.find(id); n != in.news.end() && n->is_object() && !n->empty()) {
        rec = *n;
      } else {
        rec = Json{{"title", id}, {"accept", ""}, {"refA", ""}};
      }
      if (count > 1)
        dups.push_back(id + " (" + std::to_string(count) + " rows, picked '" +
                       core::text::cut(core::json::text_member(rec, "title"), 50) + "')");
    }
    std::string severity;
    // The check's severity is the first of these that applies: advisory for the tool's default
    // ids, the run's own severities, the record's severity, and last one worked out from its
    // accept text.
    if (TOOL_DEFAULT().count(id)) {
      severity = "advisory";
    } else {
      // The loop does not stop at a match, so the last non-empty severity given for an id wins.
      for (const auto& [k, v] : in.severities)
        if (k == id && !v.empty()) severity = v;
      if (severity.empty()) severity = core::json::text_member(rec, "severity");
      if (severity.empty()) severity = severity_of(core::json::text_member(rec, "accept"));
    }
    // A level set by the user outranks everything above, the advisory default included.
    auto user = in.sw.level_of(id);
    if (user) severity = *user;
    rec = advisory(ctx, id, rec);
    const Json& entry = vekra_library::entry(id);
    // The library's title and rule replace the record's after advisory() has run. The severity was
    // settled earlier, so it comes from the accept text before this change.
    if (entry.is_object() && !entry.empty()) {
      rec["title"] = core::json::text_member(entry, "title");
      rec["accept"] = core::json::text_member(entry, "rule");
    }
    Json tier_row = Json::object();
    if (auto t = in.tier_map.find(id); t != in.tier_map.end()) tier_row = *t;
    in.results.each_finding(r, [&](size_t i, std::string_view url, std::string_view detail) {
      auto own = in.results.severity(r, i);
      // The user's level covers every finding of the check; without one, a finding's own severity
      // goes before the check's. A finding marked "low" is then stored as low whatever the check's
      // severity is.
      std::string_view fs = user ? std::string_view(*user) : own ? *own : std::string_view(severity);
      findings.add(id, url, detail, fs);
    });
    // The state is worked out from the three counts alone, and the same value goes to the database
    // and the summary.
    std::string state = checks::base::state_of(static_cast<int64_t>(r.findings.size()), r.pages_judged,
                                               r.pages_not_checkable);
    std::string title = core::json::text_member(rec, "title"), source = core::json::text_member(rec, "refA");
    results::add_check_run(
        db, {id, title, core::json::text_member(rec, "accept"), source, r.needs, r.pages_judged, r.pages_not_checkable,
             static_cast<int64_t>(r.findings.size()), core::time::now(), core::json::text_member(tier_row, "tier"),
             core::json::text_member(tier_row, "group"), state});
    summary.push_back(Json{{"check", id},
                           {"title", title},
                           {"severity", severity},
                           {"tier", core::json::text_member(tier_row, "tier")},
                           {"group", core::json::text_member(tier_row, "group")},
                           {"findings", static_cast<int64_t>(r.findings.size())},
                           {"pages_judged", r.pages_judged},
                           {"not_checkable", r.pages_not_checkable},
                           {"state", state},
                           {"source", source},
                           {"guess", vekra_library::is_guess(id)}});
  }

  const auto summary_path = in.run / "checks_summary.json";
  if (in.only_ai) {
    bool stopped = in.stop && in.stop->asked.load();
    // The AI reader is not part of this build: no model name to record.
    Json ai{{"at", core::time::now()}, {"state", stopped ? "stopped" : "done"}, {"by", ""}};
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::AI_REVIEW, core::json::dumps(ai));
    Json old = Json::array();
    std::error_code ec;
    // The error code form of exists() does not throw, and with no file the old list stays empty.
    // This happens before the commit, so an exception while reading the old summary leaves store()
    // with nothing committed.
    if (std::filesystem::exists(summary_path, ec)) old = core::json::parse(core::fs::read_text(summary_path));
    Json merged = Json::array();
    // Keeps old records whose check did not run again and puts the new ones after them: old A, B,
    // C with B run again gives A, C, B.
    for (const auto& rec : old) {
      bool rerun = false;
      for (const auto& [id, r] : in.results) rerun = rerun || core::json::text_member(rec, "check") == id;
      if (!rerun) merged.push_back(rec);
    }
    for (auto& rec : summary) merged.push_back(rec);
    summary = std::move(merged);
  }
  results::index_findings(db);
  tx.commit();
  // Written after the commit, so the file does not describe results the database failed to take.
  core::fs::write_atomic(summary_path, core::json::dumps_indent(summary, 1));

  // "done" only once the results are stored.
  if (!in.only_ai && in.progress) {
    Json flags = Json::object(), ran = Json::object(), ck = Json::object();
    for (const auto& rec : summary) {
      std::string id = core::json::text_member(rec, "check");
      std::string cat = core::json::text_member(vekra_library::entry(id), "category");
      if (cat.empty()) cat = "Other";
      // Flags add up findings and ran counts checks, by category: two checks with 3 and 0 findings
      // give flags 3 and ran 2. The int64_t default makes value() return 64 bits, where a plain 0
      // would narrow the sum to int.
      flags[cat] = flags.value(cat, int64_t{0}) + rec["findings"].get<int64_t>();
      ran[cat] = ran.value(cat, int64_t{0}) + 1;
      ck[id] = Json::array({rec["findings"], rec["state"]});
    }
    (*in.progress)(true, Json{{"st", "done"}, {"flags", flags}, {"ran", ran}, {"ck", ck}});
  }

  int64_t total = 0;
  std::vector<std::string> no_source;
  for (const auto& rec : summary) {
    int64_t n = rec["findings"].get<int64_t>();
    // After an only_ai run the summary holds the merged records, so the total and the lines cover
    // the earlier checks too.
    total += n;
    core::out::line(pad(core::json::text_member(rec, "check"), 7) + " " + pad(core::json::text_member(rec, "severity"), 6) + " findings " +
                    num(n) + " judged " + num(rec["pages_judged"].get<int64_t>()) + " not checkable " +
                    num(rec["not_checkable"].get<int64_t>()) + " " + pad(core::json::text_member(rec, "state"), 7) + "  " +
                    core::json::text_member(rec, "title"));
    if (core::json::text_member(rec, "source").empty()) no_source.push_back(core::json::text_member(rec, "check"));
  }
  // Every check the run recorded, and the figures the crawl's result and
  // its listings give, which count a check's aliases under the check, and
  // leave out the checks that await an input and the AI reader's guesses.
  const auto [shown_flags, shown_checks] = vekra_library::counts(db, total, static_cast<int64_t>(summary.size()));
  // The first two figures come from the summary and the last two from the database, so they may
  // differ. A count that is not available prints as 0.
  core::out::line(std::to_string(summary.size()) + " checks recorded, " + core::text::group_thousands(total) +
                  " flags; as the crawl's result counts them (aliases under their check, no guesses, none awaiting "
                  "input): " +
                  core::text::group_thousands(shown_checks.value_or(0)) + " checks ran, " +
                  core::text::group_thousands(shown_flags.value_or(0)) + " flags");
  core::out::line("checks without a source: " + list_form(no_source));
  core::out::line("IDs used by more than one row in the list: " + list_form(dups));
}

}  // namespace vekra_checks
