// The whole group over a small farm site with planted repetition, run by the
// check runner with one page pass: the results must match the expected
// findings file with 1 and with 8 page-pass threads.
//
// The site: three pages titled "Home", two articles that differ in one word,
// one page under two URL variants, a list under two parameter orders, a
// paginated page 2 repeating page 1's title, repeated H2s, a page without a
// stored body and a rendered page. With VEKRA_REBASELINE=1 the test writes
// testdata/farm_expected.json instead of comparing.
#include <gtest/gtest.h>

#include "checks/duplicates/duplicates.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/duplicates/testdata"; }

std::string article(const std::string& changed) {
  std::string s;
  const char* words[] = {"the", "river", "farm", "grows", "seasonal", "vegetables", "in", "open", "fields",
                         "and", "old", "glass", "houses", "near", "town", "every", "week"};
  for (int i = 0; i < 200; ++i) {
    if (i == 100) {
      s += changed + " ";
      continue;
    }
    s += std::string(words[i % 17]) + std::to_string(i / 17) + " ";
  }
  return s;
}

std::string page(const std::string& title, const std::string& body, const std::string& head = "") {
  return "<!doctype html><html lang=\"en\"><head><title>" + title + "</title>" + head + "</head><body>" + body +
         "</body></html>";
}

std::filesystem::path build_farm() {
  auto folder = vekra_test::fresh_dir("duplicates-farm");
  vekra_test::CrawlFixture f(folder, "https://farm.test/");
  auto add = [&](const std::string& url, const std::string& body) {
    vekra_test::FixturePage p;
    p.url = url;
    p.body = body;
    f.page(p);
  };
  const std::string desc = "<meta name=\"description\" content=\"Fresh vegetables from River Farm\">";
  add("https://farm.test/", page("Home", "<h1>River Farm</h1><p>Welcome to the farm.</p>", desc));
  add("https://farm.test/about", page("Home", "<h1>About us</h1><h2>Team</h2><p>We grow food.</p>", desc));
  add("https://farm.test/contact", page("Home", "<h1>Contact</h1><h2>team</h2><p>Write to us.</p>"));
  add("https://farm.test/articles/carrots",
      page("Carrots", "<h1>Carrots</h1><p>" + article("orange") + "</p>"));
  add("https://farm.test/articles/carrots-again",
      page("Carrots again", "<h1>Carrots</h1><p>" + article("purple") + "</p>"));
  // One page under two addresses: its own address and canonical differ.
  auto shop = [](const std::string& self) {
    return page("Shop", "<h1>Shop</h1><p>Boxes for <a href=\"" + self + "\">this week</a>.</p>",
                "<link rel=\"canonical\" href=\"" + self + "\"><script nonce=\"" + self.substr(8, 4) +
                    "\"></script>");
  };
  add("https://farm.test/shop", shop("https://farm.test/shop"));
  add("https://farm.test/shop/?utm_source=mail", shop("https://farm.test/shop/?utm_source=mail"));
  add("https://farm.test/list?a=1&b=2", page("List one", "<p>Boxes listed.</p>"));
  add("https://farm.test/list?b=2&a=1", page("List two", "<p>Boxes listed again.</p>"));
  add("https://farm.test/news", page("News", "<h1>News</h1><h2>Sowing</h2><h2>sowing</h2><p>Harvest news.</p>"));
  add("https://farm.test/news?page=2", page("News", "<h1>News</h1><p>Older harvest news.</p>"));
  add("https://farm.test/empty-one", page("Empty one", ""));
  add("https://farm.test/empty-two", page("Empty two", ""));
  vekra_test::FixturePage nobody;
  nobody.url = "https://farm.test/nobody";
  nobody.title = "Nobody home";
  nobody.h1 = "Contact";
  f.page(nobody);
  vekra_test::FixturePage shown;
  shown.url = "https://farm.test/shown";
  shown.body = page("Shown", "<div id=app></div>");
  shown.rendered = page("Shown", "<h1>Contact</h1><h2>team</h2><p>Write to us.</p>");
  f.page(shown);
  f.finish();
  return folder;
}

TEST(Farm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_farm();
  vekra_test::expect_findings_file(testdata() / "farm_expected.json", [&](int threads) {
    return vekra_test::run_group(vekra_test::only_group("duplicates"), "duplicates", folder, threads);
  });
}

}  // namespace
