// The Lighthouse group's run over fixture crawls: the expected findings of
// a crawl with hand-built reports and field data (1 and 8 threads), the
// answer without Lighthouse rows, rows none of which is "ok", and the
// WebMCP explanations.
#include <gtest/gtest.h>

#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_lighthouse/vekra_lighthouse.h"

using core::Json;
namespace fs = std::filesystem;

namespace {

// The trailing slash matters: pages are addressed as S + "p", so a name added with its own slash
// would give a double one. The .test domain is reserved, so no real host answers to it.
const std::string S = "https://s.test/";

fs::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/lighthouse/testdata"; }

// The group's results, each finding's own severity shown.
Json run_folder(const fs::path& folder, int threads = 1) {
  return vekra_test::run_group(vekra_test::only_group("lighthouse"), "lighthouse", folder, threads);
}

const Json& rule(const Json& got, const std::string& id) { return vekra_test::result_of(got, id); }

Json J(const std::string& text) { return core::json::parse(text); }

// A compacted report around an audits map.
Json report(const std::string& url, const Json& audits, const std::string& main = "", double perf = 0.9) {
  // An empty main means the page was not redirected, so the requested address is repeated there. A
  // caller that passes another address makes the report describe a redirect, as the product page
  // below does with p2. The perf value lands in cats.performance, apart from the audits map.
  return Json{{"v", "12.8.2"}, {"requested", url}, {"final", url},      {"main", main.empty() ? url : main},
              {"ff", "mobile"}, {"cats", {{"performance", perf}}},     {"a", audits}, {"warn", Json::array()}};
}

// Writes one sampled page's row into the crawl database that site() has already finished. A row
// without a report is how the tests model a page whose audit failed, with the reason carried in
// the state text.
void lighthouse_row(const fs::path& run, const std::string& url, const std::string& family, const std::string& state,
                    const Json& rep = nullptr) {
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
  // The script runs on every call, and several calls share one run folder, so it has to tolerate
  // tables that already exist. crux_row relies on the same script for its own table.
  db.exec(vekra_lighthouse::SCHEMA);
  // The values go in by column position, so a change of column order in the schema must be
  // repeated here. Only four of the nine are bound: address, family, state and the report.
  auto s = db.prepare("INSERT OR REPLACE INTO lighthouse VALUES(?,?,?,'','12.8.2','mobile',1000,?,0)");
  s.bind_all(url, family, state);
  // Index 4 is the fourth placeholder, counted from 1, not the fourth column. A missing report is
  // stored as NULL, while a present one goes through stored_form, so the run reads it back in its
  // stored shape.
  if (rep.is_null()) s.bind_null(4);
  else s.bind_blob(4, vekra_lighthouse::stored_form(rep));
  s.run();
}

void crux_row(const fs::path& run, const std::string& url, const std::string& metrics) {
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
  db.exec(vekra_lighthouse::SCHEMA);
  db.run("INSERT OR REPLACE INTO crux VALUES(?,'url','PHONE',?,'ok',0)", url, metrics);
}

// Builds a finished crawl of four small pages, and two more that probe the page size limit when
// big_page is set. The rule counts below depend on this: six pages with the large ones, four
// without. Lighthouse and field data rows are added afterwards by the callers.
fs::path site(const std::string& name, bool big_page = true) {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(dir, S);
  const std::string html = "<html><head><title>t</title></head><body><p>x</p></body></html>";
  for (const char* p : {"", "p", "p2", "t"}) f.page({.url = S + p, .body = html});
  if (big_page) {
    // The letters alone are 2,097,153 bytes, one more than 2 MiB, and the 26 bytes of markup bring
    // the page to 2,097,179. The edge page on the next line is exactly 2,097,152 bytes, so the
    // pair shows which side of the limit is reported.
    f.page({.url = S + "big", .body = "<html><body>" + std::string(2097153, 'b') + "</body></html>"});
    f.page({.url = S + "edge", .body = std::string(2097152, ' ')});
  }
  f.link(S, S + "p");
  f.finish();
  return dir;
}

// One road through each rule: the start address fails most lab rules, a
// redirected product page the request and script rules, a tag page with
// field data and few audits the field rules and the could-not-run notes,
// and one page that could not be audited.
TEST(LighthouseFarm, ExpectedFindingsWithOneAndEightThreads) {
  auto run = site("lh_farm");
  // The entries take different shapes on purpose. modern-http-insight lists one row but has c 12,
  // so count() gives 12. The checklist of lcp-discovery-insight sits inside a list, which
  // checklist() searches. Neither section of network-dependency-tree-insight holds a value of type
  // table, so items() returns nothing for it and its content has to be read from the sections
  // themselves.
  const Json start = J(R"({
    "inspector-issues": {"s": 0, "x": {"type": "table", "items": [{"issueType": "mixedContent"}, {"issueType": "cookie"}]}},
    "viewport-insight": {"s": 0},
    "target-size": {"s": 0, "c": 4},
    "total-byte-weight": {"s": 0.3, "n": 4500000},
    "dom-size-insight": {"s": 0.5, "n": 2345},
    "document-latency-insight": {"x": {"type": "checklist", "items": {"noRedirects": {"value": true}}}},
    "legacy-javascript-insight": {"x": {"type": "table", "items": [{"url": "https://s.test/old.js", "wastedBytes": 12000}]}},
    "lcp-discovery-insight": {"s": 0, "x": {"type": "list", "items": [{"type": "checklist", "items": {
        "requestDiscoverable": {"value": true}, "priorityHinted": {"value": false}, "eagerlyLoaded": {"value": false}}}]}},
    "image-delivery-insight": {"s": 0, "x": {"type": "table", "items": [{"url": "https://s.test/hero.jpg", "subItems": {"items": [
        {"reason": "Using a modern image format or more compression could save", "wastedBytes": 50000},
        {"reason": "This image is larger than its displayed dimensions", "wastedBytes": 30000}]}}]}},
    "render-blocking-insight": {"s": 0, "d": "Est savings of 300 ms", "x": {"type": "table", "items": [{"url": "https://s.test/a.css"}]}},
    "mainthread-work-breakdown": {"n": 4200},
    "network-dependency-tree-insight": {"s": 0, "w": ["Unused preconnect: check the crossorigin attribute"],
        "x": {"type": "list", "items": [{"type": "list-section", "value": {"type": "network-tree",
            "longest": ["https://s.test/", "https://s.test/a.css", "https://s.test/font.woff2"]}},
          {"type": "list-section", "title": "Preconnect candidates", "value": {"items": [{"origin": "https://cdn.test"}]}}]}},
    "bootup-time": {"n": 3600},
    "server-response-time": {"n": 700},
    "unused-css-rules": {"x": {"type": "table", "items": [{"url": "https://s.test/a.css", "wastedBytes": 12800}]}},
    "unused-javascript": {"m": "notApplicable"},
    "modern-http-insight": {"x": {"type": "table", "items": [{"url": "https://s.test/a.css"}]}, "c": 12},
    "cumulative-layout-shift": {"n": 0.3},
    "cls-culprits-insight": {"x": {"type": "table", "items": [{"node": {"snippet": "<div class=\"ad\">"}}]}},
    "duplicated-javascript-insight": {"x": {"type": "table", "items": [{"source": "lodash", "url": "x"}]}},
    "forced-reflow-insight": {"s": 0.5},
    "first-contentful-paint": {"n": 3200},
    "speed-index": {"n": 6000},
    "non-composited-animations": {"x": {"type": "table", "items": [{"node": {"snippet": "<div class=\"spin\">"}}]}},
    "bf-cache": {"x": {"type": "table", "items": [{"failureType": "Actionable", "reason": "The page has an unload handler."}]}},
    "third-parties-insight": {"x": {"type": "table", "items": [{"entity": "Ads Inc", "mainThreadTime": 900}]}},
    "largest-contentful-paint": {"n": 3000},
    "webmcp-registered-tools": {"m": "numeric", "w": ["a", "Registers MORE THAN 40 tools"], "c": 45},
    "webmcp-form-coverage": {"x": {"type": "table", "items": [{}, {}]}},
    "webmcp-schema-validity": {"s": 0, "x": {"type": "table", "items": [{"issue": "inputSchema is not an object"}]}},
    "deprecations": {"x": {"type": "table", "items": [{"value": "Synchronous XMLHttpRequest"}]}}
  })");
  lighthouse_row(run, S, "start address", "ok", report(S, start, "", 0.35));
  // Values that pass stand beside values that fail, so a rule that reports too much shows up in
  // the expected file. The tools audit lists ten rows with c 41, and count() must give 41, not 10.
  // The empty deprecations table counts as 0.
  const Json product = J(R"({
    "document-latency-insight": {"x": {"type": "checklist", "items": {"noRedirects": {"value": false}}}},
    "speed-index": {"n": 1000},
    "server-response-time": {"n": 100},
    "largest-contentful-paint": {"n": 1000},
    "cumulative-layout-shift": {"n": 0},
    "webmcp-registered-tools": {"m": "numeric", "w": ["Found more than 40 tools"], "x": {"type": "table",
        "items": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}, "c": 41},
    "webmcp-form-coverage": {"m": "notApplicable"},
    "webmcp-schema-validity": {"s": 0.5, "x": {"type": "table", "items": [{"reason": "description is empty"}]}},
    "deprecations": {"x": {"type": "table", "items": []}}
  })");
  // Requested and final address are p while main is p2, which makes this the redirected page. The
  // start page's report leaves main at its own address.
  lighthouse_row(run, S + "p", "single", "ok", report(S + "p", product, S + "p2"));
  // Most audits are absent here, which the readers see as null and not as zero. speed-index is
  // present but carries only an error mode, a different case from a missing entry.
  const Json tag = J(R"({"speed-index": {"m": "error"}, "cumulative-layout-shift": {"n": 0.01}})");
  lighthouse_row(run, S + "t", "tag", "ok", report(S + "t", tag));
  // This address is not among the pages site() writes, and the row has no report. It tests a
  // failed sample next to successful ones.
  lighthouse_row(run, S + "x", "category", "error: timed out");
  // The layout shift is a string while the other metrics are numbers. number() throws on a string,
  // so this value needs a conversion of its own before it can be compared.
  crux_row(run, S + "t",
           R"({"largest_contentful_paint": 3100, "interaction_to_next_paint": 300, "cumulative_layout_shift": "0.05",
               "experimental_time_to_first_byte": 900, "first_contentful_paint": 1700})");
  {
    // The block ends the connection's life before the group opens the same folder.
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
    db.exec("INSERT OR REPLACE INTO settings VALUES('lighthouse', '4 pages, up to 1 per page family')");
  }
  // Both thread counts are compared with the same file, so findings must not depend on the order
  // in which threads finish.
  vekra_test::expect_findings_file(testdata() / "farm_expected.json",
                                   [&](int threads) { return run_folder(run, threads); });
}

TEST(LighthouseRun, WithoutRowsEveryRuleGivesTheStagesReason) {
  struct Case {
    std::string setting, why;
  };
  // The reason is the setting's text without its "skipped: " prefix, and it is empty when nothing
  // follows the word. In the last case 151 letters remain of 200: with the nine characters of the
  // prefix they make 160, so the cut counts the prefix too.
  const std::vector<Case> cases = {
      {"", "Lighthouse (not run on this crawl: turn it on in Settings, Expert, Lighthouse)"},
      {"skipped: Lighthouse is not installed on this computer (it needs Node.js; npm install in tools/)",
       "Lighthouse (Lighthouse is not installed on this computer (it needs Node.js; npm install in tools/))"},
      {"skipped", "Lighthouse ()"},
      {"skipped: " + std::string(200, 'r'), "Lighthouse (" + std::string(151, 'r') + ")"},
  };
  auto run = site("lh_norows");
  for (const auto& c : cases) {
    {
      auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
      // All cases share one run folder, so the previous setting has to go first. An empty setting
      // then leaves no row at all, which is the case of a crawl where the stage was never turned
      // on.
      db.run("DELETE FROM settings WHERE key='lighthouse'");
      if (!c.setting.empty()) db.run("INSERT INTO settings VALUES('lighthouse', ?)", c.setting);
    }
    auto got = run_folder(run);
    // One result per entry of EXPECT() in tables.cpp, so a rule added there changes this number
    // here and in the test below.
    ASSERT_EQ(got.size(), 34u);
    for (const auto& r : got) {
      // This rule also judges page sizes, which come from the crawl itself, so it still has an
      // answer without Lighthouse and is checked separately below.
      if (r["id"] == "TE-017B") continue;
      EXPECT_EQ(r["judged"], 0);
      EXPECT_EQ(r["not_checkable"], 1);
      EXPECT_EQ(r["needs"], c.why) << r["id"];
      EXPECT_TRUE(r["findings"].empty());
    }
    const Json& t = rule(got, "TE-017B");
    // Each of the six pages counts twice: judged for its size and not checkable for its Core Web
    // Vitals.
    EXPECT_EQ(t["judged"], 6);
    EXPECT_EQ(t["not_checkable"], 6);
    EXPECT_EQ(t["needs"], "the crawl's page sizes (every page); Core Web Vitals not checked on any page: they need " + c.why);
    ASSERT_EQ(t["findings"].size(), 1u);  // 2,097,152 bytes are within the limit
    // The size is printed in binary megabytes: 2,097,179 / 1,048,576 rounds to 2.0, where decimal
    // ones would give 2.1.
    EXPECT_EQ(core::json::dumps(t["findings"][0]),
              R"x(["https://s.test/big", "HTML 2.0 MB (Googlebot reads the first 2 MB)"])x");
  }
}

TEST(LighthouseRun, RowsThatAllFailedLeaveEveryRuleNotCheckable) {
  auto run = site("lh_allfailed", false);
  lighthouse_row(run, S, "start address", "error: timed out");
  lighthouse_row(run, S + "p", "single", "error: no report");
  auto got = run_folder(run);
  ASSERT_EQ(got.size(), 34u);
  EXPECT_EQ(rule(got, "PE-002")["needs"], "Lighthouse on 0 sampled pages (2 could not be audited)");
  // Failed rows still count as sampled pages that could not be checked, so this is 2 and not the 1
  // of a crawl without rows.
  EXPECT_EQ(rule(got, "PE-002")["not_checkable"], 2);
  EXPECT_EQ(rule(got, "PE-022")["needs"], "Lighthouse on 0 sampled pages (2 could not be audited)");
  EXPECT_EQ(rule(got, "TE-017B")["needs"],
            "the crawl's page sizes (every page), and Core Web Vitals from Lighthouse on 0 sampled pages (2 could not "
            "be audited) (INP needs CrUX field data: a Chrome UX Report API key: Settings, Connections, More "
            "connections) (each sampled page stands for its page family)");
  EXPECT_EQ(rule(got, "TE-037")["needs"],
            "Lighthouse on 0 sampled pages (2 could not be audited) (Lighthouse could not run "
            "webmcp-registered-tools, or said not applicable, on every sampled page: WebMCP support is unknown)");
}

TEST(LighthouseRun, WebMcpExplanations) {
  struct Case {
    // Index 0 is the start page and index 1 is p. The three cases are all not applicable, all
    // absent, and a mix, and only the uniform ones allow a definite explanation.
    std::vector<std::string> modes;  // per page: "" no entry, else its mode
    std::string tail;
  };
  const std::vector<Case> cases = {
      {{"notApplicable", "notApplicable"},
       " (Chrome on this computer has no WebMCP support, so Lighthouse could not judge it: Lighthouse's "
       "webmcp-registered-tools audit said not applicable)"},
      {{"", ""}, " (the Lighthouse reports have no webmcp-registered-tools audit: a Lighthouse before 13.5, or "
                 "imported reports)"},
      {{"notApplicable", ""}, " (Lighthouse could not run webmcp-registered-tools, or said not applicable, on every "
                              "sampled page: WebMCP support is unknown)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto run = site("lh_webmcp_" + std::to_string(n++), false);
    for (size_t i = 0; i < c.modes.size(); ++i) {
      // The form audit has a row to report in every case. The rules must still judge nothing,
      // because the registered-tools audit gives no sign that WebMCP was available.
      Json A = {{"webmcp-form-coverage", {{"x", {{"type", "table"}, {"items", Json::array({1})}}}}}};
      if (!c.modes[i].empty()) A["webmcp-registered-tools"] = Json{{"m", c.modes[i]}};
      const std::string u = S + (i ? "p" : "");
      lighthouse_row(run, u, i ? "single" : "start address", "ok", report(u, A));
    }
    auto got = run_folder(run);
    for (const char* id : {"TE-037", "TE-043"}) {
      EXPECT_EQ(rule(got, id)["judged"], 0) << id;
      EXPECT_EQ(rule(got, id)["not_checkable"], 2) << id;
      EXPECT_EQ(rule(got, id)["needs"], "Lighthouse on 2 sampled pages" + c.tail) << id;
    }
  }
}

}  // namespace
