// The crawl pack document built whole, as the pack built it before it
// streamed: the reference the streamed forms are held to, byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "checks/base/base.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_pack/detail.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_templates/vekra_templates.h"

namespace whole_reference {

namespace fs = std::filesystem;
using namespace vekra_pack;
using namespace vekra_pack::detail;

namespace {
// The row's first columns as an object under the given distinct keys, each
// member put in place (an object's keys are otherwise looked up one by one),
// with room for `more` members.
template <size_t N>
Json record(const core::sqlite::Stmt& s, const char* const (&keys)[N], size_t more = 0) {
  Json o = Json::object();
  auto& members = o.get_ref<Json::object_t&>();
  members.reserve(N + more);
  for (size_t i = 0; i < N; ++i) members.emplace_back(keys[i], cell(s, static_cast<int>(i)));
  return o;
}
// Every " 0" made " ": the day and the hour lose their leading zero.
std::string unpadded(std::string s) {
  for (size_t at = s.find(" 0"); at != std::string::npos; at = s.find(" 0", at + 1)) s.erase(at + 1, 1);
  return s;
}
// A side file's JSON value; nullopt when the file is missing, unreadable or
// not JSON (a crawl killed while writing it leaves half a file).
std::optional<Json> side_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  Json v = core::json::try_parse(buf.str());
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Settings as key -> text or null, "robots_txt" left out.
struct Settings {
  std::unordered_map<std::string, std::optional<std::string>> map;
  // The text, "" when missing or null.
  std::string text(const std::string& key) const {
    auto it = map.find(key);
    return it == map.end() || !it->second ? std::string() : *it->second;
  }
  Json json(const std::string& key) const {
    auto it = map.find(key);
    if (it == map.end() || !it->second) return nullptr;
    return *it->second;
  }
};

Settings read_settings(core::sqlite::Db& db) {
  Settings st;
  for (auto& [key, value] : vekra_crawldb::settings::texts(db)) st.map[key] = std::move(value);
  st.map.erase("robots_txt");
  return st;
}

// A Search Console figure as a whole number: blank is 0, a number is cut
// toward zero, a text must spell a whole number; nullopt otherwise.
std::optional<int64_t> whole(const Json& v) {
  if (blank(v)) return 0;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::trunc(d));
  }
  if (v.is_string()) {
    auto n = core::text::parse_int(v.get_ref<const std::string&>());
    if (n) return static_cast<int64_t>(*n);
  }
  return std::nullopt;
}

bool starts_with(const Json& v, std::string_view prefix) {
  return v.is_string() && v.get_ref<const std::string&>().rfind(prefix, 0) == 0;
}

bool html200(const Json& p) {
  const Json& st = core::json::member(p, "status");
  return st.is_number() && st.get<double>() == 200 && starts_with(core::json::member(p, "content_type"), "text/html");
}

int64_t rendered_count(core::sqlite::Db& db, bool with_state) {
  if (!has(db, "rendered")) return 0;
  if (with_state) return vekra_crawldb::stages::rendered_count(db);
  return vekra_crawldb::stages::rendered_tried(db);
}

// "fetched_on" of an imported crawl: "%Y-%m-%d %H:%M:%S" shown with the
// literal zone "CT", any other text as it stands.
Json import_date(const std::string& text) {
  if (text.empty()) return "not in the export";
  static const core::regex::Regex shape(R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2})");
  if (!shape.fullmatch(text)) return text;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6) return text;
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
  auto t = core::time::parse_iso_parts(iso);
  if (!t || !t->has_time) return text;
  return unpadded(core::time::format(core::time::utc(t->epoch), "%A, %B %d, %Y, %I:%M %p CT"));
}

Json parse_or_null(const std::string& text) {
  Json v = core::json::try_parse(text.empty() ? std::string_view("null") : std::string_view(text));
  return v.is_discarded() ? Json(nullptr) : v;
}

// Search Console page figures on the page records, and d["gsc"].
void gsc_pages(core::sqlite::Db& db, Json& d, const Settings& st) {
  Rows rows = source_rows(db, "gsc", "page");
  if (rows.empty()) return;
  std::unordered_map<std::string, const Json*> exact, loose;
  for (const auto& [k, v] : rows) exact[k] = &v;
  for (const auto& [k, v] : rows) loose[rstrip_slashes(k)] = &v;
  Json& pages = d["pages"];
  int64_t matched = 0;
  for (Json& p : pages) {
    if (!p["url"].is_string()) continue;
    const std::string url = p["url"].get<std::string>();
    const Json* hit = nullptr;
    if (auto it = exact.find(url); it != exact.end() && !blank(*it->second)) hit = it->second;
    else if (auto jt = loose.find(rstrip_slashes(url)); jt != loose.end()) hit = jt->second;
    if (!hit || blank(*hit)) continue;
    auto clicks = whole(core::json::member(*hit, "clicks"));
    auto impressions = whole(core::json::member(*hit, "impressions"));
    if (!clicks || !impressions) continue;  // a row whose figures do not read is left out
    p["clicks"] = *clicks;
    p["impressions"] = *impressions;
    ++matched;
  }
  const std::string days_text = st.text("gsc_days");
  int64_t days = 0;
  if (!days_text.empty()) {
    auto n = core::text::parse_int(days_text);
    if (!n) throw core::Error("ValueError", "the setting gsc_days is not a whole number: " + days_text);
    days = *n;
  }
  Json g = {{"pages", static_cast<int64_t>(rows.size())}, {"matched", matched}};
  g["days"] = days ? Json(days) : Json(nullptr);
  static const core::regex::Regex period(R"((\d{4}-\d{2}-\d{2}) to (\d{4}-\d{2}-\d{2}))");
  const std::string said = st.text("source_gsc");
  if (auto m = period.search(said)) g["period"] = Json::array({m->group(1), m->group(2)});
  d["gsc"] = std::move(g);
}

void read_checks(core::sqlite::Db& db, Json& d) {
  Json checks = Json::array();
  auto s = vekra_crawldb::stages::check_runs(db);
  while (s.step()) {
    Json c = Json::object();
    c["check_id"] = cell(s, 0);
    c["title"] = cell(s, 1);
    c["acceptance"] = cell(s, 2);
    c["source"] = cell(s, 3);
    c["severity_rule"] = "";
    c["pages_judged"] = cell(s, 4);
    c["not_checkable"] = cell(s, 5);
    c["findings"] = cell(s, 6);
    Json needs = cell(s, 7), state = cell(s, 8), grp = cell(s, 9);
    c["needs"] = blank(needs) ? Json("") : needs;
    c["state"] = blank(state) ? Json(checks::base::state_of(s.int64(6), s.int64(4), s.int64(5))) : state;
    c["grp"] = blank(grp) ? Json("") : grp;
    checks.push_back(std::move(c));
  }
  Json findings = Json::array();
  auto f = vekra_crawldb::stages::findings_by_check(db);
  static constexpr const char* FINDING[] = {"check_id", "url", "evidence", "severity"};
  while (f.step()) findings.push_back(record(f, FINDING));
  const int64_t rendered = rendered_count(db, true);
  int64_t blocked = 0;
  for (Json& c : checks) {
    std::string state = c["state"].is_string() ? c["state"].get<std::string>() : "";
    std::string needs = vekra_library::text_form(c["needs"]);
    if (checks::base::blocked_by_rendering(state, needs, rendered)) {
      c["why"] = "render";
      if (state == "cant") ++blocked;
    }
  }
  d["checks"] = std::move(checks);
  d["findings"] = std::move(findings);
  d["blocked_by_rendering"] = blocked;
}

void read_tickets(core::sqlite::Db& db, Json& d, const fs::path& run) {
  std::unordered_map<std::string, Json> files;
  if (auto list = side_file(run / "tickets" / "tickets.json"); list && list->is_array())
    for (const Json& e : *list) {
      const Json& key = core::json::member(e, "key");
      if (key.is_string()) files[key.get<std::string>()] = e;  // entries without a key are left out
    }
  Json tickets = Json::array();
  auto s = vekra_crawldb::stages::tickets_by_state(db);
  while (s.step()) {
    Json t = {{"key", cell(s, 0)},      {"check_id", cell(s, 1)}, {"template", cell(s, 2)},
              {"severity", cell(s, 3)}, {"urls", cell(s, 4)},     {"state", cell(s, 5)}};
    const Json* entry = nullptr;
    if (s.type(0) == core::sqlite::Type::Text)
      if (auto it = files.find(s.text(0)); it != files.end()) entry = &it->second;
    t["summary"] = entry ? core::json::member(*entry, "summary") : Json(nullptr);
    t["description"] = entry ? core::json::member(*entry, "description") : Json(nullptr);
    tickets.push_back(std::move(t));
  }
  d["tickets"] = std::move(tickets);
}

// Template page counts and the page's group, from url_templates.
void count_templates(core::sqlite::Db& db, Json& d) {
  Json& pages = d["pages"];
  std::unordered_map<std::string, Json*> by_url;
  by_url.reserve(pages.size());
  for (Json& p : pages) by_url[p["url"].get<std::string>()] = &p;
  std::unordered_map<std::string, std::string> tmpl_of;
  std::vector<std::string> order;  // URLs in the order of their first row
  auto s = vekra_crawldb::stages::url_templates(db);
  while (s.step()) {
    if (s.type(0) != core::sqlite::Type::Text) continue;
    std::string url = s.text(0);
    if (!by_url.count(url)) continue;
    auto [it, fresh] = tmpl_of.try_emplace(url);
    if (fresh) order.push_back(url);
    it->second = s.text(1);
  }
  std::unordered_set<std::string> guesses;
  for (const Json& c : d["checks"])
    if (!blank(core::json::member(c, "guess")) && core::json::member(c, "check_id").is_string())
      guesses.insert(c["check_id"].get<std::string>());
  std::unordered_map<std::string, bool> worst_fail;  // url -> worst is "fail"
  for (const Json& f : d["findings"]) {
    const Json& cid = core::json::member(f, "check_id");
    const Json& url = core::json::member(f, "url");
    if (!url.is_string() || (cid.is_string() && guesses.count(cid.get<std::string>()))) continue;
    if (!tmpl_of.count(url.get<std::string>())) continue;
    bool& w = worst_fail[url.get<std::string>()];
    w = w || core::json::member(f, "severity") == "fail";
  }
  std::unordered_map<std::string, std::vector<const std::string*>> urls_of;
  for (const auto& u : order) urls_of[tmpl_of[u]].push_back(&u);
  std::vector<std::pair<std::string, std::string>> labelled;
  std::vector<Json*> labelled_at;
  for (Json& t : d["templates"]) {
    const Json& name = core::json::member(t, "name");
    std::string n = name.is_string() ? name.get<std::string>() : "";
    int64_t fail = 0, review = 0, count = 0;
    if (auto it = urls_of.find(n); it != urls_of.end() && name.is_string()) {
      // The name every screen shows the group under, from its pages' addresses.
      vekra_templates::GroupExample ex;
      for (const std::string* u : it->second) ex.add(*u);
      t["label"] = vekra_templates::group_label(n, ex.address(), "");
      labelled.emplace_back(t["label"].get<std::string>(), ex.telling_example());
      labelled_at.push_back(&t);
      for (const std::string* u : it->second) {
        ++count;
        (*by_url[*u])["group"] = n;
        if (auto w = worst_fail.find(*u); w != worst_fail.end()) ++(w->second ? fail : review);
      }
    }
    t["pages"] = count;
    t["fail"] = fail;
    t["review"] = review;
    t["no_flag"] = count - fail - review;
  }
  const auto labels = vekra_templates::distinct_labels(labelled);
  for (size_t i = 0; i < labels.size(); ++i) (*labelled_at[i])["label"] = labels[i];
}

// The checks half of the document: check records, findings and tickets as
// the check library folds them, read on a connection of its own so that it
// runs beside the page records. Its members are the document's own, put in
// their places by pack_document.
struct ChecksHalf {
  bool findings = false, tickets = false;
  Json part = Json::object();  // checks, findings, blocked_by_rendering, tickets, summary
};

ChecksHalf checks_half(const fs::path& db_path, const fs::path& run) {
  ChecksHalf h;
  core::sqlite::Db db = core::sqlite::open_ro(db_path.string());
  vekra_library::hide_retired(db);
  h.findings = has(db, "findings");
  h.tickets = has(db, "tickets");
  if (h.findings) read_checks(db, h.part);
  if (h.tickets) read_tickets(db, h.part, run);
  vekra_library::fold_pack(h.part);
  db.close();
  return h;
}

void empty_checks(Json& d) {
  d["checks"] = Json::array();
  d["findings"] = Json::array();
  d["tickets"] = Json::array();
  d["summary"] = vekra_library::summary(Json::array(), Json::array());
}

}  // namespace

Json pack_document(const std::string& run_text);

Json pack_document(const std::string& run_text) {
  const fs::path run(run_text);
  const fs::path db_path = run / "crawl.sqlite";
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec))
    throw core::Error("FileNotFoundError", "no crawl database in " + run_text + ": crawl.sqlite is missing");
  // 1. Read-only, by plain path (a folder name may hold "?", "#" or "%").
  core::sqlite::Db db = core::sqlite::open_ro(db_path.string());
  vekra_library::hide_retired(db);
  // Steps 13, 15 and 17 (checks, tickets, the library's folding) read only
  // their own tables: they run beside steps 2 to 12.
  auto checks_future = std::async(std::launch::async, checks_half, db_path, run);

  // 2.-3. Settings and ledger.
  const Settings st = read_settings(db);
  Json ledger;
  if (auto l = side_file(run / "ledger.json"); l && l->is_object()) ledger = std::move(*l);
  else ledger = Json{{"interrupted", true}};
  ledger.erase("sitemap_only");
  ledger.erase("crawl_only");

  // 4. The URLs the sitemaps list.
  std::unordered_set<std::string> smap;
  try {
    auto s = vekra_crawldb::exports::sitemap_urls(db);
    while (s.step())
      if (s.type(1) == core::sqlite::Type::Text) smap.insert(s.text(1));
  } catch (const core::sqlite::Error&) {
    smap.clear();
  }

  // 5.-7. The page records.
  auto cols = db.columns_of("responses");
  const bool render_cols = std::find(cols.begin(), cols.end(), "render_need") != cols.end();
  // Plain inlinks and depths come from one grouped pass over their tables
  // each (a look-up per page would fetch every link row of the page).
  std::unordered_map<std::string, int64_t> inlinks;
  {
    // Every link per target first, then the links with a rel taken off:
    // two plain passes instead of millions of random reads on a large crawl.
    auto s = vekra_crawldb::links::target_counts(db);
    while (s.step())
      if (s.type(0) == core::sqlite::Type::Text) inlinks.emplace(s.text(0), s.int64(1));
    auto r = vekra_crawldb::links::ruled_targets(db);
    std::string dst;
    while (r.step())
      if (r.type(0) == core::sqlite::Type::Text) {
        dst.assign(r.text_view(0));
        if (auto it = inlinks.find(dst); it != inlinks.end() && --it->second == 0) inlinks.erase(it);
      }
  }
  std::unordered_map<std::string, Json> depths;
  {
    auto s = vekra_crawldb::pages::depths(db);
    while (s.step())
      if (s.type(0) == core::sqlite::Type::Text) depths.emplace(s.text(0), cell(s, 1));
  }
  Json pages = Json::array();
  {
    auto s = vekra_crawldb::pages::records(db, render_cols);
    static constexpr const char* KEYS[] = {"url",   "status",      "content_type", "size",   "ms", "redirect_to",
                                           "title", "description", "canonical",    "robots", "h1"};
    while (s.step()) {
      Json p = record(s, KEYS, 6);
      const bool text_url = s.type(0) == core::sqlite::Type::Text;
      const std::string url = text_url ? s.text(0) : std::string();
      auto in = text_url ? inlinks.find(url) : inlinks.end();
      p["inlinks"] = in == inlinks.end() ? 0 : in->second;
      auto dp = text_url ? depths.find(url) : depths.end();
      p["depth"] = dp == depths.end() ? Json(nullptr) : dp->second;
      p["render_need"] = cell(s, 11);
      p["render_why"] = cell(s, 12);
      if (blank(p["render_need"])) {
        p.erase("render_need");
        p.erase("render_why");
      }
      if (!smap.empty()) p["in_sitemap"] = text_url && smap.count(url) ? "Yes" : "No";
      pages.push_back(std::move(p));
    }
  }

  // 8. Sitemap coverage of a whole crawl that the user did not stop.
  const std::string mode = st.text("mode").empty() ? "full" : st.text("mode");
  const bool user_stop = st.text("stopped").rfind("by the user", 0) == 0;
  if (!smap.empty() && !blank(core::json::member(ledger, "sitemap_urls")) && mode == "full" && !user_stop) {
    int64_t fetched = 0;
    for (const Json& p : pages)
      if (p["url"].is_string() && smap.count(p["url"].get<std::string>()) && html200(p)) ++fetched;
    ledger["sitemap_cover"] = {{"listed", static_cast<int64_t>(smap.size())}, {"fetched", fetched}};
  }

  // 9. The head of the document.
  Json d = Json::object();
  d["format"] = std::string(FORMAT);
  d["crawl_id"] = folder_name(run_text);
  d["site"] = st.json("start");
  d["mode"] = mode;
  const std::string started = st.text("started_at");
  double t0 = 0;
  if (!started.empty()) {
    auto n = core::text::parse_number(started);
    if (!n) throw core::Error("ValueError", "the setting started_at is not a number: " + started);
    t0 = *n;
  }
  d["fetched_on"] = display_time(t0);
  d["packed_on"] = display_time(core::time::now());
  d["ledger"] = std::move(ledger);
  d["pages"] = std::move(pages);

  // 10.-11. Search Console pages, then the joins.
  gsc_pages(db, d, st);
  join_search(db, d);
  join_ai(db, d);

  // 12. An imported crawl.
  if (mode == "import") {
    d["fetched_on"] = import_date(st.text("export_date"));
    auto named = [&](const char* key) {
      auto it = st.map.find(key);
      return it == st.map.end() || !it->second ? std::string("None") : *it->second;
    };
    d["source"] = named("source") + " (" + named("source_export") + ")";
    Json grade = core::json::try_parse(st.text("grade").empty() ? std::string("[]") : st.text("grade"));
    d["grade"] = grade.is_discarded() ? Json::array() : grade;
  }

  // 13.-16. Checks, rendering, tickets, templates.
  ChecksHalf half = checks_future.get();
  auto take = [&](const char* key) {
    if (auto it = half.part.find(key); it != half.part.end()) d[key] = std::move(*it);
  };
  if (half.findings) {
    take("checks");
    take("findings");
    take("blocked_by_rendering");
  }
  {
    std::string render = st.text("render").empty() ? "no" : core::text::ascii_lower(st.text("render"));
    const int64_t rendered = rendered_count(db, true), tried = rendered_count(db, false);
    d["rendering"] = {
        {"on", rendered > 0},
        {"pages", rendered},
        {"tried", tried},
        {"failed", tried - rendered},
        {"stopped", render.rfind("stopped", 0) == 0},
        {"skipped", render.rfind("skipped", 0) == 0 ? core::text::strip(render.size() > 8 ? render.substr(8) : "")
                                                    : std::string()}};
  }
  if (half.tickets) take("tickets");
  if (has(db, "templates")) {
    Json templates = Json::array();
    auto s = vekra_crawldb::stages::templates_by_pages(db);
    while (s.step())
      templates.push_back(
          Json{{"name", cell(s, 0)}, {"skeleton_hash", cell(s, 1)}, {"pages", cell(s, 2)}, {"example", cell(s, 3)}});
    d["templates"] = std::move(templates);
  }

  // 17. The check library's folding (done with the checks above): its
  // summary comes last, with the count of the checks it leaves out as
  // awaiting the user's input.
  if (half.findings) {
    take("summary");
    take("awaiting_input");
  }

  // 18. Page groups and template counts.
  if (!blank(core::json::member(d, "templates")) && d.contains("findings") && !d["findings"].is_null() &&
      has(db, "url_templates"))
    count_templates(db, d);

  // 19.-21. A site that let no HTML page through, a crawl without pages.
  Json access = parse_or_null(st.text("access"));
  int64_t html = 0;
  for (const Json& p : d["pages"])
    if (html200(p)) ++html;
  if (html == 0 && blank(access)) access = vekra_access::from_responses(d["pages"]);
  if (!blank(access) && html == 0 && mode != "import") {
    d["blocked"] = vekra_access::describe(access, st.text("start"));
    if (d.contains("checks")) empty_checks(d);
  }
  if (d["pages"].empty() && mode != "import" && d.contains("checks")) empty_checks(d);

  // 22.-23. A stop by the user, the AI review.
  if (user_stop) {
    const std::string stage = st.text("stopped_stage");
    const bool not_run = !st.text("checks_stopped").empty() || blank(core::json::member(d, "checks"));
    d["stopped"] = {{"stage", stage.empty() ? "crawling" : stage},
                    {"said", st.text("stopped")},
                    {"checks", not_run ? "not run" : "ran"}};
  }
  d["ai_review"] = parse_or_null(st.text("ai_review"));

  // 24.-25. Side files and alerts.
  for (const char* name : {"bot_view", "changes", "logs"})
    if (auto v = side_file(run / (std::string(name) + ".json"))) d[name] = std::move(*v);
  if (auto events = side_file(run / "alerts" / "events.json"); events && events->is_array()) {
    Json kept = Json::array();
    for (Json& e : *events) {
      const Json& url = core::json::member(e, "url");
      std::string u = url.is_string() ? url.get<std::string>() : "";
      if (u.rfind("check:", 0) == 0) u.erase(0, 6);
      if (!vekra_library::retired(u)) kept.push_back(std::move(e));
    }
    d["alerts"] = std::move(kept);
  }

  // 26. Close (27., the byte forms, is pack's).
  db.close();
  return d;
}

}  // namespace whole_reference
