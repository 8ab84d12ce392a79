/*
 * Checks the account from single adds up to the full report, and the link summary made by mix. The
 * first tests feed URLs and fetch results by hand and read the public counters directly. The
 * report tests compare whole JSON texts, so member order and row order count as well as values;
 * the clock members are removed first. One test writes the same rows to a database and to a live
 * account, then expects a rebuild to give an equal report.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_acct/vekra_acct.h"

namespace ua = vekra_acct;
using core::Json;

namespace {

// The labeler marks its input, so a label that came through it can be told from a fixed one.
ua::Acct make() {
  return ua::Acct([](const std::string& u) { return "group of " + u; });
}

// The report with its clock members ("at", "first") taken out, as text.
std::string stable(Json doc) {
  // The document is taken by value, so the caller's copy keeps its clock members for later checks.
  doc.erase("at");
  for (auto& row : doc["rows"]) row.erase("first");
  return core::json::dumps(doc);
}

}  // namespace

// Walks one account through several classes; later expectations depend on the adds made before
// them.
TEST(Acct, AddCounts) {
  ua::Acct a = make();
  EXPECT_EQ(a.add("https://a.test/blog/post/wp-content/uploads/a.jpg", "image", 2, "https://a.test/blog/post/", 5.0), "images");
  EXPECT_EQ(a.relc.get("images"), 1);
  // The asset root is found after /blog/post, so the path is counted as relative and stored from
  // the root on.
  EXPECT_EQ(a.relf["images"], (std::unordered_set<std::string>{"/wp-content/uploads/a.jpg"}));
  // Here the asset root starts the path, so relc must stay at 1.
  a.add("https://a.test/wp-content/uploads/a.jpg", "image", 1, "https://a.test/");
  // The kind is "html", so the .jpg ending is ignored: the URL is a page and skips the asset
  // check.
  a.add("https://a.test/wp-content/x.jpg", "html", 1, "https://a.test/");
  EXPECT_EQ(a.relc.get("images"), 1);
  EXPECT_EQ(a.first["images"], 5.0);  // the first-seen time is kept

  a.add("https://a.test/wp-content/uploads/2020/b.JPG", "image", 1, std::nullopt);
  a.add("https://a.test/s/site.css", "css", 1, "");
  // "blog" is neither short nor a known root folder, so only one level is kept.
  EXPECT_EQ(a.sub["images"].items().front().first, "/blog/*.jpg");
  EXPECT_TRUE(a.sub["images"].contains("/wp-content/uploads/*.jpg"));
  EXPECT_EQ(a.sub["files"].items().front().first, "css");
  EXPECT_EQ(a.subex["images\n/wp-content/uploads/*.jpg"], "https://a.test/wp-content/uploads/a.jpg");
  EXPECT_EQ(a.src["images"].get(""), 1);  // absent and empty sources share the empty key
  EXPECT_EQ(a.src["files"].get(""), 1);
  EXPECT_EQ(a.ex["images"].size(), 3u);  // the fourth is not kept
  EXPECT_EQ(a.ex["images"][0], "https://a.test/blog/post/wp-content/uploads/a.jpg");

  a.add("https://a.test/p", "html", 3);
  a.add("https://a.test/q", "html", 1);
  a.add("https://a.test/r", "html", std::nullopt);
  // The depth is a maximum: 1 after 3 does not lower it, and an absent depth counts as 0.
  EXPECT_EQ(a.depth.get("pages"), 3);
  a.add("https://a.test/-/media/hero.ashx", "image", 1);
  // "-" has at most two characters, so the folder keeps a second level and becomes /-/media/.
  EXPECT_TRUE(a.sub["images"].contains("/-/media/* (media handler)"));
}

TEST(Acct, SourcesAreCapped) {
  ua::Acct a = make();
  // Fills the source table exactly to its limit with s0, s1 and so on, all for one class.
  for (size_t i = 0; i < ua::Acct::MAX_SOURCES; ++i) a.add("https://a.test/p", "html", 1, "s" + std::to_string(i));
  a.add("https://a.test/p", "html", 1, "new");
  EXPECT_EQ(a.src["pages"].size(), ua::Acct::MAX_SOURCES);
  EXPECT_FALSE(a.src["pages"].contains("new"));
  // s7 is already held, so it still counts when the table is full.
  a.add("https://a.test/p", "html", 1, "s7");
  EXPECT_EQ(a.src["pages"].get("s7"), 2);
  // n is not capped: the filling adds, "new" and "s7" are all in it.
  EXPECT_EQ(a.n.get("pages"), int64_t(ua::Acct::MAX_SOURCES) + 2);
}

// Covers the three kinds of result: no answer, an answer whose status is not an integer, and an
// integer status with its content type.
TEST(Acct, Fetched) {
  ua::Acct a = make();
  const std::string page = "https://a.test/p", file = "https://a.test/f.pdf";
  a.fetched(page, "html", 1, std::nullopt, "");
  EXPECT_EQ(a.out["pages"].get("none"), 1);
  EXPECT_EQ(a.got.get("pages"), 0);
  a.fetched_stored(page, "html", 1, core::sqlite::Value("200"), "");  // a text status: a result, no outcome
  EXPECT_EQ(a.got.get("pages"), 1);
  // The pairs sit on the edges of the ranges, 399 against 400 and 499 against 500. The last rows
  // show that an empty type gives no outcome, that the type comparison is case-sensitive, and that
  // 204 is not looked at for its type.
  const std::tuple<int64_t, const char*, const char*> cases[] = {
      {304, "", "redirect"},   {399, "", "redirect"},        {400, "", "4xx"},
      {499, "", "4xx"},        {500, "", "5xx"},             {600, "", "5xx"},
      {200, "text/html; charset=utf-8", nullptr}, {200, "application/xhtml+xml", nullptr},
      {200, "application/pdf", "file"}, {200, "Text/HTML", "file"}, {200, "", nullptr}, {204, "image/png", nullptr},
  };
  for (const auto& [status, ctype, outcome] : cases) {
    // A new account per case, so that out holds this case's outcome alone.
    ua::Acct b = make();
    b.fetched(page, "html", 1, status, ctype);
    EXPECT_EQ(b.got.get("pages"), 1);
    EXPECT_EQ(b.out["pages"].to_json(), (outcome ? Json{{outcome, 1}} : Json::object())) << status << ctype;
  }
  ua::Acct c = make();
  // The kind is not "html", so a PDF answer is expected here and is not counted as "file".
  c.fetched(file, "pdf", 1, int64_t{200}, "application/pdf");
  EXPECT_TRUE(c.out["docs"].empty());
}

// Counts the labeler calls to tell a remembered label from a computed one.
TEST(Acct, GroupLabels) {
  int calls = 0;
  ua::Acct a([&](const std::string& u) {
    ++calls;
    return "g:" + u;
  });
  EXPECT_EQ(a.group("sitemap"), "XML Sitemaps");
  EXPECT_EQ(a.group(""), "start URL");
  EXPECT_EQ(a.group(std::nullopt), "start URL");
  EXPECT_EQ(a.group("watch"), "watch");
  EXPECT_EQ(a.group("section"), "section");
  // Fixed words and missing sources are answered without the labeler.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(a.group("https://a.test/x"), "g:https://a.test/x");
  EXPECT_EQ(a.group("https://a.test/x"), "g:https://a.test/x");
  EXPECT_EQ(calls, 1);
  // Adds as many new keys as the memo holds, so the oldest entry, /x, is the one that drops out.
  for (size_t i = 0; i < ua::Acct::MEMO; ++i) a.group("u" + std::to_string(i));
  EXPECT_EQ(calls, 1 + int(ua::Acct::MEMO));
  // Asking for /x again costs one call and in turn pushes out u0, the least recently used key.
  a.group("https://a.test/x");  // pushed out by the 8192 more recent ones
  EXPECT_EQ(calls, 2 + int(ua::Acct::MEMO));
  a.group("u8191");  // still held
  EXPECT_EQ(calls, 2 + int(ua::Acct::MEMO));
}

// Follows one account through an empty report, a full one and two later ones, since each report
// changes what counts as new for the next.
TEST(Report, Sequence) {
  ua::Acct a = make();
  EXPECT_EQ(stable(a.report(ua::Counter())), R"({"total": 0, "rows": []})");

  // A fixed time is passed so that "first" can be compared exactly below.
  a.add("https://a.test/", "html", 0, std::nullopt, 100.0);
  a.add("https://a.test/a", "html", 1, "https://a.test/", 100.0);
  a.add("https://a.test/b", "html", 1, "sitemap", 100.0);
  a.add("https://a.test/c?x=1", "html", 1, "https://a.test/", 100.0);
  a.add("https://a.test/s/app.css", "css", 1, "https://a.test/", 100.0);
  a.add("https://a.test/x/wp-content/a.png", "image", 1, "https://a.test/x/", 100.0);
  a.fetched("https://a.test/", "html", 0, int64_t{200}, "text/html");
  a.fetched("https://a.test/a", "html", 1, int64_t{404}, "text/html");
  // /b gets no answer, so pages show 3 found but only 2 got, with the 404 among the answered ones.
  a.fetched("https://a.test/b", "html", 1, std::nullopt, "");
  ua::Counter queued;
  queued.add("params", 1);
  // Nothing was added under "other", so its queue count produces no row.
  queued.add("other", 4);
  const Json doc = a.report(queued);
  EXPECT_TRUE(doc["at"].is_number_float());
  EXPECT_EQ(doc["rows"][0]["first"], 100.0);
  // Rows do not follow the order of the adds: images stand before files although the stylesheet
  // came first. In the src of pages, the three tied sources keep the order they were added in.
  // "rel" is null except for the image, whose asset root lies under /x.
  EXPECT_EQ(stable(doc),
            R"({"total": 6, "rows": [)"
            R"({"b": "pages", "n": 3, "got": 2, "q": 0, "new": 3, "subs": [["0-3", 3, "https://a.test/"]], "more": 0, )"
            R"("src": [["start URL", 1, 1, ""], ["/", 1, 1, "https://a.test/"], ["XML Sitemaps", 1, 1, ""]], "pages": 2, )"
            R"("ex": ["https://a.test/", "https://a.test/a", "https://a.test/b"], "out": {"4xx": 1, "none": 1}, "depth": 1, "rel": null}, )"
            R"({"b": "params", "n": 1, "got": 0, "q": 1, "new": 1, "subs": [["x", 1, "https://a.test/c?x=1"]], "more": 0, )"
            R"("src": [["/", 1, 1, "https://a.test/"]], "pages": 1, "ex": ["https://a.test/c?x=1"], "out": {}, "depth": 1, "rel": null}, )"
            R"({"b": "images", "n": 1, "got": 0, "q": 0, "new": 1, "subs": [["/x/wp-content/*.png", 1, "https://a.test/x/wp-content/a.png"]], "more": 0, )"
            R"("src": [["/*/", 1, 1, "https://a.test/x/"]], "pages": 1, "ex": ["https://a.test/x/wp-content/a.png"], "out": {}, "depth": 1, "rel": [1, 1]}, )"
            R"({"b": "files", "n": 1, "got": 0, "q": 0, "new": 1, "subs": [["css", 1, "https://a.test/s/app.css"]], "more": 0, )"
            R"("src": [["/", 1, 1, "https://a.test/"]], "pages": 1, "ex": ["https://a.test/s/app.css"], "out": {}, "depth": 1, "rel": null}]})");

  // A second report without adds shows nothing new; then only what came since.
  auto again = a.report(queued);
  for (const auto& row : again["rows"]) EXPECT_EQ(row["new"], 0) << row["b"];
  // The previous report moved the baseline, so one more add reads as 1 and not 4.
  a.add("https://a.test/d", "html", 1, "https://a.test/");
  EXPECT_EQ(a.report(queued)["rows"][0]["new"], 1);
}

// Seven parameter names against six places in "subs" leave 1 in "more".
TEST(Report, SubsAndSitemapOnly) {
  ua::Acct a = make();
  for (int i = 0; i < 7; ++i) a.add("https://a.test/p?k" + std::to_string(i) + "=1", "html", 1, "sitemap");
  // The values are not part of the key, so k6=2 raises k6 to 2 and moves it ahead of k0.
  a.add("https://a.test/p?k6=2", "html", 1, "sitemap");
  const Json row = a.report(ua::Counter())["rows"][0];
  EXPECT_EQ(row["subs"].size(), 6u);
  EXPECT_EQ(row["subs"][0][0], "k6");  // the most common first, the rest in first-added order
  EXPECT_EQ(row["subs"][1][0], "k0");
  EXPECT_EQ(row["more"], 1);
  // The sitemap is the sole source and does not count as a page, so "pages" is 0 although it gave
  // 8 URLs.
  EXPECT_EQ(row["pages"], 0);
  EXPECT_EQ(row["src"][0], Json::array({"XML Sitemaps", 8, 1, ""}));
}

// Feeds the same rows to a live account and to a database, then compares the two reports.
TEST(Report, RebuildGivesTheSameReport) {
  const auto dir = vekra_test::fresh_dir("acct_rebuild");
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec(
      "CREATE TABLE urls(url TEXT PRIMARY KEY, kind TEXT, depth INT, discovered_from TEXT, state TEXT, reason TEXT, "
      "tries INT DEFAULT 0);"
      "CREATE TABLE responses(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, ms INT, redirect_to TEXT, "
      "body_hash TEXT, title TEXT, description TEXT, canonical TEXT, robots TEXT, h1 TEXT, fetched_at REAL);");
  struct Row {
    const char* url;
    const char* kind;
    std::optional<int64_t> depth;
    std::optional<std::string> from;
    const char* state;
    std::optional<int64_t> status;
    const char* ctype;
  };
  // The rows cover a good page, a redirect, a failure, a URL still queued with no depth, a PDF
  // fetched as a page and an image answered with 500.
  const Row rows[] = {
      {"https://a.test/", "html", 0, std::nullopt, "fetched", 200, "text/html"},
      {"https://a.test/a", "html", 1, "https://a.test/", "fetched", 301, "text/html"},
      {"https://a.test/b", "html", 1, "sitemap", "failed", std::nullopt, ""},
      {"https://a.test/c?x=1", "html", std::nullopt, "https://a.test/", "queued", std::nullopt, ""},
      {"https://a.test/doc.pdf", "html", 2, "https://a.test/a", "fetched", 200, "application/pdf"},
      {"https://a.test/x/uploads/p.png", "image", 1, "https://a.test/x/", "fetched", 500, "text/html"},
  };
  ua::Acct live = make();
  for (const auto& r : rows) {
    db.run("INSERT INTO urls(url, kind, depth, discovered_from, state) VALUES(?, ?, ?, ?, ?)", r.url, r.kind, r.depth,
           r.from, r.state);
    // The time 0.0 matches the one rebuild passes to add.
    live.add(r.url, r.kind, r.depth, r.from ? std::optional<std::string_view>(*r.from) : std::nullopt, 0.0);
    // Only fetched rows get a response row; the failed one is known by its state alone.
    if (std::string(r.state) == "fetched") {
      db.run("INSERT INTO responses(url, status, content_type) VALUES(?, ?, ?)", r.url, r.status, r.ctype);
      live.fetched(r.url, r.kind, r.depth, r.status, r.ctype);
    }
  }
  // The outcomes keep the order first counted; a rebuild counts the failed
  // fetches after the answered ones.
  for (const auto& r : rows)
    if (std::string(r.state) == "failed") live.fetched(r.url, r.kind, r.depth, std::nullopt, "");
  ua::Acct back = make();
  back.rebuild(db);
  EXPECT_EQ(back.n.items(), live.n.items());
  EXPECT_EQ(back.was.items(), back.n.items());
  // rebuild ends by setting its baseline to its counts, so the live account needs the same for
  // "new" to agree.
  live.was = live.n;
  ua::Counter queued;
  queued.add("params", 1);
  const Json want = live.report(queued), got = back.report(queued);
  EXPECT_EQ(stable(got), stable(want));
  for (const auto& row : got["rows"]) {
    EXPECT_EQ(row["new"], 0);
    EXPECT_EQ(row["first"], 0);
    // The 0.0 stored by rebuild comes out as an integer 0 in the report.
    EXPECT_TRUE(row["first"].is_number_integer());
  }
  // /a gives the redirect, the PDF gives "file" and /b gives "none", which rebuild counts last.
  EXPECT_EQ(core::json::dumps(got["rows"][0]["out"]), R"({"redirect": 1, "file": 1, "none": 1})");
  // A class first met after the rebuild records the current time.
  back.add("https://a.test/v.mp4", "video", 1, "https://a.test/");
  // No stored row was in the media class, so add had to read the clock; a time of 0.0 would fail
  // here.
  EXPECT_GT(back.first["media"], 1e9);

  db.exec("DROP TABLE responses");
  ua::Acct broken = make();
  // A missing table must surface as an error, not as an account with no fetch results.
  EXPECT_THROW(broken.rebuild(db), core::Error);
}

// per_page is the number of different URLs in a class divided by the pages, rounded to one
// decimal.
TEST(Mix, Summary) {
  std::vector<std::string> links;
  for (int i = 0; i < 30; ++i) links.push_back("https://a.test/p" + std::to_string(i));
  EXPECT_EQ(core::json::dumps(ua::mix(links, {}, 20)), R"({"per_page": {"pages": 1.5}, "params": [], "broken": {}, "pages": 20})");
  EXPECT_EQ(core::json::dumps(ua::mix({"https://a.test/"}, {}, 20)["per_page"]), R"({"pages": 0.1})");
  EXPECT_EQ(core::json::dumps(ua::mix({"https://a.test/"}, {}, 30)["per_page"]), R"({"pages": 0.0})");
  // Exact halves go to the even digit: 1/4 = 0.25 gives 0.2, while 3/4 = 0.75 below gives 0.8.
  EXPECT_EQ(core::json::dumps(ua::mix({"https://a.test/"}, {}, 4)["per_page"]), R"({"pages": 0.2})");
  EXPECT_EQ(core::json::dumps(ua::mix({"https://a.test/a", "https://a.test/b", "https://a.test/c"}, {}, 4)["per_page"]),
            R"({"pages": 0.8})");
  EXPECT_EQ(core::json::dumps(ua::mix({"https://a.test/"}, {}, 1)["per_page"]), R"({"pages": 1.0})");
  EXPECT_EQ(core::json::dumps(ua::mix({}, {}, 3)), R"({"per_page": {}, "params": [], "broken": {}, "pages": 3})");
  // Zero pages are reported as 1.
  EXPECT_EQ(ua::mix({}, {}, 0)["pages"], 1);

  // Repeats count once, so /x gives 1/2 = 0.5 pages and i.png 0.5 images. Parameter order does not
  // matter: both /s links fall under "a&b", and with /t they make 3/2 = 1.5. The /x in the second
  // list adds no class of its own.
  const Json m = ua::mix({"https://a.test/x", "https://a.test/x", "https://a.test/s?b=1&a=2", "https://a.test/s?a=1&b=2",
                          "https://a.test/t?q=1", "https://a.test/a//b", "https://a.test/c%20"},
                         {"https://a.test/x", "https://a.test/i.png", "https://a.test/i.png"}, 2);
  EXPECT_EQ(core::json::dumps(m),
            R"({"per_page": {"pages": 0.5, "params": 1.5, "broken": 1.0, "images": 0.5}, "params": [["a&b", 2], ["q", 1]], )"
            R"("broken": {"slash": 1, "space": 1}, "pages": 2})");
}
