/*
 * Runs the crawl reports on small crawls stored by the tests themselves and checks both the
 * answers and the files written. A test that needs a crawl builds it through a CrawlFixture
 * callback, may then edit its crawl.sqlite directly, and calls the report with the runs folder and
 * the crawl's name. The crawls share that folder, so their names must differ between tests. Files
 * are read back with python3, xmllint and sqlite3, which have to be installed, so that a mistake
 * in the program's own readers cannot hide one in its writers. Tests whose reports write downloads
 * use the Downloads fixture.
 */
#include "vekra_reports/vekra_reports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "tests/fixtures/crawl_runs.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;
using vekra_test::FixturePage;
using vekra_test::stop_message;

// The test program's crawls and data folders (read once main has made them).
std::string runs() { return vekra_test::runs_dir(); }

// A crawl of 200 HTML pages named by letters and followed links between them.
fs::path graph_crawl(const std::string& name, const std::vector<std::string>& pages,
                     const std::vector<std::pair<std::string, std::string>>& links,
                     const std::function<void(CrawlFixture&)>& more = {}) {
  // Each body holds the page's own name, so no two pages have the same content. The callback comes
  // last and can add pages and links that the short names cannot express, such as other content
  // types or rel values.
  return vekra_test::stored_crawl(name, "https://g.test/", [&](CrawlFixture& f) {
    for (const auto& p : pages) f.page({.url = "https://g.test/" + p, .body = "<p>" + p + "</p>"});
    for (const auto& [a, b] : links) f.link("https://g.test/" + a, "https://g.test/" + b);
    if (more) more(f);
  });
}

// Calling this also makes link_score write or remove link_score.json, which some tests look at
// afterwards. Every scored URL must start with the g.test prefix, since its length is cut off
// without a look at the text.
std::map<std::string, int> scores_of(const std::string& run) {
  std::map<std::string, int> out;
  for (const auto& [u, s] : vekra_reports::link_score(runs(), run))
    out[u.substr(std::string("https://g.test/").size())] = s;
  return out;
}

// Downloads go to a folder of the test's own.
class Downloads : public ::testing::Test {
 protected:
  // The variable holds for the whole process, so TearDown has to unset it, or a later test without
  // this fixture would write into this folder.
  void SetUp() override {
    dir = vekra_test::fresh_dir("downloads");
    setenv("VEKRA_DOWNLOADS", dir.c_str(), 1);
  }
  void TearDown() override { unsetenv("VEKRA_DOWNLOADS"); }
  fs::path dir;
};

// Python's csv module reads the file back: rows as JSON lists.
Json python_csv(const std::string& path, bool bom) {
  // The utf-8-sig codec takes the byte order mark off; read as plain utf-8 it would stay at the
  // front of the first header cell. The empty newline argument leaves line breaks inside quoted
  // cells to the csv module.
  auto r = vekra_test::tool({"python3", "-c",
                             "import csv, json, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], newline='', encoding=sys.argv[2])))\n"
                             "print(json.dumps(rows))",
                             path, bom ? "utf-8-sig" : "utf-8"});
  // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that return
  // void.
  EXPECT_EQ(r.code, 0) << r.err;
  return Json::parse(r.out);
}

// ---- Link score ----

TEST(LinkScore, WorkedGraphs) {
  using S = std::map<std::string, int>;
  struct Case {
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, std::string>> links;
    S want;
  };
  // In each graph the lowest score is 1 and the highest 100, which the file check below relies on.
  // The last graph is the first one with repeated rows and self links added, and expects the same
  // scores.
  const Case cases[] = {
      {{"A", "B", "C"}, {{"A", "B"}, {"B", "C"}}, S{{"A", 1}, {"B", 65}, {"C", 100}}},
      {{"A", "B", "C"}, {{"A", "B"}, {"A", "C"}, {"B", "C"}, {"C", "A"}}, S{{"A", 96}, {"B", 1}, {"C", 100}}},
      {{"H", "P1", "P2", "P3"},
       {{"H", "P1"}, {"H", "P2"}, {"H", "P3"}, {"P1", "H"}, {"P2", "H"}, {"P3", "H"}},
       S{{"H", 100}, {"P1", 1}, {"P2", 1}, {"P3", 1}}},
      // Ten rows of one pair weigh as one; a self link counts for nothing.
      {{"A", "B", "C"},
       {{"A", "B"}, {"A", "B"}, {"A", "B"}, {"A", "A"}, {"B", "B"}, {"B", "C"}, {"B", "C"}},
       S{{"A", 1}, {"B", 65}, {"C", 100}}},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each graph gets a crawl of its own, score-0 to score-3, so no case reads the file of
    // another.
    const std::string name = "score-" + std::to_string(i++);
    graph_crawl(name, c.pages, c.links);
    // This has to come before the python3 check, because it is this call that writes the file.
    EXPECT_EQ(scores_of(name), c.want) << name;
    // The file holds the same map, read back by an independent JSON reader.
    auto r = vekra_test::tool(
        {"python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1])); print(len(d), min(d.values()), max(d.values()))",
         runs() + "/" + name + "/link_score.json"});
    // The script prints the number of entries, the lowest and the highest score: "3 1 100" for the
    // chain, "4 1 100" for the star with its hub and three pages.
    EXPECT_EQ(core::text::strip(r.out), std::to_string(c.want.size()) + " 1 100") << name;
  }
}

TEST(LinkScore, FlatEmptyAndLinksThatDoNotCount) {
  const std::string file = runs() + "/flat/link_score.json";
  // Two pages that link only to each other score the same, so there is nothing to rank.
  graph_crawl("flat", {"A", "B"}, {{"A", "B"}, {"B", "A"}});
  // Put there first so that its removal can be seen; without it the check for a missing file would
  // pass even if nothing were removed.
  core::fs::write_atomic(file, "{}");
  EXPECT_TRUE(vekra_reports::link_score(runs(), "flat").empty());
  EXPECT_FALSE(fs::exists(file));  // flat scores remove the file
  // No 200 HTML page: the answer is empty and the file stays.
  vekra_test::stored_crawl("no-pages", "https://g.test/",
                           [](CrawlFixture& f) { f.page({.url = "https://g.test/x", .status = 404, .body = "x"}); });
  // Stands for the scores of an earlier run. In contrast to the flat case, a crawl with no page to
  // score must leave it alone.
  core::fs::write_atomic(runs() + "/no-pages/link_score.json", "{\"kept\": 1}");
  EXPECT_TRUE(vekra_reports::link_score(runs(), "no-pages").empty());
  EXPECT_TRUE(fs::exists(runs() + "/no-pages/link_score.json"));
  // Nofollow in any case, a null rel, a non-HTML or non-200 end: no link.
  graph_crawl("uncounted", {"A", "B", "C"}, {{"A", "B"}, {"B", "C"}}, [](CrawlFixture& f) {
    f.page({.url = "https://g.test/img", .ctype = "image/png", .body = "png"});
    // The upper-case type with a charset shows that the content type is compared without regard to
    // case and by its beginning.
    f.page({.url = "https://g.test/D", .ctype = "TEXT/HTML; charset=UTF-8", .body = "<p>D</p>"});
    f.link("https://g.test/C", "https://g.test/A", "NoFollow");
    f.link("https://g.test/C", "https://g.test/img");
    f.link("https://g.test/B", "https://g.test/D");
  });
  {
    // Inserted with SQL to get a rel that is NULL, not an empty text.
    auto db = core::sqlite::open_rw(runs() + "/uncounted/crawl.sqlite");
    db.exec("INSERT INTO links(src,dst,anchor,rel) VALUES('https://g.test/C','https://g.test/A','a',NULL)");
  }
  auto s = scores_of("uncounted");
  EXPECT_EQ(s.size(), 4u);  // D counts as HTML; the image does not
  // Both links from C to A must be ignored, the one with NoFollow and the one with a NULL rel. If
  // either counted, A would no longer be the page without inlinks.
  EXPECT_EQ(s["A"], 1);
  // An independent recount of the followed links between pages.
  auto r =
      vekra_test::tool({"sqlite3", runs() + "/uncounted/crawl.sqlite",
                        "SELECT count(DISTINCT src||' '||dst) FROM links WHERE rel NOT LIKE '%nofollow%' AND src!=dst "
                        "AND src IN (SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%') "
                        "AND dst IN (SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%')"});
  // The three are A to B, B to C and B to D. SQLite's LIKE ignores ASCII case, so NoFollow and
  // TEXT/HTML are matched, and NOT LIKE on a NULL rel yields NULL, which drops that row as well.
  EXPECT_EQ(core::text::strip(r.out), "3");
}

TEST(LinkScore, TwoWritersAndAReaderNeverMeetAPartialFile) {
  std::vector<std::string> pages;
  std::vector<std::pair<std::string, std::string>> links;
  // Since 7 and 300 share no factor, the first link gives each page exactly one inlink. The second
  // adds links from all the others to p0, so the scores are not flat; flat scores would remove the
  // file the reader waits for.
  for (int i = 0; i < 300; ++i) {
    pages.push_back("p" + std::to_string(i));
    links.emplace_back("p" + std::to_string(i), "p" + std::to_string((i * 7 + 1) % 300));
    links.emplace_back("p" + std::to_string(i), "p0");
  }
  graph_crawl("writers", pages, links);
  const std::string file = runs() + "/writers/link_score.json";
  // The first run is made before the threads start, so the file exists by the time the reader
  // opens it.
  vekra_reports::link_score(runs(), "writers");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      if (auto t = core::fs::try_read(file)) {
        // A file caught half written would not parse to an object. A failed read is not counted as
        // bad, only content that is wrong.
        if (!core::json::try_parse(*t).is_object()) ++bad;
        ++reads;
      }
    }
  });
  std::thread w1([] {
    for (int i = 0; i < 10; ++i) vekra_reports::link_score(runs(), "writers");
  });
  std::thread w2([] {
    for (int i = 0; i < 10; ++i) vekra_reports::link_score(runs(), "writers");
  });
  w1.join();
  w2.join();
  // The flag is set only after both writers have joined, so the reader runs during all twenty
  // writes. It must be joined before the counters are checked and before it goes out of scope, as
  // destroying a joinable std::thread ends the program.
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_GT(reads, 0);
  // Writing under a temporary name and renaming must leave no .tmp file behind, even with two
  // writers at once.
  for (const auto& e : fs::directory_iterator(runs() + "/writers"))
    EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

// ---- Graph ----

TEST(Graph, LimitsAndNodes) {
  vekra_test::stored_crawl("graph", "https://g.test/", [](CrawlFixture& f) {
    // Sixty pages are more than the smallest limit of 50, so a limit that is raised to 50 can be
    // told from one that shows everything.
    for (int i = 0; i < 60; ++i) f.page({.url = "https://g.test/p" + std::to_string(i), .body = "<p>x</p>"});
    f.page({.url = "https://g.test/logo.png", .ctype = "image/png", .body = "png"});
    f.page({.url = "https://g.test/gone", .status = 404, .ctype = "image/png", .body = "no"});
    // Three rows between the same two pages: the count expected for p1 below is 2, so rows are
    // counted one by one here, and the nofollow row is left out.
    f.link("https://g.test/p0", "https://g.test/p1");
    f.link("https://g.test/p0", "https://g.test/p1");
    f.link("https://g.test/p0", "https://g.test/p1", "nofollow");
  });
  {
    auto db = core::sqlite::open_rw(runs() + "/graph/crawl.sqlite");
    // Depth and origin are set by hand to get one page at the start, one found from a page in the
    // graph and one found from an address outside it.
    db.exec("UPDATE urls SET depth=0 WHERE url='https://g.test/p0'");
    db.exec("UPDATE urls SET discovered_from='https://g.test/p0' WHERE url='https://g.test/p1'");
    db.exec("UPDATE urls SET discovered_from='https://g.test/elsewhere' WHERE url='https://g.test/p2'");
  }
  // Anything below 50 is raised to 50, true included, and a limit above the total shows all 61. A
  // number in a string is accepted, and 1e300 must not overflow on its way to an integer.
  const std::pair<Json, size_t> limits[] = {
      {Json(10), 50},   {Json(10000), 61}, {Json(120.9), 61}, {Json(-5), 50},
      {Json("55"), 55}, {Json(1e300), 61}, {Json(0), 50},     {Json(true), 50},
  };
  for (const auto& [limit, shown] : limits)
    EXPECT_EQ(vekra_reports::graph(runs(), "graph", limit)["shown"], shown) << limit;
  // Text that is no number is an error, not a silent default.
  EXPECT_THROW(vekra_reports::graph(runs(), "graph", Json("lots")), core::Error);
  Json g = vekra_reports::graph(runs(), "graph");
  EXPECT_EQ(g["total"], 61);  // 60 pages and the 404 image; the good image is a resource
  EXPECT_EQ(g["resources"], 1);
  EXPECT_EQ(g["with_resources"], false);
  // A node is a list: URL, depth, status, kind, inlinks, the position of the page it was found
  // from, and that page's address when it is not in the graph. Being first matters, since p1 must
  // point to position 0.
  EXPECT_EQ(g["nodes"][0], Json::parse(R"(["https://g.test/p0", 0, 200, "html", 0, -1, ""])"));
  // Without these flags the loop would pass when p1 or p2 is missing, as its checks would simply
  // not run.
  bool saw_p1 = false, saw_p2 = false;
  for (const auto& n : g["nodes"]) {
    if (n[0] == "https://g.test/p1") {
      saw_p1 = true;
      EXPECT_EQ(n[4], 2);  // two followed rows, the nofollow one not
      EXPECT_EQ(n[5], 0);
    }
    if (n[0] == "https://g.test/p2") {
      saw_p2 = true;
      // The origin is not among the nodes, so the position is -1 and the address is given as text
      // instead.
      EXPECT_EQ(n[5], -1);
      EXPECT_EQ(n[6], "https://g.test/elsewhere");
    }
    if (n[0] == "https://g.test/gone") {
      EXPECT_EQ(n[3], "other");
    }
  }
  EXPECT_TRUE(saw_p1 && saw_p2);
  // With resources switched on the good image joins the 61 nodes.
  EXPECT_EQ(vekra_reports::graph(runs(), "graph", 2500, true)["total"], 62);
}

// ---- Sitemaps ----

TEST_F(Downloads, SitemapFilesSplitAt50000AndValidate) {
  const fs::path xsd = vekra_test::source_dir() / "engine/audit/vekra_reports/testdata/sitemap.xsd";
  // 50,000 is the most URLs the sitemap protocol allows in one file. One more must give three
  // files: an index and two sitemaps with 50,000 and 1 URLs.
  for (int n : {50000, 50001}) {
    const std::string name = "sitemap-" + std::to_string(n);
    vekra_test::stored_crawl(name, "https://www.map.test:8080/", [&](CrawlFixture& f) {
      // The fixture is finished first, and the rows then go straight into the database, which
      // spares making 50,000 pages one by one.
      f.finish();
      auto db = core::sqlite::open_rw((fs::path(runs()) / name / "crawl.sqlite").string());
      // One transaction around the inserts; otherwise SQLite would commit after every row, which
      // is far slower.
      core::sqlite::Transaction t(db);
      auto st = db.prepare("INSERT INTO responses(url,status,content_type,body_hash) VALUES(?,200,'text/html','')");
      for (int i = 0; i < n; ++i) {
        // The query string has an ampersand, which must come out escaped in the XML. The reset
        // after each run makes the prepared statement ready for the next binding.
        st.bind_all("https://map.test/p" + std::to_string(i) + "?a=1&b=2");
        st.run();
        st.reset();
      }
      t.commit();
    });
    Json a = vekra_reports::sitemap_file(runs(), name, Json::object());
    EXPECT_EQ(a["urls"], n);
    EXPECT_EQ(a["html_200"], n);
    EXPECT_EQ(a["files"].size(), n == 50000 ? 1u : 3u);
    for (const auto& f : a["files"]) {
      // The schema check covers every file, so the index is validated as well as the sitemaps.
      auto r = vekra_test::tool({"xmllint", "--noout", "--schema", xsd.string(), f["path"].get<std::string>()});
      EXPECT_EQ(r.code, 0) << r.err;
    }
    if (n == 50001) {
      // The index comes first in the list and reports 0 URLs, because it lists files and no pages.
      EXPECT_EQ(a["files"][0]["urls"], 0);
      EXPECT_EQ(a["files"][1]["urls"], 50000);
      EXPECT_EQ(a["files"][2]["urls"], 1);
      const std::string name2 = a["files"][2]["name"];
      EXPECT_EQ(name2.substr(0, 22), "sitemap-map.test_8080-");
      EXPECT_EQ(name2.substr(name2.size() - 6), "-2.xml");
      auto index = core::fs::read_file(a["files"][0]["path"].get<std::string>());
      // The index must give each sitemap's address on the site itself, port included, not its path
      // on this computer.
      EXPECT_NE(index.find("<loc>https://map.test:8080/" + a["files"][1]["name"].get<std::string>() + "</loc>"),
                std::string::npos);
      // Sitemap elements are in a default namespace, where a plain //url finds nothing, so the
      // XPath compares local names.
      auto r = vekra_test::tool(
          {"xmllint", "--xpath", "count(//*[local-name()='url'])", a["files"][1]["path"].get<std::string>()});
      EXPECT_EQ(core::text::strip(r.out), "50000");
      EXPECT_NE(core::fs::read_file(a["files"][2]["path"].get<std::string>()).find("?a=1&amp;b=2</loc>"),
                std::string::npos);
    }
  }
}

TEST_F(Downloads, SitemapLeavesOutAndLastModified) {
  vekra_test::stored_crawl("sitemap-rules", "https://s.test/", [](CrawlFixture& f) {
    f.page({.url = "https://s.test/a", .body = "x", .canonical = "https://s.test/a/"});
    f.page({.url = "https://s.test/b", .body = "x", .canonical = "https://S.test/b"});
    // Has two reasons to be left out but is counted once, as noindex. Together with d and e it
    // makes the three expected below.
    f.page({.url = "https://s.test/c", .body = "x", .canonical = "https://s.test/z", .robots = "NOINDEX, FOLLOW"});
    f.page({.url = "https://s.test/d", .body = "x", .robots = "none"});
    // The directive comes from a response header, behind a crawler's name and in mixed case, and
    // still counts as noindex.
    f.page({.url = "https://s.test/e", .body = "x", .headers = {{"X-Robots-Tag", "googlebot: NoIndex"}}});
    // The first of the two headers decides, and its date is converted to UTC: 23:28 at -0500 on 21
    // October is 04:28 on the 22nd.
    f.page({.url = "https://s.test/f",
            .body = "x",
            .headers = {{"Last-Modified", "Wed, 21 Oct 2015 23:28:00 -0500"},
                        {"Last-Modified", "Thu, 01 Jan 2015 00:00:00 GMT"}}});
    f.page({.url = "https://s.test/g", .body = "x", .headers = {{"Last-Modified", "yesterday"}}});
    f.page({.url = "https://s.test/deep", .body = "x"});
  });
  {
    auto db = core::sqlite::open_rw(runs() + "/sitemap-rules/crawl.sqlite");
    db.exec("UPDATE urls SET depth=4 WHERE url='https://s.test/deep'");
    // Depth 3 is within a limit of 3; only the page at depth 4 counts as too deep.
    db.exec("UPDATE urls SET depth=3 WHERE url='https://s.test/a'");
  }
  // The options also arrive as a string and as the number 1, and must work like 3 and true.
  Json a = vekra_reports::sitemap_file(runs(), "sitemap-rules", Json{{"max_depth", "3"}, {"lastmod", 1}});
  // One, three and one make five pages left out of eight, which fits the three URLs checked next.
  EXPECT_EQ(a["left_out"], Json::parse(R"({"canonical to another URL": 1, "noindex": 3, "crawl depth above 3": 1})"));
  EXPECT_EQ(a["urls"], 3);
  const std::string text = core::fs::read_file(a["files"][0]["path"].get<std::string>());
  EXPECT_NE(text.find("<loc>https://s.test/f</loc><lastmod>2015-10-22</lastmod></url>"), std::string::npos);
  // An unreadable date costs the page its lastmod but not its place in the sitemap.
  EXPECT_NE(text.find("<loc>https://s.test/g</loc></url>"), std::string::npos);
  // rfind with position 0 looks at the start only, so a result of 0 means that the text begins
  // with this line.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_EQ(stop_message([] {
              vekra_reports::sitemap_file(runs(), "sitemap-rules", Json{{"max_depth", "x"}});
            }).rfind("max_depth", 0),
            0u);
  vekra_test::stored_crawl("sitemap-none", "https://s.test/", [](CrawlFixture& f) {
    f.page({.url = "https://s.test/", .body = "x", .robots = "noindex"});
  });
  // With nothing to list the report stops with a message instead of writing an empty sitemap.
  EXPECT_EQ(stop_message([] { vekra_reports::sitemap_file(runs(), "sitemap-none", Json::object()); }),
            "no indexable HTML page in this crawl to list");
}

TEST_F(Downloads, SitemapLastModifiedForms) {
  // The second form lacks weekday and seconds and is still read. The third crosses into a new year
  // in UTC: 23:30 at -0100 is 00:30 on 1 January. The ISO date, the day 32 and the empty value
  // give no date.
  const std::pair<const char*, const char*> forms[] = {
      {"Wed, 21 Oct 2015 23:28:00 GMT", "2015-10-21"},
      {"21 Oct 2015 23:28 +0100", "2015-10-21"},
      {"Thu, 31 Dec 2015 23:30:00 -0100", "2016-01-01"},
      {"2015-10-21", ""},
      {"Wed, 32 Oct 2015 23:28:00 GMT", ""},
      {"", ""},
  };
  vekra_test::stored_crawl("sitemap-dates", "https://s.test/", [&](CrawlFixture& f) {
    int i = 0;
    for (auto [value, date] : forms)
      f.page({.url = "https://s.test/" + std::to_string(i++), .body = "x", .headers = {{"Last-Modified", value}}});
  });
  Json a = vekra_reports::sitemap_file(runs(), "sitemap-dates", Json{{"lastmod", true}});
  const std::string text = core::fs::read_file(a["files"][0]["path"].get<std::string>());
  int i = 0;
  for (auto [value, date] : forms) {
    const std::string loc = "<loc>https://s.test/" + std::to_string(i++) + "</loc>";
    // The closing url tag is part of the expected text, so a lastmod that should not be there
    // breaks the match; searching for the loc alone would not notice it.
    const std::string want = loc + (*date ? std::string("<lastmod>") + date + "</lastmod>" : std::string()) + "</url>";
    EXPECT_NE(text.find(want), std::string::npos) << value;
  }
}

// ---- Two crawls side by side ----

TEST(Compare, PathKeysWordsAndSimilarity) {
  // Scheme and host are dropped so that pages of two sites can be paired. Trailing slashes, the
  // fragment and an empty query go too, while a real query and the letter case stay.
  const std::pair<const char*, const char*> keys[] = {
      {"https://a.test/shop/", "/shop"}, {"https://a.test/shop//", "/shop"},  {"https://a.test/", "/"},
      {"https://a.test", "/"},           {"http://b.test/a?b=1#f", "/a?b=1"}, {"https://a.test/a?", "/a"},
      {"https://a.test/Shop", "/Shop"},
  };
  for (auto [u, k] : keys) EXPECT_EQ(vekra_reports::path_key(u), k) << u;
  using W = std::set<std::string>;
  // The literal is broken after \x9C because a hex escape takes in every hex digit that follows,
  // and the b and e of the next word are such digits. The accented letters are no word characters
  // here, so "ber" and "caf" remain, while the numbers and "page" are dropped.
  EXPECT_EQ(vekra_reports::toks("\xC3\x9C"
                                "ber uns \xE2\x80\x93 Caf\xC3\xA9 & Bistro 2024 | Page 2"),
            (W{"ber", "uns", "caf", "bistro"}));
  // The language code, the numbers, "to" and the file extension go, and the words that describe
  // the page stay.
  EXPECT_EQ(vekra_reports::toks("/en/blog/2019/10/how-to-bake-bread.html"), (W{"blog", "how", "bake", "bread"}));
  // Percent escapes are not decoded, so their hex digits come out as words of their own.
  EXPECT_EQ(vekra_reports::toks("/caf%C3%A9-menu/"), (W{"caf", "c3", "a9", "menu"}));
  // Two words are shared out of four different ones: 2 / 4 = 0.5. An empty set gives 0.
  EXPECT_DOUBLE_EQ(vekra_reports::sim(W{"a", "b", "c"}, W{"b", "c", "d"}), 0.5);
  EXPECT_EQ(vekra_reports::sim(W{"a"}, W{}), 0.0);
  vekra_reports::CrawlPage p;
  // "none" means noindex and nofollow together, so it counts, and spaces and case make no
  // difference. "nofollow" alone does not keep a page out of the index.
  const std::pair<const char*, bool> robots[] = {
      {"index, NOINDEX", true}, {"  none ", true}, {"index, follow", false}, {"nofollow", false}, {"", false}};
  for (auto [text, want] : robots) {
    p.robots = text;
    EXPECT_EQ(vekra_reports::noidx(p), want) << text;
  }
}

TEST_F(Downloads, RedirectMapMatchesChecksAndWritesCsv) {
  // Each old page ends in a different way: the same path, a closest match by words, only a folder
  // in common, and nothing alike.
  vekra_test::stored_crawl("old-site", "https://old.test/", [](CrawlFixture& f) {
    f.page({.url = "https://old.test/shop/", .body = "<title>Shop</title>"});
    f.page({.url = "https://old.test/blog/bake-sourdough-bread", .body = "<title>Bake sourdough bread</title>"});
    f.page({.url = "https://old.test/shop/old-thing", .body = "<title>=Zzz qqq</title>"});
    f.page({.url = "https://old.test/x/y", .body = "<title>Nothing alike</title>"});
  });
  vekra_test::stored_crawl("new-site", "https://new.test/", [](CrawlFixture& f) {
    f.page({.url = "https://new.test/shop", .body = "<title>Store</title>"});
    f.page({.url = "https://new.test/recipes/sourdough-bread", .body = "<title>Sourdough bread, baked</title>"});
  });
  vekra_test::stored_crawl("check-site", "https://old.test/", [](CrawlFixture& f) {
    f.page({.url = "https://old.test/shop/",
            .status = 301,
            .ctype = "text/html",
            .redirect_to = "https://new.test/shop/"});
    // This redirect passes through /hop before it reaches the new address, which gives the two
    // hops in the result.
    f.page({.url = "https://old.test/blog/bake-sourdough-bread", .status = 301, .redirect_to = "https://old.test/hop"});
    f.page({.url = "https://old.test/hop", .status = 301, .redirect_to = "https://new.test/recipes/sourdough-bread"});
    f.page({.url = "https://new.test/recipes/sourdough-bread", .body = "x"});
    f.page({.url = "https://new.test/shop/", .body = "y"});
    f.page({.url = "https://old.test/shop/old-thing", .body = "still here"});
  });
  EXPECT_EQ(stop_message([] { vekra_reports::site_compare(runs(), "redirects", "old-site", Json::object()); }),
            "choose the other crawl");
  Json a = vekra_reports::site_compare(runs(), "redirects", "old-site",
                                       Json{{"other", "new-site"}, {"verify", "check-site"}});
  ASSERT_EQ(a["rows"].size(), 4u);
  const Json& rows = a["rows"];
  EXPECT_EQ(rows[0]["old"], "https://old.test/blog/bake-sourdough-bread");
  EXPECT_EQ(rows[0]["new"], "https://new.test/recipes/sourdough-bread");
  EXPECT_EQ(rows[0]["how"].get<std::string>().rfind("closest ", 0), 0u);
  EXPECT_EQ(rows[0]["live"], "ok, 2 hops");
  EXPECT_EQ(rows[1]["how"], "same path");
  EXPECT_EQ(rows[1]["live"], "ok");
  // The redirect ends at /shop/ while the new crawl's page is /shop, and it still counts as ok, so
  // a trailing slash does not make it a wrong target.
  EXPECT_EQ(rows[1]["live_target"], "https://new.test/shop/");
  EXPECT_EQ(rows[2]["how"], "no match: closest folder");
  EXPECT_EQ(rows[2]["new"], "https://new.test/shop");
  EXPECT_EQ(rows[2]["live"], "no redirect (status 200)");
  EXPECT_EQ(rows[3]["old"], "https://old.test/x/y");
  EXPECT_EQ(rows[3]["how"], "no match");
  EXPECT_EQ(rows[3]["live"], "not in the check crawl");
  // The key is left out altogether, not set to null or an empty text, when the check crawl does
  // not have the page.
  EXPECT_FALSE(rows[3].contains("live_target"));
  // The tally puts "ok, 2 hops" together with "ok", so it shows two although the rows read
  // differently.
  EXPECT_EQ(a["live"], Json::parse(R"j({"ok": 2, "no redirect (status 200)": 1, "not in the check crawl": 1})j"));
  EXPECT_EQ(a["old"], "old.test");
  Json csv = python_csv(a["file"], true);
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_EQ(csv[0], Json::parse(R"(["Old URL","New URL","Match","Confidence","Score","Live redirect","Live target"])"));
  // The header is row 0, so csv[2] is the same-path match of rows[1] and csv[4] the unmatched
  // rows[3]. A full score is written as a float and a missing match as a plain 0.
  EXPECT_EQ(csv[2][4], "1.0");
  EXPECT_EQ(csv[4][4], "0");
  EXPECT_EQ(core::fs::read_file(a["file"].get<std::string>()).substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(Downloads, DifferenceReport) {
  vekra_test::stored_crawl("diff-a", "https://d.test/", [](CrawlFixture& f) {
    // The spaces around this title must not make a difference to the other crawl, so /same gives
    // no row.
    f.page({.url = "https://d.test/same", .body = "<title> Same </title>"});
    f.page({.url = "https://d.test/p", .body = "<title>Old</title>", .canonical = "https://d.test/p"});
    f.page({.url = "https://d.test/gone", .body = "x"});
    // An image that failed in one crawl only. It must not show up as a page missing from the
    // other.
    f.page({.url = "https://d.test/img.png", .status = 404, .ctype = "image/png", .body = "x"});
  });
  vekra_test::stored_crawl("diff-b", "https://d.test/", [](CrawlFixture& f) {
    f.page({.url = "https://d.test/same", .body = "<title>Same</title>"});
    f.page(
        {.url = "https://d.test/p", .status = 404, .body = "<title>=cmd|' /C calc'!A0</title>", .robots = "noindex"});
    // The 200 HTML page of a shared path key speaks for it, not the redirect.
    f.page({.url = "https://d.test/new", .body = "<title>New</title>"});
    f.page({.url = "https://d.test/new/", .status = 301, .ctype = "", .redirect_to = "https://d.test/new"});
  });
  // Only the last part of the given path is used as the crawl's name, as the answer's "b" shows.
  Json a = vekra_reports::site_compare(runs(), "diff", "diff-a", Json{{"other", "x/diff-b"}});
  EXPECT_EQ(a["a"], "diff-a");
  EXPECT_EQ(a["b"], "diff-b");
  // /same and /p are in both crawls; the pages found in one only are not paired.
  EXPECT_EQ(a["paired"], 2);
  std::vector<std::string> what;
  for (const auto& r : a["rows"]) what.push_back(r["path"].get<std::string>() + " " + r["what"].get<std::string>());
  EXPECT_EQ(what, (std::vector<std::string>{"/gone only in A", "/new only in B", "/p status", "/p noindex",
                                            "/p canonical", "/p title"}));
  // /new and /new/ share a path key, and the status shown is that of the page, not the 301 of the
  // redirect.
  EXPECT_EQ(a["rows"][1]["b"], "200");
  Json csv = python_csv(a["file"], true);
  ASSERT_EQ(csv.size(), 7u);
  EXPECT_EQ(csv[0], Json::parse(R"(["Path","Difference","diff-a","diff-b"])"));
  EXPECT_EQ(csv[6][3], "'=cmd|' /C calc'!A0");  // a formula is text in the file
  // The leading apostrophe belongs to the CSV alone; the answer keeps the title as it is on the
  // page.
  EXPECT_EQ(a["rows"][5]["b"], "=cmd|' /C calc'!A0");
}

// ---- External links ----

// A site whose address names a port is that server alone: its host on another
// port (open or closed) is another site; without a port, the host's default
// ports are the site's own.
TEST_F(Downloads, ExternalLinksToAnotherPortOfTheSameHost) {
  struct Case {
    const char* name;
    const char* start;
    std::vector<std::string> links;
    std::vector<std::string> external;
  } cases[] = {
      {"a port",
       "http://127.0.0.1:8123/",
       {"http://127.0.0.1:8123/b", "http://127.0.0.1:9/closed", "https://127.0.0.1/x", "http://127.0.0.1:8123/c"},
       {"http://127.0.0.1:9/closed", "https://127.0.0.1/x"}},
      {"no port",
       "http://site.test/",
       {"https://site.test/b", "http://site.test:80/c", "http://site.test:8080/admin", "http://www.site.test/d"},
       {"http://site.test:8080/admin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The crawl's name comes from the first letter of the case's name: "a port" gives port-a, the
    // other port-b.
    const std::string run = std::string("port-") + (c.name[0] == 'a' ? "a" : "b");
    vekra_test::stored_crawl(run, c.start, [&](CrawlFixture& f) {
      f.page({.url = c.start, .body = "x"});
      for (const auto& l : c.links) f.link(c.start, l);
    });
    const Json a = vekra_reports::external_report(runs(), run, Json::object());
    std::vector<std::string> got;
    for (const auto& u : a["urls"]) got.push_back(u["url"].get<std::string>());
    // The order of the report is not what is tested here, so both lists are compared sorted; the
    // expected ones have to be written in sorted order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.external);
    EXPECT_EQ(a["total"], c.external.size());
  }
}

// Whether the crawl checked its links to other sites: a link check that
// found this computer offline checked none, and says why, whatever the
// switch; no address of it is broken.
TEST_F(Downloads, ExternalLinksCheckedOrNot) {
  struct Case {
    const char* name;
    const char* external;  // the setting
    const char* offline;   // why the check found nothing to check, or empty
    bool checked;
  } cases[] = {
      {"checked", "yes", "", true},
      {"not asked", "no", "", false},
      {"offline", "yes", "this computer has no network", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two letters of the case name tell the crawls apart, so a new case needs a
    // different pair.
    const std::string run = std::string("ext-") + c.name[0] + c.name[1];
    vekra_test::stored_crawl(run, "https://site.test/", [&](CrawlFixture& f) {
      f.page({.url = "https://site.test/", .body = "x"});
      f.link("https://site.test/", "https://out.test/a");
      f.setting("external", c.external);
      // The setting is left unwritten when there is no reason, so the first two cases also cover a
      // crawl that does not have it.
      if (*c.offline) f.setting("external_offline", c.offline);
    });
    const Json a = vekra_reports::external_report(runs(), run, Json::object());
    EXPECT_EQ(a["checked"], c.checked);
    EXPECT_EQ(a["offline"], c.offline);
    // The link has no stored result in any of the cases, so it is unchecked even where the crawl
    // did check its external links.
    EXPECT_EQ(a["kinds"], Json::parse(R"({"unchecked": 1})"));
  }
}

// A crawl whose link check ran offline before the check said so in its
// settings: every address asked failed its name look-up and no name
// resolved, so none was checked. Fewer hosts than the check asks before it
// stops, or one host answering, leave the failures broken. The crawl is read,
// never written.
TEST_F(Downloads, ExternalLinksOfAnOfflineCrawlOfEarlierVersionsAreNotChecked) {
  const std::string lookup = "NameResolutionError: Could not resolve host: ";
  struct Case {
    const char* name;
    int hosts;          // hosts whose names did not resolve
    // Three states in one pointer: null adds no further host, an empty text one that answered, and
    // other text one that failed with that error.
    const char* other;  // the error of one more host's address: "" answered, null none
    bool checked;
    Json kinds;
  } cases[] = {
      {"five hosts, none resolved", 5, nullptr, false, Json::parse(R"({"unchecked": 5})")},
      {"four hosts", 4, nullptr, true, Json::parse(R"({"error": 4})")},
      {"one host answered", 5, "", true, Json::parse(R"({"error": 5, "success": 1})")},
      {"one host refused the connection", 5, "ConnectionError: Connection refused", true,
       Json::parse(R"({"error": 6})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the array is the case's index. This works only because c is a
    // reference; a copy would have an unrelated address.
    const std::string run = "old-offline-" + std::to_string(&c - cases);
    vekra_test::stored_crawl(run, "https://site.test/", [&](CrawlFixture& f) {
      f.page({.url = "https://site.test/", .body = "x"});
      f.setting("external", "yes");
      for (int i = 0; i < c.hosts; ++i) {
        const std::string host = "h" + std::to_string(i) + ".test", u = "https://" + host + "/";
        f.link("https://site.test/", u);
        f.external({.url = u, .status = 0, .final_url = u, .final_status = 0, .error = lookup + host});
      }
      if (c.other) {
        const std::string u = "https://other.test/";
        f.link("https://site.test/", u);
        if (*c.other) f.external({.url = u, .status = 0, .final_url = u, .final_status = 0, .error = c.other});
        else f.external({.url = u, .final_url = u});
      }
    });
    const std::string db = runs() + "/" + run + "/crawl.sqlite";
    // The bytes of the database are kept so that the end of the case can show the report changed
    // nothing in it.
    const std::string before = core::fs::read_file(db);
    const Json a = vekra_reports::external_report(runs(), run, Json{{"csv", 1}});
    EXPECT_EQ(a["checked"], c.checked);
    EXPECT_EQ(a["offline"],
              c.checked ? "" : "this computer had no network (the names of all 5 linked sites asked did not resolve)");
    EXPECT_EQ(a["kinds"], c.kinds);
    // The CSV's rows say the same, without the failures.
    const Json csv = python_csv(a["file"], false);
    // One row per link and the header: five hosts and one more make seven rows, four hosts alone
    // make five.
    ASSERT_EQ(csv.size(), static_cast<size_t>(c.hosts + (c.other ? 1 : 0) + 1));
    // Column 4 is the kind and column 9 the error. Once the crawl is judged to have been offline,
    // the look-up failures must be gone from the rows too, not only from the totals.
    EXPECT_EQ(csv[1][4], c.checked ? "error" : "unchecked");
    EXPECT_EQ(csv[1][9].get<std::string>().empty(), !c.checked);
    EXPECT_EQ(core::fs::read_file(db), before);
  }
}

TEST_F(Downloads, ExternalLinksOfALoopbackCrawl) {
  vekra_test::stored_crawl("external", "http://127.0.0.1:8123/", [](CrawlFixture& f) {
    f.page({.url = "http://127.0.0.1:8123/", .body = "x"});
    f.page({.url = "http://127.0.0.1:8123/b", .body = "x"});
    f.link("http://127.0.0.1:8123/", "http://127.0.0.1:8123/b");
    f.link("http://127.0.0.1:8123/", "http://www.127.0.0.1:8123/c");
    f.link("http://127.0.0.1:8123/", "https://out.test/gone");
    f.link("http://127.0.0.1:8123/b", "https://out.test/gone", "nofollow");
    f.link("http://127.0.0.1:8123/", "http://www.out.test/ok");
    f.link("http://127.0.0.1:8123/", "https://sub.127.0.0.1/x");
    f.link("http://127.0.0.1:8123/", "HTTPS://caps.test/");
    f.link("http://127.0.0.1:8123/", "mailto:a@b.test");
    f.external({.url = "https://out.test/gone", .status = 404, .final_status = 404});
    f.external({.url = "http://www.out.test/ok",
                .status = 301,
                .final_url = "https://www.out.test/ok",
                .final_status = 200,
                .hops = 1});
  });
  {
    auto db = core::sqlite::open_rw(runs() + "/external/crawl.sqlite");
    // Gives both links to this address an anchor that a spreadsheet would run as a formula, to see
    // it turned into text in the CSV.
    db.exec("UPDATE links SET anchor='=HYPERLINK(\"x\")' WHERE dst='https://out.test/gone'");
  }
  Json a = vekra_reports::external_report(runs(), "external", Json{{"csv", 1}});
  EXPECT_EQ(a["host"], "127.0.0.1:8123");
  EXPECT_EQ(a["total"], 3);  // own links on any port stay out
  EXPECT_EQ(a["urls"][0]["url"], "https://out.test/gone");
  EXPECT_EQ(a["urls"][0]["kind"], "not_found");
  // Two link rows on two different pages, one of them nofollow, all counted under one address.
  EXPECT_EQ(a["urls"][0]["links"], 2);
  EXPECT_EQ(a["urls"][0]["pages"], 2);
  EXPECT_EQ(a["urls"][0]["nofollow"], 1);
  EXPECT_EQ(a["urls"][0]["sponsored"], 0);
  EXPECT_EQ(a["urls"][1]["kind"], "redirect");
  // Marked because the link itself is written with http, though the redirect ends at an https
  // address.
  EXPECT_EQ(a["urls"][1]["insecure"], true);
  EXPECT_EQ(a["urls"][2]["kind"], "unchecked");
  EXPECT_EQ(a["urls"][2]["sub"], true);
  EXPECT_EQ(a["kinds"], Json::parse(R"({"not_found": 1, "redirect": 1, "unchecked": 1})"));
  EXPECT_EQ(a["domains"][0]["domain"], "out.test");
  EXPECT_EQ(a["domains"][0]["urls"], 2);
  EXPECT_EQ(a["domains"][0]["links"], 3);
  EXPECT_EQ(a["link_total"], 4);
  EXPECT_EQ(a["pages_linking"], 2);
  EXPECT_EQ(a["checked"], true);
  Json csv = python_csv(a["file"], false);
  // The header and the four external link rows, which is link_total plus one.
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_EQ(csv[0][0], "Linking page");
  EXPECT_EQ(csv[2][1], "https://out.test/gone");
  EXPECT_EQ(csv[2][2], "'=HYPERLINK(\"x\")");
  EXPECT_EQ(csv[2][5], "404");
  // The file's rows are the link rows the crawl database holds.
  auto r = vekra_test::tool({"sqlite3", runs() + "/external/crawl.sqlite",
                             "SELECT count(*) FROM links WHERE dst LIKE 'http%' AND dst NOT LIKE '%127.0.0.1:8123%' "
                             "AND dst GLOB 'http*'"});
  EXPECT_EQ(core::text::strip(r.out), std::to_string(csv.size() - 1));
}

}  // namespace

namespace {

// ---- Link opportunities ----

TEST(LinkOps, PhraseNormaliser) {
  // Literals are split where a hex escape would otherwise take in the next letter. Ł and ź lie
  // outside the range à to ÿ and so does ß, just below it, so they break words. With nested
  // parentheses the match ends at the first closing one: "(b (c)" goes and "d" stays.
  const std::pair<const char*, const char*> cases[] = {
      {"Blue Shoes (2024 Edition) \xE2\x80\x93 Top 10 Picks", "blue shoes top picks"},
      {"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9"
       "e",
       "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e"},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA guide",
       "\xC3\xB3"
       "d guide"},
      {"Gro\xC3\x9F"
       "e Stra\xC3\x9F"
       "e",
       "gro e stra e"},
      {"a (b (c) d) e", "a d e"},
      {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(vekra_reports::phrase_norm(in), want) << in;
}

TEST_F(Downloads, LinkOpportunitiesFromSearchesAndHeadings) {
  // The phrase stands in the navigation of every page, so a report that read beyond the main
  // element would find it everywhere and the single expected row would not hold.
  auto page = [](const std::string& body) {
    return "<html><body><nav>red running shoes</nav><main>" + body + "</main></body></html>";
  };
  vekra_test::stored_crawl("linkops", "https://www.shop.test/", [&](CrawlFixture& f) {
    f.page({.url = "https://shop.test/shoes", .body = page("<h1>Red running shoes</h1><p>All sizes.</p>")});
    f.page({.url = "https://shop.test/a", .body = page("<p>Try our Red, running-shoes today =SUM(1).</p>")});
    f.page({.url = "https://shop.test/b", .body = page("<p>red running shoes again</p>")});
    f.page({.url = "https://shop.test/page/2", .body = page("<p>red running shoes</p>")});
    f.page({.url = "https://shop.test/c", .body = page("<p>red running shoes</p>"), .robots = "noindex"});
    f.page({.url = "https://shop.test/d", .body = page("<p>Red <a href='/x'>running shoes</a></p>")});
    // A nofollow link is still a link: /b is no opportunity, and the target has one inlink.
    f.link("https://shop.test/b", "https://shop.test/shoes", "nofollow");
  });
  const std::string run = runs() + "/linkops";
  Json a = vekra_reports::link_opportunities(runs(), "linkops", Json::object());
  EXPECT_EQ(a["by"], "H1");
  EXPECT_EQ(a["phrases"], 1);
  // /b links already, /page/2 is pagination, /c no target, /d has it only in a link.
  ASSERT_EQ(a["total"], 1);
  const Json& r = a["rows"][0];
  EXPECT_EQ(r["target"], "https://shop.test/shoes");
  EXPECT_EQ(r["source"], "https://shop.test/a");
  // The text is shorter than the margin on both sides, so the whole paragraph is the context. The
  // comma and the hyphen between the words do not prevent the match.
  EXPECT_EQ(r["context"], "\xE2\x80\xA6Try our Red, running-shoes today =SUM(1).\xE2\x80\xA6");
  // No link score has been computed for this crawl yet and it has no Search Console data, so both
  // values are null and not 0.
  EXPECT_TRUE(r["source_score"].is_null());
  EXPECT_EQ(r["target_inlinks"], 1);
  EXPECT_TRUE(r["target_clicks"].is_null());
  Json csv = python_csv(a["file"], true);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[0][0], "Page to link to");
  EXPECT_EQ(csv[1][4], "");

  // Searches give the phrases once a query row exists.
  {
    auto db = core::sqlite::open_rw(run + "/crawl.sqlite");
    // Created only if it is missing, so the test does not depend on whether a stored crawl has
    // this table.
    db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT)");
    db.exec(
        "INSERT INTO source_rows VALUES('gsc','query_page','try our today|https://shop.test/shoes','{\"clicks\": 3, "
        "\"impressions\": 9}')");
    db.exec("INSERT INTO source_rows VALUES('gsc','page','https://shop.test/shoes','{\"clicks\": 12}')");
  }
  vekra_reports::link_score(runs(), "linkops");
  Json b = vekra_reports::link_opportunities(runs(), "linkops", Json::object());
  EXPECT_EQ(b["by"], "Search Console queries");
  // This also shows that the H1 is no longer used once a search gives a usable phrase: "red
  // running shoes" would still have been found on /a.
  EXPECT_EQ(b["total"], 0);  // "try our today" is not the page text (a comma and a word sit between)
  EXPECT_EQ(b["phrases"], 1);

  // The stored HTML goes last because the runs above need it. The phrases still come from the
  // database, so the report gets as far as the check for this file.
  fs::remove(run + "/bodies.zst");
  EXPECT_EQ(stop_message([] { vekra_reports::link_opportunities(runs(), "linkops", Json::object()); }),
            "this crawl kept no page HTML (an import or an older crawl): crawl the site again");
}

}  // namespace

namespace {

// The settings two crawls were made with, and the sentence for each that
// differs, older first.
TEST(CompareSettings, EachSettingThatChangesFindingsIsNamedWithBothValues) {
  // The values that stand for "nothing set" are part of the test: a page limit of "0", a depth
  // limit of 0, empty lists and null are all expected to read as "none".
  const Json base = {{"render", "5 of each page group"},
                     {"rendered", 15},
                     {"max_pages", "0"},
                     {"mode", "full"},
                     {"sample", nullptr},
                     {"fetch", "http"},
                     {"user_agent", "VekraBot/1.0"},
                     {"accept_language", nullptr},
                     {"external", "no"},
                     {"lighthouse", nullptr},
                     {"crawl_options", {{"include", Json::array()}, {"exclude", Json::array()}, {"max_depth", 0}}}};
  struct Case {
    const char* name;
    // Each member replaces the one in `base` whole, so a case that changes crawl_options has to
    // give all three of its parts.
    Json newer;  // members of the newer crawl's settings over `base`
    // The full list in order; an empty one means that no difference may be reported. A value that
    // was not stored is no difference, and a skipped Lighthouse run counts as not run.
    std::vector<std::string> said;
  } cases[] = {
      {"the same settings", Json::object(), {}},
      {"every page rendered instead of a sample",
       {{"render", "all"}, {"rendered", 526}},
       {"the two crawls rendered 15 and 526 pages with Chrome (5 of each page group, then every HTML page)"}},
      {"the same rendering, fewer pages rendered",
       {{"rendered", 1}},
       {"the two crawls rendered 15 and 1 page with Chrome"}},
      {"rendering off",
       {{"render", nullptr}, {"rendered", 0}},
       {"the two crawls rendered 15 and 0 pages with Chrome (5 of each page group, then no rendering)"}},
      {"a URL limit", {{"max_pages", "500"}}, {"URL limit: none, then 500 URLs"}},
      {"a sample crawl",
       {{"mode", "sample"}, {"sample", "30"}},
       {"crawl mode: full, then sample", "sample size: none, then 30"}},
      {"fetched with Chrome", {{"fetch", "chrome"}}, {"pages fetched with: HTTP, then Chrome"}},
      {"another user agent", {{"user_agent", "Googlebot"}}, {"user agent: VekraBot/1.0, then Googlebot"}},
      {"a language asked for", {{"accept_language", "de"}}, {"language asked for: none, then de"}},
      {"Include, Exclude and a depth limit",
       {{"crawl_options", {{"include", {"/blog/"}}, {"exclude", {"/tag/", "/page/"}}, {"max_depth", 3}}}},
       {"Include: none, then /blog/", "Exclude: none, then /tag/, /page/", "depth limit: none, then 3"}},
      {"no crawl options stored", {{"crawl_options", nullptr}}, {}},
      {"the external links and Lighthouse",
       {{"external", "yes"}, {"lighthouse", "12 pages, up to 3 per page family"}},
       {"external link check: off, then on", "Lighthouse: not run, then run"}},
      {"Lighthouse skipped, and no mode stored (an earlier crawl's)",
       {{"lighthouse", "skipped: Chrome is not installed"}, {"mode", nullptr}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json newer = base;
    for (const auto& [k, v] : c.newer.items()) newer[k] = v;
    std::vector<std::string> said;
    for (const auto& d : vekra_reports::settings_differences(base, newer)) said.push_back(d["said"]);
    EXPECT_EQ(said, c.said);
  }
}

// Read from the two crawl databases: a sample crawl rendering one page per
// group against a crawl that rendered every page under a URL limit.
TEST(CompareSettings, TwoStoredCrawlsAreReadFromTheirSettings) {
  // Only one of the two pages gets a rendered version here and both do in the newer crawl, which
  // is where the counts 1 and 2 come from.
  vekra_test::stored_crawl("settings-older", "https://c.test/", [](CrawlFixture& f) {
    f.page({.url = "https://c.test/", .body = "<p>a</p>"});
    f.page({.url = "https://c.test/b", .body = "<p>b</p>"});
    f.rendered("https://c.test/", "<p>a</p>");
    f.setting("render", "1 of each page group");
  });
  vekra_test::stored_crawl("settings-newer", "https://c.test/", [](CrawlFixture& f) {
    f.page({.url = "https://c.test/", .body = "<p>a</p>"});
    f.page({.url = "https://c.test/b", .body = "<p>b</p>"});
    f.rendered("https://c.test/", "<p>a</p>");
    f.rendered("https://c.test/b", "<p>b</p>");
    f.setting("render", "all");
    f.setting("max_pages", "2");
  });
  const Json a = vekra_reports::site_compare(runs(), "settings", "settings-older", {{"other", "settings-newer"}});
  std::vector<std::string> said;
  for (const auto& d : a["differences"]) said.push_back(d["said"]);
  // The list is complete, so this also shows that settings neither crawl changed are not reported.
  EXPECT_EQ(said, (std::vector<std::string>{
                      "the two crawls rendered 1 and 2 pages with Chrome (1 of each page group, then every HTML page)",
                      "URL limit: none, then 2 URLs"}));
  EXPECT_EQ(a["differences"][1]["older"], "none");
  EXPECT_EQ(a["differences"][1]["newer"], "2 URLs");
  // A crawl that does not exist stops the comparison with its name in the message, instead of
  // being read as one without settings.
  EXPECT_EQ(stop_message([] { vekra_reports::compare_settings(runs(), "settings-older", "no-such-crawl"); }),
            "no crawl named no-such-crawl in the crawls folder: choose a stored crawl");
}

}  // namespace
