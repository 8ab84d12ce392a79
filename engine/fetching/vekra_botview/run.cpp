// The bot view run and its command line.
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_botview {

namespace {

namespace fs = std::filesystem;
using core::Json;

// The header's name is spelled out in this text, so renaming the header means changing this
// sentence too.
std::string how_note() {
  return "A simulation: Vekra asked from " + std::string(vekra_paths::THIS) +
         " with each assistant's published user agent, not from the assistants' own networks, so a host can "
         "treat the real bots differently, and only its server logs settle that. Every request also carried "
         "the header X-Vekra-Simulation, so the site's logs can tell this test from the real bots.";
}

// The folder's own name, also when the path ends with a separator.
std::string crawl_id(const std::string& run) {
  // Normalising "runs/site-1/" keeps the final separator, which leaves filename() empty; the
  // parent path is then "runs/site-1" and its filename "site-1".
  fs::path p = fs::path(run).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

// Scheme and authority of the start URL, without userinfo, path or query.
std::string origin_of(const std::string& start) {
  const auto parts = core::url::split(start);
  if (!parts || !parts->has_authority) return "";
  std::string out = parts->scheme + "://" + parts->host;
  if (parts->has_port) out += ":" + parts->port;
  return out;
}

// An empty string is not a number here. The robots status arrives as text and can be a phrase such
// as "too many redirects", which must not reach the integer parse.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct CrawlInput {
  std::string start;
  Sample sample;
};

// Everything the run takes from the crawl database, which is closed again
// before the first request.
CrawlInput read_crawl(const std::string& run, long long n) {
  const fs::path db_path = fs::path(run) / "crawl.sqlite";
  // The error_code overload keeps an unreadable path from throwing, so it ends in the same refusal
  // as a missing file.
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec))
    throw core::ExitRequest("no crawl database in " + run + ": crawl.sqlite is missing; run the crawl first");
  // Database errors, such as a missing settings table, are turned into an exit message that names
  // the crawl folder.
  try {
    core::sqlite::Db db = core::sqlite::open_ro(db_path.string());
    const std::optional<std::string> start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
    CrawlInput in;
    // The sample is read before the start URL is checked, so a database error met while sampling
    // is reported ahead of a missing start.
    in.sample = sample_pages(db, start, n);
    if (!start) throw core::ExitRequest("the crawl in " + run + " has no start URL (setting \"start\")");
    if (!start->starts_with("http://") && !start->starts_with("https://"))
      throw core::ExitRequest("the crawl's start URL is not an http or https address: " + *start);
    in.start = *start;
    return in;
  } catch (const core::Error& e) {
    throw core::ExitRequest("cannot read the crawl in " + run + ": " + e.what());
  }
}

// The pages of html200 that robots.txt lets `token` fetch; null without rules.
Json robots_count(const std::optional<vekra_robots::Robots>& rules, const std::vector<std::string>& html200,
                  std::string_view token) {
  // Null and 0 mean different things: null says that no rules could be had, 0 that the rules allow
  // none of the pages.
  if (!rules) return nullptr;
  const std::string ua = core::text::ascii_lower(token);
  long long n = 0;
  for (const auto& u : html200) {
    try {
      if (rules->allowed(u, ua)) ++n;
    } catch (const core::Error&) {
      // An address the matcher cannot split is not counted as allowed.
    }
  }
  return n;
}

// Each try becomes a pair of status and words, for example [200, 10], in the order the tries were
// made.
Json tries_json(const std::vector<Fetched>& tries) {
  Json a = Json::array();
  for (const auto& t : tries) a.push_back(Json::array({t.status, t.words}));
  return a;
}

}  // namespace

// Asks again when the statuses differ, or when both are 200 and the agent got less than a fifth of
// the visitor's words. Against 1000 words, 150 is retried (750 < 1000) and 200 is not (1000 is not
// less). Equal statuses other than 200 are never retried.
bool needs_retry(Fetched first, Fetched visitor) {
  if (first.status != visitor.status) return true;
  return first.status == 200 && visitor.words != 0 && 5 * first.words < visitor.words;
}

// Labels each try against the reference word count, takes the most frequent label and reports the
// latest try that carries it. With no tries the cell keeps its defaults.
Cell majority(const std::vector<Fetched>& tries, long long reference) {
  Cell c;
  c.tries = tries;
  std::vector<std::pair<std::string_view, int>> counts;  // label -> tries, in order of first appearance
  std::vector<std::string_view> labels;
  for (const auto& t : tries) {
    const auto l = label_for(t.status, t.words, reference);
    labels.push_back(l);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == l; });
    if (it == counts.end())
      counts.emplace_back(l, 1);
    else
      ++it->second;
  }
  if (counts.empty()) return c;
  auto best = counts.begin();
  // The strict comparison leaves a tie with the label seen first: 403, 0 and 301 give one try
  // each, and "Refused" wins with an agreement of 1.
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > best->second) best = it;
  c.label = std::string(best->first);
  c.agree = best->second;
  // Searching from the end picks the latest winning try. For 150, 1000 and 990 words against 1000,
  // the last two share the winning label and 990 is chosen.
  for (size_t i = tries.size(); i-- > 0;)
    if (labels[i] == best->first) {
      c.chosen = tries[i];
      break;
    }
  return c;
}

std::string date_text(double t) {
  // Every " 0" becomes " " (one pass): no leading zero of the day or hour.
  const std::string s = core::time::chicago_stamp(t, "%A, %B %d, %Y, %I:%M %p %Z");
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == '0') ++i;
  }
  return out;
}

// Runs in a fixed order: crawl database, robots.txt, first pass, retries, labels, document,
// summary. Two time sources are in use: clock paces the requests, now dates the document and
// measures its seconds. The rate is used as given, because the clamping is done in parse_command.
Json run(const std::string& run_dir, long long n, double rps, const RunOptions& options) {
  Clock& clock = options.clock ? *options.clock : steady_clock();
  const auto now = options.now ? options.now : std::function<double()>(core::time::now);
  const double t0 = now();

  CrawlInput in = read_crawl(run_dir, n);
  const auto& agents = AGENTS();
  const auto& sample = in.sample.sample;
  const auto& html200 = in.sample.html200;

  Polite polite(rps, clock, options.prepare);
  const std::string host = origin_of(in.start);
  const std::string robots_url = host + "/robots.txt";

  // robots.txt, once, as the visitor; it counts as a request for the pace.
  int robots_status = 0;
  std::optional<vekra_robots::Robots> rules;
  try {
    vekra_robots::FetchOptions fo;
    // The paced client is borrowed for this call, so the robots request carries the same marking
    // as the page requests. Waits inside the fetch go through the run's clock, so a fake clock
    // covers them too.
    fo.client = &polite.client();
    fo.sleep = [&clock](double s) { clock.sleep(s); };
    auto r = vekra_robots::fetch(robots_url, std::string(VISITOR_UA), fo);
    // The fetch does not pass through Polite::get, so its time is entered by hand. Without it the
    // first page request would go out with no wait. The time is taken after the fetch returns, and
    // redirects followed inside it add no further entries.
    polite.last = clock.monotonic();
    polite.starts.push_back(polite.last);
    if (all_digits(r.status)) robots_status = static_cast<int>(core::text::parse_int(r.status).value_or(0));
    rules = std::move(r.robots);
  } catch (const std::exception&) {
    // Without rules, every robots_allowed in the document becomes null. A fetch that returns
    // normally with a failure status still delivers rules, and those are used.
    robots_status = 0;
    rules.reset();
  }
  const std::string read_on = date_text(now());

  // First pass: the visitor, then every agent, page by page.
  struct PageRow {
    SamplePage page;
    Fetched visitor;
    std::vector<std::vector<Fetched>> tries;  // per agent, in AGENTS order
  };
  std::vector<PageRow> rows;
  // Counts the first pass only: with 8 agents and 3 pages it is 9 * 3 = 27. Retries print no live
  // line, so k ends exactly at total.
  const size_t total = (agents.size() + 1) * sample.size();
  size_t k = 0;
  // k is captured by reference and printed as it stands, so it has to be raised before each call.
  // The label comes from the status alone, since the page's reference word count is not known yet.
  const auto live_line = [&](const std::string& url, std::string_view who, Fetched f) {
    if (!options.live) return;
    core::out::tag("BOT", {std::to_string(k), std::to_string(total), url, std::string(who), std::to_string(f.status),
                           std::string(label_of(f.status)), std::to_string(f.words)});
  };
  for (const auto& p : sample) {
    PageRow row{p, {}, {}};
    row.visitor = polite.get(p.url, std::string(VISITOR_UA));
    ++k;
    live_line(p.url, "visitor", row.visitor);
    for (const auto& a : agents) {
      const Fetched f = polite.get(p.url, a.user_agent);
      ++k;
      row.tries.push_back({f});
      live_line(p.url, a.name, f);
    }
    rows.push_back(std::move(row));
  }

  // Retries: an agent whose first answer differs from the visitor's is asked
  // twice more, after the whole first pass.
  for (auto& row : rows)
    for (size_t i = 0; i < agents.size(); ++i)
      if (needs_retry(row.tries[i].front(), row.visitor))
        for (int j = 0; j < 2; ++j) row.tries[i].push_back(polite.get(row.page.url, agents[i].user_agent));

  // Labels, page by page, against the page's largest word count.
  Json pages = Json::array();
  // One list per agent, by its index in AGENTS; pairs in a vector keep the labels in order of
  // first appearance.
  std::vector<std::vector<std::pair<std::string, long long>>> label_counts(agents.size());
  for (const auto& row : rows) {
    // Retries count towards the reference as well. If the visitor is refused with 0 words, the
    // longest 200 answer an agent got becomes the measure for that page.
    long long reference = row.visitor.words;
    for (const auto& tries : row.tries)
      for (const auto& t : tries)
        if (t.status == 200) reference = std::max(reference, t.words);
    Json cells = Json::object();
    for (size_t i = 0; i < agents.size(); ++i) {
      const Cell c = majority(row.tries[i], reference);
      Json cell = Json::object();
      cell["tries"] = tries_json(c.tries);
      cell["label"] = c.label;
      cell["status"] = c.chosen.status;
      cell["words"] = c.chosen.words;
      cell["agree"] = std::to_string(c.agree) + " of " + std::to_string(c.tries.size());
      cells[agents[i].name] = std::move(cell);
      auto& counts = label_counts[i];
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == c.label; });
      if (it == counts.end())
        counts.emplace_back(c.label, 1);
      else
        ++it->second;
    }
    Json page = Json::object();
    page["url"] = row.page.url;
    page["inlinks"] = row.page.inlinks;
    page["visitor"] = Json{{"status", row.visitor.status}, {"words", row.visitor.words}};
    page["cells"] = std::move(cells);
    pages.push_back(std::move(page));
  }

  Json agent_rows = Json::array();
  for (size_t i = 0; i < agents.size(); ++i) {
    Json labels = Json::object();
    long long full = 0;
    // A label that never occurred has no entry, so full stays 0 for an agent that never got the
    // full page.
    for (const auto& [label, count] : label_counts[i]) {
      labels[label] = count;
      if (label == FULL_PAGE) full = count;
    }
    Json a = Json::object();
    a["name"] = agents[i].name;
    a["assistant"] = agents[i].assistant;
    a["role"] = agents[i].role;
    a["user_agent"] = agents[i].user_agent;
    // The rules are matched by the agent's name, not its full user agent, and over all of html200
    // rather than the sample. So robots_of can be 3 where sampled is 1.
    a["robots_allowed"] = robots_count(rules, html200, agents[i].name);
    a["robots_of"] = html200.size();
    a["gets_page"] = full;
    a["sampled"] = rows.size();
    a["labels"] = std::move(labels);
    agent_rows.push_back(std::move(a));
  }
  Json only_rows = Json::array();
  // These names are only checked against the robots rules; no page is requested for them.
  for (const auto& r : ROBOTS_ONLY) {
    Json o = Json::object();
    o["name"] = r.name;
    o["what"] = r.what;
    o["robots_allowed"] = robots_count(rules, html200, r.name);
    o["robots_of"] = html200.size();
    only_rows.push_back(std::move(o));
  }

  // The smallest distance between two neighbouring starts, the robots fetch included. With fewer
  // than two starts there is no gap and the value stays null. Rounding waits until the minimum is
  // found, so 1/3 is stored as 0.333.
  Json fastest = nullptr;
  for (size_t i = 1; i < polite.starts.size(); ++i) {
    const double g = polite.starts[i] - polite.starts[i - 1];
    if (fastest.is_null() || g < fastest.get<double>()) fastest = g;
  }
  if (!fastest.is_null()) fastest = core::text::round_to(fastest.get<double>(), 3);

  Json doc = Json::object();
  doc["crawl_id"] = crawl_id(run_dir);
  doc["site"] = in.start;
  doc["checked_on"] = date_text(now());
  doc["robots_txt"] = Json{{"url", robots_url}, {"status", robots_status}, {"read_on", read_on}};
  doc["how"] = how_note();
  doc["simulation_header"] = SIMULATION();
  doc["agents"] = std::move(agent_rows);
  doc["robots_only"] = std::move(only_rows);
  doc["pages"] = std::move(pages);
  doc["requests"] = polite.starts.size();
  doc["seconds"] = core::text::round_to(now() - t0, 1);
  doc["fastest_gap_seconds"] = fastest;
  core::fs::write_atomic(fs::path(run_dir) / "bot_view.json", core::json::dumps_indent(doc, 1));

  Json summary = Json::object();
  // The summary is read back from doc, because the local arrays were moved into it and no longer
  // hold the rows.
  for (const char* key : {"checked_on", "requests", "seconds", "fastest_gap_seconds"}) summary[key] = doc[key];
  Json by_agent = Json::object();
  for (const auto& a : doc["agents"]) {
    const Json& allowed = a["robots_allowed"];
    by_agent[a["name"].get<std::string>()] =
        "page on " + std::to_string(a["gets_page"].get<long long>()) + " of " +
        std::to_string(a["sampled"].get<long long>()) + ", robots allows " +
        (allowed.is_null() ? std::string("None") : std::to_string(allowed.get<long long>())) + " of " +
        std::to_string(a["robots_of"].get<long long>());
  }
  summary["agents"] = std::move(by_agent);
  // The indented JSON goes out line by line, so a reader can drop the @BOT lines and parse what
  // remains as one document.
  for (const auto& line : core::text::split(core::json::dumps_indent(summary, 1), "\n")) core::out::line(line);
  return doc;
}

const core::args::Table& Command::table() {
  static const core::args::Table t = [] {
    core::args::Table t;
    t.prog = "vekra_botview";
    t.help_option = false;
    // The job always names the sample, so the line in the run log says it.
    t.args = {core::args::always(core::args::integer("--sample", 20)), core::args::decimal("--rps", 3.0),
              core::args::pos("run")};
    // No "nan" or "inf": a rate must be a finite number.
    t.rules.non_finite = false;
    // The function is passed, not its result: calling table() at this point would re-enter the
    // initialisation of the static t.
    t.rules.help = core::args::print_help(&Command::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Command::to_argv() const {
  // The keys must match the option names in the table; n travels as "sample". from_argv reads the
  // same three keys back.
  return core::args::to_argv(table(), Json{{"run", run}, {"sample", n}, {"rps", rps}});
}

Command Command::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  return Command{v["run"].get<std::string>(), v["sample"].get<long long>(), v["rps"].get<double>()};
}

Command parse_command(const std::vector<std::string>& args) {
  Command c = Command::from_argv(args);
  // Values out of range are pulled in without an error: a sample of 0 becomes 1 and 500 becomes
  // 200, a rate of 10 becomes 3 and 0.05 becomes 0.2. std::clamp would let a NaN through, so this
  // relies on the table refusing it first.
  c.n = std::clamp(c.n, 1LL, 200LL);
  c.rps = std::clamp(c.rps, 0.2, 3.0);
  return c;
}

int main(const std::vector<std::string>& args, bool live) {
  const Command c = parse_command(args);
  RunOptions o;
  o.live = live;
  // Refusals leave run() as exceptions, so 0 is returned only after the document is written and
  // the summary printed.
  run(c.run, c.n, c.rps, o);
  return 0;
}

}  // namespace vekra_botview
