/*
 * Builds small crawl folders on disk, one for the previous and one for the current crawl, and
 * checks what the comparison makes of them. A case starts from two equal sites, changes one or
 * both, and states the events it expects as lines of text. The fixture class writes the folders,
 * opens them and calls compare, after loading a check library that holds a single guess. Further
 * tests look at the coverage record, at a watch list longer than SQLite's parameter limit, and at
 * the stored values of one page.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sqlite3.h>

#include "core/json.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_library/vekra_library.h"

namespace {

using core::Json;
using Folder = vekra_alerts::CrawlFolder;
// Ends in a slash, so a page's URL is this plus its short name, and the start page is this alone.
const std::string B = "https://s.test/";

// One crawl of the fixture site, as a case changes it.
struct Site {
  // The cases reach pages by index, in the order base() adds them: 0 is the start page, 1 is a, 2
  // is b and 3 is t.
  std::vector<vekra_test::FixturePage> pages;
  // Source and destination; a repeated pair is written again and counts again.
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::vector<std::string>> states;  // url, state, reason
  // Both sites begin with the same ledger, so the site-wide rules stay quiet unless a case changes
  // it.
  Json ledger = {{"mode", "full"}, {"completeness_score", 0.9}, {"sitemap_urls", 1000}};
  // The number of rows in checks_run; 0 stands for a crawl on which the checks did not run.
  int checks_run = 1;
  std::vector<std::pair<std::string, int>> findings;  // check, count on the start page
};

// The pages share one body and differ in URL and title. An event about a title shows the title
// given here, such as "T a", not the one inside the HTML.
Site base() {
  Site s;
  const std::string html = "<html><head><title>t</title></head><body><h1>x</h1></body></html>";
  for (const char* p : {"", "a", "b", "t"})
    s.pages.push_back({.url = B + p, .body = html, .title = std::string("T ") + p, .h1 = std::string("x")});
  return s;
}

void write(const std::filesystem::path& dir, const Site& s) {
  vekra_test::CrawlFixture f(dir, B);
  for (const auto& p : s.pages) f.page(p);
  for (const auto& [a, b] : s.links) f.link(a, b);
  for (const auto& st : s.states) f.url_state(st[0], st[1], st[2]);
  // The fixture is finished before a second connection opens the same database to add the findings
  // tables.
  f.finish();
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  db.exec("CREATE TABLE IF NOT EXISTS findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT);"
          "CREATE TABLE IF NOT EXISTS checks_run(check_id TEXT)");
  for (int i = 0; i < s.checks_run; ++i) db.run("INSERT INTO checks_run VALUES('X')");
  // A count of n becomes n rows on the start page, so the cases about findings keep that page in
  // their watch list.
  for (const auto& [k, n] : s.findings)
    for (int i = 0; i < n; ++i) db.run("INSERT INTO findings VALUES(?, ?, '', 'review')", k, B);
  // The stream is a temporary and closes at the end of the statement, so the ledger is complete on
  // disk before the folder is opened.
  std::ofstream(dir / "ledger.json") << core::json::dumps(s.ledger);
}

// "rule url before->after evidence" per event, the URL without the site.
std::vector<std::string> lines(const Json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string u = e["url"];
    if (u.rfind(B, 0) == 0) u = "/" + u.substr(B.size());
    // Before and after are dumped as JSON, so the expected lines also tell the number 200 from a
    // quoted string.
    out.push_back(e["rule"].get<std::string>() + " " + u + " " + core::json::dumps(e["before"]) + "->" +
                  core::json::dumps(e["after"]) + " " + e["evidence"].get<std::string>());
  }
  return out;
}

class Compare : public ::testing::Test {
 protected:
  // Only G-1 is marked as a guess. X-1 is not in this library, and the cases expect it to raise
  // events.
  static void SetUpTestSuite() {
    const auto lib = vekra_test::fresh_dir("alerts-lib");
    std::ofstream(lib / "library.json") << R"({"aliases": {}, "checks": {"G-1": {"guess": true}}})";
    vekra_library::init(lib);
  }
  // The library is shared by the whole process, so it is initialised again without the test folder
  // for whatever runs afterwards.
  static void TearDownTestSuite() { vekra_library::init(); }

  // Writes both sites, opens them as crawl folders and compares them under the crawl ID "cur". The
  // name must differ between cases, since it names the folder they are written to.
  vekra_alerts::Comparison run(const std::string& name, const Site& prev, const Site& cur,
                               const std::vector<std::string>& watch, std::function<void(core::sqlite::Db&)> tune = {}) {
    const auto dir = vekra_test::fresh_dir("alerts-" + name);
    write(dir / "prev", prev);
    write(dir / "cur", cur);
    Folder P(dir / "prev", Folder::Open::read_only);
    Folder C(dir / "cur", Folder::Open::read_write);
    // The hook runs on both connections before compare prepares its statements, so a limit set
    // here applies to them.
    if (tune) {
      tune(P.db());
      tune(C.db());
    }
    return vekra_alerts::compare(P, C, watch, "cur");
  }
};

TEST_F(Compare, RulesAndThresholds) {
  struct Case {
    std::string name;
    std::function<void(Site& prev, Site& cur)> change;
    std::vector<std::string> watch;
    std::vector<std::string> want;
  };
  // Adds n equal links from the start page to t. They count only when both pages are watched,
  // which W provides.
  auto inlinks = [](Site& s, int n) {
    for (int i = 0; i < n; ++i) s.links.push_back({B, B + "t"});
  };
  auto findings = [](int a, int b) {
    return [a, b](Site& p, Site& c) {
      if (a) p.findings.push_back({"X-1", a});
      if (b) c.findings.push_back({"X-1", b});
    };
  };
  auto ledger = [](const char* key, Json a, Json b) {
    // Captures by value because the returned function runs after the call to this helper has
    // ended.
    return [=](Site& p, Site& c) {
      p.ledger[key] = a;
      c.ledger[key] = b;
    };
  };
  const std::vector<std::string> W = {B, B + "t"};
  const std::vector<Case> cases = {
      {"nothing changed", [](Site&, Site&) {}, W, {}},
      {"failed page vanished",
       [](Site&, Site& c) {
         // Index 3 is t. Removing the page and adding a state leaves a URL that the crawl knows
         // but did not fetch.
         c.pages.erase(c.pages.begin() + 3);
         c.states.push_back({B + "t", "failed", "timed out"});
       },
       W, {"vanished /t 200->\"failed: timed out\" fetched before, not reachable now"}},
      {"skipped page without reason",
       [](Site&, Site& c) {
         c.pages.erase(c.pages.begin() + 3);
         c.states.push_back({B + "t", "skipped", ""});
       },
       W, {"vanished /t 200->\"skipped:\" fetched before, not reachable now"}},
      {"queued page is no event",
       [](Site&, Site& c) {
         c.pages.erase(c.pages.begin() + 3);
         // This state leads to a coverage entry instead of an event, and the table checks events
         // only.
         c.states.push_back({B + "t", "queued", ""});
       },
       W, {}},
      {"inlinks 8 to 3", [&](Site& p, Site& c) { inlinks(p, 8), inlinks(c, 3); }, W,
       {"inlinks /t 8->3 inlinks from the watched pages dropped by more than half"}},
      {"inlinks 8 to 4", [&](Site& p, Site& c) { inlinks(p, 8), inlinks(c, 4); }, W, {}},
      {"inlinks 3 to 0", [&](Site& p, Site&) { inlinks(p, 3); }, W, {}},
      {"inlinks from an unwatched page do not count", [&](Site& p, Site& c) { inlinks(p, 8), inlinks(c, 3); },
       {B + "t"}, {}},
      {"findings 10 to 11", findings(10, 11), W, {}},
      {"findings 10 to 12", findings(10, 12), W,
       {"findings check:X-1 10->12 findings of X-1 on the watched pages up by +20%"}},
      {"findings 0 to 3", findings(0, 3), W, {"findings check:X-1 0->3 X-1: 3 new findings on the watched pages"}},
      {"findings 0 to 2", findings(0, 2), W, {}},
      {"findings 5 to 0", findings(5, 0), W, {}},
      {"a guess never raises", [](Site& p, Site& c) { p.findings.push_back({"G-1", 1}), c.findings.push_back({"G-1", 9}); },
       W, {}},
      {"completeness 0.9 to 0.88", ledger("completeness_score", 0.9, 0.88), W, {}},
      {"completeness 0.9 to 0.879", ledger("completeness_score", 0.9, 0.879), W,
       {"completeness site 0.9->0.879 completeness score dropped"}},
      {"completeness across modes", [](Site& p, Site& c) { p.ledger["completeness_score"] = 0.9, c.ledger = {{"mode", "list"}, {"completeness_score", 0.1}}; },
       W, {}},
      {"null completeness score", ledger("completeness_score", 0.9, nullptr), W, {}},
      {"sitemap 1000 to 950", ledger("sitemap_urls", 1000, 950), W, {}},
      {"sitemap 1000 to 949", ledger("sitemap_urls", 1000, 949), W,
       {"sitemap site 1000->949 the sitemaps lost 5% of their URLs"}},
      {"sitemap 1000 to 0", ledger("sitemap_urls", 1000, 0), W,
       {"sitemap site 1000->0 the sitemaps lost 100% of their URLs"}},
      {"sitemap previous 0", ledger("sitemap_urls", 0, 5), W, {}},
      {"sitemap current null", ledger("sitemap_urls", 1000, nullptr), W, {}},
      {"a repeated watch entry counts twice", [](Site&, Site& c) { c.pages[1].title = "New"; }, {B + "a", B + "a"},
       {"title /a \"T a\"->\"New\" title changed", "title /a \"T a\"->\"New\" title changed"}},
      {"events ordered by rule then URL",
       [](Site& p, Site& c) {
         // The watch list names b before a, and the changes touch four rules, so the expected
         // order below can come only from the sort.
         c.pages[2].title = "New";
         c.pages[1].title = "New";
         c.pages[1].canonical = B + "b";
         p.ledger["completeness_score"] = 0.9;
         c.ledger["completeness_score"] = 0.5;
         c.pages[0].status = 404;
       },
       {B, B + "b", B + "a"},
       {"canonical_away /a \"\"->\"https://s.test/b\" canonical changed away from this URL",
        "completeness site 0.9->0.5 completeness score dropped", "status / 200->404 HTTP status changed",
        "title /a \"T a\"->\"New\" title changed", "title /b \"T b\"->\"New\" title changed"}},
  };
  for (const auto& c : cases) {
    // Both sites are built anew for each case, so one case's changes cannot reach the next.
    Site prev = base(), cur = base();
    c.change(prev, cur);
    std::string slug;
    // Makes a folder name from the case name: "inlinks 8 to 3" becomes "inlinks-8-to-3". The cast
    // matters because isalnum is undefined for negative char values.
    for (char ch : c.name) slug += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
    const auto got = run(slug, prev, cur, c.watch);
    EXPECT_EQ(lines(got.events), c.want) << c.name;
  }
}

// One comparison in which the four watched pages end in different ways and both site-wide checks
// that can report not_comparable do so.
TEST_F(Compare, CoverageAndSeverity) {
  Site prev = base(), cur = base();
  prev.pages.erase(prev.pages.begin() + 2);  // b: not fetched before
  cur.pages.erase(cur.pages.begin() + 3);    // t: gone, no urls row
  cur.pages[0].status = 404;
  prev.checks_run = 0;
  // The change of mode keeps the drop from 0.9 to 0.5 from raising an event; the sitemap count
  // stays equal.
  cur.ledger = {{"mode", "list"}, {"completeness_score", 0.5}, {"sitemap_urls", 1000}};
  const auto got = run("coverage", prev, cur, {B, B + "a", B + "b", B + "t"});
  // Comparing the dumped text also fixes the order of the keys: pages in watch order, then the
  // site entries.
  EXPECT_EQ(core::json::dumps(got.coverage),
            R"({"https://s.test/": {"state": "changed", "rules": ["status"]}, )"
            R"("https://s.test/a": {"state": "unchanged"}, )"
            R"("https://s.test/b": {"state": "not_comparable", "reason": "not fetched in the previous crawl"}, )"
            R"("https://s.test/t": {"state": "not_comparable", "reason": "not in the current crawl"}, )"
            R"("site:findings": {"state": "not_comparable", "reason": "checks ran on 0 and 1 crawls of the 2"}, )"
            R"("site:completeness": {"state": "not_comparable", "reason": "previous crawl mode full, current list"}})");
  ASSERT_EQ(got.events.size(), 1u);
  EXPECT_EQ(got.events[0]["severity"], "fail");
  EXPECT_EQ(got.events[0]["crawl_id"], "cur");
  // A 404 page gets its status event and no inlinks rule.
  EXPECT_EQ(got.coverage[B]["rules"].size(), 1u);

  // A null score is recorded, not raised.
  prev = base(), cur = base();
  // The modes still match here, so the comparison gets as far as the test for a numeric score. The
  // watch list is empty, which leaves only the site-wide part.
  cur.ledger["completeness_score"] = nullptr;
  const auto null_score = run("null-score", prev, cur, {});
  EXPECT_EQ(null_score.coverage["site:completeness"]["state"], "not_comparable");
}

TEST_F(Compare, WatchListLongerThanTheParameterLimit) {
  Site prev = base(), cur = base();
  // The 8 links come from the start page before and from a now, so the totals are equal. Losing
  // the rows from a would read as 8 to 0 and raise an inlinks event.
  for (int i = 0; i < 8; ++i) prev.links.push_back({B, B + "t"}), cur.links.push_back({B + "a", B + "t"});
  prev.findings.push_back({"X-1", 10});
  cur.findings.push_back({"X-1", 20});
  // The statement may bind two parameters only; the watch list has four.
  const auto got = run("limit", prev, cur, {B, B + "a", B + "b", B + "t"},
                       [](core::sqlite::Db& db) { sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 2); });
  EXPECT_EQ(lines(got.events),
            (std::vector<std::string>{"findings check:X-1 10->20 findings of X-1 on the watched pages up by +100%"}));
}

TEST_F(Compare, PageRecordKeepsStoredValues) {
  const auto dir = vekra_test::fresh_dir("alerts-record");
  vekra_test::CrawlFixture f(dir, B);
  f.page({.url = B, .ctype = "text/html; charset=UTF-8", .body = "<html><body></body></html>"});
  f.finish();
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  // The NULLs are set directly in the table, so the test knows what page_record has to return for
  // them.
  db.run("UPDATE responses SET title=NULL, redirect_to=NULL WHERE url=?", B);
  const auto r = vekra_alerts::page_record(db, B);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ctype"], "text/html; charset=UTF-8");
  EXPECT_TRUE((*r)["title"].is_null());
  EXPECT_TRUE((*r)["redirect_to"].is_null());
  // A URL without a row gives no record at all, not a record full of nulls.
  EXPECT_FALSE(vekra_alerts::page_record(db, B + "none"));
}

}  // namespace
