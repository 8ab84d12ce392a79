/*
 * Checks how the sample is chosen and fetched, and what grade() concludes and writes down. The
 * tests of grade() first put a small import on disk with store(), since grade() opens the database
 * and ledger found there, and then serve the pages from a local server. The Grade tests pass a
 * ready list as sitemap, with sleeping switched off and a fixed clock. The GradeFarm tests use
 * grade_services, so the real sitemap walk runs as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/fs.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {
namespace {

namespace fs = std::filesystem;
using vekra_test::farm::Exchange;
using vekra_test::farm::TestServer;

TEST(Grade, PickSpreadsTheSampleEvenly) {
  struct Case {
    size_t n;
    std::vector<size_t> first, want_size_last;  // first positions; {size, last position}
  };
  // The step is the length divided by 25, rounded down. That makes 49 and 50 differ: step 1 ends
  // at 24, step 2 at 48. For 1010 the step is still 40, so the last entries lie past the sample.
  const std::vector<Case> cases = {
      {10, {0, 1, 2}, {10, 9}},  {25, {0, 1, 2}, {25, 24}},      {49, {0, 1}, {25, 24}},     {50, {0, 2, 4}, {25, 48}},
      {75, {0, 3, 6}, {25, 72}}, {1000, {0, 40, 80}, {25, 960}}, {1010, {0, 40}, {25, 960}}, {0, {}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<std::string> lst;
    for (size_t i = 0; i < c.n; ++i) lst.push_back(std::to_string(i));
    const auto s = pick(lst, 25);
    ASSERT_EQ(s.size(), c.want_size_last[0]);
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(s[i], std::to_string(c.first[i]));
    // An empty sample has no back() to read.
    if (!s.empty()) {
      EXPECT_EQ(s.back(), std::to_string(c.want_size_last[1]));
    }
  }
}

// A live site on the scriptable server: each path's status, title and links.
struct Live {
  struct Page {
    int status = 200;
    std::string title;
    std::vector<std::string> links;
  };
  // Looked up on each request, so a test can change a page after the server has started. Declared
  // before the server, the map is destroyed after it.
  std::map<std::string, Page> pages;
  TestServer server;
  Live() {
    // The handler holds `this`, so a Live object has to stay where it was built.
    server.otherwise([this](Exchange& ex) {
      auto it = pages.find(ex.request().path);
      // An unknown path answers 200 with a made-up title. Sitemap URLs outside the import are
      // therefore live without being set up.
      Page p = it == pages.end() ? Page{200, "listed " + ex.request().path, {}} : it->second;
      std::string body = "<html><head><title>" + p.title + "</title></head><body>";
      for (const auto& l : p.links) body += "<a href=\"" + l + "\">x</a>";
      ex.respond(p.status, body + "</body></html>", {{"Content-Type", "text/html"}});
    });
  }
  std::string url(const std::string& path) const { return server.url("127.0.0.1", path); }
};

// An import of the paths as 200 HTML pages titled "T path", stored in a fresh folder.
std::string imported(const Live& live, const std::vector<std::string>& paths, const std::string& name,
                     bool titles = true) {
  const auto dir = vekra_test::fresh_dir(name);
  ImportResult r;
  for (const auto& p : paths) {
    PageRow row;
    row.url = live.url(p);
    row.status = 200;
    // Status 200 and an HTML type are what make the row count among the pages grade() compares.
    row.ctype = "text/html";
    row.title = "T " + p;
    r.rows.push_back(row);
  }
  // With "title" among the fields a changed title counts as a change; with an empty list grade()
  // looks at the status alone.
  r.meta = {
      {"tool", "Tool"}, {"export", "Pages"}, {"export_date", "d"}, {"fields", titles ? Json{"title"} : Json::array()}};
  const std::string out = (dir / "out").string();
  store(r, out, live.url("/"), out, 1);
  return out;
}

// Services without a wait or a real date. An empty list leaves `each` uncalled, as for a site
// without sitemaps.
GradeServices quiet(std::vector<std::string> sitemap = {}) {
  GradeServices s;
  s.sitemaps = [sitemap](const std::string&, const std::function<void(const std::vector<std::string>&)>& each) {
    if (!sitemap.empty()) each(sitemap);
  };
  s.sleep = [](double) {};
  // This second is 16:10 UTC on January 5, 2026, the 10:10 AM CST expected in graded_on.
  s.clock = [] { return 1767629400.0; };
  return s;
}

// Counting from 1000 gives all names four digits up to 9,000 paths, so text order equals number
// order. grade() samples from sorted URLs, and VerdictEdges relies on picking the same ones.
std::vector<std::string> paths(size_t n, const std::string& prefix = "/p") {
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) v.push_back(prefix + std::to_string(1000 + i));
  return v;
}

TEST(Grade, VerdictEdges) {
  struct Case {
    const char* name;
    size_t pages;                               // imported 200 HTML pages, each live as imported
    size_t changed;                             // of the sampled ones, how many now answer 404
    size_t sitemap;                             // sitemap URLs: the imported pages first, then others
    std::vector<std::string> first_page_links;  // links on the first sampled page
    Json want;
  };
  // Pairs on both sides of a limit. 1 of 10 changed leaves 0.9, which passes, and 3 of 25 leave
  // 0.88. One target missing of 5 leaves 0.8, which passes, and two leave 0.6. In the last case
  // nine links shrink to 5 targets: the .pdf, .PNG and .css files and the other host are not
  // counted, even with a query after the extension.
  const std::vector<Case> cases = {
      {"1 of 10 changed: exactly 0.9", 10, 1, 0, {}, {"complete and fresh"}},
      {"3 of 25 changed", 25, 3, 0, {}, {"stale: 3 of 25 sampled pages changed status or title since the export"}},
      {"10 of 1,000 sitemap URLs missing", 990, 0, 1000, {}, {"complete and fresh"}},
      {"11 of 1,000 sitemap URLs missing",
       989,
       0,
       1000,
       {},
       {"incomplete: 11 of 1,000 sitemap URLs are not in the import, 11 of 11 sampled ones are live"}},
      {"1 of 5 linked targets missing: exactly 0.8",
       4,
       0,
       0,
       {"/p1000", "/p1001", "/p1002", "/p1003", "/x1"},
       {"complete and fresh"}},
      {"2 of 5 linked targets missing",
       3,
       0,
       0,
       {"/p1000", "/p1001", "/x1", "/x2", "/p1002", "/a.pdf", "/b.PNG?x", "/c.css?v=1", "http://other.test/"},
       {"settings hid pages: 2 of 5 URLs linked from the sampled pages are absent from the import; the export carries "
        "no internal links"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Live live;
    const auto ps = paths(c.pages);
    for (const auto& p : ps) live.pages[p] = {200, "T " + p, {}};
    // The same choice grade() will make, so the pages broken below are sure to be in its sample.
    const auto sample = pick(ps, 25);
    // The title stays as imported; the 404 alone makes the page count as changed.
    for (size_t i = 0; i < c.changed; ++i) live.pages[sample[i]].status = 404;
    if (!c.first_page_links.empty()) live.pages[ps[0]].links = c.first_page_links;
    std::vector<std::string> sm;
    // Paths past the imported ones are unknown to Live and answer 200, hence "11 of 11 sampled
    // ones are live".
    for (size_t i = 0; i < c.sitemap; ++i)
      sm.push_back(i < ps.size() ? live.url(ps[i]) : live.url("/listed-" + std::to_string(i)));
    const std::string out = imported(live, ps, "grade-edges");
    const Json g = grade(out, live.url("/"), 50, quiet(sm));
    EXPECT_EQ(g["verdicts"], c.want);
  }
}

TEST(Grade, RecordLedgerAndSetting) {
  Live live;
  live.pages["/a"] = {200, "T /a", {"/b", "/missing"}};
  // A redirect without a Location: the record must show an empty redirect_to.
  live.pages["/b"] = {301, "", {}};
  const std::string out = imported(live, {"/a", "/b"}, "grade-record");
  // "not a url" is dropped in normalizing, which leaves two sitemap URLs, one of them not
  // imported.
  const Json g = grade(out, live.url("/"), 50, quiet({live.url("/a"), live.url("/only"), "not a url"}));
  EXPECT_EQ(g["html_200"], 2);
  EXPECT_EQ(g["sitemap_urls"], 2);
  // 2 pages over 2 + 1 missing, rounded to four places.
  EXPECT_EQ(g["completeness_score"], 0.6667);
  EXPECT_EQ(g["freshness"], 0.5);
  // /a links to /b, which is imported, and to /missing, which is not. The changed page /b has no
  // links to add.
  EXPECT_EQ(g["link_coverage"], 0.5);
  EXPECT_EQ(g["sample"], (Json{{"imported", 2}, {"sitemap_missing", 1}, {"rps", 50.0}}));
  EXPECT_EQ(g["graded_on"], "Monday, January 5, 2026, 10:10 AM CST");
  EXPECT_EQ(g["settings_reading"]["noindex_pages_in_export"], "field not in the export");
  EXPECT_EQ(g["settings_reading"]["internal_links_in_export"], false);
  EXPECT_EQ(g["evidence"]["changed"], Json::array({{{"url", live.url("/b")},
                                                    {"import", {{"status", 200}, {"title", "T /b"}}},
                                                    {"live", {{"status", 301}, {"title", ""}, {"redirect_to", ""}}}}}));
  EXPECT_EQ(g["evidence"]["sitemap_only_live_sampled"], Json::array({live.url("/only")}));
  EXPECT_EQ(g["evidence"]["crawl_only_count"], 1);
  // Compares the returned record with the file read back, so neither can gain a field alone.
  EXPECT_EQ(core::json::parse(core::fs::read_file(fs::path(out) / "grade.json")), g);
  const Json ledger = core::json::parse(core::fs::read_file(fs::path(out) / "ledger.json"));
  EXPECT_EQ(ledger["sitemap_only"], Json::array({live.url("/only")}));
  EXPECT_EQ(ledger["crawl_only"], Json::array({live.url("/b")}));
  EXPECT_EQ(ledger["grade"], g["verdicts"]);
  // The first key was there before the grade: its results are added to the ledger, and the order
  // of the rest survives.
  EXPECT_EQ(ledger.begin().key(), "start");
  auto db = core::sqlite::open_ro((fs::path(out) / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='grade'"),
            Opt(core::json::dumps(g["verdicts"])));
}

TEST(Grade, ATricklingOrOversizedPageCountsAsFailed) {
  TestServer server;
  const std::string body = "<html><head><title>T /slow</title></head><body>" + std::string(50 << 20, ' ');
  // 16 bytes every 50 ms keep any single read short, so the overall deadline has to end this
  // fetch. All 50 MB would take about 160,000 seconds.
  server.on("/slow", vekra_test::farm::handlers::trickle(body, 16, std::chrono::milliseconds(50)));
  server.on("/big", vekra_test::farm::handlers::status(200, "<title>T /big</title>" + std::string(4096, 'x')));
  server.on("/ok", vekra_test::farm::handlers::status(200, "<title>T /ok</title>"));
  GradeServices s = quiet();
  s.deadline = 2;  // the trickle would take days
  // /big sends more than 4,096 bytes and breaks the cap, while /ok stays well under it.
  s.max_body = 1024;
  const auto got = fetch_sample(
      {server.url("127.0.0.1", "/slow"), server.url("127.0.0.1", "/big"), server.url("127.0.0.1", "/ok")}, 50, s);
  EXPECT_EQ(got.at(server.url("127.0.0.1", "/slow")).status, 0);
  EXPECT_EQ(got.at(server.url("127.0.0.1", "/big")).status, 0);
  // Fetched last, it also shows that two failures do not stop the round.
  EXPECT_EQ(got.at(server.url("127.0.0.1", "/ok")).status, 200);
  EXPECT_EQ(got.at(server.url("127.0.0.1", "/ok")).title, "T /ok");
}

TEST(GradeFarm, AgainstTheLiveSite) {
  using vekra_test::farm::Farm;
  struct Case {
    const char* name;
    bool sitemap;
  };
  for (const Case c : {Case{"with its sitemap", true}, Case{"without sitemaps", false}}) {
    SCOPED_TRACE(c.name);
    vekra_test::farm::FarmOptions fo;
    // An empty sitemap.xml lists nothing, so the walk finds no URL.
    if (!c.sitemap) fo.site_files["sitemap.xml"] = "";
    Farm farm(vekra_test::fresh_dir("grade-farm"), fo);
    const auto dir = vekra_test::fresh_dir("grade-farm-out");
    ImportResult r;
    // /old answered 200 when exported; it now redirects.
    for (const std::string p : {"/", "/page-1.html", "/page-2.html", "/page-3.html", "/about.html", "/old"}) {
      PageRow row;
      row.url = farm.https_url("site.test", p);
      row.status = 200;
      row.ctype = "text/html";
      r.rows.push_back(row);
    }
    // No fields, hence no title comparison: the rows carry no titles, and the live ones would all
    // differ.
    r.meta = {{"tool", "T"}, {"export", "E"}, {"export_date", "d"}, {"fields", Json::array()}};
    const std::string out = (dir / "out").string();
    const std::string site = farm.https_url("site.test", "/");
    store(r, out, site, out, 1);
    const Json g =
        grade(out, site, 50, grade_services([&](core::http::Request& q) { farm.prepare(q); }, [](double) {}));
    EXPECT_EQ(g["sitemap_urls"], c.sitemap ? 3 : 0);
    // Holds in both rounds: the three sitemap URLs are all in the import, and without a sitemap
    // nothing can be missing.
    EXPECT_EQ(g["completeness_score"], 1.0);
    ASSERT_EQ(g["evidence"]["changed"].size(), 1u);
    // The redirect of /old is reported as it stands and not followed to /about.html.
    EXPECT_EQ(g["evidence"]["changed"][0]["live"]["status"], 301);
    EXPECT_TRUE(g["evidence"]["changed"][0]["live"]["redirect_to"].get<std::string>().ends_with("/about.html"));
    EXPECT_EQ(g["link_coverage"], 1.0);
    // One of 6 leaves about 0.83, under the limit of 0.9.
    EXPECT_EQ(g["verdicts"], Json::array({"stale: 1 of 6 sampled pages changed status or title since the export"}));
  }
}

TEST(GradeFarm, NoNetwork) {
  // A site nobody answers for: no sitemap, every sampled page failed.
  std::vector<std::string> ps = paths(30);
  std::string out;
  std::string site;
  {
    // Lends a port that was free a moment ago. The import is stored inside this block because its
    // URLs need the port; the grade runs after it, when the server is gone.
    TestServer closed;  // its port, closed again when it goes
    site = closed.url("127.0.0.1", "/");
    const auto dir = vekra_test::fresh_dir("grade-offline");
    ImportResult r;
    for (const auto& p : ps) {
      PageRow row;
      row.url = closed.url("127.0.0.1", p);
      row.status = 200;
      row.ctype = "text/html";
      r.rows.push_back(row);
    }
    r.meta = {{"tool", "T"}, {"export", "E"}, {"export_date", "d"}, {"fields", Json::array()}};
    out = (dir / "out").string();
    store(r, out, site, out, 1);
  }
  const Json g = grade(out, site, 50, grade_services({}, [](double) {}));
  EXPECT_EQ(g["sitemap_urls"], 0);
  EXPECT_EQ(g["freshness"], 0.0);
  // Failed pages bring no links, so there is no coverage to compute and no verdict on it.
  EXPECT_TRUE(g["link_coverage"].is_null());
  // 25 of the 30 pages are sampled, as 30 / 25 gives step 1. Nothing is called incomplete, since
  // no sitemap was read.
  EXPECT_EQ(g["verdicts"], Json::array({"stale: 25 of 25 sampled pages changed status or title since the export"}));
  // The values of an empty Sample: a failed fetch is recorded as status 0 and not left out.
  EXPECT_EQ(g["evidence"]["changed"][0]["live"], (Json{{"status", 0}, {"title", ""}, {"redirect_to", ""}}));
}

}  // namespace
}  // namespace vekra_import
