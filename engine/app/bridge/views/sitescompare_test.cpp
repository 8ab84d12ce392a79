// The comparison of crawls: the figures of each crawl, the run names as
// given, and the check summary folded by primary check.
#include <gtest/gtest.h>

#include <string>

#include "app/bridge/views/test_support.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"

namespace {

namespace fs = std::filesystem;
namespace v = bridge::views;
using core::Json;

// Checks sites_compare against crawl folders built by hand, with a small check library standing in
// for the real one. A test makes a fixture, has crawl() write a database with settings and
// responses, adds the rows, findings or checks_summary.json its case needs, and reads the answer
// through one() or sites_compare. The library is state of the whole process, so the fixture loads
// its own before a comparison resolves check names and calls init() again without a folder when it
// goes.
struct Compare : views_test::Views {
  Compare() : Views("sitescompare") {
    auto lib = root / "checks-data";
    fs::create_directories(lib);
    // OLD is an alias of P, so findings under either name belong to one group. G is a guess and R,
    // below, is retired, so neither may count.
    core::fs::write_atomic(lib / "library.json", R"({"aliases": {"OLD": "P"},
        "checks": {"P": {"title": "P"}, "Q": {"title": "Q"}, "G": {"title": "G", "guess": true}}})");
    core::fs::write_atomic(lib / "retired.json", R"({"ids": ["R"]})");
    vekra_library::init(lib);
  }
  ~Compare() { vekra_library::init(); }
  core::sqlite::Db crawl(const std::string& run, const std::string& started = "1700000000.5") {
    fs::create_directories(runs() / run);
    auto db = core::sqlite::open_rw((runs() / run / "crawl.sqlite").string(), true);
    for (auto sql : {vekra_crawldb::SETTINGS, vekra_crawldb::RESPONSES}) db.exec(sql);
    db.run("INSERT INTO settings VALUES('start', 'https://www.shop.test:8443/x')");
    // An empty start time leaves the row out, which the comparison answers as 0.
    if (!started.empty()) db.run("INSERT INTO settings VALUES('started_at', ?)", started);
    return db;
  }
  Json one(const std::string& run) { return v::sites_compare(env, {run})["sites"][0]; }
};

TEST(SitesCompare, FiguresOfACrawl) {
  Compare c;
  auto db = c.crawl("shop-1");
  db.exec("ALTER TABLE responses ADD COLUMN render_need TEXT");
  // u1 to u3 are the HTML pages that count; the 301 and the 404 are text/html too but stay out.
  // Their times 100, 900 and 200 give the median 200, which the 5, 7 and 1 of the other rows would
  // pull down. The empty title of u2 counts as missing, as its NULL description does.
  db.exec(
      "INSERT INTO responses(url, status, content_type, title, description, h1, ms, render_need) VALUES"
      "('u1', 200, 'text/html; charset=utf-8', 'T', 'D', 'H', 100, 'javascript'),"
      "('u2', 200, 'text/html', '', NULL, 'H', 900, NULL), ('u3', 200, 'text/html', 'T', 'D', NULL, 200, NULL),"
      "('u4', 301, 'text/html', NULL, NULL, NULL, 5, NULL), ('u5', 404, 'text/html', NULL, NULL, NULL, 7, NULL),"
      "('u6', 503, NULL, NULL, NULL, NULL, NULL, NULL), ('u7', 200, 'image/png', NULL, NULL, NULL, 1, NULL)");
  db.exec(std::string(vekra_crawldb::FINDINGS));
  // G reaches the figures in the leave-out list and R is hidden by hide_retired, so their fail
  // findings must not make u3 a failing page.
  db.exec(
      "INSERT INTO findings VALUES ('P', 'u1', '', 'fail'), ('OLD', 'u2', '', 'review'), ('G', 'u3', '', 'fail'),"
      "('R', 'u3', '', 'fail'), ('Q', 'u5', '', 'fail'), ('P', 'u1', '', 'review')");
  db.exec(std::string(vekra_crawldb::CHECKS_RUN));
  db.exec("INSERT INTO checks_run(check_id) VALUES ('R')");
  const Json e = c.one("shop-1");
  EXPECT_EQ(e, Json::parse(R"({"run": "shop-1", "host": "shop.test:8443", "started_at": 1700000000.5, "urls": 7,
      "html": 3, "c2": 4, "c3": 1, "c4": 1, "c5": 1, "no_title": 1, "no_desc": 1, "no_h1": 1, "ms_median": 200,
      "js_pages": 1, "pages_fail": 1, "pages_flagged": 3})"));
}

TEST(SitesCompare, MediansAndMissingTablesAndColumns) {
  // An even number of times gives the upper of the middle two, not their mean: 100 and 300 give
  // 300. The odd case sorts to 100, 200, 900 and gives 200.
  struct Case {
    const char* name;
    const char* times;
    Json median;
  } cases[] = {{"even", "100,300", 300}, {"odd", "900,100,200", 200}, {"none", "", nullptr}};
  for (const auto& m : cases) {
    SCOPED_TRACE(m.name);
    Compare c;
    auto db = c.crawl("r");
    int i = 0;
    // The "none" case has no times, and std::stoi would throw on an empty piece.
    for (const auto& t : core::text::split(m.times, ","))
      if (!t.empty())
        db.run("INSERT INTO responses(url, status, content_type, ms) VALUES(?, 200, 'text/html', ?)",
               "u" + std::to_string(++i), std::stoi(t));
    // A page without a time must not enter the median: sorted first, it would make 100 the middle
    // of the even case. On its own it leaves the median null.
    db.run("INSERT INTO responses(url, status, content_type) VALUES('untimed', 200, 'text/html')");
    const Json e = c.one("r");
    EXPECT_EQ(e["ms_median"], m.median);
    // Without render_need or findings those figures are unknown, not zero.
    EXPECT_EQ(e["js_pages"], nullptr);
    EXPECT_EQ(e["pages_fail"], nullptr);
    EXPECT_EQ(e["pages_flagged"], nullptr);
    // The folder has no checks_summary.json, so the fold is skipped and its keys are absent rather
    // than zero.
    EXPECT_FALSE(e.contains("checks"));
  }
}

TEST(SitesCompare, RunNamesAreTakenAsGivenAndLookedUpInTheCrawlsFolder) {
  Compare c;
  c.crawl("shop-1", "");
  // The empty name is skipped, hence five sites for six names. The others are echoed untouched,
  // but only the part after the last slash picks the folder: the path into "elsewhere" finds
  // shop-1, the leading space is not trimmed, and "shop-1/" leaves an empty part and so finds no
  // database.
  const Json a = v::sites_compare(c.env, {"shop-1", "", " shop-1", "../../elsewhere/shop-1", "nope", "shop-1/"});
  ASSERT_EQ(a["sites"].size(), 5u);
  EXPECT_EQ(a["sites"][0]["started_at"], 0.0);
  EXPECT_EQ(a["sites"][1], Json::parse(R"({"run": " shop-1", "missing": true})"));
  EXPECT_EQ(a["sites"][2]["run"], "../../elsewhere/shop-1");
  EXPECT_EQ(a["sites"][2]["urls"], 0);
  EXPECT_EQ(a["sites"][3]["missing"], true);
  EXPECT_EQ(a["sites"][4]["missing"], true);
  EXPECT_EQ(v::sites_compare(c.env, {})["sites"], Json::array());
}

TEST(SitesCompare, TheCheckSummaryFoldsAliasesIntoTheirPrimary) {
  Compare c;
  c.crawl("shop-1");
  // P gathers 2 + 1 = 3 findings, and its own entry's "fail" replaces the "review" taken from OLD.
  // Q ran without findings, so it is counted but not flagged. Z, which the library does not list,
  // stands for itself: "cant" keeps it out of "ran", yet its findings flag it for review.
  core::fs::write_atomic(c.runs() / "shop-1" / "checks_summary.json", R"([
      {"check": "OLD", "findings": 2, "severity": "review"},
      {"check": "P", "findings": 1, "severity": "fail", "state": "flagged"},
      {"check": "Q", "findings": 0, "severity": "fail", "state": "passed"},
      {"check": "Z", "findings": 4, "state": "cant"},
      {"check": "G", "findings": 9, "severity": "fail"},
      {"check": "R", "findings": 9, "severity": "fail"}])");
  const Json e = c.one("shop-1");
  EXPECT_EQ(e["fix"], 1);
  EXPECT_EQ(e["review"], 1);
  EXPECT_EQ(e["checks"], 3);
  EXPECT_EQ(e["flagged"], Json::parse(R"({"P": "fix", "Z": "rev"})"));
  EXPECT_EQ(e["ran"], Json::parse(R"(["P", "Q"])"));
  // An entry that names no check stops the comparison with an error instead of being passed over.
  core::fs::write_atomic(c.runs() / "shop-1" / "checks_summary.json", R"([{"findings": 1}])");
  EXPECT_THROW(c.one("shop-1"), core::Error);
}

// With findings in the database a flagged check is Must Fix when one of its
// findings is, as on every screen, whatever severity the summary gives it.
TEST(SitesCompare, MustFixComesFromTheFindingsWhenTheDatabaseHoldsThem) {
  Compare c;
  auto db = c.crawl("shop-2");
  db.exec(vekra_crawldb::FINDINGS);
  // The findings decide only when the figures report at least one flagged page; otherwise the
  // summary's severities would.
  db.exec("INSERT INTO responses(url, status, content_type) VALUES('/a', 200, 'text/html')");
  // The one "fail" is stored under OLD and must be carried over to P, while Q has only a "review".
  // The summary below claims the opposite for both.
  db.exec(
      "INSERT INTO findings(check_id, url, evidence, severity) VALUES('P', '/a', 'e', 'review'), "
      "('OLD', '/a', 'e', 'fail'), ('Q', '/a', 'e', 'review')");
  db.close();
  core::fs::write_atomic(c.runs() / "shop-2" / "checks_summary.json", R"([
      {"check": "OLD", "findings": 1, "severity": "review"},
      {"check": "P", "findings": 1, "severity": "review"},
      {"check": "Q", "findings": 1, "severity": "fail"}])");
  const Json e = c.one("shop-2");
  EXPECT_EQ(e["flagged"], Json::parse(R"({"P": "fix", "Q": "rev"})"));
  EXPECT_EQ(e["fix"], 1);
  EXPECT_EQ(e["review"], 1);
}

}  // namespace
