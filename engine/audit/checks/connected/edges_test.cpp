// Edge cases of the rules, each on a small crawl of its own: one rule's
// result (judged, not checkable, the needs text or its start, findings).
#include <gtest/gtest.h>

#include <functional>

#include "checks/connected/connected.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using checks::connected::Day;
using core::Json;
using vekra_test::CrawlFixture;
namespace cc = checks::connected;

namespace {

// It ends without a slash, so the home page is S + "/" and the other addresses are S + "/p1" and
// so on.
const std::string S = "https://site.test";

// Stores one source row, with its data written out as JSON text. The tests give cells both as
// numbers and as strings, so the rules are run on both forms.
void row(CrawlFixture& f, const char* source, const char* kind, const std::string& key, const Json& data) {
  f.source_row(source, kind, key, core::json::dumps(data));
}

// Counts from 2025-01-01 through day numbers, so month ends carry over: 51 gives 2025-02-21. The
// format must take year, month and day as three ints in that order. The default has no separators,
// and the Bing rows pass a dashed one.
std::string day_key(int from_jan1, const char* fmt = "%04d%02d%02d") {
  const Day d = cc::civil_from_days(cc::days_from_civil({2025, 1, 1}) + from_jan1);
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, d.year, d.month, d.day);
  return buf;
}

// A crawl of a home page and `n` pages /p1.. (titles given by `title`),
// with whatever `setup` adds; the group's results.
Json run_crawl(const std::string& name, const std::function<void(CrawlFixture&)>& setup, int n = 3,
               const std::function<std::string(int)>& title = nullptr) {
  // The name picks the crawl's folder, so the tables below add a running number to give each case
  // its own.
  auto folder = vekra_test::fresh_dir(name);
  CrawlFixture f(folder, S + "/");
  std::vector<std::string> links;
  for (int i = 1; i <= n; ++i) links.push_back(S + "/p" + std::to_string(i));
  // The home page links to each numbered page once. That gives each of them one inlink, the
  // baseline the key-pages test counts from, and with the default n the crawl holds four pages,
  // which is where the counts of 4 in the expectations come from.
  f.page({.url = S + "/", .body = "<html><head><title>Home</title></head><body>x</body></html>", .links = links});
  for (int i = 1; i <= n; ++i) {
    const std::string t = title ? title(i) : "Page " + std::to_string(i);
    f.page({.url = S + "/p" + std::to_string(i), .body = "<html><head><title>" + t + "</title></head><body>x</body></html>"});
  }
  // Set before setup runs, so that a case can overwrite it with "0" to get a partial link graph.
  f.setting("links_done", "1");
  // Has to come before finish(), so that the case's rows, pages and settings are part of the crawl
  // that gets judged.
  setup(f);
  f.finish();
  return vekra_test::run_only("connected", folder);
}

// The expected outcome of one rule. The details are compared as a whole list, so their order and
// number count as well as their wording.
struct Want {
  int64_t judged, not_checkable;
  std::string needs;  // the needs text, or its start when it ends with "..."
  std::vector<std::string> details;
};

// Compares one rule's counts, needs text and finding details with the expectation. Each check
// carries the rule's identifier, because several rules are often checked against one result.
void expect_rule(const Json& got, const std::string& id, const Want& w) {
  const Json& r = vekra_test::result_of(got, id);
  EXPECT_EQ(r["judged"], w.judged) << id;
  EXPECT_EQ(r["not_checkable"], w.not_checkable) << id;
  const std::string needs = r["needs"];
  // The size test keeps a bare "..." as literal text. Otherwise the last three characters are
  // dropped and just that much of the real text is compared; a real text shorter than the prefix
  // gives a mismatch, not an exception.
  if (w.needs.size() > 3 && w.needs.ends_with("...")) {
    EXPECT_EQ(needs.substr(0, w.needs.size() - 3), w.needs.substr(0, w.needs.size() - 3)) << id;
  } else {
    EXPECT_EQ(needs, w.needs) << id;
  }
  // A finding is an array with the page address at 0 and the detail text at 1.
  std::vector<std::string> details;
  for (const auto& f : r["findings"]) details.push_back(f[1]);
  EXPECT_EQ(details, w.details) << id;
}

// The status text also carries the date range, and its end decides how far missing days are filled
// with zeros. The default ends on the first day, so it adds no day to the rows a case stores.
void ga4(CrawlFixture& f, const std::string& status = "GA4, 2025-01-01 to 2025-01-01") {
  f.setting("source_ga4", status);
}

// Daily organic rows for days 0..n-1 of 2025: `early` sessions on each day
// but the last seven, which get `late`.
void daily(CrawlFixture& f, int n, double early, double late) {
  // With n = 47, days 0 to 39 get the early figure and days 40 to 46 the late one: exactly the 40
  // days of the norm and the 7 days judged against it.
  for (int d = 0; d < n; ++d) row(f, "ga4", "daily_organic", day_key(d), {{"sessions", d >= n - 7 ? late : early}});
}

// Puts each total on the first day of its 28-day window and zero on the other days, so a window
// that starts a day late would lose its total. With 55 days, n - 56 is -1 and the earlier total is
// not stored. The figures go in as text such as "100.000000".
void bing_days(CrawlFixture& f, int n, double before_total, double last_total) {
  f.setting("source_bing", "Bing");
  for (int d = 0; d < n; ++d) {
    double v = 0;
    if (d == n - 56) v = before_total;
    if (d == n - 28) v = last_total;
    row(f, "bing", "ai_day", day_key(d, "%04d-%02d-%02d"), {{"citations", std::to_string(v)}});
  }
}

}  // namespace

// The rule needs 47 days, 7 recent ones and the 40 before. An average at exactly 0.7 of the norm
// is no drop, and 6 against 1,500 is -99.6%, shown as -100%. In the filled case, rows for days 0
// to 44 and an end on day 51 leave seven zero days, which become the whole recent window. A
// refused report wins over the 60 days that are stored.
TEST(ConnectedEdges, DailyOrganicSessions) {
  struct Case {
    const char* name;
    std::function<void(CrawlFixture&)> setup;
    Want want;
  } cases[] = {
      {"46 days", [](CrawlFixture& f) { ga4(f); daily(f, 46, 10, 1); },
       {0, 1, "47 days of GA4 daily organic sessions (46 read)", {}}},
      {"47 days, last at exactly 0.7 of the norm", [](CrawlFixture& f) { ga4(f); daily(f, 47, 10, 7); },
       {1, 0, "GA4 daily organic sessions (GA4, 2025-01-01 to 2025-01-01)", {}}},
      {"47 days, a drop",
       [](CrawlFixture& f) { ga4(f); daily(f, 47, 1500, 6); },
       {1, 0, "GA4 daily organic sessions (GA4, 2025-01-01 to 2025-01-01)",
        {"organic sessions averaged 6 a day over the last 7 days, against 1,500 over the 40 before (-100%)"}}},
      {"zero days fill the range up to its end",
       [](CrawlFixture& f) { ga4(f, "GA4, 2025-01-01 to " + day_key(51, "%04d-%02d-%02d")); daily(f, 45, 10, 10); },
       {1, 0, "GA4 daily organic sessions (GA4, 2025-01-01 to 2025-02-21)",
        {"organic sessions averaged 0 a day over the last 7 days, against 10 over the 40 before (-100%)"}}},
      {"an end date that is no date adds nothing",
       [](CrawlFixture& f) { ga4(f, "GA4, 2025-01-01 to 2025-02-30"); daily(f, 45, 10, 10); },
       {0, 1, "47 days of GA4 daily organic sessions (45 read)", {}}},
      {"a smallest key that is no date adds nothing",
       [](CrawlFixture& f) {
         // The end date is valid here, so the bad first key is what stops the filling.
         ga4(f, "GA4, 2025-01-01 to 2025-03-01");
         daily(f, 45, 10, 10);
         // Sorts before the 2025 keys, so it is the smallest. It still counts as a day read, which
         // makes 46, one short of the 47 needed.
         row(f, "ga4", "daily_organic", "2024xx01", {{"sessions", 1}});
       },
       {0, 1, "47 days of GA4 daily organic sessions (46 read)", {}}},
      {"refused", [](CrawlFixture& f) { ga4(f); daily(f, 60, 10, 1); f.setting("source_ga4_failed", "scroll,daily-organic"); },
       {0, 1, "GA4 daily organic sessions (GA4 refused the report) (GA4, 2025-01-01 to 2025-01-01)", {}}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rule(run_crawl("daily" + std::to_string(i++), c.setup), "OR-026", c.want);
  }
}

// Needs two full windows of 28 days. The bar is again below 0.7: 69 against 100 is reported and 70
// is not. With nothing in the earlier window there is no norm to fall from, so the rule is judged
// without a finding.
TEST(ConnectedEdges, BingCitationsByDay) {
  struct Case {
    const char* name;
    int days;
    double before, last;
    Want want;
  } cases[] = {
      {"55 days", 55, 100, 1, {0, 1, "56 days of Bing AI Performance (55 read from the export)", {}}},
      {"69 against 100", 56, 100, 69,
       {1, 0, "Bing AI Performance by day", {"Bing AI citations: 69 in the last 28 days, 100 in the 28 before (-31%)"}}},
      {"70 against 100", 56, 100, 70, {1, 0, "Bing AI Performance by day", {}}},
      {"nothing before", 60, 0, 5, {1, 0, "Bing AI Performance by day", {}}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rule(run_crawl("bingday" + std::to_string(i++), [&](CrawlFixture& f) { bing_days(f, c.days, c.before, c.last); }),
                "CO-002", c.want);
  }
  // Keys in two formats read in none.
  Json got = run_crawl("bingday_mixed", [](CrawlFixture& f) {
    f.setting("source_bing", "Bing");
    // This key reads as year-month-day alone, while the next one needs a format with slashes. One
    // format must read the whole set, so no day is read, not even this one.
    row(f, "bing", "ai_day", "2025-01-01", {{"citations", "1"}});
    row(f, "bing", "ai_day", "01/02/2025", {{"citations", "1"}});
    // A topic row alone makes the topics rule judged, while the rules on cited pages and grounding
    // queries each report their own export as not added.
    row(f, "bing", "ai_topic", "t", {{"citations", "1"}});
  });
  expect_rule(got, "CO-002",
              {0, 1, "56 days of Bing AI Performance (0 read from the export, its dates in no format Vekra reads)", {}});
  expect_rule(got, "CO-028", {0, 1, "Bing AI Performance cited pages (that export not added)", {}});
  expect_rule(got, "TE-006", {0, 1, "Bing AI Performance grounding queries (that export not added)", {}});
  expect_rule(got, "TE-017", {0, 1, "Bing AI Performance grounding queries (that export not added)", {}});
  expect_rule(got, "CO-034", {1, 0, "Bing AI Performance topics with the site's own citations (approximate, Bing says)", {}});
}

// A title matches when it holds at least 0.6 of the query's distinct words, letter case aside: 4
// words need 2.4, so 3 pass and 2 fail. The best match is chosen first and then compared with the
// cited page, so a weaker page that passes the bar is not reported when the cited page is the
// best.
TEST(ConnectedEdges, GroundingQueriesAgainstTitles) {
  // Titles of /p1../p3; each query cites the home page unless it says.
  auto title = [](int i) -> std::string {
    // The first title's words are all in the second, so the two tie until a query has "delta". The
    // third shares no word with them.
    return i == 1 ? "alpha beta gamma" : i == 2 ? "alpha beta gamma delta" : "one two three four five";
  };
  struct Case {
    const char* query;
    const char* best;  // "" for no finding
    const char* cited = "/";
  } cases[] = {
      {"alpha beta zeta", "/p1"},             // 2 of 3: the first of the equal pages
      {"alpha beta gamma zeta", "/p1"},       // 3 of 4
      {"alpha beta zeta eta", ""},            // 2 of 4 is below 2.4
      {"one two three x y", "/p3"},           // 3 of 5
      {"one two x y z", ""},                  // 2 of 5 is below 3
      {"alpha", ""},                          // one word never matches
      {"alpha Alpha beta", "/p1"},            // 2 distinct words of 2
      {"alpha beta gamma delta", "", "/p2"},  // the best page is the cited one, though /p1 passes the bar
      {"alpha beta gamma delta", "/p2", "/p1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Json got = run_crawl("ground", [&](CrawlFixture& f) {
      f.setting("source_bing", "Bing");
      row(f, "bing", "ai_query", c.query, {{"page", S + c.cited}});
    }, 3, title);
    std::vector<std::string> want;
    // An empty best leaves the expected list empty, but the rule must still count as judged. The
    // finding quotes the query as stored, with its capitals and repeated words.
    if (*c.best)
      want.push_back(std::string("Bing cites this page for \"") + c.query + "\", which " + S + c.best +
                     " targets by its title");
    expect_rule(got, "TE-006", {1, 0, "Bing AI Performance grounding queries with the cited page", want});
  }
}

// Eight queries compete for six places. "h" has the most citations but a share that is no number,
// so it is left out, and "f" has no citation count and falls outside the six. "a" and "b" tie at 9
// and come out as "a", "b" although "b" is stored first. Shares lose their trailing zeros: "12.50"
// shows as 12.5%.
TEST(ConnectedEdges, CitationShareListsSixByCitations) {
  Json got = run_crawl("share", [](CrawlFixture& f) {
    f.setting("source_bing", "Bing");
    const std::vector<std::tuple<const char*, const char*, const char*>> q = {
        {"g", "12.50", "5"}, {"b", "8.0", "9"}, {"a", "0.30", "9"}, {"c", "0.60", "1"},
        {"d", "1", "2"},     {"e", "2", "3"},   {"f", "3", ""},     {"h", "x", "99"}};
    for (const auto& [k, s, n] : q) row(f, "bing", "ai_query", k, {{"citation share", s}, {"citations", n}});
  });
  expect_rule(got, "TE-017", {1, 0, "Bing AI Performance grounding queries",
                              {"Bing citation share by grounding query (observational, Bing says): \"a\" 0.3%, "
                               "\"b\" 8%, \"g\" 12.5%, \"e\" 2%, \"d\" 1%, \"c\" 0.6%"}});
}

// With the home page's link, /p22 has four inlinks and /p21 has two. The limit of 20 then leaves
// 18 places for the twenty pages that tie at one.
TEST(ConnectedEdges, KeyPagesByInlinksThenAddress) {
  // 22 pages /p1../p22 linked from the home page; /p22 and /p21 get more links.
  Json got = run_crawl("keys", [](CrawlFixture& f) {
    for (int i = 1; i <= 3; ++i) f.link(S + "/p" + std::to_string(i), S + "/p22");
    f.link(S + "/p1", S + "/p21");
    f.setting("source_bing", "Bing");
    // The export has to be present for the rule to judge, and it names an address outside the key
    // pages so that each key page gives a finding that can be listed.
    row(f, "bing", "ai_page", S + "/nothing", {{"citations", "1"}});
  }, 22);
  const Json& r = vekra_test::result_of(got, "CO-028");
  std::vector<std::string> pages;
  for (const auto& f : r["findings"]) pages.push_back(f[0]);
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(pages.size(), 20u);
  EXPECT_EQ(pages[0], S + "/p22");
  EXPECT_EQ(pages[1], S + "/p21");
  // The other twenty pages tie at the home page's one link: by address.
  EXPECT_EQ(pages[2], S + "/p1");
  // Addresses compare as text, so /p10 to /p19 come before /p2. That order puts /p7 in the last
  // place.
  EXPECT_EQ(pages[3], S + "/p10");
  EXPECT_EQ(pages.back(), S + "/p7");  // the 21st by links, /p8, and the home page are no key pages
}

// A missing part of the Search Console data makes the rules that need it not checkable, with the
// reason in the needs text. A failed report reads as refused, or as not in the imported file once
// a file is set. Queued and fetching addresses add up to the 5 not fetched, without the 900 done;
// a count stored as text adds nothing, so that crawl passes as complete.
TEST(ConnectedEdges, SearchConsoleParts) {
  // The shared base: a usable source with one page row. Cases call it first and then add the one
  // setting or file under test.
  auto gsc = [](CrawlFixture& f) {
    f.source_gsc("GSC");
    row(f, "gsc", "page", S + "/p1", {{"clicks", 3}, {"impressions", 4}});
  };
  struct Case {
    const char* name;
    std::function<void(CrawlFixture&)> setup;
    const char* id;
    Want want;
  } cases[] = {
      {"device report refused", [&](CrawlFixture& f) { gsc(f); f.setting("source_gsc_failed", "page-device"); },
       "OR-010", {0, 1, "Search Console clicks by device (Search Console refused the query) (GSC)", {}}},
      {"appearances not in the file",
       [&](CrawlFixture& f) { gsc(f); f.setting("source_gsc_failed", "appearance,"); f.setting("source_gsc_file", "x.csv"); },
       "TE-031", {0, 1, "Search Console search appearance (not in the imported file) (GSC)", {}}},
      {"no appearances", gsc, "TE-031", {1, 0, "Search Console search appearance (GSC)", {}}},
      {"capped export", [&](CrawlFixture& f) { gsc(f); f.setting("source_gsc_capped", "1"); },
       "OR-022", {0, 4, "every page of Search Console's page report (the imported export stops at its 1,000 rows: ...", {}}},
      {"unfinished crawl",
       [&](CrawlFixture& f) { gsc(f); f.side_file("ledger.json", R"({"states": {"queued": 3, "fetching": 2, "done": 900}})"); },
       "OR-012",
       {0, 1,
        "links of a full crawl (this crawl stopped with 5 addresses not fetched: the pages that link to them may be "
        "among them)",
        {}}},
      {"a ledger count that is no number",
       [&](CrawlFixture& f) { gsc(f); f.side_file("ledger.json", R"({"states": {"queued": "3"}})"); },
       "OR-012", {1, 0, "Search Console clicks + links (GSC)", {}}},
      {"partial link graph", [&](CrawlFixture& f) { gsc(f); f.setting("links_done", "0"); },
       "OR-012",
       {0, 1, "links of a full crawl (the link graph is partial: this crawl did not finish following links)", {}}},
      {"no inspections", gsc, "OR-007", {0, 4, "Search Console URL Inspection of 0 pages (GSC)", {}}},
      {"no inspections, key pages", gsc, "TE-014",
       {0, 4,
        "Search Console URL Inspection of 0 pages (GSC); Bing not judged: not connected: no bing data was joined to "
        "this crawl; Perplexity is not sampled",
        {}}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rule(run_crawl("gscparts" + std::to_string(i++), c.setup), c.id, c.want);
  }
}

// The /x addresses are inspected but not crawled. OR-001 judges the 1502 inspections, while OR-007
// and TE-014 go by the four crawled pages: /p1 and /p2 are judged, the home page and /p3 are not
// checkable.
TEST(ConnectedEdges, InspectionCountsAndVerdicts) {
  Json got = run_crawl("insp", [](CrawlFixture& f) {
    f.source_gsc("GSC");
    f.setting("source_bing", "Bing");
    row(f, "bing", "ai_topic", "t", {{"citations", "1"}});  // Bing usable, no page statistics
    for (int i = 0; i < 1500; ++i)
      row(f, "gsc", "inspection", S + "/x" + std::to_string(i), {{"indexStatusResult", {{"verdict", "PASS"}}}});
    row(f, "gsc", "inspection", S + "/p1", {{"indexStatusResult", {{"verdict", "PASS"}}}});
    // An empty inspection still counts as one. It has no verdict, which TE-014 reports as not
    // indexed with "None" in place of the wording.
    row(f, "gsc", "inspection", S + "/p2", Json::object());
  });
  expect_rule(got, "OR-001", {1502, 0, "Search Console URL Inspection of 1502 pages (GSC)", {}});
  expect_rule(got, "OR-007", {2, 2, "Search Console URL Inspection of 1502 pages (GSC)", {}});
  expect_rule(got, "TE-014",
              {2, 2,
               "Search Console URL Inspection of 1502 pages (GSC); Bing not judged: Bing Webmaster Tools page "
               "statistics (none read: no API key, or Bing refused it); Perplexity is not sampled",
               {"key page: not indexed in Google (None)"}});
}

// The key-events rule asks the landing pages for a form only when some
// organic session had a key event.
TEST(ConnectedEdges, KeyEventsOnPagesWithAForm) {
  // Returns the setup for a given number of key events on /p1. The inner function copies the
  // number, because it runs after this call has returned.
  auto setup = [](double events) {
    return [events](CrawlFixture& f) {
      ga4(f);
      // The input has no type and the form no search role, so the form counts as one a visitor
      // fills in.
      f.page({.url = S + "/contact", .body = "<html><body><form><input name=\"q\"></form></body></html>"});
      row(f, "ga4", "landing_organic", S + "/contact", {{"sessions", 10}, {"keyEvents", 0}});
      // This page has no form and is not judged itself. Its key events just decide whether the
      // rule runs: with 0, both landing pages become not checkable.
      row(f, "ga4", "landing_organic", S + "/p1", {{"sessions", 10}, {"keyEvents", events}});
    };
  };
  expect_rule(run_crawl("key_events_none", setup(0)), "OR-024",
              {0,
               2,
               "key events in GA4 (none in any organic session: mark the events that matter as key events in GA4 "
               "Admin first) (GA4, 2025-01-01 to 2025-01-01)",
               {}});
  expect_rule(run_crawl("key_events_some", setup(2)), "OR-024",
              {1,
               1,
               "GA4 organic landing pages with a form (GA4, 2025-01-01 to 2025-01-01)",
               {"10 organic sessions, 0 key events, on a page with a form"}});
  // A form page with key events is judged without a finding, a page without
  // a form is not judged, and the findings come in address order.
  const std::string form = "<html><body><form><input name=\"email\"></form></body></html>";
  expect_rule(run_crawl("key_events_mixed",
                        [&](CrawlFixture& f) {
                          // Starts from the crawl of the case before, so /contact and /p1 are
                          // landing pages here too: three pages with a form are judged, two
                          // without are not.
                          setup(2)(f);
                          f.page({.url = S + "/signup", .body = form});
                          f.page({.url = S + "/apply", .body = form});
                          f.page({.url = S + "/plain", .body = "<html><body><p>no form</p></body></html>"});
                          row(f, "ga4", "landing_organic", S + "/signup", {{"sessions", 7}, {"keyEvents", 3}});
                          // Stored after /signup and /contact yet expected first, which shows the
                          // sort by address. The four-digit figure also checks the comma in the
                          // text.
                          row(f, "ga4", "landing_organic", S + "/apply", {{"sessions", 1234}, {"keyEvents", 0}});
                          row(f, "ga4", "landing_organic", S + "/plain", {{"sessions", 5}, {"keyEvents", 0}});
                        }),
              "OR-024",
              {3,
               2,
               "GA4 organic landing pages with a form (GA4, 2025-01-01 to 2025-01-01)",
               {"1,234 organic sessions, 0 key events, on a page with a form",
                "10 organic sessions, 0 key events, on a page with a form"}});
}

// A failed status passes its text to each rule in the source's list and overrides the row that is
// stored. Bing has a usable status here, but its page statistics do not stand in for the AI
// Performance export, so its rules report that export as not added.
TEST(ConnectedEdges, UnusableSourcesFillTheirRules) {
  Json got = run_crawl("fill", [](CrawlFixture& f) {
    f.source_gsc("failed: Search Console refused the login");
    row(f, "gsc", "page", S + "/p1", {{"clicks", 3}});
    f.setting("source_bing", "Bing");
    row(f, "bing", "page", S + "/p1", {{"impressions", 3}});
  });
  // Goes through the group's own lists, so a rule added to one of them is checked here as well.
  for (auto id : cc::GSC())
    expect_rule(got, std::string(id), {0, 4, "failed: Search Console refused the login", {}});
  for (auto id : cc::BING())
    expect_rule(got, std::string(id), {0, 1, "Bing Webmaster Tools AI Performance (its CSV export, not added)", {}});
}
