// The crawl diagnosis: the numbers of a crawl, then the five detectors in
// their fixed order, each adding one problem record when it fires.
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_diagnose/vekra_diagnose.h"

namespace vekra_diagnose {

namespace {

namespace fs = std::filesystem;
using core::text::group_thousands;

// A word: two or more letters, a letter being a word character that is
// neither a decimal digit nor the underscore.
const core::regex::Regex& words_re() {
  static const core::regex::Regex re("[^\\W\\d_]{2,}");
  return re;
}

// The opening of an element whose content is never page text.
const core::regex::Regex& hidden_open_re() {
  static const core::regex::Regex re("<(script|style|noscript|template)", core::regex::IGNORECASE);
  return re;
}

// The closing tag of each such element.
const core::regex::Regex& hidden_close_re(const std::string& name) {
  static const std::map<std::string, core::regex::Regex> res = [] {
    std::map<std::string, core::regex::Regex> m;
    for (const char* n : {"script", "style", "noscript", "template"})
      m.emplace(n, core::regex::Regex(std::string("</") + n + ">", core::regex::IGNORECASE));
    return m;
  }();
  return res.at(core::text::casefold(name));
}

// Every match of <(script|style|noscript|template)[^>]*>.*?</\1> (no regard
// to case, across line ends, the shortest match) replaced by one blank.
// Walked by hand so that unclosed elements cost no rescans: once the text
// after some point holds no ">", or no closing tag of an element, no later
// opening can be completed either, so each such search runs once.
std::string drop_hidden(std::string_view page) {
  std::string out;
  out.reserve(page.size());
  size_t copied = 0, pos = 0;
  std::map<std::string, bool> unclosed;
  while (pos < page.size()) {
    auto open = hidden_open_re().search(page, pos);
    if (!open) break;
    const size_t at = static_cast<size_t>(open->start());
    const size_t gt = page.find('>', static_cast<size_t>(open->end()));
    if (gt == std::string_view::npos) break;
    const std::string name = core::text::casefold(open->view(1));
    if (!unclosed[name]) {
      if (auto close = hidden_close_re(name).search(page, gt + 1)) {
        out.append(page.substr(copied, at - copied));
        out += ' ';
        copied = pos = static_cast<size_t>(close->end());
        continue;
      }
      unclosed[name] = true;
    }
    pos = at + 1;
  }
  out.append(page.substr(copied));
  return out;
}

// Every match of <[^>]+> replaced by one blank, in one pass.
std::string drop_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    const size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // no tag can close from here on
    if (gt == lt + 1) {                       // "<>" holds no character
      out.append(text.substr(i, gt + 1 - i));
      i = gt + 1;
      continue;
    }
    out.append(text.substr(i, lt - i));
    out += ' ';
    i = gt + 1;
  }
  out.append(text.substr(i));
  return out;
}

const core::regex::Regex& script_re() {
  static const core::regex::Regex re("<script\\b", core::regex::IGNORECASE);
  return re;
}

bool slow(int64_t code) { return code == 429 || code == 503; }

// The setting's text, or none when it is missing or empty.
std::optional<std::string> given(const std::map<std::string, std::string>& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

Json or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// A setting as stored, null when the crawl has no such key.
Json stored(const std::map<std::string, std::string>& s, const std::string& key) {
  auto it = s.find(key);
  return it == s.end() ? Json(nullptr) : Json(it->second);
}

// A status as the key of the statuses map: its stored text, None for NULL.
std::string status_key(const core::sqlite::Value& v) {
  switch (v.type()) {
    case core::sqlite::Type::Null:
      return "None";
    case core::sqlite::Type::Integer:
      return std::to_string(std::get<int64_t>(v));
    case core::sqlite::Type::Float:
      return core::json::float_repr(std::get<double>(v));
    case core::sqlite::Type::Text:
      return std::get<std::string>(v);
    case core::sqlite::Type::Blob:
      return std::get<core::sqlite::Blob>(v).bytes;
  }
  return "None";
}

bool status_is(const core::sqlite::Value& v, int64_t code) {
  if (v.type() == core::sqlite::Type::Integer) return std::get<int64_t>(v) == code;
  if (v.type() == core::sqlite::Type::Float) return std::get<double>(v) == static_cast<double>(code);
  return false;
}

std::string joined(const Json& list, size_t most) {
  std::string out;
  size_t i = 0;
  for (const auto& p : list) {
    if (i == most) break;
    if (i++) out += ", ";
    out += core::json::text_form(p);
  }
  return out;
}

Json limit_item(Json setting, std::string why, Json to) {
  return Json{{"setting", std::move(setting)}, {"why", std::move(why)}, {"to", std::move(to)}};
}

}  // namespace

std::pair<int64_t, int64_t> runs(const std::vector<int64_t>& codes) {
  int64_t best = 0, best_at = 0, cur = 0, cur_at = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (!slow(codes[i])) {
      cur = 0;
      continue;
    }
    if (cur == 0) cur_at = static_cast<int64_t>(i);
    if (++cur > best) {
      best = cur;
      best_at = cur_at;
    }
  }
  return {best, best_at};
}

namespace {

// Matches of the pattern in s, counted up to `enough`: the test needs to
// know only whether a page reaches 3 scripts and 80 words.
size_t count_to(const core::regex::Regex& re, std::string_view s, size_t enough) {
  size_t n = 0;
  for (size_t pos = 0; n < enough && pos <= s.size(); ++n) {
    auto m = re.search(s, pos);
    if (!m) break;
    pos = static_cast<size_t>(m->end());
  }
  return n;
}

}  // namespace

bool js_only(std::string_view page) {
  if (count_to(script_re(), page, 3) < 3) return false;
  const std::string text = drop_tags(drop_hidden(page));
  return count_to(words_re(), text, 80) < 80;
}

Json diagnose(const fs::path& run, int64_t sample) {
  namespace db_read = vekra_crawldb::diagnosis;
  auto db = vekra_bodies::ro(run);
  const auto s = vekra_crawldb::settings::all(db);

  std::optional<Json> ledger;
  if (fs::exists(run / "ledger.json")) ledger = core::json::parse(core::fs::read_text(run / "ledger.json"));

  int64_t urls_known = 0, fetched = 0, queued_not_fetched = 0, robots_blocked = 0, queued = 0;
  for (const auto& c : db_read::queue_counts(db)) {
    urls_known += c.n;
    if (c.state == "fetched") fetched += c.n;
    if (c.state == "queued") queued += c.n;
    if (c.state == "queued" && c.reason.empty()) queued_not_fetched += c.n;
    if (c.state == "skipped" && c.reason == "robots") robots_blocked += c.n;
  }

  std::map<std::string, int64_t> statuses;  // in text order, as the answer lists them
  int64_t n403 = 0, n429 = 0, n503 = 0;
  for (const auto& [status, n] : db_read::status_counts(db)) {
    statuses[status_key(status)] += n;
    if (status_is(status, 403)) n403 += n;
    if (status_is(status, 429)) n429 += n;
    if (status_is(status, 503)) n503 += n;
  }
  // A site that answers 429 or 503 to every request leaves none stored: the
  // crawler asks each page again, and its refusals stop the crawl first. The
  // answers it asked again for then count instead.
  if (n429 + n503 == 0) std::tie(n429, n503) = db_read::retried_slow(db);
  const int64_t html_200 = vekra_crawldb::pages::html_count(db);

  // A crawl made from another tool's export keeps "imported" as its pace; a
  // pace that is no number counts as the default, as an empty one does.
  double rps = 3;
  if (auto r = given(s, "rps"))
    if (auto v = core::text::parse_number(*r, true)) rps = *v;
  const std::string agent = given(s, "agent").value_or("vekrabot");
  const auto render = given(s, "render");
  const bool rendering = render && *render != "no" && *render != "off";
  const Json options = core::json::parse(given(s, "crawl_options").value_or("{}"));
  const Json no_options = Json::object();
  const Json& opts = options.is_object() ? options : no_options;
  const auto start = given(s, "start");

  Json status_map = Json::object();
  for (const auto& [k, n] : statuses) status_map[k] = n;
  Json answer = {{"site", stored(s, "start")},
                 {"finished", ledger.has_value()},
                 {"numbers",
                  {{"urls_known", urls_known},
                   {"fetched", fetched},
                   {"html_200", html_200},
                   {"statuses", status_map},
                   {"queued_not_fetched", queued_not_fetched},
                   {"rps", rps},
                   {"agent", agent},
                   {"rendering", rendering ? "on" : "off"}}},
                 {"problems", Json::array()},
                 {"verdict", ""}};
  Json& problems = answer["problems"];
  const auto problem = [&](const std::string& kind, std::string what, Json evidence, Json change,
                           const std::string& where) {
    problems.push_back({{"kind", kind},
                        {"what", std::move(what)},
                        {"evidence", std::move(evidence)},
                        {"change", std::move(change)},
                        {"where_in_the_window", where}});
  };
  const Json stopped = or_null(given(s, "stopped"));

  // Rate limited: the site answered "too many requests" or "busy".
  if (const int64_t slow_n = n429 + n503; slow_n > 0) {
    const auto [longest, at] = runs(db_read::answer_order(db));
    const double rate = std::max(core::text::round_to(rps * 0.5, 1), 0.5);
    std::string what =
        "The site answered " + group_thousands(slow_n) + " requests with 429 or 503 (too many requests, or busy)";
    if (longest > 0)
      what +=
          "; the longest run was " + group_thousands(longest) + " in a row, after " + group_thousands(at) + " answers";
    problem(
        "rate_limited", what, {{"429", n429}, {"503", n503}, {"longest_run", longest}, {"stopped", stopped}},
        Json::array(
            {{{"setting", "rps"},
              {"from", rps},
              {"to", rate},
              {"why",
               "half the speed; the crawler also halves it by itself after a 429, but starts again at the setting"}},
             {{"setting", "own site"},
              {"to", "allowlist header"},
              {"why", "on a site you run, its firewall can let Vekra's secret header through at full speed"}}}),
        "New crawl › Speed and rendering › Speed; Settings › Site access › Allowlist header");
  }

  // Forbidden: a fifth of the requests or more refused, or no page read.
  if (n403 > 0 &&
      (static_cast<double>(n403) >= static_cast<double>(std::max<int64_t>(fetched, 1)) * 0.2 || html_200 == 0)) {
    std::string what = group_thousands(n403) + " of " + group_thousands(fetched) +
                       " requests got 403 Forbidden with the user agent " + agent;
    if (html_200 == 0) what += ": no HTML page was read";
    problem(
        "forbidden", what,
        {{"403", n403}, {"agent", agent}, {"user_agent", stored(s, "user_agent")}, {"stopped", stopped}},
        Json::array(
            {{{"setting", "agent"},
              {"from", agent},
              {"to", "chrome"},
              {"why", "a browser's user agent; many firewalls refuse unknown bots and let browsers in"}},
             {{"setting", "own site"},
              {"to", "allowlist header"},
              {"why", "on a site you run, the allowlist header lets VekraBot in without changing the user agent"}}}),
        "New crawl › Speed and rendering › User agent; Settings › Site access");
  }

  // Robots: many URLs disallowed, or the start URL itself.
  if (robots_blocked > 0) {
    const bool start_blocked = start && db_read::robots_skipped(db, *start);
    if (start_blocked || static_cast<double>(robots_blocked) >= std::max(static_cast<double>(urls_known) * 0.1, 10.0)) {
      std::string what = "robots.txt disallowed " + group_thousands(robots_blocked) + " URLs for " + agent;
      if (start_blocked) what += "; the start URL is one of them";
      problem(
          "robots", what,
          {{"disallowed", robots_blocked},
           {"robots_url", stored(s, "robots_url")},
           {"robots_status", stored(s, "robots_status")}},
          Json::array({{{"setting", "robots"},
                        {"from", "respect"},
                        {"to", "draft"},
                        {"why", "try a changed robots.txt saved in Robots.txt tester, without touching the live file"}},
                       {{"setting", "robots"},
                        {"from", "respect"},
                        {"to", "ignore"},
                        {"why", "only for a staging site of yours; the checks still judge the live file"}}}),
          "New crawl › Scope and limits › robots.txt");
    }
  }

  // JavaScript: pages whose text appears only when scripts run, unrendered.
  bool javascript = false;
  if (!rendering && html_200 > 0) {
    vekra_bodies::RawBodies bodies(run);
    int64_t read = 0, hits = 0;
    Json examples = Json::array();
    for (const auto& [url, hash] : db_read::html_sample(db, sample)) {
      auto body = bodies.get(hash);
      if (!body) continue;
      bool hit = false;
      try {
        hit = js_only(core::text::valid_utf8(*body));
      } catch (const core::regex::LimitError&) {
        continue;  // a page too tangled for the pattern's limits counts as unread
      }
      ++read;
      if (hit) {
        ++hits;
        if (examples.size() < 5) examples.push_back(url);
      }
    }
    bodies.close();
    if (read > 0 && static_cast<double>(hits) >= std::max(static_cast<double>(read) * 0.3, 1.0)) {
      javascript = true;
      problem(
          "javascript",
          group_thousands(hits) + " of " + group_thousands(read) +
              " HTML pages read have their text only after JavaScript runs (under 80 words, 3 scripts or more), "
              "and rendering was off",
          {{"pages_read", read}, {"javascript_only", hits}, {"examples", examples}},
          Json::array({{{"setting", "render"},
                        {"from", "off"},
                        {"to", "all"},
                        {"why", "render every page with Chrome; links and text that JavaScript adds are then seen"}},
                       {{"setting", "render"},
                        {"from", "off"},
                        {"to", "g5"},
                        {"why", "or 5 pages of each page group, to compare raw and rendered first"}}}),
          "New crawl › Speed and rendering › Rendering");
    }
  }

  // Too few pages: the limits that kept pages out, then the problems above.
  Json limits = Json::array();
  if (auto capped = given(s, "capped")) limits.push_back(limit_item("max_urls", *capped, 0));
  const Json* mode = ledger && ledger->is_object() ? core::json::find_member(*ledger, "mode") : nullptr;
  if (mode && mode->is_string() && mode->get<std::string>() == "sample")
    limits.push_back(limit_item("sample", "a sample crawl reads a few URLs of each page group", 0));
  if (const Json* inc = core::json::find_member(opts, "include"); inc && inc->is_array() && !inc->empty())
    limits.push_back(
        limit_item("include", "only URLs matching " + joined(*inc, inc->size()) + " are crawled", Json::array()));
  if (const Json* depth = core::json::find_member(opts, "max_depth"); depth && core::json::truthy(*depth))
    limits.push_back(limit_item("max_depth", core::json::text_form(*depth) + " clicks from the start URL at most", 0));
  if (const auto st = given(s, "stopped"); st && st->starts_with("by the user"))
    limits.push_back(limit_item(nullptr, "the crawl was stopped " + *st, "crawl again, or resume it"));
  if (!ledger || !core::json::truthy(*ledger))
    limits.push_back(
        limit_item(nullptr, "the crawl did not finish (no ledger): it is running or was interrupted", "resume it"));

  int64_t sitemap_urls = 0;
  if (ledger && ledger->is_object())
    if (const Json* sm = core::json::find_member(*ledger, "sitemap_urls"); sm && sm->is_number())
      sitemap_urls = sm->get<int64_t>();
  const bool few = html_200 <= 5 || (queued_not_fetched > 0 && queued_not_fetched > html_200) ||
                   (sitemap_urls > 0 && static_cast<double>(html_200) < static_cast<double>(sitemap_urls) / 2);
  if (few) {
    for (const auto& p : Json(problems)) {
      const std::string kind = p["kind"].get<std::string>();
      if (kind != "rate_limited" && kind != "forbidden" && kind != "robots") continue;
      std::string spoken = kind;
      for (char& c : spoken)
        if (c == '_') c = ' ';
      const Json& first = p["change"][0];
      limits.push_back(limit_item(first["setting"], "the " + spoken + " problem above kept pages out", first["to"]));
    }
    if (javascript)
      limits.push_back(limit_item("render", "links that only JavaScript adds are not seen without rendering", "all"));
    if (const Json* exc = core::json::find_member(opts, "exclude"); exc && exc->is_array() && !exc->empty())
      limits.push_back(limit_item("exclude",
                                  std::to_string(exc->size()) + " exclude patterns left URLs out: " + joined(*exc, 5),
                                  "check them with Test a URL"));
    if (limits.empty() && problems.empty())
      limits.push_back(
          limit_item("from_sitemaps", "few pages are linked from the start URL; the XML sitemaps may list more", true));
    std::string what = group_thousands(html_200) + " HTML pages were read";
    if (queued_not_fetched > 0) what += ", " + group_thousands(queued_not_fetched) + " URLs found were never requested";
    if (sitemap_urls > 0) what += ", the sitemaps list " + group_thousands(sitemap_urls);
    problem("too_few", what,
            {{"html_200", html_200}, {"queued_not_fetched", queued_not_fetched}, {"sitemap_urls", sitemap_urls}},
            limits, "New crawl › Scope and limits");
  }

  // The checks or the tickets did not finish: failed, stopped, or ended with
  // their job (a signal, a crash). The crawl's flags and tickets are not its
  // own until the checks run again.
  const auto failed = given(s, "failed_step");
  const auto checks_stopped = given(s, "checks_stopped");
  if ((failed && !failed->empty()) || (checks_stopped && !checks_stopped->empty())) {
    const std::string step = failed && !failed->empty() ? *failed : "checks";
    answer["finished"] = false;
    // The crawl's run name is its folder's name ("a/b/" names b too).
    const std::string name = (run.has_filename() ? run : run.parent_path()).filename().string();
    problem("step_not_finished", vekra_crawldb::settings::failed_step_sentence(step, name),
            {{"step", step}, {"checks_stopped", or_null(checks_stopped)}},
            Json::array({{{"setting", "checks"},
                          {"to", "run again"},
                          {"why", "the checks and the tickets are made anew from the stored crawl"}}}),
            "the crawl's page › Run the Checks");
  }

  // A crawl stopped before its end (by the user, the disk or the site) read
  // a part of the site, however many pages that part holds: the stop is
  // named, with how far the crawl came and the way on.
  if (const auto st = given(s, "stopped"); st && !st->empty())
    problem("stopped",
            "the crawl was stopped " + *st + " after " + group_thousands(html_200) + " HTML pages, with " +
                group_thousands(queued) + " URLs found and not fetched",
            {{"stopped", *st}, {"html_200", html_200}, {"queued", queued}},
            Json::array({{{"setting", nullptr},
                          {"to", "resume it"},
                          {"why", "Resume fetches the URLs the stop left, then runs the checks again"}}}),
            "the crawl's page › Resume");

  answer["verdict"] = problems.empty() ? "nothing went wrong" : "problems";
  db.close();
  return answer;
}

int main(const std::vector<std::string>& args) {
  if (args.empty()) throw core::ExitRequest("usage: vekra_diagnose RUN: name the crawl folder to diagnose");
  if (args[0] == "-h" || args[0] == "--help") {
    core::out::line("usage: vekra_diagnose RUN: what went wrong in a crawl (its folder or its run name)");
    return 0;
  }
  Json answer;
  try {
    answer = diagnose(args[0]);
  } catch (const core::ExitRequest&) {
    throw;
  } catch (const std::exception& e) {
    throw core::ExitRequest(core::kind_of(e) + ": " + e.what());
  }
  const std::string text = core::json::dumps_indent(answer, 1) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_diagnose
