// How far an import can be trusted today: its pages against the live site's
// sitemaps, and an evenly spread sample of them (and of the pages only the
// sitemaps list) fetched again, one at a time at the given pace. Each
// sample fetch has an overall deadline and a body cap, so a page that
// trickles or never ends counts as failed instead of holding the grade.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>

#include "core/errors.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/json.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {

namespace {

namespace fs = std::filesystem;

// Replaces the whole file. The old content is gone once the stream opens, so whatever is needed
// from it must be read before; grade() parses the ledger first for that reason.
void write_in_place(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check after it also sees a write that fails at the last
  // moment.
  f.close();
  if (!f) throw std::system_error(EIO, std::generic_category(), "cannot write " + p.string());
}

// Caps a list for the JSON files. The lists passed in come from sorted containers, so the first n
// in URL order are kept; a shorter list is copied whole.
Json first_n(const std::vector<std::string>& v, size_t n) {
  Json out = Json::array();
  for (size_t i = 0; i < v.size() && i < n; ++i) out.push_back(v[i]);
  return out;
}

}  // namespace

// Wires the grade to the real site. The sitemap walk captures copies of both functions because it
// runs after this call has returned. The clocks stay unset here, so grade() and fetch_sample() use
// the system's.
GradeServices grade_services(const std::function<void(core::http::Request&)>& prepare,
                             const std::function<void(double)>& sleep) {
  GradeServices s;
  s.prepare = prepare;
  s.sleep = sleep;
  s.sitemaps = [prepare, sleep](const std::string& site,
                                const std::function<void(const std::vector<std::string>&)>& each) {
    // The walk's own settings keep their defaults; nothing is read from the environment here.
    vekra_crawl::Process p([](const char*) -> std::optional<std::string> { return std::nullopt; });
    vekra_crawl::WalkOptions o;
    o.record = [](const vekra_crawl::SitemapRecord&) {};
    o.prepare = prepare;
    // An empty function must not replace the walk's own default.
    if (sleep) o.sleep = sleep;
    try {
      vekra_crawl::sitemap_urls(p, site, o, [&](std::unordered_set<std::string>&& set) {
        // The set has no fixed order; grade() sorts the URLs again in its own std::set. Batches
        // handed over before an error stay counted, since the catch below just ends the walk.
        each(std::vector<std::string>(set.begin(), set.end()));
        return true;
      });
    } catch (const core::Error&) {
      // A site whose robots.txt and sitemaps cannot be read lists nothing.
    }
  };
  return s;
}

// Takes every step-th entry from the start until n are found. 75 entries with n = 25 give step 3
// and positions 0 to 72; 1010 give step 40 and end at 960; 49 give step 1, so the first 25.
std::vector<std::string> pick(const std::vector<std::string>& lst, size_t n) {
  std::vector<std::string> out;
  if (lst.empty() || n == 0) return out;
  // A list shorter than n would give step 0, and the loop would take its first entry again and
  // again. The test for n == 0 above also guards this division.
  const size_t step = std::max<size_t>(1, lst.size() / n);
  for (size_t i = 0; i < lst.size() && out.size() < n; i += step) out.push_back(lst[i]);
  return out;
}

// Fetches the URLs in turn and returns an entry for each, failed ones included, which lets grade()
// look them up with at(). rps must be above zero, as the pace is 1 / rps seconds.
std::map<std::string, Sample> fetch_sample(const std::vector<std::string>& urls, double rps, const GradeServices& s) {
  auto mono = [&] { return s.monotonic ? s.monotonic() : core::time::monotonic(); };
  auto sleep = [&](double secs) {
    if (s.sleep) s.sleep(secs);
    else std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  };
  std::map<std::string, Sample> out;
  for (const auto& u : urls) {
    const double t0 = mono();
    Sample rec;
    try {
      core::http::Request req;
      req.url = u;
      req.headers.add("User-Agent", vekra_crawl::UA);
      req.headers.add("Accept", std::string(vekra_crawl::ACCEPT_HTML));
      // A moved page has to show its own 301 and Location; following it would report the status of
      // the target.
      req.follow_redirects = false;
      req.connect_timeout = s.wait;
      req.read_timeout = s.wait;
      // The read timeout alone does not stop a server that keeps sending a few bytes in time; the
      // total does.
      req.total_timeout = s.deadline;
      req.max_body = s.max_body;
      // Runs after the settings above, so it can override them.
      if (s.prepare) s.prepare(req);
      const auto resp = core::http::request(req);
      const std::string header = resp.headers.get("Content-Type").value_or("");
      const std::string media = core::http::media_type(header);
      // A body that is not HTML is passed as empty text, so a PDF or an image yields no title or
      // links from stray bytes.
      const auto facts =
          vekra_crawl::extract(u, media.starts_with("text/html") ? sv(resp.body) : sv(), media, header, resp.status);
      rec.status = resp.status;
      rec.title = facts.title;
      for (const auto& l : facts.links) rec.links.emplace_back(l.url, l.rel);
      rec.redirect_to = resp.headers.get("Location").value_or("");
    } catch (const std::exception&) {
      // An exception may come after some fields are filled. A fresh Sample has status 0, which no
      // caller takes for a live page.
      rec = Sample{};  // refused, unnamed, timed out, too large, malformed: a failed fetch
    }
    out[u] = std::move(rec);
    // The time already spent counts towards the interval: at 2 per second, a fetch of 0.2 s is
    // followed by 0.3 s of sleep, and one of 0.7 s by none.
    sleep(std::max(0.0, 1.0 / rps - (mono() - t0)));
  }
  return out;
}

// Measures a stored import and records the result in three places: grade.json, ledger.json and the
// job's settings. The folder must already hold the database and the ledger. Everything is computed
// before the first write, so an exception during sampling leaves the earlier files as they were.
// The returned record is the one written to grade.json.
Json grade(const std::string& out, const std::string& site, double rps, const GradeServices& s) {
  auto db = vekra_crawldb::open_job(vekra_crawldb::file_of(out));
  std::map<std::string, std::optional<std::string>> st;
  for (auto& [k, v] : vekra_crawldb::settings::texts(db)) st[k] = v;
  // A setting that is absent and one stored as null both read as JSON null.
  auto setting = [&](const char* k) -> Json {
    auto it = st.find(k);
    return it == st.end() || !it->second ? Json(nullptr) : Json(*it->second);
  };
  // Kept whole: five keys are set further down and the rest goes back unchanged.
  Json ledger = core::json::parse(core::fs::read_file(fs::path(out) / "ledger.json"));
  const std::string root = core::url::hostname(site);

  // The order matters beyond looks: pick() works by position, so a sorted map makes the sample the
  // same on each run over the same import.
  std::map<std::string, std::optional<std::string>> html;  // sorted by URL
  for (auto& [u, t] : vekra_crawldb::imported::html_200_titles(db)) html[u] = t;
  std::unordered_set<std::string> known;
  for (auto& u : vekra_crawldb::imported::all_urls(db)) known.insert(std::move(u));
  // An absent, null or empty setting is parsed as the given fallback, so older or sparse jobs do
  // not fail in the parser.
  auto json_setting = [&](const char* k, const char* empty) {
    const Json v = setting(k);
    return core::json::parse(v.is_string() && !v.get<std::string>().empty() ? v.get<std::string>()
                                                                            : std::string(empty));
  };
  const Json fields = json_setting("source_fields", "[]");
  const Json options = json_setting("source_options", "{}");
  auto has_field = [&](sv f) {
    return fields.is_array() && std::any_of(fields.begin(), fields.end(),
                                            [&](const Json& x) { return x.is_string() && x.get<std::string>() == f; });
  };
  const bool has_titles = has_field("title");
  const bool has_links = vekra_crawldb::imported::links(db) > 0;

  std::set<std::string> smap;
  if (s.sitemaps)
    s.sitemaps(site, [&](const std::vector<std::string>& urls) {
      for (const auto& u : urls)
        if (auto n = vekra_crawl::normalize(u)) smap.insert(*n);
    });
  std::vector<std::string> sitemap_only, crawl_only, pages;
  for (const auto& u : smap)
    if (!html.count(u)) sitemap_only.push_back(u);
  for (const auto& [u, t] : html) {
    pages.push_back(u);
    // Without any sitemap URL the list stays empty, as otherwise the whole import would count as
    // missing from the sitemaps.
    if (!smap.empty() && !smap.count(u)) crawl_only.push_back(u);
  }
  // At most 25 + 25 fetches. The two samples cannot overlap, because sitemap_only holds no key of
  // html.
  const auto s_import = pick(pages, 25);
  const auto s_missing = pick(sitemap_only, 25);
  std::vector<std::string> both = s_import;
  both.insert(both.end(), s_missing.begin(), s_missing.end());
  const auto live = fetch_sample(both, rps, s);

  static const core::regex::Regex RESOURCE(std::string(vekra_crawl::RESOURCE_EXT_TEXT), core::regex::IGNORECASE);
  Json changed = Json::array();
  std::set<std::string> linked, missing_linked;
  for (const auto& u : s_import) {
    const Sample& l = live.at(u);
    const std::string imported_title = html.at(u).value_or("");
    // A title counts just when the export had that field, and a stored null title equals an empty
    // live one. A redirect or a failed fetch is a change whatever its title.
    const bool same = l.status == 200 && (!has_titles || l.title == imported_title);
    if (!same)
      changed.push_back(
          {{"url", u},
           {"import", {{"status", 200}, {"title", html.at(u) ? Json(*html.at(u)) : Json(nullptr)}}},
           {"live", {{"status", l.status}, {"title", l.title}, {"redirect_to", l.redirect_to.value_or("")}}}});
    for (const auto& [target, rel] : l.links) {
      // Nofollow links, other sites and resource files say nothing about pages the import should
      // hold.
      if (rel == "nofollow" || !vekra_crawl::same_site(target, root) || RESOURCE.search(target)) continue;
      linked.insert(target);
      // Filled from the same targets as linked, so the share of missing ones stays between 0 and
      // 1. Being sets, both count a target once however many pages link to it.
      if (!known.count(target)) missing_linked.insert(target);
    }
  }
  std::vector<std::string> missing_live;
  for (const auto& u : s_missing)
    if (live.at(u).status == 200) missing_live.push_back(u);

  // Left empty when there is nothing to divide by: no sampled page, or no usable link. They are
  // then null in the record and give no verdict.
  std::optional<double> freshness, coverage;
  if (!s_import.empty()) freshness = 1.0 - static_cast<double>(changed.size()) / static_cast<double>(s_import.size());
  if (!linked.empty()) coverage = 1.0 - static_cast<double>(missing_linked.size()) / static_cast<double>(linked.size());
  // 989 pages with 11 sitemap URLs missing give 0.989. The floor of 1 turns an empty import
  // without sitemaps into 0 instead of 0 / 0.
  const double completeness =
      static_cast<double>(html.size()) / static_cast<double>(std::max<size_t>(1, html.size() + sitemap_only.size()));

  Json reading = {{"internal_links_in_export", has_links}};
  // A text stands in for the count when the field was not exported, so a real zero keeps its
  // meaning.
  reading["noindex_pages_in_export"] =
      has_field("meta robots") ? Json(vekra_crawldb::imported::noindex_answers(db)) : Json("field not in the export");
  const auto depth = vekra_crawldb::imported::max_depth(db);
  reading["max_depth"] = depth ? Json(*depth) : Json(nullptr);
  reading["user_agent"] = setting("user_agent");
  reading["fields"] = fields;
  reading["options"] = options;

  Json verdicts = Json::array();
  using core::text::group_thousands;
  // More than 1 percent must be missing: 10 of 1,000 passes, 11 does not. The thresholds use
  // unrounded values; rounding is left to the record.
  if (!smap.empty() && static_cast<double>(sitemap_only.size()) > 0.01 * static_cast<double>(smap.size()))
    verdicts.push_back("incomplete: " + group_thousands(static_cast<int64_t>(sitemap_only.size())) + " of " +
                       group_thousands(static_cast<int64_t>(smap.size())) + " sitemap URLs are not in the import, " +
                       std::to_string(missing_live.size()) + " of " + std::to_string(s_missing.size()) +
                       " sampled ones are live");
  if (freshness && *freshness < 0.9)
    verdicts.push_back("stale: " + std::to_string(changed.size()) + " of " + std::to_string(s_import.size()) +
                       " sampled pages changed status or title since the export");
  if (coverage && *coverage < 0.8)
    verdicts.push_back("settings hid pages: " + group_thousands(static_cast<int64_t>(missing_linked.size())) + " of " +
                       group_thousands(static_cast<int64_t>(linked.size())) +
                       " URLs linked from the sampled pages are absent from the import" +
                       (has_links ? "" : "; the export carries no internal links"));
  // Keeps the list from being empty. Measures that could not be taken add no verdict either, so
  // this also stands when there was no sitemap.
  if (verdicts.empty()) verdicts.push_back("complete and fresh");

  using core::text::round_to;
  const double now = s.clock ? s.clock() : core::time::now();
  std::vector<std::string> missing_sorted(missing_linked.begin(), missing_linked.end());
  Json record = {{"site", site},
                 {"source", setting("source")},
                 {"export", setting("source_export")},
                 {"export_date", setting("export_date")},
                 {"graded_on", when(now)},
                 {"html_200", html.size()},
                 {"sitemap_urls", smap.size()},
                 {"completeness_score", round_to(completeness, 4)},
                 {"freshness", freshness ? Json(round_to(*freshness, 3)) : Json(nullptr)},
                 {"link_coverage", coverage ? Json(round_to(*coverage, 3)) : Json(nullptr)},
                 {"sample", {{"imported", s_import.size()}, {"sitemap_missing", s_missing.size()}, {"rps", rps}}},
                 {"settings_reading", reading},
                 {"verdicts", verdicts},
                 {"evidence",
                  {{"sitemap_only", first_n(sitemap_only, 200)},
                   {"sitemap_only_live_sampled", missing_live},
                   {"changed", changed},
                   {"missing_linked", first_n(missing_sorted, 200)},
                   {"crawl_only_count", crawl_only.size()}}}};
  write_in_place(fs::path(out) / "grade.json", core::json::dumps_indent(record, 1));
  ledger["sitemap_urls"] = smap.size();
  // The ledger keeps up to 5,000 URLs, the evidence in grade.json up to 200.
  ledger["sitemap_only"] = first_n(sitemap_only, 5000);
  ledger["crawl_only"] = first_n(crawl_only, 5000);
  ledger["completeness_score"] = round_to(completeness, 4);
  ledger["grade"] = verdicts;
  write_in_place(fs::path(out) / "ledger.json", core::json::dumps_indent(ledger, 1));
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::GRADE, core::json::dumps(verdicts));
  db.close();
  return record;
}

}  // namespace vekra_import
