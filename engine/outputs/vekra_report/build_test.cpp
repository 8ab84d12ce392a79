// The report document built from pack documents held in memory: the
// derived values as the sections show them (ranking, folding, counts,
// limits, dates), the sections' conditions, and escaping.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/fs.h"
#include "core/html.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_report/vekra_report.h"

namespace {

using core::Json;
using namespace vekra_report;

// 2026-03-06 02:00 UTC: still March 5 in Chicago (CST).
constexpr double LATE_EVENING = 1772762400.0;
// 2026-07-01 04:30 UTC: June 30 in Chicago (CDT).
constexpr double PAST_MIDNIGHT = 1782880200.0;

constexpr const char* S = "https://www.shop.test/";

// The status is a Json so that a test can pass a number, a text such as "503", or null. Null
// leaves the key out of the record altogether, which is a different case from a status of 0.
Json page(const std::string& path, Json status = 200, const std::string& ctype = "text/html; charset=utf-8") {
  Json p = {{"url", S + path}, {"content_type", ctype}};
  if (!status.is_null()) p["status"] = status;
  return p;
}
// judged becomes the divisor of the card's share, as in "2 of 10 URLs checked (20%)". The category
// is the same for each check made here, so a test that needs another one relies on the small
// library of the fixture or edits the record.
Json check(const std::string& id, const std::string& title, int judged = 10, const std::string& grp = "indexation") {
  return {{"check_id", id}, {"title", title}, {"pages_judged", judged}, {"acceptance", "rule of " + id},
          {"source", "crawl"}, {"state", "found"}, {"grp", grp}, {"category", "Indexability"}};
}
// Severity "review" is shown as Review and "fail" as Must Fix. Two calls with the same id and path
// give two records for one URL, which the ranking test uses.
Json finding(const std::string& id, const std::string& path, const std::string& severity = "review") {
  return {{"check_id", id}, {"url", S + path}, {"severity", severity}, {"evidence", "e"}};
}

// A pack of four pages and no flags.
Json base_pack() {
  // findings and checks start as explicit empty arrays, so that tests can push_back into them or
  // replace them whole.
  return {{"site", S},
          {"fetched_on", "Thursday, March 5, 2026, 7:55 PM CST"},
          {"mode", "full"},
          {"ledger", {{"start", S}, {"user_agent", "VekraBot/1"}, {"mode", "full"}}},
          {"pages", {page(""), page("a"), page("b"), page("c")}},
          {"findings", Json::array()},
          {"checks", Json::array()}};
}

// The loader passed to build ignores the name it is asked for and streams the given document, so
// no crawl has to exist on disk. The time is passed in too, which keeps the dates in the expected
// texts fixed.
Report make(const Json& d, const Json& spec = Json::object(), double now = LATE_EVENING) {
  return build("run", spec, [&](const std::string&) { return vekra_pack::Stream::of(d); }, now);
}
bool has(const std::string& html, const std::string& piece) { return html.find(piece) != std::string::npos; }
// Counts matches that do not overlap, since each search resumes after the end of the last match.
// The piece must not be empty: the search would then stay at the same place and never end.
size_t occurrences(const std::string& html, const std::string& piece) {
  size_t n = 0;
  for (size_t i = html.find(piece); i != std::string::npos; i = html.find(piece, i + piece.size())) ++n;
  return n;
}

// The shipped library is left aside: these documents use a small one.
class ReportBuild : public ::testing::Test {
 protected:
  // The order matters: the file is written first, then the library is pointed at its folder, then
  // the report's own init() runs, found through the using directive. TearDown keeps the same order
  // for the last two.
  void SetUp() override {
    auto dir = vekra_test::fresh_dir("library");
    // The order of "categories" is the order the report's category table is expected to follow.
    // LI-001 is listed under Links although check() writes Indexability into its record, so the
    // tests can see the library's category win over the pack's.
    core::fs::write_atomic(dir / "library.json", R"({"aliases": {}, "categories": ["Indexability", "Links", "AI Search"],
      "checks": {"LI-001": {"category": "Links"}, "AI-001": {"category": "AI Search"}}})");
    vekra_library::init(dir);
    init();
  }
  // Initialises both modules again without a folder, so that the small library does not stay in
  // place for tests that run later in the same process.
  void TearDown() override {
    vekra_library::init();
    init();
  }
};

TEST_F(ReportBuild, TheCoverNamesTheSiteThePeopleAndTheCentralTimeDate) {
  Json d = base_pack();
  auto r = make(d);
  // With no settings the client falls back to the host, the agency is an empty text rather than a
  // missing key, and the default colour is used.
  EXPECT_EQ(r.facts, (Json{{"host", "shop.test"}, {"issues", 0}, {"agency", ""}, {"color", "#2F6FEB"}}));
  EXPECT_TRUE(r.html.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>SEO audit of "
                                 "shop.test</title><style>\n    :root { --c: #2F6FEB; --ink: #1B1D24;"));
  // The brand block stays in the page when no agency is given; it is just empty.
  EXPECT_TRUE(has(r.html, "\n    </style></head><body><div class=\"cover\"><div class=\"brand\"></div>"));
  EXPECT_TRUE(has(r.html, "<div><b>Prepared for</b>shop.test</div><div><b>Date</b>March 5, 2026</div></div></div>")) << r.html.substr(0, 6000);
  EXPECT_TRUE(has(r.html, "<tr><td style=\"width:45mm\" class=\"mute\">Report made</td><td>March 5, 2026 with Vekra SEO "
                          "Platform</td></tr>"));
  // The cover's date comes from the time given to build, not from the pack: fetched_on still says
  // March 5 here. A date taken in UTC would read July 1.
  EXPECT_TRUE(has(make(d, {}, PAST_MIDNIGHT).html, "<b>Date</b>June 30, 2026<"));
  EXPECT_TRUE(r.html.ends_with("</section></body></html>"));

  struct People {
    Json spec;
    std::string meta;
  };
  // "by" wins over "agency" for the Prepared by entry, and a number is shown as its text. An empty
  // agency together with a false "by" leaves the entry out, so the date follows the client
  // directly.
  const People people[] = {
      {{{"client", "Acme"}}, "<b>Prepared for</b>Acme</div><div><b>Date</b>"},
      {{{"agency", "Agency X"}}, "<b>Prepared for</b>shop.test</div><div><b>Prepared by</b>Agency X</div><div><b>Date</b>"},
      {{{"agency", "Agency X"}, {"by", "Dana"}}, "<div><b>Prepared by</b>Dana</div>"},
      {{{"by", 7}}, "<div><b>Prepared by</b>7</div>"},
      {{{"agency", ""}, {"by", false}}, "<b>Prepared for</b>shop.test</div><div><b>Date</b>"},
  };
  for (const auto& p : people) EXPECT_TRUE(has(make(d, p.spec).html, p.meta)) << p.spec.dump();
  // The agency has two more uses besides the Prepared by entry: it fills the brand block and is
  // handed back among the facts.
  auto branded = make(d, {{"agency", "Agency X"}});
  EXPECT_TRUE(has(branded.html, "<div class=\"brand\">Agency X</div>"));
  EXPECT_EQ(branded.facts["agency"], "Agency X");
}

TEST_F(ReportBuild, ColourHostAndTheLimitsOfTopAndExamples) {
  Json d = base_pack();
  // Only a # with exactly six hex digits is taken, in the case it was written; anything else gives
  // the default instead of an error. The value goes into the style sheet, so the row with a line
  // break at the end matters: a pattern that lets its end match before a final newline would
  // accept it.
  for (auto [given, used] : std::vector<std::pair<Json, std::string>>{{"#abcdef", "#abcdef"},
                                                                       {"#ABCDEF", "#ABCDEF"},
                                                                       {"#abc", "#2F6FEB"},
                                                                       {"2F6FEB", "#2F6FEB"},
                                                                       {"#1234567", "#2F6FEB"},
                                                                       {"red", "#2F6FEB"},
                                                                       {"#abcdef\n", "#2F6FEB"},
                                                                       {12, "#2F6FEB"}}) {
    auto r = make(d, {{"color", given}});
    EXPECT_EQ(r.facts["color"], used) << given.dump();
    EXPECT_TRUE(has(r.html, ":root { --c: " + used + "; --ink")) << given.dump();
  }

  for (auto [site, host] : std::vector<std::pair<std::string, std::string>>{{"https://www.shop.test/", "shop.test"},
                                                                             {"http://shop.test", "shop.test"},
                                                                             {"https://shop.test/blog/", "shop.test/blog"},
                                                                             {"https://www.//", "https://www.//"},
                                                                             {"HTTPS://WWW.Shop.test/", "HTTPS---WWW.Shop.test"}}) {
    Json p = d;
    p["site"] = site;
    auto r = make(p);
    // In this row the second value is the form used in a file name, not the host fact, hence the
    // separate branch.
    if (site.starts_with("HTTPS")) {
      // The scheme is matched case-sensitively, so it stays; only the slashes at the ends go.
      EXPECT_EQ(r.facts["host"], "HTTPS://WWW.Shop.test");
      EXPECT_EQ(base_name(r.facts["host"].get<std::string>(), "D"), "SEO audit " + host + " D");
    } else {
      EXPECT_EQ(r.facts["host"], host) << site;
    }
  }

  // 60 Review checks, one URL each: the introduction says how many cards follow.
  for (int i = 0; i < 60; ++i) {
    // Sixty is more than the highest limit of 50, so a capped top can still be filled with cards.
    // Counting from 100 gives sixty different three-digit ids, IN-100 to IN-159.
    const std::string id = "IN-" + std::to_string(100 + i);
    d["checks"].push_back(check(id, "Check " + std::to_string(i)));
    d["findings"].push_back(finding(id, "a"));
  }
  struct Limit {
    Json spec;
    int top, ex;
  };
  // top is held between 1 and 50 with a default of 15, examples between 0 and 10 with a default of
  // 3. A zero counts as not given, so it yields the default, while -1 is raised to the lower
  // bound: 1 for top, 0 for examples. Fractions are cut (7.9 gives 7), spaces around a text number
  // are ignored and true counts as 1.
  const Limit limits[] = {
      {Json::object(), 15, 3},     {{{"top", 0}}, 15, 3},       {{{"top", 80}}, 50, 3},
      {{{"top", -3}}, 1, 3},       {{{"top", "7"}}, 7, 3},      {{{"top", 7.9}}, 7, 3},
      {{{"top", " 9 "}}, 9, 3},    {{{"examples", 0}}, 15, 3},  {{{"examples", -1}}, 15, 0},
      {{{"examples", 25}}, 15, 10}, {{{"examples", "2"}}, 15, 2}, {{{"top", true}}, 1, 3},
  };
  for (const auto& l : limits) {
    auto r = make(d, l.spec);
    EXPECT_TRUE(has(r.html, "<p class=\"mute\">The " + std::to_string(l.top) + " checks that flag the most URLs, Must "
                            "Fix before Review. Each names its rule and up to " + std::to_string(l.ex) +
                            " example URLs.</p>"))
        << l.spec.dump();
    // The introduction and the cards are checked against the same number, so a limit applied to
    // the sentence but not to the list would show up here.
    EXPECT_EQ(occurrences(r.html, "<div class=\"flag rev\">"), static_cast<size_t>(l.top)) << l.spec.dump();
    // Each check flags one URL, so each card has one list. With no examples allowed the list is
    // left out rather than printed empty.
    EXPECT_EQ(occurrences(r.html, "<ul><li>"), l.ex ? static_cast<size_t>(l.top) : 0u) << l.spec.dump();
  }
  // A text must hold a whole number: "7.5" is refused although the number 7.9 above is cut and
  // accepted. Lists and objects are refused as well.
  for (const Json& bad : {Json("seven"), Json("7.5"), Json::array({1}), Json{{"n", 1}}}) {
    EXPECT_THROW(make(d, {{"top", bad}}), core::Error) << bad.dump();
    EXPECT_THROW(make(d, {{"examples", bad}}), core::Error) << bad.dump();
  }
}

TEST_F(ReportBuild, ChecksAreRankedFoldedAndCounted) {
  Json d = base_pack();
  // The titles try how a remark is cut: only the last bracket at the very end goes, so "Narrow (a)
  // (b)" becomes "Narrow (a)" and "Same level? (x) here" stays whole. LI-001 judged no pages but
  // keeps the state "found", unlike the two checks changed below.
  d["checks"] = {check("IN-001", "Few (remark)"), check("IN-080", "Wide"), check("IN-088", "Narrow (a) (b)"),
                 check("IN-036", "Same level? (x) here", 20), check("IN-095", "Other level"),
                 check("LI-001", "Links check", 0, "links"), check("QQ-001", "Not flagged"),
                 check("IN-090", "Ran not", 0), check("IN-091", "Cant")};
  d["checks"][7]["state"] = "na";
  d["checks"][8]["state"] = "cant";
  d["checks"][8]["grp"] = "logs";
  // IN-036 flags "a" twice, to show that URLs and not records are counted. LI-001 flags a URL that
  // is not among the pages, and ZZ-404 has no check record.
  d["findings"] = {finding("IN-001", "a"),         finding("IN-080", "a", "fail"), finding("IN-080", "b", "fail"),
                   finding("IN-088", "a", "fail"), finding("IN-036", "a"),        finding("IN-036", "b"),
                   finding("IN-036", "a"),         finding("IN-095", "a", "fail"), finding("LI-001", "gone"),
                   finding("ZZ-404", "a")};
  auto r = make(d, {{"top", 3}});
  const std::string& h = r.html;
  // IN-001, IN-080, IN-088, IN-036, IN-095 and LI-001. The folded check is counted, the finding of
  // ZZ-404 is not, as no check record stands behind it.
  EXPECT_EQ(r.facts["issues"], 6);
  // IN-088 folds into IN-080 (same set, both Must Fix, URLs within); IN-095
  // stays (Must Fix, while IN-036 of its set is Review).
  EXPECT_TRUE(has(
      h,
      " 7 checks judged its pages; 2 flag URLs to fix and 3 flag URLs to review. 1 more check flags the same problem "
      "on URLs one of these already flags: listed with it, counted once.</p>"))
      << h;
  // The cards count every flagged check, as the screens do, and say that one is listed with an alike check.
  EXPECT_TRUE(has(h,
                  "<div class=\"card bad\"><b>3</b><span>Must Fix checks (1 listed with an alike check)</span></div>"
                  "<div class=\"card warn\"><b>3</b><span>Review checks</span></div>"))
      << h;
  EXPECT_TRUE(has(h,
                  "<p>The crawl started at <span class=\"mono\">https://www.shop.test/</span> and reached 4 URLs, 4 "
                  "of them HTML, 4 of those HTML pages that answered 200. "));
  // Must Fix first, then more URLs.
  const size_t wide = h.find("<span>Wide</span>"), other = h.find("<span>Other level</span>"),
               same = h.find("<span>Same level? (x) here</span>");
  // find returns npos, the largest size_t, when a title is missing. Without these asserts a
  // missing title on the right side of EXPECT_LT would pass as coming last.
  ASSERT_NE(wide, std::string::npos);
  ASSERT_NE(other, std::string::npos);
  ASSERT_NE(same, std::string::npos);
  EXPECT_LT(wide, other);
  EXPECT_LT(other, same);
  EXPECT_FALSE(has(h, "<span>Narrow (a)</span><span class=\"tag"));  // folded: no card of its own
  // The folded check is named on the card of the check that took it in, with its title cut in the
  // same way and the number of that card's URLs it flags too.
  EXPECT_TRUE(has(h, "<div class=\"rule\">Also flagged: IN-088 Narrow (a) (1 of these URLs)</div>"));
  EXPECT_TRUE(has(h,
                  "<div class=\"flag fix\"><div class=\"t\"><span>Wide</span><span class=\"tag fix\">MUST FIX</span>"
                  "</div><div class=\"rule\"><span class=\"id\">IN-080</span> \u00b7 Indexability \u00b7 2 of 10 URLs "
                  "checked (20%)</div><div "
                  "class=\"rule\">rule of IN-080</div>"));
  // Three records but two different URLs, out of 20 judged: 10%. Counting records would give 3 of
  // 20.
  EXPECT_TRUE(has(h, "IN-036</span> \u00b7 Indexability \u00b7 2 of 20 URLs checked (10%)"));
  // The card lists each URL once.
  EXPECT_TRUE(has(h, "<ul><li><span class=mono>/a</span></li><li><span class=mono>/b</span></li></ul>"));
  // Six records over a top of three: All flags lists them all, the folded one with its remark.
  EXPECT_TRUE(has(h, "<section><h2>All flags</h2>"));
  // An identifier stays on one line, so that it can be found and copied.
  EXPECT_TRUE(has(h, ".id { white-space: nowrap }"));
  EXPECT_EQ(occurrences(h, "<tr><td class=\"mono id\">"), 6u);
  EXPECT_TRUE(has(h, "<div class=\"rule\"><span class=\"id\">IN-080</span> \u00b7 Indexability"));
  EXPECT_TRUE(has(h,
                  "<tr><td class=\"mono id\">IN-088</td><td>Narrow (a) <span class=\"mute\">(listed with IN-080)</span>"
                  "</td><td>Indexability</td><td><span class=\"tag fix\">MUST FIX</span></td><td class=\"n\">1</td>"
                  "<td class=\"n\">10%</td></tr>"));
  // The share is left blank because LI-001 judged 0 pages and there is nothing to divide by. Its
  // category is the library's, shown under its longer name and escaped.
  EXPECT_TRUE(has(h,
                  "<tr><td class=\"mono id\">LI-001</td><td>Links check</td><td>Internal &amp; External Links</td><td>"
                  "<span class=\"tag rev\">REVIEW</span></td><td class=\"n\">1</td><td class=\"n\"></td></tr>"));
  // URL counters: a and b of the crawl, "gone" outside it.
  EXPECT_TRUE(has(h, "<p>2 of 4 URLs (50%) carry at least one flag. 1 more flagged URL, link or canonical targets, was "
                     "not fetched by the crawl.</p>"));
  // Categories: the library's order, shown names, then Other. A row counts
  // the checks that ran by the category its flags are shown under, so its
  // checks hold its flagged ones and the column adds up to the 7 that judged
  // pages (IN-090 does not apply, IN-091 could not judge one). Its Must Fix
  // checks count the folded IN-088 too, as the category's screen does.
  EXPECT_TRUE(has(h, "<th class=\"n\">Checks judging</th>"));
  // Six checks judged pages: the five flagged IN checks and QQ-001, which flagged nothing. Three
  // are Must Fix (IN-080, IN-088, IN-095) and two Review (IN-001, IN-036). They flag two URLs, a
  // and b, and the bar shows those as a share of the 4 pages. One Must Fix check is enough for the
  // "bad" bar.
  EXPECT_TRUE(has(h,
                  "<tr><td>Indexability</td><td class=\"n\">6</td><td class=\"n\">3</td><td class=\"n\">2</td><td "
                  "class=\"n\">2</td><td><span class=\"bar bad\"><i style=\"width:50.0%\"></i></span></td></tr>"))
      << h;
  // The URL count includes "gone" although it was not crawled. With Review checks only, the bar is
  // "warn".
  EXPECT_TRUE(has(h,
                  "<tr><td>Internal &amp; External Links</td><td class=\"n\">1</td><td class=\"n\">0</td><td "
                  "class=\"n\">1</td><td class=\"n\">1</td><td><span class=\"bar warn\">"));
  // A category in which no check judged a page gets no row, even though the library lists it.
  EXPECT_FALSE(has(h, "<tr><td>AI Search</td>"));
  EXPECT_FALSE(has(h, "<tr><td>Other</td>"));

  // Exactly as many records as the top: no All flags.
  EXPECT_FALSE(has(make(d, {{"top", 6}}).html, "<h2>All flags</h2>"));
  EXPECT_TRUE(has(make(d, {{"top", 5}}).html, "<h2>All flags</h2>"));
  // Same set, different URLs: both kept.
  d["findings"][3] = finding("IN-088", "c", "fail");
  EXPECT_FALSE(has(make(d).html, "more check"));
}

TEST_F(ReportBuild, CardsCutTheRuleBeforeEscapingAndNameTheFoldedChecks) {
  Json d = base_pack();
  d["checks"] = {check("IN-036", "Lead"), check("IN-095", "Same"), check("IN-097", "Part")};
  // The rule is cut to 400 characters of the original text, here "<" and 399 letters, and escaped
  // afterwards. Cutting after escaping would count "&lt;" as four characters and leave 396
  // letters, and it could split an entity in two.
  d["checks"][0]["acceptance"] = "<" + std::string(999, 'r');
  // Lead and Same flag the same five URLs, so the tie goes to the check listed first, and Same is
  // worded "the same URLs" where Part is worded "2 of these URLs".
  for (const char* p : {"a", "b", "c", "d", "e"}) d["findings"].push_back(finding("IN-036", p));
  for (const char* p : {"a", "b", "c", "d", "e"}) d["findings"].push_back(finding("IN-095", p));
  for (const char* p : {"b", "d"}) d["findings"].push_back(finding("IN-097", p));
  const std::string h = make(d).html;
  EXPECT_TRUE(has(h, "<div class=\"rule\">&lt;" + std::string(399, 'r') + "</div>"));
  EXPECT_TRUE(has(h, "<div class=\"rule\">Also flagged: IN-095 Same (the same URLs); IN-097 Part (2 of these URLs)</div>"));
  EXPECT_TRUE(has(h, " 2 more checks flag the same problem on URLs"));

  // No pages: shares and bars have nothing to divide by.
  Json empty = base_pack();
  empty["pages"] = Json::array();
  empty["checks"] = {check("IN-001", "Unflagged")};
  const std::string e = make(empty).html;
  EXPECT_TRUE(has(e, "<p>0 of 0 URLs () carry at least one flag.</p>"));
  EXPECT_TRUE(has(e, "<tr><td>Indexability</td><td class=\"n\">1</td><td class=\"n\">0</td><td class=\"n\">0</td><td "
                     "class=\"n\">0</td><td><span class=\"bar \"><i style=\"width:0.0%\"></i></span></td></tr>"));
}

TEST_F(ReportBuild, ClickDataDecidesTheRankingAndShowsOnEveryCard) {
  Json d = base_pack();
  // One page with a click count is enough to switch the whole ranking to clicks. A null count, a
  // missing one and a URL outside the crawl each add 0, so "Many" has three URLs and 0 clicks,
  // while "Clicked" has one URL and 40 and comes first.
  d["pages"][1]["clicks"] = 40;
  d["pages"][2]["clicks"] = nullptr;
  d["checks"] = {check("IN-001", "Many"), check("IN-002", "Clicked"), check("IN-003", "Unclicked")};
  d["findings"] = {finding("IN-001", "b"), finding("IN-001", "c"), finding("IN-001", "x"), finding("IN-002", "a"),
                   finding("IN-003", "c")};
  const std::string h = make(d).html;
  EXPECT_TRUE(has(h, "The 3 checks whose flagged pages get the most Search Console clicks, Must Fix before Review."));
  EXPECT_LT(h.find("<span>Clicked</span>"), h.find("<span>Many</span>"));
  EXPECT_TRUE(has(h, "1 of 10 URLs checked (10%) \u00b7 40 Google Search Console clicks on these pages</div>"));
  EXPECT_TRUE(has(h, "3 of 10 URLs checked (30%) \u00b7 0 Google Search Console clicks on these pages</div>"));

  // Once the key is gone from each page, the same findings are ranked by number of URLs, the order
  // turns round and the cards say nothing of clicks.
  Json none = d;
  for (auto& p : none["pages"]) p.erase("clicks");
  const std::string n = make(none).html;
  EXPECT_TRUE(has(n, "The 3 checks that flag the most URLs,"));
  EXPECT_FALSE(has(n, "Google Search Console clicks"));
  EXPECT_LT(n.find("<span>Many</span>"), n.find("<span>Clicked</span>"));
}

TEST_F(ReportBuild, StatusCardsAndTheCrawlFacts) {
  Json d = base_pack();
  // One page for each way a status can be read: 200, a redirect, a client error, none, 0, an
  // informational 102, a text "503", and a 200 that is not HTML.
  d["pages"] = {page(""), page("r", 301), page("m", 404), page("n", nullptr), page("z", 0), page("p", 102),
                page("f", "503"), page("pdf", 200, "application/pdf")};
  d["stopped"] = true;
  // Neither start nor mode is in this ledger, so both have to come from the pack's own fields: the
  // site and the mode "list" set below.
  d["ledger"] = {{"user_agent", "VekraBot/1"}};
  d["mode"] = "list";
  d["rendering"] = {{"on", true}, {"pages", 1200}};
  const std::string h = make(d).html;
  // The last card takes whatever fits none of the others: the missing status, the 0, the 102 and
  // the text "503", which is read as a number. The PDF counts among the two successes, so the four
  // cards add up to the 8 URLs.
  EXPECT_TRUE(has(h, "<div class=\"cards\"><div class=\"card \"><b>2</b><span>Success (2xx)</span></div><div "
                     "class=\"card warn\"><b>1</b><span>Redirection (3xx)</span></div><div class=\"card bad\"><b>1</b>"
                     "<span>Client error (4xx)</span></div><div class=\"card bad\"><b>4</b><span>Server error (5xx) or "
                     "no response</span></div></div>"));
  // Seven HTML answers, one of them an HTML page that answered 200.
  EXPECT_TRUE(has(h,
                  "<div class=\"card \"><b>8</b><span>URLs crawled</span></div><div class=\"card \"><b>1</b><span>"
                  "HTML pages (200)</span></div><div class=\"card \"><b>0</b><span>Must Fix checks</span></div>"));
  EXPECT_TRUE(has(h, " and reached 8 URLs, 7 of them HTML, 1 of those HTML pages that answered 200. "));
  EXPECT_TRUE(has(h, "<b>Partial crawl.</b> This crawl was stopped before the end: its numbers cover the 8 URLs fetched"));
  // The ledger has no start: the site stands in.
  EXPECT_TRUE(has(h, "The crawl started at <span class=\"mono\">https://www.shop.test/</span>"));
  // Matches label and value in one piece, so a right value in the wrong row does not pass.
  auto row = [&](const std::string& label, const std::string& value) {
    return has(h, "<td style=\"width:45mm\" class=\"mute\">" + label + "</td><td>" + value + "</td>");
  };
  EXPECT_TRUE(row("Start URL", "https://www.shop.test/"));
  EXPECT_TRUE(row("User agent", "VekraBot/1"));
  EXPECT_TRUE(row("Crawl mode", "List mode"));
  EXPECT_TRUE(row("Crawled", "Thursday, March 5, 2026, 7:55 PM CST"));
  // Pages without a status (absent, 0) got no response.
  EXPECT_TRUE(row("URLs with a response", "6"));
  EXPECT_TRUE(row("JavaScript rendering", "1,200 pages rendered with Chrome"));
  EXPECT_TRUE(row("Checks that judged pages", "0"));
  EXPECT_TRUE(has(h, "<p>No check flagged a URL in this crawl.</p></section>"));
  EXPECT_TRUE(has(h, "<p class=\"mute\">The 0 checks that flag the most URLs"));

  struct Mode {
    Json ledger_mode, pack_mode;
    std::string shown;
  };
  // The ledger's mode goes before the pack's, and a null one counts as absent. An unknown mode
  // from the ledger is shown as it is ("crawl"), while an unknown one from the pack is shown as
  // nothing ("sitemap").
  const Mode modes[] = {{"full", "list", "Spider (follow links)"}, {"crawl", "full", "crawl"}, {nullptr, "sitemap", ""},
                        {nullptr, "full", "Spider (follow links)"}};
  for (const auto& m : modes) {
    Json p = base_pack();
    p["ledger"]["mode"] = m.ledger_mode;
    p["mode"] = m.pack_mode;
    EXPECT_TRUE(has(make(p).html, "Crawl mode</td><td>" + m.shown + "</td>")) << m.shown;
  }
  Json off = base_pack();
  // When rendering is off the number of pages is ignored, even if the record still holds one.
  off["rendering"] = {{"on", false}, {"pages", 3}};
  EXPECT_TRUE(has(make(off).html, "JavaScript rendering</td><td>Off: the raw HTML was checked</td>"));
  Json many = base_pack();
  many["stopped"] = true;
  many["pages"] = Json::array();
  // Large enough for the thousands separator, which is checked in both the sentence and the card.
  for (int i = 0; i < 1234; ++i) many["pages"].push_back(page("p" + std::to_string(i)));
  EXPECT_TRUE(has(make(many).html, "its numbers cover the 1,234 URLs fetched"));
  EXPECT_TRUE(has(make(many).html, "<div class=\"card \"><b>1,234</b><span>URLs crawled</span>"));
}

TEST_F(ReportBuild, ChangesSinceTheCrawlBefore) {
  Json d = base_pack();
  // The table counts URLs for each kind of change: status is in both entries, title and "weird" in
  // one each. A URL with two changes therefore stands in two rows but is one of the "2 URLs
  // changed". A kind with no name of its own is shown as it is written.
  d["changes"] = {{"compared_with", "20260301-shop"},
                  {"changed", {{S + std::string("a"), {"title", "status"}}, {S + std::string("b"), {"status", "weird"}}}},
                  {"new", {S + std::string("c")}}};
  EXPECT_TRUE(has(make(d).html, "<section><h2>Changes since the crawl before</h2><p>Compared with the crawl of "
                                "20260301-shop: 2 URLs changed and 1 are new.</p><table><tr><th>Change</th><th "
                                "class=\"n\">URLs</th></tr><tr><td>Status code</td><td class=\"n\">2</td></tr><tr><td>"
                                "Title</td><td class=\"n\">1</td></tr><tr><td>weird</td><td class=\"n\">1</td></tr>"
                                "</table></section>"));
  // New URLs alone are enough for the section. The table then has only its header, and a missing
  // compared_with leaves a gap in the sentence rather than ending the report.
  d["changes"] = {{"changed", Json::object()}, {"new", {S}}};
  EXPECT_TRUE(has(make(d).html, "the crawl of : 0 URLs changed and 1 are new.</p><table><tr><th>Change</th><th "
                                "class=\"n\">URLs</th></tr></table>"));
  // With nothing changed and nothing new the whole section is left out, heading included.
  d["changes"] = {{"changed", Json::object()}, {"new", Json::array()}};
  EXPECT_FALSE(has(make(d).html, "Changes since"));
  // A changes record of another shape ends the report with its reason.
  d["changes"] = {{"changed", {S}}};
  EXPECT_THROW(make(d), core::Error);
}

TEST_F(ReportBuild, APackWithoutWhatTheReportNeedsFails) {
  Json d = base_pack();
  d["checks"] = {check("IN-001", "T")};
  d["findings"] = {finding("IN-001", "a")};
  // Each edit works on a fresh copy of the complete pack, so every broken pack differs from a
  // working one in just the one thing its edit changes.
  auto without = [&](auto edit) {
    Json p = d;
    edit(p);
    return p;
  };
  // The title matters here because IN-001 has a finding and so has to be shown. Further down, a
  // check that lacks its title but flagged nothing passes.
  const Json broken[] = {
      without([](Json& p) { p.erase("site"); }),
      without([](Json& p) { p.erase("pages"); }),
      without([](Json& p) { p.erase("ledger"); }),
      without([](Json& p) { p["ledger"] = "x"; }),
      without([](Json& p) { p["findings"][0].erase("url"); }),
      without([](Json& p) {
        p["findings"].push_back({{"url", "x"}});
      }),
      without([](Json& p) { p["checks"][0].erase("title"); }),
      without([](Json& p) { p["rendering"] = "on"; }),
  };
  for (const auto& p : broken) EXPECT_THROW(make(p), core::Error) << p.dump();
  // An error thrown by the loader is not swallowed or turned into an empty report: it reaches the
  // caller as a core::Error.
  EXPECT_THROW(build("run", {}, [](const std::string&) -> vekra_pack::Stream { throw core::Error("FileNotFoundError", "no crawl"); },
                     LATE_EVENING),
               core::Error);
  // A page record without an address is left out, and the report says so.
  const auto left = make(without([](Json& p) { p["pages"][0].erase("url"); }));
  EXPECT_TRUE(has(left.html, "1 page record without an address")) << left.html;
  EXPECT_FALSE(has(make(d).html, "without an address"));
  // Missing findings and checks lists, and a check without a title that flagged nothing, are fine.
  Json plain = base_pack();
  plain.erase("findings");
  plain["checks"] = {{{"check_id", "IN-009"}}};
  EXPECT_NO_THROW(make(plain));
}

TEST_F(ReportBuild, RenderingAndAiVisibility) {
  // These pages carry no render_need and the pack has no bot_view, so the two parts explain what
  // is missing instead of printing zeros. The section itself is still there.
  Json d = base_pack();
  std::string h = make(d).html;
  EXPECT_TRUE(has(h, "<section><h2>Rendering and AI Visibility</h2><h3>Rendering</h3><p class=\"mute\">This crawl was "
                     "made before Vekra judged how pages are rendered: a new crawl says it.</p><h3>AI Crawlers</h3><p "
                     "class=\"mute\">Not checked for this crawl:"));
  EXPECT_TRUE(has(h, "<h3>AI Search Checks</h3><p>0 AI Search checks ran: 0 flag no URL.</p></section>"));

  // 200 judged pages: one needs JavaScript (<1%), in two groups; 11 listed.
  d["pages"] = Json::array();
  // Page 0 needs JavaScript, pages 1 to 10 are partial and the other 189 are served whole. Even
  // numbers go to Shop and odd ones to Blog, so Shop has page 0, five partial pages and 94 whole
  // ones. group and template are kept equal, so the expected rows hold whichever of them is read.
  for (int i = 0; i < 200; ++i) {
    Json p = page("p" + std::to_string(i));
    p["render_need"] = i == 0 ? "javascript" : i <= 10 ? "partial" : "server";
    p["group"] = i % 2 ? "Blog" : "Shop";
    p["template"] = i % 2 ? "Blog" : "Shop";
    d["pages"].push_back(p);
  }
  d["checks"] = {check("AI-001", "Answers", 5, "answer_engines")};
  d["findings"] = {finding("AI-001", "p1")};
  // The agents have both robots.txt counts and counts of sampled pages; the robots_only entries
  // have no sample. Bare has no counts at all, to show what becomes of missing numbers.
  d["bot_view"] = {{"agents", {{{"name", "GPTBot"}, {"assistant", "ChatGPT"}, {"robots_allowed", 200}, {"robots_of", 200},
                                {"gets_page", 3}, {"sampled", 3}},
                               {{"name", "ClaudeBot"}, {"assistant", "Claude"}, {"robots_allowed", 0}, {"robots_of", 200},
                                {"gets_page", 1}, {"sampled", 3}}}},
                   {"robots_only", {{{"name", "CCBot"}, {"what", "Common Crawl"}, {"robots_allowed", 5}, {"robots_of", 200}},
                                    {{"name", "Bare"}}}},
                   {"checked_on", "March 5"}};
  h = make(d).html;
  // 189 of 200 is 94.5%, shown as 94. One page is 0.5%, which is shown as "<1%" and not as 0%, so
  // that the share does not deny the page just counted.
  EXPECT_TRUE(has(h,
                  "<p>189 of the 200 HTML pages that answered 200, 94%, carry their content in the HTML the server "
                  "sends, 10 (5%) only "
                  "part of it, and 1 (&lt;1%) needs JavaScript to show it: a crawler that does not run JavaScript "
                  "reads it without that content.</p>"))
      << h;
  {
    // An HTML page whose rendering was not worked out: the text names both counts.
    Json more = d;
    // This page has no render_need. It must not enter the divisor, so the share stays 94% of 200
    // while the text also gives the 201 pages that answered 200.
    more["pages"].push_back(page("unjudged"));
    EXPECT_TRUE(has(make(more).html,
                    "<p>189 of the 200 HTML pages judged for rendering, of 201 that answered 200, 94%, "
                    "carry their content"));
  }
  EXPECT_TRUE(has(h, "<div class=\"card \"><b>189</b><span>In the HTML</span></div><div class=\"card warn\"><b>10</b>"
                     "<span>Partly in the HTML</span></div><div class=\"card bad\"><b>1</b><span>Needs JavaScript</span>"));
  EXPECT_TRUE(has(h, "<tr><td>Shop</td><td class=\"n\">100</td><td class=\"n\">94</td><td class=\"n\">5</td><td "
                     "class=\"n\">1</td><td><span class=\"bar \"><i style=\"width:94.0%\"></i></span></td></tr>"));
  EXPECT_TRUE(has(h, "Pages whose content is not all in the HTML, the first 10 of 11 (the workbook lists them all):</p>"
                     "<ul class=\"mono\" style=\"font-size:8.5pt\"><li>/p0 \u00b7 Needs JavaScript</li><li>/p1 \u00b7 "
                     "Partly in the HTML</li>"));
  // Eleven pages are not whole in the HTML, page 0 and pages 1 to 10. The list stops at ten, and
  // its heading has to say so.
  EXPECT_EQ(occurrences(h, "<li>/p"), 10u);
  EXPECT_TRUE(has(h, "<p>What robots.txt lets each AI crawler take, of the 200 HTML pages, and what the server hands it, "
                     "on 3 pages fetched as that crawler on March 5. A simulation"));
  // Every robots.txt check and every sampled fetch succeeded, which gives the two uncoloured tags.
  // The next row falls short in both: 0 of 200 is Blocked, and 1 of 3 is "Not always".
  EXPECT_TRUE(has(h, "<tr><td><b>GPTBot</b></td><td>ChatGPT</td><td><span class=\"tag \">Allowed</span> <span "
                     "class=\"mute\">200 of 200</span></td><td><span class=\"tag \">Full page</span> <span class=\"mute\">"
                     "3 of 3</span></td></tr>"));
  EXPECT_TRUE(has(h, "<td><span class=\"tag fix\">Blocked</span> <span class=\"mute\">0 of 200</span></td><td><span "
                     "class=\"tag fix\">Not always</span>"));
  EXPECT_TRUE(has(h, "<tr><td><b>CCBot</b></td><td>Common Crawl</td><td><span class=\"tag fix\">Partly blocked</span> "
                     "<span class=\"mute\">5 of 200</span></td><td class=\"mute\">robots.txt only</td></tr>"));
  // Missing counts are read as 0 of 0. That must not look like Blocked or Allowed, so the case of
  // no pages has a tag of its own.
  EXPECT_TRUE(has(h, "<tr><td><b>Bare</b></td><td></td><td><span class=\"tag fix\">No HTML page</span> <span "
                     "class=\"mute\">0 of 0</span></td><td class=\"mute\">robots.txt only</td></tr>"));
  EXPECT_TRUE(
      has(h,
          "<p>1 AI Search check ran: 0 flag no URL, 1 flags URLs.</p><table><tr><th>ID</th><th>Check</th><th "
          "class=\"n\">URLs</th></tr><tr><td class=\"mono id\">AI-001</td><td>Answers</td><td class=\"n\">1</td>"
          "</tr></table></section>"));

  // Two pages needing JavaScript, one group, no partial pages.
  for (auto& p : d["pages"]) {
    p["render_need"] = "server";
    p["group"] = "Shop";
    p["template"] = "Shop";
  }
  // Set after the loop, which put "server" on each page. Two pages change the wording to the
  // plural ("need", "them"), and with no partial page that part of the sentence is dropped.
  d["pages"][3]["render_need"] = "javascript";
  d["pages"][4]["render_need"] = "javascript";
  h = make(d).html;
  EXPECT_TRUE(has(h, "HTML the server sends, and 2 (1%) need JavaScript to show it: a crawler that does not run "
                     "JavaScript reads them without that content.</p>"));
  // The table by page group needs at least two groups to compare; with one it would repeat the
  // cards.
  EXPECT_FALSE(has(h, "<th>Page group</th>"));
  // Both pages fit in the list, so the heading does not speak of "the first 10".
  EXPECT_TRUE(has(h, "Pages whose content is not all in the HTML (the workbook lists them all):"));
  for (auto& p : d["pages"]) p["render_need"] = "server";
  h = make(d).html;
  EXPECT_TRUE(has(h, "HTML the server sends. No page needs JavaScript to show its content.</p>"));
  // A count of zero takes the warning colour off the card.
  EXPECT_TRUE(has(h, "<div class=\"card \"><b>0</b><span>Partly in the HTML</span>"));
}

TEST_F(ReportBuild, TextsFromThePackAndTheSettingsAreEscaped) {
  // Holds a tag, both kinds of quotes and an entity that is already escaped. The last one has to
  // be escaped again, or the reader would see "&" where the text says "&amp;".
  const std::string evil = "<script>alert(1)</script> &amp; \"dq\" 'sq'";
  Json d = base_pack();
  d["fetched_on"] = evil;
  d["checks"] = {check("IN-001", evil + " (remark)"), check("IN-002", evil, 10, "answer_engines")};
  d["checks"][1]["acceptance"] = evil;
  d["findings"] = {finding("IN-001", "a?q=<script>"), finding("IN-002", "b")};
  d["findings"][0]["evidence"] = evil;
  // The pages are marked partial so that the rendering part prints its lists, and the first page
  // gets a second group because the table with the group names is left out when there is only one.
  for (auto& p : d["pages"]) {
    p["render_need"] = "partial";
    p["group"] = evil;
    p["template"] = evil;
  }
  d["pages"][0]["group"] = "second";
  d["pages"][0]["template"] = "second";
  d["bot_view"] = {{"agents", {{{"name", evil}, {"assistant", evil}, {"robots_allowed", 1}, {"robots_of", 1}}}},
                   {"checked_on", evil}};
  // A kind of change the report does not know is printed as it is written, which brings the text
  // into the table as well.
  d["changes"] = {{"compared_with", evil}, {"changed", {{S, {evil}}}}};
  // With a top of 1 and two flagged checks the All flags table is printed too, so the titles
  // appear there besides the card.
  const Json spec = {{"agency", evil}, {"client", evil}, {"notes", evil + "\nline two"}, {"top", 1}};
  auto r = make(d, spec);
  EXPECT_FALSE(has(r.html, "<script>"));
  // The report is read back by an HTML parser. The search above sees only one exact spelling of
  // the tag; the parsed tree shows whether any script element came to be.
  auto doc = core::html::Document::html(r.html);
  EXPECT_TRUE(doc.xpath("//script").empty());
  // Each text reaches the reader as it was written.
  auto texts = doc.xpath_strings("//text()");
  std::string all;
  // A line break after each text node keeps a match from running across two neighbouring nodes.
  for (const auto& t : texts) all += t + "\n";
  // string() gives the whole text of the first match, labels included, so the text is searched for
  // and not compared. A path that matches nothing gives an empty string, which makes the check
  // fail.
  for (const std::string where : {"//div[@class='brand']", "//div[@class='meta']/div[1]",
                                  "//div[@class='note']", "//p[@class='mute'][1]", "//div[@class='flag rev']//span[1]"})
    EXPECT_NE(doc.xpath_strings("string(" + where + ")").at(0).find(evil), std::string::npos) << where;
  // The note has no label around it, so it can be compared exactly, with its line break kept.
  EXPECT_EQ(doc.xpath_strings("string(//div[@class='note'])").at(0), evil + "\nline two");
  EXPECT_GE(occurrences(all, evil), 10u) << all;
  EXPECT_TRUE(has(all, "/a?q=<script>"));
}

}  // namespace
