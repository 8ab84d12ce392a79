// The tool's commands: sites, crawl and check with the SEO gate, import,
// publish, the read views and export, and mcp; the program's entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/url.h"
#include "core/url_normal.h"
#include "vekra_cli/cli.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace vekra_cli {

namespace fs = std::filesystem;

std::function<void()> export_wrote;

// The label the sites list gives a crawl whose database it could not read.
constexpr std::string_view UNREADABLE_LABEL = "Vekra crawl, not readable now";

namespace {

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : n(v); }

// A real number rounded to a whole number, an exact half to the even one.
std::string whole(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", x);
  return std::string(buf) == "-0" ? "0" : buf;
}

std::string first_chars(const std::string& s, size_t most) {
  size_t i = 0;
  for (size_t kept = 0; i < s.size() && kept < most; ++kept) {
    size_t len = 1;
    core::text::decode_one(s, i, len);
    i += len;
  }
  return s.substr(0, i);
}

std::string pad_right(const std::string& s, size_t w) {
  const size_t len = core::text::length(s);
  return len >= w ? s : s + std::string(w - len, ' ');
}

std::string pad_left(const std::string& s, size_t w) {
  const size_t len = core::text::length(s);
  return len >= w ? s : std::string(w - len, ' ') + s;
}

std::string joined(const Json& list, const std::string& sep) {
  std::string out;
  for (const auto& v : list) out += (out.empty() ? "" : sep) + text_of(v);
  return out;
}

Json parse_answer(const std::string& text) { return core::json::parse(text); }

// The engine's sites answer; none at all, without starting the engine
// (which makes the crawls folder), when the crawls folder is not there.
Json sites_answer() {
  std::error_code ec;
  if (!engine().runs.empty() && !fs::is_directory(engine().runs, ec)) return Json::array();
  return parse_answer(bridge({"sites"}));
}

std::vector<Json> all_crawls() {
  std::vector<Json> out;
  for (auto& site : sites_answer())
    for (auto& c : site["crawls"]) out.push_back(std::move(c));
  return out;
}

std::string runs_dir() {
  if (!engine().runs.empty()) return engine().runs;
  const Json loc = parse_answer(bridge({"location", "get"}));
  return core::json::text_member(loc, "runs");
}

}  // namespace

// ---- Progress and summaries ----

std::string progress_line(long long fetched, long long queued, long long found, long long cap, double el,
                          long long seen_total) {
  long long tot = std::max(fetched + queued, seen_total);
  if (cap > 0) tot = std::max(std::min(tot, cap), fetched);
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.1f", el > 0 ? static_cast<double>(fetched) / el : 0.0);
  const long long secs = static_cast<long long>(el);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", secs / 3600 % 24, secs / 60 % 60, secs % 60);
  return "Crawling: " + n(fetched) + " of " + n(tot) + " URLs fetched (" + share(fetched, tot) + "), " + n(found) +
         " found, " + n(queued) + " in queue, " + rate + " per second, " + clock;
}

// Why the crawl's database was left uncompacted, as the views say it, or "".
static std::string not_compacted(const Json& r) {
  const Json& why = field(r, "not_compacted");
  if (!why.is_string() || why.get<std::string>().empty()) return "";
  return "not compacted: " + shown(why.get<std::string>()) + "; Resume saves it";
}

std::string summary(const Json& r, double sec, StopBy stopped) {
  const auto m = [&](const char* k) { return n(field(r, k)); };
  // A figure the crawl has none of (the checks never ran, no tickets table)
  // is said in words, never left blank.
  const bool checked = !field(r, "findings").is_null() && !field(r, "checks").is_null();
  const bool ticketed = !field(r, "open").is_null() && !field(r, "tickets").is_null();
  const char* by = stopped == StopBy::You         ? ", stopped by you"
                   : stopped == StopBy::Signal    ? ", stopped by a termination signal (SIGTERM)"
                   : stopped == StopBy::Elsewhere ? ", stopped from outside this run (stop_crawl, or Stop in the app)"
                                                  : "";
  // One of each is said in the singular; a crawl without an HTML page
  // that answered 200 (a start that answers 404) says so in words.
  const auto one = [&](const char* k) {
    const Json& v = field(r, k);
    return v.is_number() && v.get<double>() == 1;
  };
  const auto none = [&](const char* k) {
    const Json& v = field(r, k);
    return v.is_number() && v.get<double>() == 0;
  };
  const std::string urls = m("urls") + (one("urls") ? " URL" : " URLs");
  const std::string pages =
      none("html200") ? "none of the " + urls + (one("urls") ? " is an HTML page" : " are HTML pages") + " that answered 200"
                      : m("html200") + (one("html200") ? " HTML page of " : " HTML pages of ") + urls;
  const std::string secs = whole(sec);
  std::string s = "Done in " + secs + (secs == "1" ? " second" : " seconds") + by + ": " + m("label") + " (" +
                  m("run") + "), " + pages + ", " +
                  (checked ? m("findings") + " findings from " + m("checks") + " checks that ran"
                           : std::string("the checks did not run")) +
                  ", " + (ticketed ? m("open") + " open tickets of " + m("tickets") : std::string("no tickets"));
  const Json& grade = field(r, "grade");
  if (grade.is_array() && !grade.empty()) s += "\nGrade: " + joined(grade, "; ");
  if (const std::string why = not_compacted(r); !why.empty()) s += "\nSaved whole, " + why;
  return s + "\nSee it: vekra pages " + m("run") + "   or open it in the Vekra app";
}

static std::string verdict_of(const Json& r) {
  const Json& grade = field(r, "grade");
  if (grade.is_array() && !grade.empty()) return joined(grade, "; ");
  if (const Json& failed = field(r, "failed_step"); failed.is_string())
    return vekra_crawldb::settings::failed_step_sentence(failed.get<std::string>(), text_of(field(r, "run")));
  if (field(r, "kind") == "import") return "not graded";
  // The ledger's completeness weighs the HTML pages fetched against those
  // that failed and those only the sitemaps list: URLs a stopped crawl left
  // waiting are in none of them, so its score says nothing of the site.
  const Json& left = field(r, "left");
  const std::string state = text_of(field(r, "state"));
  if ((state == "limit" || state == "stopped") && left.is_number() && left.get<double>() > 0)
    return std::string(state == "limit" ? "stopped at its page limit" : "stopped") + " with " + n(left) +
           " URLs left: completeness not measured";
  const Json& done = field(r, "completeness");
  char pct[64] = "n/a";
  if (done.is_number()) std::snprintf(pct, sizeof pct, "%.2f%%", done.get<double>() * 100);
  return std::string("ledger, completeness ") + pct;
}

std::string crawl_verdict(const Json& r) {
  std::string v = verdict_of(r);
  if (const std::string why = not_compacted(r); !why.empty()) v += "; " + why;
  return v;
}

// ---- The check summary and the gate ----

CheckSummary summary_records(const Json& records, const std::function<bool(const std::string&)>& retired) {
  CheckSummary out;
  if (!records.is_array()) throw core::Error("ValueError", "the check summary is not a list of records");
  const auto whole_number = [](const Json& r, const char* k) -> long long {
    const Json& v = core::json::member(r, k);
    return core::json::truthy(v) && v.is_number() ? v.get<long long>() : 0;
  };
  for (const auto& rec : records) {
    const Json& id = core::json::required_member(rec, "check", "check summary record");
    const std::string cid = text_of(id);
    if (retired && retired(cid)) continue;
    out[cid] = CheckEntry{whole_number(rec, "findings"), core::json::text_member(rec, "severity"),
                          core::json::text_member(rec, "title"), whole_number(rec, "pages_judged")};
  }
  return out;
}

Json gate_report(const std::string& crawl, const std::string& baseline, const CheckSummary& c, const CheckSummary& b,
                 const std::string& fail_on, double max_growth,
                 const std::optional<std::pair<long long, long long>>& html_pages) {
  const auto counted = [&](const std::string& sev) {
    if (fail_on == "fix") return sev == "fail";
    return sev == "fail" || sev == "review" || sev == "advisory";
  };
  Json fresh = Json::array(), grew = Json::array(), fixed = Json::array();
  long long judged = 0, base_judged = 0;
  for (const auto& [id, e] : b) base_judged = std::max(base_judged, e.pages_judged);
  for (const auto& [id, e] : c) {
    judged = std::max(judged, e.pages_judged);
    auto it = b.find(id);
    const long long was = it == b.end() ? 0 : it->second.findings;
    const long long was_judged = it == b.end() ? 0 : it->second.pages_judged;
    if (e.findings != 0 && counted(e.severity) && was == 0 && was_judged != 0)
      fresh.push_back({{"check", id}, {"title", e.title}, {"urls", e.findings}});
    if (max_growth != 0 && counted(e.severity) && it != b.end() && was != 0 &&
        static_cast<double>(e.findings) > (max_growth / 100 + 1) * static_cast<double>(was))
      grew.push_back({{"check", id}, {"title", e.title}, {"urls", e.findings}, {"was", was}});
    if (it != b.end() && was != 0 && e.findings == 0 &&
        static_cast<double>(e.pages_judged) >= 0.8 * static_cast<double>(was_judged))
      fixed.push_back({{"check", id}, {"title", it->second.title}, {"was", was}});
  }
  // A crawl that judged far fewer pages than its baseline (a site that was
  // down, a crawl stopped early) shows no new issue because it read little:
  // it fails the gate rather than pass a build it could not judge.
  // What was read is the HTML pages fetched that answered 200; a check's
  // count of pages judged may hold URLs the crawl never fetched (those left
  // waiting at a page limit), so it stands in only without those counts.
  Json report = {{"crawl", crawl}, {"baseline", baseline}, {"new", fresh}, {"grew", grew}, {"fixed", fixed}};
  bool thin = false;
  if (html_pages) {
    thin = static_cast<double>(html_pages->first) < 0.8 * static_cast<double>(html_pages->second);
    report["thin"] =
        thin ? Json{{"html_pages", html_pages->first}, {"baseline_html_pages", html_pages->second}} : Json(nullptr);
  } else {
    thin = static_cast<double>(judged) < 0.8 * static_cast<double>(base_judged);
    report["thin"] = thin ? Json{{"pages_judged", judged}, {"baseline_pages_judged", base_judged}} : Json(nullptr);
  }
  report["passed"] = fresh.empty() && grew.empty() && !thin;
  return report;
}

std::string gate_text(const Json& r) {
  std::string s = "SEO gate: " + text_of(r["crawl"]) + " against " + text_of(r["baseline"]) + ": " +
                  (r["passed"].get<bool>() ? "passed" : "FAILED") + "\n";
  for (const auto& i : r["new"])
    s += "  new    " + pad_right(text_of(i["check"]), 8) + " " + pad_left(n(i["urls"]), 6) + " URLs  " +
         first_chars(text_of(i["title"]), 90) + "\n";
  for (const auto& i : r["grew"])
    s += "  grew   " + pad_right(text_of(i["check"]), 8) + " " + n(i["was"]) + " -> " + n(i["urls"]) + " URLs  " +
         first_chars(text_of(i["title"]), 80) + "\n";
  for (const auto& i : r["fixed"])
    s += "  fixed  " + pad_right(text_of(i["check"]), 8) + " " + first_chars(text_of(i["title"]), 90) + "\n";
  if (const Json& t = r["thin"]; t.is_object() && t.contains("html_pages"))
    s += "  thin   the crawl fetched " + n(t["html_pages"]) + " HTML pages that answered 200, under 80% of the " +
         "baseline's " + n(t["baseline_html_pages"]) + ": too little was read to compare\n";
  else if (t.is_object())
    s += "  thin   the most pages one check of the crawl judged is " + n(t["pages_judged"]) +
         ", under 80% of the baseline's " + n(t["baseline_pages_judged"]) + ": too little was read to compare\n";
  return s;
}

namespace {

// The gate's exit when it cannot compare: a crawl whose files are damaged,
// or a baseline with nothing to compare with.
constexpr int CANNOT_COMPARE = 4;

// Check id -> its findings, as the crawl database's checks_run rows record
// the checks that ran (none without the table).
std::map<std::string, long long> checks_recorded(const fs::path& folder) {
  std::map<std::string, long long> out;
  auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(folder));
  if (!vekra_crawldb::has_table(db, "checks_run")) return out;
  auto runs = vekra_crawldb::stages::check_runs(db);
  for (auto& r : runs.rows()) out[r.text(0)] = r.opt_int64(6).value_or(0);
  return out;
}

// Why a check summary's records are not those of the checks its crawl
// database records ("" when they agree): every check that ran, with the
// same findings. A summary cut to its first records, or to none, is valid
// JSON whose verdict would pass what the crawl found.
std::string summary_mismatch(const Json& records, const fs::path& folder) {
  std::map<std::string, long long> said;
  long long said_findings = 0;
  for (const auto& rec : records) {
    const Json& f = core::json::member(rec, "findings");
    const long long n = f.is_number() ? f.get<long long>() : 0;
    said[text_of(core::json::member(rec, "check"))] = n;
  }
  for (const auto& [id, n] : said) said_findings += n;
  const auto stored = checks_recorded(folder);
  if (said == stored) return "";
  long long stored_findings = 0;
  for (const auto& [id, n] : stored) stored_findings += n;
  return "it holds " + core::text::group_thousands(static_cast<int64_t>(said.size())) + " checks with " +
         core::text::group_thousands(said_findings) + " findings, the crawl database " +
         core::text::group_thousands(static_cast<int64_t>(stored.size())) + " checks with " +
         core::text::group_thousands(stored_findings) + " findings";
}

CheckSummary summary_in(const fs::path& runs, const std::string& run) {
  const fs::path file = runs / run / "checks_summary.json";
  std::error_code ec;
  if (!fs::exists(file, ec)) die(run + " has no checks yet");
  const auto damaged = [&](const std::string& why) {
    die("the check summary " + file.string() + " is damaged (" + core::text::cut(why, 160) +
            "): run the checks on the crawl again (Run the Checks in Vekra), or name another crawl",
        CANNOT_COMPARE);
  };
  // A summary that is no list of check records (cut short, overwritten), or
  // whose records are not the checks its crawl database holds, is damaged:
  // no verdict is drawn from it.
  std::string why;
  try {
    const Json records = core::json::parse(core::fs::read_text(file));
    CheckSummary out = summary_records(records, [](const std::string& id) { return vekra_library::retired(id); });
    why = summary_mismatch(records, runs / run);
    if (why.empty()) return out;
  } catch (const std::exception& e) {
    why = e.what();
  }
  damaged(why);
  return {};
}

// What makes a crawl's database unfit to be judged ("" when it is whole):
// missing, empty, not a database, damaged pages, or without the crawler's
// tables. Its HTML page count would read as 0 and turn the thin test off.
std::string database_fault(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return "it is missing";
  if (fs::file_size(file, ec) == 0 && !ec) return "it is empty";
  if (std::string why = vekra_crawldb::damage(file); !why.empty()) return why;
  try {
    auto db = vekra_crawldb::open_reading(file);
    const auto tables = vekra_crawldb::table_names(db);
    for (const char* t : {"settings", "responses"})
      if (std::find(tables.begin(), tables.end(), t) == tables.end()) return std::string("it has no ") + t + " table";
  } catch (const core::sqlite::Error& e) {
    return e.what();
  }
  return "";
}

void judgeable(const fs::path& runs, const std::string& run) {
  const fs::path file = vekra_crawldb::file_of(runs / run);
  if (const std::string why = database_fault(file); !why.empty())
    die("the crawl database " + file.string() + " is damaged (" + core::text::cut(why, 160) +
            "): the gate cannot compare it; crawl the site again, or name another crawl",
        CANNOT_COMPARE);
}

}  // namespace

CheckSummary summary_of(const std::string& run) { return summary_in(runs_dir(), run); }

void gate(const Json& crawl_rec, const Json& baseline_rec, const Json& a) {
  const std::string crawl = text_of(field(crawl_rec, "run")), baseline = text_of(field(baseline_rec, "run"));
  // A crawl compared with itself finds nothing new whatever it holds: such
  // a pass would say nothing of the site.
  if (crawl == baseline)
    die("the crawl " + crawl + " is its own baseline, and a crawl compared with itself shows nothing: name an " +
            "earlier crawl with --baseline, or the site to compare with the crawl before it",
        CANNOT_COMPARE);
  const fs::path runs = runs_dir();
  judgeable(runs, crawl);
  judgeable(runs, baseline);
  const CheckSummary c = summary_in(runs, crawl);
  const CheckSummary b = summary_in(runs, baseline);
  // A baseline without an HTML page that answered 200 (a start URL that
  // only redirected) judged no page: every page's issue would pass it, and
  // 80% of nothing is no test of thinness.
  if (const Json& bh = field(baseline_rec, "html200"); bh.is_number_integer() && bh.get<long long>() <= 0)
    die("the baseline has no pages: crawl it again (" + baseline + " holds no HTML page that answered 200)",
        CANNOT_COMPARE);
  const Json& growth = field(a, "max_growth");
  std::optional<std::pair<long long, long long>> html;
  if (const Json& ch = field(crawl_rec, "html200"), &bh = field(baseline_rec, "html200");
      ch.is_number_integer() && bh.is_number_integer())
    html = std::pair{ch.get<long long>(), bh.get<long long>()};
  const Json report = gate_report(crawl, baseline, c, b, text_of(field(a, "fail_on")),
                                  growth.is_number() ? growth.get<double>() : 0, html);
  if (core::json::truthy(field(a, "json"))) out().write(core::json::dumps_indent(report, 1) + "\n");
  else out().write(gate_text(report));
  if (!report["passed"].get<bool>()) throw core::ExitRequest(std::nullopt, 3);
}

// ---- Sites and resolution ----

namespace {

// Says on a terminal which crawl a command reads.
void reading(const Json& c) {
  if (tty())
    err().write(shown("(reading " + text_of(field(c, "label")) + ", " + text_of(field(c, "run")) + ")") + "\n");
}

// Whether a crawl got past its start: it runs, or it holds an HTML page
// that answered 200. One whose start page failed (refused, blocked by its
// certificate, an error) holds none; a record without the count is kept.
bool past_start(const Json& c) {
  if (text_of(field(c, "state")) == "running") return true;
  const Json& html = field(c, "html200");
  return !html.is_number() || html.get<double>() > 0;
}

// The entry `ref` names among the crawls, by its run name (by_run set) or
// by its site (its newest crawl that got past its start); none when nothing
// matches.
const Json* named(const std::vector<Json>& crawls, const std::string& ref, bool& by_run, bool any_start = false) {
  by_run = true;
  for (const auto& c : crawls)
    if (c.value("run", "") == ref) return &c;
  by_run = false;
  std::string host = ref;
  if (host.starts_with("http://")) host = host.substr(7);
  else if (host.starts_with("https://")) host = host.substr(8);
  host = core::text::lower(host.substr(0, host.find('/')));
  if (host.starts_with("www.")) host = host.substr(4);
  // The site's newest crawl that got past its start; else its newest crawl,
  // else its newest entry of any kind (an import).
  const Json *chosen = nullptr, *newest_crawl = nullptr, *newest = nullptr;
  for (const auto& c : crawls) {
    if (c.value("host", "") != host) continue;
    if (!newest) newest = &c;
    if (c.value("kind", "") != "crawl") continue;
    if (!newest_crawl) newest_crawl = &c;
    if (any_start || past_start(c)) {
      chosen = &c;
      break;
    }
  }
  return chosen ? chosen : newest_crawl ? newest_crawl : newest;
}

[[noreturn]] void not_found(const std::string& ref) {
  die("no crawl or site named " + ref + " on this machine; `vekra sites` lists them");
}

}  // namespace

Json resolve(const std::string& ref, bool any_start) {
  const auto crawls = all_crawls();
  bool by_run = false;
  const Json* chosen = named(crawls, ref, by_run, any_start);
  if (!chosen) not_found(ref);
  reading(*chosen);
  return *chosen;
}

// The sentence for a crawl whose checks never ran (it was stopped or killed
// before them), without its end.
static std::string checks_not_run(const std::string& label) {
  return "The checks did not run on " + shown(label) +
         " (it ended before them): run them with Run the Checks on the crawl in Vekra";
}

// Whether a crawl of the sites list holds no checks' results at all.
static bool unchecked(const Json& crawl) {
  const std::string kind = text_of(field(crawl, "kind"));
  return field(crawl, "findings").is_null() && (kind.empty() || kind == "crawl" || kind == "import");
}

// The sentence for a crawl the sites list tells as damaged, or could not
// read (it is not running) whose database is damaged, "" for any other crawl: a lock or a
// slow drive is no damage, and SQLite's own check tells them apart.
static std::string damage_of(const Json& crawl) {
  // The listing's own check found damage in a crawl that still reads.
  if (const Json& said = field(crawl, "damaged"); said.is_string() && !said.get<std::string>().empty())
    return said.get<std::string>();
  if (text_of(field(crawl, "state")) != "interrupted" || text_of(field(crawl, "label")) != UNREADABLE_LABEL) return "";
  const std::string run = text_of(field(crawl, "run"));
  if (run.empty()) return "";
  return vekra_crawldb::crawl_damage(fs::path(runs_dir()) / run / vekra_crawldb::FILE_NAME);
}

void cmd_sites(const Json& a) {
  const Json sites = sites_answer();
  if (core::json::truthy(field(a, "json"))) {
    out().write(core::json::dumps_indent(sites, 1) + "\n");
    return;
  }
  if (sites.empty()) {
    out().write("No crawls on this machine yet: vekra crawl https://example.com/\n");
    return;
  }
  static const Columns cols = {{"run", "Crawl", false},          {"kind", "Kind", false},
                               {"fetched_on", "Fetched", false}, {"pages", "HTML pages (200) of URLs", true},
                               {"findings", "Flags", true},      {"tix", "Open tickets of all", true},
                               {"verdict", "Grade", false}};
  bool not_run = false;
  std::vector<std::string> damaged, not_finished;
  for (const auto& site : sites) {
    const Json& crawls = site["crawls"];
    out().write("\n" + shown(text_of(site["host"])) + ", " + std::to_string(crawls.size()) + " crawl" +
                (crawls.size() == 1 ? "" : "s") + "\n");
    std::vector<Json> rows;
    for (Json r : crawls) {
      std::string sentence = damage_of(r);
      if (!sentence.empty()) {
        r["findings"] = "damaged";
        damaged.push_back(std::move(sentence));
      } else if (unchecked(r) && text_of(field(r, "failed_step")) == "checks") {
        // The checks began and were ended before they stored a result.
        r["findings"] = "not finished";
        not_finished.push_back(text_of(field(r, "run")));
      } else if (unchecked(r)) {
        r["findings"] = "not run";
        not_run = true;
      } else if (text_of(field(r, "failed_step")) == "checks") {
        // The checks began again and were ended on the way: the flags held
        // are an earlier run's or a part, counted as such.
        r["findings"] = n(field(r, "findings")) + " (not finished)";
        not_finished.push_back(text_of(field(r, "run")));
      }
      r["pages"] = n(field(r, "html200")) + " of " + n(field(r, "urls"));
      if (field(r, "failed_step").is_string()) r["tix"] = "not made";
      else r["tix"] = field(r, "tickets").is_null() ? "" : n(field(r, "open")) + " of " + n(field(r, "tickets"));
      r["verdict"] = r["findings"] == "damaged" ? Json("damaged: its database cannot be read") : Json(crawl_verdict(r));
      rows.push_back(std::move(r));
    }
    table(cols, rows, out());
  }
  if (not_run)
    out().write(
        "\nFlags \"not run\": the checks did not run on that crawl (it ended before them); run them with Run "
        "the Checks on the crawl in Vekra.\n");
  for (const auto& run : not_finished)
    out().write("\nFlags \"not finished\": the checks did not finish on " + shown(run) + "; " +
                vekra_crawldb::settings::checks_again(shown(run)) + ".\n");
  for (const auto& sentence : damaged) out().write("\n" + shown(sentence) + "\n");
}

// ---- Crawl and check ----

namespace {

// The exit of a crawl whose start URL could not be crawled.
constexpr int NOT_CRAWLED = 5;

// The start URL's own row of the crawl: its state and why, and its answer;
// and how the crawl's request for robots.txt failed, when it did.
struct StartRow {
  std::string url, state, reason, redirect_to;
  std::optional<long long> status;
  std::string robots_failure;  // the error kind, as "ConnectError"
};

std::optional<StartRow> start_row(const fs::path& folder, const std::string& start) {
  try {
    auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(folder));
    std::optional<StartRow> row;
    auto states = vekra_crawldb::crawler::url_states(db);
    for (auto& r : states.rows()) {
      // The start URL is the queue's first row; a row of that very address wins.
      if (!row || r.text(0) == start) {
        row = StartRow{r.text(0), r.opt_text(1).value_or(""), r.opt_text(2).value_or(""), "", std::nullopt, ""};
        if (row->url == start) break;
      }
    }
    if (!row) return std::nullopt;
    // robots.txt is asked before any page: a host that does not answer
    // fails there, and the start URL is never requested.
    if (const auto rs = vekra_crawldb::settings::get(db, vekra_crawldb::settings::ROBOTS_STATUS);
        rs && rs->starts_with("failed: "))
      row->robots_failure = rs->substr(8);
    auto answers = vekra_crawldb::pages::answers(db);
    for (auto& r : answers.rows())
      if (r.text(0) == row->url) {
        row->status = r.opt_int64(1);
        row->redirect_to = r.opt_text(3).value_or("");
        break;
      }
    return row;
  } catch (const core::sqlite::Error&) {
    return std::nullopt;
  }
}

// Why a crawl that read no HTML page that answered 200 could not crawl its
// start URL, in one sentence with what to do; "" for a crawl that read one.
std::string not_crawled(const Json& r, const fs::path& folder) {
  const Json& html = field(r, "html200");
  if (!html.is_number_integer() || html.get<long long>() > 0) return "";
  const std::string start = text_of(field(r, "start"));
  const auto parts = core::url::split(start);
  const std::string host = parts ? core::url::hostname(*parts) : start;
  const std::string port =
      parts && parts->has_port && !parts->port.empty()
          ? parts->port
          : (parts && core::text::lower(parts->scheme) == "https" ? std::string("443") : std::string("80"));
  const auto row = start_row(folder, start);
  if (row && (row->state == "failed" || !row->robots_failure.empty())) {
    const std::string& why = row->state == "failed" ? row->reason : row->robots_failure;
    if (why.starts_with("NameResolutionError"))
      return "the host " + host + " does not resolve: check the start URL's spelling, or the DNS";
    if (why.starts_with("ConnectError"))
      return "nothing answers on port " + port + " of " + host + ": check that the site runs at " + start;
    // A server that takes connections but sends robots.txt too slowly (its
    // head trickling) answers pages all the same: robots.txt is named.
    if (why.starts_with("ReadTimeout") && row->state != "failed")
      return "the robots.txt of " + host +
             " did not come in time, and the crawl asks for no page before it: check that the site sends its "
             "robots.txt at once, then crawl it again";
    if (why.starts_with("ConnectTimeout") || why.starts_with("ReadTimeout"))
      return host + " did not answer in time: check that the site runs, then crawl it again";
    if (why.starts_with("TLSError") || why.starts_with("CertificateError"))
      return "no secure connection to " + host + " could be made (" + core::text::cut(why, 160) +
             "): check the site's certificate, or crawl its http:// address";
  }
  if (row && row->status) {
    const long long st = *row->status;
    if (st >= 300 && st < 400 && !row->redirect_to.empty()) {
      const std::string to = core::url::resolve(row->url, row->redirect_to).value_or(row->redirect_to);
      if (core::url::hostname(to) != host)
        return "the start URL redirects to " + to + ", on another host, which the crawl does not follow: crawl " +
               "that address instead";
      return "the start URL redirects to " + to + " and the crawl read no HTML page from there: crawl that address";
    }
    if (st >= 500)
      return "the start page answered " + std::to_string(st) + ": the server is failing; crawl the site again once " +
             "it works";
    if (st >= 400)
      return "the start page answered " + std::to_string(st) + ": check the start URL, or what the site refuses to " +
             "Vekra";
  }
  const Json& access = field(r, "access");
  if (const std::string text = text_of(field(access, "text")); access.is_object() && !text.empty())
    return "the crawl read no HTML page: " + text;
  return "the crawl read no HTML page that answered 200 from " + start + ": check the start URL";
}

// A crawl stopped before its end by a stop this run did not send: the
// agent server's stop_crawl, the app's Stop.
bool stopped_elsewhere(const Json& r) {
  return text_of(field(r, "state")) == "stopped" && field(r, "stopped_stage").is_string();
}

// What a crawl or resume job's end prints, and how the run ends: a stopped
// crawl with 130 or 143 and how to resume it (no gate: what it read is
// not the site), a start URL that could not be crawled with 5 and why, else
// the summary or the result, then the gate when there is a baseline.
void crawl_end(const JobResult& job, const Json& a, const Json& base) {
  const Json& r = job.result;
  const std::string run = text_of(field(r, "run"));
  const bool json = core::json::truthy(field(a, "json"));
  int stop = job.stop_code;
  StopBy by = stop == 130 ? StopBy::You : stop ? StopBy::Signal : StopBy::None;
  if (!stop && stopped_elsewhere(r)) stop = 143, by = StopBy::Elsewhere;
  const std::string why = stop ? "" : not_crawled(r, fs::path(runs_dir()) / run);
  if (base.is_null() || stop || !why.empty()) {
    if (json) out().write(core::json::dumps_indent(r, 1) + "\n");
    else (why.empty() ? out() : err()).write(summary(r, job.sec, by) + "\n");
  } else {
    err().write(summary(r, job.sec) + "\n");
  }
  if (stop)
    die("the crawl " + run + " was stopped before its end" + (base.is_null() ? "" : ", so the gate did not run") +
            ": `vekra resume " + run + "` continues it",
        stop);
  if (!why.empty()) die(why, NOT_CRAWLED);
  if (!base.is_null()) gate(r, base, a);
}

std::string rate_text(const Json& rps) {
  return rps.is_number_integer() ? std::to_string(rps.get<long long>()) : core::json::float_repr(rps.get<double>());
}

}  // namespace

void cmd_crawl(const Json& a) {
  static const core::regex::Regex start_re("^https?://[^/\\s]+");
  const std::string url = text_of(a["url"]);
  if (!start_re.match(url)) die("the start URL must begin with http:// or https://", 2);
  // The crawler takes only an address of a valid host and port: anything
  // else is told here, before a job starts (and makes its crawl folder).
  if (!core::url::normalize(url)) {
    const auto parts = core::url::split(url);
    if (parts && parts->has_port && !parts->port.empty())
      if (const auto port = core::text::parse_int(parts->port); !port || *port < 1 || *port > 65535)
        die("the start URL " + url + " names the port " + parts->port +
                ", which is no port: a port is a number from 1 to 65535",
            2);
    die("the start URL " + url + " names no host the crawler can reach: check its spelling", 2);
  }
  Json base;
  if (const Json& b = field(a, "baseline"); b.is_string() && !b.get<std::string>().empty())
    base = resolve(b.get<std::string>());
  const auto job = run_job(
      {"crawl", url, "--rps", rate_text(a["rps"]), "--max", std::to_string(a["max"].get<long long>())}, a, true);
  crawl_end(job, a, base);
}

void cmd_resume(const Json& a) {
  // A site's newest crawl is the one to go on with, however far it got.
  const Json c = resolve(text_of(a["crawl"]), true);
  std::vector<std::string> args = {"resume", text_of(field(c, "run"))};
  if (const Json& rps = field(a, "rps"); rps.is_number()) {
    args.push_back("--rps");
    args.push_back(rate_text(rps));
  }
  crawl_end(run_job(args, a, true), a, Json());
}

void cmd_check(const Json& a) {
  const auto crawls = all_crawls();
  bool by_run = false;
  const std::string cref = text_of(a["crawl"]), bref = text_of(a["baseline"]);
  const Json* c = named(crawls, cref, by_run);
  if (!c) not_found(cref);
  reading(*c);
  const Json* b = named(crawls, bref, by_run);
  if (!b) not_found(bref);
  if (!by_run && text_of(field(*b, "run")) == text_of(field(*c, "run"))) {
    // A site as the baseline means the site's crawl before this one, as
    // `vekra crawl --baseline SITE` reads the site before its new crawl, so
    // `vekra check SITE --baseline SITE` compares the two newest crawls. A
    // crawl named twice is refused by the gate.
    b = nullptr;
    const std::string host = text_of(field(*c, "host"));
    bool after = false;
    for (const auto& x : crawls) {
      if (&x == c) after = true;
      else if (after && x.value("host", "") == host && x.value("kind", "") == c->value("kind", "")) {
        b = &x;
        break;
      }
    }
    if (!b)
      die(text_of(field(*c, "run")) + " is the only crawl of " + host +
              ": there is no earlier crawl to compare it with; name a baseline crawl with --baseline",
          1);
  }
  reading(*b);
  gate(*c, *b, a);
}

// ---- Import and publish ----

void cmd_import(const Json& a) {
  const auto absolute = [](const std::string& p) {
    std::string s = fs::absolute(p).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  std::vector<std::string> args = {"import", text_of(a["tool"]), absolute(text_of(a["file"]))};
  if (const Json& v = a["inlinks"]; v.is_string() && !v.get<std::string>().empty()) {
    args.push_back("--inlinks");
    args.push_back(absolute(v.get<std::string>()));
  }
  if (const Json& v = a["export_date"]; v.is_string() && !v.get<std::string>().empty()) {
    args.push_back("--export-date");
    args.push_back(v.get<std::string>());
  }
  if (const Json& v = a["site"]; v.is_string() && !v.get<std::string>().empty()) {
    args.push_back("--site");
    args.push_back(v.get<std::string>());
  }
  if (!a["grade"].get<bool>()) args.push_back("--no-grade");
  const auto job = run_job(args, a, false, "vekra_import");
  if (core::json::truthy(a["json"])) out().write(core::json::dumps_indent(job.result, 1) + "\n");
  else out().write(summary(job.result, job.sec) + "\n");
}

void cmd_publish(const Json& a) {
  const std::string host = text_of(resolve(text_of(a["site"]))["host"]);
  const auto job = run_job({"publish", host}, a);
  const Json& r = job.result;
  if (core::json::truthy(a["json"])) {
    out().write(core::json::dumps_indent(r, 1) + "\n");
    return;
  }
  const Json& bytes = field(r, "blob_bytes");
  char mb[64];
  std::snprintf(mb, sizeof mb, "%.1f", bytes.is_number() ? bytes.get<double>() / 1e6 : 0.0);
  out().write("Published in " + whole(job.sec) + " seconds: " + core::json::scalar_text(field(r, "crawls")) +
              " crawls of " + host + ", " + n(field(r, "pages")) + " URLs, " + n(field(r, "findings")) + " findings, " +
              n(field(r, "tickets")) + " tickets, a locked copy of " + mb + " MB.\n" +
              "Share link (the part after # is the key; anyone with the whole link can read this copy):\n" +
              text_of(field(r, "link")) + "\n");
}

// ---- The views ----

namespace {

struct View {
  Json c;
  long long of = 0;
  long long matched = -1;  // the rows that match, where more match than were handed out
  std::string unit;
  Columns cols;
};

// A row as one JSON object on one line, non-ASCII kept, for the search.
void line_json(const Json& v, std::string& out) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      core::json::append_string(out, it.key(), false);
      out += ": ";
      line_json(*it, out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      line_json(v[i], out);
    }
    out += ']';
  } else if (v.is_string()) {
    core::json::append_string(out, v.get_ref<const std::string&>(), false);
  } else {
    out += core::json::dumps(v);
  }
}

bool on(const Json& a, const char* k) { return core::json::truthy(field(a, k)); }

// The columns of a view, known before its first row.
Columns view_cols(const std::string& what, const Json& a) {
  if (what == "findings" && on(a, "checks"))
    return {{"check_id", "Check", false},
            {"findings", "Flags", true},
            {"judged", "Judged", true},
            {"not_checkable", "Not checkable", true},
            {"title", "Title", false}};
  Columns cols = COLS().at(what);
  if (what == "pages" && on(a, "check")) cols.push_back({"evidence", "Evidence", false});
  return cols;
}

// The rows of a view, each handed to `row` after its filters as the crawl's
// data arrives from the engine. Only what a view cannot give before the end
// is held: the checks, and for the pages of one check its hits and the
// pages themselves (as compact text), since the data lists the findings
// after the pages. With `first` above 0 only that many first rows are
// wanted: a view that no filter narrows then reads the start of its list
// alone, with the count of the whole list.
View select(const std::string& what, const Json& a, const std::function<void(Json&&)>& row, long long first = 0) {
  View v;
  v.c = resolve(text_of(a["crawl"]));
  v.cols = view_cols(what, a);
  // The tickets of a crawl whose checks or tickets step did not finish are
  // not the tickets of its flags: none would pass for "no tickets".
  if (const Json& failed = field(v.c, "failed_step"); what == "tickets" && failed.is_string())
    die(vekra_crawldb::settings::failed_step_sentence(failed.get<std::string>(), text_of(v.c["run"])) +
        ", then list its tickets again");
  const std::string check = on(a, "check") ? text_of(a["check"]) : "";
  const bool checks_list = what == "findings" && on(a, "checks");
  std::optional<core::regex::Regex> status;
  if (what == "pages" && on(a, "status")) {
    std::string re_text;
    for (char ch : core::text::lower(text_of(a["status"])))
      re_text += ch == 'x' ? std::string("\\d") : std::string(1, ch);
    try {
      status.emplace(re_text);
    } catch (const core::regex::PatternError&) {
      die("--status " + text_of(a["status"]) + " is not a status pattern such as 200, 404, 3xx or 4xx", 2);
    }
  }
  const std::string needle = on(a, "search") && !checks_list ? core::text::lower(text_of(a["search"])) : "";
  const std::string type = what == "findings" && on(a, "type") ? core::text::lower(text_of(a["type"])) : "";
  // The last filters of every view, then out.
  const auto give = [&](Json&& r) {
    if (what == "pages") {
      if (status) {
        const Json& st = field(r, "status");
        if (st.is_null()) return;
        const std::string text = st.is_number() ? core::json::dumps(st) : text_of(st);
        if (!core::regex::fullmatch_or_none(*status, text)) return;
      }
      if (on(a, "html")) {
        const Json& ct = field(r, "content_type");
        if (!ct.is_string() || !ct.get<std::string>().starts_with("text/html")) return;
      }
    }
    if (!needle.empty()) {
      std::string text;
      line_json(r, text);
      if (core::text::lower(text).find(needle) == std::string::npos) return;
    }
    row(std::move(r));
  };

  // The crawl's checks by identifier: the later record of an identifier, in
  // the place of its first.
  std::vector<std::pair<std::string, Json>> checks;
  std::map<std::string, size_t> check_at;
  std::map<std::string, long long> count;          // the checks list: findings per check
  std::vector<std::pair<std::string, Json>> hits;  // one check: URL -> evidence, first seen first
  std::map<std::string, size_t> hit_at;
  std::vector<std::string> held;  // one check: the pages, compact
  const auto item = [&](const std::string& member, Json&& rec) {
    if (member == "total") {  // the records of the whole list, of which the first were given
      v.of = rec.is_number() ? rec.get<long long>() : 0;
      v.matched = v.of;
    } else if (member == "matched") {  // those of the one check asked for
      v.matched = rec.is_number() ? rec.get<long long>() : 0;
    } else if (member == "findings_per_check") {
      if (rec.is_array() && rec.size() == 2 && rec[1].is_number()) count[text_of(rec[0])] += rec[1].get<long long>();
    } else if (member == "checks") {
      const std::string id = text_of(field(rec, "check_id"));
      if (auto it = check_at.find(id); it != check_at.end()) checks[it->second].second = std::move(rec);
      else {
        check_at[id] = checks.size();
        checks.emplace_back(id, std::move(rec));
      }
    } else if (what == "pages" && member == "pages") {
      ++v.of;
      if (check.empty()) give(std::move(rec));
      else held.push_back(core::json::dumps_compact(rec));
    } else if (what == "pages" && member == "findings") {
      if (field(rec, "check_id") != check) return;
      const std::string u = text_of(field(rec, "url"));
      if (auto h = hit_at.find(u); h != hit_at.end()) hits[h->second].second = field(rec, "evidence");
      else {
        hit_at[u] = hits.size();
        hits.emplace_back(u, field(rec, "evidence"));
      }
    } else if (what == "findings" && member == "findings") {
      ++v.of;
      if (checks_list) {
        ++count[text_of(field(rec, "check_id"))];
        return;
      }
      const Json& sev = field(rec, "severity");
      auto word = sev.is_string() ? SEV().find(sev.get<std::string>()) : SEV().end();
      rec["type"] = word != SEV().end() ? Json(word->second) : sev;
      if (!check.empty() && field(rec, "check_id") != check) return;
      if (!type.empty()) {
        const Json& ty = field(rec, "type");
        if (!ty.is_string() || core::text::lower(ty.get<std::string>()) != type) return;
      }
      give(std::move(rec));
    } else if (what == "tickets" && member == "tickets") {
      ++v.of;
      const Json& sev = field(rec, "severity");
      if (sev.is_string())
        if (auto word = SEV().find(sev.get<std::string>()); word != SEV().end()) rec["severity"] = word->second;
      if (on(a, "open") && field(rec, "state") != "open") return;
      give(std::move(rec));
    } else if (what == "alerts" && member == "alerts") {
      ++v.of;
      give(std::move(rec));
    }
  };
  // The findings and tickets views read the checks too: none at all means
  // that the checks never ran, which no count of 0 may pass for.
  const bool judged = what == "findings" || what == "tickets";
  const auto want = [&](std::string_view member) {
    if (member == "checks") return what == "pages" ? !check.empty() : checks_list || judged;
    if (what == "pages") return member == "pages" || (member == "findings" && !check.empty());
    return member == what;
  };
  // The pages, the findings, those of one check and the checks list,
  // unfiltered, need only the start of their list (the checks list none of
  // the findings) and its count, and the tickets only the tickets and the
  // checks: the engine reads no more of the crawl than that.
  const bool plain = needle.empty() && check.empty() && type.empty() && !status && !on(a, "html");
  std::string bounded;
  bool one_check = false;
  if (checks_list) bounded = "checks";
  else if (what == "tickets") bounded = "tickets";
  else if (first > 0 && plain && what == "findings") bounded = "findings";
  else if (first > 0 && what == "findings" && needle.empty() && type.empty()) bounded = "findings", one_check = true;
  else if (first > 0 && plain && what == "pages") bounded = "pages";
  if (bounded.empty()) bridge_items({"crawl-data", text_of(v.c["run"])}, want, item);
  else {
    std::vector<std::string> argv = {"crawl-data", text_of(v.c["run"]), "--view", bounded, "--limit",
                                     std::to_string(first)};
    if (one_check) argv.insert(argv.end(), {"--check", check});
    bridge_items(
        argv,
        [&](std::string_view member) {
          return want(member) || member == "total" || member == "matched" || member == "findings_per_check";
        },
        item);
  }
  if (judged && checks.empty() && v.of == 0) {
    // A crawl whose start page failed has nothing to judge: running the
    // checks again changes nothing, crawling it again once it answers does.
    if (!past_start(v.c))
      die("The checks have nothing to judge on " + shown(text_of(field(v.c, "label"))) +
          ": the crawl did not get past its start page (no HTML page answered 200), so it has no " + what +
          "; crawl the site again once its start page answers");
    // The checks began and did not finish (their job or their process was
    // ended on the way): what the crawl fetched is whole and they run again.
    if (const Json& failed = field(v.c, "failed_step"); failed.is_string())
      die(vekra_crawldb::settings::failed_step_sentence(failed.get<std::string>(), text_of(v.c["run"])) +
          ", then list its " + what + " again");
    die(checks_not_run(text_of(field(v.c, "label"))) + ", then list its " + what + " again");
  }

  if (checks_list) {
    for (const auto& [id, rec] : checks)
      row({{"check_id", id},
           {"title", field(rec, "title")},
           {"findings", count.contains(id) ? count[id] : 0},
           {"judged", field(rec, "pages_judged")},
           {"not_checkable", field(rec, "not_checkable")}});
    v.of = static_cast<long long>(checks.size());
    // The crawl's checks as its data lists them: each alias under its check,
    // those awaiting an input left out, the AI reader's guesses kept (the
    // crawl's result counts the checks that ran without them).
    v.unit = "checks that had their input (AI-review guesses among them)";
    return v;
  }
  if (what == "pages") {
    v.unit = "URLs with a response";
    if (!check.empty()) {
      auto it = check_at.find(check);
      if (it == check_at.end())
        die("no check " + check + " on this crawl; `vekra findings " + text_of(v.c["run"]) + " --checks` lists them");
      std::set<std::string> paged;
      for (auto& text : held) {
        Json p = core::json::parse(text);
        std::string().swap(text);
        const std::string u = text_of(field(p, "url"));
        auto h = hit_at.find(u);
        if (h == hit_at.end()) continue;
        paged.insert(u);
        p["evidence"] = hits[h->second].second;
        give(std::move(p));
      }
      for (const auto& [u, ev] : hits)
        if (!paged.contains(u)) give({{"url", u}, {"evidence", ev}});
      const Json& rec = checks[it->second].second;
      v.of = field(rec, "pages_judged").is_number() ? field(rec, "pages_judged").get<long long>() : 0;
      v.unit = "pages " + check + " judged (" + text_of(field(rec, "title")) + ")";
    }
  } else if (what == "findings") {
    v.unit = "findings";
  } else if (what == "tickets") {
    v.unit = "tickets";
  } else {
    v.unit = "alert events";
  }
  return v;
}

// The file of `export --out`: the rows go to a temporary of this run's own
// beside it, opened at the first write, which takes the file's name once
// whole. A view that fails, a full drive or a kill leaves no file cut
// short under the name, and an earlier file of that name as it was. A name
// that is a symbolic link writes its target so (the link stays); a FIFO, a
// device or a process's descriptor (/dev/stdout, /proc/self/fd/1) is no
// file to replace: the rows are written through it as they come.
class FileSink : public Sink {
 public:
  // `shown` is the name as the user gave it, `target` where it leads.
  FileSink(std::string shown, const core::fs::WriteTarget& target)
      : shown_(std::move(shown)), path_(target.path.string()) {
    if (target.kind != core::fs::WriteTarget::Kind::Stream) return;
    stream_ = true;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
      die("cannot write " + shown_ + ": " + std::strerror(errno) + "; name a file, a pipe or a device you can write");
    file_ = core::fs::File(fd, path_);
  }
  ~FileSink() override {
    if (!file_.is_open() || stream_) return;
    file_ = core::fs::File();
    ::unlink(tmp_.c_str());
  }
  void write(std::string_view s) override {
    open();
    try {
      file_.write(s);
    } catch (const std::system_error& e) {
      refused(e);
    }
    if (export_wrote) export_wrote();
  }
  // Puts the whole file under its name (made empty when nothing was written).
  void commit() {
    if (stream_) {
      try {
        file_.close();
      } catch (const std::system_error& e) {
        refused(e);
      }
      return;
    }
    open();
    try {
      file_.sync();
      file_.close();
    } catch (const std::system_error& e) {
      refused(e);
    }
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
      const int err = errno;
      ::unlink(tmp_.c_str());
      die("cannot write " + shown_ + ": " + std::strerror(err) + "; check the folder and that it is writable");
    }
    fs::path dir = fs::path(path_).parent_path();
    core::fs::sync_folder(dir.empty() ? fs::path(".") : dir);
    core::fs::clear_leftover_temps(path_);
  }

 private:
  // A write the drive refused: the temporary goes, the earlier file stays.
  // A pipe whose reader has gone ends the export as a closed screen does.
  [[noreturn]] void refused(const std::system_error& e) {
    file_ = core::fs::File();
    if (stream_ && e.code().value() == EPIPE) throw BrokenPipe{};
    if (!stream_) ::unlink(tmp_.c_str());
    if (const core::DiskFault f = core::disk_fault_of_errno(e.code().value()); f != core::DiskFault::None)
      die(core::disk_sentence(f, ", or write the file somewhere else"));
    die("cannot write " + shown_ + ": " + e.code().message() + "; check the folder and the free disk space");
  }
  void open() {
    if (file_.is_open()) return;
    try {
      file_ = core::fs::create_temp_beside(path_);
    } catch (const std::system_error& e) {
      die("cannot write " + shown_ + ": " + e.code().message() + "; check the folder and that it is writable");
    }
    tmp_ = file_.path();
  }

  std::string shown_, path_;
  bool stream_ = false;
  core::fs::Path tmp_;
  core::fs::File file_;
};

// Whether `inner` is `outer` or lies inside it (both already canonical).
bool inside(const fs::path& inner, fs::path outer) {
  if (!outer.has_filename()) outer = outer.parent_path();  // "dir/" is "dir"
  const fs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

// Where `export --out FILE` writes, or a sentence: never a folder, never
// the program's own files (its data folder, the crawls folder and every
// crawl folder's files: a crawl folder is one that holds the crawl
// database, at any level above), and never over a file its owner made
// read-only, whose mode the replacement would not keep.
core::fs::WriteTarget out_target(const std::string& file) {
  core::fs::WriteTarget t;
  try {
    t = core::fs::write_target(file);
  } catch (const std::system_error& e) {
    die("cannot write " + file + ": " + e.code().message() + "; name a file in a folder you can write");
  }
  if (t.kind == core::fs::WriteTarget::Kind::Folder)
    die("cannot write " + file + ": it is a folder; name a file in it, such as " +
        (fs::path(file) / "export.csv").string());
  if (t.kind != core::fs::WriteTarget::Kind::File) return t;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::absolute(t.path, ec), ec);
  if (ec) return t;
  for (fs::path dir = real.parent_path();; dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / vekra_crawldb::FILE_NAME, ec))
      die("cannot write " + file + ": it is in the crawl folder " + dir.string() +
          ", which holds the crawl's own files; write the export somewhere else");
    if (dir == dir.parent_path()) break;
  }
  for (const auto& [folder, what] :
       {std::pair{engine().data, "the program's data folder"}, std::pair{engine().runs, "the crawls folder"}}) {
    if (folder.empty()) continue;
    std::error_code fec;
    const fs::path own = fs::weakly_canonical(fs::absolute(folder, fec), fec);
    if (!fec && inside(real, own))
      die("cannot write " + file + ": it is in " + what + " " + own.string() +
          ", which holds the program's own files; write the export somewhere else");
  }
  if (struct stat st{}; ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    die("cannot write " + file + ": it is read-only (mode " + mode + "); make it writable, or name another file");
  }
  return t;
}

}  // namespace

// A CSV the views write is opened in spreadsheets: a text cell that one
// would run as a formula (a crawled title, evidence) gets the guard every
// spreadsheet CSV uses.
static void guard_cells(Json& r) {
  if (!r.is_object()) return;
  for (auto& v : r)
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      if (std::string g = core::csv::guard(s); g != s) v = std::move(g);
    }
}

// The note for the findings of a crawl whose checks did not finish, or were
// stopped, that are listed all the same ("" for any other view or crawl):
// they are what its database holds, not the crawl's whole flags.
static std::string held_note(const std::string& what, const Json& a, const View& v) {
  if (what != "findings" && !(what == "pages" && on(a, "check"))) return "";
  const bool failed = text_of(field(v.c, "failed_step")) == "checks";
  const bool stopped = core::json::truthy(field(v.c, "checks_stopped"));
  if (!failed && !stopped) return "";
  return vekra_crawldb::settings::held_findings_note(shown(text_of(field(v.c, "run"))), stopped);
}

void cmd_read(const Json& a) {
  const std::string what = text_of(a["what"]), format = text_of(a["format"]);
  const Json& given = field(a, "limit");
  const long long limit = given.is_number() ? given.get<long long>() : format == "table" ? 50 : 0;
  // Rows are written as they come (the table keeps the ones it shows for
  // their widths); a limit below 0 leaves out the last rows, so as many
  // wait before they are written.
  const Columns cols = view_cols(what, a);
  RowWriter w(cols, format, out());
  long long total = 0;
  std::deque<Json> waiting;
  const View v = select(
      what, a,
      [&](Json&& r) {
        if (format == "csv") guard_cells(r);
        ++total;
        if (limit > 0) {
          if (total <= limit) w.add(r);
        } else if (limit == 0) {
          w.add(r);
        } else {
          waiting.push_back(std::move(r));
          if (static_cast<long long>(waiting.size()) > -limit) {
            w.add(waiting.front());
            waiting.pop_front();
          }
        }
      },
      limit > 0 ? limit : 0);
  // A view read only as far as its first rows counts the rest.
  if (v.matched > total) total = v.matched;
  long long shown_n = total;
  if (limit > 0) shown_n = std::min(limit, total);
  else if (limit < 0) shown_n = std::max(0LL, total + limit);
  w.finish();
  if (const std::string note = held_note(what, a, v); !note.empty()) err().write("vekra: " + note + ".\n");
  if (format != "table") return;
  std::string foot = n(shown_n) + " shown of " + n(total);
  foot += total != v.of ? " matching, out of " + n(v.of) + " " + v.unit : " " + v.unit;
  foot += " in " + text_of(field(v.c, "label"));
  if (shown_n < total) foot += "; add --limit 0 for all, or --format csv";
  out().write("\n" + shown(foot) + "\n");
}

void cmd_export(const Json& a) {
  Json args = a;
  args["what"] = args["table"];
  const std::string what = text_of(args["what"]);
  const Json& path = field(a, "out");
  const std::string format = text_of(a["format"]);
  const Columns cols = view_cols(what, args);
  const auto add = [&format](RowWriter& w, Json& r) {
    if (format == "csv") guard_cells(r);
    w.add(r);
  };
  long long rows = 0;
  // No file, or "-": the rows go to standard output.
  if (!path.is_string() || path.get<std::string>().empty() || path.get<std::string>() == "-") {
    RowWriter w(cols, format, out());
    const View v = select(what, args, [&](Json&& r) { add(w, r); });
    w.finish();
    if (const std::string note = held_note(what, args, v); !note.empty()) err().write("vekra: " + note + ".\n");
    return;
  }
  const std::string file = path.get<std::string>();
  const core::fs::WriteTarget target = out_target(file);
  // A file named .csv or .json holds that format: a name that says one and
  // rows of the other would be read wrong by whatever opens it.
  if (target.kind == core::fs::WriteTarget::Kind::File) {
    const std::string ext = core::text::lower(fs::path(file).extension().string());
    if ((ext == ".csv" || ext == ".json") && ext.substr(1) != format)
      die("cannot write " + file + " as " + core::text::upper(format) + ": its name says " +
              core::text::upper(ext.substr(1)) + "; add --format " + ext.substr(1) + ", or name a ." + format + " file",
          2);
    // A name that says a format this export never writes (a workbook, a
    // Markdown page) would hold CSV or JSON under it.
    static const std::map<std::string, std::string> others = {{".xlsx", "an Excel workbook"},
                                                              {".xlsm", "an Excel workbook"},
                                                              {".xls", "an Excel workbook"},
                                                              {".ods", "a spreadsheet"},
                                                              {".md", "Markdown"},
                                                              {".markdown", "Markdown"},
                                                              {".html", "a web page"},
                                                              {".htm", "a web page"},
                                                              {".pdf", "a PDF"},
                                                              {".xml", "XML"},
                                                              {".tsv", "tab-separated text"},
                                                              {".zip", "a zip archive"},
                                                              {".gz", "a gzip file"},
                                                              {".docx", "a Word document"}};
    if (const auto it = others.find(ext); it != others.end())
      die("cannot write " + file + " as " + core::text::upper(format) + ": its name says " + it->second + " (" + ext +
              "), which this export does not write; name a ." + format + " file",
          2);
  }
  FileSink to(file, target);
  RowWriter w(cols, format, to);
  const View v = select(what, args, [&](Json&& r) {
    ++rows;
    add(w, r);
  });
  w.finish();
  to.commit();
  err().write("Wrote " + n(rows) + " " + what + " of " + shown(text_of(field(v.c, "label"))) + " to " + file + "\n");
  if (const std::string note = held_note(what, args, v); !note.empty()) err().write("vekra: " + note + ".\n");
}

void cmd_mcp(const Json&) { core::process::exec_in_place({engine().program, "vekra_mcp"}); }

// ---- The entry ----

int main(const std::vector<std::string>& args, const Engine& e) {
  set_engine(e);
  // A closed standard input or error (`2>&-`) is given /dev/null: else the
  // next file or pipe the command opens would take its number, and the
  // messages meant for the person would go into it (a crawl's own file).
  for (const int fd : {0, 2})
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      if (const int null = ::open("/dev/null", O_RDWR); null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
  try {
    // A command whose standard output was closed (`vekra sites >&-`) could
    // print nothing it was asked for, and the next file it opened would
    // take the output's place.
    if (::fcntl(1, F_GETFD) < 0 && errno == EBADF)
      die("standard output is closed, so nothing can be printed: give the command a terminal, a file or a pipe "
          "to write to (or /dev/null)");
    Parsed p;
    try {
      p = parse(args);
    } catch (const Usage& u) {
      (u.code == 0 ? out() : err()).write(u.text);
      return u.code;
    }
    static const std::map<std::string, void (*)(const Json&)> handlers = {
        {"sites", cmd_sites},   {"crawl", cmd_crawl},     {"check", cmd_check},   {"resume", cmd_resume},
        {"import", cmd_import}, {"publish", cmd_publish}, {"pages", cmd_read},    {"findings", cmd_read},
        {"tickets", cmd_read},  {"alerts", cmd_read},     {"export", cmd_export}, {"mcp", cmd_mcp}};
    if (!e.problem.empty()) die(e.problem);
    handlers.at(p.cmd)(p.a);
    return 0;
  } catch (const BrokenPipe&) {
    return 0;  // the reader of the output has gone: nothing more to say
  } catch (const core::ExitRequest& x) {
    if (x.message) {
      try {
        err().write("vekra: " + *x.message + "\n");
      } catch (const BrokenPipe&) {
      }
    }
    return x.code;
  }
}

}  // namespace vekra_cli
