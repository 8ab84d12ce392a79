#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "checks/base/base.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/extract.h"

using namespace checks::base;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Urls = std::vector<std::string>;
using Params = std::map<std::string, std::string, std::less<>>;

const std::string S = "https://s.test";

std::string html(const std::string& head, const std::string& body, const std::string& attrs = "") {
  return "<!DOCTYPE html><html" + attrs + "><head>" + head + "</head><body>" + body + "</body></html>";
}

struct Row {
  std::string src, dst, rel;
};

// Writes the links rows exactly in the order given.
void links(const std::filesystem::path& dir, const std::vector<Row>& rows) {
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  core::sqlite::Transaction tx(db);
  {
    auto s = db.prepare("INSERT INTO links(src, dst, anchor, rel) VALUES(?,?,'a',?)");
    for (const auto& r : rows) {
      s.reset();
      s.bind(1, r.src).bind(2, r.dst).bind(3, r.rel);
      s.run();
    }
  }
  tx.commit();
}

// The start URL redirects to /home; /old redirects to /c; /404 is an error
// page with links; /b and /e are linked only with nofollow.
std::filesystem::path graph_crawl(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(dir, S + "/");
  f.setting("links_done", "1");
  f.page({.url = S + "/", .status = 301, .ctype = "", .redirect_to = S + "/home"});
  f.page({.url = S + "/old", .status = 301, .ctype = "", .redirect_to = S + "/c"});
  for (const char* p : {"/home", "/a", "/b", "/c", "/d", "/e", "/f"})
    f.page({.url = S + p, .body = html("<title>t</title>", "<p>x</p>")});
  f.page({.url = S + "/404", .status = 404, .body = html("", "<p>gone</p>")});
  f.finish();
  links(dir, {{S + "/home", S + "/a", ""},
              {S + "/home", S + "/home", ""},
              {S + "/home", S + "/b", "nofollow"},
              {S + "/home", "https://other.test/x", ""},
              {S + "/home", S + "/old", ""},
              {S + "/a", S + "/home", ""},
              {S + "/a", S + "/d", ""},
              {S + "/home", S + "/a", ""},
              {S + "/c", S + "/e", "nofollow"},
              {S + "/b", S + "/f", ""},
              {S + "/d", S + "/a", "noopener NoFollow"},
              {S + "/404", S + "/g", ""},
              {S + "/d", "", ""}});
  return dir;
}

}  // namespace

TEST(CrawlLinks, InlinkSourcesKeepRowOrderAndLeaveOutSelfLinksAndNonHtmlSources) {
  Crawl c(graph_crawl("inlinks"));
  c.prime();
  EXPECT_EQ(c.inlink_sources(S + "/a"), (Pairs{{S + "/home", ""}, {S + "/home", ""}, {S + "/d", "nofollow"}}));
  EXPECT_EQ(c.inlink_sources(S + "/home"), (Pairs{{S + "/a", ""}}));
  EXPECT_EQ(c.inlink_sources(S + "/b"), (Pairs{{S + "/home", "nofollow"}}));
  EXPECT_TRUE(c.inlink_sources(S + "/g").empty());  // only the error page links to it
  EXPECT_TRUE(c.inlink_sources(S + "/nowhere").empty());
  EXPECT_EQ(c.inlinks_of(S + "/a"), c.inlink_sources(S + "/a"));
  // The pairs and the crawl's inlink counts tell the same story.
  for (const auto& t : c.link_targets())
    EXPECT_EQ(static_cast<int64_t>(c.inlink_sources(t).size()), c.inlinks(t)) << t;
  // The counts read off the graph match the table counted from the rows.
  EXPECT_EQ(c.inlinks(S + "/a"), 3);
  EXPECT_EQ(c.inlinks(S + "/g"), 0);
  EXPECT_EQ(c.inlinks(S + "/nowhere"), 0);
  for (const auto& [t, n] : c.inlinks_all()) EXPECT_EQ(c.inlinks(t), n) << t;
  // The read object counts from that table what the check base reads off
  // the graph (the renderer and the Lighthouse sample use its counts).
  for (const auto& t : c.link_targets()) EXPECT_EQ(c.vekra_crawldb::Crawl::inlinks(t), c.inlinks(t)) << t;
}

// The link targets as texts.
Urls targets_of(Crawl& c) { return Urls(c.link_targets().begin(), c.link_targets().end()); }

TEST(CrawlLinks, LinkTargetsAreDistinctNonEmptyAndAscending) {
  Crawl c(graph_crawl("targets"));
  EXPECT_EQ(targets_of(c), (Urls{"https://other.test/x", S + "/a", S + "/b", S + "/d", S + "/e", S + "/f", S + "/g",
                                 S + "/home", S + "/old"}));
}

TEST(CrawlLinks, ReachedFollowsLinksAndRedirectsFromWhereTheStartLeads) {
  Crawl c(graph_crawl("reached"));
  // /b and /e only through nofollow, /f only from /b, /g only from an error
  // page; the start URL itself only redirects and nothing links to it.
  EXPECT_EQ(c.reached(), (Urls{S + "/a", S + "/c", S + "/d", S + "/home", S + "/old"}));
  EXPECT_TRUE(c.is_reached(S + "/c"));
  EXPECT_FALSE(c.is_reached(S + "/b"));
  EXPECT_FALSE(c.is_reached("https://other.test/x"));

  auto dir = vekra_test::fresh_dir("reached-nostart");
  vekra_test::CrawlFixture f(dir, "");
  f.page({.url = S + "/", .body = html("", ""), .links = {S + "/a"}});
  f.finish();
  Crawl none(dir);
  EXPECT_TRUE(none.reached().empty());
  EXPECT_EQ(targets_of(none), Urls{S + "/a"});
}

TEST(CrawlLinks, LinkEndsOutsideTheCrawlKeepTheirLinksAndReach) {
  // /blocked and the other site are only link targets; /z is only the
  // target of /r's redirect.
  auto dir = vekra_test::fresh_dir("outside");
  vekra_test::CrawlFixture f(dir, S + "/");
  f.setting("links_done", "1");
  f.page({.url = S + "/", .body = html("", "")});
  f.page({.url = S + "/r", .status = 301, .ctype = "", .redirect_to = S + "/z"});
  f.finish();
  links(dir, {{S + "/", S + "/r", ""},
              {S + "/", S + "/blocked", ""},
              {S + "/", "https://other.test/x", ""},
              {S + "/", S + "/blocked", "nofollow"}});
  Crawl c(dir);
  c.prime();
  EXPECT_EQ(c.inlinks(S + "/blocked"), 2);
  // URLs the crawl interns once the graph is read are still found.
  c.intern(S + "/fresh");
  c.intern(S + "/blocked");
  EXPECT_EQ(c.inlinks(S + "/blocked"), 2);
  EXPECT_EQ(c.inlink_sources(S + "/blocked"), (Pairs{{S + "/", ""}, {S + "/", "nofollow"}}));
  EXPECT_EQ(c.inlink_sources("https://other.test/x"), (Pairs{{S + "/", ""}}));
  EXPECT_EQ(c.reached(), (Urls{S + "/", S + "/blocked", S + "/r", S + "/z"}));
  for (const auto& u : c.reached()) EXPECT_TRUE(c.is_reached(u)) << u;
  EXPECT_FALSE(c.is_reached("https://other.test/x"));
  EXPECT_FALSE(c.is_reached(S + "/nowhere"));
}

TEST(CrawlLinks, PartialGraphNotes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    bool with_links;
    std::string want;
  } cases[] = {
      {"complete", {{"links_done", "1"}}, true, ""},
      {"nolinks", {{"links_done", "1"}}, false, "the link graph is partial: this crawl kept no links"},
      {"sample", {{"links_done", "1"}, {"mode", "sample"}}, true, "the link graph is partial: this crawl was a sample"},
      {"capped",
       {{"links_done", "1"}, {"capped", "stopped at the page limit of 10"}},
       true,
       "the link graph is partial: this crawl stopped at its page limit"},
      {"stopped",
       {{"links_done", "1"}, {"stopped", "by the user"}},
       true,
       "the link graph is partial: this crawl stopped early"},
      {"unfinished", {}, true, "the link graph is partial: this crawl did not finish following links"},
      {"notone", {{"links_done", "0"}}, true, "the link graph is partial: this crawl did not finish following links"},
  };
  for (const auto& k : cases) {
    auto dir = vekra_test::fresh_dir(std::string("partial-") + k.name);
    vekra_test::CrawlFixture f(dir, S + "/");
    for (const auto& [key, value] : k.settings) f.setting(key, value);
    vekra_test::FixturePage p{.url = S + "/", .body = html("", "")};
    if (k.with_links) p.links = {S + "/a"};
    f.page(p);
    f.finish();
    Crawl c(dir);
    EXPECT_EQ(partial_graph(c), k.want) << k.name;
    EXPECT_EQ(partial_graph(c), k.want) << k.name;
    CheckResult r;
    r.pages_judged = 3;
    r.needs = "links";
    CheckResult got = needs_links(c, r);
    if (k.with_links) {
      EXPECT_EQ(got.pages_judged, 3) << k.name;
    } else {
      EXPECT_EQ(got.pages_judged, 0);
      EXPECT_EQ(got.pages_not_checkable, 3);
      EXPECT_EQ(got.needs, "links (this crawl kept no links)");
    }
  }
}

TEST(CrawlLinks, LinkHeaderValuesSplitIntoEntries) {
  using E = Crawl::LinkEntry;
  struct Case {
    std::string value, rel;
    std::vector<E> want;
  } cases[] = {
      {R"(<https://s.test/c>; rel="canonical")", "canonical", {{"https://s.test/c", Params{{"rel", "canonical"}}}}},
      {"<https://s.test/c>; REL=Canonical", "canonical", {{"https://s.test/c", Params{{"rel", "Canonical"}}}}},
      {R"(<https://s.test/c>; rel="alternate canonical"; hreflang=de)",
       "canonical",
       {{"https://s.test/c", Params{{"rel", "alternate canonical"}, {"hreflang", "de"}}}}},
      // Two entries in one value, cut at the angle brackets.
      {"<https://s.test/c>; rel=canonical, <https://s.test/2>; rel=next",
       "canonical",
       {{"https://s.test/c", Params{{"rel", "canonical"}}}}},
      {"<https://s.test/c>; rel=canonical, <https://s.test/2>; rel=next",
       "next",
       {{"https://s.test/2", Params{{"rel", "next"}}}}},
      // The last rel wins.
      {"<https://s.test/c>; rel=canonical; rel=next", "canonical", {}},
      {"< /rel/path >; rel=canonical", "canonical", {{"/rel/path", Params{{"rel", "canonical"}}}}},
      // Quoted values may hold semicolons and commas; a comma may sit in a target.
      {R"(<https://s.test/a,b>; title="x; y, z"; rel="canonical")",
       "canonical",
       {{"https://s.test/a,b", Params{{"title", "x; y, z"}, {"rel", "canonical"}}}}},
      // A parameter without "=" or with an asterisk does not count.
      {"<https://s.test/c>; rel=canonical; crossorigin; title*=UTF-8''x",
       "canonical",
       {{"https://s.test/c", Params{{"rel", "canonical"}}}}},
      {"https://s.test/c; rel=canonical", "canonical", {}},
      {"<https://s.test/c>; rel=canonical-ish", "canonical", {}},
      {"<https://s.test/c>", "", {{"https://s.test/c", Params{}}}},
  };
  for (const auto& k : cases) EXPECT_EQ(link_entries(k.value, k.rel), k.want) << k.value;
}

TEST(CrawlLinks, LinkHeaderOfAPage) {
  auto dir = vekra_test::fresh_dir("link-header");
  vekra_test::CrawlFixture f(dir, S + "/");
  f.page({.url = S + "/p/",
          .body = html("", ""),
          .headers = {{"Content-Type", "text/html"},
                      {"Link", "<../a>; rel=canonical, <https://S.test/b#x>; rel=\"canonical next\""},
                      {"link", "< mailto:x@y.test >; rel=canonical; type=\"text/html\""}}});
  f.page({.url = S + "/q", .body = html("", "")});
  f.finish();
  Crawl c(dir);
  c.prime();
  using E = Crawl::LinkEntry;
  EXPECT_EQ(c.link_header(S + "/p/", "canonical"),
            (std::vector<E>{{S + "/a", Params{{"rel", "canonical"}}},
                            {S + "/b", Params{{"rel", "canonical next"}}},
                            {"mailto:x@y.test", Params{{"rel", "canonical"}, {"type", "text/html"}}}}));
  EXPECT_EQ(c.link_header(S + "/p/", "next"), (std::vector<E>{{S + "/b", Params{{"rel", "canonical next"}}}}));
  EXPECT_TRUE(c.link_header(S + "/q", "canonical").empty());
  EXPECT_TRUE(c.link_header(S + "/none", "canonical").empty());
}

TEST(CrawlLinks, AnchorsResolveAgainstTheBaseLikeTheCrawler) {
  const std::string u = S + "/dir/page";
  auto d = core::html::Document::html(html(
      "<base target='_blank'><base href='/sub/'><base href='/other/'>",
      "<a href='x'>  X <b>one</b> </a><a name='top'>no href</a><a href='mailto:q@s.test' rel='NoFollow me'>m</a>"
      "<map><area href='/area'></map><a href=' ../up?q=1#f '>up</a><a href=''>self</a>"));
  Crawl c(graph_crawl("anchors"));
  EXPECT_EQ(c.base_of(u, d), S + "/sub/");
  auto a = c.anchors(u, d);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].href, "x");
  EXPECT_EQ(a[0].target, S + "/sub/x");
  EXPECT_EQ(a[0].text, "X one");
  EXPECT_EQ(a[0].el.tag(), "a");
  EXPECT_EQ(a[1].href, std::nullopt);
  EXPECT_EQ(a[1].target, "");
  EXPECT_EQ(a[1].text, "no href");
  EXPECT_EQ(a[2].target, "");
  EXPECT_EQ(a[2].rel, "NoFollow me");
  EXPECT_EQ(a[3].href, " ../up?q=1#f ");
  // The targets are the ones the crawler stores for the same page.
  auto facts = vekra_crawl::extract(u, html("<base target='_blank'><base href='/sub/'>",
                                            "<a href='x'>X</a><a name='top'>n</a><a href='mailto:q@s.test'>m</a>"
                                            "<map><area href='/area'></map><a href=' ../up?q=1#f '>up</a>"
                                            "<a href=''>self</a>"),
                                    "text/html");
  Urls crawler, ours;
  for (const auto& l : facts.links) crawler.push_back(l.url);
  for (const auto& x : a)
    if (!x.target.empty()) ours.push_back(x.target);
  EXPECT_EQ(ours, crawler);

  auto plain = core::html::Document::html(html("<base href='mailto:x@y.test'>", "<a href='z'>z</a>"));
  EXPECT_EQ(c.base_of(u, plain), u);
  EXPECT_EQ(c.anchors(u, plain)[0].target, S + "/dir/z");
  auto nobase = core::html::Document::html(html("", "<a href='/r'>r</a>"));
  EXPECT_EQ(c.base_of(u, nobase), u);
}

// Links inside links, as broken pages nest them, hundreds deep: each
// anchor's text is its own, read from the outermost one's.
TEST(CrawlLinks, AnchorsInsideAnchorsKeepTheirOwnTexts) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<a href='/d" + std::to_string(i) + "'> d" + std::to_string(i) + " <span>";
  const char* const bodies[] = {
      "<a href='/o'> outer <span><a href='/i'>  inner\n text </a> tail </span></a><a href='/n'>next</a>",
      "<a href='/o'>o<div><a href='/i'>i<script>s</script><template><a href='/t'>t</a></template></a>x</div></a>",
      "<p><a href='/o'><span></span><a href='/i'> </a></a></p><a href='/z'>\xC2\xA0z\xC2\xA0</a>",
  };
  Crawl c(graph_crawl("nested_anchors"));
  std::vector<std::string> pages(std::begin(bodies), std::end(bodies));
  pages.push_back(deep + "<a href='/after'>after</a>");
  for (const std::string& body : pages) {
    const auto d = core::html::Document::html(html("", body));
    const auto as = xpath(d, "//a");
    const auto a = c.anchors(S + "/p", d);
    ASSERT_EQ(a.size(), as.size()) << body;
    for (size_t i = 0; i < as.size(); ++i) EXPECT_EQ(a[i].text, text(as[i])) << i << " of " << body.substr(0, 200);
  }
}

TEST(CrawlLinks, HtmlAttributeOfThePage) {
  auto dir = vekra_test::fresh_dir("html-attr");
  vekra_test::CrawlFixture f(dir, S + "/");
  f.page({.url = S + "/", .body = html("", "<p lang='fr'>x</p>", " lang=' en-GB ' xml:lang='en'")});
  f.page({.url = S + "/bare", .body = html("", "")});
  f.page({.url = S + "/img.png", .ctype = "image/png", .body = "\x89PNG"});
  // Attributes the tree loses: an html tag after stray text, a second html
  // tag, a name libxml2 refuses.
  f.page({.url = S + "/late", .body = "oops <html lang='de'><head></head><body>x</body></html>"});
  f.page({.url = S + "/second", .body = "<html lang='en'><body><html lang='fr' dir='rtl'>x</body></html>"});
  f.page({.url = S + "/amp", .body = "<!doctype html><html \u26A1 lang='en'><body>x</body></html>"});
  f.finish();
  Crawl c(dir);
  EXPECT_EQ(c.html_attr(S + "/late", "lang"), "de");
  EXPECT_EQ(c.html_attr(S + "/second", "lang"), "en");
  EXPECT_EQ(c.html_attr(S + "/second", "dir"), "rtl");
  EXPECT_EQ(c.html_attr(S + "/amp", "\u26A1"), "");
  EXPECT_EQ(c.html_attr(S + "/amp", "lang"), "en");
  EXPECT_EQ(c.html_attr(S + "/", "lang"), " en-GB ");
  EXPECT_EQ(c.html_attr(S + "/", "xml:lang"), "en");
  EXPECT_EQ(c.html_attr(S + "/bare", "lang"), std::nullopt);
  EXPECT_EQ(c.html_attr(S + "/img.png", "lang"), std::nullopt);
  EXPECT_EQ(c.html_attr(S + "/missing", "lang"), std::nullopt);
}

TEST(CrawlLinks, FirstUseFromManyThreadsGivesOneGraph) {
  Crawl c(graph_crawl("threads"));
  c.prime();
  std::vector<std::thread> ts;
  std::vector<Pairs> got(4);
  std::vector<size_t> reached(4);
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&, i] {
      got[i] = c.inlink_sources(S + "/a");
      reached[i] = c.reached().size();
    });
  for (auto& t : ts) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].size(), 3u);
    EXPECT_EQ(reached[i], 5u);
  }
}

// A links table large enough to be read in parts: rows of many sources, runs
// of one source cut at the parts' edges and a source met again after others
// (a step back in the graph's numbering of sources), ends outside the crawl
// first seen in a later part, self links, nofollow rows, followed rows that
// are no plain link and non-HTML sources. Each target's inbound rows, and
// each page's count of distinct plain-link sources, are compared with what
// the rows themselves give.
TEST(CrawlLinks, ALinksTableReadInPartsKeepsEveryRowInOrder) {
  auto dir = vekra_test::fresh_dir("parts");
  vekra_test::CrawlFixture f(dir, S + "/");
  f.setting("links_done", "1");
  constexpr int PAGES = 500;
  for (int i = 0; i < PAGES; ++i) f.page({.url = S + "/p" + std::to_string(i), .body = html("", "")});
  f.page({.url = S + "/img", .ctype = "image/png", .body = "PNG"});
  f.finish();
  std::vector<Row> rows;
  uint32_t x = 12345;
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 8) % 100000; };
  while (rows.size() < 260'000) {
    const uint32_t k = next();
    const std::string src = k % 97 == 0   ? S + "/img"
                            : k % 89 == 0 ? "https://away.test/s"
                                          : S + "/p" + std::to_string(k % PAGES);
    for (int j = 0; j < 60; ++j) {
      const uint32_t t = next();
      std::string dst = t % 50 == 0   ? "https://out.test/" + std::to_string(t % 3000)
                        : t % 61 == 0 ? src
                                      : S + "/p" + std::to_string(t % PAGES);
      rows.push_back({src, std::move(dst),
                      t % 7 == 0    ? "nofollow"
                      : t % 11 == 0 ? "ugc NoFollow"
                      : t % 13 == 0 ? "sponsored"
                                    : ""});
    }
  }
  links(dir, rows);
  Crawl c(dir);
  c.prime();
  std::map<std::string, Pairs> want;
  std::set<std::string> targets;
  for (const auto& r : rows) {
    targets.insert(r.dst);
    if (r.src == r.dst || !c.is_html(r.src)) continue;
    want[r.dst].emplace_back(r.src, r.rel == "nofollow" || r.rel == "ugc NoFollow" ? "nofollow" : "");
  }
  EXPECT_EQ(c.link_targets().size(), targets.size());
  EXPECT_TRUE(std::equal(targets.begin(), targets.end(), c.link_targets().begin(), c.link_targets().end()));
  for (const auto& t : targets) {
    const auto it = want.find(t);
    ASSERT_EQ(c.inlink_sources(t), it == want.end() ? Pairs{} : it->second) << t;
  }
  EXPECT_EQ(c.inlinks("https://away.test/s"), 0);
  std::map<std::string, std::set<std::string>> plain;
  for (const auto& r : rows)
    if (r.rel.empty() && r.src != r.dst) plain[r.dst].insert(r.src);
  const std::vector<uint32_t> counts = c.plain_inlink_counts();
  for (int i = 0; i < PAGES; ++i) {
    const std::string u = S + "/p" + std::to_string(i);
    EXPECT_EQ(counts.at(*c.id_of(u)), plain[u].size()) << u;
  }
}

// The walk from the start over a links table read in parts: every page links
// to many pages with nofollow and, if its number is even, once to the even
// page after it with a plain link; for every fourth page that link is
// written in a second run of the page's rows at the table's end, in the last
// part. Only the even pages are reached, each found through rows of the
// right source in the right part.
TEST(CrawlLinks, TheWalkOverALinksTableReadInPartsFollowsEachSourcesRuns) {
  auto dir = vekra_test::fresh_dir("parts-walk");
  vekra_test::CrawlFixture f(dir, S + "/p0");
  f.setting("links_done", "1");
  constexpr int PAGES = 3000;
  auto page = [](int i) { return S + "/p" + std::to_string(i); };
  for (int i = 0; i < PAGES; ++i) f.page({.url = page(i), .body = html("", "")});
  f.finish();
  std::vector<Row> rows, late;
  uint32_t x = 777;
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 8) % PAGES; };
  for (int i = 0; i < PAGES; ++i) {
    for (int j = 0; j < 70; ++j) rows.push_back({page(i), page(static_cast<int>(next())), "nofollow"});
    if (i % 2 == 0 && i + 2 < PAGES) (i % 4 == 0 ? late : rows).push_back({page(i), page(i + 2), ""});
  }
  rows.insert(rows.end(), late.begin(), late.end());
  ASSERT_GT(rows.size(), 200'000u);  // at least two parts
  links(dir, rows);
  Crawl c(dir);
  for (int i = 0; i < PAGES; ++i) ASSERT_EQ(c.is_reached(page(i)), i % 2 == 0) << page(i);
  EXPECT_EQ(c.reached().size(), size_t{PAGES / 2});
}
