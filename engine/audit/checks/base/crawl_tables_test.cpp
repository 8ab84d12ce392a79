#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

#include "checks/base/base.h"
#include "checks/base/base_test_support.h"
#include "core/sqlite.h"
#include "vekra_bodies/vekra_bodies.h"

using namespace checks::base;
using base_test::two_pages;

namespace {

std::string zst(std::string_view text) {
  return vekra_bodies::pack_frame(text, 10);
}

core::sqlite::Db rw(const std::filesystem::path& dir) { return core::sqlite::open_rw((dir / "crawl.sqlite").string()); }

}  // namespace

TEST(CrawlTables, MissingTablesReadAsEmpty) {
  auto dir = two_pages("missing");
  rw(dir).exec("DROP TABLE probes; DROP TABLE urls; DROP TABLE sitemaps; DROP TABLE sitemap_entries;");
  for (bool pass : {false, true}) {
    Crawl c(dir);
    c.in_pass = pass;  // both connections: the shared one and a thread's own
    EXPECT_TRUE(c.probes().empty());
    EXPECT_TRUE(c.urls_state().empty());
    EXPECT_TRUE(c.sitemap_entries().empty());
    EXPECT_TRUE(c.sitemap_files().empty());
    EXPECT_TRUE(c.sitemap_only().empty());
    EXPECT_TRUE(c.lighthouse_rows().empty());
    EXPECT_TRUE(c.lighthouse("https://s.test/").is_null());
    EXPECT_TRUE(c.crux().empty());
    EXPECT_TRUE(c.source("gsc", "page").empty());
    EXPECT_EQ(c.source_status("gsc"),
              (std::pair<bool, std::string>{false, "not connected: no gsc data was joined to this crawl"}));
    EXPECT_TRUE(c.rendered().empty());
    EXPECT_TRUE(c.audited().empty());
    EXPECT_TRUE(c.render_info().empty());
    EXPECT_EQ(c.rendered_here("https://s.test/"), nullptr);
    EXPECT_TRUE(c.audit("https://s.test/").is_null());
    EXPECT_FALSE(c.sent_elsewhere("https://s.test/"));
  }
}

TEST(CrawlTables, ProbesUrlStatesAndSitemaps) {
  auto dir = two_pages("probes");
  {
    auto db = rw(dir);
    auto p = db.prepare("INSERT INTO probes VALUES(?,?,?,?,?,?)");
    p.bind_all("https://s.test/z", 200, "", "llms.txt", "text/plain", core::sqlite::Blob{std::string("a\0b", 3)}).run();
    p.reset();
    p.bind_all("https://s.test/a", -1, nullptr, "llms.txt, disallowed by robots.txt", nullptr, nullptr).run();
    db.exec(
        "UPDATE urls SET state='failed', reason='ConnectError: refused' WHERE url='https://s.test/a';"
        "INSERT INTO urls(url,kind,depth,discovered_from,state,reason) VALUES"
        " ('https://s.test/m','html',1,'sitemap','queued',NULL),"
        " ('https://s.test/k','html',1,'https://s.test/','fetched','200');"
        "INSERT INTO sitemaps VALUES('https://s.test/sm.xml',200,'text/xml',900,'urlset',3,'','robots.txt',"
        "'[\"https://s.test/&d;x\", 7]');"
        "INSERT INTO sitemaps VALUES('https://s.test/idx.xml',404,'text/html',NULL,'unknown',NULL,'not "
        "found','guessed',NULL);"
        "INSERT INTO sitemap_entries VALUES('https://s.test/sm.xml','https://s.test/m');"
        "INSERT INTO sitemap_entries VALUES('https://s.test/sm.xml','https://s.test/');"
        "INSERT INTO sitemap_entries VALUES('https://s.test/two.xml','https://s.test/m');"
        "INSERT INTO sitemap_entries VALUES('https://s.test/sm.xml','https://s.test/m');");
  }
  Crawl c(dir);
  const auto& pr = c.probes();
  ASSERT_EQ(pr.size(), 2u);  // table order, not URL order
  EXPECT_EQ(pr[0].url, "https://s.test/z");
  EXPECT_EQ(pr[0].body, std::optional<std::string>(std::string("a\0b", 3)));
  EXPECT_EQ(pr[0].ctype, pr[0].content_type);
  EXPECT_EQ(pr[0].ctype, std::optional<std::string>("text/plain"));
  EXPECT_EQ(pr[0].redirect_to, std::optional<std::string>(""));
  EXPECT_EQ(pr[1].status, std::optional<int64_t>(-1));
  EXPECT_EQ(pr[1].redirect_to, std::nullopt);
  EXPECT_EQ(pr[1].ctype, std::nullopt);
  EXPECT_EQ(pr[1].body, std::nullopt);

  const auto& st = c.urls_state();
  ASSERT_EQ(st.size(), 4u);
  EXPECT_EQ(st.at("https://s.test/a").state, "failed");
  EXPECT_EQ(st.at("https://s.test/a").reason, "ConnectError: refused");
  EXPECT_EQ(st.at("https://s.test/m").reason, "");

  const auto& e = c.sitemap_entries();
  std::vector<std::string> listed;
  for (const auto& [u, maps] : e) listed.push_back(u);
  EXPECT_EQ(listed, (std::vector<std::string>{"https://s.test/m", "https://s.test/"}));
  EXPECT_EQ(e.find("https://s.test/m").items(),
            (std::vector<std::string>{"https://s.test/sm.xml", "https://s.test/two.xml"}));
  EXPECT_TRUE(e.find("https://s.test/k").empty());

  const auto& f = c.sitemap_files();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].url, "https://s.test/sm.xml");
  EXPECT_EQ(f[0].size, std::optional<int64_t>(900));
  EXPECT_EQ(f[1].size, std::nullopt);
  EXPECT_EQ(f[1].n_urls, std::nullopt);
  EXPECT_EQ(f[1].error, "not found");
  EXPECT_EQ(f[1].source, "guessed");
  // The <loc>s left unread for a declared entity: the texts of the array; a
  // NULL is a sitemap that declares none.
  EXPECT_EQ(f[0].entity_locs, (std::optional<std::vector<std::string>>{{"https://s.test/&d;x"}}));
  EXPECT_EQ(f[1].entity_locs, std::nullopt);

  EXPECT_EQ(c.sitemap_only().items(), std::vector<std::string>{"https://s.test/m"});
  EXPECT_TRUE(c.sitemap_only().contains("https://s.test/m"));
  EXPECT_FALSE(c.sitemap_only().contains("https://s.test/k"));
}

// A crawl made before sitemaps had entity_locs reads with none, as does a
// value that is no JSON array.
TEST(CrawlTables, SitemapsWithoutTheEntityColumn) {
  for (bool old_table : {true, false}) {
    auto dir = two_pages(old_table ? "sitemaps_old" : "sitemaps_bad_locs");
    {
      auto db = rw(dir);
      if (old_table)
        db.exec("DROP TABLE sitemaps; CREATE TABLE sitemaps(url TEXT PRIMARY KEY, status INT, content_type TEXT, "
                "size INT, kind TEXT, n_urls INT, error TEXT, source TEXT);"
                "INSERT INTO sitemaps VALUES('https://s.test/sm.xml',200,'text/xml',9,'urlset',1,'','robots.txt')");
      else
        db.exec("INSERT INTO sitemaps VALUES('https://s.test/sm.xml',200,'text/xml',9,'urlset',1,'','robots.txt',"
                "'not json')");
    }
    Crawl c(dir);
    ASSERT_EQ(c.sitemap_files().size(), 1u) << old_table;
    EXPECT_EQ(c.sitemap_files()[0].n_urls, std::optional<int64_t>(1));
    EXPECT_EQ(c.sitemap_files()[0].entity_locs, std::nullopt) << old_table;
  }
}

// The sitemap listings against the reading they replace (a map of each
// listed URL's text to its sitemaps' texts), over hostile rows: a page of
// the crawl (named by its id, no copy), URLs outside it, a URL listed twice
// by one sitemap and again by another after other rows, empty texts, a
// NULL, bytes that are not UTF-8, a blob, and a sitemap listing many.
TEST(CrawlTables, SitemapListingsReadAsTheMapOfTextsTheyReplace) {
  auto dir = two_pages("sitemap_listings");
  {
    auto db = rw(dir);
    db.exec(
        "INSERT INTO sitemap_entries VALUES('https://s.test/sm.xml','https://s.test/m'),"
        " ('https://s.test/sm.xml','https://s.test/'), ('https://s.test/two.xml','https://s.test/m'),"
        " ('https://s.test/sm.xml','https://s.test/m'), ('','https://s.test/a'), ('https://s.test/sm.xml',''),"
        " ('https://s.test/two.xml',NULL), (NULL,'https://s.test/n'),"
        " ('https://s.test/sm.xml',CAST(x'68747470733a2f2f732e746573742fff' AS TEXT)),"
        " ('https://s.test/two.xml',CAST('https://s.test/' AS BLOB)), ('https://s.test/two.xml','https://s.test/a'),"
        " ('https://s.test/sm.xml','https://s.test/a'), ('https://s.test/two.xml','https://s.test/m');");
    auto p = db.prepare("INSERT INTO sitemap_entries VALUES('https://s.test/big.xml', ?)");
    for (int i = 0; i < 3000; ++i) {
      p.bind_all("https://s.test/p" + std::to_string(i % 1700)).run();
      p.reset();
    }
  }
  // The old reading: URL text -> the sitemaps' texts, each once, both in
  // first-listed order.
  std::vector<std::pair<std::string, std::vector<std::string>>> want;
  {
    auto db = rw(dir);
    std::map<std::string, size_t> at;
    auto s = *vekra_crawldb::pages::sitemap_listings(db);
    while (s.step()) {
      auto [it, fresh] = at.emplace(s.text(0), want.size());
      if (fresh) want.push_back({s.text(0), {}});
      auto& maps = want[it->second].second;
      if (std::find(maps.begin(), maps.end(), s.text(1)) == maps.end()) maps.push_back(s.text(1));
    }
  }
  ASSERT_EQ(want.size(), 1700u + 6u);
  for (bool pass : {false, true}) {
    Crawl c(dir);
    c.in_pass = pass;
    const auto& e = c.sitemap_entries();
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const auto& [u, maps] : e) got.push_back({u, maps.items()});
    EXPECT_EQ(got, want);
    EXPECT_EQ(e.size(), want.size());
    for (const auto& [u, maps] : want) EXPECT_EQ(e.find(u).items(), maps) << u;
    EXPECT_EQ(e.find("https://s.test/m").front(), "https://s.test/sm.xml");
    // A crawl page is named by the crawl's own text.
    for (const auto& [u, maps] : e) {
      if (u == "https://s.test/a") {
        EXPECT_EQ(&u, &c.url_of(*c.id_of("https://s.test/a")));
      }
    }
    for (const char* none : {"https://s.test/k", "https://s.test/p1700", "https://s.test", "https://s.test/m/"})
      EXPECT_TRUE(e.find(none).empty()) << none;
  }
}

// The URL states read as a map in byte order: a crawl page is named by the
// crawl object's own URL text (no copy), a URL the crawl has no page for by a
// text of the table's own, and a URL without a row is not found. A URL with
// two rows (a table without its key) keeps its first, also when one of them
// is stored as a blob, which SQLite sorts after every text.
TEST(CrawlTables, UrlStatesByCrawlIdsAndOwnTexts) {
  auto dir = two_pages("url_states");
  rw(dir).exec(
      "UPDATE urls SET state='fetched', reason='200';"
      "UPDATE urls SET state='failed', reason='ConnectError: refused' WHERE url='https://s.test/a';"
      "INSERT INTO urls(url,kind,depth,discovered_from,state,reason) VALUES"
      " ('https://s.test/q','html',1,'https://s.test/','queued',NULL),"
      " ('https://s.test/b','html',1,'https://s.test/','fetched','200'),"
      " ('https://other.test/x','html',1,'https://s.test/','skipped','robots');");
  using Row = std::tuple<std::string, std::string, std::string>;
  auto rows = [](const Crawl::UrlStates& st) {
    std::vector<Row> out;
    for (const auto& [u, s] : st) out.emplace_back(u, s.state, s.reason);
    return out;
  };
  {
    Crawl c(dir);
    const auto& st = c.urls_state();
    EXPECT_EQ(rows(st), (std::vector<Row>{{"https://other.test/x", "skipped", "robots"},
                                          {"https://s.test/", "fetched", "200"},
                                          {"https://s.test/a", "failed", "ConnectError: refused"},
                                          {"https://s.test/b", "fetched", "200"},
                                          {"https://s.test/q", "queued", ""}}));
    auto home = st.find("https://s.test/");
    ASSERT_NE(home, st.end());
    EXPECT_EQ(&home->first, &c.url_of(*c.id_of("https://s.test/")));  // the crawl's own text
    auto outside = st.find("https://other.test/x");
    ASSERT_NE(outside, st.end());
    EXPECT_FALSE(c.id_of("https://other.test/x"));
    EXPECT_EQ(outside->second.reason, "robots");
    EXPECT_EQ(&st.find("https://s.test/b")->second, &home->second);  // one pair kept once
    for (const char* none : {"https://s.test/z", "https://s.test", "", "https://s.test/a/", "https://a.test/"})
      EXPECT_EQ(st.find(none), st.end()) << none;
    EXPECT_EQ(st.at("https://s.test/a").state, "failed");
    EXPECT_THROW(st.at("https://s.test/z"), std::out_of_range);
  }
  rw(dir).exec(
      "ALTER TABLE urls RENAME TO keyed;"
      "CREATE TABLE urls(url, state TEXT, reason TEXT);"
      "INSERT INTO urls VALUES ('https://s.test/a','failed','first'), ('https://s.test/a','fetched','second'),"
      " ('https://s.test/q','queued',NULL), ('https://s.test/q','failed','second'),"
      " (CAST('https://s.test/a' AS BLOB),'blob','third'), (CAST('https://a.test/' AS BLOB),'blob','only');");
  for (bool pass : {false, true}) {
    Crawl c(dir);
    c.in_pass = pass;
    EXPECT_EQ(rows(c.urls_state()), (std::vector<Row>{{"https://a.test/", "blob", "only"},
                                                      {"https://s.test/a", "failed", "first"},
                                                      {"https://s.test/q", "queued", ""}}));
    EXPECT_EQ(c.urls_state().find("https://a.test/")->second.reason, "only");
  }
}

TEST(CrawlTables, SearchBotsComeFromTheUserAgentTable) {
  Crawl c(two_pages("bots"));
  const auto& [tokens, note] = c.search_bots();
  EXPECT_EQ(tokens,
            (std::vector<std::string>{"Googlebot", "bingbot", "Applebot", "DuckDuckBot", "Yandex", "Baiduspider"}));
  EXPECT_EQ(note, " (judged for Googlebot, bingbot, Applebot, DuckDuckBot, Yandex, Baiduspider)");
}

TEST(CrawlTables, SourceStatusAndRows) {
  auto dir = two_pages("sources");
  {
    auto db = rw(dir);
    db.exec(
        "CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL);"
        "INSERT INTO source_rows VALUES('gsc','query_page','shoes|https://s.test/a','{\"impressions\": 5}',1);"
        "INSERT INTO source_rows VALUES('gsc','page','https://s.test/a','{\"clicks\": 1}',1);"
        "INSERT INTO source_rows VALUES('gsc','query_page','boots|https://s.test/','{\"impressions\": 2}',1);"
        "INSERT INTO source_rows VALUES('gsc','query_page','shoes|https://s.test/a','{\"impressions\": 7}',1);"
        "INSERT INTO source_rows VALUES('gsc','query_page','bad|https://s.test/','{not json',1);"
        "INSERT INTO source_rows VALUES('ga4','views','https://s.test/','{}',1);"
        "INSERT INTO source_rows VALUES('bing','ai_page','https://s.test/','{}',1);"
        "INSERT INTO source_rows VALUES('clarity','page','https://s.test/','{}',1);"
        "INSERT INTO settings VALUES('source_gsc','120 pages joined');"
        "INSERT INTO settings VALUES('source_ga4','2025-01-01 to 2025-03-31');"
        "INSERT INTO settings VALUES('source_bing','failed: HTTPError: 401');"
        "INSERT INTO settings VALUES('source_dataforseo','12 keywords');"
        "INSERT INTO settings VALUES('source_clarity','not connected: no project');");
  }
  Crawl c(dir);
  struct Case {
    const char* name;
    bool usable;
    const char* text;
  } cases[] = {
      {"gsc", true, "120 pages joined"},
      {"ga4", true, "2025-01-01 to 2025-03-31"},
      {"bing", false, "failed: HTTPError: 401"},        // rows, but the pull failed
      {"dataforseo", false, "12 keywords"},             // a text, but no rows
      {"clarity", false, "not connected: no project"},  // rows, but not connected
      {"matomo", false, "not connected: no matomo data was joined to this crawl"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(c.source_status(k.name), (std::pair<bool, std::string>{k.usable, k.text})) << k.name;

  const auto& q = c.source("gsc", "query_page");
  std::vector<std::pair<std::string, int>> got;
  for (const auto& [key, data] : q) got.emplace_back(key, data.value("impressions", -1));
  // Stored order; a repeated key keeps its place and takes its last data;
  // a row whose data is no JSON is left out.
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, int>>{{"shoes|https://s.test/a", 7}, {"boots|https://s.test/", 2}}));
  EXPECT_EQ(&c.source("gsc", "query_page"), &q);  // read once
  EXPECT_TRUE(c.source("gsc", "inspection").empty());
  EXPECT_EQ(c.source("gsc", "page").size(), 1u);

  // Released tables are read again, with the same rows in the same order.
  c.release_sources();
  std::vector<std::pair<std::string, int>> again;
  for (const auto& [key, data] : c.source("gsc", "query_page")) again.emplace_back(key, data.value("impressions", -1));
  EXPECT_EQ(again, got);
  EXPECT_EQ(c.source("gsc", "page").size(), 1u);
}

// each_source() hands out what source() keeps, row for row, without the
// table: a repeated key at its first row that reads with its last data,
// NULL and "" as one key, rows whose data is no JSON left out.
TEST(CrawlTables, SourceRowsStreamAsTheTableKeepsThem) {
  auto dir = two_pages("stream");
  {
    auto db = rw(dir);
    db.exec(
        "CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL);"
        "CREATE INDEX source_rows_kind ON source_rows(source, kind, key);"
        "INSERT INTO source_rows VALUES('gsc','q','b','{\"n\": 1, \"x\": [1]}',1);"
        "INSERT INTO source_rows VALUES('gsc','q','a','{bad',1);"  // first row of a: no JSON
        "INSERT INTO source_rows VALUES('gsc','q','c','{\"n\": 2}',1);"
        "INSERT INTO source_rows VALUES('ga4','q','a','{\"n\": 99}',1);"  // another source
        "INSERT INTO source_rows VALUES('gsc','q','a','{\"n\": 3}',1);"   // a's place
        "INSERT INTO source_rows VALUES('gsc','q','b','{\"n\": 4}',1);"   // b's data, at b's place
        "INSERT INTO source_rows VALUES('gsc','q',NULL,'{\"n\": 5}',1);"
        "INSERT INTO source_rows VALUES('gsc','q','d','{bad',1);"  // d: no row reads
        "INSERT INTO source_rows VALUES('gsc','q','e',NULL,1);"    // NULL data reads as null
        "INSERT INTO source_rows VALUES('gsc','q','',' [7] ',1);"  // with the NULL key: its data
        "INSERT INTO source_rows VALUES('gsc','q','d','{bad',1);"
        "INSERT INTO source_rows VALUES('gsc','q','a','{\"n\": 6}',1);"    // a's data
        "INSERT INTO source_rows VALUES('gsc','q','c','nope',1);"          // c keeps its data
        "INSERT INTO source_rows VALUES('gsc','p','f','{\"n\": 8}',1);");  // another kind
  }
  using Rows = std::vector<std::pair<std::string, std::string>>;
  auto kept = [](const Crawl::Keyed<core::Json>& t) {
    Rows out;
    for (const auto& [k, v] : t) out.emplace_back(k, core::json::dumps(v));
    return out;
  };
  const Rows whole{{"b", R"({"n": 4})"}, {"c", R"({"n": 2})"}, {"a", R"({"n": 6})"}, {"", "[7]"}, {"e", "null"}};
  for (bool pass : {false, true}) {
    Crawl c(dir);
    c.in_pass = pass;  // both connections: the shared one and a thread's own
    EXPECT_EQ(kept(c.source("gsc", "q")), whole);
    Rows streamed, named;
    c.each_source("gsc", "q",
                  [&](std::string_view k, const core::Json& v) { streamed.emplace_back(k, core::json::dumps(v)); });
    EXPECT_EQ(streamed, whole);
    c.each_source("gsc", "q", {"x"},
                  [&](std::string_view k, const core::Json& v) { named.emplace_back(k, core::json::dumps(v)); });
    EXPECT_EQ(named, kept(c.source("gsc", "q", {"x"})));
    EXPECT_EQ(named, (Rows{{"b", "{}"}, {"c", "{}"}, {"a", "{}"}, {"", "[7]"}, {"e", "null"}}));
    // A kind without rows, and a source with one.
    size_t n = 0;
    c.each_source("gsc", "none", [&](std::string_view, const core::Json&) { ++n; });
    EXPECT_EQ(n, 0u);
    c.each_source("ga4", "q", [&](std::string_view k, const core::Json&) { n += k == "a"; });
    EXPECT_EQ(n, 1u);
  }
  // Without the table at all, nothing.
  rw(dir).exec("DROP TABLE source_rows");
  Crawl c(dir);
  size_t n = 0;
  c.each_source("gsc", "q", [&](std::string_view, const core::Json&) { ++n; });
  EXPECT_EQ(n, 0u);
}

TEST(CrawlTables, LighthouseReportsAndFieldData) {
  auto dir = two_pages("lighthouse");
  {
    auto db = rw(dir);
    db.exec(
        "CREATE TABLE lighthouse(url TEXT PRIMARY KEY, family TEXT, state TEXT, final_url TEXT, version TEXT, "
        "form_factor TEXT, ms INT, report BLOB, ran_at REAL);"
        "CREATE TABLE crux(key TEXT PRIMARY KEY, kind TEXT, form_factor TEXT, metrics TEXT, state TEXT, fetched_at "
        "REAL);");
    auto ins = db.prepare("INSERT INTO lighthouse VALUES(?,?,?,'','','',0,?,0)");
    ins.bind_all("https://s.test/a", "list", "ok", core::sqlite::Blob{zst(R"({"v": "12.0", "cats": {"perf": 0.9}})")})
        .run();
    ins.reset();
    ins.bind_all("https://s.test/", "start address", "error: timed out", nullptr).run();
    ins.reset();
    ins.bind_all("https://s.test/x", "list", "ok", core::sqlite::Blob{"not a frame"}).run();
    db.exec(
        "INSERT INTO crux VALUES('https://s.test','origin','PHONE','{\"largest_contentful_paint\": 2100}','ok',0);"
        "INSERT INTO crux VALUES('https://s.test/a','url','PHONE',"
        "'{\"cumulative_layout_shift\": \"0.12\", \"experimental_time_to_first_byte\": 640, "
        "\"interaction_to_next_paint\": \"n/a\", \"first_contentful_paint\": null, \"x\": [1]}','ok',0);"
        "INSERT INTO crux VALUES('https://s.test/','url','PHONE','{}','no data',0);");
  }
  Crawl c(dir);
  const auto& rows = c.lighthouse_rows();
  std::vector<std::string> urls;
  for (const auto& [u, r] : rows) urls.push_back(u);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://s.test/", "https://s.test/a", "https://s.test/x"}));
  EXPECT_EQ(rows.at("https://s.test/").family, "start address");
  EXPECT_EQ(rows.at("https://s.test/").state, "error: timed out");

  const auto& rep = c.lighthouse("https://s.test/a");
  EXPECT_EQ(rep["cats"]["perf"], 0.9);
  EXPECT_EQ(&c.lighthouse("https://s.test/a"), &rep);       // decompressed once
  EXPECT_TRUE(c.lighthouse("https://s.test/").is_null());   // no report stored
  EXPECT_TRUE(c.lighthouse("https://s.test/x").is_null());  // a damaged frame
  EXPECT_TRUE(c.lighthouse("https://s.test/none").is_null());

  const auto& field = c.crux();  // pages only: the origin row is no page
  ASSERT_EQ(field.size(), 2u);
  EXPECT_EQ(field.at("https://s.test/a")["cumulative_layout_shift"], "0.12");
  EXPECT_EQ(field.at("https://s.test/a")["experimental_time_to_first_byte"], 640);
  EXPECT_EQ(field.at("https://s.test/a").size(), 2u);  // a text, null or list that is no number is dropped
  EXPECT_TRUE(field.at("https://s.test/").empty());
}

TEST(CrawlTables, LanguageCodeTable) {
  EXPECT_TRUE(std::is_sorted(ISO639_1.begin(), ISO639_1.end()));
  EXPECT_EQ(std::adjacent_find(ISO639_1.begin(), ISO639_1.end()), ISO639_1.end());
  for (auto code : ISO639_1)
    EXPECT_TRUE(code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z') << code;
  for (auto code : {"en", "bh", "nb", "zu"})
    EXPECT_TRUE(std::binary_search(ISO639_1.begin(), ISO639_1.end(), code)) << code;
  EXPECT_FALSE(std::binary_search(ISO639_1.begin(), ISO639_1.end(), "sh"));  // withdrawn
}

// The index views the items' own keys: short keys (held inside the string)
// and long ones, thousands of them so the storage grows many times, each
// found again after growth and after the map is moved; a key put again
// keeps its first place.
TEST(CrawlTables, KeyedFindsEveryKeyAfterGrowthAndMove) {
  Crawl::Keyed<int> k;
  const int n = 5000;
  auto key = [](int i) { return i % 2 ? std::to_string(i) : "https://site.test/a/long/path/" + std::to_string(i); };
  for (int i = 0; i < n; ++i) k.slot(key(i)) = i;
  k.slot(key(7)) = -7;
  Crawl::Keyed<int> moved = std::move(k);
  ASSERT_EQ(moved.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int* v = moved.find(key(i));
    ASSERT_NE(v, nullptr) << key(i);
    EXPECT_EQ(*v, i == 7 ? -7 : i) << key(i);
  }
  EXPECT_EQ(moved.find("https://site.test/elsewhere"), nullptr);
  int at = 0;
  for (const auto& [u, v] : moved) EXPECT_EQ(u, key(at++));
}

TEST(CrawlTables, UrlsKeepEachUrlOnceInOrderThroughGrowthCopyAndMove) {
  Crawl::Urls u;
  EXPECT_FALSE(u.contains(""));
  EXPECT_FALSE(u.contains("https://site.test/"));
  const int n = 3000;
  // Short texts (kept inside the string) and long ones, each added twice.
  auto url = [](int i) { return i % 3 ? std::to_string(i) : "https://site.test/a/long/path/" + std::to_string(i); };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < n; ++i) u.add(url(i));
  u.add("");
  Crawl::Urls copy = u;
  Crawl::Urls moved = std::move(u);
  for (const Crawl::Urls* s : {&copy, &moved}) {
    ASSERT_EQ(s->size(), static_cast<size_t>(n + 1));
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(s->contains(url(i))) << url(i);
      EXPECT_EQ(s->items()[static_cast<size_t>(i)], url(i));
    }
    EXPECT_TRUE(s->contains(""));
    EXPECT_FALSE(s->contains("https://site.test/elsewhere"));
    EXPECT_FALSE(s->contains(std::to_string(n)));
  }
}
