/*
 * Builds small fixture crawls in the context's crawls folder and checks what the `page` word and
 * the stored page record give back. A test first lets bridge_crawl write a crawl under a name of
 * its own, then reads it by that name through page_answer, or by folder and open database through
 * page_stored. Several tests change crawl.sqlite or bodies.index between the build and the read,
 * so the order of those steps decides what is tested. The external programs zstd and xmllint must
 * be installed, since they make the rendered body and check the element paths.
 */
#include "app/bridge/pages/pages.h"

#include <gtest/gtest.h>

#include "app/bridge/pages/test_crawl.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;
using vekra_test::FixturePage;
using vekra_test::stop_message;
using vekra_test::titled_page;

// ---- The page word ----

// A rendered body as the renderer may store it: one frame that does not
// record its size.
std::string sizeless_frame(const std::string& text) {
  // Without the size in the frame header a reader cannot size its output buffer beforehand and has
  // to decompress until the frame ends.
  auto r = vekra_test::tool({"zstd", "-q", "-c", "--no-content-size"}, text);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

// The expected link lists come from two sources: the link rows written with f.link decide how many
// entries there are, and the stored HTML of the linking page supplies the element facts laid over
// them.
TEST(PageWord, AnswersLinksHeadersSourceAndRendered) {
  // Five links in document order: text to /b, image to /b, image without alt to /c, then a mail
  // address and a fragment. The last two get no link row below, so they do not appear in the
  // answer.
  const std::string home = titled_page(
      "<nav><a href='/b'>B <br>page</a></nav>"
      "<main><a href='/b'><img src='/i.png' alt='Bee'></a><a href='/c'><img src='/c.png'></a>"
      "<a href='mailto:x@s.test'>mail</a><a href='#top'>top</a></main>");
  auto dir = vekra_test::bridge_crawl("page-word", "https://s.test/", [&](CrawlFixture& f) {
    f.page({.url = "https://s.test/", .body = home, .headers = {{"X-One", "1"}}});
    f.page({.url = "https://s.test/b", .body = titled_page("<footer><a href='/'>home</a></footer>")});
    // Three rows against two /b links in the HTML leave one row with no element to pair with. With
    // the row to /c that makes the four outlinks expected below.
    for (int i = 0; i < 3; ++i) f.link("https://s.test/", "https://s.test/b");
    f.link("https://s.test/", "https://s.test/c");
    f.link("https://s.test/b", "https://s.test/");
  });
  {
    // The inner block ends the statement and closes this writing handle before page_answer reads
    // the same database.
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
  // The order of the keys is checked as well as their names. It is not alphabetical, so it holds
  // only while the answer keeps the order of insertion.
  std::vector<std::string> keys;
  for (auto& [k, v] : a.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "inlinks", "outlinks", "inlinks_total", "outlinks_total",
                                            "headers", "source", "rendered"}));
  const Json& out = a["outlinks"];
  ASSERT_EQ(out.size(), 4u);
  // Rows to /b take the page's two links to /b in document order; the
  // third keeps only dst.
  EXPECT_EQ(out[0]["el"], "Hyperlink");
  // The text around the br, "B " and "page", comes out as one line with a single space.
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
  // An img without an alt attribute leaves the key out, so a missing alt can be told from an empty
  // one.
  EXPECT_FALSE(out[3].contains("alt"));
  const Json& in = a["inlinks"];
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["status"], 200);
  EXPECT_EQ(in[0]["dst"], "https://s.test/");
  // The link sits in the footer of /b, so an inlink's facts are read from the stored HTML of the
  // linking page, not of the page asked about.
  EXPECT_EQ(in[0]["pos"], "Footer");
  EXPECT_EQ(in[0]["anchor"], "home");
  EXPECT_EQ(a["headers"][0], Json::array({"X-One", "1"}));
  EXPECT_EQ(a["source"], home);
  EXPECT_EQ(a["rendered"], "<html>rendered \xC3\xA9</html>");

  // Every element path selects its link again in an independent parser.
  std::string file = (vekra_test::fresh_dir("page-paths") / "home.html").string();
  // The same HTML goes to a file because xmllint is given a path to read here.
  core::fs::write_atomic(file, home);
  for (size_t i : {0, 1}) {
    auto r = vekra_test::tool(
        {"xmllint", "--html", "--xpath", "string(" + out[i]["path"].get<std::string>() + "/@href)", file});
    // Both rows point to /b, so a path that selected the image link to /c would give another href.
    // The strip takes off the line end around the printed value.
    EXPECT_EQ(core::text::strip(r.out), "/b") << out[i]["path"];
  }

  // A page the crawl never fetched: empty lists, null record.
  Json none = bridge::page_answer("/anywhere/page-word", "https://s.test/nowhere");
  // The call above names the crawl with a folder in front and still gets an answer instead of a
  // stop, so the leading folder does not matter.
  EXPECT_EQ(none["inlinks"], Json::array());
  EXPECT_TRUE(none["headers"].is_null() && none["source"].is_null() && none["rendered"].is_null());
  // The message repeats the name just as it was given, backslash included, in the words
  // crawl_folder_or_stop uses.
  EXPECT_EQ(stop_message([] { bridge::page_answer("x\\no-such-crawl", "u"); }),
            "no crawl named x\\no-such-crawl in runs/");
}

// The steps build on each other over one open database: the damaged header value must be read
// before the table that holds it is dropped.
TEST(PageWord, StoredRecordCutsAndFailures) {
  auto dir = vekra_test::bridge_crawl("page-record", "https://s.test/", [](CrawlFixture& f) {
    // Three characters of two bytes each. A cap of 2 must keep four bytes; counting bytes instead
    // would leave a single character.
    f.page({.url = "https://s.test/", .body = "\xC3\xA9\xC3\xA9\xC3\xA9"});
    f.page({.url = "https://s.test/h", .body = titled_page("h")});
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
  // The same page that gave only nulls a moment ago has its source again: a missing table costs
  // just the headers, while a damaged value costs the whole record.
  EXPECT_EQ(bridge::page_stored(dir.string(), db, "https://s.test/h")["source"], titled_page("h"));
}

// The body index is read up to the first line of the page's hash: a
// damaged line after it changes nothing, one before it leaves the source
// and the rendered HTML out, and a hash listed twice takes its first line.
TEST(PageWord, StoredRecordReadsTheIndexUpToTheFirstLineOfItsHash) {
  auto dir = vekra_test::bridge_crawl("page-index", "https://s.test/", [](CrawlFixture& f) {
    f.page({.url = "https://s.test/a", .body = titled_page("a")});
    f.page({.url = "https://s.test/b", .body = titled_page("b")});
  });
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  db.exec("CREATE TABLE IF NOT EXISTS rendered(url TEXT PRIMARY KEY, state TEXT, body BLOB)");
  {
    auto st = db.prepare("INSERT INTO rendered(url, state, body) VALUES(?,?,?)");
    st.bind_all(std::string("https://s.test/a"), std::string("rendered"),
                core::sqlite::Blob{sizeless_frame("<p>r</p>")});
    st.run();
  }
  // Finds a page's index line by its body hash. The tab belongs to the prefix, so a hash cannot
  // match the start of a longer one.
  auto line_of = [&](const std::string& url) {
    const std::string hash = db.scalar<std::string>("SELECT body_hash FROM responses WHERE url=?", url).value_or("");
    for (const auto& l : core::text::split(core::fs::read_file(dir / "bodies.index"), "\n"))
      if (l.rfind(hash + "\t", 0) == 0) return l;
    // ADD_FAILURE is used because the fatal macros return nothing, which a lambda returning a
    // string cannot do.
    ADD_FAILURE() << "no index line for " << url;
    return std::string();
  };
  const std::string a = line_of("https://s.test/a"), b = line_of("https://s.test/b");
  // A's hash with B's frame.
  const std::string a_as_b = a.substr(0, a.find('\t')) + b.substr(b.find('\t'));
  // A null expectation stands for a value left out. The cases keep two failures apart: an unlisted
  // hash loses only the source, while a bad line met on the way loses the rendered HTML too.
  struct Case {
    const char* name;
    std::string index;
    Json source, rendered;
  } cases[] = {
      {"a damaged line after the page's", a + "\nnot a line\n" + b + "\n", titled_page("a"), "<p>r</p>"},
      {"a damaged line before it", b + "\nnot a line\n" + a + "\n", nullptr, nullptr},
      {"an empty line before it", "\n" + a + "\n", nullptr, nullptr},
      {"the hash listed twice", a + "\n" + a_as_b + "\n", titled_page("a"), "<p>r</p>"},
      {"the hash listed twice, the other frame first", a_as_b + "\n" + a + "\n", titled_page("b"), "<p>r</p>"},
      {"the hash not listed", b + "\n", nullptr, "<p>r</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole index is replaced for each case, so no case sees lines of the one before. The
    // database stays as it is.
    core::fs::write_atomic(dir / "bodies.index", c.index);
    const Json r = bridge::page_stored(dir.string(), db, "https://s.test/a");
    EXPECT_EQ(r["source"], c.source);
    EXPECT_EQ(r["rendered"], c.rendered);
  }
}

TEST(PageWord, InlinkListsStopAt5000AndTotalsCountAll) {
  vekra_test::bridge_crawl("page-many", "https://s.test/", [](CrawlFixture& f) {
    f.page({.url = "https://s.test/", .body = titled_page("x")});
    // 5003 rows are three more than the list may hold, so a total taken from the list's length
    // would show as 5000. The linking pages are never stored, and their rows count all the same.
    for (int i = 0; i < 5003; ++i) f.link("https://s.test/p" + std::to_string(i), "https://s.test/");
  });
  Json a = bridge::page_answer("page-many", "https://s.test/");
  EXPECT_EQ(a["inlinks"].size(), 5000u);
  EXPECT_EQ(a["inlinks_total"], 5003);
}

}  // namespace
