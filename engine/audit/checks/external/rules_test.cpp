// The external link group over small fixture crawls: failure kinds, the
// mass DNS failure bounds, the earlier-crawl comparisons and the whole group
// against its expected findings with 1 and 8 page-pass threads.
#include <gtest/gtest.h>

#include "checks/external/external.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using core::Json;
using Row = vekra_test::CrawlFixture::ExternalRow;
namespace ext = checks::external;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/external/testdata"; }

// Runs just the external group over a finished crawl folder and gives its results as JSON. The
// thread count defaults to 1, since only the farm test varies it.
Json run_folder(const std::filesystem::path& folder, int threads = 1) {
  return vekra_test::run_only("external", folder, threads);
}

const Json& rule(const Json& got, const std::string& id) { return vekra_test::result_of(got, id); }

// A crawl of site.test that checked its links to other sites.
void crawl(const std::filesystem::path& folder, const std::vector<Row>& rows, const std::string& started_at = "100000",
           bool checked = true) {
  // The fixture writes a one-page crawl into the folder. The home page is there so that links to
  // the other sites have a source page.
  vekra_test::CrawlFixture f(folder, "https://site.test/");
  // With this setting left out, run() takes its not-checked branch, and earlier() treats the
  // folder as no earlier crawl at all.
  if (checked) f.setting("external", "yes");
  // The start time is stored as text holding seconds. run() parses it as a number to tell whether
  // a day lies between two crawls.
  f.setting("started_at", started_at);
  f.page({.url = "https://site.test/", .body = "<html><body>home</body></html>"});
  for (const auto& r : rows) {
    f.external(r);
    f.link("https://site.test/", r.url);
  }
  f.finish();
}

// Pins how error texts are sorted into kinds. "GetAddrInfo" shows that letter case does not count,
// and the text with both "TLS" and "name resolution" shows that a DNS piece wins. An empty text
// gives "other".
TEST(ExternalFailure, KindsOfErrorTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "other"},
      {"Timeout: Operation timed out after 15000 milliseconds", "other"},
      {"ConnectError: [Errno -2] GetAddrInfo failed", "dns"},
      {"ConnectError: Could not resolve host: x.test (Name or service not known)", "dns"},
      {"ConnectError: SSL: certificate verify failed", "tls"},
      {"TLS handshake failed: temporary failure in name resolution", "dns"},
      {"ConnectError: Connection refused", "other"},
      // the crawl's own HTTP client
      {"NameResolutionError: Could not resolve host: gone.test", "dns"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ext::failure(text), want) << text;
}

// A mass failure needs two things at once: at least five hosts whose look-up failed, and those
// being at least half of all hosts. The cases sit on both sides of each bound.
TEST(ExternalMass, BoundsOfAMassDnsFailure) {
  // Builds one row per host, h0.test, h1.test and so on, so row counts equal host counts. The
  // first `failing` rows fail their look-up and the rest answer 200.
  auto rows_of = [](int failing, int all) {
    std::vector<ext::LinkRow> rows;
    for (int i = 0; i < all; ++i) {
      ext::LinkRow r;
      r.url = "https://h" + std::to_string(i) + ".test/";
      if (i < failing) {
        // Status 0 matters: with no hops, an error counts towards the mass failure only if the
        // first request got no answer.
        r.status = 0;
        r.error = "ConnectError: getaddrinfo failed";
      } else {
        r.status = 200;
      }
      rows.push_back(r);
    }
    return rows;
  };
  struct Case {
    int failing, all;
    bool mass;
  };
  // 4 of 4 is every host but under the minimum of five. 5 of 10 is exactly half, and 2 * 5 >= 10
  // holds. 5 of 11 fails because 10 < 11.
  for (auto [failing, all, mass] : {Case{4, 4, false}, Case{5, 10, true}, Case{5, 11, false}}) {
    auto [got, why] = ext::mass_failure(rows_of(failing, all));
    EXPECT_EQ(got, mass) << failing << " of " << all;
    // The note is built with its counts even when there is no mass failure, so its start can be
    // compared in each case, for example "4 of the 4".
    EXPECT_EQ(why.substr(0, why.find(" linked")), std::to_string(failing) + " of the " + std::to_string(all));
  }
  // A look-up that failed at a redirect target counts the target's host,
  // which is also one of all the hosts.
  ext::LinkRow r{"https://a.test/", 301, "https://gone.test/x", 0, 1, "getaddrinfo failed"};
  // One row yields two hosts here, a.test and gone.test, and only gone.test failed, hence "1 of
  // the 2". Had the linking host been counted as the failed one, the counts would look the same
  // but the blame would be misplaced.
  auto [mass, why] = ext::mass_failure({r});
  EXPECT_FALSE(mass);
  EXPECT_EQ(why.substr(0, 12), "1 of the 2 l");
}

// A crawl that never checked its links still reports how many it left unjudged, so that the user
// sees what turning the setting on would cover.
TEST(ExternalRun, NotCheckedCrawlCountsOtherSiteTargets) {
  auto folder = vekra_test::fresh_dir("external_unchecked");
  {
    // Built by hand without the "external" setting, which sends run() into its early return.
    vekra_test::CrawlFixture f(folder, "https://site.test/");
    f.page({.url = "https://site.test/", .body = "<html></html>"});
    // These four stay on the crawled site and must not be counted; the eight below go to other
    // sites and give the expected 8.
    for (int i = 0; i < 4; ++i) f.link("https://site.test/", "https://site.test/p" + std::to_string(i));
    for (int i = 0; i < 8; ++i) f.link("https://site.test/", "https://o" + std::to_string(i) + ".test/");
    f.finish();
  }
  auto got = run_folder(folder);
  // The early return must still give one result for each of the five rules.
  ASSERT_EQ(got.size(), 5u);
  for (const auto& r : got) {
    EXPECT_EQ(r["judged"], 0);
    EXPECT_EQ(r["not_checkable"], 8);
    EXPECT_EQ(r["needs"],
              "links to other sites (not checked by this crawl: turn on Settings, Expert, Links to other sites)");
  }
  // With no links at all the count is 0, not an error.
  auto bare = vekra_test::fresh_dir("external_unchecked_nolinks");
  crawl(bare, {}, "1", false);
  for (const auto& r : run_folder(bare)) EXPECT_EQ(r["not_checkable"], 0);
}

// A link check that found this computer offline wrote no rows and said why:
// every rule counts the links as not checkable with that reason.
TEST(ExternalRun, OfflineCheckCountsTheLinksNotCheckable) {
  auto folder = vekra_test::fresh_dir("external_offline");
  const std::string why = "this computer has no network (no name resolved)";
  {
    // The "external" setting is "yes" here, so the offline reason is the only cause of the early
    // return. If the setting or the table were absent, the needs text would be the advice to turn
    // the setting on.
    vekra_test::CrawlFixture f(folder, "https://site.test/");
    f.setting("external", "yes");
    f.setting(std::string(ext::OFFLINE), why);
    f.page({.url = "https://site.test/", .body = "<html></html>"});
    for (int i = 0; i < 8; ++i) f.link("https://site.test/", "https://o" + std::to_string(i) + ".test/");
    f.finish();
  }
  auto got = run_folder(folder);
  ASSERT_EQ(got.size(), 5u);
  for (const auto& r : got) {
    SCOPED_TRACE(r["id"].dump());
    EXPECT_TRUE(r["findings"].empty());
    EXPECT_EQ(r["judged"], 0);
    EXPECT_EQ(r["not_checkable"], 8);
    // The stored reason is carried word for word into the needs text of each rule.
    EXPECT_EQ(r["needs"], "links to other sites (not checked: " + why + ")");
  }
}

// Five dead hosts among ten is the smallest share that counts as a mass failure, so the five rows
// must move from findings to not checkable, leaving 10 - 5 = 5 judged.
TEST(ExternalRun, MassFailureHoldsBackDnsFindings) {
  auto folder = vekra_test::fresh_dir("external_mass");
  std::vector<Row> rows;
  for (int i = 0; i < 5; ++i)
    rows.push_back({.url = "https://dead" + std::to_string(i) + ".test/", .status = 0, .final_status = 0,
                    .error = "ConnectError: getaddrinfo failed"});
  for (int i = 0; i < 5; ++i) rows.push_back({.url = "https://ok" + std::to_string(i) + ".test/"});
  crawl(folder, rows);
  auto got = run_folder(folder);
  const auto& r = rule(got, "IN-034B");
  EXPECT_TRUE(r["findings"].empty());
  EXPECT_EQ(r["judged"], 5);
  EXPECT_EQ(r["not_checkable"], 5);
  // The note counts hosts, and names both the failed ones and all of them, to explain why the dead
  // links were not reported.
  EXPECT_NE(r["needs"].get<std::string>().find("5 of the 10 linked sites failed their DNS lookup"), std::string::npos);
}

// An earlier crawl named by changes.json beside this one, started `age`
// seconds before it.
void with_earlier(const std::filesystem::path& parent, double age, int earlier_status) {
  // Both crawls hold the same two URLs, because the earlier answers are looked up by the link's
  // own URL. One answers directly, for IN-035B, and one redirects, for RE-003, which compares the
  // final status.
  crawl(parent / "before", {{.url = "https://api.test/", .status = earlier_status, .final_status = earlier_status},
                            {.url = "https://r.test/", .status = 301, .final_url = "https://r.test/new",
                             .final_status = earlier_status, .hops = 1}},
        std::to_string(100000 - age));
  // This crawl starts at the default 100000, so an age of 90000 puts the earlier one at 10000 and
  // an age of 3600 puts it at 96400.
  crawl(parent / "now", {{.url = "https://api.test/", .status = 503, .final_status = 503},
                         {.url = "https://r.test/", .status = 301, .final_url = "https://r.test/new",
                          .final_status = 500, .hops = 1}});
  core::fs::write_atomic(parent / "now" / "changes.json", R"({"compared_with": "before"})");
}

// Shows that the two rules ask for different proof: IN-035B accepts a server error from an earlier
// crawl of any age, while RE-003 also wants at least 86400 seconds between the two starts.
TEST(ExternalRun, ServerErrorsAgainstAnEarlierCrawl) {
  struct Case {
    double age;
    int earlier;
    int in035_found, re003_found;
  };
  // An hour apart, only IN-035B reports. At 90000 seconds both do. With an earlier answer of 200
  // neither does, however old it is, and both rows are held back.
  for (auto [age, earlier, in035, re003] : {Case{3600, 502, 1, 0}, Case{90000, 502, 1, 1}, Case{90000, 200, 0, 0}}) {
    // Both the age and the status go into the folder name, since two cases share the age 90000 and
    // would otherwise use the same folder.
    auto parent = vekra_test::fresh_dir("external_earlier_" + std::to_string(static_cast<int>(age)) + "_" +
                                        std::to_string(earlier));
    with_earlier(parent, age, earlier);
    auto got = run_folder(parent / "now");
    const auto& a = rule(got, "IN-035B");
    const auto& b = rule(got, "RE-003");
    ASSERT_EQ(a["findings"].size(), static_cast<size_t>(in035)) << age;
    ASSERT_EQ(b["findings"].size(), static_cast<size_t>(re003)) << age;
    // Element 1 of a finding is its text; element 0 is the flagged URL. When nothing is found,
    // exactly one row is held back, as the redirecting link is left to RE-003.
    if (in035)
      EXPECT_EQ(a["findings"][0][1],
                "answers 503, and answered 502 in the previous crawl (before), linked from https://site.test/");
    else
      EXPECT_EQ(a["not_checkable"], 1);
    if (re003)
      EXPECT_EQ(b["findings"][0][1],
                "redirects (301) to https://r.test/new, which answers 500, and answered 502 in a crawl at least a "
                "day earlier (before), linked from https://site.test/");
    else
      EXPECT_NE(b["needs"].get<std::string>().find("1 redirected to a page that answered a server error once"),
                std::string::npos);
  }
}

// The folder name holds characters with a meaning in a URI. Read as a URI, "?" and "#" would cut
// the path short and "%20" would become a space, so the earlier database would not be found.
TEST(ExternalRun, EarlierCrawlInAFolderWithUriCharacters) {
  auto parent = vekra_test::fresh_dir("external_uri");
  crawl(parent / "a?b#c%20", {{.url = "https://api.test/", .status = 502, .final_status = 502}}, "1");
  crawl(parent / "now", {{.url = "https://api.test/", .status = 503, .final_status = 503}});
  core::fs::write_atomic(parent / "now" / "changes.json", R"({"compared_with": "a?b#c%20"})");
  checks::base::Crawl now(parent / "now");
  auto e = ext::earlier(now);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->name, "a?b#c%20");
  // The pair's first half is the status of the link itself, and the second half is the status at
  // the end of its redirects.
  EXPECT_EQ(e->before.at("https://api.test/").first, 502);
  // An earlier crawl that did not check its links counts as none.
  auto other = vekra_test::fresh_dir("external_uri_unchecked");
  crawl(other / "before", {}, "1", false);
  crawl(other / "now", {});
  core::fs::write_atomic(other / "now" / "changes.json", R"({"compared_with": "before"})");
  checks::base::Crawl c(other / "now");
  // changes.json does name a crawl here, but that crawl lacks the "external" setting, so earlier()
  // gives nothing.
  EXPECT_FALSE(ext::earlier(c).has_value());
}

// The fixture crawl of testdata/farm_expected.json: one row for each road
// through the five rules.
TEST(ExternalFarm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = vekra_test::fresh_dir("external_farm");
  // Only c.test and dead.test fail their look-up, well under five hosts, so both are reported. The
  // chain of 10 hops reaches the limit and is a finding, while the one of 5 hops is held back.
  // g.test has status 0 but no error text, so no rule flags it and it counts as judged.
  crawl(folder, {
                    {.url = "https://a.test/gone", .status = 404, .final_status = 404},
                    {.url = "https://a.test/removed", .status = 410, .final_status = 410},
                    {.url = "https://b.test/blocked", .status = 403, .final_status = 403},
                    {.url = "https://b.test/blocked2", .status = 403, .final_status = 403},
                    {.url = "https://b.test/login", .status = 401, .final_status = 401},
                    {.url = "https://c.test/", .status = 0, .final_status = 0,
                     .error = "ConnectError: getaddrinfo failed: Name or service not known for c.test"},
                    {.url = "https://d.test/", .status = 0, .final_status = 0, .error = "ReadTimeout: timed out"},
                    {.url = "https://d.test/2", .status = 0, .final_status = 0, .error = "ReadTimeout: timed out"},
                    {.url = "https://e.test/", .status = 0, .final_status = 0,
                     .error = "ConnectError: SSL certificate problem: self-signed certificate"},
                    {.url = "https://f.test/", .status = 503, .final_status = 503},
                    {.url = "https://g.test/", .status = 0, .final_status = 0},
                    {.url = "https://r.test/loop1", .status = 301, .final_url = "https://r.test/loop1",
                     .final_status = 301, .hops = 1, .error = "redirect loop"},
                    {.url = "https://r.test/loop3", .status = 302, .final_url = "https://r.test/loop3",
                     .final_status = 302, .hops = 3, .error = "redirect loop"},
                    {.url = "https://r.test/long", .status = 301, .final_url = "https://r.test/10",
                     .final_status = 301, .hops = 10},
                    {.url = "https://r.test/short", .status = 301, .final_url = "https://r.test/5",
                     .final_status = 301, .hops = 5},
                    {.url = "https://r.test/dead", .status = 301, .final_url = "https://dead.test/",
                     .final_status = 0, .hops = 1, .error = "ConnectError: getaddrinfo failed"},
                    {.url = "https://r.test/404", .status = 301, .final_url = "https://r.test/missing",
                     .final_status = 404, .hops = 1},
                    {.url = "https://r.test/403", .status = 301, .final_url = "https://r.test/no",
                     .final_status = 403, .hops = 1},
                    {.url = "https://r.test/one", .status = 301, .final_url = "https://r.test/new",
                     .final_status = 200, .hops = 1},
                    {.url = "https://r.test/three", .status = 308, .final_url = "https://r.test/third",
                     .final_status = 200, .hops = 3},
                });
  // The folder is built once and the callback runs the group over it again for the thread count it
  // is given, so the findings must not depend on that number.
  vekra_test::expect_findings_file(testdata() / "farm_expected.json",
                                   [&](int threads) { return run_folder(folder, threads); });
}

}  // namespace
