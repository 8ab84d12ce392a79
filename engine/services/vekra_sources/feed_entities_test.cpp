// The product feed (XML and delimited files, fetched feeds, hostile and
// broken ones) and the entity analysis against the Natural Language
// stand-in.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "tests/fakes/paid.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;
namespace fakes = vekra_test::fakes;

// Each test builds a crawl folder, runs one source through run_source and then reads back the
// stored status and rows. FeedWorld answers feed requests from fake pages, and NlWorld points the
// Natural Language endpoint at a fake, so the real services are not needed. Several tests run more
// than once on the same crawl, and there the order matters: an early run puts rows in place, and
// the later ones show whether a failure keeps them or a success replaces them.
fs::path feeds() { return vekra_test::source_dir() / "engine/services/vekra_sources/testdata/feeds"; }

// Joins kind, key and data with spaces, in insertion order by rowid, so an expected list also
// checks the order in which the source wrote its rows. The separate read-only connection sees only
// what the run has committed.
std::vector<std::string> rows_text(const fs::path& run, const std::string& source) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::vector<std::string> out;
  for (auto& r : db.query("SELECT kind, key, data FROM source_rows WHERE source=? ORDER BY rowid", source))
    out.push_back(std::get<std::string>(r[0]) + " " + std::get<std::string>(r[1]) + " " + std::get<std::string>(r[2]));
  return out;
}

// The prepare hook captures this and hands each feed request to the fake pages, so a FeedWorld
// must stay where it was built while its services are in use.
struct FeedWorld {
  World w;
  fakes::Pages pages{vekra_test::fresh_dir("feed-pages")};
  FeedWorld() {
    w.sv.prepare = [this](core::http::Request& r) { pages.prepare(r); };
  }
  // An empty feed together with a recorded folder makes the source look for feed.xml in that
  // folder; empty and no folder means no feed at all.
  void run(const fs::path& crawl, const std::string& feed, std::optional<std::string> recorded = {}) {
    run_source(w, crawl, Source::feed, {.feed = feed}, {.recorded = recorded});
  }
};

// The expected rows pin the reading rules. A repeated child element overwrites the earlier one, so
// the second RSS product has its last link. A tab in the first line selects tab as the delimiter,
// which leaves the comma in "a, comma" as plain text. Column names are compared with exact case,
// and a file without a matching link column still succeeds, with a count of 0.
TEST(Feed, FilesOfEachFormGiveTheirProducts) {
  struct Case {
    const char* file;
    std::string status;
    std::vector<std::string> rows;
  } cases[] = {
      {"rss.xml",
       "rss.xml: 2 products",
       {"item https://site.test/p/1 {\"id\": \"A1\", \"title\": \"Red Shoes & More\", \"price\": \"19.99 USD\", "
        "\"sale_price\": \"\", \"availability\": \"in stock\", \"link\": \"https://site.test/p/1\"}",
        "item https://site.test/last {\"id\": \"A2\", \"title\": \"Two links\", \"price\": \"\", \"sale_price\": \"5 "
        "USD\", \"availability\": \"\", \"link\": \"https://site.test/last\"}"}},
      {"atom.xml",
       "atom.xml: 1 products",
       {"item https://site.test/atom/2 {\"id\": \"\", \"title\": \"Link as text\", \"price\": \"\", \"sale_price\": "
        "\"\", \"availability\": \"\", \"link\": \"https://site.test/atom/2\"}"}},
      {"xxe.xml",
       "xxe.xml: 1 products",
       {"item https://site.test/xxe {\"id\": \"\", \"title\": \"\", \"price\": \"\", \"sale_price\": \"\", "
        "\"availability\": \"\", \"link\": \"https://site.test/xxe\"}"}},
      {"feed.csv",
       "feed.csv: 2 products",
       {"item https://site.test/c/1 {\"id\": \"1\", \"title\": \"Quoted\\nline break\", \"price\": \"9 USD\", "
        "\"sale_price\": \"\", \"availability\": \"in stock\", \"link\": \"https://site.test/c/1\"}",
        "item https://site.test/c/3 {\"id\": \"3\", \"title\": \"He said \\\"hi\\\"\", \"price\": \"4\", "
        "\"sale_price\": \"\", \"availability\": \"out\", \"link\": \"https://site.test/c/3\"}"}},
      {"feed.tsv",
       "feed.tsv: 1 products",
       {"item https://site.test/t/1 {\"id\": \"1\", \"title\": \"a, comma\", \"price\": \"\", \"sale_price\": \"\", "
        "\"availability\": \"\", \"link\": \"https://site.test/t/1\"}"}},
      {"capital.csv", "capital.csv: 0 products", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FeedWorld f;
    // A new crawl for each case, so that rows of the previous format cannot satisfy the
    // comparison.
    auto run = fixture_crawl("feed-file");
    f.run(run, (feeds() / c.file).string());
    EXPECT_EQ(setting_of(run, "source_feed"), c.status);
    EXPECT_EQ(rows_text(run, "feed"), c.rows);
    // An external entity must not bring file content into a row. The text of a field ends at the
    // first child node that is not text, which is why the xxe.xml title is expected to be empty.
    for (const auto& r : rows_text(run, "feed")) EXPECT_EQ(r.find("secret-from-a-file"), std::string::npos);
  }
}

// Two kinds of absence are told apart: a column missing from the header gives an empty string, and
// a column the record is too short to reach gives null.
TEST(Feed, AShortRecordGivesNullAndKeepsItsSpaces) {
  FeedWorld f;
  auto run = fixture_crawl("feed-short");
  const fs::path file = vekra_test::fresh_dir("feed-short-file") / "short.csv";
  // The header has three columns and the record two fields, so price at index 2 lies past the end
  // and becomes null. The title keeps the space on either side, and id, which has no column,
  // becomes "".
  core::fs::write_atomic(file, "link,title,price\nhttps://site.test/s, spaced \n");
  f.run(run, file.string());
  EXPECT_EQ(rows_text(run, "feed"),
            (std::vector<std::string>{"item https://site.test/s {\"id\": \"\", \"title\": \" spaced \", \"price\": "
                                      "null, \"sale_price\": \"\", \"availability\": \"\", \"link\": "
                                      "\"https://site.test/s\"}"}));
  // White space before an XML document still makes it XML.
  core::fs::write_atomic(file, "\n  <rss><channel><item><link>https://site.test/x</link></item></channel></rss>");
  // The format follows the first character after white space, here '<', and not the .csv ending of
  // the name.
  f.run(run, file.string());
  EXPECT_EQ(setting_of(run, "source_feed"), "short.csv: 1 products");
}

// Products are parsed before the old rows are cleared, so a failure at any of these stages changes
// the status and leaves the two RSS products alone.
TEST(Feed, ABrokenOrUnreadableFeedKeepsTheLastProducts) {
  FeedWorld f;
  auto run = fixture_crawl("feed-broken");
  // The good run comes first: without its two rows, the later counts could not show that anything
  // was kept.
  f.run(run, (feeds() / "rss.xml").string());
  ASSERT_EQ(rows_text(run, "feed").size(), 2u);
  // The missing file is reported as InvalidURL because a source that is no regular file is taken
  // for an address, and this path has no http or https scheme.
  struct Case {
    const char* name;
    std::string source;
    std::string status;
  } cases[] = {
      {"not well-formed", (feeds() / "broken.xml").string(),
       "not connected: the feed could not be read (not well-formed XML)"},
      {"a missing file", (feeds() / "none.xml").string(), "not connected: the feed could not be read (InvalidURL)"},
      {"an error status", "https://user:pw@site.test/feed.xml?token=abc", "not connected: the feed could not be read (HTTPError)"},
      {"a reset", "https://site.test/reset.xml", "not connected: the feed could not be read (ReadError)"},
  };
  // Both answers must be registered before the loop fetches them. The 500 arrives as a complete
  // response and is turned into HTTPError by the status check, while the reset fails inside the
  // request and keeps its own kind, ReadError.
  f.pages.page("site.test", "/feed.xml", 500, "no");
  f.pages.reset("site.test", "/reset.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.run(run, c.source);
    EXPECT_EQ(setting_of(run, "source_feed"), c.status);
    // Checked after each failure, so a case that wiped the rows is named by its trace.
    EXPECT_EQ(rows_text(run, "feed").size(), 2u);
  }
  // A feed that never finishes stops at the limit of the whole exchange.
  f.w.sv.feed_timeout = 1;
  // The held answer does not complete, so the one-second limit on the whole exchange ends it, well
  // before the 60-second connect and read limits.
  f.pages.hold("site.test", "/slow.xml");
  f.run(run, "https://site.test/slow.xml");
  EXPECT_EQ(setting_of(run, "source_feed"), "not connected: the feed could not be read (ReadTimeout)");
  // A feed past the size cap is a read failure too.
  f.w.sv.feed_max_bytes = 64;
  // The body is 1,006 bytes, 1,000 spaces and the 6 of the element, against a cap of 64. The
  // download stops with TooLarge before any parsing.
  f.pages.page("site.test", "/big.xml", 200, std::string(1000, ' ') + "<rss/>", {{"Content-Type", "text/xml"}});
  f.run(run, "https://site.test/big.xml");
  EXPECT_EQ(setting_of(run, "source_feed"), "not connected: the feed could not be read (TooLarge)");
  EXPECT_EQ(rows_text(run, "feed").size(), 2u);
}

// The request uses the full address, login and query included; only the label in the status is
// shortened.
TEST(Feed, AFetchedFeedIsNamedWithoutItsLoginOrQuery) {
  FeedWorld f;
  auto run = fixture_crawl("feed-fetched");
  f.pages.page("site.test", "/feed.xml", 200, core::fs::read_text(feeds() / "atom.xml"), {{"Content-Type", "text/xml"}});
  f.run(run, "https://user:pw@site.test/feed.xml?token=abc");
  EXPECT_EQ(setting_of(run, "source_feed"), "https://site.test/feed.xml: 1 products");
  // Recorded answers without --feed read feed.xml there; none there is a read failure.
  const fs::path rec = vekra_test::fresh_dir("feed-rec");
  // The recorded folder exists but is still empty, so the path to feed.xml is no regular file and
  // falls through to the address check, as a missing file does.
  f.run(run, "", rec.string());
  EXPECT_EQ(setting_of(run, "source_feed"), "not connected: the feed could not be read (InvalidURL)");
  // With the file in place the same call succeeds, and the label is the bare file name without its
  // folder.
  core::fs::write_atomic(rec / "feed.xml", core::fs::read_text(feeds() / "rss.xml"));
  f.run(run, "", rec.string());
  EXPECT_EQ(setting_of(run, "source_feed"), "feed.xml: 2 products");
  // No feed at all.
  f.run(run, "");
  EXPECT_EQ(setting_of(run, "source_feed"),
            "not connected: needs your product feed address (--feed; the app has no place to enter it yet)");
}

// The fake's address goes in through endpoints_from, as an environment override would, so these
// tests pass through the rebasing of endpoints too. Entries of the language fake are written last
// and win over those of the general fakes.
struct NlWorld {
  World w;
  fakes::Language nl;
  NlWorld() {
    auto env = w.fakes.env();
    for (const auto& [k, v] : nl.env()) env[k] = v;
    w.sv.endpoints = vekra_sources::endpoints_from(env);
    w.secrets.items["vekra-google-key"] = "nl-key-123";
  }
  // The pause does nothing, so a wait between calls costs the test no time.
  void run(const fs::path& crawl, int pages = 20, std::optional<std::string> recorded = {}) {
    run_source(w, crawl, Source::entities, {.pages = pages}, {.recorded = recorded, .pause = [](double) {}});
  }
};

// Three pages for three rules: /a has more text than the 20,000-character cut, /b has an empty
// title and no h1, and /empty has no text to send. The link from /a gives /b one inlink against
// none for /a, which puts /b first although /a sorts before it by address.
fs::path text_crawl(const std::string& name) {
  fs::path run = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(run, "https://site.test/");
  f.page({.url = "https://site.test/a",
          .body = "<html><head><title>Page A</title></head><body><h1>Head A</h1><p>" + std::string(25000, 'x') +
                  "</p></body></html>"});
  f.page({.url = "https://site.test/b", .body = "<html><head><title></title></head><body><p>Bee text</p></body></html>"});
  f.page({.url = "https://site.test/empty", .body = ""});
  f.link("https://site.test/a", "https://site.test/b");
  f.finish();
  return run;
}

TEST(Entities, TheMostSalientTwentyOfEachKeyPage) {
  NlWorld n;
  // Builds 31 entities: saliences 0.0 to 0.9 repeat every ten, the thirtieth is null and counts as
  // 0, and the last one, at 0.95, carries the length of the received text in its name. After
  // sorting, the twenty kept are that one, E9 and E19 at 0.9, fifteen from 0.8 down to 0.4, then
  // E3 and E13 at 0.3; E23 is cut.
  n.nl.entities([](const std::string& content) {
    Json list = Json::array();
    for (int i = 0; i < 30; ++i)
      list.push_back(Json{{"name", "E" + std::to_string(i)},
                          {"type", "ORGANIZATION"},
                          {"salience", i == 29 ? Json() : Json((i % 10) / 10.0)},
                          {"mentions", Json::array({1, 2})}});
    list[0]["metadata"] = Json{{"mid", "/m/1"}, {"wikipedia_url", "https://en.wikipedia.test/E"}};
    list.push_back(Json{{"name", "len" + std::to_string(content.size())}, {"salience", 0.95}});
    return list;
  });
  auto run = text_crawl("nl-run");
  n.run(run);
  EXPECT_EQ(setting_of(run, "source_entities"), "Google Natural Language on 2 key pages");
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  auto rows = db.query("SELECT key, data FROM source_rows WHERE source='entities' ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  // Rows follow the order of most_linked. The page without text leaves no row.
  EXPECT_EQ(std::get<std::string>(rows[0][0]), "https://site.test/b");
  Json b = core::json::parse(std::get<std::string>(rows[0][1]));
  EXPECT_EQ(b["title"], "");
  ASSERT_EQ(b["entities"].size(), 20u);
  // "Bee text" has 8 characters, hence len8. This entity has no type, metadata or mentions, which
  // shows the defaults: null for the type, empty strings for the metadata and 0 for the count.
  EXPECT_EQ(core::json::dumps(b["entities"][0]),
            "{\"name\": \"len8\", \"type\": null, \"salience\": 0.95, \"mid\": \"\", \"wikipedia\": \"\", \"mentions\": 0}");
  // Equal saliences keep the answer's order: E9 before E19.
  EXPECT_EQ(b["entities"][1]["name"], "E9");
  EXPECT_EQ(b["entities"][2]["name"], "E19");
  Json a = core::json::parse(std::get<std::string>(rows[1][1]));
  EXPECT_EQ(a["title"], "Page A");
  EXPECT_EQ(a["h1"], "Head A");
  EXPECT_EQ(a["entities"][0]["name"], "len20000") << "the text is cut to 20,000 characters";
  // The key went in the query and nowhere else.
  for (const auto& r : n.nl.server().requests()) EXPECT_EQ(r.query, "key=nl-key-123");
  EXPECT_EQ(setting_of(run, "source_entities").find("nl-key"), std::string::npos);

  // --pages 0: no call, and the old rows go.
  const size_t before = n.nl.server().requests().size();
  // With no pages there is also no refusal, so the run counts as a success: the rows are cleared
  // and nothing is put back.
  n.run(run, 0);
  EXPECT_EQ(n.nl.server().requests().size(), before);
  EXPECT_EQ(setting_of(run, "source_entities"), "Google Natural Language on 0 key pages");
  EXPECT_EQ(rows_text(run, "entities").size(), 0u);
}

// A refusal is reported as a failure only when no page gave a row. The first run therefore fills
// the table with a working key before the key is changed.
TEST(Entities, ARefusedKeySaysSoAndKeepsTheLastRows) {
  NlWorld n;
  auto run = text_crawl("nl-refused");
  n.run(run);
  ASSERT_EQ(rows_text(run, "entities").size(), 2u);
  n.w.secrets.items["vekra-google-key"] = "wrong-key";
  n.run(run);
  EXPECT_EQ(setting_of(run, "source_entities"),
            "failed: Google Natural Language on 0 key pages (Natural Language answered 403; check the API key in "
            "Settings, Connections, More connections)");
  EXPECT_EQ(rows_text(run, "entities").size(), 2u);
  // No key: the status says what to do, nothing is asked.
  n.w.secrets.items.erase("vekra-google-key");
  // The fake's request list keeps growing across runs, so the count taken here is the baseline for
  // the run without a key and for the replay below.
  const size_t before = n.nl.server().requests().size();
  n.run(run);
  EXPECT_EQ(n.nl.server().requests().size(), before);
  // rfind with position 0 tests the beginning of the status and leaves its remaining words open.
  EXPECT_EQ(setting_of(run, "source_entities").rfind("not connected: needs a Google Cloud API key", 0), 0u);
  // Replay needs no key; a page without a recording is skipped.
  const fs::path rec = vekra_test::fresh_dir("nl-rec");
  // The name is "entities-" plus the page's name, so this answers for /b alone. One row is enough
  // for a successful run, which replaces the two older rows.
  core::fs::write_atomic(rec / "entities-b.json", "{\"entities\": [{\"name\": \"Bee\", \"salience\": 1}]}");
  n.run(run, 20, rec.string());
  EXPECT_EQ(setting_of(run, "source_entities"), "Google Natural Language on 1 key pages");
  EXPECT_EQ(n.nl.server().requests().size(), before);
}

}  // namespace
