// The rollups group over fixture crawls: orphaned pages, the TLS name,
// shared titles and H1s, text and navigation that show only after
// rendering, and the whole group against its expected-findings file.
#include <gtest/gtest.h>

#include "checks/rollups/rollups.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

using core::Json;
namespace ru = checks::rollups;
using vekra_test::result_of;

namespace {

const std::string SITE = "https://site.test/";

// One fixture crawl in its own folder. A test adds its pages, links, sitemap entries and probes
// first and calls run() last, which finishes the fixture and judges the folder with the rollups
// group alone.
struct Site {
  std::filesystem::path folder;
  std::unique_ptr<vekra_test::CrawlFixture> f;
  explicit Site(const std::string& name, const std::string& start = SITE) : folder(vekra_test::fresh_dir(name)) {
    f = std::make_unique<vekra_test::CrawlFixture>(folder, start);
    // Link following counts as complete by default, so LI-021 can judge. The partial crawl below
    // sets "0" after this, and the later value holds.
    f->setting("links_done", "1");
  }
  std::string page(const std::string& path, const std::string& body = "<html><body><p>x</p></body></html>",
                   std::optional<std::string> title = std::nullopt, std::optional<std::string> h1 = std::nullopt) {
    std::string u = SITE + path;
    // A page without a given title takes its path as title, so page("a") and page("b") do not
    // share one by accident. An explicit "" is kept and means no title, while an omitted H1 stays
    // unset.
    f->page({.url = u, .body = body, .title = title ? title : std::optional<std::string>(path), .h1 = h1});
    return u;
  }
  Json run(int threads = 1) {
    // The group is handed only the folder, so the crawl has to be finished before it is read.
    f->finish();
    return vekra_test::run_only("rollups", folder, threads);
  }
};

// The blank after the last word adds no word, so words(49) counts as exactly 49 in the threshold
// cases.
std::string words(int n, const std::string& w = "word") {
  std::string s;
  for (int k = 0; k < n; ++k) s += w + " ";
  return s;
}

}  // namespace

TEST(RollupsOrphans, SourcesReachAndTheLinkGraph) {
  Site s("ro_orphans");
  s.page("");
  s.page("a");
  s.page("b");
  s.page("d");
  // A noindex page that the sitemap lists: it counts as judged but gives no finding.
  s.f->page({.url = SITE + "n", .body = "<html><head><meta name=robots content=noindex></head><body>x</body></html>"});
  s.f->link(SITE, SITE + "a");
  // Listed out of order on purpose, while the findings are expected in URL order. There is no page
  // for z and c, and a is the one entry the start page links to.
  for (const char* p : {"z", "b", "a", "n", "c"}) s.f->sitemap_entry(SITE + "sitemap.xml", SITE + p);
  s.f->source_page(SITE + "b", "Search Console");  // the sitemap wins
  s.f->source_page("https://SITE.test/d", "Search Console");
  s.f->source_page("https://SITE.test/d", "logs");
  s.f->source_page("not a url", "Search Console");  // kept under its stored form
  Json got = s.run();
  const Json& r = result_of(got, "LI-021");
  const std::string tail = ", no followed internal link from the pages the start page leads to reaches it (directly or "
                           "through a redirect; nofollow links and a page's links to itself do not count), and it "
                           "answers 200 and is indexable";
  EXPECT_EQ(r["findings"], Json::array({Json::array({SITE + "b", "found in the sitemap" + tail}),
                                        Json::array({SITE + "d", "found in Search Console" + tail})}));
  EXPECT_EQ(r["judged"], 3);         // b, d and the noindex page n
  EXPECT_EQ(r["not_checkable"], 4);  // a (reached), c and z (not fetched), "not a url"
  EXPECT_EQ(r["needs"], "URLs from the sitemap, Search Console and logs + links");

  // A partial link graph, and a crawl without links.
  Site p("ro_partial");
  p.page("");
  p.f->setting("links_done", "0");
  p.f->link(SITE, SITE + "x");
  // The only candidate is x, which is linked as well. With an unfinished link graph it is counted
  // as not checkable and not as reached.
  p.f->sitemap_entry(SITE + "sitemap.xml", SITE + "x");
  got = p.run();
  EXPECT_EQ(result_of(got, "LI-021")["needs"], "the link graph is partial: this crawl did not finish following links");
  EXPECT_EQ(result_of(got, "LI-021")["not_checkable"], 1);
  // Link following is marked complete here but no link was stored, which has a message of its own.
  // Nothing is listed in a sitemap either, so the count of uncheckable pages is 0.
  Site e("ro_empty");
  e.page("");
  got = e.run();
  EXPECT_EQ(result_of(got, "LI-021")["needs"], "the link graph is partial: this crawl kept no links");
  EXPECT_EQ(result_of(got, "LI-021")["not_checkable"], 0);
}

TEST(RollupsTls, EveryProbeOutcome) {
  // Long enough to show the cut at 140 characters: the sentence with its blank takes 61 and the
  // x's 160, 221 in all, so the finding keeps 79 of the x's.
  const std::string mismatch = "Hostname mismatch, certificate is not valid for 'site.test'. " + std::string(160, 'x');
  // Each row is one probe body and the outcome it must give. An empty body is a stored probe
  // without an answer, which is told apart from no probe at all. The http site is neither judged
  // nor uncheckable, since both of its counts are 0.
  struct Case {
    std::string name, start;
    std::optional<std::string> body;  // none: no probe row
    long long judged, not_checkable;
    std::string needs, finding;
  } cases[] = {
      {"ok", SITE, R"({"verify": "", "protocol": "TLSv1.3"})", 1, 0, "TLS probe", ""},
      {"expired", SITE, R"({"verify": "certificate has expired"})", 1, 0, "TLS probe", ""},
      {"mismatch", SITE, core::json::dumps(Json{{"verify", mismatch}}), 1, 0, "TLS probe",
       "with the site's name sent (SNI), the server answers with a certificate for another name: " +
           mismatch.substr(0, 140)},
      {"verror", SITE, R"({"verify_error": "ConnectError: refused"})", 0, 1,
       "TLS probe (the TLS connection failed: ConnectError: refused)", ""},
      {"cert", SITE, R"({"verify_error": "", "cert_error": "TimeoutError: late"})", 0, 1,
       "TLS probe (the TLS connection failed: TimeoutError: late)", ""},
      {"nothing", SITE, R"({})", 0, 1, "TLS probe (the TLS connection failed: no answer)", ""},
      {"empty", SITE, "", 0, 1, "TLS probe (the TLS connection failed: no answer)", ""},
      {"garbled", SITE, "<html>not json</html>", 0, 1, "TLS probe (unreadable)", ""},
      {"list", SITE, "[1, 2]", 0, 1, "TLS probe (unreadable)", ""},
      {"none", SITE, std::nullopt, 0, 1, "TLS probe (not made by this crawl)", ""},
      {"http", "http://site.test/", R"({"verify": ""})", 0, 0, "TLS probe (an http site)", ""},
  };
  for (const auto& c : cases) {
    Site s("ro_tls_" + c.name, c.start);
    s.page("", "<html><body><h1>Home</h1></body></html>", "Home");
    if (c.body) s.f->probe(SITE, 200, "", "tls", *c.body, "application/json");
    // A second tls probe without an error follows the mismatch. The finding is still expected, so
    // the first stored row decides.
    if (c.name == "mismatch") s.f->probe(SITE, 200, "", "tls", R"({"verify": ""})", "application/json");
    Json got = s.run();
    ASSERT_EQ(got.size(), 4u) << c.name;  // the other rules are there whatever the body
    const Json& r = result_of(got, "SE-019");
    EXPECT_EQ(r["judged"], c.judged) << c.name;
    EXPECT_EQ(r["not_checkable"], c.not_checkable) << c.name;
    EXPECT_EQ(r["needs"], c.needs) << c.name;
    if (c.finding.empty()) {
      EXPECT_TRUE(r["findings"].empty()) << c.name;
    } else {
      EXPECT_EQ(r["findings"], Json::array({Json::array({SITE, c.finding})})) << c.name;
    }
  }
}

// Titles and H1s are counted apart and in lower case. "Shop", "SHOP" and "Shop" make a count of 3,
// so each of those pages shares its title with 2 others, while only a and f share an H1.
TEST(RollupsTitles, SharedMissingAndLookedUpH1s) {
  Site s("ro_titles");
  s.page("a", "<html><body><h1>Alpha</h1></body></html>", "Shop", "Alpha");
  s.page("b", "<html><body><h1>Beta</h1></body></html>", "SHOP", "Beta");
  // The empty title is passed explicitly, since leaving it out would make it "c". The empty H1
  // sends the page to the look-up, which finds nothing either.
  s.page("c", "<html><body></body></html>", "", "");
  // Stored H1s of white space go to the look-up: an empty first h1, then an
  // image's alternative text; an aria-label; the rendered H1.
  s.page("d", "<html><body><h1> </h1><h1><img alt=' Acme '></h1></body></html>", "D", "  ");
  s.page("e", "<html><body><h1 aria-label='Labelled'></h1></body></html>", "E", "");
  const std::string f = s.page("f", "<html><body><p>no heading</p></body></html>", "F", "");
  // The server HTML of f has no H1, so the look-up falls back to the rendered copy. Its "alpha"
  // equals the stored "Alpha" of a in lower case, and both pages must then report the sharing.
  s.f->rendered(f, "<html><body><h1>alpha</h1></body></html>");
  s.page("g", "<html><body><h1>Gamma</h1></body></html>", "Shop", "Gamma");
  Json got = s.run();
  const Json& r = result_of(got, "TE-018B");
  // Pages d and e are absent because the look-up gave them the H1s "Acme" and "Labelled", which no
  // other page has.
  EXPECT_EQ(r["findings"], Json::parse(R"j([
    ["https://site.test/a", "title shared with 2 other indexable pages; H1 shared with 1 other indexable page"],
    ["https://site.test/b", "title shared with 2 other indexable pages"],
    ["https://site.test/c", "no title; no H1"],
    ["https://site.test/f", "H1 shared with 1 other indexable page"],
    ["https://site.test/g", "title shared with 2 other indexable pages"]])j"))
      << r.dump();
  EXPECT_EQ(r["judged"], 7);
  EXPECT_EQ(r["not_checkable"], 0);
}

TEST(RollupsRendered, WordsLinksAndFamilies) {
  // The navigation sits in the header and the text in main, so a case can change the links or the
  // words without moving the other count. The extra markup goes inside main, where it would count
  // as main text.
  auto doc = [](const std::string& main, const std::string& nav = "", const std::string& extra = "") {
    return "<html><head><title>t</title></head><body class=\"single\"><header><nav>" + nav + "</nav></header><main><p>" +
           main + "</p>" + extra + "</main></body></html>";
  };
  // The capital B does not matter, since "cookie" is found in the id. Were these 30 words not
  // subtracted, the banner case would report 90 and 40 words instead of 60 and 10.
  const std::string banner = "<div id=cookie-Banner>" + words(30, "cookie") + "</div>";
  // The word rule needs at least 50 rendered words and less than half of them in the server HTML:
  // 49 rendered is too few, 50 of 100 is exactly half and passes, and 49 of 100 is reported
  // because 98 is below 100.
  struct Case {
    std::string name, server, rendered, reason;
  } cases[] = {
      {"w49", doc(""), doc(words(49)), ""},
      {"w100_50", doc(words(50)), doc(words(100)), ""},
      {"w100_49", doc(words(49)), doc(words(100)), "100 words of main text rendered, 49 in the server HTML"},
      // A cookie banner in both documents is left out of both counts.
      {"banner", doc(words(10), "", banner), doc(words(60), "", banner),
       "60 words of main text rendered, 10 in the server HTML"},
      {"one_link", doc(words(5)), doc(words(5), "<a href=/shop>Shop</a>"), "1 of 1 navigation links only after rendering"},
      {"bar_2", doc(words(5), "<a href=/a>a</a><a href=/b>b</a><a href=/c>c</a>"),
       doc(words(5), "<a href=/a>a</a><a href=/b>b</a><a href=/c>c</a><a href=/d>d</a>"), ""},
      {"two_of_4", doc(words(5), "<a href=/a>a</a><a href='#top'>t</a><a href=javascript:void(0)>j</a><a href=b>b</a>"),
       doc(words(5), "<a href=/a>a</a><a href=/b>b</a><a href=/c>c</a><a href=/d>d</a>"),
       "2 of 4 navigation links only after rendering"},
  };
  // The bar for links is half of the rendered ones, rounded down, but at least 1. One missing link
  // of 1 reaches it, 1 of 4 stays under the bar of 2, and 2 of 4 meets it. In the last case the
  // fragment and javascript links are skipped, and the relative "b" resolves to the same address
  // as "/b".
  for (const auto& c : cases) {
    Site s("ro_rend_" + c.name);
    const std::string u = s.page("p", c.server);
    s.f->rendered(u, c.rendered);
    Json got = s.run();
    const Json& r = result_of(got, "TE-006B");
    // A page with both documents is judged even when nothing is wrong with it, because the count
    // goes up before the reasons are looked at.
    EXPECT_EQ(r["judged"], 1) << c.name;
    if (c.reason.empty()) {
      EXPECT_TRUE(r["findings"].empty()) << c.name << r.dump();
    } else {
      ASSERT_EQ(r["findings"].size(), 1u) << c.name;
      // The family name comes from the template code, so only the text around it is compared.
      const std::string detail = r["findings"][0][1];
      EXPECT_TRUE(detail.starts_with("page family ")) << detail;
      EXPECT_TRUE(detail.ends_with(": " + c.reason)) << c.name << ": " << detail;
    }
  }
  // One finding per family, on its first affected page; a crawl that was
  // not rendered judges nothing.
  Site fam("ro_family");
  // The three pages have the same markup and fall into one family, so the later two are counted as
  // judged but add no finding.
  for (const char* p : {"x1", "x2", "x3"}) fam.f->rendered(fam.page(p, doc("")), doc(words(80)));
  Json got = fam.run();
  EXPECT_EQ(result_of(got, "TE-006B")["findings"].size(), 1u);
  EXPECT_EQ(result_of(got, "TE-006B")["findings"][0][0], SITE + "x1");
  EXPECT_EQ(result_of(got, "TE-006B")["judged"], 3);
  Site off("ro_off");
  off.page("p");
  got = off.run();
  EXPECT_EQ(result_of(got, "TE-006B")["needs"], "raw + rendered HTML (rendering was off for this crawl)");
  // Uncheckable pages are the indexable ones less the judged ones, here 1 - 0.
  EXPECT_EQ(result_of(got, "TE-006B")["not_checkable"], 1);
}

TEST(RollupsWidgets, NestedBannersCountOnceAndDialogsWithHeadingsAreContent) {
  // The outer consent block gives three words, the nested dialog's "three" among them, and the
  // section gives two. Counting the nested dialog again would make 6, and the dialog with an h1
  // adds nothing.
  auto d = vekra_crawl::parse_html(
      "<html><body><div class='consent'>one two <div role=dialog>three</div></div>"
      "<div role=dialog><h1>Title</h1>four</div><section aria-modal=true>five six</section></body></html>");
  EXPECT_EQ(ru::widget_words(d), 5u);
  EXPECT_EQ(ru::h1_of(nullptr), "");
}

// The walk that finds the widgets selects what WIDGET's XPath selects.
TEST(RollupsWidgets, TheWalkSelectsWhatTheSelectorSelects) {
  // A widget below 10000 nested elements: the walk has to reach it without recursion, which could
  // exhaust the stack at this depth.
  std::string deep;
  for (int k = 0; k < 10000; ++k) deep += "<div>";
  deep += "<p class=cookie-note>deep</p>";
  for (int k = 0; k < 10000; ++k) deep += "</div>";
  // The rows hold the corners of the selector. Role and aria-modal values must match exactly,
  // capitals included. The selector lowers no T, so id=CONSENT is not selected while id=Consent
  // is. An id "cook" beside a class "ie" does not add up to "cookie", and an entity in a class is
  // decoded before the test.
  const std::vector<std::string> bodies = {
      "<p>no widget</p>",
      "<div role=dialog>a</div><div role=alertdialog>b</div><div role=DIALOG>c</div><div role='dialog x'>d</div>",
      "<div aria-modal=true>a</div><div aria-modal=TRUE>b</div>",
      "<div class='Cookie-bar'>a</div><div id=CONSENT>b</div><div id=Consent>c</div><div class=GDPR>d</div>",
      "<div id=cook class=ie>split by the blank</div><div id=x class='site-consent modal'>e</div>",
      "<div class='co&#111;kie'>entity</div><span id=gdpr><b class=cookie>nested</b></span>tail",
      "<section><div><p>x</p></div><aside class=consent>y</aside></section><footer id=cookies>z</footer>",
      "<div ROLE=dialog class=x>a</div><div aria-modal=false role=Dialog id=note>b</div><i id='' class=''>c</i>"
      "<div role='' aria-modal=true id=gdpr>d</div><p data-role=dialog data-class=cookie>e</p>",
      deep,
  };
  for (const auto& body : bodies) {
    // The title in the head carries a matching class, so even the body without a widget has one
    // hit, and the walk must cover the head as well as the body.
    auto d = vekra_crawl::parse_html("<html><head><title class=cookie>t</title></head><body>" + body + "</body></html>");
    // Both lists must agree in order as well as in content. The message is cut because the deep
    // body is over 100000 characters long.
    EXPECT_EQ(ru::widgets(d), d.xpath(ru::WIDGET)) << body.substr(0, 120);
  }
}

// One small crawl with material for all four rules: "lost" is in the sitemap but not linked, the
// probe reports a name mismatch, a and b share a title and an H1, and a gains text and links by
// rendering.
TEST(RollupsGroup, ExpectedFindings) {
  Site s("rollups_farm");
  s.page("", "<html><body><header><nav><a href=/a>A</a></nav></header><h1>Home</h1></body></html>", "Home", "Home");
  const std::string a = s.page("a", "<html><body><h1>Products</h1><main><p>short</p></main></body></html>", "Products",
                               "Products");
  s.f->rendered(a, "<html><body class=single><header><nav><a href=/a>A</a><a href=/b>B</a></nav></header><h1>Products"
                   "</h1><main><p>" + words(70) + "</p></main></body></html>");
  // The title differs from that of a only in case, and the empty stored H1 has to be looked up in
  // the server HTML before it can match.
  s.page("b", "<html><body><h1>Products</h1></body></html>", "products", "");
  s.page("lost", "<html><body><h1>Lost</h1></body></html>", "Lost", "Lost");
  s.f->link(SITE, a);
  s.f->sitemap_entry(SITE + "sitemap.xml", SITE + "lost");
  s.f->probe(SITE, 200, "", "tls", R"({"verify": "hostname mismatch, certificate is not valid for 'site.test'"})",
             "application/json");
  // Finished here and not through s.run(), because the callback below judges the same folder once
  // for each thread count it is given.
  s.f->finish();
  vekra_test::expect_findings_file(vekra_test::source_dir() / "engine/audit/checks/rollups/testdata/farm_expected.json",
                                   [&](int threads) { return vekra_test::run_only("rollups", s.folder, threads); });
}
