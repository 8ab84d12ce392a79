// The AMP group: the page facts, the one shared computation behind the
// twenty deferred results, and the whole group over a fixture crawl against
// its expected findings.
#include <gtest/gtest.h>

#include "checks/amp/amp.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

using core::Json;
namespace amp = checks::amp;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/amp/testdata"; }

// Runs the amp group alone over a crawl folder that is already written. The thread count defaults
// to one; the farm test passes its own.
Json run_folder(const std::filesystem::path& folder, int threads = 1) {
  return vekra_test::run_only("amp", folder, threads);
}

TEST(AmpFacts, TargetsAndTheAmpFlag) {
  auto facts = [](const std::string& html) {
    return amp::facts("https://site.test/p", vekra_crawl::parse_html(html));
  };
  // Four spellings are probed in the head. "AmpHTML" matches because the rel value is lower-cased
  // for those letters, while "alternate amphtml" and " amphtml" do not, because the whole value
  // has to equal "amphtml". The link without an href adds no target.
  auto f = facts(
      "<html><head><link rel=\"AmpHTML\" href=\"/a\"><link rel=\"alternate amphtml\" href=\"/b\">"
      "<link rel=\" amphtml\" href=\"/c\"><link rel=\"amphtml\"></head><body><link rel=amphtml href=\"/a\">"
      "</body></html>");
  // The second entry comes from the link in the body, so a link counts wherever it stands and a
  // repeat is kept. Both are resolved against the page URL.
  EXPECT_EQ(f.targets, (std::vector<std::string>{"https://site.test/a", "https://site.test/a"}));
  EXPECT_FALSE(f.amp);
  // The attribute has no value here; its presence alone sets the flag.
  EXPECT_TRUE(facts("<html amp><body></body></html>").amp);
  // The HTML parser drops an attribute named with the lightning sign; the
  // raw start tag still tells.
  auto bolt = amp::facts("https://site.test/p", vekra_crawl::parse_html("<html \xE2\x9A\xA1><body></body></html>"),
                         [](std::string_view name) { return name == "\xE2\x9A\xA1"; });
  // The callback says yes to nothing but the three bytes of the sign, so the flag can only come
  // from asking for that exact name.
  EXPECT_TRUE(bolt.amp);
  // The flag is read from the html element; the same attribute on another element does not count.
  EXPECT_FALSE(facts("<html><body amp></body></html>").amp);
}

// A site whose pages name AMP versions; `extra` adds pages.
std::filesystem::path crawl(const std::string& name, const std::vector<vekra_test::FixturePage>& pages,
                            const std::string& robots = "User-agent: *\nDisallow: /blocked/\n") {
  // The tests each pass a different name, so no two of them work on the same folder.
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, "https://site.test/");
  // The default text blocks /blocked/, which the farm test relies on for one AMP URL and one
  // canonical.
  f.setting("robots_txt", robots);
  for (const auto& p : pages) f.page(p);
  f.finish();
  return folder;
}

// Title and body text are the same on each page built here, so pages differ only in their head
// links, meta tags and html start tag. is_amp chooses that start tag.
std::string page(const std::string& head, bool is_amp = false) {
  return std::string(is_amp ? "<html amp>" : "<html>") + "<head><title>t</title>" + head +
         "</head><body>text</body></html>";
}
std::string amphtml(const std::string& href) { return "<link rel=\"amphtml\" href=\"" + href + "\">"; }
std::string canonical(const std::string& href) { return "<link rel=\"canonical\" href=\"" + href + "\">"; }

TEST(AmpRun, NoAmpPagesGiveTwentyEmptyResults) {
  // The single page names no AMP version, so the lists that after() works on are all empty. With
  // nothing named, nothing is judged and nothing counts as not checkable either.
  auto got = run_folder(crawl("amp_none", {{.url = "https://site.test/", .body = page("")}}));
  // The count must hold first: over an empty list the loop below would pass without testing
  // anything.
  ASSERT_EQ(got.size(), 20u);
  for (const auto& r : got) {
    EXPECT_TRUE(r["findings"].empty()) << r["id"];
    EXPECT_EQ(r["judged"], 0);
    EXPECT_EQ(r["not_checkable"], 0);
  }
}

TEST(AmpRun, RedirectLoopNeedsThreeEntries) {
  // /a leads to /b and back to /a, so its chain has three entries and ends on one seen before.
  // /self redirects straight to itself and must stay without a finding, as a chain under three
  // entries is not taken for a loop.
  auto got = run_folder(crawl(
      "amp_loop", {{.url = "https://site.test/", .body = page(amphtml("/a") + amphtml("/self"))},
                   {.url = "https://site.test/a", .status = 301, .redirect_to = "https://site.test/b"},
                   {.url = "https://site.test/b", .status = 301, .redirect_to = "https://site.test/a"},
                   {.url = "https://site.test/self", .status = 301, .redirect_to = "https://site.test/self"}}));
  for (const auto& r : got) {
    if (r["id"] != "AM-011") continue;
    ASSERT_EQ(r["findings"].size(), 1u);
    EXPECT_EQ(r["findings"][0], Json::array({"https://site.test/a",
                                             "redirect loop: https://site.test/a -> https://site.test/b -> "
                                             "https://site.test/a"}));
    // /a and /self both have a response and are judged, with or without a finding. /b is not
    // counted, because no page names it as an AMP version.
    EXPECT_EQ(r["judged"], 2);
  }
}

// after() runs once for the twenty results; when it fails, the memo stays
// empty and the next resolution computes again.
TEST(AmpRun, OneComputationBehindTheTwentyResults) {
  // The smallest good pair: the home page names /amp, and /amp gives the home page as its
  // canonical.
  auto folder = crawl("amp_memo", {{.url = "https://site.test/", .body = page(amphtml("/amp"))},
                                   {.url = "https://site.test/amp", .body = page(canonical("/"), true)}});
  // The deferred results keep a reference to this crawl, so it has to be declared before them and
  // outlive them.
  checks::base::Crawl c(folder);
  auto results = amp::run(c);
  ASSERT_EQ(results.size(), 20u);
  // The first result is HT-031, the first id of EXPECT(). Resolving it runs the shared
  // computation; it judges one page, as /amp is the only AMP URL that is named.
  auto first = checks::base::resolve(results[0].second, results[0].first);
  EXPECT_EQ(first.pages_judged, 1);
  // Each result looks up its own id among those after() returned, and that lookup throws for an id
  // it does not find. This loop therefore also checks that EXPECT() and after() agree on the ids.
  for (const auto& [id, v] : results) EXPECT_NO_THROW(checks::base::resolve(v, id)) << id;
  // Starts at 1 because the first result was already checked by its value. The ASSERT guards the
  // pointer before it is followed.
  for (size_t i = 1; i < results.size(); ++i) {
    auto* d = std::get_if<checks::base::DeferredPtr>(&results[i].second);
    ASSERT_TRUE(d && *d);
    EXPECT_TRUE((*d)->computed());
  }
}

TEST(AmpFarm, ExpectedFindingsWithOneAndEightThreads) {
  const std::string S = "https://site.test";
  // /amp/never and /blocked/amp are named but have no page here, so two AMP URLs are not checkable
  // for the rules that need a response. The canonical /cnever has none either, which makes three
  // for the canonical rules. /blocked/c does have a page, so the robots.txt rule can be seen next
  // to a return link that is in order.
  auto folder = crawl(
      "amp_farm",
      {
          // A good pair.
          {.url = S + "/", .body = page(amphtml("/amp/"))},
          {.url = S + "/amp/", .body = page(canonical("/"), true)},
          // An AMP page without <html amp> and without a canonical; named twice.
          {.url = S + "/p1", .body = page(amphtml("/amp/p1") + amphtml("/amp/p1"))},
          {.url = S + "/amp/p1", .body = page("")},
          // AMP URLs that fail: 500, 404, 403, a redirect, never fetched.
          {.url = S + "/p2", .body = page(amphtml("/amp/500") + amphtml("/amp/404") + amphtml("/amp/403") +
                                          amphtml("/amp/moved") + amphtml("/amp/never") + amphtml("/blocked/amp"))},
          {.url = S + "/amp/500", .status = 500, .body = "x"},
          {.url = S + "/amp/404", .status = 404, .body = "x"},
          {.url = S + "/amp/403", .status = 403, .body = "x"},
          {.url = S + "/amp/moved", .status = 301, .redirect_to = S + "/amp/"},
          // Canonicals that fail or mislead.
          {.url = S + "/p3", .body = page(amphtml("/amp/c500") + amphtml("/amp/c301") + amphtml("/amp/cnoindex") +
                                          amphtml("/amp/ccanon") + amphtml("/amp/camp") + amphtml("/amp/cnever") +
                                          amphtml("/amp/cblocked") + amphtml("/amp/self") + amphtml("/amp/noindex"))},
          {.url = S + "/amp/c500", .body = page(canonical("/c500"), true)},
          {.url = S + "/c500", .status = 500, .body = "x"},
          {.url = S + "/amp/c301", .body = page(canonical("/c301"), true)},
          {.url = S + "/c301", .status = 301, .redirect_to = S + "/"},
          {.url = S + "/amp/cnoindex", .body = page(canonical("/cnoindex"), true)},
          {.url = S + "/cnoindex", .body = page("<meta name=\"robots\" content=\"noindex\">" + amphtml("/amp/cnoindex"))},
          {.url = S + "/amp/ccanon", .body = page(canonical("/ccanon"), true)},
          {.url = S + "/ccanon", .body = page(canonical("/"))},
          {.url = S + "/amp/camp", .body = page(canonical("/amp/"), true)},
          {.url = S + "/amp/cnever", .body = page(canonical("/cnever"), true)},
          {.url = S + "/amp/cblocked", .body = page(canonical("/blocked/c"), true)},
          {.url = S + "/blocked/c", .body = page(amphtml("/amp/cblocked"))},
          {.url = S + "/amp/self", .body = page(canonical("/amp/self"), true)},
          {.url = S + "/amp/noindex", .body = page(canonical("/p3") + "<meta name=\"robots\" content=\"noindex\">", true)},
          // An AMP page marked with the lightning sign.
          {.url = S + "/p4", .body = page(amphtml("/amp/bolt"))},
          {.url = S + "/amp/bolt",
           .body = "<html \xE2\x9A\xA1><head><title>t</title>" + canonical("/p4") + "</head><body>x</body></html>"},
          // Named only by an AMP page: no AM-008.
          {.url = S + "/amp/only", .body = page(amphtml("/amp/orphan"), true)},
          {.url = S + "/amp/orphan", .body = page("", true)},
      });
  // The folder is written once and judged anew for each thread count, so any difference between
  // the runs comes from the threads and not from the input.
  vekra_test::expect_findings_file(testdata() / "farm_expected.json",
                                   [&](int threads) { return run_folder(folder, threads); });
}

}  // namespace
