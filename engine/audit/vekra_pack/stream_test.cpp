// The crawl read as a stream against the document built whole: the same
// bytes, the same records in the same order, on crawls that use every part
// of the pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/gzip.h"
#include "core/json.h"
#include "core/json_members.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_library/test_fixture.h"
#include "vekra_library/vekra_library.h"
#include "vekra_pack/vekra_pack.h"

namespace whole_reference {
// Checks the streamed reading of a crawl against the same document built in one go by a separate
// reference builder. Helper functions write small crawl folders through the fixture, and a table
// of named cases defers each build until its turn. The tests open a Stream on the folder and
// compare text, records, counts and head with the reference, then look closely at folding, page
// steps, site bundles and the first findings. The check library is state shared by the whole
// process, so it has to be set before a crawl is read. The packing time must be masked on both
// sides before any comparison.
core::Json pack_document(const std::string& run);
}

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;

// The library is reset before and after each test, since folding_crawl installs its own and would
// otherwise leave it in force for whatever test runs next.
class PackStream : public ::testing::Test {
 protected:
  void SetUp() override { vekra_library::init(); }
  void TearDown() override { vekra_library::init(); }
};

// A small crawl under https://site.test/ built by `fill`.
fs::path small(const std::string& name, const std::function<void(CrawlFixture&)>& fill) {
  // Each case in the table passes a different name, which keeps the crawl folders apart.
  const fs::path run = vekra_test::fresh_dir(name) / "r1";
  CrawlFixture f(run, "https://site.test/");
  // Written before `fill` runs, so a case can set the mode again, as the imported one does.
  f.setting("mode", "full");
  fill(f);
  // Called after `fill` has added its rows and before the folder is returned, so callers get a
  // completed crawl.
  f.finish();
  return run;
}

// `path` starts with a slash, as it is appended directly to the host.
void html(CrawlFixture& f, const std::string& path, int status = 200) {
  f.page({.url = "https://site.test" + path, .status = status, .body = "<html><title>t</title></html>"});
}

struct Case {
  std::string name;
  // A function and not a folder, because building can change the library: folding_crawl's own must
  // be in place while its crawl is read, so the build has to happen inside the loop that reads it.
  std::function<fs::path()> make;
};

// Checks whose ids fold: aliases of one primary with findings on the same
// pages as the primary's and as each other's, a chain, a guess, a retired
// check, findings without a check id or URL, and tickets and templates over
// them.
fs::path folding_crawl() {
  // Installed before the crawl is built and left in place on return, so that the caller reads the
  // crawl under these aliases. A caller that wants the usual library calls init() afterwards.
  lib_test::use_data(lib_test::sample_library(), Json::object(), Json{{"ids", {"OLD-1"}}});
  return small("folding", [](CrawlFixture& f) {
    for (const char* p : {"/", "/a", "/b", "/c"}) html(f, p);
    // Every check stores one finding whatever it really has. P ends up with four, so a count
    // copied from these rows would be caught.
    for (const char* id : {"P", "A1", "A2", "B", "C", "G", "GA", "OLD-1", "Z"})
      f.check_run({.check_id = id, .judged = 4, .findings = 1});
    // A2's row for /a goes in before A1's, yet the evidence expected to survive is A1's: the order
    // of insertion must not decide which alias stays.
    f.finding("A2", "https://site.test/a", "a2 on a", "review");
    f.finding("P", "https://site.test/b", "p on b", "fail");
    f.finding("A1", "https://site.test/a", "a1 on a", "review");
    f.finding("A1", "https://site.test/b", "a1 on b", "review");
    // A second finding of P's own on /b. Only aliases give way on a page that is already covered,
    // so both of these stay.
    f.finding("P", "https://site.test/b", "p on b again", "review");
    f.finding("A2", "https://site.test/c", "a2 on c", "review");
    f.finding("A1", "https://site.test/c", "a1 on c", "review");
    f.finding("B", "https://site.test/", "b", "review");
    f.finding("C", "https://site.test/", "c", "fail");
    f.finding("GA", "https://site.test/a", "ga", "fail");
    f.finding("G", "https://site.test/", "g", "fail");
    f.finding("OLD-1", "https://site.test/", "retired", "fail");
    f.finding("Z", "https://site.test/c", "z", "review");
    // Added after the /c finding but expected before it, which shows that findings are sorted by
    // URL within a check.
    f.finding("Z", "https://site.test/", "z first", "review");
    f.page_template("T", 9, "https://site.test/");
    f.url_template("https://site.test/", "T");
    f.url_template("https://site.test/a", "T");
    // A template row for a URL that is not among the four pages.
    f.url_template("https://site.test/elsewhere", "T");
    f.ticket({.check_id = "G", .template_name = "T", .severity = "fail"});
    f.ticket({.check_id = "P", .template_name = "T", .severity = "fail", .urls = 2});
  });
}

// Source rows that repeat a key (a later row replacing an earlier one in
// its place, a later row that does not read leaving it), keys that meet a
// page only loosely and collide so, more queries on a page than the pack
// keeps (ties among them), links into pages and elsewhere, a sitemap that
// lists a URL twice and URLs that are no page, and depths of URLs that are
// no page.
fs::path search_rows_crawl() {
  return small("s-search", [](CrawlFixture& f) {
    // The page /c exists only with its query string, so the rows below for plain /c have no exact
    // match.
    for (const char* p : {"/", "/a", "/b", "/c?x=1", "/d"}) html(f, p);
    f.page({.url = "https://site.test/e", .status = 404, .body = "no"});
    // One crawler is kept from part of the site and the other from all of it.
    f.setting("robots_txt", "User-agent: GPTBot\nDisallow: /a\n\nUser-agent: CCBot\nDisallow: /\n");
    const std::string s = "https://site.test";
    f.source_row("gsc", "page", s + "/", R"({"clicks": 1, "impressions": 2, "position": 3.25})");
    // The position is text here and a number in the row above; /a/ and /a// both differ from the
    // page /a only by trailing slashes.
    f.source_row("gsc", "page", s + "/a/", R"({"clicks": 7, "impressions": 9, "position": "4.44"})");
    f.source_row("gsc", "page", s + "/a//", R"({"clicks": 8, "impressions": 10})");
    f.source_row("gsc", "page", s + "/b", R"({})");
    f.source_row("gsc", "page", s + "/b/", R"({"clicks": "x", "impressions": 1, "position": 2})");
    // Repeats the key of the first row with new figures, so 5 clicks should stand in place of 1.
    f.source_row("gsc", "page", s + "/", R"({"clicks": 5, "impressions": 6, "position": 1.05})");
    f.source_row("gsc", "page", s + "/d", R"({"clicks": 2, "impressions": 2})");
    // Repeats the key of the row above with a value that does not parse, so the 2 clicks should
    // stay.
    f.source_row("gsc", "page", s + "/d", "not json");
    f.source_row("gsc", "page", s + "/c", R"({"clicks": 3, "impressions": 4, "position": null})");
    // Fourteen distinct queries on /a, q0 to q6 and q0b to q6b. Clicks cycle through 0 to 2 and
    // impressions through 0 and 1, so q0, q6 and q5b, at i = 0, 6 and 12, all start with zero of
    // both.
    for (int i = 0; i < 14; ++i)
      f.source_row("gsc", "query_page", "q" + std::to_string(i % 7) + std::string(i < 7 ? "" : "b") + "|" + s + "/a",
                   R"({"clicks": )" + std::to_string(i % 3) + R"(, "impressions": )" + std::to_string(i % 2) +
                       R"(, "position": 2.26})");
    // The same key as the loop's first row, whose zero clicks it replaces with 9; that breaks q0's
    // tie with q6 and q5b.
    f.source_row("gsc", "query_page", "q0|" + s + "/a", R"({"clicks": 9, "impressions": 1, "position": 1})");
    f.source_row("gsc", "query_page", "q1|" + s + "/a/", R"({"clicks": 1, "impressions": 1, "position": 1})");
    f.source_row("gsc", "query_page", "lost|" + s + "/b", R"({"clicks": "many", "position": 1})");
    // A key without the bar that parts the query from its URL.
    f.source_row("gsc", "query_page", "nobar", R"({"clicks": 1})");
    f.source_row("gsc", "query_page", "q|" + s + "/c", R"({"clicks": 1, "impressions": 3})");
    f.source_row("gsc", "inspection", s + "/",
                 R"({"indexStatusResult": {"coverageState": "Indexed", "verdict": "PASS", "lastCrawlTime": "2024-01-02T03:04:05Z", "googleCanonical": "https://site.test/"}})");
    // Text where the other inspection rows hold an object.
    f.source_row("gsc", "inspection", s + "/a", R"({"indexStatusResult": "odd"})");
    f.source_row("gsc", "inspection", s + "/b", R"({"indexStatusResult": {"verdict": "NEUTRAL"}})");
    f.source_row("ga4", "landing_organic", s + "/", R"({"sessions": 10, "keyEvents": 2, "engagedSessions": 7})");
    f.source_row("ga4", "landing_organic", s + "/a", R"({"sessions": 0, "keyEvents": 0})");
    f.source_row("ga4", "landing_organic", s + "/b", R"({"sessions": "lots"})");
    f.source_row("ga4", "landing_ai", s + "/", R"({"sessions": 3})");
    f.source_row("ga4", "views", s + "/a/", R"({"views": 12})");
    // Both names for the views in one row, with different values and one of them as text.
    f.source_row("ga4", "views", s + "/", R"({"screenPageViews": "40", "views": 1})");
    // The key carries a fragment and the figures are text with a thousands comma and a percent
    // sign. The two rows after it name the citations differently.
    f.source_row("bing", "ai_page", s + "/a#top", R"({"citations": "1,200", "AI impressions": "5%"})");
    f.source_row("bing", "ai_page", s + "/a/", R"({"cited": 2})");
    f.source_row("bing", "ai_page", s + "/", R"({"citation count": 4})");
    for (const char* src : {"/", "/b", "/c?x=1", "/d"}) f.link(s + src, s + "/a");
    // Repeats a link from / to /a, so /a has five link rows from four distinct pages.
    f.link(s + "/", s + "/a", "nofollow");
    f.link(s + "/", s + "/b", "nofollow");
    f.link(s + "/", "https://else.test/", "");
    f.link(s + "/a", s + "/");
    f.link(s + "/a", s + "/nowhere");
    f.sitemap_entry(s + "/sitemap.xml", s + "/a");
    f.sitemap_entry(s + "/sitemap.xml", s + "/gone");
    f.sitemap_entry(s + "/other.xml", s + "/a");
    f.url_state(s + "/queued", "queued");
  });
}

std::vector<Case> cases() {
  return {
      {"search rows", search_rows_crawl},
      {"whole",
       [] {
         const fs::path run = vekra_test::fresh_dir("s-whole") / "20240607-1403-shop.test";
         vekra_test::whole_crawl(run);
         return run;
       }},
      {"whole, old check columns",
       [] {
         const fs::path run = vekra_test::fresh_dir("s-old") / "r1";
         vekra_test::whole_crawl(run, {.old_check_columns = true, .side_files = false});
         return run;
       }},
      {"folding", folding_crawl},
      {"realistic, audited",
       [] {
         const fs::path run = vekra_test::fresh_dir("s-real") / "r1";
         vekra_test::realistic_crawl(run, 40, 3, true);
         return run;
       }},
      {"blocked",
       [] {
         return small("s-blocked", [](CrawlFixture& f) {
           html(f, "/", 403);
           html(f, "/a", 403);
           f.check_run({.check_id = "SE-001", .judged = 2, .findings = 1});
           f.finding("SE-001", "https://site.test/", "x", "fail");
         });
       }},
      {"checks awaiting the user's input",
       [] {
         return small("s-wait", [](CrawlFixture& f) {
           html(f, "/");
           f.check_run({.check_id = "SE-001", .judged = 1, .findings = 1});
           f.finding("SE-001", "https://site.test/", "x", "fail");
           // These two checks are what the awaiting_input count of 2 in the first test refers to.
           for (const char* id : {"IN-001", "IN-002"})
             f.check_run({.check_id = id,
                          .needs = "your written decision (not written: the app has no place to write it yet)",
                          .state = "cant"});
         });
       }},
      {"imported",
       [] {
         return small("s-import", [](CrawlFixture& f) {
           html(f, "/", 403);
           f.check_run({.check_id = "SE-001", .judged = 1, .findings = 1});
           f.finding("SE-001", "https://site.test/", "x", "fail");
           // small() has already set the mode to full; this later setting is meant to win.
           f.setting("mode", "import");
           f.setting("export_date", "2024-05-07 14:03:00");
           f.setting("source", "Another crawler");
         });
       }},
      {"stopped",
       [] {
         return small("s-stop", [](CrawlFixture& f) {
           html(f, "/");
           f.setting("stopped", "by the user during rendering");
           f.sitemap_entry("https://site.test/sitemap.xml", "https://site.test/");
           f.check_run({.check_id = "SE-001", .judged = 1});
         });
       }},
      {"no pages", [] { return small("s-empty", [](CrawlFixture& f) { f.check_run({.check_id = "SE-001"}); }); }},
      {"no checks", [] { return small("s-plain", [](CrawlFixture& f) { html(f, "/"); }); }},
  };
}

// The packing time is the one member two builds may differ in.
void mask(Json& head) { head["packed_on"] = "(masked)"; }

TEST_F(PackStream, EveryFormIsTheWholeDocumentByteForByte) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Drops the library a previous case may have installed. It must come before make(), which may
    // install another.
    vekra_library::init();
    const fs::path run = c.make();
    Json want = whole_reference::pack_document(run.string());
    mask(want);
    const std::string want_text = core::json::dumps_compact(want);

    vekra_pack::Stream s = vekra_pack::Stream::open(run.string());
    // Masked in the stream's own head, so every later form, the sealed one included, carries the
    // same placeholder as `want`.
    mask(s.edit_head());
    // The text in pieces of any size, twice over (passes repeat).
    for (size_t piece : {size_t{1}, size_t{100}, size_t{1} << 20}) {
      std::string text;
      // With a piece of 1 the buffer is handed out after each page record and head member; with 1
      // << 20 a shorter text arrives in one piece at the end. The joined text must not depend on
      // it.
      s.write_compact([&](std::string&& p) { text += p; }, piece);
      ASSERT_EQ(text, want_text) << "piece " << piece;
    }
    EXPECT_EQ(s.whole(), want);
    // The checks left out as awaiting the user's input are counted beside the summary.
    if (want.contains("summary")) {
      // Matched by the case's name, so renaming that case in the table means changing it here too.
      EXPECT_EQ(want["awaiting_input"], std::string(c.name) == "checks awaiting the user's input" ? 2 : 0);
    }
    // And spaced, as core::json::dumps writes it.
    for (size_t piece : {size_t{1}, size_t{1} << 20}) {
      std::string text;
      s.write_text([&](std::string&& p) { text += p; }, vekra_pack::Stream::Form::spaced, piece);
      ASSERT_EQ(text, core::json::dumps(want)) << "piece " << piece;
    }

    // The records in the document's order, and the head without them.
    std::vector<Json> pages, findings;
    s.each_page([&](const Json& p) { pages.push_back(p); });
    s.each_finding([&](const Json& f) { findings.push_back(f); });
    // Not guarded by contains(), unlike the findings: every case must have a pages array, even the
    // crawl without pages.
    EXPECT_EQ(Json(pages), want["pages"]);
    EXPECT_EQ(s.page_count(), static_cast<int64_t>(want["pages"].size()));
    EXPECT_EQ(s.has_findings(), want.contains("findings"));
    if (want.contains("findings")) {
      EXPECT_EQ(Json(findings), want["findings"]);
      EXPECT_EQ(s.finding_count(), static_cast<int64_t>(want["findings"].size()));
    }
    // The record lists are emptied and not erased, since the stream's head keeps their keys to
    // hold their places.
    Json head = want;
    head["pages"] = Json::array();
    if (head.contains("findings")) head["findings"] = Json::array();
    EXPECT_EQ(s.head(), head);

    // The pack's own forms come from the same stream.
    const vekra_pack::Sealed z = vekra_pack::seal_stream(s);
    // Sealed from a stream that has already been read several times, so this also shows that
    // earlier passes leave nothing behind.
    EXPECT_EQ(core::gzip::gunzip(z.gz), want_text);
    EXPECT_EQ(z.json_bytes, static_cast<int64_t>(want_text.size()));
  }
}

TEST_F(PackStream, FoldedFindingsComeOnePerPageSortedAndRelabelled) {
  const fs::path run = folding_crawl();
  const vekra_pack::Stream s = vekra_pack::Stream::open(run.string());
  std::vector<std::string> seen;
  std::string p_on_a;
  s.each_finding([&](const Json& f) {
    const std::string at = f["check_id"].get<std::string>() + " " + f["url"].get<std::string>().substr(17);
    if (at == "P /a") p_on_a = f["evidence"];
    seen.push_back(at);
  });
  // B folds into C and C into D (one step each); GA into G; of P's aliases
  // only the first on a page that P's own findings do not cover stays, and
  // both of P's own on /b stay; OLD-1 is retired.
  EXPECT_EQ(seen, (std::vector<std::string>{"C /", "D /", "G /", "G /a", "P /a", "P /b", "P /b", "P /c", "Z /",
                                            "Z /c"}));
  EXPECT_NE(p_on_a.find("a1"), std::string::npos) << p_on_a;
  // The check records count what was kept.
  bool saw_p = false;
  for (const Json& c : s.head()["checks"])
    if (c["check_id"] == "P") {
      // Without this flag the test would pass even if the head listed no check P at all.
      saw_p = true;
      // One on /a, two on /b and one on /c.
      EXPECT_EQ(c["findings"], 4);
    }
  EXPECT_TRUE(saw_p);
}

TEST_F(PackStream, PageStepsRunInOrderOnEveryPass) {
  const fs::path run = small("s-steps", [](CrawlFixture& f) {
    html(f, "/");
    html(f, "/a");
  });
  vekra_pack::Stream s = vekra_pack::Stream::open(run.string());
  s.on_page([](Json& p) { p["mark"] = "one"; });
  // Relies on the first step having run: in the other order "mark" would be null here and
  // get<std::string>() would throw.
  s.on_page([](Json& p) { p["mark"] = p["mark"].get<std::string>() + " two"; });
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> urls;
    s.each_page([&](const Json& p) {
      // A second pass that saw the first pass's changes would give "one two two".
      EXPECT_EQ(p["mark"], "one two");
      // Steps add their members after the record's own; "mark" sorts before "url", so sorted keys
      // would fail here.
      EXPECT_EQ(p.items().begin().key(), "url");
      urls.push_back(p["url"]);
    });
    EXPECT_EQ(urls, (std::vector<std::string>{"https://site.test/", "https://site.test/a"}));
  }
  EXPECT_EQ(s.whole()["pages"][1]["mark"], "one two");
}

TEST_F(PackStream, ASiteBundleIsTheSameWrittenFromStreamsOrWholeDocuments) {
  const fs::path a = folding_crawl();
  // Puts the usual library back after folding_crawl, so both crawls are read under the same one in
  // every call below.
  vekra_library::init();
  const fs::path b = vekra_test::fresh_dir("s-bundle") / "r2";
  vekra_test::whole_crawl(b);
  const std::vector<std::string> runs = {a.string(), b.string()}, labels = {"one", "two"};
  // The bundle and each crawl inside it carry a packing time of their own, so all of them are
  // masked. Comparison is on the unpacked JSON, not on the gzip bytes.
  auto masked = [](const std::string& gz) {
    Json v = Json::parse(core::gzip::gunzip(gz));
    v["packed_on"] = "(masked)";
    for (Json& c : v["crawls"]) c["packed_on"] = "(masked)";
    return core::json::dumps_compact(v);
  };
  std::vector<Json> looked;
  const std::string held = vekra_pack::pack_site_gz(runs, labels, [&](const Json& c) { looked.push_back(c); });
  // Passing a callback adds a counting step to each page, which must leave the written bundle
  // unchanged.
  EXPECT_EQ(masked(vekra_pack::pack_site_gz(runs, labels)), masked(held));
  // Each crawl's look: its head and the counts of the records written.
  ASSERT_EQ(looked.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Json doc = vekra_pack::pack_document(runs[i]);
    int64_t html = 0;
    // Counts by the rule pack_site_gz uses: status 200 and a text content type containing "html".
    // The is_string() test comes first, so text_member is reached only for text.
    for (const Json& p : core::json::member(doc, "pages"))
      html += core::json::member(p, "status") == 200 && core::json::member(p, "content_type").is_string() &&
              core::json::text_member(p, "content_type").find("html") != std::string::npos;
    EXPECT_EQ(looked[i]["label"], labels[i]);
    EXPECT_EQ(core::json::member(looked[i], "fetched_on"), core::json::member(doc, "fetched_on"));
    EXPECT_EQ(core::json::member(looked[i], "tickets"), core::json::member(doc, "tickets"));
    EXPECT_EQ(looked[i]["page_count"], core::json::member(doc, "pages").size());
    EXPECT_EQ(looked[i]["html_count"], html);
    // Keeps the comparison above from passing on two zeros.
    EXPECT_GT(html, 0);
    EXPECT_EQ(looked[i]["finding_count"], core::json::member(doc, "findings").size());
    EXPECT_FALSE(looked[i]["pages"].size()) << "no records are held for the look";
  }
}

// The start of the findings read alone is the start of the whole list, and
// counts what the whole list holds, on every crawl of the table.
TEST_F(PackStream, TheFirstFindingsAreTheStartOfTheWholeList) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The library is not reset between cases here; both readings of a case run under whatever its
    // make() left in place.
    const fs::path run = c.make();
    const vekra_pack::Stream whole = vekra_pack::Stream::open(run.string());
    std::vector<Json> all;
    std::map<std::string, int64_t> per_check;
    whole.each_finding([&](const Json& f) {
      all.push_back(f);
      // Keyed by the id's JSON text, so a finding whose check id is missing or not text still gets
      // a key.
      ++per_check[core::json::dumps_compact(core::json::member(f, "check_id"))];
    });
    const Json& checks = core::json::member(whole.head(), "checks");
    for (const bool counted : {true, false})
      for (const int64_t limit : {1, 3, 1000}) {
        SCOPED_TRACE(std::to_string(limit) + (counted ? " counted" : ""));
        const vekra_pack::FirstFindings first = vekra_pack::first_findings(run.string(), limit, counted);
        EXPECT_EQ(first.listed, whole.has_findings());
        // The total covers the whole list whatever the limit: the folding crawl gives 10 even when
        // only one finding is asked for.
        EXPECT_EQ(first.total, static_cast<int64_t>(all.size()));
        // With a limit of 1000 a shorter list is expected back whole.
        const size_t n = std::min(all.size(), static_cast<size_t>(limit));
        EXPECT_EQ(first.findings, std::vector<Json>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(first.checks.empty(), !checks.is_array() || checks.empty());
        if (!counted) continue;
        if (whole.has_findings()) {
          EXPECT_EQ(first.checks, checks);
        }
        std::map<std::string, int64_t> got;
        // Each entry is a pair of check id and count. Adding up, not assigning, lets an id appear
        // in more than one pair.
        for (const Json& pair : first.per_check) got[core::json::dumps_compact(pair[0])] += pair[1].get<int64_t>();
        EXPECT_EQ(got, per_check);
      }
  }
}

}  // namespace
