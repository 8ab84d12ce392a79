// The site look-ups' pure parts: the variant targets and picks, the
// registrable domain and links to other sites, the sitemap queue over a
// fetch of the test's own, the site-information signals, and the site
// word's bundle bytes.
#include "app/bridge/lookups/site_lookups.h"

#include <gtest/gtest.h>

#include <map>

#include "app/bridge/lookups/lookups.h"
#include "app/bridge/state/test_support.h"
#include "core/errors.h"
#include "core/gzip.h"
#include "core/process.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_pack/vekra_pack.h"

namespace {

using core::Json;

// A Net whose every request fails before it is sent: the URLs asked are kept.
struct Asked {
  // Kept in the order of asking, so a test can check the order of the requests as well as the
  // addresses.
  std::vector<std::string> urls;
  // The returned Net holds a pointer to this object, so the Asked must outlive every use of it.
  // The tests keep it as a local beside the call.
  bridge::Net net() {
    bridge::Net n;
    n.prepare = [this](core::http::Request& r) {
      // The address is noted before the throw, or a refused request would leave no trace.
      urls.push_back(r.url);
      EXPECT_FALSE(r.follow_redirects);
      // The kind and this message come back joined in each record's `error`, as "ConnectError:
      // refused by the test".
      throw core::Error(core::http::kind::kConnectError, "refused by the test");
    };
    return n;
  }
};

// No request can succeed here, so the test sees how a target is turned into addresses and what a
// record looks like when nothing answers.
TEST(Variants, TargetsGiveTheirUrls) {
  // The order is part of what is checked: https before http, and within each the www form before
  // the bare one. A bare name, with or without www, a path or capitals, expands to all four; a
  // scheme, a port or a local name gives one address.
  const std::vector<std::string> four = {"https://www.d.test/", "https://d.test/", "http://www.d.test/",
                                         "http://d.test/"};
  struct Case {
    // `host` is the expected name in lower case without its www, whatever form the target had.
    std::string target, host;
    std::vector<std::string> urls;
  } cases[] = {
      {"d.test", "d.test", four},
      {"www.d.test", "d.test", four},
      {"WWW.D.TEST", "d.test", four},
      {"  d.test \n", "d.test", four},
      {"d.test/a/b?q=1#f", "d.test", four},
      {"https://www.d.test/x?y", "d.test", {"https://www.d.test/x?y"}},
      {"d.test:8443", "d.test", {"https://d.test:8443"}},
      {"localhost", "localhost", {"http://localhost"}},
      {"localhost:3000", "localhost", {"http://localhost:3000"}},
      {"127.0.0.1", "127.0.0.1", {"http://127.0.0.1"}},
      {"app.localhost", "app.localhost", {"http://app.localhost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A new Asked for each case, or the addresses of earlier cases would be compared too.
    Asked asked;
    const Json r = bridge::variants(c.target, asked.net());
    EXPECT_EQ(r["host"], c.host);
    EXPECT_EQ(asked.urls, c.urls);
    // A failed request still leaves its record, so there are as many records as addresses.
    ASSERT_EQ(r["variants"].size(), c.urls.size());
    for (const auto& v : r["variants"]) {
      // With no answer the status is null and the `location` key is absent, not null; `rec` below
      // builds its records by the same rule.
      EXPECT_TRUE(v["status"].is_null());
      EXPECT_EQ(v["error"], "ConnectError: refused by the test");
      EXPECT_FALSE(v.contains("location"));
    }
    EXPECT_TRUE(r["pick"].is_null());
    EXPECT_EQ(r["answers_200"], 0);
  }
  // A name of one label other than localhost is refused, with or without a scheme, and so is a
  // blank target.
  for (const std::string bad : {"intranet", "", "  ", "https://intranet/"}) {
    Asked asked;
    try {
      bridge::variants(bad, asked.net());
      // Reached only when the call returns without throwing; any other exception type would leave
      // the loop and fail the test.
      ADD_FAILURE() << bad;
    } catch (const core::ExitRequest& e) {
      // The message repeats the target as it was given, blanks included, so two spaces stay two
      // spaces.
      EXPECT_EQ(std::string(e.what()), "not the name of a site: " + bad);
    }
    // The refusal comes before the first request.
    EXPECT_TRUE(asked.urls.empty());
  }
  // A port that is not a number, or is above 65535, throws before anything is asked. One Asked
  // serves both calls because both must leave it empty.
  Asked asked;
  EXPECT_THROW(bridge::variants("d.test:http", asked.net()), core::Error);
  EXPECT_THROW(bridge::variants("d.test:70000", asked.net()), core::Error);
  EXPECT_TRUE(asked.urls.empty());
}

// Builds a variant's record as `variants` would: an answer has a `location`, null when it does not
// redirect, and a failed request has no such key.
Json rec(const std::string& url, Json status, Json location = nullptr) {
  Json r = {{"url", url}, {"status", status}};
  if (!status.is_null()) r["location"] = location;
  return r;
}

// The records are made by hand, so the choice is tested without any fetch. Where redirects exist
// their most frequent target wins: in the fourth case two point to the bare http address, which
// beats a www https address that answers 200.
TEST(Variants, PickPrefersTheRedirectTargetThenHttpsThenWww) {
  const std::string w = "https://www.d.test/", b = "https://d.test/", hw = "http://www.d.test/", h = "http://d.test/";
  struct Case {
    const char* name;
    // The order of the records matters: with equal counts the target met first is picked.
    Json records;
    Json pick;
  } cases[] = {
      {"three redirect to the www https address without its slash",
       Json::array({rec(w, 200), rec(b, 301, "https://www.d.test"), rec(hw, 301, "https://www.d.test"),
                    rec(h, 301, "https://www.d.test")}),
       w},
      {"www and bare https answer", Json::array({rec(w, 200), rec(b, 200), rec(hw, nullptr), rec(h, nullptr)}), w},
      {"bare http and bare https answer", Json::array({rec(w, nullptr), rec(b, 200), rec(hw, nullptr), rec(h, 200)}),
       b},
      {"redirects decide over https", Json::array({rec(w, 200), rec(b, 301, h), rec(hw, 301, h), rec(h, 200)}), h},
      {"no answer, two to one host and one to another",
       Json::array({rec(w, 301, "https://e.test"), rec(b, 301, "https://f.test/x"), rec(hw, 301, "https://e.test/"),
                    rec(h, nullptr)}),
       "https://e.test/"},
      {"equal counts: the first counted", Json::array({rec(w, 302, "https://f.test/x"), rec(b, 302, "https://e.test/")}),
       "https://f.test/x"},
      {"no answer and no redirect", Json::array({rec(w, 404), rec(b, nullptr)}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge::variant_pick(c.records), c.pick);
  }
  EXPECT_EQ(bridge::root_slash("https://a.test"), "https://a.test/");
  EXPECT_EQ(bridge::root_slash("https://a.test//"), "https://a.test//");  // a path of its own
  EXPECT_EQ(bridge::root_slash("https://a.test/x/"), "https://a.test/x/");
  EXPECT_EQ(bridge::root_slash(""), "");
}

TEST(Registrable, CutsToTheRegisteredDomain) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.shop.n.co.uk", "n.co.uk"}, {"n.co.uk", "n.co.uk"},     {"co.uk", "co.uk"},
      {"a.b.n.com", "n.com"},          {"localhost", "localhost"}, {"", ""},
      {"WWW.N.COM.", "n.com"},         {"shop.n.com.cn", "com.cn"}, {"10.1.2.3", "2.3"},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(bridge::registrable(host), want) << host;
}

// Writes each address `n` times as a link. The map sorts by address, so the links do not follow
// the order written in a case, and the attribute before `href` checks that `href` need not come
// first.
std::string links(const std::map<std::string, int>& to) {
  std::string html;
  for (const auto& [href, n] : to)
    for (int i = 0; i < n; ++i) html += "<a class=x href=\"" + href + "\">x</a>\n";
  return html;
}

TEST(LinksElsewhere, NamesTheMainSiteAPageMostlyLinksTo) {
  const std::string base = "https://blog.d.com/post";
  struct Case {
    const char* name;
    std::string body, base;
    // `own` counts the links back to the page's own host, relative ones such as "/own" included.
    // Null means that no host was named.
    Json want;
  } cases[] = {
      {"www form leads", links({{"https://www.d.com/a", 5}, {"https://d.com/b", 2}, {"/own", 1}}), base,
       {{"host", "www.d.com"}, {"links", 5}, {"own", 1}}},
      {"a tie goes to the www form", links({{"https://www.d.com/a", 3}, {"https://d.com/b", 3}}), base,
       {{"host", "www.d.com"}, {"links", 3}, {"own", 0}}},
      {"fewer than three", links({{"https://d.com/a", 2}}), base, nullptr},
      {"not more than the own host", links({{"https://d.com/a", 4}, {"/x", 4}}), base, nullptr},
      {"files are no pages",
       links({{"https://d.com/a.png", 3}, {"https://d.com/s.CSS?v=1", 3}, {"https://d.com/f.woff2", 3}}), base,
       nullptr},
      {"references decoded, other schemes and fragments dropped",
       links({{"https://d.com/?a=1&amp;b=2", 3}, {"mailto:x@d.com", 5}, {"#top", 5}, {"javascript:go()", 5}}) +
           "<a href=https://d.com/unquoted>x</a>",
       base, {{"host", "d.com"}, {"links", 3}, {"own", 0}}},
      {"the main site's own page", links({{"https://www.d.com/a", 9}}), "https://www.d.com/", nullptr},
      {"the bare domain", links({{"https://www.d.com/a", 9}}), "https://d.com/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge::links_elsewhere(c.body, c.base), c.want);
  }
  // A base address with an unreadable port throws even for an empty body, instead of giving null.
  // `siteinfo` catches this and stores null itself.
  EXPECT_THROW(bridge::links_elsewhere("", "https://blog.d.com:x/"), core::Error);
}

// A fetch over a table of answers; every address asked is kept.
struct Site {
  std::map<std::string, bridge::Fetched> pages;
  // Looked up before `pages`, so an address present in both tables fails.
  std::map<std::string, std::string> fail;  // address -> kind
  std::vector<std::string> asked;
  // The function returned points back to this Site, which must live until the reading is over.
  bridge::Fetch fetch() {
    return [this](const std::string& u) {
      // Noted first, so an address that then fails is kept as well.
      asked.push_back(u);
      if (auto f = fail.find(u); f != fail.end()) throw core::Error(f->second, "test failure");
      if (auto p = pages.find(u); p != pages.end()) return p->second;
      // An address in neither table answers 404 and does not throw, so a test lists only what
      // exists or fails.
      return bridge::Fetched{404, u, "not here"};
    };
  }
  // The final address equals the one asked, meaning no redirect. A test of a redirect has to fill
  // `pages` directly.
  void xml(const std::string& u, const std::string& body, int status = 200) { pages[u] = {status, u, body}; }
};

// A sitemap of `n` distinct pages. The blanks inside each <loc> check that padding does not stop
// an address from being counted.
std::string urlset(int n, const std::string& base = "https://d.test/p") {
  std::string s = "<?xml version=\"1.0\"?><urlset>";
  for (int i = 0; i < n; ++i) s += "<url><loc> " + base + std::to_string(i) + " </loc></url>";
  return s + "</urlset>";
}

// The addresses are written without escaping, so one with an ampersand would have to be escaped by
// the caller. Their order is kept and decides the order of reading.
std::string index_of(const std::vector<std::string>& locs) {
  std::string s = "<sitemapindex>";
  for (const auto& l : locs) s += "<sitemap><loc>" + l + "</loc></sitemap>";
  return s + "</sitemapindex>";
}

using Queue = std::vector<std::pair<std::string, std::string>>;

// The index uses one of the 25 places, leaving 24 for the files it names. So 30 - 24 = 6 stay
// unread and 24 * 2 = 48 pages are counted; the index's own 30 entries are not pages and stay out
// of the total.
TEST(SitemapReading, IndexesAreFollowedUpToTwentyFiveFiles) {
  Site site;
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) {
    thirty.push_back("https://d.test/s" + std::to_string(i) + ".xml");
    site.xml(thirty.back(), urlset(2));
  }
  site.xml("https://d.test/index.xml", index_of(thirty));
  const auto r = bridge::read_sitemaps({{"https://d.test/index.xml", "robots.txt"}}, site.fetch());
  // Fatal on failure, because the lines below index into `files`.
  ASSERT_EQ(r.files.size(), 25u);
  // For an index `urls` is the number of files it lists, including those never read.
  EXPECT_EQ(r.files[0]["urls"], 30);
  EXPECT_EQ(r.files[0]["index"], true);
  EXPECT_EQ(r.files[1]["from"], "index https://d.test/index.xml");
  EXPECT_TRUE(r.capped);
  EXPECT_EQ(r.unread, 6);
  EXPECT_EQ(r.total, 48);
  EXPECT_EQ(r.got.size(), 25u);
}

// The second half of each queue entry steers the reading: a "usual address" is a guess, dropped
// without a record on 404 or 410, while an address from robots.txt is recorded whatever it
// answers.
TEST(SitemapReading, QueueCases) {
  // Made once and captured by reference in the gzip case, so it must stay declared before `cases`.
  const std::string gz_set = core::gzip::gzip(urlset(4));
  struct Case {
    const char* name;
    Queue queue;
    // Fills the table of answers before the reading starts; whatever it leaves out answers 404.
    std::function<void(Site&)> serve;
    std::vector<std::string> urls;  // the record addresses, in order
    // The addresses that answered and could be read. An HTML page counts here although it adds no
    // pages to the total; an error status, damaged gzip or a time-out does not.
    std::vector<std::string> got;
    long long total;
    // True when the file limit or the time ended the reading, so it can be true with nothing
    // unread, as in the time-out case.
    bool capped;
    long long unread;
  } cases[] = {
      {"a usual address answering 404 leaves no record, the first that answers ends the guessing",
       {{"https://d.test/sitemap.xml", "usual address"}, {"https://d.test/sitemap_index.xml", "usual address"},
        {"https://d.test/wp-sitemap.xml", "usual address"}},
       [](Site& s) { s.xml("https://d.test/sitemap_index.xml", index_of({"https://d.test/a.xml"})); s.xml("https://d.test/a.xml", urlset(3)); },
       {"https://d.test/sitemap_index.xml", "https://d.test/a.xml"},
       {"https://d.test/sitemap_index.xml", "https://d.test/a.xml"}, 3, false, 0},
      {"410 too, but 500 leaves a record and the next guess is tried",
       {{"https://d.test/sitemap.xml", "usual address"}, {"https://d.test/gone.xml", "usual address"},
        {"https://d.test/sitemap_index.xml", "usual address"}},
       [](Site& s) { s.xml("https://d.test/sitemap.xml", "boom", 500); s.xml("https://d.test/gone.xml", "", 410); },
       {"https://d.test/sitemap.xml"}, {}, 0, false, 0},
      {"a declared address answering 404 has its record",
       {{"https://d.test/missing.xml", "robots.txt"}}, [](Site&) {}, {"https://d.test/missing.xml"}, {}, 0, false, 0},
      {"a listing twice is read once",
       {{"https://d.test/i1.xml", "robots.txt"}, {"https://d.test/i2.xml", "robots.txt"}},
       [](Site& s) {
         // Both indexes name the same file. The expected order i1, i2, a shows that a listed file
         // goes behind those already queued, and reading it twice would make the total 4 instead
         // of 2.
         s.xml("https://d.test/i1.xml", index_of({"https://d.test/a.xml"}));
         s.xml("https://d.test/i2.xml", index_of({"https://d.test/a.xml"}));
         s.xml("https://d.test/a.xml", urlset(2));
       },
       {"https://d.test/i1.xml", "https://d.test/i2.xml", "https://d.test/a.xml"},
       {"https://d.test/i1.xml", "https://d.test/i2.xml", "https://d.test/a.xml"}, 2, false, 0},
      {"gzip is read after decompression, damaged gzip is not readable",
       {{"https://d.test/a.xml.gz", "robots.txt"}, {"https://d.test/b.xml.gz", "robots.txt"}},
       [&](Site& s) {
         s.xml("https://d.test/a.xml.gz", gz_set);
         // Half of the bytes keep the gzip header but end before the stream does. The file gets
         // its record and is missing from `got`, and the total stays at the 4 pages of the whole
         // one.
         s.xml("https://d.test/b.xml.gz", gz_set.substr(0, gz_set.size() / 2));
       },
       {"https://d.test/a.xml.gz", "https://d.test/b.xml.gz"}, {"https://d.test/a.xml.gz"}, 4, false, 0},
      {"an HTML page at a usual address answers and ends the guessing",
       {{"https://d.test/sitemap.xml", "usual address"}, {"https://d.test/sitemap_index.xml", "usual address"}},
       [](Site& s) { s.xml("https://d.test/sitemap.xml", "<!DOCTYPE html><html><body>Hi</body></html>"); },
       {"https://d.test/sitemap.xml"}, {"https://d.test/sitemap.xml"}, 0, false, 0},
      {"a time-out on the last file stops with nothing unread",
       {{"https://d.test/a.xml", "robots.txt"}, {"https://d.test/slow.xml", "robots.txt"}},
       [](Site& s) { s.xml("https://d.test/a.xml", urlset(1)); s.fail["https://d.test/slow.xml"] = "ReadTimeout"; },
       {"https://d.test/a.xml", "https://d.test/slow.xml"}, {"https://d.test/a.xml"}, 1, true, 0},
      {"references decoded before counting, capital LOC not counted",
       {{"https://d.test/a.xml", "robots.txt"}},
       [](Site& s) { s.xml("https://d.test/a.xml", "<urlset><url><loc>https://d.test/?a=1&amp;b=2</loc></url><url><LOC>https://d.test/x</LOC></url></urlset>"); },
       {"https://d.test/a.xml"}, {"https://d.test/a.xml"}, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own Site, so no answers carry over.
    Site site;
    c.serve(site);
    const auto r = bridge::read_sitemaps(c.queue, site.fetch());
    std::vector<std::string> urls;
    for (const auto& f : r.files) urls.push_back(f["url"]);
    EXPECT_EQ(urls, c.urls);
    EXPECT_EQ(r.got, c.got);
    EXPECT_EQ(r.total, c.total);
    EXPECT_EQ(r.capped, c.capped);
    EXPECT_EQ(r.unread, c.unread);
  }
}

// One bad file must not stop the others: the five entries fail or succeed in different ways and
// each leaves its own record, in queue order.
TEST(SitemapReading, RecordsSayWhatWentWrong) {
  Site site;
  // Set directly because the final address differs from the one asked, which is what puts `final`
  // in the record.
  site.pages["https://d.test/moved.xml"] = {200, "https://d.test/new.xml", urlset(1)};
  // The failure comes from this table, not from a check of the address. It is keyed by the address
  // as declared, so the reading must pass it on unresolved.
  site.fail["sitemap.xml"] = core::http::kind::kInvalidURL;
  site.fail["ftp://d.test/s.xml"] = core::http::kind::kInvalidURL;
  site.xml("https://d.test/page.xml", "<html>no</html>");
  // The two magic bytes of gzip with no valid stream behind them, so decompression has to fail.
  site.xml("https://d.test/bad.gz", std::string("\x1f\x8b") + "garbage");
  const auto r = bridge::read_sitemaps({{"https://d.test/moved.xml", "robots.txt"},
                                        {"sitemap.xml", "robots.txt"},
                                        {"ftp://d.test/s.xml", "robots.txt"},
                                        {"https://d.test/page.xml", "robots.txt"},
                                        {"https://d.test/bad.gz", "robots.txt"}},
                                       site.fetch());
  ASSERT_EQ(r.files.size(), 5u);
  // Whole records are compared, so an extra key fails too: `error` is absent on success, and
  // `final` is absent when the address did not change.
  EXPECT_EQ(r.files[0], Json({{"url", "https://d.test/moved.xml"}, {"from", "robots.txt"}, {"status", 200},
                              {"urls", 1}, {"index", false}, {"final", "https://d.test/new.xml"}}));
  // No answer gives a null status, and `error` holds only the kind, without the message "test
  // failure".
  EXPECT_EQ(r.files[1], Json({{"url", "sitemap.xml"}, {"from", "robots.txt"}, {"status", nullptr}, {"urls", 0},
                              {"index", false}, {"error", "InvalidURL"}}));
  EXPECT_EQ(r.files[2]["error"], "InvalidURL");
  EXPECT_EQ(r.files[3]["error"], "not an XML sitemap");
  EXPECT_EQ(r.files[4]["error"], "not readable gzip");
}

// These functions take plain values, so no fetch is needed.
TEST(SiteinfoSignals, PickAkamaiAndFramework) {
  const Json a = Json::array({Json{{"key", "a"}}}), b = Json::array({Json{{"key", "b"}}});
  // The first non-empty list wins: a record without the key and one with an empty list are passed
  // over, and `b` is never reached.
  EXPECT_EQ(bridge::platform_pick(Json::array({Json{{"url", "1"}}, Json{{"platforms", Json::array()}},
                                               Json{{"platforms", a}}, Json{{"platforms", b}}})),
            a);
  // Nothing found gives an empty array, not null, so callers can loop over it.
  EXPECT_EQ(bridge::platform_pick(Json::array({Json{{"url", "1"}}})), Json::array());
  EXPECT_TRUE(bridge::akamai_header({{"x-akamai-transformed", "9"}}));
  // The name has to begin with "x-akamai"; containing the word is not enough.
  EXPECT_FALSE(bridge::akamai_header({{"x-served-by-akamai", "9"}}));
  EXPECT_FALSE(bridge::akamai_header({}));
  // One known name among others is enough, but its spelling must match exactly, capitals included:
  // "next.js" does not count as "Next.js".
  EXPECT_TRUE(bridge::framework_named({"WordPress", "React"}));
  EXPECT_FALSE(bridge::framework_named({"Vue"}));
  EXPECT_FALSE(bridge::framework_named({"next.js"}));
  EXPECT_FALSE(bridge::framework_named({}));
}

}  // namespace


namespace {

// `site` writes the pack's compact bytes unchanged, with no line end.
TEST(SiteWord, WritesThePacksBytesOfEveryCrawlOfTheHost) {
  state_test::Runs runs;
  // Each start time is the UTC epoch second of the minute in its folder's name, so name and
  // setting agree. Two crawls of one host are needed to show that the bundle covers both.
  for (const auto& [name, at] : {std::pair{"site-20240101-0101-aaa", "1704070860"}, {"site-20240201-0101-bbb", "1706749260"}}) {
    vekra_test::CrawlFixture f(runs.dir / name, "https://site.test/");
    f.setting("started_at", at);
    f.page({.url = "https://site.test/", .body = "<html><head><title>Home</title></head><body><a href=\"/a\">a</a></body></html>",
            .links = {"https://site.test/a"}});
    // Each crawl is finished before anything reads it.
    f.finish();
  }
  const auto of = bridge::runs_of("site.test");
  // Checked first, because a crawl missed here would also be missing from the bundle expected
  // below.
  ASSERT_EQ(of.folders.size(), 2u);
  // Packed in this process from the same folders and labels, so the comparison shows that the
  // command adds and changes nothing. It does not check what a bundle contains.
  const std::string want = vekra_pack::pack_site(of.folders, of.labels).json;
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "site", "site.test"};
  // The command runs as a process of its own and is told through its environment where the runs
  // are.
  o.env["VEKRA_RUNS"] = runs.dir.string();
  o.timeout = 60;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, want);
  // Equal bytes alone would still allow a line end that came from the pack itself.
  EXPECT_NE(r.out.back(), '\n');

  // Only the arguments change, so the same runs folder is searched. With no crawl of the host the
  // output stays empty and the message goes to the error stream, so a reader of the output never
  // takes it for a bundle.
  o.argv = {vekra_test::engine_bin(), "site", "other.test"};
  const auto none = core::process::run(o);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "no crawls of other.test in runs/\n");
}

}  // namespace

namespace {

// Header names and cookies are given in lower case, as `siteinfo` prepares them. Header values
// keep their capitals, because the vendor checks lower those themselves.
TEST(SiteinfoSignals, VendorsBlockingJavascriptAndTheGenerator) {
  using H = std::map<std::string, std::string>;
  struct Vendor {
    const char* name;
    H headers;
    std::string cookies;
    std::vector<std::string> want;
  } vendors[] = {
      {"cf-ray", {{"cf-ray", "1"}}, "", {"Cloudflare"}},
      {"server cloudflare exactly", {{"server", "Cloudflare"}}, "", {"Cloudflare"}},
      {"server cloudflare with more", {{"server", "cloudflare-nginx"}}, "", {}},
      {"server akamai anywhere", {{"server", "AkamaiGHost"}}, "", {"Akamai"}},
      {"an x-akamai header", {{"x-akamai-transformed", "9"}}, "", {"Akamai"}},
      {"the _abck cookie", {}, "_abck=1; path=/", {"Akamai"}},
      {"datadome", {}, "datadome=x", {"DataDome"}},
      {"imperva", {{"x-iinfo", "1"}}, "visid_incap_1=2", {"Imperva"}},
      {"fastly and vercel in table order", {{"x-vercel-id", "1"}, {"x-served-by", "cache-Fastly-ord"}}, "",
       {"Fastly", "Vercel"}},
      {"sucuri and netlify", {{"x-sucuri-id", "1"}, {"x-nf-request-id", "2"}}, "", {"Sucuri", "Netlify"}},
  };
  // The order of the names is compared too: it follows the vendor table, not the headers.
  for (const auto& v : vendors) EXPECT_EQ(bridge::protection_names(v.headers, v.cookies), v.want) << v.name;

  // Puts "captcha" just behind the first 20000 characters, where it no longer counts.
  // "challenge-platform" is looked for in the whole page, so it still counts there.
  const std::string late = std::string(20000, 'a') + "captcha";
  // One of the blocking statuses is enough, even with an empty body.
  EXPECT_TRUE(bridge::blocked_page(429, ""));
  EXPECT_TRUE(bridge::blocked_page(200, "xx captcha"));
  EXPECT_FALSE(bridge::blocked_page(200, late));
  EXPECT_TRUE(bridge::blocked_page(200, late + " challenge-platform"));
  EXPECT_FALSE(bridge::blocked_page(404, "fine"));

  // Both limits are tried at their edge: 79 words with 3 scripts is "needed", while one word more
  // or one script fewer is not. A framework changes the answer only when "needed" does not apply.
  EXPECT_EQ(bridge::javascript_need(79, 3, false), "needed");
  EXPECT_EQ(bridge::javascript_need(80, 3, false), "not needed");
  EXPECT_EQ(bridge::javascript_need(79, 2, false), "not needed");
  EXPECT_EQ(bridge::javascript_need(79, 2, true), "framework");

  // Builds a page with exactly `words` countable words. The style and script texts would add more
  // if they were not removed first, and "x 12 a1" adds none, since a word needs two letters in a
  // row.
  auto page = [](int words, int scripts) {
    std::string s = "<html><head><style>p { color: red }</style></head><body>";
    for (int i = 0; i < words; ++i) s += "<b>word</b> ";
    for (int i = 0; i < scripts; ++i) s += "<SCRIPT>var hidden = 'not words at all';</SCRIPT>";
    return s + "<p>x 12 a1</p></body></html>";
  };
  EXPECT_EQ(bridge::page_counts(page(79, 3)), std::make_pair(79LL, 3LL));
  // Letters of any script count, and an unbroken run is one word: Grüße, aus, Köln and 東京 make 4.
  EXPECT_EQ(bridge::page_counts("Grüße aus Köln, 東京"), std::make_pair(4LL, 0LL));

  // Only the text up to the first blank is considered, and it must look like a name: "Joomla!"
  // fails by its mark, "4Site" by its digit, and a leading blank leaves an empty word. `name` has
  // to stand before `content`.
  const std::pair<const char*, const char*> gens[] = {
      {"<meta name=\"generator\" content=\"Hugo 0.120\">", "Hugo"},
      {"<meta name='generator' content='Joomla! - Open Source'>", ""},
      {"<meta name=\"generator\" content=\"4Site builder\">", ""},
      {"<meta name=\"generator\" content=\" Drupal 10\">", ""},
      {"<meta content=\"Hugo\" name=\"generator\">", ""},
      {"<META NAME=\"GENERATOR\" CONTENT=\"Ghost 5.0\">", "Ghost"},
  };
  for (const auto& [html, want] : gens) EXPECT_EQ(bridge::generator_product(html), want) << html;
}

}  // namespace
