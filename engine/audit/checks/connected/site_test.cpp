// The whole group over a fixture crawl of fifteen pages with Search Console,
// URL Inspection, Analytics 4 and Bing rows, run by the check runner with 1
// and with 8 page-pass threads against testdata/site_expected.json; the
// same crawl without sources; and tables of the edge cases, each a small
// crawl of its own. VEKRA_REBASELINE=1 writes the expected file anew.
#include <gtest/gtest.h>

#include <functional>

#include "checks/connected/connected.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using core::Json;
using checks::connected::Day;
using vekra_test::CrawlFixture;

namespace {

// Has no trailing slash, so every key below is S plus a path that starts with one; the home page
// is S + "/".
const std::string S = "https://site.test";

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/connected/testdata"; }

std::string html(const std::string& title, const std::string& body = "") {
  return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// FORM has an email field and a text area in the page body. FOOTER_FORM has its only email field
// inside a footer and its other form marked as a search, so /pricing has forms but no contact form
// in its main content.
const char* FORM = "<form action=/send><input name=email><textarea name=msg></textarea></form>";
const char* FOOTER_FORM = "<footer><form><input name=email></form></footer><form role=search><input name=q></form>";

void row(CrawlFixture& f, const char* source, const char* kind, const std::string& key, const Json& data) {
  f.source_row(source, kind, key, core::json::dumps(data));
}

// The crawl's pages: what the crawler fetched, with links from the home
// page to every page but the orphan.
void pages(CrawlFixture& f) {
  // Thirteen links. With the home page itself and the unlinked /orphan they make the fifteen
  // pages.
  std::vector<std::string> linked = {"/shoes", "/shoes/red", "/about", "/blog/", "/private", "/old",
                                     "/gone",  "/secret",    "/noidx", "/contact", "/pricing", "/guide", "/faq"};
  std::vector<std::string> abs;
  for (const auto& p : linked) abs.push_back(S + p);
  f.page({.url = S + "/", .body = html("Site home"), .links = abs});
  // The links between inner pages give unequal inlink counts: /shoes is linked from the home page,
  // /contact and /pricing, /faq from the home page, /shoes and /guide, and /guide only from the
  // home page and /shoes. The tie at three between /faq and /shoes is one that run() settles by
  // URL.
  f.page({.url = S + "/shoes", .body = html("Best trail running shoes"), .links = {S + "/guide", S + "/faq"}});
  f.page({.url = S + "/shoes/red", .body = html("Red shoes"), .canonical = S + "/shoes"});
  // A self-canonical written with another host case and the default port.
  f.page({.url = S + "/about", .body = html("About us"), .canonical = "https://SITE.test:443/about"});
  // A canonical that differs by its trailing slash.
  f.page({.url = S + "/blog/", .body = html("Blog"), .canonical = S + "/blog"});
  // An ordinary page in itself; only the Disallow line in the robots_txt setting below makes it a
  // disallowed one, so the two must change together.
  f.page({.url = S + "/private", .body = html("Private")});
  // The redirect, the 404 and the 403 have empty bodies and are the three pages that do not count
  // as HTML, which leaves the twelve that the test without sources expects. The redirect's target
  // /new is no page of this crawl.
  f.page({.url = S + "/old", .status = 301, .body = "", .redirect_to = S + "/new"});
  f.page({.url = S + "/gone", .status = 404, .body = ""});
  f.page({.url = S + "/secret", .status = 403, .body = ""});
  f.page({.url = S + "/noidx", .body = html("Hidden"), .robots = "noindex"});
  f.page({.url = S + "/contact", .body = html("Contact form", FORM), .links = {S + "/shoes"}});
  f.page({.url = S + "/pricing", .body = html("Pricing", FOOTER_FORM), .links = {S + "/shoes"}});
  f.page({.url = S + "/guide", .body = html("Trail running guide", FORM), .links = {S + "/faq"}});
  f.page({.url = S + "/faq", .body = html("Questions")});
  f.page({.url = S + "/orphan", .body = html("Lost page")});
  f.setting("robots_txt", "User-agent: *\nDisallow: /private\n");
  f.setting("links_done", "1");
  // The 15 must match the number of f.page() calls above when a page is added or removed.
  f.side_file("ledger.json", R"({"states": {"done": 15, "queued": 0}})");
}

void search_console(CrawlFixture& f) {
  f.source_gsc("Search Console, 2025-01-01 to 2025-03-31");
  // Most rows meet a crawled page in one particular state. /live403, /live301 and /never are not
  // among the crawl's pages and get probe answers below. /guide has a row with zero clicks and
  // impressions, whereas /faq, /contact and /pricing have no page row at all. The home page's
  // clicks are written as 2000.0, so a floating-point count is read as well as whole ones.
  const std::vector<std::pair<std::string, Json>> clicks = {
      {"/shoes", {{"clicks", 1234}, {"impressions", 50000}}},
      {"/shoes/red", {{"clicks", 12}, {"impressions", 400}}},
      {"/about", {{"clicks", 5}, {"impressions", 90}}},
      {"/blog/", {{"clicks", 7}, {"impressions", 80}}},
      {"/private", {{"clicks", 3}, {"impressions", 30}}},
      {"/old", {{"clicks", 9}, {"impressions", 100}}},
      {"/gone", {{"clicks", 2}, {"impressions", 20}}},
      {"/secret", {{"clicks", 4}, {"impressions", 10}}},
      {"/noidx", {{"clicks", 6}, {"impressions", 60}}},
      {"/orphan", {{"clicks", 8}, {"impressions", 70}}},
      {"/guide", {{"clicks", 0}, {"impressions", 0}}},
      {"/live403", {{"clicks", 11}, {"impressions", 100}}},
      {"/live301", {{"clicks", 1}, {"impressions", 10}}},
      {"/never", {{"clicks", 13}, {"impressions", 130}}},
      {"/", {{"clicks", 2000.0}, {"impressions", 12345}}},
  };
  for (const auto& [p, d] : clicks) row(f, "gsc", "page", S + p, d);
  // The home page under another host case: one page with its later row.
  row(f, "gsc", "page", "https://SITE.test/", {{"clicks", 2500}, {"impressions", 20000}});
  // The key joins page and device with a bar. /shoes and /about have only a mobile row, /old has a
  // lower-case desktop beside a mobile row of 0 clicks, /gone has 10 desktop clicks against 1
  // mobile, and /faq has only a tablet row.
  row(f, "gsc", "page_device", S + "/shoes|MOBILE", {{"clicks", 12}});
  row(f, "gsc", "page_device", S + "/about|MOBILE", {{"clicks", 9}});
  row(f, "gsc", "page_device", S + "/old|desktop", {{"clicks", 10}});
  row(f, "gsc", "page_device", S + "/old|MOBILE", {{"clicks", 0}});
  row(f, "gsc", "page_device", S + "/gone|DESKTOP", {{"clicks", 10}});
  row(f, "gsc", "page_device", S + "/gone|MOBILE", {{"clicks", 1}});
  row(f, "gsc", "page_device", S + "/faq|TABLET", {{"clicks", 40}});
  // Stored answers for the three Search Console pages that the crawl did not fetch: a 403, a
  // redirect to /shoes and a status of 0.
  f.probe(S + "/live403", 403, "", "search console page");
  f.probe(S + "/live301", 301, S + "/shoes", "search console page");
  f.probe(S + "/never", 0, "", "search console page");

  // Sixty times four characters is 240 characters but 360 bytes in UTF-8, as each accented letter
  // takes two bytes. A length counted in bytes therefore differs from one counted in characters.
  std::string long_issue;
  for (int i = 0; i < 60; ++i) long_issue += "\u00e9t\u00e9 ";
  row(f, "gsc", "inspection", S + "/",
      {{"indexStatusResult", {{"verdict", "PASS"}, {"coverageState", "Submitted and indexed"}}}});
  // The two canonicals differ only in host case and the default port, so they name the same URL.
  // In the /guide row below they name two different pages.
  row(f, "gsc", "inspection", S + "/shoes",
      {{"indexStatusResult",
        {{"verdict", "PARTIAL"},
         {"coverageState", "Indexed, with warnings"},
         {"userCanonical", "https://site.test/shoes"},
         {"googleCanonical", "https://SITE.test:443/shoes"}}}});
  row(f, "gsc", "inspection", S + "/guide",
      {{"indexStatusResult",
        {{"verdict", "NEUTRAL"},
         {"coverageState", "Crawled - currently not indexed"},
         {"userCanonical", "https://site.test/guide"},
         {"googleCanonical", "https://site.test/faq"}}}});
  // A verdict that verdict_label() does not know, so it has no label, and there is no coverage
  // state to use instead.
  row(f, "gsc", "inspection", S + "/faq", {{"indexStatusResult", {{"verdict", "ODD"}}}});
  Json contact = Json::parse(R"({"indexStatusResult": {"verdict": "PASS"},
    "ampResult": {"verdict": "FAIL", "issues": [{"severity": "ERROR", "issueMessage": "Tag not allowed: \u00e9l\u00e9ment "},
                                                {"severity": "WARNING", "issueMessage": "ignored"}]},
    "richResultsResult": {"verdict": "FAIL", "detectedItems": [{"richResultType": "FAQ", "items": [{"issues": [
        {"severity": "ERROR", "issueMessage": "Missing field \u201cname\u201d "},
        {"severity": "WARNING", "issueMessage": "no"}]}]}]}})");
  contact["ampResult"]["issues"][0]["issueMessage"] = contact["ampResult"]["issues"][0]["issueMessage"].get<std::string>() + long_issue;
  // Must be a reference: with a plain auto the longer text would go into a copy and contact would
  // keep the short message.
  auto& rich = contact["richResultsResult"]["detectedItems"][0]["items"][0]["issues"][0]["issueMessage"];
  rich = rich.get<std::string>() + long_issue;
  row(f, "gsc", "inspection", S + "/contact", contact);
  // A failed AMP verdict with no issues list at all, beside a passing index verdict.
  row(f, "gsc", "inspection", S + "/pricing",
      {{"indexStatusResult", {{"verdict", "PASS"}}}, {"ampResult", {{"verdict", "FAIL"}}}});
  row(f, "gsc", "inspection", S + "/orphan", {{"indexStatusResult", {{"verdict", "FAIL"}}}});

  // VIDEO, FAQ and RECIPE tie at 100 impressions with 3, no and 1 clicks, so their order cannot
  // come from impressions alone. FAQ lacks the clicks field, and AMP_TOP_STORIES has a
  // floating-point count.
  const std::vector<std::pair<std::string, Json>> ap = {
      {"VIDEO", {{"impressions", 100}, {"clicks", 3}}},   {"REVIEW_SNIPPET", {{"impressions", 5000}, {"clicks", 1200}}},
      {"FAQ", {{"impressions", 100}}},                    {"AMP_TOP_STORIES", {{"impressions", 1234.0}, {"clicks", 2}}},
      {"RECIPE", {{"impressions", 100}, {"clicks", 1}}},  {"WEBLITE", {{"impressions", 7}, {"clicks", 0}}},
  };
  for (const auto& [k, d] : ap) row(f, "gsc", "appearance", k, d);
}

void analytics(CrawlFixture& f) {
  f.setting("source_ga4", "Analytics 4 property 1, 2025-01-01 to 2025-02-21");
  auto land = [&](const char* kind, const std::string& key, Json d) { row(f, "ga4", kind, key, d); };
  // /contact and /shoes both have 10 sessions but lie close together on time: 100 / 10 is 10
  // seconds a session and 104 / 10 is 10.4. Their engaged shares are 50% and 80%.
  land("landing_organic", S + "/contact",
       {{"sessions", 10}, {"engagedSessions", 5}, {"userEngagementDuration", 100}, {"keyEvents", 0}, {"bounceRate", 0.3}});
  land("landing_organic", S + "/shoes",
       {{"sessions", 10}, {"engagedSessions", 8}, {"userEngagementDuration", 104}, {"keyEvents", 3}, {"bounceRate", 0.8}});
  // Nine sessions, one fewer than the two rows above, under a key with a query string and without
  // engagedSessions or bounceRate.
  land("landing_organic", S + "/guide?utm_source=x", {{"sessions", 9}, {"userEngagementDuration", 10}, {"keyEvents", 1}});
  land("landing_organic", S + "/faq", {{"sessions", 0}});
  // Analytics' placeholder for an unknown landing page, not a URL. Its 500 sessions and 50 key
  // events are large enough to show in a total that wrongly takes it for a page.
  land("landing_organic", "(not set)", {{"sessions", 500}, {"keyEvents", 50}});
  land("landing_organic", S + "/pricing",
       {{"sessions", 1500}, {"engagedSessions", 900}, {"userEngagementDuration", 90000}, {"keyEvents", 30}, {"bounceRate", 0.2}});
  land("landing_organic", S + "/about", {{"sessions", 25}, {"engagedSessions", 17.5}, {"userEngagementDuration", 900}});
  // Three keys for one path, with a query, with a fragment and bare. Together they hold 40
  // sessions. The bounce rate weighted by sessions is (10 * 0.5 + 20 * 0.9 + 10 * 0.9) / 40 = 0.8,
  // while the plain mean is about 0.77, so the two ways of merging give different figures. The
  // time adds up to 1600 / 40 = 40 seconds a session.
  land("landing_organic", "/a?x=1", {{"sessions", 10}, {"bounceRate", 0.5}, {"userEngagementDuration", 400}});
  land("landing_organic", "/a#top", {{"sessions", 20}, {"bounceRate", 0.9}, {"userEngagementDuration", 800}});
  land("landing_organic", "/a", {{"sessions", 10}, {"bounceRate", 0.9}, {"userEngagementDuration", 400}});
  // Engaged shares of AI visits against the organic rows above: /pricing 6 / 20 = 30% against 900
  // / 1500 = 60%, /about 50% against 17.5 / 25 = 70%. /guide has 4%, but its organic row carries
  // no engagedSessions to compare with.
  land("landing_ai", S + "/pricing", {{"sessions", 20}, {"engagedSessions", 6}, {"keyEvents", 1}});
  land("landing_ai", S + "/about", {{"sessions", 20}, {"engagedSessions", 10}});
  land("landing_ai", S + "/guide", {{"sessions", 25}, {"engagedSessions", 1}});
  // Days 1 to 50 of 2025 without day 20; the range ends on day 52.
  for (int d = 1; d <= 50; ++d) {
    if (d == 20) continue;
    // Going through a day number lets d run across the month end: d = 32 gives 1 February, so the
    // key is 20250201.
    const Day day = checks::connected::civil_from_days(checks::connected::days_from_civil({2025, 1, 1}) + d - 1);
    char key[16];
    std::snprintf(key, sizeof key, "%04d%02d%02d", day.year, day.month, day.day);
    // Days 46 to 50, 15 to 19 February, have half the sessions of the days before. Days 51 and 52
    // have no row although the range in the source text includes them.
    row(f, "ga4", "daily_organic", key, {{"sessions", d > 45 ? 50 : 100}});
  }
  // Page views and scroll events: /shoes reaches 60%, /pricing 50% and /guide 10%. /contact has 50
  // views and no scroll row, while /faq has one view fewer and a scroll row of 0.
  const std::vector<std::tuple<std::string, int, std::optional<int>>> views = {
      {"/shoes", 100, 60}, {"/guide", 100, 10}, {"/contact", 50, std::nullopt}, {"/faq", 49, 0}, {"/pricing", 100, 50}};
  for (const auto& [p, v, s] : views) {
    row(f, "ga4", "views", S + p, {{"screenPageViews", v}});
    // A missing scroll row and a row that counts 0 are different inputs, hence the optional rather
    // than a zero.
    if (s) row(f, "ga4", "scroll", S + p, {{"eventCount", *s}});
  }
}

void bing(CrawlFixture& f) {
  f.setting("source_bing", "Bing Webmaster Tools, site.test");
  row(f, "bing", "page", S + "/", {{"impressions", 10}});
  row(f, "bing", "page", S + "/shoes", {{"impressions", 0}});
  row(f, "bing", "page", S + "/contact", {{"impressions", 4}});
  // Fifty-six days make two spans of 28. The first holds 100 citations, all on day 1; the second
  // holds 69 + 0.4 = 69.4 on days 29 and 30, a fall of 30.6%. Moving either date by a day can
  // carry its count into the other span.
  for (int d = 1; d <= 56; ++d) {
    const Day day = checks::connected::civil_from_days(checks::connected::days_from_civil({2025, 1, 1}) + d - 1);
    char key[32];
    // These keys have dashes and a time part, unlike the plain eight digits of the daily Analytics
    // rows.
    std::snprintf(key, sizeof key, "%04d-%02d-%02dT00:00:00", day.year, day.month, day.day);
    const char* n = d == 1 ? "100" : d == 29 ? "69" : d == 30 ? "0.4" : "0";
    row(f, "bing", "ai_day", key, {{"citations", n}});
  }
  // The AI rows carry their counts as text: here a plain number, a zero and a range, the last
  // under another host case of /guide.
  row(f, "bing", "ai_page", S + "/", {{"citations", "3"}});
  row(f, "bing", "ai_page", S + "/shoes", {{"citations", "0"}});
  row(f, "bing", "ai_page", "https://SITE.test/guide", {{"citations", "10-20"}});
  // The topics spell their counts as "0", an empty string, "1,234" with a thousands comma, and
  // "0.0", so a test for zero cannot just compare with one spelling.
  row(f, "bing", "ai_topic", "running", {{"citations", "0"}});
  row(f, "bing", "ai_topic", "hiking", {{"citations", ""}});
  row(f, "bing", "ai_topic", "shoes", {{"citations", "1,234"}});
  row(f, "bing", "ai_topic", "boots", {{"citations", "0.0"}});
  // The shares come with a percent sign, with a space before it, without one, and with many
  // decimals; the page comes under "page", under "url" or not at all. The first query equals the
  // title of /shoes apart from case, but is cited for /guide. The last shares three words with the
  // title of /guide, but is cited for /faq and has no numeric count.
  row(f, "bing", "ai_query", "best trail running shoes",
      {{"page", S + "/guide"}, {"citations", "12"}, {"citation share", "12.50%"}});
  row(f, "bing", "ai_query", "trail shoes", {{"page", S + "/shoes"}, {"citations", "40"}, {"citation share", "8.0"}});
  row(f, "bing", "ai_query", "contact form", {{"url", S + "/about"}, {"citations", "7"}, {"citation share", "3"}});
  row(f, "bing", "ai_query", "orphan query", {{"citations", "7"}, {"citation share", "1.5 %"}});
  row(f, "bing", "ai_query", "running guide trail tips now",
      {{"page", S + "/faq"}, {"citations", "n/a"}, {"citation share", "33.3333333"}});
}

// Builds the same pages with or without source rows, so the two kinds of crawl differ only in what
// was connected. finish() comes last, after every row and setting has been added.
std::filesystem::path site(const std::string& name, bool sources) {
  auto folder = vekra_test::fresh_dir(name);
  CrawlFixture f(folder, S + "/");
  pages(f);
  if (sources) {
    search_console(f);
    analytics(f);
    bing(f);
  }
  f.finish();
  return folder;
}

Json run_site(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("connected"), "connected", folder, threads);
}

}  // namespace

TEST(ConnectedSite, RulesOverEverySource) {
  auto folder = site("connected_site", true);
  // The folder is built once and shared by the runs, so a difference between thread counts comes
  // from the run and not from the input.
  vekra_test::expect_findings_file(testdata() / "site_expected.json",
                                   [&](int threads) { return run_site(folder, threads); });
}

TEST(ConnectedSite, WithoutSourcesEveryRuleSaysWhatItLacks) {
  auto folder = site("connected_none", false);
  Json got = run_site(folder, 1);
  // 18 Search Console, 7 Analytics and 5 Bing rules. The number changes with the lists in
  // tables.cpp.
  ASSERT_EQ(got.size(), 30u);
  for (const auto& r : got) {
    SCOPED_TRACE(r["id"].get<std::string>());
    EXPECT_EQ(r["judged"], 0);
    EXPECT_TRUE(r["findings"].empty());
    const std::string id = r["id"];
    // A rule found in neither of the other two lists is expected to name Search Console, so a new
    // rule missing from its list shows up here as a wrong needs text.
    std::string source = "gsc";
    for (auto g : checks::connected::GA4())
      if (g == id) source = "ga4";
    for (auto b : checks::connected::BING())
      if (b == id) source = "bing";
    EXPECT_EQ(r["needs"], "not connected: no " + source + " data was joined to this crawl");
    // Twelve of the fifteen pages are HTML pages; the Bing rules count 1.
    EXPECT_EQ(r["not_checkable"], source == "bing" ? 1 : 12);
  }
}

// The engine as the product runs it: `vekra-engine vekra_checks RUN` stores
// every rule of the group as the expected file says (checks_run and
// findings, with TE-014's Bing-only finding at "review"), with 1 and with 8
// threads; and a short stdlib Python script that works four rules out from
// the crawl's own rows agrees with what was stored.
TEST(ConnectedSite, TheEngineStoresTheRulesAndARecomputationAgrees) {
  const Json want = core::json::parse(core::fs::read_text(testdata() / "site_expected.json"));
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    // One crawl folder for each thread count, so the second pass cannot find results stored by the
    // first.
    auto folder = site(std::string("connected_engine") + threads, true);
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_checks", folder.string()};
    o.env["VEKRA_CHECK_THREADS"] = threads;
    o.merge_stderr = true;
    o.timeout = 300;
    auto res = core::process::run(o);
    // Stops the test here, with the engine's output as the message, since comparing stored results
    // means nothing after a failed run. The Python check below uses EXPECT, so a mismatch with 1
    // thread still lets the pass with 8 threads run.
    ASSERT_EQ(res.code, 0) << res.out;
    vekra_test::expect_stored(folder, want);
    core::process::Options py;
    // Has to follow the engine's run on the same folder, because the script compares its own
    // figures with what was stored there.
    py.argv = {"python3", (testdata() / "recompute.py").string(), folder.string()};
    py.merge_stderr = true;
    py.timeout = 120;
    auto check = core::process::run(py);
    EXPECT_EQ(check.code, 0) << check.out;
  }
}
