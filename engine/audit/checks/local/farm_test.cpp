// The whole group over small fixture sites, run by the check runner with
// one page pass: the results must match each site's expected findings file
// (identifiers in order, findings, counts and needs), with 1 and with 8
// page-pass threads.
//
// testdata/<site>.json describes one crawl: its start URL and settings, its
// pages (JSON-LD nodes, body HTML, rendered HTML, status, links, canonical
// and meta robots; "count" repeats a page with {i} replaced by 1..count),
// URL states, sitemap entries, and the owner's decisions.json and the listings file when the
// site has them. With VEKRA_REBASELINE=1 the test writes
// testdata/<site>_expected.json instead of comparing (review the difference
// before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/local/local.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_paths/sites.h"

using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/local/testdata"; }

std::string fill(std::string s, int i) {
  for (size_t at; (at = s.find("{i}")) != std::string::npos;) s.replace(at, 3, std::to_string(i));
  return s;
}

std::string body_of(const Json& e) {
  if (e.contains("raw")) return e["raw"];
  std::string head = "<title>" + e.value("title", std::string("Page")) + "</title>";
  for (const auto& n : e.value("jsonld", Json::array()))
    head += "<script type=\"application/ld+json\">" + (n.is_string() ? n.get<std::string>() : core::json::dumps(n)) +
            "</script>";
  return "<!doctype html><html><head>" + head + "</head><body>" + e.value("html", std::string()) + "</body></html>";
}

// Builds the crawl of a site description into a fresh folder; the listings
// file, when the site has one, goes under `data`.
std::filesystem::path build_site(const std::string& name, const Json& m, const std::filesystem::path& data) {
  auto folder = vekra_test::fresh_dir(name);
  const std::string start = m["start"];
  vekra_test::CrawlFixture f(folder, start);
  f.setting("links_done", "1");
  const Json settings = m.value("settings", Json::object());
  for (const auto& [k, v] : settings.items()) f.setting(k, v.get<std::string>());
  for (const auto& e : m["pages"]) {
    const int count = e.value("count", 0);
    for (int i = count ? 1 : 0; i <= count; ++i) {
      vekra_test::FixturePage p;
      p.url = fill(e["url"], i);
      p.status = e.value("status", 200);
      p.ctype = e.value("ctype", "text/html");
      p.body = p.ctype == "text/html" ? fill(body_of(e), i) : e.value("body", std::string("bytes"));
      if (p.status != 200 && !e.contains("html") && !e.contains("jsonld")) p.body = "";
      p.redirect_to = e.value("redirect_to", "");
      for (const auto& l : e.value("links", Json::array())) p.links.push_back(fill(l, i));
      if (e.contains("canonical")) p.canonical = e["canonical"].get<std::string>();
      if (e.contains("robots")) p.robots = e["robots"].get<std::string>();
      if (e.contains("rendered")) p.rendered = "<html><body>" + e["rendered"].get<std::string>() + "</body></html>";
      f.page(p);
    }
  }
  for (const auto& u : m.value("sitemap", Json::array())) f.sitemap_entry(start + "sitemap.xml", u);
  for (const auto& s : m.value("states", Json::array())) f.url_state(s[0], s[1], s.size() > 2 ? s[2] : Json(""));
  if (m.contains("decisions")) f.side_file("decisions.json", core::json::dumps(m["decisions"]));
  if (m.contains("listings")) {
    const auto dir = data / "local" / vekra_paths::site_key(vekra_paths::site_host(start));
    std::filesystem::create_directories(dir);
    core::fs::write_atomic(dir / "listings.json", core::json::dumps(m["listings"]));
  }
  f.finish();
  return folder;
}

// Points VEKRA_DATA at a folder of the test's own while it lives.
class DataFolder {
 public:
  explicit DataFolder(const std::string& name) : path(vekra_test::fresh_dir(name)) {
    if (const char* v = std::getenv("VEKRA_DATA")) old_ = v;
    setenv("VEKRA_DATA", path.c_str(), 1);
  }
  ~DataFolder() {
    if (old_) setenv("VEKRA_DATA", old_->c_str(), 1);
    else unsetenv("VEKRA_DATA");
  }
  std::filesystem::path path;

 private:
  std::optional<std::string> old_;
};

Json run_site(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("local"), "local", folder, threads);
}

Json rule(const Json& results, const std::string& id) {
  for (const auto& r : results)
    if (r["id"] == id) return r;
  return nullptr;
}

void expect_site(const std::string& name) {
  DataFolder data("local_data_" + name);
  const Json m = core::json::parse(core::fs::read_text(testdata() / (name + ".json")));
  auto folder = build_site(name, m, data.path);
  vekra_test::expect_findings_file(testdata() / (name + "_expected.json"),
                                   [&](int threads) { return run_site(folder, threads); });
}

}  // namespace

// Location pages without markup, names and addresses, recommended
// properties, coordinates and the url of the markup.
TEST(LocalSites, Markup) { expect_site("markup"); }

// Telephones without a country code, opening hours, generic types, and
// streets and telephones the page does not show (server HTML, then the
// rendered copy).
TEST(LocalSites, ShownOnThePage) { expect_site("shown"); }

// Location pages found from the pages: a telephone link and a map on 10 of
// 11 pages are the footer; on 4 of 100 pages (fewer than 5) or 20 of 100
// (fewer than 30%) they make location pages.
TEST(LocalSites, LocationPagesFromAFooter) { expect_site("footer"); }
TEST(LocalSites, LocationPagesFromThePages) { expect_site("spread"); }

// Location pages under the owner's folders, redirecting and failing ones
// included, and the rules on indexability and the store locator.
TEST(LocalSites, LocationPagesFromTheOwnersFolders) { expect_site("folders"); }

// Telephone links against the markup and one address under several
// telephones across pages.
TEST(LocalSites, TelephonesAcrossPages) { expect_site("phones"); }

// The listings rule against the profiles of a listings file: telephones,
// streets, names and websites that agree loosely, and ones that differ.
TEST(LocalSites, Listings) { expect_site("listings"); }

// Without a listings file, with one that begins with a byte-order mark, and
// with a start host that leaves no folder name, the listings rule says that
// the Listings Check was not run, with every LocalBusiness page (at least
// one) not checkable.
TEST(LocalListings, MissingBrokenOrKeyless) {
  const Json lb = Json::array({Json{{"@type", "Dentist"}, {"name", "Harbor Dental"}, {"telephone", "+1 555 010 2030"}}});
  const Json listing = Json{{"at", "2025-03-04T10:20:30Z"},
                            {"locations", Json::array({Json{{"page", "https://harbor.test/a"},
                                                            {"profile", Json{{"phone", "+1 555 010 9999"}}}}})}};
  struct Case {
    std::string name, start;
    bool pages_with_markup, write, bom;
    int64_t not_checkable;
    std::string needs;
  } cases[] = {
      {"none", "https://harbor.test/", true, false, false, 2, ""},
      {"empty_crawl", "https://harbor.test/", false, false, false, 1, ""},
      {"bom", "https://harbor.test/", true, true, true, 2, ""},
      {"dots", "https://../", true, true, false, 2, ""},
      {"written", "https://WWW.Harbor.test:8443/", true, true, false, 1,
       "the Listings Check of 2025-03-04 (Google Business Profile through DataForSEO) (an optional notice: no search "
       "engine documents that these must match)"},
  };
  const std::string not_run = "the Listings Check (not run for this site: Local SEO, Listings Check, with DataForSEO)";
  for (const auto& c : cases) {
    DataFolder data("local_listings_" + c.name);
    Json m = {{"start", c.start}, {"pages", Json::array()}};
    for (const char* u : {"https://harbor.test/a", "https://harbor.test/b"}) {
      Json p = {{"url", u}};
      if (c.pages_with_markup) p["jsonld"] = lb;
      m["pages"].push_back(p);
    }
    auto folder = build_site("local_listings_" + c.name, m, data.path);
    if (c.write) {
      // The folder name as the Local SEO module makes it; with a dots-only
      // key the file lies where an unchecked key would have led, outside
      // the local folder.
      std::string key = vekra_paths::site_key(vekra_paths::site_host(c.start));
      auto dir = data.path / "local" / (key.empty() ? std::string("..") : key);
      std::filesystem::create_directories(dir);
      core::fs::write_atomic(dir / "listings.json", (c.bom ? "\xEF\xBB\xBF" : "") + core::json::dumps(listing));
    }
    const Json r = rule(run_site(folder, 1), "LO-913");
    EXPECT_EQ(r["not_checkable"], c.not_checkable) << c.name;
    EXPECT_EQ(r["needs"], c.needs.empty() ? not_run : c.needs) << c.name;
    if (c.name == "written") {
      EXPECT_EQ(r["judged"], 1);
      EXPECT_EQ(r["findings"], Json::array({Json::array({"https://harbor.test/a",
                                                         "phone: markup +1 555 010 2030, profile +1 555 010 9999"})}));
    }
  }
}

// run gives the 14 identifiers in order and runs the site rules once,
// whichever is resolved first; a crawl with no HTML page gives all 14 too.
TEST(LocalRun, FourteenDeferredResultsShareOneSiteRun) {
  DataFolder data("local_run");
  Json m = {{"start", "https://harbor.test/"},
            {"pages", Json::array({Json{{"url", "https://harbor.test/img.png"}, {"ctype", "image/png"}}})}};
  auto folder = build_site("local_run", m, data.path);
  checks::base::Crawl c(folder);
  auto R = checks::local::run(c, checks::local::Options{data.path.string()});
  std::vector<std::string> ids;
  for (const auto& [id, v] : R) ids.push_back(id);
  std::vector<std::string> want;
  for (int i = 900; i <= 913; ++i) want.push_back("LO-" + std::to_string(i));
  EXPECT_EQ(ids, want);
  // The owner's decisions appear after the first resolution: a second run
  // of the site rules would find the location pages by them, the kept
  // results do not.
  auto last = checks::base::resolve(R.back().second, "LO-913");
  EXPECT_EQ(last.pages_not_checkable, 1);
  core::fs::write_atomic(folder / "decisions.json", R"({"location_pages": ["/stores/"]})");
  const std::string by_pages = "not applicable: no location page found (LocalBusiness markup, or a tel: link with a "
                               "map that is not the site's footer)";
  EXPECT_EQ(checks::base::resolve(R.front().second, "LO-900").needs, by_pages);
  EXPECT_EQ(checks::base::resolve(R[9].second, "LO-909").needs, by_pages);
  auto again = checks::local::run(c, checks::local::Options{data.path.string()});
  EXPECT_EQ(checks::base::resolve(again.front().second, "LO-900").needs,
            "not applicable: no location page found (the folders of decisions.json (location_pages))");
}

// The listings are looked for in the engine's data folder: VEKRA_DATA when
// set and not empty, else the data folder of the crawls folder in use
// (VEKRA_RUNS, when set, and not the engine folder's own runs/).
TEST(LocalListings, DataFolderFollowsTheEnginesFolders) {
  auto keep = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto old_data = keep("VEKRA_DATA"), old_runs = keep("VEKRA_RUNS");
  const auto runs = vekra_test::fresh_dir("local_runs");
  const auto data = vekra_test::fresh_dir("local_data");
  setenv("VEKRA_RUNS", runs.c_str(), 1);
  setenv("VEKRA_DATA", data.c_str(), 1);
  EXPECT_EQ(checks::local::Options::from_env().data, data.string());
  setenv("VEKRA_DATA", "", 1);
  EXPECT_EQ(checks::local::Options::from_env().data, (runs / "_app").string());
  unsetenv("VEKRA_DATA");
  EXPECT_EQ(checks::local::Options::from_env().data, (runs / "_app").string());
  auto put = [](const char* name, const std::optional<std::string>& v) {
    if (v) setenv(name, v->c_str(), 1);
    else unsetenv(name);
  };
  put("VEKRA_DATA", old_data);
  put("VEKRA_RUNS", old_runs);
}
