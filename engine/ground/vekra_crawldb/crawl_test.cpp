#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/charset.h"
#include "core/errors.h"
#include "core/pool.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

using V = std::vector<std::string>;
const std::string S = "https://s.test/";

// A crawl of six answers: a page linked from two others, a page in
// windows-1252 said only by its header, a noindex page, one whose canonical
// is another page, one whose canonical is a file address, an image, a 404 and
// a page whose body is not stored.
std::filesystem::path crawl(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CRAWLER_SCHEMA);
  db.exec(vekra_crawldb::BODIES_RAW);
  db.run("INSERT INTO settings(key, value) VALUES('start', ?), ('mode', 'sample')", S);
  struct Page {
    std::string path, ctype, body, canonical, robots;
    int status;
  };
  const std::vector<Page> pages = {
      {"", "text/html; charset=utf-8", "<title>Home</title><p>Start</p>", "", "", 200},
      {"latin", "text/html; charset=windows-1252", "<title>Caf\xe9</title>", "", "", 200},
      {"hidden", "text/html", "<title>Hidden</title>", "", "noindex, follow", 200},
      {"copy", "text/html", "<title>Copy</title>", S, "", 200},
      {"file", "text/html", "<title>File</title>", "file:///copy", "", 200},
      {"logo.png", "image/png", "PNG", "", "", 200},
      {"gone", "text/html", "", "", "", 404},
      {"nobody", "text/html", "", "", "", 200},
  };
  for (const auto& p : pages) {
    const std::string hash = p.body.empty() ? "" : "h-" + p.path;
    db.run(
        "INSERT INTO responses(url, status, content_type, size, body_hash, title, canonical, robots) "
        "VALUES(?,?,?,?,?,?,?,?)",
        S + p.path, p.status, p.ctype, static_cast<int64_t>(p.body.size()), hash, p.path, p.canonical, p.robots);
    if (!hash.empty()) db.run("INSERT INTO bodies_raw(hash, body) VALUES(?, ?)", hash, p.body);
    db.run("INSERT INTO headers(url, headers) VALUES(?, ?)", S + p.path, "[[\"Content-Type\", \"" + p.ctype + "\"]]");
  }
  // Into "copy": two HTML pages, a self-link and a link from the image (not
  // counted); into the start page: one.
  db.exec(
      "INSERT INTO links(src, dst, anchor, rel) VALUES"
      "('https://s.test/', 'https://s.test/copy', 'a', ''),"
      "('https://s.test/latin', 'https://s.test/copy', 'b', 'nofollow'),"
      "('https://s.test/copy', 'https://s.test/copy', 'self', ''),"
      "('https://s.test/logo.png', 'https://s.test/copy', 'img', ''),"
      "('https://s.test/copy', 'https://s.test/', 'home', '')");
  return dir;
}

TEST(CrawlReadObject, PagesSettingsAndInlinks) {
  vekra_crawldb::Crawl c(crawl("read_object_pages"));
  EXPECT_EQ(c.start(), S);
  EXPECT_EQ(c.root_host(), "s.test");
  EXPECT_TRUE(c.sample());
  EXPECT_EQ(c.html(), (V{S, S + "copy", S + "file", S + "hidden", S + "latin", S + "nobody"}));
  // noindex and a web canonical elsewhere leave a page out; a file: canonical
  // points nowhere and is ignored.
  EXPECT_EQ(c.indexable(), (V{S, S + "file", S + "latin", S + "nobody"}));
  EXPECT_TRUE(c.noindex(S + "hidden"));
  EXPECT_FALSE(c.is_indexable(S + "copy"));
  EXPECT_FALSE(c.is_html(S + "logo.png"));
  EXPECT_EQ(c.inlinks(S + "copy"), 2);
  EXPECT_EQ(c.inlinks(S), 1);
  EXPECT_EQ(c.inlinks(S + "latin"), 0);
  EXPECT_EQ(c.inlinks_all(), (std::vector<std::pair<std::string, int64_t>>{{S, 1}, {S + "copy", 2}}));
  ASSERT_TRUE(c.resp(S + "gone"));
  EXPECT_EQ(c.resp(S + "gone")->status, 404);
  EXPECT_EQ(c.resp(S + "latin")->ctype, "text/html");
  EXPECT_FALSE(c.resp(S + "never"));
  EXPECT_THROW(c.resp_at(S + "never"), core::Error);
  EXPECT_EQ(c.header(S + "latin", "CONTENT-type"), (V{"text/html; charset=windows-1252"}));
}

// Every column of a response row read back as stored, whatever its
// neighbours hold: empty and very long texts, a canonical that is the page
// itself, NULL and out-of-range statuses, repeated content types and robots
// texts, and a URL named before the responses were read.
TEST(CrawlReadObject, ResponsesReadBackFieldByField) {
  auto dir = vekra_test::fresh_dir("read_object_fields");
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
    db.exec(vekra_crawldb::CRAWLER_SCHEMA);
  }
  struct Row {
    std::string path;
    std::optional<int64_t> status;
    std::string ctype_stored, ctype, title, description, h1, canonical, robots, redirect_to, hash;
    int64_t size;
  };
  const std::string big(3 << 20, 'x');  // longer than the blocks the texts are kept in
  // Lengths about the largest a row keeps itself, and sizes past 32 bits.
  const std::string edge(65533, 't'), over(65534, 'u');
  // H1s that begin their titles: read from the title's bytes, up to the
  // longest such H1 a row marks itself, and one past it (kept aside).
  const std::string h1_marked(32767, 'k'), h1_aside(32768, 'm');
  const std::vector<Row> rows = {
      {"a", 200, "Text/HTML; charset=utf-8", "text/html", "A", "Desc a", "H a", S + "a", "index", "", "h1", 10},
      {"b", std::nullopt, "", "", "", "", "", "", "", "", "", 0},
      {"c", 301, "text/html", "text/html", "", "only a description", "", "", "", S + "a", "", -1},
      {"d", 4294967496, "image/png", "image/png", "T", "", "H", "https://other.test/", "noindex", "", "hd", 1},
      {"e", INT32_MIN, "text/html", "text/html", big, "after big", big, S + "e?x", "index", "", "he", 5},
      {"f", -1, "application/xhtml+xml", "application/xhtml+xml", "\xc3\xa9t\xc3\xa9", "D", "", S + "f", "noindex", "",
       "hf", 7},
      {"g", 2147483647, "image/png", "image/png", "", "", "", "", "", "", "", 0},
      {"h", 200, "text/html", "text/html", over, edge, "", S + "h", "", "", "hh", 5'000'000'000},
      {"i", 200, "text/html", "text/html", edge, "", edge, S + "i", "", "", "hi", 4294967295},
      {"j", 200, "text/html", "text/html", "J", "", "", S + "j", "", "", "hj", 4294967294},
      {"k", 200, "text/html", "text/html", "Shop | Site", "D", "Shop", S + "k", "", "", "hk", 1},
      {"l", 200, "text/html", "text/html", "Same", "", "Same", S + "l", "", "", "hl", 1},
      {"m", 200, "text/html", "text/html", "Shop | Site", "", "Site", S + "m", "", "", "hm", 1},
      {"n", 200, "text/html", "text/html", "Ab", "", "Abc", S + "n", "", "", "hn", 1},
      {"o", 200, "text/html", "text/html", "", "D", "H", S + "o", "", "", "ho", 1},
      {"p", 200, "text/html", "text/html", h1_marked + "|T", "", h1_marked, S + "p", "", "", "hp", 1},
      {"q", 200, "text/html", "text/html", h1_aside + "|T", "D", h1_aside, S + "q", "", "", "hq", 1},
      {"r", 200, "text/html", "text/html", h1_marked.substr(1) + "|T", "D", h1_marked.substr(1), "", "", "", "", 1},
      // Body hashes: hex digits kept as bytes (40 and 64 of them, the most,
      // on a row with its texts aside too), and texts kept as they are.
      {"s1", 200, "text/html", "text/html", "T", "", "", "", "", "", "a9993e364706816aba3e25717850c26c9cd0d89d", 1},
      {"s2", 200, "text/html", "text/html", "T", "", "", "", "", "", std::string(64, 'f'), 1},
      {"s3", 200, "text/html", "text/html", big, "", "", "", "", "", "0123456789abcdef0123456789abcdef", 1},
      {"s4", 200, "text/html", "text/html", "T", "", "T", "", "", "", "A9993E364706816ABA3E25717850C26C9CD0D89D", 1},
      {"s5", 200, "text/html", "text/html", "T", "", "", "", "", "", std::string(66, 'e'), 1},
      {"s6", 200, "text/html", "text/html", "T", "D", "", "", "", "", "abc", 1},
      {"s7", 200, "text/html", "text/html", "T", "", "", "", "", "", std::string(40000, 'c'), 1},
      {"s8", 200, "text/html", "text/html", "T", "", "", "", "", "", "sha1:a9993e36", 1},
  };
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), false);
    for (const auto& r : rows)
      db.run(
          "INSERT INTO responses(url, status, content_type, size, redirect_to, body_hash, title, description, "
          "canonical, robots, h1) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
          S + r.path, r.status, r.ctype_stored, r.size, r.redirect_to, r.hash, r.title, r.description, r.canonical,
          r.robots, r.h1);
  }
  vekra_crawldb::Crawl c(dir);
  const auto early = c.intern(S + "zz-named-first");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    const auto got = c.resp(S + r.path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, r.status);
    EXPECT_EQ(got->ctype, r.ctype);
    EXPECT_EQ(got->size, r.size);
    EXPECT_EQ(got->title, r.title);
    EXPECT_EQ(got->description, r.description);
    EXPECT_EQ(got->h1, r.h1);
    EXPECT_EQ(got->canonical, r.canonical);
    EXPECT_EQ(got->robots, r.robots);
    EXPECT_EQ(got->redirect_to, r.redirect_to);
    EXPECT_EQ(got->hash.text(), r.hash);
    EXPECT_EQ(got->hash.empty(), r.hash.empty());
    EXPECT_EQ(c.resp(*c.id_of(S + r.path))->title, r.title);
  }
  EXPECT_FALSE(c.resp(early));
  EXPECT_FALSE(c.resp(S + "zz-named-first"));
  EXPECT_EQ(c.html(),
            (V{S + "a", S + "h", S + "i",  S + "j",  S + "k",  S + "l",  S + "m",  S + "n",  S + "o",  S + "p",
               S + "q", S + "r", S + "s1", S + "s2", S + "s3", S + "s4", S + "s5", S + "s6", S + "s7", S + "s8"}));
  // A hash outlives the response it came from (it views the crawl object's
  // own bytes).
  vekra_crawldb::BodyHash kept;
  {
    const auto r = c.resp(S + "s1");
    kept = r->hash;
  }
  EXPECT_EQ(std::string(kept), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(c.chain(S + "c"), (V{S + "c", S + "a"}));
}

// The URL index through the load and past it: ids in byte order, the empty
// URL, URLs whose 32-bit hashes are equal, and many URLs interned after the
// load, growing the index several times.
TEST(CrawlReadObject, UrlIdsHoldThroughCollisionsAndGrowth) {
  vekra_crawldb::Crawl c(crawl("read_object_ids"));
  const V sorted = {S, S + "copy", S + "file", S + "gone", S + "hidden", S + "latin", S + "logo.png", S + "nobody"};
  ASSERT_EQ(c.html().size(), 6u);
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(c.id_of(sorted[i]), i) << sorted[i];
  // An HTML page's URL is kept once: its id names the HTML list's own text.
  for (const auto& u : c.html()) EXPECT_EQ(&c.url_of(*c.id_of(u)), &u) << u;
  EXPECT_EQ(c.url_of(*c.id_of(S + "logo.png")), S + "logo.png");
  EXPECT_EQ(c.id_of(""), std::nullopt);
  const auto empty = c.intern("");
  EXPECT_EQ(c.id_of(""), empty);
  EXPECT_EQ(c.url_of(empty), "");
  V late;
  std::unordered_map<uint32_t, int> hashes;
  for (int i = 0; i < 200'000; ++i) {
    late.push_back(S + "p/" + std::to_string(i));
    ++hashes[core::text::TextIndex::hash(late.back())];
  }
  for (size_t i = 0; i < late.size(); ++i) ASSERT_EQ(c.intern(late[i]), empty + 1 + i);
  // Among this many texts some share a whole 32-bit hash: the bytes tell them apart.
  EXPECT_LT(hashes.size(), late.size());
  for (size_t i = 0; i < late.size(); ++i) {
    ASSERT_EQ(c.id_of(late[i]), empty + 1 + i) << late[i];
    ASSERT_EQ(c.url_of(empty + 1 + i), late[i]);
  }
  EXPECT_EQ(c.intern(S + "copy"), 1u);
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(c.url_of(static_cast<uint32_t>(i)), sorted[i]);
  EXPECT_EQ(c.resp(S + "gone")->status, 404);
  EXPECT_EQ(c.id_of(S + "p/"), std::nullopt);
  EXPECT_EQ(c.id_of(S + "p/200000"), std::nullopt);
  EXPECT_EQ(c.url_count(), sorted.size() + 1 + late.size());
}

// With the URLs shared, threads intern the same new URLs in different
// orders beside lookups of the crawl's own: each URL gets one id, the ids
// follow the crawl's last, and views taken meanwhile outlive the sharing.
TEST(CrawlReadObject, SharedUrlsInternedFromSeveralThreads) {
  vekra_crawldb::Crawl c(crawl("read_object_shared"));
  ASSERT_EQ(c.html().size(), 6u);  // the responses interned first
  const auto before = c.intern(S + "before");
  ASSERT_EQ(before, 8u);
  c.share_urls(true);
  constexpr int THREADS = 8, N = 3000;
  V urls;
  // Short ones too: their bytes live inside the string object.
  for (int i = 0; i < N; ++i) urls.push_back(i % 3 ? S + "n/" + std::to_string(i) : "s" + std::to_string(i));
  std::vector<std::vector<uint32_t>> got(THREADS, std::vector<uint32_t>(N));
  std::vector<std::string_view> views(N);
  std::vector<std::string> errors(THREADS);
  std::vector<std::thread> pool;
  for (int t = 0; t < THREADS; ++t)
    pool.emplace_back([&, t] {
      for (int k = 0; k < N; ++k) {
        const int i = (k + t * N / THREADS) % N;
        const uint32_t id = c.intern(urls[i]);
        got[t][i] = id;
        if (c.url_of(id) != urls[i] || c.id_of(urls[i]) != id) errors[t] = "wrong " + urls[i];
        if (t == 0) views[i] = c.url_of(id);
        if (c.id_of(S + "latin") != 5u || c.url_of(1) != S + "copy" || c.url_of(before) != S + "before")
          errors[t] = "a known URL moved";
        if (c.url_count() < 10) errors[t] = "too few URLs";
      }
    });
  for (auto& th : pool) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  std::vector<char> seen(N, 0);
  for (int i = 0; i < N; ++i) {
    for (int t = 1; t < THREADS; ++t) ASSERT_EQ(got[t][i], got[0][i]) << urls[i];
    ASSERT_GE(got[0][i], before + 1);
    ASSERT_LT(got[0][i], before + 1 + N);
    ASSERT_FALSE(seen[got[0][i] - before - 1]++) << urls[i];
  }
  EXPECT_EQ(c.url_count(), before + 1 + N);
  c.share_urls(false);
  for (int i = 0; i < N; ++i) {
    ASSERT_EQ(c.id_of(urls[i]), got[0][i]) << urls[i];
    ASSERT_EQ(c.url_of(got[0][i]), urls[i]);
    ASSERT_EQ(views[i], urls[i]);
  }
  EXPECT_EQ(c.intern(urls[7]), got[0][7]);
  EXPECT_EQ(c.intern(S + "after"), before + 1 + N);
  EXPECT_EQ(c.url_count(), before + 2 + N);
  EXPECT_EQ(c.id_of(S + "nowhere"), std::nullopt);
  // Shared again, on top of what the first round added.
  c.share_urls(true);
  EXPECT_EQ(c.intern(S + "again"), before + 2 + N);
  EXPECT_EQ(c.id_of(S + "after"), before + 1 + N);
  c.share_urls(false);
  EXPECT_EQ(c.url_of(before + 2 + N), S + "again");
  EXPECT_EQ(views[0], urls[0]);
}

TEST(CrawlReadObject, BodiesAndDocumentsKeptUntilDropped) {
  vekra_crawldb::Crawl c(crawl("read_object_docs"));
  EXPECT_EQ(c.raw(S + "latin"), std::optional<std::string>("<title>Caf\xe9</title>"));
  EXPECT_FALSE(c.raw(S + "nobody"));
  auto latin = c.doc(S + "latin");
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->xpath_strings("string(//title)"), (V{"Caf\xc3\xa9"}));  // decoded by the header's charset
  EXPECT_EQ(c.doc(S + "latin"), latin);                                    // kept
  c.drop(S + "latin");
  auto again = c.doc(S + "latin");
  ASSERT_TRUE(again);
  EXPECT_NE(again, latin);  // parsed anew after the drop
  // No document without an HTML body.
  EXPECT_FALSE(c.doc(S + "logo.png"));
  EXPECT_FALSE(c.doc(S + "nobody"));
  EXPECT_FALSE(c.doc(S + "never"));
}

// A page's encoding comes from the charset of its first Content-Type header
// as the crawl's one scan of the headers read it, whatever shape its headers
// row has: each answer is the one the page's own row, parsed whole, gives.
TEST(CrawlReadObject, TheEncodingReadsTheFirstContentTypeOfEachHeadersRow) {
  auto dir = vekra_test::fresh_dir("read_object_encoding");
  struct Case {
    std::string path;
    std::optional<std::string> headers;  // none: no headers row; "null": a NULL row
    std::string body, encoding;
  };
  const std::string ascii = "<title>plain</title>";
  const std::string latin = "<title>Caf\xe9</title>";
  const std::string meta = "<meta charset=\"windows-1251\"><title>x</title>";
  const std::vector<Case> cases = {
      {"plain", R"([["Content-Type", "text/html; charset=windows-1252"], ["Server", "nginx"]])", ascii, "cp1252"},
      {"case", R"([["CONTENT-TYPE", "Text/HTML; CHARSET=Shift_JIS"]])", ascii, "shift_jis"},
      {"single-quotes", R"([ [ "content-type" , "text/html;charset='big5'" ] ] )", ascii, "big5"},
      {"two-values", R"([["Content-Type", "text/html; charset=koi8-r"], ["content-type", "text/html; charset=utf-8"]])",
       latin, "koi8-r"},
      {"first-without", R"([["Content-Type", "text/html"], ["Content-Type", "text/html; charset=koi8-r"]])", meta,
       "cp1251"},
      {"later", R"([["Server", "nginx"], ["Content-Type", "text/html; charset=gbk"]])", ascii, "gbk"},
      {"unknown-label", R"([["Content-Type", "text/html; charset=nonsense"]])", latin, "cp1252"},
      {"no-content-type", R"([["Server", "nginx"]])", meta, "cp1251"},
      {"no-row", std::nullopt, latin, "cp1252"},
      {"null-row", "null", meta, "cp1251"},
      {"empty-row", "", ascii, "utf-8"},
      {"empty-list", "[]", latin, "cp1252"},
      {"mark-wins", R"([["Content-Type", "text/html; charset=windows-1252"]])", "\xEF\xBB\xBF" + latin, "utf-8"},
      // Rows the plain reading passes to the JSON parser.
      {"escaped-name", R"([["Content\u002dType", "text/html; charset=euc-jp"]])", ascii, "euc_jp"},
      {"escaped-value", R"([["Content-Type", "text/html; charset=\"gbk\""]])", ascii, "gbk"},
      {"non-ascii", "[[\"X-Note\", \"caf\xc3\xa9\"], [\"Content-Type\", \"text/html; charset=big5\"]]", ascii, "big5"},
      {"three-items", R"([["Content-Type", "text/html; charset=gbk", "extra"]])", ascii, "gbk"},
      {"not-a-pair", R"([["Content-Type", 5], "x", ["Content-Type", "text/html; charset=gbk"]])", ascii, "gbk"},
      {"object", R"({"Content-Type": "text/html; charset=gbk"})", latin, "cp1252"},
      {"cut-short", R"([["Content-Type", "text/html; charset=gbk"])", latin, "cp1252"},
      {"trailing", R"([["Content-Type", "text/html; charset=gbk"]] x)", latin, "cp1252"},
  };
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
    db.exec(vekra_crawldb::CRAWLER_SCHEMA);
    db.exec(vekra_crawldb::BODIES_RAW);
    for (const auto& k : cases) {
      db.run("INSERT INTO responses(url, status, content_type, size, body_hash) VALUES(?, 200, 'text/html', ?, ?)",
             S + k.path, static_cast<int64_t>(k.body.size()), "h-" + k.path);
      db.run("INSERT INTO bodies_raw(hash, body) VALUES(?, ?)", "h-" + k.path, k.body);
      if (k.headers == "null") db.run("INSERT INTO headers(url, headers) VALUES(?, NULL)", S + k.path);
      else if (k.headers) db.run("INSERT INTO headers(url, headers) VALUES(?, ?)", S + k.path, *k.headers);
    }
  }
  vekra_crawldb::Crawl c(dir);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    const std::string u = S + k.path;
    EXPECT_EQ(c.encoding(u, k.body), k.encoding);
    EXPECT_EQ(c.encoding(*c.id_of(u), k.body), k.encoding);
    // The page's own row read and parsed whole.
    const auto ct = c.header(u, "content-type");
    EXPECT_EQ(core::charset::html_encoding(k.body, ct.empty() ? std::string_view() : std::string_view(ct[0])),
              k.encoding);
  }
  EXPECT_EQ(c.raw(S + "plain"), ascii);
  EXPECT_EQ(c.encoding(S + "never", latin), "cp1252");
}

// The Link and X-Robots-Tag headers come from the same scan, from plain rows
// and from rows the JSON parser reads alike.
TEST(CrawlReadObject, RobotsAndLinkHeadersOfPlainAndParsedRows) {
  auto dir = vekra_test::fresh_dir("read_object_common_headers");
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"plain", R"([["X-Robots-Tag", "noindex"], ["Link", "<https://s.test/a>; rel=canonical"]])"},
      {"lower", R"([["x-robots-tag", "googlebot: none"], ["x-robots-tag", "none"]])"},
      {"parsed",
       "[[\"X-Note\", \"caf\xc3\xa9\"], [\"X-ROBOTS-TAG\", \"noindex\"], [\"link\", \"<https://s.test/b>; "
       "rel=\\\"next\\\"\"]]"},
      {"neither", R"([["Server", "nginx"]])"},
  };
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
    db.exec(vekra_crawldb::CRAWLER_SCHEMA);
    for (const auto& [path, headers] : rows) {
      db.run("INSERT INTO responses(url, status, content_type) VALUES(?, 200, 'text/html')", S + path);
      db.run("INSERT INTO headers(url, headers) VALUES(?, ?)", S + path, headers);
    }
  }
  vekra_crawldb::Crawl c(dir);
  EXPECT_EQ(c.indexable(), (V{S + "neither"}));
  EXPECT_EQ(c.x_robots(S + "plain"), (V{"noindex"}));
  EXPECT_EQ(c.header(S + "plain", "LINK"), (V{"<https://s.test/a>; rel=canonical"}));
  EXPECT_EQ(c.x_robots(S + "lower"), (V{"googlebot: none", "none"}));
  EXPECT_EQ(c.x_robots(S + "parsed"), (V{"noindex"}));
  EXPECT_EQ(c.header(S + "parsed", "link"), (V{"<https://s.test/b>; rel=\"next\""}));
  EXPECT_EQ(c.header(S + "parsed", "x-note"), (V{"caf\xc3\xa9"}));
  EXPECT_TRUE(c.x_robots(S + "neither").empty());
}

TEST(CrawlReadObject, OpeningAFolder) {
  const auto empty = vekra_test::fresh_dir("read_object_none");
  EXPECT_THROW(vekra_crawldb::Crawl c(empty), core::Error);
  const auto dir = crawl("read_object_modes");
  vekra_crawldb::Crawl ro(dir.string() + "/");
  EXPECT_EQ(ro.run, dir.string());  // without the trailing separator
  EXPECT_THROW(ro.db.exec("CREATE TABLE x(a)"), core::sqlite::Error);
  vekra_crawldb::Crawl rw(dir, vekra_crawldb::Crawl::Open::read_write);
  rw.db.exec("CREATE TABLE x(a)");
}

}  // namespace
