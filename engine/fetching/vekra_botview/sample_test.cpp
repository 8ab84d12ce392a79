// Which pages of a crawl the bot view asks for.
#include <gtest/gtest.h>

#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_botview/vekra_botview.h"

namespace bv = vekra_botview;
using vekra_test::CrawlFixture;
using vekra_test::FixturePage;

namespace {

const std::string S = "https://site.test/";

// A crawl of seven responses: the start page (noindex), pages a..d with
// different inlink counts and kinds of links, a redirect, a PDF and a page
// whose canonical is its own address with another letter case.
std::filesystem::path ranked_crawl(const std::string& name) {
  CrawlFixture f(vekra_test::fresh_dir(name), S);
  f.page({.url = S, .body = "<p>home</p>", .robots = "NOINDEX, follow"});
  f.page({.url = S + "a", .body = "<p>a</p>", .robots = "index, follow"});
  f.page({.url = S + "b", .ctype = "TEXT/HTML; charset=UTF-8", .body = "<p>b</p>"});
  f.page({.url = S + "c", .body = "<p>c</p>", .canonical = S + "C"});
  f.page({.url = S + "d", .body = "<p>d</p>", .canonical = S + "d"});
  f.page({.url = S + "e", .body = "<p>e</p>"});
  f.page({.url = S + "old", .status = 301, .redirect_to = S + "a"});
  f.page({.url = S + "f.pdf", .ctype = "application/pdf", .body = "%PDF"});
  // b: two plain links (one from itself); d: one; e: only nofollow and
  // sponsored links; a: a link with a null rel, which does not count.
  f.link(S, S + "b");
  f.link(S + "b", S + "b");
  f.link(S + "a", S + "d");
  f.link(S + "a", S + "e", "nofollow");
  f.link(S + "b", S + "e", "sponsored");
  f.link(S, S + "a");
  f.link(S + "b", S + "a");
  f.exec("UPDATE links SET rel=NULL WHERE src='" + S + "b' AND dst='" + S + "a'");
  f.exec("UPDATE responses SET robots=NULL, canonical=NULL WHERE url='" + S + "e'");
  f.finish();
  return f.folder();
}

bv::Sample sample_of(const std::filesystem::path& folder, const std::optional<std::string>& start, long long n) {
  auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
  return bv::sample_pages(db, start, n);
}

}  // namespace

TEST(BotSample, StartFirstThenMostLinked) {
  const auto folder = ranked_crawl("sample-ranked");
  const std::vector<std::string> all = {S, S + "a", S + "b", S + "c", S + "d", S + "e"};
  struct Case {
    const char* what;
    std::optional<std::string> start;
    long long n;
    std::vector<bv::SamplePage> sample;
  } cases[] = {
      // The start page leads although it is noindex; c (canonical differs
      // by case) is left out; e has only nofollow links and ranks last.
      {"start page first", S, 20, {{S, 0}, {S + "b", 2}, {S + "a", 1}, {S + "d", 1}, {S + "e", 0}}},
      {"cut at n", S, 2, {{S, 0}, {S + "b", 2}}},
      {"no start", std::nullopt, 20, {{S + "b", 2}, {S + "a", 1}, {S + "d", 1}, {S + "e", 0}}},
      {"a start that redirected", S + "old", 3, {{S + "b", 2}, {S + "a", 1}, {S + "d", 1}}},
      {"indexable start stands once", S + "a", 3, {{S + "a", 1}, {S + "b", 2}, {S + "d", 1}}},
      {"n of 0", S, 0, {}},
      {"negative n", S, -3, {}},
  };
  for (const auto& c : cases) {
    const auto got = sample_of(folder, c.start, c.n);
    EXPECT_EQ(got.sample, c.sample) << c.what;
    EXPECT_EQ(got.html200, all) << c.what;
  }
}

TEST(BotSample, NoRankablePageLeavesTheLinksUnread) {
  CrawlFixture f(vekra_test::fresh_dir("sample-none"), S);
  f.page({.url = S, .body = "<p>home</p>", .robots = "noindex"});
  f.page({.url = S + "x", .body = "<p>x</p>", .canonical = S});
  f.drop_table("links");  // reading it would fail
  f.finish();
  const auto got = sample_of(f.folder(), S, 20);
  EXPECT_EQ(got.sample, (std::vector<bv::SamplePage>{{S, 0}}));
  EXPECT_EQ(got.html200, (std::vector<std::string>{S, S + "x"}));

  CrawlFixture empty(vekra_test::fresh_dir("sample-empty"), S);
  empty.finish();
  const auto none = sample_of(empty.folder(), S, 20);
  EXPECT_TRUE(none.sample.empty());
  EXPECT_TRUE(none.html200.empty());
}
