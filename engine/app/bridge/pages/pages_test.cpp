#include "app/bridge/pages/pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/bridge/base/base.h"
#include "app/bridge/pages/test_crawl.h"
#include "checks/local/local.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/html.h"
#include "core/text.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;
using vekra_test::FixturePage;
using vekra_test::stop_message;

std::string html(const std::string& body) { return "<html><head><title>t</title></head><body>" + body + "</body></html>"; }

// ---- The page word ----

// A rendered body as the renderer may store it: one frame that does not
// record its size.
std::string sizeless_frame(const std::string& text) {
  auto r = vekra_test::tool({"zstd", "-q", "-c", "--no-content-size"}, text);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

TEST(PageWord, AnswersLinksHeadersSourceAndRendered) {
  const std::string home = html(
      "<nav><a href='/b'>B <br>page</a></nav>"
      "<main><a href='/b'><img src='/i.png' alt='Bee'></a><a href='/c'><img src='/c.png'></a>"
      "<a href='mailto:x@s.test'>mail</a><a href='#top'>top</a></main>");
  auto dir = vekra_test::stored_crawl("page-word", "https://s.test/", [&](CrawlFixture& f) {
    f.page({.url = "https://s.test/", .body = home, .headers = {{"X-One", "1"}}});
    f.page({.url = "https://s.test/b", .body = html("<footer><a href='/'>home</a></footer>")});
    for (int i = 0; i < 3; ++i) f.link("https://s.test/", "https://s.test/b");
    f.link("https://s.test/", "https://s.test/c");
    f.link("https://s.test/b", "https://s.test/");
  });
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    db.exec("CREATE TABLE IF NOT EXISTS rendered(url TEXT PRIMARY KEY, state TEXT, body BLOB)");
    auto st = db.prepare("INSERT INTO rendered(url, state, body) VALUES(?,?,?)");
    st.bind_all(std::string("https://s.test/"), std::string("rendered"),
                core::sqlite::Blob{sizeless_frame("<html>rendered \xC3\xA9</html>")});
    st.run();
  }
  Json a = bridge::page_answer("page-word", "https://s.test/");
  EXPECT_EQ(a["inlinks_total"], 1);
  EXPECT_EQ(a["outlinks_total"], 4);
  std::vector<std::string> keys;
  for (auto& [k, v] : a.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "inlinks", "outlinks", "inlinks_total", "outlinks_total",
                                            "headers", "source", "rendered"}));
  const Json& out = a["outlinks"];
  ASSERT_EQ(out.size(), 4u);
  // Rows to /b take the page's two links to /b in document order; the
  // third keeps only dst.
  EXPECT_EQ(out[0]["el"], "Hyperlink");
  EXPECT_EQ(out[0]["anchor"], "B page");
  EXPECT_EQ(out[0]["pos"], "Menu");
  EXPECT_EQ(out[0]["path"], "/html/body/nav/a");
  EXPECT_EQ(out[1]["el"], "Image");
  EXPECT_EQ(out[1]["alt"], "Bee");
  EXPECT_EQ(out[1]["anchor"], "a");
  EXPECT_EQ(out[1]["pos"], "Body");
  EXPECT_EQ(out[2].size(), 5u);
  EXPECT_EQ(out[2]["dst"], "https://s.test/b");
  EXPECT_EQ(out[3]["url"], "https://s.test/c");
  EXPECT_TRUE(out[3]["status"].is_null());  // never fetched
  EXPECT_EQ(out[3]["el"], "Image");
  EXPECT_FALSE(out[3].contains("alt"));
  const Json& in = a["inlinks"];
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["status"], 200);
  EXPECT_EQ(in[0]["dst"], "https://s.test/");
  EXPECT_EQ(in[0]["pos"], "Footer");
  EXPECT_EQ(in[0]["anchor"], "home");
  EXPECT_EQ(a["headers"][0], Json::array({"X-One", "1"}));
  EXPECT_EQ(a["source"], home);
  EXPECT_EQ(a["rendered"], "<html>rendered \xC3\xA9</html>");

  // Every element path selects its link again in an independent parser.
  std::string file = (vekra_test::fresh_dir("page-paths") / "home.html").string();
  core::fs::write_atomic(file, home);
  for (size_t i : {0, 1}) {
    auto r = vekra_test::tool(
        {"xmllint", "--html", "--xpath", "string(" + out[i]["path"].get<std::string>() + "/@href)", file});
    EXPECT_EQ(core::text::strip(r.out), "/b") << out[i]["path"];
  }

  // A page the crawl never fetched: empty lists, null record.
  Json none = bridge::page_answer("/anywhere/page-word", "https://s.test/nowhere");
  EXPECT_EQ(none["inlinks"], Json::array());
  EXPECT_TRUE(none["headers"].is_null() && none["source"].is_null() && none["rendered"].is_null());
  EXPECT_EQ(stop_message([] { bridge::page_answer("x\\no-such-crawl", "u"); }),
            "no crawl named x\\no-such-crawl in runs/");
}

TEST(PageWord, StoredRecordCutsAndFailures) {
  auto dir = vekra_test::stored_crawl("page-record", "https://s.test/", [](CrawlFixture& f) {
    f.page({.url = "https://s.test/", .body = "\xC3\xA9\xC3\xA9\xC3\xA9"});
    f.page({.url = "https://s.test/h", .body = html("h")});
  });
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  // Cut by characters, never inside one; cap 0 gives the empty text.
  EXPECT_EQ(bridge::page_stored(dir.string(), db, "https://s.test/", 2)["source"], "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(bridge::page_stored(dir.string(), db, "https://s.test/", 0)["source"], "");
  // A header value that is not JSON leaves every key null.
  db.run("UPDATE headers SET headers='[not json' WHERE url=?", std::string("https://s.test/h"));
  Json r = bridge::page_stored(dir.string(), db, "https://s.test/h");
  EXPECT_TRUE(r["headers"].is_null() && r["source"].is_null() && r["rendered"].is_null());
  // Without a headers table the other keys are filled.
  db.exec("DROP TABLE headers");
  EXPECT_EQ(bridge::page_stored(dir.string(), db, "https://s.test/h")["source"], html("h"));
}

TEST(PageWord, InlinkListsStopAt5000AndTotalsCountAll) {
  vekra_test::stored_crawl("page-many", "https://s.test/", [](CrawlFixture& f) {
    f.page({.url = "https://s.test/", .body = html("x")});
    for (int i = 0; i < 5003; ++i) f.link("https://s.test/p" + std::to_string(i), "https://s.test/");
  });
  Json a = bridge::page_answer("page-many", "https://s.test/");
  EXPECT_EQ(a["inlinks"].size(), 5000u);
  EXPECT_EQ(a["inlinks_total"], 5003);
}

// ---- Extractor ----

TEST(Extractor, RefusesBadSpecificationsWithTheirPrompt) {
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
  for (const auto& [spec, msg] : cases) EXPECT_EQ(stop_message([&] { bridge::extractor(spec); }), msg) << spec;
  const std::pair<Json, std::string> prefixes[] = {
      {Json{{"kind", "regex"}, {"expr", "(a"}}, "not a valid regular expression: "},
      {Json{{"expr", "//a["}}, "not a valid XPath: "},
      {Json{{"kind", "css"}, {"expr", "a[["}}, "not a valid CSS selector: "},
  };
  for (const auto& [spec, prefix] : prefixes)
    EXPECT_EQ(stop_message([&] { bridge::extractor(spec); }).rfind(prefix, 0), 0u) << spec;
}

TEST(Extractor, ModesAndKinds) {
  const std::string page =
      "<html><head><meta name='author' content='Ann'></head><body>"
      "<p>a<b>b</b>c</p> after <a href='/1'>one</a><a>none</a><a href='/2'>two</a>"
      "<script>{\"sku\":\"A1\"} {\"SKU\":\"b2\"}</script></body></html>";
  using V = std::vector<std::string>;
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
  for (const auto& [spec, want] : cases) EXPECT_EQ(bridge::extractor(spec).run(page), want) << spec;
  // A match whose group took no part gives no value but still counts.
  EXPECT_EQ(bridge::extractor(Json{{"kind", "regex"}, {"expr", "x(a)?"}}).run("xa xb"), V{"a"});
  EXPECT_EQ(bridge::extractor(Json{{"kind", "regex"}, {"expr", "x(a)?"}, {"out", "count"}}).run("xa xb"), V{"2"});
  EXPECT_EQ(bridge::extractor(Json{{"kind", "regex"}, {"expr", "q"}, {"out", "count"}}).run("xa xb"), V{"0"});
  // An XPath extraction gives nothing, not a count, for a page it cannot parse.
  EXPECT_EQ(bridge::extractor(Json{{"expr", "//a"}, {"out", "count"}}).run(""), V{});
}

TEST(Extractor, RunawayPatternGivesNoValueAndOneNote) {
  auto ex = bridge::extractor(Json{{"kind", "regex"}, {"expr", "(a+)+$"}});
  EXPECT_EQ(ex.run(std::string(30, 'a') + "b"), std::vector<std::string>{});
  EXPECT_EQ(*ex.limited, 1u);
  EXPECT_EQ(ex.run("aa"), std::vector<std::string>{"aa"});
}

TEST(Tidy, CollapsesAndCuts) {
  EXPECT_EQ(bridge::tidy(std::string_view("  two \t\n words  ")), "two words");
  EXPECT_EQ(bridge::tidy(std::string_view(std::string(301, 'x'))), std::string(300, 'x'));
  EXPECT_EQ(bridge::tidy(std::string_view(" \xC2\xA0\xE2\x80\x83 ")), "");
  EXPECT_EQ(bridge::tidy(std::string_view("\xC3\xA9\xC3\xA9"), 1), "\xC3\xA9");
  EXPECT_EQ(bridge::tidy(Json(12)), "12");
}

// ---- Source search ----

class SourceSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vekra_test::stored_crawl("search", "https://www.S.test:8443/", [](CrawlFixture& f) {
      f.page({.url = "https://s.test/1", .body = html("<div data-x='Price.'>price 10</div>")});
      f.page({.url = "https://s.test/2", .body = html("PRICE 20 <i>x</i><i>y</i><i>z</i><i>q</i><i>r</i><i>s</i><i>t</i>")});
      f.page({.url = "https://s.test/3", .body = html("nothing")});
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
  const std::pair<Json, V> cases[] = {
      {Json{{"q", "price"}}, V{"https://s.test/1", "https://s.test/2"}},
      {Json{{"q", "price"}, {"case", true}}, V{"https://s.test/1"}},
      {Json{{"q", "price"}, {"mode", "absent"}}, V{"https://s.test/3"}},
      {Json{{"q", "Price."}}, V{"https://s.test/1"}},  // a literal dot, inside an attribute
      {Json{{"q", "e.1"}, {"regex", true}}, V{"https://s.test/1"}},
      {Json{{"q", "x*"}, {"regex", true}}, V{"https://s.test/1", "https://s.test/2", "https://s.test/3"}},
      {Json{{"q", ""}, {"mode", "other"}}, V{}},
  };
  for (const auto& [spec, want] : cases) EXPECT_EQ(urls(bridge::source_search("a/b\\search", spec)), want) << spec;
  Json a = bridge::source_search("search", Json{{"q", "price"}});
  EXPECT_EQ(a["mode"], "contains");
  EXPECT_EQ(a["scanned"], 3);
  EXPECT_EQ(a["html_pages"], 3);
  EXPECT_EQ(a["found"], 2);
  EXPECT_EQ(stop_message([] { bridge::source_search("search", Json{{"mode", "absent"}}); }),
            "type the text to search for");
  EXPECT_EQ(stop_message([] { bridge::source_search("search", Json{{"q", "("}, {"regex", true}}); })
                .rfind("not a valid regular expression: ", 0),
            0u);
}

TEST_F(SourceSearch, ExtractModeValuesAndCounts) {
  Json a = bridge::source_search("search", Json{{"mode", "extract"}, {"expr", "//i"}});
  ASSERT_EQ(a["hits"].size(), 1u);
  EXPECT_EQ(a["hits"][0]["values"], Json::array({"x", "y", "z", "q", "r"}));
  EXPECT_EQ(a["hits"][0]["count"], 7);
  Json c = bridge::source_search("search", Json{{"mode", "extract"}, {"kind", "css"}, {"expr", "i"}, {"out", "count"}});
  ASSERT_EQ(c["hits"].size(), 1u);
  EXPECT_EQ(c["hits"][0]["values"], Json::array({"7"}));
  EXPECT_EQ(c["hits"][0]["count"], 7);
}

TEST_F(SourceSearch, HostOfRun) {
  EXPECT_EQ(bridge::host_of_run(bridge::ctx().RUNS + "/search"), "s.test:8443");
}

// ---- Saved extractions ----

class Saved : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(fs::path(bridge::ctx().DATA) / "extractors.json");
    vekra_test::stored_crawl("saved", "https://shop.test/", [](CrawlFixture& f) {
      f.page({.url = "https://shop.test/", .body = html("<h2>A</h2><h2>B</h2>")});
      f.page({.url = "https://shop.test/x", .body = html("<p>   </p>")});
      f.link("https://shop.test/", "https://shop.test/x");
    });
  }
  static Json saved_file() { return core::json::load_file(bridge::ctx().DATA + "/extractors.json"); }
};

TEST_F(Saved, PutRunsAndReadsBack) {
  Json a = bridge::extractions(
      "put", "saved",
      R"([{"name":"  Heads\n  ", "expr":" //h2 "}, {"name":"Empty", "kind":"css", "expr":"p"},
          {"name":"N", "expr":"//h2", "out":"count", "extra":1}])");
  EXPECT_EQ(a["host"], "shop.test");
  EXPECT_EQ(a["extractors"][0], (Json{{"name", "Heads"}, {"kind", "xpath"}, {"expr", "//h2"}, {"out", "text"}, {"attr", ""}}));
  EXPECT_EQ(a["values"]["Heads"], (Json{{"https://shop.test/", "A | B"}}));
  EXPECT_EQ(a["values"]["Empty"], Json::object());
  EXPECT_EQ(a["values"]["N"], (Json{{"https://shop.test/", "2"}, {"https://shop.test/x", "0"}}));
  EXPECT_EQ(a["names"], Json::array({"Heads", "Empty", "N"}));
  EXPECT_TRUE(a["on"].is_string() && a["seconds"].is_number());
  Json read = bridge::extractions("get", "saved", "");
  EXPECT_EQ(read["values"], a["values"]);
  // A torn results file reads as no results.
  core::fs::write_atomic(bridge::ctx().RUNS + "/saved/extractions.json", "{\"values\": {\"Hea");
  EXPECT_EQ(bridge::extractions("get", "saved", "")["values"], Json::object());
  // Emptying the list removes the site and the results.
  Json e = bridge::extractions("put", "saved", "[]");
  EXPECT_EQ(e["extractors"], Json::array());
  EXPECT_EQ(e["values"], Json::object());
  EXPECT_FALSE(saved_file().contains("shop.test"));
  EXPECT_FALSE(fs::exists(bridge::ctx().RUNS + "/saved/extractions.json"));
}

TEST_F(Saved, PutRefusesAndKeepsTheFile) {
  bridge::extractions("put", "saved", R"([{"name":"Keep","expr":"//h2"}])");
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"name":"Price","expr":"//a"},{"name":" price ","expr":"//b"}])", "two extractions are named price"},
      {R"([{"name":" \t ","expr":"//a"}])", "every extraction needs a name"},
      {R"([{"name":"Bad","kind":"regex","expr":"(x"}])", "not a valid regular expression: "},
  };
  for (const auto& [input, msg] : cases) {
    EXPECT_EQ(stop_message([&] { bridge::extractions("put", "saved", input); }).substr(0, msg.size()), msg);
    EXPECT_EQ(saved_file()["shop.test"][0]["name"], "Keep");
  }
  // 31 entries: the first 30 are kept, the 31st is not even looked at.
  Json many = Json::array();
  for (int i = 0; i < 30; ++i) many.push_back(Json{{"name", "n" + std::to_string(i)}, {"expr", "//h2"}});
  many.push_back(Json{{"name", "n0"}});
  many[0]["name"] = std::string(45, 'L');
  Json a = bridge::extractions("put", "saved", core::json::dumps(many));
  EXPECT_EQ(a["extractors"].size(), 30u);
  EXPECT_EQ(a["extractors"][0]["name"], std::string(40, 'L'));
}

TEST_F(Saved, ConcurrentSavesForTwoSitesKeepBoth) {
  vekra_test::stored_crawl("saved-other", "https://other.test/", [](CrawlFixture& f) {
    f.page({.url = "https://other.test/", .body = html("o")});
  });
  for (int round = 0; round < 5; ++round) {
    std::thread t1([] { bridge::extractions("put", "saved", R"([{"name":"One","expr":"//h2"}])"); });
    std::thread t2([] { bridge::extractions("put", "saved-other", R"([{"name":"Two","expr":"//h2"}])"); });
    t1.join();
    t2.join();
    Json f = saved_file();
    EXPECT_TRUE(f.contains("shop.test") && f.contains("other.test")) << f;
    fs::remove(fs::path(bridge::ctx().DATA) / "extractors.json");
  }
}

TEST_F(Saved, AfterCrawlStepScoresAndRuns) {
  {
    vekra_test::OutCapture out;
    bridge::extract_after(bridge::ctx().RUNS + "/saved");
    EXPECT_EQ(out.text(), "");  // no saved extraction, scores computed quietly
  }
  EXPECT_TRUE(fs::exists(bridge::ctx().RUNS + "/saved/link_score.json"));
  bridge::extractions("put", "saved", R"([{"name":"Heads","expr":"//h2"}])");
  fs::remove(bridge::ctx().RUNS + "/saved/extractions.json");
  vekra_test::OutCapture out;
  bridge::extract_after(bridge::ctx().RUNS + "/saved");
  EXPECT_EQ(out.text().rfind("  custom extraction: 1 extraction over the HTML pages, ", 0), 0u) << out.text();
  EXPECT_TRUE(fs::exists(bridge::ctx().RUNS + "/saved/extractions.json"));
  // A broken saved list is one line, never a failure.
  core::fs::write_atomic(bridge::ctx().DATA + "/extractors.json", R"({"shop.test":[{"name":"x","kind":"bad"}]})");
  vekra_test::OutCapture out2;
  bridge::extract_after(bridge::ctx().RUNS + "/saved");
  EXPECT_NE(out2.text().find("  custom extraction skipped: unknown extraction type: bad"), std::string::npos)
      << out2.text();
}

// ---- Page facts and the international report ----

class Facts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string en = html(
        "<link rel='Alternate' hreflang=' en-GB ' href='/en/'><link rel='alternate stylesheet' hreflang='fr' href='/fr/'>"
        "<script type='application/LD+JSON'>{\"@graph\":[{\"@type\":\"Organization\"},{\"@type\":[\"WebSite\",\"Organization\"]}]}</script>"
        "<script type='Application/ld+json'>{\"@type\":\"Ignored\"}</script>"
        "<div itemscope itemtype='https://schema.org/Product/'></div>"
        "<img src='/logo.png'><img src='/logo.png' alt=' Logo '><img src='data:x' data-src='/d.png'><img data-src='rel.png'>");
    vekra_test::stored_crawl("facts", "https://s.test/", [&](CrawlFixture& f) {
      f.page({.url = "https://s.test/en/", .body = en,
              .headers = {{"LINK", "</en/>; rel=alternate; hreflang=en-GB, </es/>; rel=\"alternate\"; hreflang=\"es-419\""}}});
      f.page({.url = "https://s.test/es/", .body = html("<img src='/logo.png' alt=''>"),
              .headers = {{"Link", "</es/>; rel=alternate; hreflang=es-419, </x/>; HREFLANG=de"}}});
      f.page({.url = "https://s.test/gb/", .body = html("<link rel=alternate hreflang=en_gb href='/gb/'>"
                                                      "<link rel=alternate hreflang=x-default href='/gb/'>"),
              .robots = "NOINDEX, follow"});
      f.page({.url = "https://s.test/file.pdf", .ctype = "application/pdf", .body = "%PDF",
              .headers = {{"Link", "<https://s.test/file.pdf>; rel=alternate; hreflang=de"}}});
      f.setting("gsc_days", "28");
      f.setting("source_ga4", "not connected");
    });
    auto db = core::sqlite::open_rw(bridge::ctx().RUNS + "/facts/crawl.sqlite");
    db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT)");
    const char* rows[][4] = {
        {"gsc", "page_country", "https://s.test/en/|gbr", R"({"clicks": 5})"},
        {"gsc", "page_country", "https://s.test/en/|gbr", R"({"clicks": "2"})"},
        {"gsc", "page_country", "https://s.test/en/|usa", R"({"clicks": 9})"},
        {"gsc", "page_country", "https://s.test/en/|atlantis", R"({"clicks": 100})"},
        {"ga4", "landing_country", "https://s.test/es/|MX", R"({"sessions": "3.7"})"},
        {"ga4", "landing_country", "https://s.test/es/|(not set)", R"({"sessions": 50})"},
    };
    for (auto& r : rows)
      db.run("INSERT INTO source_rows VALUES(?,?,?,?)", std::string(r[0]), std::string(r[1]), std::string(r[2]),
             std::string(r[3]));
  }
};

TEST_F(Facts, HreflangTypesAndImages) {
  Json f = bridge::page_facts("x/facts");
  EXPECT_EQ(f["pages"], 3);
  EXPECT_EQ(f["local"], Json::object());
  EXPECT_EQ(f["hreflang"]["https://s.test/en/"],
            Json::parse(R"([["en-GB","https://s.test/en/"],["fr","https://s.test/fr/"],
                            ["en-GB","https://s.test/en/"],["es-419","https://s.test/es/"]])"));
  EXPECT_EQ(f["hreflang"]["https://s.test/es/"], Json::parse(R"([["es-419","https://s.test/es/"]])"));
  EXPECT_EQ(f["hreflang"]["https://s.test/file.pdf"], Json::parse(R"([["de","https://s.test/file.pdf"]])"));
  EXPECT_EQ(f["schema"]["https://s.test/en/"], Json::array({"Organization", "WebSite", "Product"}));
  EXPECT_EQ(f["images"]["https://s.test/logo.png"], (Json{{"alt", "Logo"}, {"no_alt", 1}, {"pages", 2}}));
  EXPECT_TRUE(f["images"].contains("https://s.test/en/rel.png"));
  EXPECT_FALSE(f["images"].contains("https://s.test/d.png"));
  EXPECT_EQ(stop_message([] { bridge::page_facts(""); }), "no crawl named  in runs/");
}

TEST_F(Facts, TornCacheIsRebuilt) {
  const std::string file = bridge::ctx().RUNS + "/facts/page_facts.json";
  bridge::page_facts("facts");
  ASSERT_TRUE(fs::exists(file));
  core::fs::write_atomic(file, "{\"hreflang\": {\"ht");
  EXPECT_EQ(bridge::page_facts("facts")["pages"], 3);
  EXPECT_TRUE(core::json::try_parse(*core::fs::try_read(file)).is_object());
}

// Local-business summaries: the page's local JSON-LD nodes, at most ten,
// each as the local checks read it, from the rendered copy when there is one.
class LocalFacts : public ::testing::Test {
 protected:
  static constexpr const char* DENTIST =
      R"({"@type": "Dentist", "name": " Bright Teeth ", "telephone": "+1 555 0100", "url": "/contact/",)"
      R"( "address": {"@type": "PostalAddress", "streetAddress": "1 Main St", "addressLocality": "Springfield"},)"
      R"( "geo": {"latitude": "40.10", "longitude": -89.6},)"
      R"( "openingHoursSpecification": [{"dayOfWeek": "Monday", "opens": "09:00", "closes": "17:00"}]})";
  static std::string ld(const std::string& json) { return "<script type='application/ld+json'>" + json + "</script>"; }
  static void SetUpTestSuite() {
    std::string twelve = "[";
    for (int i = 0; i < 12; ++i) twelve += (i ? "," : "") + std::string(R"({"@type": "Store", "name": "n)") + std::to_string(i) + "\"}";
    twelve += "]";
    vekra_test::stored_crawl("localfacts", "https://biz.test/", [&](CrawlFixture& f) {
      f.page({.url = "https://biz.test/a/",
              .body = html(ld(std::string(R"({"@graph": [{"@type": "Organization", "name": "Org"}, )") + DENTIST +
                              R"(, {"@type": ["https://schema.org/Restaurant/"]}]})"))});
      f.page({.url = "https://biz.test/chain/", .body = html(ld(twelve))});
      f.page({.url = "https://biz.test/org/", .body = html(ld(R"({"@type": "Organization", "name": "Org"})"))});
      f.page({.url = "https://biz.test/late/", .body = html("<p>no markup</p>"),
              .rendered = html(ld(R"({"@type": "Bakery", "name": "Rendered"})"))});
    });
  }
};

TEST_F(LocalFacts, SummariesOfTheLocalNodes) {
  Json f = bridge::page_facts("localfacts");
  std::vector<std::string> keys;
  for (const auto& [k, v] : f.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"hreflang", "schema", "images", "local", "pages"}));
  const Json& local = f["local"];
  // Only pages with a local node are listed; the organisation is not one.
  ASSERT_EQ(local.size(), 3u) << local;
  EXPECT_FALSE(local.contains("https://biz.test/org/"));

  const Json& a = local["https://biz.test/a/"];
  ASSERT_EQ(a.size(), 2u) << a;
  std::vector<std::string> fields;
  for (const auto& [k, v] : a[0].items()) fields.push_back(k);
  EXPECT_EQ(fields, (std::vector<std::string>{"type", "name", "street", "locality", "region", "postal", "country",
                                              "address", "phone", "url", "lat", "lng", "has_hours", "req", "rec"}));
  EXPECT_EQ(a[0]["type"], "Dentist");
  EXPECT_EQ(a[0]["name"], "Bright Teeth");
  EXPECT_EQ(a[0]["street"], "1 Main St");
  EXPECT_EQ(a[0]["locality"], "Springfield");
  EXPECT_EQ(a[0]["phone"], "+1 555 0100");
  EXPECT_EQ(a[0]["url"], "https://biz.test/contact/");  // resolved against the page
  EXPECT_EQ(a[0]["lat"], "40.10");                       // as written
  EXPECT_EQ(a[0]["lng"], -89.6);
  EXPECT_EQ(a[0]["has_hours"], true);
  EXPECT_EQ(a[0]["req"], Json::array());
  EXPECT_EQ(a[0]["rec"], Json::array({"priceRange"}));
  // The summary is the local checks' own record of the node, cut to its keys.
  const Json full = checks::local::node_facts(Json::parse(DENTIST), "https://biz.test/a/").to_json();
  for (const auto& k : fields) EXPECT_EQ(a[0][k], full[k]) << k;
  // A type given as a full address counts by its short name; an empty node
  // misses both required members and every recommended one, the food
  // place's own included.
  EXPECT_EQ(a[1]["type"], "Restaurant");
  EXPECT_EQ(a[1]["req"], Json::array({"name", "address"}));
  EXPECT_EQ(a[1]["rec"], Json::array({"telephone", "url", "geo", "openingHoursSpecification", "priceRange", "menu",
                                      "servesCuisine"}));
  EXPECT_TRUE(a[1]["lat"].is_null());

  const Json& chain = local["https://biz.test/chain/"];
  ASSERT_EQ(chain.size(), 10u);
  EXPECT_EQ(chain[0]["name"], "n0");
  EXPECT_EQ(chain[9]["name"], "n9");
  EXPECT_EQ(local["https://biz.test/late/"][0]["name"], "Rendered");
}

TEST_F(LocalFacts, TheFileIsKeptWhileTheCrawlIsUnchanged) {
  const fs::path dir = fs::path(bridge::ctx().RUNS) / "localfacts";
  const fs::path file = dir / "page_facts.json";
  Json built = bridge::page_facts("localfacts");
  ASSERT_TRUE(core::json::parse(*core::fs::try_read(file)).contains("local"));
  const auto db_time = fs::last_write_time(dir / "crawl.sqlite");
  struct Case {
    const char* what;
    std::chrono::seconds offset;  // of the file's time against the database's
    bool with_local;
    bool kept;
  };
  const Case cases[] = {
      {"same time", std::chrono::seconds(0), true, true},
      {"newer", std::chrono::seconds(60), true, true},
      {"a second older", std::chrono::seconds(-1), true, false},
      {"newer, without local", std::chrono::seconds(60), false, false},
  };
  for (const auto& c : cases) {
    Json marked = Json::parse(R"({"hreflang": {}, "schema": {}, "images": {}, "local": {}, "pages": 99})");
    if (!c.with_local) marked.erase("local");
    core::fs::write_atomic(file, core::json::dumps(marked));
    fs::last_write_time(file, db_time + c.offset);
    Json got = bridge::page_facts("localfacts");
    EXPECT_EQ(got["pages"], c.kept ? 99 : 4) << c.what;
    if (!c.kept) {
      EXPECT_EQ(got, built) << c.what;
    }
  }
}

TEST_F(Facts, InternationalVersions) {
  Json a = bridge::international("facts");
  std::vector<std::string> codes;
  for (const auto& v : a["versions"]) codes.push_back(v["code"]);
  // Most pages first, then by code; the PDF declares itself in a header.
  ASSERT_EQ(codes, (std::vector<std::string>{"en-gb", "de", "es-419"}));
  const Json& en = a["versions"][0];
  // en-GB from a link element and the same from a header count once;
  // en_gb of /gb/ folds into the same version.
  EXPECT_EQ(en["region"], "GB");
  EXPECT_EQ(en["pages"], 2);
  EXPECT_EQ(en["indexable"], 1);
  EXPECT_EQ(en["urls"], Json::array({"https://s.test/en/", "https://s.test/gb/"}));
  EXPECT_EQ(en["clicks"], 16);
  EXPECT_EQ(en["clicks_by"], Json::parse(R"([["US",9],["GB",7]])"));
  EXPECT_EQ(en["own_clicks"], 7);
  EXPECT_EQ(en["own_sessions"], 0);
  const Json& es = a["versions"][2];
  EXPECT_EQ(es["region"], "");
  EXPECT_TRUE(es["own_clicks"].is_null());
  EXPECT_EQ(es["sessions"], 3);
  EXPECT_EQ(es["sessions_by"], Json::parse(R"([["MX",3]])"));
  EXPECT_EQ(a["gsc"], true);
  EXPECT_EQ(a["ga4"], true);
  EXPECT_EQ(a["days"], "28");
  EXPECT_EQ(a["ga4_said"], "not connected");
  EXPECT_EQ(a["gsc_said"], "");
  EXPECT_EQ(bridge::vekra_crawl_normalize("mailto:a@b.c"), "mailto:a@b.c");
}

}  // namespace
