// The whole group over a fixture crawl with Clarity page, device, cited and
// AI-bot rows, run by the check runner with 1 and with 8 page-pass threads
// against testdata/site_expected.json; the same crawl without Clarity; and
// the page key and the table orders.
#include <gtest/gtest.h>

#include "checks/clarity/clarity.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using core::Json;
using vekra_test::CrawlFixture;

namespace {

const std::string S = "https://site.test";

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/clarity/testdata"; }

// The title is the only thing that differs between pages; the body is one fixed paragraph.
std::string html(const std::string& title) {
  return "<!doctype html><html><head><title>" + title + "</title></head><body><p>x</p></body></html>";
}

// Stores the data as JSON text, the form in which the fixture takes a source row.
void row(CrawlFixture& f, const char* kind, const std::string& key, const Json& data) {
  f.source_row("clarity", kind, key, core::json::dumps(data));
}

// Home links to each of the other ten pages, so a new page belongs both in this list and in a call
// below. Another HTML page also changes the count of 9 that the test without Clarity expects.
void pages(CrawlFixture& f) {
  std::vector<std::string> linked = {"/rage", "/dead", "/scroll", "/thin", "/noidx", "/gone", "/old", "/canon", "/both", "/pc"};
  std::vector<std::string> abs;
  for (const auto& p : linked) abs.push_back(S + p);
  f.page({.url = S + "/", .body = html("Home"), .links = abs});
  f.page({.url = S + "/rage", .body = html("Rage")});
  f.page({.url = S + "/dead", .body = html("Dead")});
  f.page({.url = S + "/scroll", .body = html("Scroll")});
  f.page({.url = S + "/thin", .body = html("Thin")});
  f.page({.url = S + "/noidx", .body = html("Noindex"), .robots = "noindex"});
  f.page({.url = S + "/gone", .status = 404, .body = ""});
  f.page({.url = S + "/old", .status = 301, .body = "", .redirect_to = S + "/rage"});
  f.page({.url = S + "/canon", .body = html("Canon"), .canonical = S + "/rage"});
  // Noindex and canonical together, which shows which reason UX-908 names first.
  f.page({.url = S + "/both", .body = html("Both"), .canonical = S + "/rage", .robots = "noindex"});
  f.page({.url = S + "/pc", .body = html("PC")});
  f.setting("links_done", "1");
}

// The rows meet the pages above by URL. Most come in pairs or small sets that sit on either side
// of one condition in run(), so changing a number here can silently remove the case it stands for.
void clarity(CrawlFixture& f) {
  f.setting("source_clarity", "Microsoft Clarity, 28 days to 2025-03-01");
  f.setting("source_clarity_ai", R"({"from": "2025-02-01", "to": "2025-03-01", "said": {}})");
  // Friction shares at and just below each threshold.
  row(f, "page", S + "/rage?utm_source=mail", {{"sessions", 1234}, {"rage", 61}, {"rage_pct", 3}, {"dead_pct", 10},
                                                {"dead", 0}, {"quickback_pct", 15}, {"excessive_pct", 10.33},
                                                {"script_errors_pct", 5}, {"script_errors", 62}, {"scroll", 25}});
  // The upper-case host has to be folded before this row can meet the crawl's /dead. Its shares
  // miss each friction limit by 0.01, while a scroll of 24.9 is just under 25.
  row(f, "page", "https://SITE.test/dead", {{"sessions", 30}, {"rage_pct", 2.99}, {"dead_pct", 9.99}, {"quickback_pct", 14.99},
                                            {"excessive_pct", 9.99}, {"script_errors_pct", 4.99}, {"scroll", 24.9},
                                            {"engagement", 35.2}});
  row(f, "page", S + "/scroll", {{"sessions", 31}, {"scroll", 10}, {"rage_pct", 100.0}});
  // A rage share of 50 and a scroll depth of 1 would both be findings, so only the session minimum
  // can keep this page quiet.
  row(f, "page", S + "/thin", {{"sessions", 29}, {"rage_pct", 50}, {"scroll", 1}});
  // Low scroll depth on a noindex page, for the indexable condition of the scroll rule.
  row(f, "page", S + "/noidx", {{"sessions", 40}, {"scroll", 10}});
  // One session is the least that UX-907 reports for a page answering 404.
  row(f, "page", S + "/gone", {{"sessions", 1}});
  row(f, "page", S + "/gone-quiet", {{"sessions", 0}});
  row(f, "page", S + "/old", {{"sessions", 5}});
  // In Clarity but not in the crawl, which is the case UX-906 looks for. The next row is the same
  // address with a query, which that rule leaves out.
  row(f, "page", S + "/unfound", {{"sessions", 500}});
  row(f, "page", S + "/unfound?q=1", {{"sessions", 900}});
  // This address and the relative one have no page key and drop out in rows_of(); the third has a
  // key but lies on another host.
  row(f, "page", "ftp://site.test/file", {{"sessions", 900}});
  row(f, "page", "/relative", {{"sessions", 900}});
  row(f, "page", "https://elsewhere.test/", {{"sessions", 900}});

  // The device names are in mixed case, and 10 against 5 is exactly the ratio of 2.
  row(f, "device", S + "/rage|Mobile", {{"sessions", 30}, {"friction", 10}});
  row(f, "device", S + "/rage|PC", {{"sessions", 30}, {"friction", 5}});
  // 9.9 stays under the least phone friction of 10, whatever the desktop figure is.
  row(f, "device", S + "/dead|mobile", {{"sessions", 40}, {"friction", 9.9}});
  row(f, "device", S + "/dead|desktop", {{"sessions", 40}, {"friction", 0}});
  row(f, "device", S + "/scroll|mobile", {{"sessions", 40}, {"friction", 10}});
  // Without a friction figure the desktop side counts as 0.
  row(f, "device", S + "/scroll|desktop", {{"sessions", 40}});
  row(f, "device", S + "/pc|mobile", {{"sessions", 50}, {"friction", 14.2}});
  row(f, "device", S + "/pc|pc", {{"sessions", 2345}, {"friction", 3}});
  // If this row were read instead of the "pc" one, 14.2 against 100 would give no finding; against
  // the 3 of "pc" it does, as the limit is 6.
  row(f, "device", S + "/pc|desktop", {{"sessions", 50}, {"friction", 100}});
  row(f, "device", S + "/thin|mobile", {{"sessions", 30}, {"friction", 50}});
  // A tablet is neither phone nor desktop, so this page has nothing to be compared with.
  row(f, "device", S + "/thin|tablet", {{"sessions", 30}, {"friction", 1}});
  row(f, "device", S + "/noidx|mobile", {{"sessions", 29}, {"friction", 50}});
  row(f, "device", S + "/noidx|desktop", {{"sessions", 30}, {"friction", 1}});
  // Passes the friction conditions on both devices but is not a page of the crawl.
  row(f, "device", S + "/unfound|mobile", {{"sessions", 30}, {"friction", 50}});
  row(f, "device", S + "/unfound|desktop", {{"sessions", 30}, {"friction", 1}});

  // One cited page for each outcome: error, redirect, canonical elsewhere, noindex, nothing wrong,
  // and not crawled.
  row(f, "cited", S + "/gone", {{"citations", 14}});
  row(f, "cited", S + "/old", {{"citations", 1500}});
  row(f, "cited", S + "/canon", {{"citations", 2}});
  // No citation count at all, which the rule reads as 0.
  row(f, "cited", S + "/both", {});
  row(f, "cited", S + "/rage", {{"citations", 3}});
  row(f, "cited", S + "/never", {{"citations", 3}});

  // The crawl has its own answer for this page, so the 404 here must not be used; the next row is
  // the reverse, a 200 for a page the crawl saw as 404.
  row(f, "ai_bot", S + "/rage", {{"requests", 10}, {"status", 404}});
  row(f, "ai_bot", S + "/gone", {{"requests", 1020}, {"status", 200}});
  // This page and the three after it are not in the crawl, so their status can come only from the
  // row itself.
  row(f, "ai_bot", S + "/down", {{"requests", 7}, {"status", 503}});
  row(f, "ai_bot", S + "/text", {{"requests", 3}, {"status", "404 Not Found"}});
  row(f, "ai_bot", S + "/class", {{"requests", 3}, {"status", "4xx"}});
  row(f, "ai_bot", S + "/none", {{"requests", 3}});
}

// Builds a crawl in a fresh folder; the rows must be added before finish() is called. With sources
// false the crawl has the same pages and no Clarity data.
std::filesystem::path site(const std::string& name, bool sources) {
  auto folder = vekra_test::fresh_dir(name);
  CrawlFixture f(folder, S + "/");
  pages(f);
  if (sources) clarity(f);
  f.finish();
  return folder;
}

Json run_site(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("clarity"), "clarity", folder, threads);
}

}  // namespace

// The lambda runs the group again for each thread count it is given, over one and the same folder.
TEST(ClaritySite, RulesOverClarityRows) {
  auto folder = site("clarity_site", true);
  vekra_test::expect_findings_file(testdata() / "site_expected.json",
                                   [&](int threads) { return run_site(folder, threads); });
}

TEST(ClaritySite, WithoutClarityEveryRuleSaysSoInTableOrder) {
  auto folder = site("clarity_none", false);
  Json got = run_site(folder, 1);
  // An ASSERT, because the loop below indexes EXPECT() by the position in the results.
  ASSERT_EQ(got.size(), checks::clarity::EXPECT().size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i]["id"], std::string(checks::clarity::EXPECT()[i].id));
    EXPECT_EQ(got[i]["judged"], 0);
    // Eleven pages were added; the 404 and the redirect are not HTML.
    EXPECT_EQ(got[i]["not_checkable"], 9);  // the crawl's HTML pages
    EXPECT_EQ(got[i]["needs"], "not connected: no clarity data was joined to this crawl");
  }
}

// With usable data the order is numeric, unlike the table order checked above, which starts at
// UX-905.
TEST(ClaritySite, UsableRunGoesFromFirstToLastRule) {
  auto folder = site("clarity_order", true);
  Json got = run_site(folder, 1);
  std::vector<std::string> ids;
  for (const auto& r : got) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"UX-900", "UX-901", "UX-902", "UX-903", "UX-904", "UX-905", "UX-906",
                                           "UX-907", "UX-908", "UX-909", "UX-910"}));
}

// The cases cover a dropped tracking parameter and fragment, an added root slash, trimmed spaces,
// and addresses that have no key, among them one whose authority does not parse.
TEST(ClarityKey, PageKeysMeetTheCrawlsForm) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"https://SITE.test/a?utm_source=x&b=1#top", "https://site.test/a?b=1"},
      {"https://site.test", "https://site.test/"},
      {"  http://Site.Test/p  ", "http://site.test/p"},
      {"ftp://site.test/file", ""},
      {"/relative/path", ""},
      {"", ""},
      {"https://[::1/broken", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(checks::clarity::key(c.url), c.key);
  }
}

// The engine as the product runs it: `vekra-engine vekra_checks RUN` stores
// the eleven rules as the expected file says, with 1 and with 8 threads.
TEST(ClaritySite, TheEngineStoresTheRules) {
  const Json want = core::json::parse(core::fs::read_text(testdata() / "site_expected.json"));
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    // Each thread count gets a folder of its own, so the second run cannot pass on results stored
    // by the first.
    auto folder = site(std::string("clarity_engine") + threads, true);
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_checks", folder.string()};
    o.env["VEKRA_CHECK_THREADS"] = threads;
    // Joins the error output to the text that is printed when the exit code is not 0.
    o.merge_stderr = true;
    o.timeout = 300;
    auto res = core::process::run(o);
    ASSERT_EQ(res.code, 0) << res.out;
    vekra_test::expect_stored(folder, want);
  }
}
