/*
 * Checks the document that vekra_pack::pack() builds from a crawl folder, in its JSON and gzip
 * forms, and the bundle that joins several crawls. Tests write a crawl to disk through the fixture
 * helpers, pack it, then compare the result with a stored expected file or with single keys.
 * Packing times differ from run to run, so they are masked before whole documents are compared.
 * The check library is state shared by the tests, so the Pack fixture initialises it around each
 * one. The closing PackForms tests call the time and rounding helpers directly and need no crawl.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/fs.h"
#include "core/gzip.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_library/test_fixture.h"
#include "vekra_library/vekra_library.h"
#include "vekra_pack/vekra_pack.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;
const std::string S = vekra_test::WHOLE_SITE;

// Reads in binary so that the bytes compare unchanged. A file that cannot be opened gives an empty
// string, so a missing expected file shows up as a mismatch in expect_file.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream b;
  b << in.rdbuf();
  return b.str();
}

// The document as the expected files hold it: the packing time masked, and
// the check library's own texts, which change with the library, masked.
Json stable(Json d) {
  d["packed_on"] = "(masked)";
  // Only keys already present are masked. A text that disappears from a check, or a new one,
  // therefore still changes the comparison.
  for (Json& c : d["checks"])
    for (const char* k : {"title", "means", "fix", "rule", "acceptance", "ai_note"})
      if (c.contains(k)) c[k] = "(library)";
  return d;
}

void expect_file(const Json& doc, const std::string& name) {
  const fs::path file = vekra_test::source_dir() / "engine/audit/vekra_pack/testdata" / name;
  const std::string text = core::json::dumps_indent(stable(doc), 1) + "\n";
  // A rebaseline run writes the file and returns before the comparison, so it cannot fail here.
  // Read the resulting diff before keeping it.
  if (vekra_test::rebaseline()) {
    core::fs::write_atomic(file, text);
    return;
  }
  EXPECT_EQ(text, read(file)) << "the pack differs from " << file << " (VEKRA_REBASELINE=1 writes it anew)";
}

// init() runs on both sides of each test because one of them loads its own library data through
// lib_test::use_data, which must not reach the next test. TearDown runs even when an ASSERT ends
// the test early.
class Pack : public ::testing::Test {
 protected:
  void SetUp() override { vekra_library::init(); }
  void TearDown() override { vekra_library::init(); }
};

TEST_F(Pack, WholeCrawlsMatchTheirExpectedPacks) {
  // Each column layout has its own expected file, while the checks on the byte forms and the fetch
  // time hold for both.
  for (bool old_columns : {false, true}) {
    const fs::path run = vekra_test::fresh_dir("whole") / "20240607-1403-shop.test";
    vekra_test::whole_crawl(run, {.old_check_columns = old_columns});
    auto p = vekra_pack::pack(run.string());
    expect_file(p.doc, old_columns ? "whole_crawl_old_columns.json" : "whole_crawl.json");
    // The byte forms: compact ASCII JSON of the document, and its gzip.
    EXPECT_EQ(p.json, core::json::dumps_compact(p.doc));
    EXPECT_EQ(core::gzip::gunzip(p.gz), p.json);
    EXPECT_EQ(p.json.find_first_of(std::string("\x80\xff", 2)), std::string::npos);
    // The cast matters where char is signed: byte 0x80 would read as -128 and pass the test.
    for (char c : p.json) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_NE(p.json.find(R"(Gadget \u2615 \ud83d\ude00)"), std::string::npos);
    EXPECT_NE(p.json.find(R"("Caf\ufffd")"), std::string::npos);
    EXPECT_EQ(p.doc["fetched_on"], "Friday, June 7, 2024, 2:03 PM CDT");
  }
}

TEST_F(Pack, ASecondPackDiffersOnlyInItsPackingTime) {
  const fs::path run = vekra_test::fresh_dir("twice") / "r1";
  vekra_test::whole_crawl(run);
  auto a = vekra_pack::pack(run.string()), b = vekra_pack::pack(run.string());
  EXPECT_EQ(stable(a.doc), stable(b.doc));
}

TEST_F(Pack, DamagedSideFilesCountAsAbsent) {
  const fs::path run = vekra_test::fresh_dir("damaged") / "r1";
  vekra_test::whole_crawl(run);
  // The damage takes several forms: JSON cut off midway, an empty file, and bytes that are not
  // valid UTF-8. None of them may make pack() throw.
  CrawlFixture::side_file_at(run, "changes.json", "{\"changed\": [\"https://shop");
  CrawlFixture::side_file_at(run, "ledger.json", "{\"pages\": 1");
  CrawlFixture::side_file_at(run, "bot_view.json", "");
  CrawlFixture::side_file_at(run, "tickets/tickets.json", "[{\"key\": ");
  CrawlFixture::side_file_at(run, "alerts/events.json", "\xff\xfe not json");
  auto d = vekra_pack::pack(run.string()).doc;
  // A ledger that cannot be read gives the same record as a crawl with no ledger, as the first
  // case of PresenceRules shows.
  EXPECT_EQ(d["ledger"], (Json{{"interrupted", true}}));
  EXPECT_FALSE(d.contains("changes"));
  EXPECT_FALSE(d.contains("bot_view"));
  EXPECT_FALSE(d.contains("alerts"));
  EXPECT_TRUE(d.contains("logs"));
  // Tickets are still listed without a readable tickets.json, and only their summary becomes null.
  // The ASSERT keeps the loop below from passing on an empty list.
  ASSERT_FALSE(d["tickets"].empty());
  for (const Json& t : d["tickets"]) EXPECT_TRUE(t["summary"].is_null()) << t;
}

TEST_F(Pack, AFolderWithoutItsDatabaseFailsAndOddFolderNamesOpen) {
  const fs::path empty = vekra_test::fresh_dir("nodb") / "r1";
  // The folder itself exists, so the error comes from the missing database and not from a bad
  // path.
  fs::create_directories(empty);
  EXPECT_THROW(vekra_pack::pack(empty.string()), core::Error);
  // A folder name that an SQLite URI would cut or decode.
  const fs::path odd = vekra_test::fresh_dir("odd") / "a?b#c%20d";
  vekra_test::whole_crawl(odd, {.side_files = false});
  // The trailing slash must not empty the crawl id. In a URI, the question mark would start the
  // query and leave only "a" as the file name, and %20 would turn into a space.
  auto d = vekra_pack::pack(odd.string() + "/").doc;
  EXPECT_EQ(d["crawl_id"], "a?b#c%20d");
  EXPECT_EQ(d["pages"].size(), 11u);
}

// A small crawl for the presence rules: pages given, checks optional.
struct Small {
  fs::path run;
  std::unique_ptr<CrawlFixture> f;
  explicit Small(const std::string& name) : run(vekra_test::fresh_dir(name) / "r1") {
    f = std::make_unique<CrawlFixture>(run, "https://site.test/");
    f->setting("mode", "full");
  }
  void html(const std::string& path, int status = 200) {
    f->page({.url = "https://site.test" + path, .status = status, .body = "<html><title>t</title></html>"});
  }
  // Finishes the fixture and then packs it, so add pages, settings, checks and side files before
  // this call. Each case calls it once.
  Json pack() {
    f->finish();
    return vekra_pack::pack(run.string()).doc;
  }
};

TEST_F(Pack, PresenceRules) {
  {  // No ledger, no findings table: the crawl did not finish and has no checks.
    Small s("plain");
    s.html("/");
    s.f->sitemap_entry("https://site.test/sitemap.xml", "https://site.test/");
    Json d = s.pack();
    EXPECT_EQ(d["ledger"], (Json{{"interrupted", true}}));
    // These keys must be missing altogether, not empty. Blocked and pageless crawls further down
    // do get empty arrays for checks and tickets.
    for (const char* k : {"checks", "findings", "blocked_by_rendering", "summary", "tickets", "stopped", "blocked"})
      EXPECT_FALSE(d.contains(k)) << k;
    EXPECT_EQ(d["rendering"], (Json{{"on", false}, {"pages", 0}, {"tried", 0}, {"failed", 0}, {"stopped", false},
                                    {"skipped", ""}}));
    EXPECT_EQ(d["pages"][0]["in_sitemap"], "Yes");
    EXPECT_FALSE(d["pages"][0].contains("render_need"));
    // No fetch time was set here, and the text is the one display_time(0) gives.
    EXPECT_EQ(d["fetched_on"], "Wednesday, December 31, 1969, 6:00 PM CST");
    EXPECT_TRUE(d["ai_review"].is_null());
  }
  // A stop by the user: with the checks cut short, without them, and with
  // checks that ran.
  struct Stop {
    bool checks_stopped, with_checks;
    const char* want;
  };
  // Checks count as "ran" only when a check run is stored and checks_stopped is not set. The first
  // case has a stored run but was cut short, so it gives "not run".
  for (const Stop& c : {Stop{true, true, "not run"}, Stop{false, false, "not run"}, Stop{false, true, "ran"}}) {
    Small s("stop");
    s.html("/");
    s.f->setting("stopped", "by the user during rendering");
    if (c.checks_stopped) s.f->setting("checks_stopped", "by the user");
    if (c.with_checks) s.f->check_run({.check_id = "SE-001", .judged = 1});
    Json d = s.pack();
    EXPECT_EQ(d["stopped"],
              (Json{{"stage", "crawling"}, {"said", "by the user during rendering"}, {"checks", c.want}}));
  }
  {  // A stop for another reason: no stop record.
    Small s("limit");
    s.html("/");
    s.f->setting("stopped", "page limit");
    EXPECT_FALSE(s.pack().contains("stopped"));
  }
  // A checks or tickets step that did not finish: the step and the sentence
  // the outputs show, with the way out.
  for (const char* step : {"checks", "tickets"}) {
    Small s(std::string("failed-") + step);
    s.html("/");
    s.f->setting("failed_step", step);
    Json d = s.pack();
    EXPECT_EQ(d["failed_step"]["step"], step);
    // Only two fragments of the sentence are fixed, so the rest can be reworded without breaking
    // the test.
    EXPECT_NE(d["failed_step"]["said"].get<std::string>().find("did not finish"), std::string::npos);
    EXPECT_NE(d["failed_step"]["said"].get<std::string>().find("run the checks again"), std::string::npos);
  }
  // A site that let no HTML page through gets "blocked" and no checks; the
  // same crawl made from an export does not.
  for (bool imported : {false, true}) {
    Small s("blocked");
    s.html("/", 403);
    s.html("/a", 403);
    // A check run and a finding are stored in both passes. The blocked crawl must drop them, while
    // the import keeps its one check.
    s.f->check_run({.check_id = "SE-001", .judged = 2, .findings = 1});
    s.f->finding("SE-001", "https://site.test/", "x", "fail");
    if (imported) {
      s.f->setting("mode", "import");
      s.f->setting("export_date", "2024-05-07 14:03:00");
      s.f->setting("source", "Another crawler");
      s.f->setting("grade", "not json");
    }
    Json d = s.pack();
    EXPECT_EQ(d.contains("blocked"), !imported);
    if (!imported) {
      EXPECT_EQ(d["blocked"]["status"], 403) << d["blocked"];
      EXPECT_EQ(d["checks"], Json::array());
      EXPECT_EQ(d["findings"], Json::array());
      EXPECT_EQ(d["tickets"], Json::array());
      // The summary is still present, and equals what the library computes from no checks and no
      // findings.
      EXPECT_EQ(d["summary"], vekra_library::summary(Json::array(), Json::array()));
    } else {
      // The export date carries no zone, so 14:03 is shown unshifted as 2:03 PM with the general
      // "CT" in place of CST or CDT.
      EXPECT_EQ(d["fetched_on"], "Tuesday, May 7, 2024, 2:03 PM CT");
      EXPECT_EQ(d["source"], "Another crawler (None)");
      // A grade setting that does not parse as JSON becomes an empty list and does not stop the
      // pack.
      EXPECT_EQ(d["grade"], Json::array());
      EXPECT_EQ(d["checks"].size(), 1u);
    }
  }
  {  // No pages at all, with a findings table: the checks are emptied.
    Small s("nopages");
    s.f->check_run({.check_id = "SE-001"});
    Json d = s.pack();
    EXPECT_EQ(d["checks"], Json::array());
    EXPECT_EQ(d["tickets"], Json::array());
    // Having no pages is not the same as being blocked, although both empty the checks.
    EXPECT_FALSE(d.contains("blocked"));
  }
}

TEST_F(Pack, RetiredChecksAndGuessesStayOutOfAlertsAndTemplateCounts) {
  Json library = lib_test::sample_library();
  // OLD-1 is passed as a retired id, yet the crawl below still stores a run and a failure for it,
  // as a crawl made before the retirement would.
  lib_test::use_data(library, Json::object(), Json{{"ids", {"OLD-1"}}});
  Small s("library");
  s.html("/");
  s.html("/b");
  s.f->check_run({.check_id = "G", .judged = 2, .findings = 1});
  s.f->check_run({.check_id = "Q", .judged = 2, .findings = 1});
  s.f->check_run({.check_id = "OLD-1", .judged = 2, .findings = 1});
  s.f->finding("G", "https://site.test/", "guess", "fail");
  s.f->finding("Q", "https://site.test/b", "plain", "review");
  s.f->finding("OLD-1", "https://site.test/", "retired", "fail");
  s.f->page_template("T", 9, "https://site.test/");
  s.f->url_template("https://site.test/", "T");
  s.f->url_template("https://site.test/b", "T");
  s.f->side_file("alerts/events.json",
                 R"([{"url": "check:OLD-1"}, {"url": "check:Q"}, {"url": "OLD-1"}, {"what": "no url"}])");
  Json d = s.pack();
  // Both spellings of the retired id are dropped, with and without the "check:" prefix. An alert
  // that has no url stays.
  EXPECT_EQ(d["alerts"], Json::parse(R"([{"url": "check:Q"}, {"what": "no url"}])"));
  ASSERT_EQ(d["templates"].size(), 1u);
  const Json& t = d["templates"][0];
  // The count is 2, from the two URLs mapped to T, and not the 9 given to page_template. The home
  // page has only a guess and a retired failure, so it counts under no_flag; /b counts under
  // review, and 0 + 1 + 1 makes 2.
  EXPECT_EQ(t["pages"], 2);
  EXPECT_EQ(t["fail"], 0);  // the guess check's failure does not count
  EXPECT_EQ(t["review"], 1);
  EXPECT_EQ(t["no_flag"], 1);
  for (const Json& c : d["checks"]) EXPECT_NE(c["check_id"], "OLD-1");
  EXPECT_EQ(d["pages"][0]["group"], "T");
}

// Times are shown in US Central with its daylight saving: 19:03 UTC in May is 2:03 PM CDT, and
// 15:05 UTC in March is 9:05 AM CST. Day and hour lose their leading zero, but the minute keeps
// it.
TEST(PackForms, DisplayTimesDropLeadingZeros) {
  EXPECT_EQ(vekra_pack::display_time(0), "Wednesday, December 31, 1969, 6:00 PM CST");
  EXPECT_EQ(vekra_pack::display_time(1715108580), "Tuesday, May 7, 2024, 2:03 PM CDT");
  EXPECT_EQ(vekra_pack::display_time(1741014300), "Monday, March 3, 2025, 9:05 AM CST");
}

TEST(PackForms, RoundingIsHalfEvenOnTheStoredValue) {
  const std::vector<std::tuple<double, int, double>> cases = {
      {7.25, 1, 7.2}, {0.125, 2, 0.12}, {3.35, 1, 3.4}, {2.675, 2, 2.67}, {0.625, 4, 0.625}, {-2.5, 0, -2}, {0, 1, 0}};
  for (const auto& [x, n, want] : cases) EXPECT_EQ(core::text::round_to(x, n), want) << x << " to " << n;
}

}  // namespace

namespace {

// A bundle with every packing time masked.
Json bundle_masked(Json b) {
  b["packed_on"] = "(masked)";
  // Each crawl in the bundle carries its own packing time besides that of the bundle.
  for (Json& c : b["crawls"]) c["packed_on"] = "(masked)";
  return b;
}

TEST_F(Pack, TheStreamedSiteBundleIsTheBundleCrawlByCrawl) {
  const fs::path dir = vekra_test::fresh_dir("stream");
  vekra_test::whole_crawl(dir / "r1");
  vekra_test::whole_crawl(dir / "r2", {.side_files = false});
  const std::vector<std::string> runs = {(dir / "r1").string(), (dir / "r2").string()};
  const std::vector<std::string> labels = {"Crawl of Jun 7, 2024, 2:03 PM", "Crawl \u2615"};
  std::vector<std::string> seen;
  const std::string gz = vekra_pack::pack_site_gz(runs, labels, [&](const Json& d) { seen.push_back(d["label"]); });
  // The callback must run once for each crawl, in the order of the runs, with the label already
  // set.
  EXPECT_EQ(seen, labels);
  const std::string text = core::gzip::gunzip(gz);
  for (char c : text) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  const auto whole = vekra_pack::pack_site(runs, labels);
  // The two bundles come from separate packings, hence the masking. The streamed text is parsed
  // and dumped again, so the content is compared and not the raw bytes.
  EXPECT_EQ(core::json::dumps_compact(bundle_masked(core::json::parse(text))),
            core::json::dumps_compact(bundle_masked(whole.doc)));
  // An empty list of runs is an error, not an empty bundle.
  EXPECT_THROW(vekra_pack::pack_site_gz({}, {}), core::Error);
}

}  // namespace
