// The sitemap group: URL parts and Sitemap lines, the size and count bounds,
// the scope of a sitemap, URLs that do not split, a crawl that kept no
// sitemap data, and the whole group against its expected findings.
#include <gtest/gtest.h>

#include "checks/sitemaps/sitemaps.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using core::Json;
using SM = vekra_test::CrawlFixture::SitemapRow;
namespace sm = checks::sitemaps;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/sitemaps/testdata"; }

// One thread unless the caller asks for more, which only the farm test does.
Json run_folder(const std::filesystem::path& folder, int threads = 1) {
  return vekra_test::run_only("sitemaps", folder, threads);
}

// The reference points into the results, so each test keeps them in a local variable while it
// reads a rule.
const Json& rule(const Json& got, const std::string& id) { return vekra_test::result_of(got, id); }

TEST(SitemapsParts, SplitAndSitemapLines) {
  // The scheme and host come out in lower case without user or port, while netloc keeps the
  // authority exactly as written.
  auto p = sm::url_parts("HTTPS://U@Site.Test:443/x");
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.netloc, "U@Site.Test:443");
  EXPECT_EQ(p.host, "site.test");
  EXPECT_EQ(p.port, 443);
  // A port that is not written stays empty, even though https implies 443; the scope rule depends
  // on telling the two apart.
  EXPECT_FALSE(sm::url_parts("https://site.test/").port.has_value());
  // A port above 65535 gives -1, which is neither a usable port nor the empty value of a missing
  // one.
  EXPECT_EQ(sm::url_parts("https://site.test:99999/").port, -1);
  // The bracket is never closed, so the URL cannot be split; the result is empty parts, not an
  // exception.
  auto broken = sm::url_parts("https://[::1/sitemap.xml");
  EXPECT_TRUE(broken.scheme.empty() && broken.netloc.empty());
  // The byte order mark before the first line is skipped, the field name matches in any letter
  // case, and the blank after the colon is optional. A line that opens with # gives nothing, but a
  // # after the address stays in the value. Both \r\n and a lone \r at the end are dropped, and
  // the values keep the order of the lines.
  EXPECT_EQ(sm::sitemap_values("\xEF\xBB\xBFSitemap: /a.xml\nSITEMAP:https://s.test/b.xml # c\n# Sitemap: /no\n"
                               "User-agent: *\r\nsitemap:  https://s.test/a.xml\r"),
            (std::vector<std::string>{"/a.xml", "https://s.test/b.xml # c", "https://s.test/a.xml"}));
}

// A kept full crawl of https://site.test/ with these sitemap files and
// entries.
std::filesystem::path crawl(const std::string& name, const std::vector<SM>& files,
                            const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::string& robots = "User-agent: *\nDisallow: /private/\nSitemap: "
                                                        "https://site.test/sitemap.xml\n") {
  // Each test passes its own name, so no two tests write into the same folder.
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, "https://site.test/");
  f.setting("robots_txt", robots);
  const std::string home = "<html><head><title>h</title></head><body><a href=\"/a\">a</a></body></html>";
  f.page({.url = "https://site.test/", .body = home, .links = {"https://site.test/a"}});
  // Only the home page and /a exist in this crawl; an entry with any other address names a URL
  // that was not crawled.
  f.page({.url = "https://site.test/a", .body = "<html><head><title>a</title></head><body>a</body></html>"});
  for (const auto& s : files) f.sitemap(s);
  // The first text of each pair is the sitemap that lists the URL, the second the URL itself.
  for (const auto& [s, u] : entries) f.sitemap_entry(s, u);
  f.finish();
  return folder;
}

TEST(SitemapsBounds, SizeCountAndDefaultPort) {
  // The first file sits exactly on both bounds, 50 x 1024 x 1024 = 52,428,800 bytes and 50,000
  // URLs, and the second is one over on each. The single findings of XM-011 and XM-012 below
  // therefore show that the bounds themselves are allowed.
  auto folder = crawl("sitemaps_bounds",
                      {{.url = "https://site.test/sitemap.xml", .size = 52'428'800, .n_urls = 50'000},
                       {.url = "https://site.test/big.xml", .size = 52'428'801, .n_urls = 50'001},
                       {.url = "https://other.test/s.xml", .n_urls = 1, .source = "guessed"},
                       {.url = "https://site.test/broken.xml", .n_urls = 1, .source = "guessed"}},
                      {{"https://site.test/sitemap.xml", "https://site.test:443/a"},
                       {"https://site.test/big.xml", "https://SITE.test/a"},
                       {"https://site.test/big.xml", "http://site.test/a"},
                       {"https://other.test/s.xml", "https://site.test/"},
                       {"https://site.test/broken.xml", "https://[::1/x"}});
  auto got = run_folder(folder);
  const auto& big = rule(got, "XM-011");
  ASSERT_EQ(big["findings"].size(), 1u);
  // The crawl reads a sitemap up to one byte past 50 MiB: a file of that size
  // was cut there, so it is at least that long.
  EXPECT_EQ(big["findings"][0][1], "at least 52,428,801 bytes uncompressed");
  const auto& many = rule(got, "XM-012");
  ASSERT_EQ(many["findings"].size(), 1u);
  EXPECT_EQ(many["findings"][0][1], "50,001 URLs");
  // Keyed by the listed URL, so the checks below do not depend on the order of the findings.
  std::map<std::string, std::string> scope;
  for (const auto& f : rule(got, "XM-019")["findings"]) scope[f[0]] = f[1];
  // A written default port where the sitemap writes none: another port.
  EXPECT_EQ(scope.count("https://site.test:443/a"), 1u);
  EXPECT_EQ(scope.count("https://SITE.test/a"), 0u);  // host case does not count
  EXPECT_EQ(scope.count("http://site.test/a"), 1u);   // other scheme
  EXPECT_EQ(scope.count("https://site.test/"), 1u);   // a sitemap on another host robots.txt does not name
  // All five entries count as judged, including the one whose URL does not split.
  EXPECT_EQ(rule(got, "XM-019")["judged"], 5);
}

TEST(SitemapsScope, DeclaredSitemapOnAnotherHost) {
  // robots.txt names only the index on cdn.test. The file that lists the page is known through its
  // source, the index, so the missing XM-019 finding shows that the declaration carries over from
  // an index to its sitemaps.
  auto folder = crawl("sitemaps_declared",
                      {{.url = "https://cdn.test/index.xml", .kind = "index", .n_urls = 1},
                       {.url = "https://cdn.test/pages.xml", .n_urls = 1, .source = "https://cdn.test/index.xml"}},
                      {{"https://cdn.test/pages.xml", "https://site.test/a"}},
                      "Sitemap: https://cdn.test/index.xml\nSitemap: sitemap.xml\nSitemap: https://[::1/s.xml\n");
  auto got = run_folder(folder);
  EXPECT_TRUE(rule(got, "XM-019")["findings"].empty());
  const auto& rel = rule(got, "XM-015");
  // The three Sitemap lines are judged one by one: the cdn.test line passes, the relative one and
  // the one with the unclosed bracket are findings.
  EXPECT_EQ(rel["judged"], 3);
  ASSERT_EQ(rel["findings"].size(), 2u);
  EXPECT_EQ(rel["findings"][0], Json::array({"https://site.test/robots.txt",
                                             "Sitemap line without scheme and host: sitemap.xml"}));
}

TEST(SitemapsKept, CrawlWithoutTheSitemapTable) {
  auto folder = vekra_test::fresh_dir("sitemaps_not_kept");
  {
    vekra_test::CrawlFixture f(folder, "https://site.test/");
    f.setting("robots_txt", "Sitemap: /sitemap.xml\n");
    f.page({.url = "https://site.test/", .body = "<html><head><title>h</title></head><body>x</body></html>"});
    // Removes the table itself, which is a different case from a table without rows: the crawl
    // cannot say whether the site has sitemaps.
    f.drop_table("sitemaps");
    f.finish();
  }
  auto got = run_folder(folder);
  // Every rule still returns a result when the table is absent.
  ASSERT_EQ(got.size(), 20u);
  int no_table = 0;
  for (const auto& r : got)
    if (r["needs"] == "sitemaps (not kept by this crawl: crawls before October 25, 2026 did not keep them)") {
      ++no_table;
      EXPECT_EQ(r["not_checkable"], 1);
    }
  // Sixteen rules name the missing table; the four checked below answer in their own way, which
  // makes up the 20.
  EXPECT_EQ(no_table, 16);
  EXPECT_EQ(rule(got, "XM-013")["needs"], "sitemaps (none found)");
  EXPECT_EQ(rule(got, "XM-016")["needs"], "sitemaps of an https site");
  EXPECT_EQ(rule(got, "XM-018")["needs"], "sitemaps (full crawls only)");
  // This rule reads the robots.txt setting and not the table, so it still reports the Sitemap line
  // without scheme and host.
  EXPECT_EQ(rule(got, "XM-015")["findings"].size(), 1u);
}

// A sitemap whose DOCTYPE declares an entity used by 2 of its 3 <loc>s (the
// crawl kept the third): XM-020 names the 2 and no other rule counts them;
// a sitemap that declares an entity no <loc> uses, one without a DOCTYPE and
// one of many unread <loc>s (3 named, the rest counted).
TEST(SitemapsEntities, DeclaredEntitiesNameTheUrlsNotRead) {
  std::vector<std::string> many;
  // Gives five addresses ending in 0 to 4; the finding names 0, 1 and 2 and counts the other two.
  for (int i = 0; i < 5; ++i) many.push_back("https://site.test/&e;/" + std::to_string(i));
  // The field entity_locs holds a JSON list as text. An empty list stands for a declared entity
  // that no address uses, while plain.xml leaves the field at its default because it declares
  // none.
  auto folder = crawl("sitemaps_entities",
                      {{.url = "https://site.test/sitemap.xml",
                        .n_urls = 1,
                        .entity_locs = R"(["https://site.test/&d;/b","https://site.test/c&d;"])"},
                       {.url = "https://site.test/unused.xml", .n_urls = 1, .source = "guessed", .entity_locs = "[]"},
                       {.url = "https://site.test/plain.xml", .n_urls = 1, .source = "guessed"},
                       {.url = "https://site.test/many.xml", .n_urls = 1, .source = "guessed",
                        .entity_locs = core::json::dumps_compact(Json(many))}},
                      {{"https://site.test/sitemap.xml", "https://site.test/a"},
                       {"https://site.test/unused.xml", "https://site.test/a"},
                       {"https://site.test/plain.xml", "https://site.test/"}});
  auto got = run_folder(folder);
  const auto& r = rule(got, "XM-020");
  // All four sitemaps are judged, also the two that lead to no finding.
  EXPECT_EQ(r["judged"], 4);
  EXPECT_EQ(r["needs"], "sitemaps");
  const std::string said = "declares XML entities, which are not expanded: ";
  // The whole list is compared, so this also proves that unused.xml and plain.xml are not reported
  // and that the findings follow the order of the files.
  EXPECT_EQ(r["findings"],
            Json::array({Json::array({"https://site.test/sitemap.xml",
                                      said + "2 URLs not read (https://site.test/&d;/b, https://site.test/c&d;)"}),
                         Json::array({"https://site.test/many.xml",
                                      said + "5 URLs not read (https://site.test/&e;/0, https://site.test/&e;/1, "
                                             "https://site.test/&e;/2 and 2 more)"})}));
  // Not a fetch failure: the sitemaps were read.
  EXPECT_TRUE(rule(got, "XM-014")["findings"].empty());
  EXPECT_TRUE(rule(got, "XM-017")["findings"].empty());
}

// The fixture crawl of testdata/farm_expected.json.
TEST(SitemapsFarm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = vekra_test::fresh_dir("sitemaps_farm");
  {
    vekra_test::CrawlFixture f(folder, "https://site.test/");
    f.setting("robots_txt", "User-agent: *\nDisallow: /private/\nSitemap: https://site.test/sitemap.xml\n");
    f.setting("links_done", "1");
    const std::string S = "https://site.test/sitemap.xml", N = "https://site.test/news.xml",
                      F = "https://site.test/feed.xml";
    // The path doubles as the title, so no two pages share one.
    auto page = [&](const std::string& path, const std::string& head = "") {
      return "<html><head><title>" + path + "</title>" + head + "</head><body>text</body></html>";
    };
    f.page({.url = "https://site.test/", .body = page("/"), .links = {"https://site.test/a", "https://site.test/c"}});
    f.page({.url = "https://site.test/a", .body = page("/a")});
    // Listed in the sitemap although its canonical address is /a. Its only incoming link is the
    // one recorded from /c further down, and /c is itself noindex.
    f.page({.url = "https://site.test/b", .body = page("/b", "<link rel=\"canonical\" href=\"https://site.test/a\">")});
    f.page({.url = "https://site.test/c", .body = page("/c", "<meta name=\"robots\" content=\"noindex\">")});
    // In the sitemap, but no page links to it; /unlisted on the next line is neither linked nor in
    // a sitemap.
    f.page({.url = "https://site.test/orphan", .body = page("/orphan")});
    f.page({.url = "https://site.test/unlisted", .body = page("/unlisted")});
    // The sitemap lists this page while the Disallow line of robots.txt covers it.
    f.page({.url = "https://site.test/private/x", .body = page("/private/x")});
    // Four error answers of different kinds: 404 says the page is gone, 503 and 429 may pass, and
    // 403 is a refusal.
    f.page({.url = "https://site.test/gone", .status = 404, .ctype = "text/html", .body = "gone"});
    f.page({.url = "https://site.test/busy", .status = 503, .ctype = "text/html", .body = "busy"});
    f.page({.url = "https://site.test/forbidden", .status = 403, .ctype = "text/html", .body = "no"});
    f.page({.url = "https://site.test/limited", .status = 429, .ctype = "text/html", .body = "later"});
    f.page({.url = "https://site.test/moved", .status = 301, .ctype = "text/html", .redirect_to = "https://site.test/a"});
    // These two URLs never got an HTTP answer, so they have a state and an error text but no
    // status: one timed out, the other was refused.
    f.url_state("https://site.test/slow", "failed", "ReadTimeout: the page did not answer within 25 seconds");
    f.url_state("https://site.test/refused", "failed", "ConnectError: refused");
    f.link("https://site.test/c", "https://site.test/b");
    // The 14 must equal the number of paths in the loop below, so a path added there needs this
    // count raised too.
    f.sitemap({.url = S, .size = 2048, .n_urls = 14});
    f.sitemap({.url = N, .size = 512, .n_urls = 2, .source = "guessed"});
    f.sitemap({.url = F, .kind = "feed", .n_urls = 1, .source = "guessed"});
    // Two ways of listing nothing: this file has the kind "empty", the next is a proper urlset
    // without any URL.
    f.sitemap({.url = "https://site.test/empty.xml", .kind = "empty", .source = S});
    f.sitemap({.url = "https://site.test/none.xml", .kind = "urlset", .source = S});
    // The sitemap itself could not be read, so it has a status and an error but no kind.
    f.sitemap({.url = "https://site.test/bad.xml", .status = 500, .kind = "", .error = "answered 500", .source = S});
    // The sitemap file, and not just a page, lies under the disallowed path. It counts one URL,
    // but no entry is recorded for it.
    f.sitemap({.url = "https://site.test/private/s.xml", .n_urls = 1, .source = S});
    // The last path, /never, has neither a page nor a state in this crawl: it is listed but was
    // not fetched.
    for (const char* p : {"/", "/a", "/b", "/c", "/orphan", "/private/x", "/gone", "/busy", "/forbidden", "/limited",
                          "/moved", "/slow", "/refused", "/never"})
      f.sitemap_entry(S, std::string("https://site.test") + p);
    // /a is now listed by three files: the main sitemap, the news file and the feed.
    f.sitemap_entry(N, "https://site.test/a");
    f.sitemap_entry(F, "https://site.test/a");
    // Differs from the sitemap's own address in scheme, http against https.
    f.sitemap_entry(N, "http://site.test/old");
    f.finish();
  }
  // The runs with one and with eight threads are compared with the same file, so a result that
  // depends on the order in which workers finish fails here. A change to the fixture above needs
  // the expected file changed with it.
  vekra_test::expect_findings_file(testdata() / "farm_expected.json",
                                   [&](int threads) { return run_folder(folder, threads); });
}

}  // namespace
