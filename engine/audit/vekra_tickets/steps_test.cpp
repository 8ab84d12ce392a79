// The steps of a tickets run, case by case.
#include <array>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "core/fs.h"
#include "tests/support/test_env.h"
#include "vekra_tickets/run.h"

namespace vt = vekra_tickets;
using core::Json;

namespace {

// Checks the steps of a tickets run one at a time, mostly by feeding literal input to a function
// and comparing the exact text or figures it returns. The cases go from the ticket fields and run
// settings through page grouping and visitor signals to the tracker rows and the full description.
// Tests that need files or a database make them in folders from fresh_dir. The signal tests work
// at two levels: some fill the maps of Signals by hand to check the look-ups, others go through
// load_signals with real rows.
TEST(TicketFields, SeverityGivesKindPriorityAndRaise) {
  struct Case {
    const char *severity, *kind, *prio, *up;
  } cases[] = {
      {"fail", "Fix", "High", "High"},          {"review", "Review", "Medium", "High"},
      {"advisory", "Review", "Low", "Medium"},  {"optional", "Optional", "Low", "Medium"},
      {"Fail", "Fix", "High", "High"},          {"", "Fix", "High", "High"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vt::kind_of(c.severity), c.kind) << c.severity;
    EXPECT_EQ(vt::priority_of(c.severity), c.prio) << c.severity;
    // High is the ceiling: raising it gives High again, while Medium becomes High and Low becomes
    // Medium. An empty severity is handled like "fail", so it starts at the top too.
    EXPECT_EQ(vt::raised(vt::priority_of(c.severity)), c.up) << c.severity;
  }
}

TEST(TicketFields, SummaryCutsTheTitleAndCountsUrls) {
  // The code and the check each get their own brackets. With an empty code its brackets vanish as
  // well, and a count of 1 switches to the singular URL.
  EXPECT_EQ(vt::summary("SHOP", "IN-001", "Page is not indexable", "t-4", 12),
            "[SHOP] [IN-001] Page is not indexable on t-4 (12 URLs)");
  EXPECT_EQ(vt::summary("", "IN-001", "Page is not indexable", "t-4", 1),
            "[IN-001] Page is not indexable on t-4 (1 URL)");
  // Code points, not bytes: 120 letters "é" become 90.
  std::string title;
  // Each letter takes two bytes, so a cut at 90 bytes would leave only 45 letters.
  for (int i = 0; i < 120; ++i) title += "\xC3\xA9";
  std::string want = "[X-1] ";
  for (int i = 0; i < 90; ++i) want += "\xC3\xA9";
  EXPECT_EQ(vt::summary("", "X-1", title, "home", 2), want + " on home (2 URLs)");
}

TEST(TicketFields, RoundedFiguresGoHalfToEvenWithCommas) {
  const std::pair<double, const char*> cases[] = {{0, "0"},       {1234.4, "1,234"}, {1523.6, "1,524"},
                                                  {2.5, "2"},     {3.5, "4"},        {0.5, "0"},
                                                  {1e6, "1,000,000"}};
  // Ties go to the even neighbour, so 2.5 drops to 2 while 3.5 climbs to 4. Values off the tie
  // round as usual: 1523.6 becomes 1,524.
  for (const auto& [v, want] : cases) EXPECT_EQ(vt::rounded(v), want) << v;
}

TEST(RunSettings, CrawlDateInLocalTime) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // 2024-04-05 12:00 UTC is the morning of April 5 in New York.
  EXPECT_EQ(vt::crawled_text("1712318400.25"), "April 5, 2024");
  EXPECT_EQ(vt::crawled_text("1712318400"), "April 5, 2024");
  // 03:00 UTC on April 6 is still April 5 there.
  EXPECT_EQ(vt::crawled_text("1712372400"), "April 5, 2024");
  // The three fallbacks have different causes: no start time at all, a text that is not a number,
  // and a number far beyond any calendar date.
  EXPECT_EQ(vt::crawled_text(std::nullopt), "an earlier date");
  EXPECT_EQ(vt::crawled_text("yesterday"), "an earlier date");
  EXPECT_EQ(vt::crawled_text("1e300"), "an earlier date");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(RunSettings, PropertyCodes) {
  auto data = vekra_test::fresh_dir("codes");
  core::fs::write_atomic(data / "crawl-settings.json", R"({"properties": {
      "www.shop.test": {"code": "SHOP"}, "bare.test": {"code": "BARE"},
      "lower.test": {"code": "acme"}, "one.test": {"code": "A"}, "seven.test": {"code": "ABCDEFG"},
      "hyphen.test": {"code": "AC-ME"}, "number.test": {"code": 42}, "none.test": {},
      "digits.test": {"code": "A1"}, "odd.test": "not an object"}})");
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"shop.test", "SHOP"},      {"www.shop.test", "SHOP"}, {"SHOP.TEST", "SHOP"},
      {"www.bare.test", "BARE"},  {"lower.test", ""},        {"one.test", ""},
      {"seven.test", ""},         {"hyphen.test", ""},       {"number.test", ""},
      {"none.test", ""},          {"digits.test", "A1"},     {"odd.test", ""},
      {"other.test", ""},         {std::nullopt, ""},
  };
  for (const auto& [site, want] : cases)
    EXPECT_EQ(vt::property_code(site, data.string()), want) << site.value_or("(none)");
  // No settings file, one that is not a JSON object, no data folder.
  EXPECT_EQ(vt::property_code("shop.test", vekra_test::fresh_dir("empty").string()), "");
  auto bad = vekra_test::fresh_dir("bad");
  core::fs::write_atomic(bad / "crawl-settings.json", "[1, 2]");
  EXPECT_EQ(vt::property_code("shop.test", bad.string()), "");
  // Without a data folder property_code returns before it tries to load settings.
  EXPECT_EQ(vt::property_code("shop.test", std::nullopt), "");
}

// Gives each of the first pages a skeleton name of its own, spread over /sec0 to /sec2, then adds
// two pages with fixed names. Those two sit at index names and names + 1, which the checks below
// rely on.
std::vector<vt::PageTemplate> skeleton_pages(int names) {
  std::vector<vt::PageTemplate> p;
  for (int i = 0; i < names; ++i)
    p.push_back({"https://s.test/sec" + std::to_string(i % 3) + "/item-" + std::to_string(i), "t-" + std::to_string(i),
                 "h" + std::to_string(i)});
  p.push_back({"https://s.test/post", "single-post", "abcd0123"});
  p.push_back({"https://s.test/broken", "unparsed", ""});
  return p;
}

TEST(PageTemplates, FortyNamesKeepSkeletonsFortyOneGroupByAddress) {
  auto forty = skeleton_pages(40);
  // The border lies between 40 and 41 distinct "t-" names, with the two fixed pages present on
  // both sides. choose_grouping rewrites the names in place and returns the mode it chose.
  EXPECT_EQ(vt::choose_grouping(forty), "skeleton");
  EXPECT_EQ(forty[39].name, "/sec0/*");  // one page a skeleton: grouped by address
  EXPECT_EQ(forty[40].name, "single-post");

  auto more = skeleton_pages(41);
  EXPECT_EQ(vt::choose_grouping(more), "address");
  // rfind with position 0 matches only at the start, so this asserts that no name still begins
  // with "t-".
  for (const auto& p : more) EXPECT_NE(p.name.rfind("t-", 0), 0u) << p.url << " " << p.name;
  EXPECT_EQ(more[0].name.front(), '/');
  EXPECT_EQ(more[41].name, "single-post");
  // Grouping by address leaves a page with a fixed name alone, its hash included.
  EXPECT_EQ(more[41].hash, "abcd0123");
  EXPECT_EQ(more[42].name, "unparsed");
}

// Pages whose skeleton no other page shares are grouped by address, one
// left alone joining the largest group; a shared skeleton is named by its
// pages' address; no name is a hash.
TEST(PageTemplates, SkeletonsAreNamedByAddressNeverByHash) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pages;  // (path, skeleton name)
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"four pages, no shared skeleton",
       {{"/", "t-1"}, {"/a.html", "t-2"}, {"/b.html", "t-3"}, {"/c.html", "t-4"}},
       {"/*", "/*", "/*", "/*"}},
      {"a shared skeleton beside lone pages",
       {{"/", "t-1"}, {"/doc/a", "t-2"}, {"/doc/b", "t-2"}, {"/x/y", "t-3"}, {"/post", "single-post"}},
       {"/", "/doc/\u2026", "/doc/\u2026", "/*/*", "single-post"}},
      {"two shared skeletons of one address, paged",
       {{"/a", "t-1"}, {"/b", "t-1"}, {"/c", "t-2-paged"}, {"/d", "t-2-paged"}},
       {"/*", "/*", "/* (2)", "/* (2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<vt::PageTemplate> p;
    // All pages carry the same hash, so the expected names can come only from the skeleton names
    // and the addresses.
    for (const auto& [path, name] : c.pages) p.push_back({"https://s.test" + path, name, "h"});
    EXPECT_EQ(vt::choose_grouping(p), "skeleton");
    std::vector<std::string> got;
    for (const auto& x : p) got.push_back(x.name);
    EXPECT_EQ(got, c.want);
  }
}

TEST(PageTemplates, TallyAndTemplatesFile) {
  std::vector<vt::PageTemplate> p = {{"https://s.test/1", "t-x", "a"},  {"https://s.test/c", "category", "c"},
                                     {"https://s.test/2", "t-x", "b"},  {"https://s.test/3", "t-x", "b"},
                                     {"https://s.test/4", "t-x", "a"},  {"https://s.test/n", "not-fetched", ""},
                                     {"https://s.test/\xC3\xA9", "category", "c"}};
  auto t = vt::tally(p);
  // Seven pages fall into three templates, sorted by page count: 4, 2 and 1.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].top_hash(), "a");  // a, b, b, a: equal counts, a counted first
  EXPECT_EQ(t[0].pages, 4);
  EXPECT_EQ(t[0].example, "https://s.test/1");
  // "skeletons" counts distinct hashes, so a, b, b, a gives 2, and the empty hash of the unfetched
  // page still counts as 1. The text also fixes the member order: templates follow the tally, not
  // the alphabet.
  EXPECT_EQ(core::json::dumps_indent(vt::templates_json(t), 1),
            "{\n \"t-x\": {\n  \"pages\": 4,\n  \"skeletons\": 2,\n  \"example\": \"https://s.test/1\"\n },\n"
            " \"category\": {\n  \"pages\": 2,\n  \"skeletons\": 1,\n  \"example\": \"https://s.test/c\"\n },\n"
            " \"not-fetched\": {\n  \"pages\": 1,\n  \"skeletons\": 1,\n  \"example\": \"https://s.test/n\"\n }\n}");
  EXPECT_EQ(vt::templates_line(t), "templates: {'t-x': 4, 'category': 2, 'not-fetched': 1}");
  EXPECT_EQ(core::json::dumps_indent(vt::templates_json({}), 1), "{}");
  EXPECT_EQ(vt::templates_line({}), "templates: {}");
  // Equal counts keep the order of first pages.
  auto eq = vt::tally({{"u1", "b", "1"}, {"u2", "a", "2"}});
  EXPECT_EQ(vt::templates_line(eq), "templates: {'b': 1, 'a': 1}");
  // A quote or backslash inside a name gets a backslash before it, so the quoted list stays
  // unambiguous.
  EXPECT_EQ(vt::templates_line(vt::tally({{"u", "/it's\\", ""}})), "templates: {'/it\\'s\\\\': 1}");
}

TEST(VisitorSignals, LandingKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://s.test/shoes/?page=2#list", "https://s.test/shoes"},
      {"https://s.test/", "https://s.test"},
      {"https://s.test/a#frag?x", "https://s.test/a"},
      {"https://s.test/a//", "https://s.test/a"},
      {"https://s.test/a?b/", "https://s.test/a"},
  };
  // The query and fragment go before the slashes are trimmed. That is why "/a?b/" ends as "/a":
  // its last slash belongs to the query. The root address loses its slash too, and a double slash
  // goes completely.
  for (const auto& [in, want] : cases) EXPECT_EQ(vt::landing_key(in), want) << in;
}

// A page key that drops utm_ parameters, as the Clarity service's does.
vt::Clarity test_clarity() {
  // The second member, 30, is the min_sessions that visitors compares against.
  return {[](std::string_view u) {
            std::string s(u);
            auto q = s.find("?utm_");
            return q == std::string::npos ? s : s.substr(0, q);
          },
          30};
}

TEST(VisitorSignals, ClarityCountsEachPageOnceAndFrictionNeedsThirtySessions) {
  vt::Signals s;
  s.clarity = test_clarity();
  // Page a has plenty of friction but one session too few, so it adds sessions without counting as
  // a friction page. Page b sits exactly on both limits, 30 and 10, and counts.
  s.visits["https://s.test/a"] = {{"sessions", 29}, {"friction", 50}};
  s.visits["https://s.test/b"] = {{"sessions", 30}, {"friction", 10}};
  s.visits["https://s.test/c"] = {{"sessions", 12.5}, {"friction", nullptr}};
  s.cited["https://s.test/b"] = {{"citations", 4}};
  // b listed twice and once more with a tracking parameter: counted once.
  std::vector<std::pair<std::string, std::string>> urls = {
      {"https://s.test/a", "e"}, {"https://s.test/b", "e1"}, {"https://s.test/b", "e2"},
      {"https://s.test/b?utm_source=x", "e"}, {"https://s.test/none", "e"}};
  auto v = s.visitors(urls);
  // Only integers were added, 29 + 30, so the total prints as 59 and not 59.0.
  EXPECT_FALSE(v.sessions.real);
  EXPECT_EQ(v.sessions.json(), Json(59));
  EXPECT_EQ(v.friction_pages, 1);
  EXPECT_EQ(v.citations.json(), Json(4));
  urls.emplace_back("https://s.test/c", "e");
  v = s.visitors(urls);
  // One fractional figure turns the whole total into a float: 59 + 12.5.
  EXPECT_EQ(core::json::dumps(v.sessions.json()), "71.5");

  // Without the Clarity services nothing counts.
  s.clarity.reset();
  EXPECT_EQ(s.visitors(urls).sessions.json(), Json(0));
}

TEST(VisitorSignals, SearchVisitsCountEachLandingKeyOnce) {
  vt::Signals s;
  EXPECT_EQ(s.search_visits({{"https://s.test/a", ""}}).first.json(), Json(0));
  s.ga4["https://s.test/shoes"] = {40.0, 2.0};
  // The three spellings reduce to one landing key, so the 40 sessions count once and do not become
  // 120.
  auto [org_s, org_k] = s.search_visits(
      {{"https://s.test/shoes", ""}, {"https://s.test/shoes/", ""}, {"https://s.test/shoes?p=2#x", ""}});
  EXPECT_TRUE(org_s.real);
  EXPECT_EQ(org_s.value(), 40.0);
  EXPECT_EQ(org_k.value(), 2.0);
}

TEST(TrackerFiles, EmphasisRewrite) {
  const std::pair<const char*, const char*> cases[] = {
      {"*The rule:* x", "**The rule:** x"},
      {"**already** bold", "**already** bold"},
      {"*across\nlines*", "*across\nlines*"},
      {"_Automated_ note", "_Automated_ note"},
      {"*a* and *b*", "**a** and **b**"},
      {"2 * 3 * 4", "2 ** 3 ** 4"},
      {"***", "***"},
  };
  // A pair of single asterisks within one line is doubled, whatever stands between them, spaces
  // included, which is why the multiplication changes too. Asterisks already doubled, pairs split
  // by a line break and underscores stay as they are.
  for (const auto& [in, want] : cases) EXPECT_EQ(vt::linear_emphasis(in), want) << in;
}

TEST(TrackerFiles, RowsAndCuts) {
  std::string long_summary(300, 's'), long_desc(40000, 'd');
  Json t = {{"summary", long_summary}, {"description", "*x* " + long_desc}, {"priority", "Low"},
            {"check", "IN-001"},       {"kind", "Review"}};
  auto jira = vt::jira_row(t, "");
  ASSERT_EQ(jira.size(), 8u);
  EXPECT_EQ(vt::jira_header("").size(), 8u);
  // The 300-character summary is cut to 255, and the description of 40,004 characters to 32,000.
  // The Jira text keeps its single asterisks.
  EXPECT_EQ(jira[0].size(), 255u);
  EXPECT_EQ(jira[1].size(), 32000u);
  EXPECT_EQ(jira[1].substr(0, 4), "*x* ");
  // The check and the lowercased kind go into label columns of their own, after the two fixed
  // labels.
  EXPECT_EQ(std::vector<std::string>(jira.begin() + 2, jira.end()),
            (std::vector<std::string>{"Task", "Low", "seo", "vekra", "IN-001", "review"}));
  // A property code adds one more label column. The header must be built with the same code, or
  // rows and header would differ in width.
  auto coded = vt::jira_row(t, "SHOP");
  ASSERT_EQ(coded.size(), 9u);
  EXPECT_EQ(coded.back(), "SHOP");
  EXPECT_EQ(vt::jira_header("SHOP").back(), "Labels");
  EXPECT_EQ(vt::jira_header("SHOP").size(), 9u);

  auto lin = vt::linear_row(t, "");
  EXPECT_EQ(lin[1].substr(0, 6), "**x** ");
  EXPECT_EQ(lin[1].size(), 32000u);  // cut after the rewrite: the added asterisks count
  // Linear takes all labels in one comma-separated cell and keeps the capital of the kind.
  EXPECT_EQ(lin[3], "SEO, Vekra, IN-001, Review");
  EXPECT_EQ(vt::linear_row(t, "SHOP")[3], "SEO, Vekra, IN-001, Review, SHOP");
}

TEST(SelfCheck, TicketLines) {
  // The kind is padded to six columns and the count right-aligned in five, with a space between.
  // Longer values push the rest along instead of being cut: "Optional" needs eight columns and
  // 123,456 needs seven.
  EXPECT_EQ(vt::ticket_line("Fix", 7, "[A] t"), "  Fix        7  [A] t");
  EXPECT_EQ(vt::ticket_line("Optional", 1234, "s"), "  Optional 1,234  s");
  EXPECT_EQ(vt::ticket_line("Review", 123456, "s"), "  Review 123,456  s");
  // Only the summary is cut, here from 130 to 120 characters.
  EXPECT_EQ(vt::ticket_line("Fix", 1, std::string(130, 'x')), "  Fix        1  " + std::string(120, 'x'));
}

TEST(Description, SectionsFollowTheFiguresAndTheLibrary) {
  std::vector<std::pair<std::string, std::string>> urls;
  for (int i = 1; i <= 5; ++i) urls.emplace_back("https://s.test/" + std::to_string(i), "ev" + std::to_string(i));
  vt::DescriptionInput in;
  in.check = "IN-001";
  in.tmpl = "t-4";
  in.site = "s.test";
  in.crawled = "April 5, 2024";
  in.base = "IN-001_t-4";
  in.def = {"Page is not indexable", "", "Google docs"};
  in.entry = Json::object();
  // The input holds a pointer, so urls must outlive every description call below.
  in.urls = &urls;
  std::string d = vt::description(in);
  // With an empty library record the two advice paragraphs are left out, and with no accept text
  // "Done when" falls back to "See the rule." Evidence stops at three pages while the count gives
  // all five. No visitor figures are set, so no visitor lines appear.
  EXPECT_EQ(d,
            "*The rule:* Page is not indexable\n\n\n"
            "*Evidence (3 of 5):*\n- https://s.test/1: ev1\n- https://s.test/2: ev2\n- https://s.test/3: ev3\n\n"
            "*Affected URLs:* 5, full list attached (IN-001_t-4.urls.txt)\n\n"
            "*Done when:* See the rule.\n\n"
            "*How to check:* Re-run the check IN-001 on the next crawl of s.test; the ticket closes itself when 0 "
            "URLs of the t-4 template are affected.\n\n"
            "*Owner:* \n\n*Source:* Google docs\n\n"
            "*Crawled:* without page rendering, from the HTML the server sent (D57)\n\n"
            "_Automated analysis by Vekra SEO Platform, crawl of April 5, 2024. Suggestions to review before "
            "applying: Vekra sees the pages, not the business behind them._");

  // A library record without its advice texts shows them empty.
  in.entry = {{"title", "x"}};
  in.rendered = true;
  // The accept text "No flags." is spelled out as a sentence when a library record is present, and
  // printed as it stands once the record is empty again.
  in.def.accept = "No flags.";
  d = vt::description(in);
  EXPECT_NE(d.find("*What this usually means:* \n\n*What you could do:* \n\n*Evidence"), std::string::npos);
  EXPECT_NE(d.find("*Done when:* The check reports no flag on these URLs."), std::string::npos);
  EXPECT_EQ(d.find("*Crawled:*"), std::string::npos);

  in.entry = Json::object();
  EXPECT_NE(vt::description(in).find("*Done when:* No flags."), std::string::npos);

  // The raise note once: on the Clarity line when Clarity raised it.
  in.seen_s = 1523.6;
  in.seen_f = 2;
  // One session takes the singular, while zero key events take the plural.
  in.org_s = 1;
  in.by_clarity = true;
  in.by_ga4 = true;
  d = vt::description(in);
  EXPECT_NE(d.find("\n\n*Real visitors (Microsoft Clarity):* 1,524 sessions on these URLs, 2 with high friction "
                   "(priority raised one level)\n\n*Search visitors (Google Analytics 4):* 1 organic session on "
                   "these URLs, 0 key events\n\n_Automated"),
            std::string::npos)
      << d;
  // The input is reused, so by_ga4 is still true from the block above. With by_clarity off, the
  // raise note moves to the GA4 line. Zero friction pages drop the friction clause.
  in.seen_s = 29;
  in.seen_f = 0;
  in.by_clarity = false;
  in.org_s = 2;
  in.org_k = 1;
  d = vt::description(in);
  EXPECT_NE(d.find("*Real visitors (Microsoft Clarity):* 29 sessions on these URLs\n\n*Search visitors (Google "
                   "Analytics 4):* 2 organic sessions on these URLs, 1 key event (priority raised one level)"),
            std::string::npos)
      << d;
  // Citations alone are enough to show the Clarity line, which then reports 0 sessions. With both
  // GA4 figures at zero its line disappears, although by_ga4 is still set.
  in.seen_s = 0;
  in.seen_c = 4;
  in.by_clarity = true;
  in.org_s = in.org_k = 0;
  d = vt::description(in);
  EXPECT_NE(d.find("*Real visitors (Microsoft Clarity):* 0 sessions on these URLs, 4 citations in AI answers "
                   "(priority raised one level)\n\n_Automated"),
            std::string::npos)
      << d;
}

}  // namespace

namespace {

// Builds a database with just the table load_signals reads. The data column takes any text, so a
// test can store rows that are not valid JSON.
core::sqlite::Db source_rows_db(const std::vector<std::array<const char*, 4>>& rows) {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("sources") / "crawl.sqlite").string(), true);
  db.exec("CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  for (const auto& r : rows) db.run("INSERT INTO source_rows VALUES(?,?,?,?,1)", r[0], r[1], r[2], r[3]);
  return db;
}

// The page key is the address itself, so the maps can be checked with the literal addresses of the
// rows.
vt::Clarity plain_clarity() {
  return {[](std::string_view u) { return std::string(u); }, 30};
}

TEST(VisitorSignals, EachSourceIsReadAllOrNothing) {
  const std::array<const char*, 4> page = {"clarity", "page", "https://s.test/a", R"({"sessions": 40})"};
  const std::array<const char*, 4> cited = {"clarity", "cited", "https://s.test/a", R"({"citations": 2})"};
  const std::array<const char*, 4> land = {"ga4", "landing_organic", "https://s.test/a/", R"({"sessions": "12"})"};
  const std::array<const char*, 4> land2 = {"ga4", "landing_organic", "https://s.test/a", R"({"sessions": 3, "keyEvents": true})"};
  {
    auto db = source_rows_db({page, cited, land, land2});
    auto s = vt::load_signals(db, plain_clarity());
    EXPECT_EQ(s.visits.size(), 1u);
    EXPECT_EQ(s.cited.size(), 1u);
    ASSERT_EQ(s.ga4.count("https://s.test/a"), 1u);  // with and without the final slash: one entry
    // The text "12" and the number 3 add up to 15. The missing keyEvents adds 0 and true adds 1.
    EXPECT_EQ(s.ga4["https://s.test/a"], (std::pair<double, double>{15, 1}));
  }
  {
    // One Clarity row that is no JSON empties Clarity, not GA4.
    auto db = source_rows_db({page, cited, {"clarity", "page", "https://s.test/b", "{not json"}, land});
    auto s = vt::load_signals(db, plain_clarity());
    // The valid page row for /a goes too, and so do the citations, because both kinds share one
    // try block.
    EXPECT_TRUE(s.visits.empty());
    EXPECT_TRUE(s.cited.empty());
    EXPECT_EQ(s.ga4.size(), 1u);
  }
  // Each text fails at a different step: "many" when the figure is read, the array at the object
  // check, and the last one in the JSON parser. All three must also drop the good /a/ row, while
  // Clarity keeps its page.
  for (const char* bad : {R"({"sessions": "many"})", "[1]", "{not json"}) {
    auto db = source_rows_db({page, land, {"ga4", "landing_organic", "https://s.test/c", bad}});
    auto s = vt::load_signals(db, plain_clarity());
    EXPECT_TRUE(s.ga4.empty()) << bad;
    EXPECT_EQ(s.visits.size(), 1u) << bad;
  }
  {
    // Without the Clarity services its rows are not read.
    auto db = source_rows_db({page, land});
    auto s = vt::load_signals(db, std::nullopt);
    EXPECT_TRUE(s.visits.empty());
    EXPECT_EQ(s.ga4.size(), 1u);
  }
  {
    // This database has no source_rows table at all. load_signals must then return three empty
    // maps and let no exception out.
    auto db = core::sqlite::open_rw((vekra_test::fresh_dir("nosources") / "crawl.sqlite").string(), true);
    auto s = vt::load_signals(db, plain_clarity());
    EXPECT_TRUE(s.visits.empty() && s.cited.empty() && s.ga4.empty());
  }
}

}  // namespace
