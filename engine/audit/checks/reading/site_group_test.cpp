// The site-policy rules through the check runner: a farm shop's crawl with
// its owner's decisions, a bot view, rendered and audited pages, Search
// Console queries and file headers, run as the reading group with 1 and 8
// page-pass threads. The 20 site rules' results are compared with
// testdata/site_expected.json (VEKRA_REBASELINE=1 rewrites it).
#include <gtest/gtest.h>

#include <set>

#include "checks/reading/rule_table.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

namespace rd = checks::reading;
using vekra_test::CrawlFixture;
using vekra_test::FixturePage;

namespace {

const std::string HOST = "https://farm.test";

std::string page_html(const std::string& title, const std::string& body, const std::string& head = "") {
  return "<html lang=\"en\"><head><title>" + title + "</title>" + head + "</head><body><header><nav>" +
         "<a href=\"/\">Home</a> <a href=\"/shop/\">Shop</a> <a href=\"/about-us/\">About</a></nav></header><main>" +
         body + "</main><footer>Farm shop, Hill Road 4</footer></body></html>";
}

std::string product_ld(const std::string& name) {
  return "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"Product\", "
         "\"name\": \"" + name + "\"}</script>";
}

// Writes one crawl folder in which single pages, headers and side files each set up a case for
// some site rule. Changing a page, link or header here can shift the results of several rules, and
// so the expected file.
std::filesystem::path farm() {
  auto folder = vekra_test::fresh_dir("reading_site_farm");
  CrawlFixture f(folder, HOST + "/");
  f.setting("started_at", "1717243200");  // 2024-06-01 12:00 UTC
  // Has a Googlebot group that the owner's robots_txt decision below lacks, so the live and the
  // intended text differ. The /private/ line is what puts the second PDF out of crawlers' reach.
  f.setting("robots_txt",
            "User-agent: *\nDisallow: /private/\n\nUser-agent: GPTBot\nDisallow: /\n\n"
            "User-agent: Googlebot\nDisallow: /shop/basket\n\nSitemap: https://farm.test/sitemap.xml\n");
  f.setting("source_gsc", "connected: 3 rows");
  // Each row's key joins the query and the page with "|". The three rows agree with the "3 rows"
  // in the setting above.
  for (const char* q : {"how to store potatoes", "what is a heritage apple", "farm shop opening hours"})
    f.source_row("gsc", "query_page", std::string(q) + "|" + HOST + "/", R"({"impressions": 40})");

  // Takes the links by value because it puts HOST before each one in place; callers pass paths
  // starting with a slash.
  auto add = [&](const std::string& path, const std::string& html, std::vector<std::string> links,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    FixturePage p;
    p.url = HOST + path;
    p.body = html;
    for (auto& l : links) l = HOST + l;
    p.links = std::move(links);
    p.headers = std::move(headers);
    f.page(p);
  };
  const std::vector<std::string> nav = {"/", "/shop/", "/about-us/"};
  // Puts a page's own links before the three navigation links, working on its own copy of the
  // list.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), nav.begin(), nav.end());
    return more;
  };
  // The German version is announced only by this Link header, not by markup in the head.
  add("/", page_html("Farm shop", "<h1>Farm shop</h1><p>Fresh food from the hill farm every day.</p>"),
      with({"/shop/apples", "/shop/potatoes", "/shop/honey", "/news/harvest", "/de/"}),
      {{"Link", "<https://farm.test/de/>; rel=\"alternate\"; hreflang=\"de\""}});
  add("/shop/", page_html("Shop", "<h1>Shop</h1><p>Everything we grow.</p>"), with({"/shop/apples", "/shop/potatoes"}));
  // Honey is the one product page without Product markup, so it stands apart from its two
  // siblings. Apples gets an X-Robots-Tag that says noarchive, a robots header without noindex.
  for (const char* item : {"apples", "potatoes", "honey"})
    add(std::string("/shop/") + item,
        page_html(item, std::string("<h1>") + item + "</h1><p>Grown on the hill farm and picked by hand.</p>",
                  std::string(item) == "honey" ? "" : product_ld(item)),
        nav, std::string(item) == "apples" ? std::vector<std::pair<std::string, std::string>>{{"X-Robots-Tag", "noarchive"}}
                                           : std::vector<std::pair<std::string, std::string>>{});
  // The path matches co_040's pattern. Seven other pages out of nine HTML pages list it in their
  // links, well over the half that rule asks for.
  add("/about-us/", page_html("About us", "<h1>About us</h1><p>Three generations on the hill farm.</p>"), nav);
  // Serves several rules at once: a subscribe text, a script from a visual analytics service
  // although the decision says "no", and text that the rendered copy below loses.
  add("/news/harvest",
      page_html("Harvest news", "<h1>Harvest</h1><p>Subscribe to read the full harvest report.</p>",
                "<script src=\"https://static.hotjar.com/c/hotjar-1.js\"></script>"),
      nav);
  add("/de/", page_html("Hofladen", "<h1>Hofladen</h1><p>Frisch vom Hof.</p>"), nav);
  // Named in no other page's links, yet listed as a priority page. The site has nine HTML pages
  // and li_018 keeps at least ten places, so even this page falls inside the most linked group.
  add("/lonely", page_html("Lonely", "<h1>Lonely</h1><p>No page links here.</p>"), {});

  // A PDF the owner wants noindex, and one robots.txt keeps out that carries a header.
  FixturePage price;
  // Carries no robots header, while files_noindex asks for noindex on PDFs.
  price.url = HOST + "/prices.pdf";
  price.ctype = "application/pdf";
  f.page(price);
  FixturePage hidden;
  hidden.url = HOST + "/private/list.pdf";
  hidden.ctype = "application/pdf";
  // The header does say noindex, but the /private/ rule stops crawlers from fetching the file and
  // seeing it.
  hidden.headers = {{"X-Robots-Tag", "noindex"}};
  f.page(hidden);

  // The browser: the harvest page threw errors and lost its text; two pages audited.
  f.rendered(HOST + "/news/harvest", "<html><head><title>Harvest news</title></head><body><main></main></body></html>");
  // The row must exist before this update can change it. in_086 passes over pages whose error
  // count is absent or 0.
  f.exec("UPDATE rendered SET console_errors=2 WHERE url='https://farm.test/news/harvest'");
  // The home page has two failing accessibility rules and the shop page none, giving one audited
  // page of each kind.
  f.audited(HOST + "/", R"({"axe": {"color-contrast": {"n": 3}, "region": {"n": 1}}})", page_html("Farm shop", "<p>x</p>"));
  f.audited(HOST + "/shop/", R"({"axe": {}})", page_html("Shop", "<p>x</p>"));

  // Written by hand in the shape te_002 reads. robots.txt has no OAI-SearchBot group, so the *
  // group applies and allows the home page, which makes the refusal there reportable. The shop
  // page has no PerplexityBot cell, which te_002 skips without counting the page as unreadable.
  core::Json bv = {{"pages",
                    {{{"url", HOST + "/"},
                      {"inlinks", 8},
                      {"visitor", {{"status", 200}, {"words", 300}}},
                      {"cells",
                       {{"OAI-SearchBot", {{"label", "Refused"}, {"status", 403}, {"words", 0}}},
                        {"PerplexityBot", {{"label", "Full page"}, {"status", 200}, {"words", 300}}}}}},
                     {{"url", HOST + "/shop/"},
                      {"inlinks", 5},
                      {"visitor", {{"status", 200}, {"words", 200}}},
                      {"cells", {{"OAI-SearchBot", {{"label", "Full page"}, {"status", 200}, {"words", 200}}}}}}}}};
  f.side_file("bot_view.json", core::json::dumps(bv));
  // The cycle is a text of digits, which review_cycle reads as 180. The FAQ date lies 274 days
  // before the crawl's start and the AI review 12 days, one on each side of it. Among the priority
  // pages, the upper-case host tests normalizing before the lookup, and /gone was never crawled,
  // so li_018 reports it as not reached.
  core::Json d = {
      {"review_cycle_days", "180"},
      {"faq_review", "checked against the shop's mail on 2023-09-01"},
      {"ai_review", {{"how", "the owner reads every product text"}, {"on", "2024-05-20"}}},
      {"gpt_starters", {"How should I store potatoes over winter", "Which honey suits baking"}},
      {"agent_checkout", {{"UCP", "not for now, 2024-04-02"}}},
      {"gated_templates", {"/members/"}},
      {"visual_analytics", "no"},
      {"robots_txt", "User-agent: *\nDisallow: /private/\n\nUser-agent: GPTBot\nDisallow: /\n\n"
                     "Sitemap: https://farm.test/sitemap.xml\n"},
      {"ai_crawlers", {{"GPTBot", "block"}, {"OAI-SearchBot", "allow"}, {"ClaudeBot", "block"}}},
      {"ai_training", {{"Bingbot", "block"}, {"Google-Extended", "allow"}}},
      {"priority_pages", {"https://FARM.test/shop/honey", "https://farm.test/lonely", "https://farm.test/gone"}},
      {"files_noindex", "pdf"},
      {"markets", {"en-GB", "de-DE", "fr-FR"}},
  };
  f.side_file("decisions.json", core::json::dumps(d));
  f.finish();
  return folder;
}

TEST(ReadingSiteFixture, TheSiteRulesThroughTheRunner) {
  const auto folder = farm();
  std::set<std::string, std::less<>> site_ids;
  for (auto id : rd::SITE_IDS()) site_ids.insert(std::string(id));
  // Duplicates would collapse in the set, so 20 also proves that the identifiers are distinct.
  ASSERT_EQ(site_ids.size(), 20u);
  vekra_test::expect_findings_file(
      std::filesystem::path(VEKRA_SOURCE_DIR) / "engine/audit/checks/reading/testdata/site_expected.json", [&](int threads) {
        // The whole reading group runs, and only rows with a site identifier are kept, in their
        // original order, so the page rules' results stay out of the comparison.
        core::Json all = vekra_test::run_group(vekra_test::only_group("reading"), "reading", folder, threads);
        core::Json mine = core::Json::array();
        for (const auto& row : all)
          if (site_ids.contains(row["id"].get<std::string>())) mine.push_back(row);
        return mine;
      });
}

}  // namespace
