/*
 * Tests of the extractor, the source search, the saved extractions of a site and the step that
 * runs after a crawl. The extractor tests pass page text straight to run; the others store small
 * crawls in the test folders and go through the public calls. The SourceSearch tests share one
 * crawl that they only read. The Saved tests write to a list file shared by all sites, so their
 * SetUp removes it and stores the crawl again before each test. Refusals are compared by their
 * message, because that sentence is what the user sees.
 */
#include "vekra_extract/vekra_extract.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "tests/fixtures/crawl_runs.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_pages/vekra_pages.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;
using vekra_test::runs_dir;
using vekra_test::stop_message;
using vekra_test::titled_page;

// The test program's data folder (read once main has made it).
std::string data() { return (vekra_test::temp_root() / "data").string(); }

// ---- Extractor ----

TEST(Extractor, RefusesBadSpecificationsWithTheirPrompt) {
  // Each request breaks one rule and the whole message is compared. The blank expr beside a good
  // xpath shows that the first member set is used even when it strips to nothing, and " css" shows
  // that the kind is not trimmed.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"kind", "XPath"}, {"expr", "//h1"}}, "unknown extraction type: XPath"},
      {Json{{"kind", " css"}}, "unknown extraction type:  css"},
      {Json{{"expr", "   "}, {"xpath", "//h1"}}, "type an XPath, for example //h2 or //meta[@name='author']/@content"},
      {Json{{"kind", "css"}}, "type a CSS selector, for example h2, .price or meta[name=author]"},
      {Json{{"kind", "regex"}},
       "type a regular expression; a group in brackets is what is kept, for example \"sku\":\"([^\"]+)\""},
      {Json{{"kind", "regex"}, {"expr", "x"}, {"out", "attr"}, {"attr", "  "}},
       "type the attribute to extract, for example href or content"},
  };
  for (const auto& [request, msg] : cases)
    EXPECT_EQ(stop_message([&] { vekra_extract::extractor(request); }), msg) << request;
  // Only the start is compared here, because the rest of the message is the text of the error that
  // was caught.
  const std::pair<Json, std::string> prefixes[] = {
      {Json{{"kind", "regex"}, {"expr", "(a"}}, "not a valid regular expression: "},
      {Json{{"expr", "//a["}}, "not a valid XPath: "},
      {Json{{"kind", "css"}, {"expr", "a[["}}, "not a valid CSS selector: "},
  };
  for (const auto& [request, prefix] : prefixes)
    EXPECT_EQ(stop_message([&] { vekra_extract::extractor(request); }).rfind(prefix, 0), 0u) << request;
}

TEST(Extractor, ModesAndKinds) {
  // Holds the edge cases the table needs: text after a closing tag, a link without href, and the
  // same key in two letter cases.
  const std::string page =
      "<html><head><meta name='author' content='Ann'></head><body>"
      "<p>a<b>b</b>c</p> after <a href='/1'>one</a><a>none</a><a href='/2'>two</a>"
      "<script>{\"sku\":\"A1\"} {\"SKU\":\"b2\"}</script></body></html>";
  using V = std::vector<std::string>;
  // count(//a) is a number, hence "3.0", and asking for the count of that single value gives "1".
  // The attribute node gives "Ann" even with html output. In the last case the dot stands for "<"
  // and the letter case is ignored.
  const std::pair<Json, V> cases[] = {
      {Json{{"q", "//p"}}, V{"abc"}},
      {Json{{"expr", "//p"}, {"out", "html"}}, V{"<p>a<b>b</b>c</p>"}},
      {Json{{"expr", "//p"}, {"out", "inner"}}, V{"a<b>b</b>c"}},
      {Json{{"expr", "//p"}, {"out", "TEXT"}}, V{"abc"}},
      {Json{{"expr", "//meta[@name='author']/@content"}, {"out", "html"}}, V{"Ann"}},
      {Json{{"expr", "//a"}, {"out", "attr"}, {"attr", "href"}}, V{"/1", "/2"}},
      {Json{{"expr", "count(//a)"}}, V{"3.0"}},
      {Json{{"expr", "count(//a)"}, {"out", "count"}}, V{"1"}},
      {Json{{"kind", "css"}, {"expr", "a"}, {"out", "count"}}, V{"3"}},
      {Json{{"kind", "regex"}, {"expr", "\"sku\":\"([^\"]+)\""}}, V{"A1", "b2"}},
      {Json{{"kind", "regex"}, {"expr", "<P>A.B"}}, V{"<p>a<b"}},
  };
  for (const auto& [request, want] : cases) EXPECT_EQ(vekra_extract::extractor(request).run(page), want) << request;
  // A match whose group took no part gives no value but still counts.
  EXPECT_EQ(vekra_extract::extractor(Json{{"kind", "regex"}, {"expr", "x(a)?"}}).run("xa xb"), V{"a"});
  // The pattern matches "xa" and then the bare "x" of "xb", which makes two matches but only one
  // value above.
  EXPECT_EQ(vekra_extract::extractor(Json{{"kind", "regex"}, {"expr", "x(a)?"}, {"out", "count"}}).run("xa xb"),
            V{"2"});
  // No match still gives the value "0", not an empty list.
  EXPECT_EQ(vekra_extract::extractor(Json{{"kind", "regex"}, {"expr", "q"}, {"out", "count"}}).run("xa xb"), V{"0"});
  // An XPath extraction gives nothing, not a count, for a page it cannot parse.
  EXPECT_EQ(vekra_extract::extractor(Json{{"expr", "//a"}, {"out", "count"}}).run(""), V{});
}

TEST(Extractor, RunawayPatternGivesNoValueAndOneNote) {
  // The nested repeats can split a run of letters in a huge number of ways, and the closing "b"
  // makes each of them fail, so the search runs into the step limit.
  auto ex = vekra_extract::extractor(Json{{"kind", "regex"}, {"expr", "(a+)+$"}});
  EXPECT_EQ(ex.run(std::string(30, 'a') + "b"), std::vector<std::string>{});
  EXPECT_EQ(*ex.limited, 1u);
  // The limit belongs to one page: the same extraction still works on the next one, and its
  // earlier count stays.
  EXPECT_EQ(ex.run("aa"), std::vector<std::string>{"aa"});
}

// ---- Source search ----

class SourceSearch : public ::testing::Test {
 protected:
  // Stored once for the whole suite, which is enough because its tests only read the crawl.
  static void SetUpTestSuite() {
    vekra_test::stored_crawl("search", "https://www.S.test:8443/", [](CrawlFixture& f) {
      // Lower-case "price" is in the text and "Price." only inside an attribute, so the case and
      // literal-dot searches can tell this page from the next.
      f.page({.url = "https://s.test/1", .body = titled_page("<div data-x='Price.'>price 10</div>")});
      // Seven <i> elements, two more than the five values a hit lists.
      f.page({.url = "https://s.test/2",
              .body = titled_page("PRICE 20 <i>x</i><i>y</i><i>z</i><i>q</i><i>r</i><i>s</i><i>t</i>")});
      f.page({.url = "https://s.test/3", .body = titled_page("nothing")});
    });
  }
  static std::vector<std::string> urls(const Json& a) {
    std::vector<std::string> out;
    for (const auto& h : a["hits"]) out.push_back(h["url"]);
    return out;
  }
};

TEST_F(SourceSearch, ContainsAbsentRegexAndCase) {
  using V = std::vector<std::string>;
  // "x*" also matches the empty text, so every page hits. The mode "other" is accepted with an
  // empty text and hits pages without a match; the empty pattern matches everywhere, so no page is
  // left.
  const std::pair<Json, V> cases[] = {
      {Json{{"q", "price"}}, V{"https://s.test/1", "https://s.test/2"}},
      {Json{{"q", "price"}, {"case", true}}, V{"https://s.test/1"}},
      {Json{{"q", "price"}, {"mode", "absent"}}, V{"https://s.test/3"}},
      {Json{{"q", "Price."}}, V{"https://s.test/1"}},  // a literal dot, inside an attribute
      {Json{{"q", "e.1"}, {"regex", true}}, V{"https://s.test/1"}},
      {Json{{"q", "x*"}, {"regex", true}}, V{"https://s.test/1", "https://s.test/2", "https://s.test/3"}},
      {Json{{"q", ""}, {"mode", "other"}}, V{}},
  };
  // The crawl name comes with a path in front, using both kinds of slash, and the crawl "search"
  // is still found.
  for (const auto& [request, want] : cases)
    EXPECT_EQ(urls(vekra_extract::source_search(runs_dir(), "a/b\\search", request)), want) << request;
  Json a = vekra_extract::source_search(runs_dir(), "search", Json{{"q", "price"}});
  EXPECT_EQ(a["mode"], "contains");
  EXPECT_EQ(a["scanned"], 3);
  EXPECT_EQ(a["html_pages"], 3);
  EXPECT_EQ(a["found"], 2);
  // Absent mode needs a text just as contains does.
  EXPECT_EQ(stop_message([] {
              vekra_extract::source_search(runs_dir(), "search", Json{{"mode", "absent"}});
            }),
            "type the text to search for");
  // The bracket is an error only because regex is set; as plain text it would be escaped.
  EXPECT_EQ(stop_message([] {
              vekra_extract::source_search(runs_dir(), "search", Json{{"q", "("}, {"regex", true}});
            }).rfind("not a valid regular expression: ", 0),
            0u);
}

// One hit shows both limits: the list stops at five values while count keeps the full seven.
TEST_F(SourceSearch, ExtractModeValuesAndCounts) {
  Json a = vekra_extract::source_search(runs_dir(), "search", Json{{"mode", "extract"}, {"expr", "//i"}});
  ASSERT_EQ(a["hits"].size(), 1u);
  EXPECT_EQ(a["hits"][0]["values"], Json::array({"x", "y", "z", "q", "r"}));
  EXPECT_EQ(a["hits"][0]["count"], 7);
  // With count output the two pages without <i> give "0" and are no hits, and the number in the
  // text becomes the hit's count.
  Json c = vekra_extract::source_search(runs_dir(), "search",
                                        Json{{"mode", "extract"}, {"kind", "css"}, {"expr", "i"}, {"out", "count"}});
  ASSERT_EQ(c["hits"].size(), 1u);
  EXPECT_EQ(c["hits"][0]["values"], Json::array({"7"}));
  EXPECT_EQ(c["hits"][0]["count"], 7);
}

TEST_F(SourceSearch, HostOfRun) { EXPECT_EQ(vekra_pages::host_of_run(runs_dir() + "/search"), "s.test:8443"); }

// ---- Saved extractions ----

class Saved : public ::testing::Test {
 protected:
  // The list file holds all sites and outlasts a test, so a list left by an earlier test would
  // otherwise change the results here. The second page has only a blank paragraph, which gives an
  // extraction nothing to keep, and the link gives the scores something to work on.
  void SetUp() override {
    fs::remove(fs::path(data()) / "extractors.json");
    vekra_test::stored_crawl("saved", "https://shop.test/", [](CrawlFixture& f) {
      f.page({.url = "https://shop.test/", .body = titled_page("<h2>A</h2><h2>B</h2>")});
      f.page({.url = "https://shop.test/x", .body = titled_page("<p>   </p>")});
      f.link("https://shop.test/", "https://shop.test/x");
    });
  }
  // The saved list as it is on disk, keyed by the site's host.
  static Json saved_file() { return core::json::load_file(data() + "/extractors.json"); }
};

// Saving a list also runs it over the crawl and stores the results, which a later get reads back.
TEST_F(Saved, PutRunsAndReadsBack) {
  Json a = vekra_extract::extractions(
      runs_dir(), data(), "put", "saved",
      R"([{"name":"  Heads\n  ", "expr":" //h2 "}, {"name":"Empty", "kind":"css", "expr":"p"},
          {"name":"N", "expr":"//h2", "out":"count", "extra":1}])");
  EXPECT_EQ(a["host"], "shop.test");
  // The name and expression come back without the spaces around them, and the members left out are
  // filled with their defaults.
  EXPECT_EQ(a["extractors"][0],
            (Json{{"name", "Heads"}, {"kind", "xpath"}, {"expr", "//h2"}, {"out", "text"}, {"attr", ""}}));
  // Several values of one page are joined with " | ".
  EXPECT_EQ(a["values"]["Heads"], (Json{{"https://shop.test/", "A | B"}}));
  // A blank paragraph gives no value, so the page has no entry, but the extraction itself is still
  // listed.
  EXPECT_EQ(a["values"]["Empty"], Json::object());
  // Unlike in the source search, a count of "0" is kept here as a result.
  EXPECT_EQ(a["values"]["N"], (Json{{"https://shop.test/", "2"}, {"https://shop.test/x", "0"}}));
  EXPECT_EQ(a["names"], Json::array({"Heads", "Empty", "N"}));
  EXPECT_TRUE(a["on"].is_string() && a["seconds"].is_number());
  Json read = vekra_extract::extractions(runs_dir(), data(), "get", "saved", "");
  EXPECT_EQ(read["values"], a["values"]);
  // A torn results file reads as no results.
  core::fs::write_atomic(runs_dir() + "/saved/extractions.json", "{\"values\": {\"Hea");
  EXPECT_EQ(vekra_extract::extractions(runs_dir(), data(), "get", "saved", "")["values"], Json::object());
  // Emptying the list removes the site and the results.
  Json e = vekra_extract::extractions(runs_dir(), data(), "put", "saved", "[]");
  EXPECT_EQ(e["extractors"], Json::array());
  EXPECT_EQ(e["values"], Json::object());
  EXPECT_FALSE(saved_file().contains("shop.test"));
  EXPECT_FALSE(fs::exists(runs_dir() + "/saved/extractions.json"));
}

TEST_F(Saved, PutRefusesAndKeepsTheFile) {
  // A good list comes first, so that each refusal below has something it could damage.
  vekra_extract::extractions(runs_dir(), data(), "put", "saved", R"([{"name":"Keep","expr":"//h2"}])");
  // Names are compared after trimming and without regard to case, so "Price" and " price " clash.
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"name":"Price","expr":"//a"},{"name":" price ","expr":"//b"}])", "two extractions are named price"},
      {R"([{"name":" \t ","expr":"//a"}])", "every extraction needs a name"},
      {R"([{"name":"Bad","kind":"regex","expr":"(x"}])", "not a valid regular expression: "},
  };
  for (const auto& [input, msg] : cases) {
    EXPECT_EQ(stop_message([&] {
                vekra_extract::extractions(runs_dir(), data(), "put", "saved", input);
              }).substr(0, msg.size()),
              msg);
    // A refused list must leave the saved one as it was, not half replaced.
    EXPECT_EQ(saved_file()["shop.test"][0]["name"], "Keep");
  }
  // 31 entries: the first 30 are kept, the 31st is not even looked at.
  Json many = Json::array();
  for (int i = 0; i < 30; ++i) many.push_back(Json{{"name", "n" + std::to_string(i)}, {"expr", "//h2"}});
  // This entry has no expression, which would be refused if it were checked, so a successful save
  // shows that it is skipped.
  many.push_back(Json{{"name", "n0"}});
  // Five characters over the limit: the name comes back cut to 40.
  many[0]["name"] = std::string(45, 'L');
  Json a = vekra_extract::extractions(runs_dir(), data(), "put", "saved", core::json::dumps(many));
  EXPECT_EQ(a["extractors"].size(), 30u);
  EXPECT_EQ(a["extractors"][0]["name"], std::string(40, 'L'));
}

// Both sites live in one file, so two saves that each read it, add their site and write it back
// could lose one of them. Several rounds give the threads more chances to overlap.
TEST_F(Saved, ConcurrentSavesForTwoSitesKeepBoth) {
  vekra_test::stored_crawl("saved-other", "https://other.test/",
                           [](CrawlFixture& f) { f.page({.url = "https://other.test/", .body = titled_page("o")}); });
  for (int round = 0; round < 5; ++round) {
    std::thread t1(
        [] { vekra_extract::extractions(runs_dir(), data(), "put", "saved", R"([{"name":"One","expr":"//h2"}])"); });
    std::thread t2([] {
      vekra_extract::extractions(runs_dir(), data(), "put", "saved-other", R"([{"name":"Two","expr":"//h2"}])");
    });
    // Both saves must have ended before the file is read.
    t1.join();
    t2.join();
    Json f = saved_file();
    EXPECT_TRUE(f.contains("shop.test") && f.contains("other.test")) << f;
    // Each round starts without the file; otherwise an entry from the round before could hide a
    // lost one.
    fs::remove(fs::path(data()) / "extractors.json");
  }
}

TEST_F(Saved, AfterCrawlStepScoresAndRuns) {
  {
    // The inner block ends this capture before the next one begins.
    vekra_test::OutCapture out;
    vekra_extract::after_crawl(runs_dir(), data(), runs_dir() + "/saved");
    EXPECT_EQ(out.text(), "");  // no saved extraction, scores computed quietly
  }
  EXPECT_TRUE(fs::exists(runs_dir() + "/saved/link_score.json"));
  vekra_extract::extractions(runs_dir(), data(), "put", "saved", R"([{"name":"Heads","expr":"//h2"}])");
  // Saving the list has already written the results, so they are removed to show that the step
  // after the crawl writes them itself.
  fs::remove(runs_dir() + "/saved/extractions.json");
  vekra_test::OutCapture out;
  vekra_extract::after_crawl(runs_dir(), data(), runs_dir() + "/saved");
  EXPECT_EQ(out.text().rfind("  custom extraction: 1 extraction over the HTML pages, ", 0), 0u) << out.text();
  EXPECT_TRUE(fs::exists(runs_dir() + "/saved/extractions.json"));
  // A broken saved list is one line, never a failure.
  core::fs::write_atomic(data() + "/extractors.json", R"({"shop.test":[{"name":"x","kind":"bad"}]})");
  // The kind "bad" is refused by the extractor, and its sentence must appear in the printed line
  // while the call returns normally.
  vekra_test::OutCapture out2;
  vekra_extract::after_crawl(runs_dir(), data(), runs_dir() + "/saved");
  EXPECT_NE(out2.text().find("  custom extraction skipped: unknown extraction type: bad"), std::string::npos)
      << out2.text();
}

}  // namespace
