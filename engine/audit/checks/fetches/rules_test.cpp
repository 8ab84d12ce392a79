// The fetch group: the robots.txt rule lines, the canonical reading, the
// origin helper, the blocked-resource and bot-view bounds, and the whole
// group over a fixture crawl against its expected findings.
#include <gtest/gtest.h>

#include "checks/fetches/fetches.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

using core::Json;
namespace fe = checks::fetches;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/fetches/testdata"; }

// Runs the fetches group alone, so the JSON that comes back holds just this group's results;
// FetchesRun relies on that when it counts five of them.
Json run_folder(const std::filesystem::path& folder, int threads = 1) {
  return vekra_test::run_only("fetches", folder, threads);
}

// Hands back a reference into `got`. A test that passes a temporary, as in
// rule(run_folder(folder), ...), must copy the result with `auto r`; one that keeps `got` in a
// variable may bind a reference to it.
const Json& rule(const Json& got, const std::string& id) { return vekra_test::result_of(got, id); }

// Compares robots.txt texts through the set of rule lines rules() makes of them. Comments, blank
// lines, key and agent case, spacing and group order must not matter, while the case of a path
// must, because /admin and /Admin are different paths.
TEST(FetchesRules, RuleLinesIgnoreFormNotPathCase) {
  const std::string base = "User-agent: *\nDisallow: /admin\n\nUser-agent: Bot\nAllow: /x\nCrawl-delay: 5\n";
  // Each text is paired with whether its rule set must equal that of `base`. The last one differs
  // from `base` in a single letter of the path.
  const std::vector<std::pair<std::string, bool>> same = {
      {"\xEF\xBB\xBF" + base, true},                                                      // a byte-order mark
      {"# site rules\nuser-AGENT : *\nDISALLOW:/admin # old\n\n\nUser-agent: bot\nallow: /x\ncrawl-delay: 5\n", true},
      {"User-agent: Bot\nAllow: /x\nCrawl-delay: 5\nUser-agent: *\nDisallow: /admin\n", true},  // group order
      {"User-agent: *\nDisallow: /Admin\n\nUser-agent: Bot\nAllow: /x\nCrawl-delay: 5\n", false},  // path case
  };
  // The wanted set is spelled out below as well, so that the comparisons in the loop cannot pass
  // merely because rules() returned nothing for both texts.
  const auto want = fe::rules(base);
  EXPECT_EQ(want, (std::set<std::string>{"user-agent *: disallow: /admin", "user-agent bot: allow: /x",
                                         "user-agent bot: crawl-delay: 5"}));
  for (const auto& [txt, eq] : same) EXPECT_EQ(fe::rules(txt) == want, eq) << txt;
  // Two agents share a group; a rule before any agent is for "*"; an empty
  // disallow ends the agents' run without a rule.
  EXPECT_EQ(fe::rules("Disallow: /a\nUser-agent: A\nUser-agent: B\nDisallow: /x\nUser-agent: C\nDisallow:\n"
                      "User-agent: D\nDisallow: /d\n"),
            (std::set<std::string>{"user-agent *: disallow: /a", "user-agent a: disallow: /x",
                                   "user-agent b: disallow: /x", "user-agent d: disallow: /d"}));
}

// The rel value is matched as a token between spaces, with letter case folded. A tab does not
// separate tokens here, so "alternate\tcanonical" gives no match, and "canonicalize" fails because
// the word must end at a space.
TEST(FetchesRules, CanonicalRelTokens) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {R"(<link rel="CANONICAL" href="/a">)", 1},
      {R"(<link rel="alternate canonical" href="/a">)", 1},
      {"<link rel=\"alternate\tcanonical\" href=\"/a\">", 0},
      {R"(<link rel="canonicalize" href="/a">)", 0},
  };
  for (const auto& [html, n] : cases) {
    auto d = vekra_crawl::parse_html("<html><head>" + html + "</head><body></body></html>");
    EXPECT_EQ(fe::canonicals(d).size(), n) << html;
  }
}

TEST(FetchesRules, OriginKeepsTheNetworkLocationAsWritten) {
  EXPECT_EQ(fe::origin("HTTPS://U@Cdn.Test:8443/x.js"), "https://U@Cdn.Test:8443");
  EXPECT_EQ(fe::origin("/relative/x.js"), "://");
  EXPECT_EQ(fe::origin("mailto:a@b.test"), "mailto://");
}

// A crawl that ran the extra requests, with `pages` HTML pages, the first
// `rendered` of them rendered, and these probe rows.
std::filesystem::path crawl(const std::string& name, int pages, int rendered,
                            const std::vector<std::tuple<std::string, int, std::string, std::string>>& probes,
                            bool fetched = true) {
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, "https://site.test/");
  // run() takes the mere presence of this setting as the sign that the extra requests were made.
  // Leaving it out is how a test gets the "not made for this crawl" answers.
  if (fetched) f.setting("host_variants", "https://www.site.test,http://site.test,http://www.site.test");
  f.setting("robots_txt", "User-agent: *\nDisallow: /admin\n");
  for (int i = 0; i < pages; ++i) {
    const std::string u = "https://site.test/p" + std::to_string(i);
    // Each page names itself as canonical, so a mobile page pairs with it only by pointing at this
    // very URL.
    f.page({.url = u, .body = "<html><head><link rel=\"canonical\" href=\"" + u + "\"></head><body>x</body></html>"});
    if (i < rendered) f.rendered(u, "<html><body>x</body></html>");
  }
  for (const auto& [url, status, purpose, body] : probes) f.probe(url, status, "", purpose, body);
  f.finish();
  return folder;
}

// Builds the body of a blocked-resources row: main-text words and navigation links with the
// resources allowed (`aw`, `al`), then the same pair with them refused (`rw`, `rl`). blocked()
// reads the pairs by position, so the order of the numbers matters.
std::string pair_body(int aw, int al, int rw, int rl, const std::string& extra = "") {
  return "{\"allowed\": [" + std::to_string(aw) + ", " + std::to_string(al) + "], \"refused\": [" + std::to_string(rw) +
         ", " + std::to_string(rl) + "], \"blocked\": [\"https://cdn.test/a.js\"]" + extra + "}";
}

// Pins the bounds in blocked(): a page counts as changed when it loses at least 20 words that are
// also at least a tenth of its text, or when its number of navigation links differs at all.
TEST(FetchesBlocked, BoundsOfAChangedPage) {
  const std::string P = "rendered without blocked resources";
  struct Case {
    int aw, al, rw, rl;
    bool found;
  };
  // In order: 19 words lost is one too few; 20 of 100 meets both bounds; 25 of 1000 is enough
  // words but only 2.5 percent; and one link more, with the words unchanged, is enough by itself.
  const std::vector<Case> cases = {
      {100, 10, 81, 10, false}, {100, 10, 80, 10, true}, {1000, 10, 975, 10, false}, {100, 10, 100, 11, true}};
  std::vector<std::tuple<std::string, int, std::string, std::string>> rows;
  for (size_t i = 0; i < cases.size(); ++i)
    rows.emplace_back("https://site.test/p" + std::to_string(i), 200, P,
                      pair_body(cases[i].aw, cases[i].al, cases[i].rw, cases[i].rl));
  // Neither this row nor the next holds the two pairs, so both count as not compared. The reason
  // in `needs` comes from the first such row, which is why the error text must precede the
  // unreadable body.
  rows.emplace_back("https://site.test/p4", 200, P, "{\"error\": \"only the first 10 such pages are rendered again\"}");
  rows.emplace_back("https://site.test/p5", 200, P, "not json");
  auto got = run_folder(crawl("fetches_blocked", 40, 10, rows));
  const auto& r = rule(got, "IN-008B");
  std::set<std::string> found;
  // A finding is an array of the page URL and the message, so f[0] is the URL.
  for (const auto& f : r["findings"]) found.insert(f[0]);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(found.count("https://site.test/p" + std::to_string(i)) == 1, cases[i].found) << i;
  // Ten pages were rendered and two rows could not be compared, which leaves 8 judged. Rendered
  // pages without any row are among those 8.
  EXPECT_EQ(r["judged"], 8);
  // The 30 HTML pages that were not rendered plus the 2 rows that could not be compared.
  EXPECT_EQ(r["not_checkable"], 32);
  EXPECT_EQ(r["needs"],
            "rendered pages and the robots.txt of the sites they load from (not compared on 2 pages; with only the "
            "first 10 such pages are rendered again)");
}

// A file that does not parse makes the rule not checkable, whereas a file that parses but has
// incomplete entries is judged and passes.
TEST(FetchesBotView, BrokenFileAndEntriesWithoutParts) {
  auto folder = crawl("fetches_botview", 1, 0, {});
  // Cut off in the middle of the array, as a half-written file would be.
  core::fs::write_atomic(folder / "bot_view.json", "{\"pages\": [");
  auto r = rule(run_folder(folder), "TE-034");
  EXPECT_EQ(r["judged"], 0);
  EXPECT_EQ(r["not_checkable"], 1);
  EXPECT_EQ(r["needs"], "the AI bot view (AI bots tab), whose bot_view.json could not be read");
  // Four entries: no visitor, a visitor without a status, a visitor without cells, and a bare
  // number. Every one counts as judged and none may yield a finding or stop the run.
  core::fs::write_atomic(folder / "bot_view.json",
                         R"({"pages": [{"url": "https://site.test/a"}, {"url": "https://site.test/b", "visitor": {}},
                         {"url": "https://site.test/c", "visitor": {"status": 200}}, 7]})");
  r = rule(run_folder(folder), "TE-034");
  EXPECT_EQ(r["judged"], 4);
  EXPECT_EQ(r["not_checkable"], 0);
  EXPECT_TRUE(r["findings"].empty());
}

// Both agents are refused on the same page, but at most one finding per page is made, for the
// first agent that robots.txt allows. An agent that robots.txt disallows is passed over, since a
// refusal then agrees with the site's own rules.
TEST(FetchesBotView, FirstAllowedAgentAndAnUnavailableRobotsTxt) {
  const std::string bv = R"({"pages": [{"url": "https://site.test/p0", "visitor": {"status": 200}, "cells": {
      "ChatGPT-User": {"label": "Refused", "status": 403, "agree": "3 of 3"},
      "Claude-User": {"label": "Stopped at a bot check", "status": 503, "agree": "2 of 3"}}}]})";
  struct Case {
    std::string robots, found;
  };
  // The first text shuts out ChatGPT-User, so Claude-User is reported. The second shuts out
  // neither for /p0, so ChatGPT-User comes first. With an unavailable robots.txt no agent counts
  // as allowed, and an empty `found` means no finding is expected.
  for (const auto& [robots, found] : std::vector<Case>{
           {"User-agent: ChatGPT-User\nDisallow: /\n", "Claude-User"},
           {"User-agent: *\nDisallow: /admin\n", "ChatGPT-User"},
           {"unavailable: the robots.txt answered 503", ""}}) {
    auto folder = vekra_test::fresh_dir("fetches_botview_agents");
    {
      vekra_test::CrawlFixture f(folder, "https://site.test/");
      f.setting("robots_txt", robots);
      f.page({.url = "https://site.test/p0", .body = "<html></html>"});
      f.finish();
    }
    core::fs::write_atomic(folder / "bot_view.json", bv);
    const auto r = rule(run_folder(folder), "TE-034");
    // The page is judged in all three cases, also when nothing is found on it.
    EXPECT_EQ(r["judged"], 1);
    if (found.empty()) {
      EXPECT_TRUE(r["findings"].empty()) << robots;
      continue;
    }
    ASSERT_EQ(r["findings"].size(), 1u) << robots;
    const std::string text = r["findings"][0][1];
    // rfind with position 0 can match only at the start, so this checks that the message opens
    // with the expected agent.
    EXPECT_EQ(text.rfind(found + "'s user agent, sent from this Mac, gets ", 0), 0u) << text;
    if (found == "Claude-User") {
      EXPECT_NE(text.find("gets 503 (stopped at a bot check, 2 of 3 tries)"), std::string::npos) << text;
    }
  }
}

// Two rows: one whose canonical equals the desktop page's own canonical though not its URL, and
// one that was redirected and points elsewhere. Both are judged and only the second is a finding.
TEST(FetchesMobile, OwnCanonicalAndARedirectedPage) {
  auto folder = vekra_test::fresh_dir("fetches_mobile_canon");
  const std::string MOB = "mobile alternate";
  // Builds the one-line JSON header that mobile() expects before the page bytes. The closing
  // newline is required, because mobile() splits the body at the first one.
  auto head = [](const std::string& desktop) {
    return "{\"desktop\": \"" + desktop + "\", \"href\": \"/m\", \"content_type\": \"\"}\n";
  };
  {
    vekra_test::CrawlFixture f(folder, "https://site.test/");
    // An empty value still counts as set, so the extra requests are taken as made.
    f.setting("host_variants", "");
    f.page({.url = "https://site.test/d?x=1",
            .body = "<html><head><link rel=\"canonical\" href=\"https://site.test/d\"></head></html>"});
    // Canonical to the desktop page's own canonical: paired.
    f.probe("https://m.site.test/d", 200, "", MOB,
            head("https://site.test/d?x=1") + "<link rel=\"canonical\" href=\"https://site.test/d\">");
    // Redirected, with a canonical elsewhere.
    f.probe("https://m.site.test/e", 200, "https://m.site.test/e2", MOB,
            head("https://site.test/e") + "<link rel=\"canonical\" href=\"/e2\">");
    f.finish();
  }
  const auto r = rule(run_folder(folder), "IN-087");
  EXPECT_EQ(r["judged"], 2);
  ASSERT_EQ(r["findings"].size(), 1u);
  EXPECT_EQ(r["findings"][0],
            Json::array({"https://site.test/e", "its mobile page https://m.site.test/e has a canonical to "
                                                "https://m.site.test/e2, not one back to this page (it was "
                                                "redirected to https://m.site.test/e2)"}));
}

// With a key set but no row for its file, the rule is judged once and finds nothing; it does not
// fall back to not checkable.
TEST(FetchesIndexNow, KeyWithoutAKeyFileRow) {
  auto folder = crawl("fetches_key_no_row", 1, 0, {});
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    db.run("INSERT INTO settings VALUES('indexnow_key', 'K1')");
  }
  const auto r = rule(run_folder(folder), "TE-039");
  EXPECT_TRUE(r["findings"].empty());
  EXPECT_EQ(r["judged"], 1);
  EXPECT_EQ(r["not_checkable"], 0);
}

// The fixture crawl of testdata/farm_expected.json: one road through each
// rule.
TEST(FetchesFarm, ExpectedFindingsWithOneAndEightThreads) {
  // These strings must match the purposes run() filters by, letter for letter; a row with another
  // purpose would reach no rule.
  const std::string MOB = "mobile alternate", HV = "host variant robots.txt", KEY = "indexnow key file",
                    RR = "rendered without blocked resources";
  auto head = [](const std::string& desktop, const std::string& href) {
    return "{\"desktop\": \"" + desktop + "\", \"href\": \"" + href + "\", \"content_type\": \"text/html\"}\n";
  };
  // 110 characters long, more than the 80 that mobile() passes to cut, so the expected message
  // covers a shortened URL.
  const std::string long_m = "https://m.site.test/" + std::string(90, 'l');
  // The rows take different branches: p1 answers 404, so its fragment is not looked at; p2 lacks a
  // canonical and has a fragment, which makes two findings; p4 has status 0 and is said to answer
  // nothing; the broken header is judged but skipped. Among the blocked rows, p0 loses 280 of 400
  // words and p1 loses 4 links, with its first resource on an unreachable host.
  auto folder = crawl(
      "fetches_farm", 6, 3,
      {
          {"https://www.site.test/robots.txt", 200, HV, "User-agent: *\nDisallow: /\n"},
          {"http://site.test/robots.txt", 200, HV, "# same rules\nuser-agent: *\ndisallow: /admin\n"},
          {"http://www.site.test/robots.txt", 404, HV, ""},
          {"https://m.site.test/p0", 200, MOB,
           head("https://site.test/p0", "https://m.site.test/p0") +
               "<html><head><link rel=\"canonical\" href=\"https://site.test/p0\"></head></html>"},
          {"https://m.site.test/p1", 404, MOB, head("https://site.test/p1", "https://m.site.test/p1#top")},
          {"https://m.site.test/p2", 200, MOB, head("https://site.test/p2", "https://m.site.test/p2#x") + "<html></html>"},
          {long_m, 200, MOB,
           head("https://site.test/p3", long_m) +
               "<html><head><link rel=\"canonical\" href=\"https://m.site.test/elsewhere\"></head></html>"},
          {"https://m.site.test/p4", 0, MOB, head("https://site.test/p4", "/m") + "ConnectError: refused"},
          {"not a header", 200, MOB, "{broken\n<html></html>"},
          {"https://site.test/k1.txt", 200, KEY, "K1-other\n"},
          {"https://site.test/p0", 200, RR,
           "{\"allowed\": [400, 30], \"refused\": [120, 30], \"blocked\": [\"https://fonts.test/f.woff2\", "
           "\"https://cdn.test/a.js\", \"https://cdn.test/b.js\"]}"},
          {"https://site.test/p1", 200, RR,
           "{\"allowed\": [300, 12], \"refused\": [300, 8], \"blocked\": [\"https://slow.test/app.js\"], "
           "\"unreachable\": [\"https://slow.test\"]}"},
      });
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    db.run("INSERT INTO settings VALUES('indexnow_key', 'K1')");
  }
  // Only p0 yields a finding. The /admin/x page is disallowed by the crawl's robots.txt, the
  // visitor to p1 got 403 as well, and the agent on p2 was served.
  core::fs::write_atomic(
      folder / "bot_view.json",
      R"({"pages": [
        {"url": "https://site.test/p0", "visitor": {"status": 200},
         "cells": {"ChatGPT-User": {"label": "Refused", "status": 403, "agree": "3 of 3"},
                   "Claude-User": {"label": "Stopped at a bot check", "status": 503, "agree": "2 of 3"}}},
        {"url": "https://site.test/admin/x", "visitor": {"status": 200},
         "cells": {"ChatGPT-User": {"label": "Refused", "status": 403, "agree": "3 of 3"}}},
        {"url": "https://site.test/p1", "visitor": {"status": 403},
         "cells": {"ChatGPT-User": {"label": "Refused", "status": 403, "agree": "3 of 3"}}},
        {"url": "https://site.test/p2", "visitor": {"status": 200},
         "cells": {"ChatGPT-User": {"label": "OK", "status": 200, "agree": "3 of 3"}}}
      ]})");
  // The same folder is run again for each thread count that the helper passes in.
  vekra_test::expect_findings_file(testdata() / "farm_expected.json",
                                   [&](int threads) { return run_folder(folder, threads); });
}

// A host variant row is present on purpose: without the host_variants setting it must not be
// judged.
TEST(FetchesRun, NotMadeAndNoKey) {
  auto got = run_folder(crawl("fetches_not_made", 2, 0, {{"https://www.site.test/robots.txt", 200,
                                                          "host variant robots.txt", "User-agent: *\nDisallow: /\n"}},
                              false));
  ASSERT_EQ(got.size(), 5u);
  for (const char* id : {"IN-112", "IN-087"}) {
    EXPECT_EQ(rule(got, id)["not_checkable"], 1);
    EXPECT_EQ(rule(got, id)["needs"], "the extra requests after the crawl (vekra_fetch), not made for this crawl");
  }
  EXPECT_EQ(rule(got, "TE-039")["not_checkable"], 1);
  // Nothing was rendered, and blocked() tests that before it asks whether the extra requests were
  // made, so this reason wins and both HTML pages count as not checkable.
  EXPECT_EQ(rule(got, "IN-008B")["needs"], "rendered pages (rendering was off for this crawl)");
  EXPECT_EQ(rule(got, "IN-008B")["not_checkable"], 2);
  EXPECT_EQ(rule(got, "TE-034")["needs"], "the AI bot view (AI bots tab), not run for this crawl");
}

}  // namespace
