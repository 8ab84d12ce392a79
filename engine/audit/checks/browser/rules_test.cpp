// The browser group: the evidence texts, the navigation helpers, the run
// over fixture crawls whose rendered rows hold hand-written audit records,
// and the whole group against its expected-findings file.
#include <gtest/gtest.h>

#include "checks/browser/browser.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

using core::Json;
namespace br = checks::browser;
using vekra_test::result_of;

namespace {

// Ends in a slash because page paths are appended to it directly; the empty path is the home page.
// The expected findings below spell the same address out.
const std::string SITE = "https://site.test/";

// The count and the item list are set independently, so a case can claim 37 elements while storing
// one, as a record with a shortened list does.
Json entry(long long n, std::vector<std::string> items) { return Json{{"n", n}, {"items", items}}; }

// Reads a folder whose fixture is already finished, so a test can run the same crawl again with
// another thread count and compare the two results.
Json run_shown(const std::filesystem::path& folder, int threads = 1) {
  return vekra_test::run_group(vekra_test::only_group("browser"), "browser", folder, threads);
}

// A small crawl in its own fresh folder. Pages and their rendered or audited rows go in first,
// then run() closes the fixture and judges it; a repeated run goes through run_shown(folder), not
// through run().
struct Site {
  std::filesystem::path folder;
  std::unique_ptr<vekra_test::CrawlFixture> f;
  explicit Site(const std::string& name) : folder(vekra_test::fresh_dir(name)) {
    f = std::make_unique<vekra_test::CrawlFixture>(folder, SITE);
  }
  // Stores only the fetched page and returns its URL, the key for attaching a rendered body or an
  // audit record. A page left like this still counts among the HTML pages, so it raises
  // not_checkable.
  std::string page(const std::string& path) {
    std::string u = SITE + path;
    f->page({.url = u, .body = "<html><head><title>" + path + "</title></head><body><p>x</p></body></html>"});
    return u;
  }
  Json run() {
    f->finish();
    return run_shown(folder);
  }
};

}  // namespace

// The suffix follows n alone: one item with n = 3 gives "(+2 more elements)", two items with n = 1
// give no suffix. The unit is singular only when exactly one more remains, and a count of 0 gives
// empty text even with an item present.
TEST(BrowserEvidence, CountsComeFromNAndTheFirstItemIsCut) {
  // One item is over the 220-character limit and one exactly on it. The suffix is added after the
  // cut, so the long item's text ends up longer than 220.
  const std::string long_item(300, 'x'), exact(220, 'y');
  struct Case {
    Json o;
    std::string unit, want;
  } cases[] = {
      {Json(), "element", ""},
      {Json::object(), "element", ""},
      {entry(0, {"a"}), "element", ""},
      {entry(1, {"a", "b"}), "element", "a"},
      {entry(2, {"a", "b"}), "element", "a (+1 more element)"},
      {entry(3, {"a"}), "element", "a (+2 more elements)"},
      {entry(4, {"a"}), "control", "a (+3 more controls)"},
      {entry(37, {"a"}), "element", "a (+36 more elements)"},
      {entry(2, {long_item}), "element", std::string(220, 'x') + " (+1 more element)"},
      {entry(1, {exact}), "element", exact},
  };
  for (const auto& c : cases) EXPECT_EQ(br::evidence(c.o, c.unit), c.want) << c.o.dump();
}

TEST(BrowserNav, PageOwnLinksAndLabels) {
  // The returned node is used after the lambda has ended, so its document is kept in a static
  // vector. The body must hold at least one link, since the first match is taken unchecked.
  auto first_link = [](const std::string& body) {
    static std::vector<core::html::Document> keep;
    keep.push_back(vekra_crawl::parse_html("<html><body>" + body + "</body></html>"));
    return keep.back().xpath("//a")[0];
  };
  // The near misses mark the edges of the step pattern. "Page 2" fails because a number may have
  // only non-word characters around it, and "nextgen" fails because a step word must end at a word
  // boundary, which "Next page" does. The "Prev" and "site-Pagination" rows need matching that
  // ignores case, in the rel value and in the container's class.
  struct Case {
    std::string body;
    bool own;
  } cases[] = {
      {"<nav><a href=/2>2</a></nav>", true},
      {"<nav><a href=/x>\u00ab 3 \u00bb</a></nav>", true},
      {"<nav><a href=/x>Last</a></nav>", true},
      {"<nav><a href=/x>\u2192</a></nav>", true},
      {"<nav><a href=/x>Next page</a></nav>", true},
      {"<nav><a href=/x>Zur\u00fcck zur \u00dcbersicht</a></nav>", true},
      {"<nav><a href=/x>pr\u00e9c\u00e9dent</a></nav>", true},
      {"<nav><a href=/x>Page 2</a></nav>", false},
      {"<nav><a href=/x>Contact</a></nav>", false},
      {"<nav><a href=/x>nextgen</a></nav>", false},
      {"<nav><a rel=\"Prev\" href=/x>Back</a></nav>", true},
      {"<nav><ul class=\"site-Pagination wrapper\"><li><a href=/x>Shop</a></ul></nav>", true},
      {"<nav><ol class=breadcrumb><li><a href=/x>Shop</a></ol></nav>", true},
      {"<header><div class=nav-links><a href=/x>Shop</a></div></header>", true},
      // The walk stops at the nav: a pagination div around it is not seen.
      {"<div class=pagination><nav class=main-menu><a href=/x>Shop</a></nav></div>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(br::page_own(first_link(c.body)), c.own) << c.body;

  // Dropping the span leaves " Shop " and " all" with a line break, which collapse to "Shop all".
  EXPECT_EQ(br::label(first_link("<a href=/x> Shop <span class=\"btn sr-only\">now</span> all\n</a>")), "Shop all");
  // The class must match as a whole token, so sr-only-focusable does not hide its text. Pieces are
  // joined without a separator, hence "Shopnow".
  EXPECT_EQ(br::label(first_link("<a href=/x>Shop<span class=sr-only-focusable>now</span></a>")), "Shopnow");
  // Unlike the container and step patterns, the screen-reader pattern is case-sensitive, so
  // SR-ONLY stays visible.
  EXPECT_EQ(br::label(first_link("<a href=/x>Shop<span class=SR-ONLY>now</span></a>")), "Shopnow");
  // An HTML comment is neither text nor element and adds nothing; the hidden attribute and the
  // hiding class each drop their whole subtree, leaving "A" and "D".
  EXPECT_EQ(br::label(first_link("<a href=/x>A<b hidden>B</b><!-- c -->D<i class=visually-hidden>E</i></a>")), "AD");
}

TEST(BrowserRun, NotRenderedSkippedAndRenderedWithoutAudits) {
  // The reason starts after the nine characters of "skipped: " and is cut to 111, so 130 letters
  // come out as 111. A bare "skipped" has nothing there and leaves empty parentheses. An unset
  // render setting reads as rendering switched off.
  struct Case {
    std::string name;
    std::optional<std::string> render;
    bool rendered;
    std::string needs;
  } cases[] = {
      {"br_off", std::nullopt, false, "a rendered page (rendering was off for this crawl)"},
      {"br_skip", "skipped: no browser found", false, "a rendered page (no browser found)"},
      {"br_long", "skipped: " + std::string(130, 'r'), false, "a rendered page (" + std::string(111, 'r') + ")"},
      {"br_bare", "skipped", false, "a rendered page ()"},
      {"br_noaudit", std::nullopt, true, "browser audits (this crawl was rendered without them: render it again)"},
  };
  for (const auto& c : cases) {
    Site s(c.name);
    std::string a = s.page("a"), b = s.page("b");
    if (c.render) s.f->setting("render", *c.render);
    // Only the first of the two pages gets a rendered body, and without a record. That is enough
    // to change the needs text, yet no record rule can judge either page.
    if (c.rendered) s.f->rendered(a, "<html><body>x</body></html>");
    Json got = s.run();
    // Nine engine rules, sixteen own probes, TE-047 and TE-038 make 27; a rule added to either
    // table changes this number.
    ASSERT_EQ(got.size(), 27u) << c.name;
    for (const auto& r : got) {
      // TE-038 judges rendered navigation, not audit records, so the expectations for the record
      // rules do not apply to it.
      if (r["id"] == "TE-038") continue;
      EXPECT_EQ(r["judged"], 0) << c.name << r["id"];
      EXPECT_EQ(r["not_checkable"], 2) << c.name << r["id"];
      EXPECT_TRUE(r["findings"].empty());
      // Two engine rules stand for their group: they append the engine's name to the shared needs
      // text, while AC-050 below shows that text unchanged. With no audited page the
      // missing-engine message stays off, as it needs at least one judged page.
      const bool engine = r["id"] == "AC-019" || r["id"] == "MO-002";
      if (engine) {
        EXPECT_EQ(r["needs"], c.needs + " (axe-core)") << c.name;
      }
      if (r["id"] == "AC-050") {
        EXPECT_EQ(r["needs"], c.needs) << c.name;
      }
    }
    // Once any page is rendered, TE-038 gives its own text about families of 2 or more pages, so
    // the shared reason is expected only for crawls without rendering.
    if (!c.rendered) {
      EXPECT_EQ(result_of(got, "TE-038")["needs"], c.needs) << c.name;
    }
  }
}

TEST(BrowserRun, BrokenAuditsAndTheMissingEngine) {
  // Ten audited pages, three of them broken (the first error is longer than
  // 100 characters).
  Site s("br_broken");
  // 127 characters in all, so the cut to 100 keeps "Error: " and 93 of the letters.
  const std::string err = "Error: " + std::string(120, 'e');
  // Single-digit names keep the URL order equal to the loop order, which makes p2 the first broken
  // page.
  for (int k = 0; k < 10; ++k) {
    std::string u = s.page("p" + std::to_string(k));
    Json rec = {{"v", 1}, {"axe", Json::object()}};
    // Any non-empty error text makes the whole record count as broken, even though its engine map
    // is present. Only the error of p2 reaches the needs text; p5 and p7 just raise the count.
    if (k == 2 || k == 5 || k == 7) rec["error"] = k == 2 ? err : "TimeoutError: late";
    s.f->audited(u, core::json::dumps(rec));
  }
  // A page without a record: 11 HTML pages less 7 judged leaves the 4 not checkable, three broken
  // and this one.
  s.page("plain");
  Json got = s.run();
  // The first error and the first three judged pages are those of the first
  // pages in URL order, however many threads read the records.
  EXPECT_EQ(run_shown(s.folder, 8), got);
  const std::string needs = "browser audits of rendered pages; the browser audit broke partway on 3 pages, not "
                            "checkable there (" + err.substr(0, 100) + ")";
  EXPECT_EQ(result_of(got, "AC-050")["needs"], needs);
  EXPECT_EQ(result_of(got, "AC-050")["judged"], 7);
  EXPECT_EQ(result_of(got, "AC-050")["not_checkable"], 4);
  EXPECT_EQ(result_of(got, "AC-019")["needs"], needs + " (axe-core)");

  // No engine on the first three judged pages (null, absent, null) and a map
  // on the fourth: the engine rules judge nothing; the own probes still do.
  Site n("br_noengine");
  // A null pointer leaves the key out altogether, while "null" writes a JSON null; both must read
  // as no engine. The last map holds a real contrast entry, to show that a fourth page is not
  // consulted.
  const char* axes[] = {"null", nullptr, "null", "{\"color-contrast\":{\"n\":1,\"items\":[\"p: low\"]}}"};
  for (int k = 0; k < 4; ++k) {
    std::string u = n.page("q" + std::to_string(k));
    // Put together as text so that the key can be absent on one page. The same page, q1, also
    // carries an own-probe entry.
    std::string rec = std::string("{\"v\":1") + (axes[k] ? std::string(",\"axe\":") + axes[k] : "") +
                      (k == 1 ? ",\"AC-060\":{\"n\":1,\"items\":[\"input: pasting is blocked\"]}" : "") + "}";
    n.f->audited(u, rec);
  }
  got = n.run();
  EXPECT_EQ(run_shown(n.folder, 8), got);
  const Json& ac019 = result_of(got, "AC-019");
  // All four pages count as not checkable for an engine rule and the contrast entry of q3 is not
  // reported, though the page pass did gather it.
  EXPECT_EQ(ac019["judged"], 0);
  EXPECT_EQ(ac019["not_checkable"], 4);
  EXPECT_EQ(ac019["needs"], "axe-core (not installed on this computer: npm install in tools/, then render again)");
  EXPECT_TRUE(ac019["findings"].empty());
  EXPECT_EQ(result_of(got, "AC-060")["findings"],
            Json::parse(R"j([["https://site.test/q1", "input: pasting is blocked"]])j"));

  // An empty engine map on the first page is an engine that found nothing.
  Site e("br_empty");
  // An empty map is not null, so it marks the engine as seen, and the null on the second page does
  // not undo that. Both pages then count as judged.
  e.f->audited(e.page("a"), R"j({"v":1,"axe":{}})j");
  e.f->audited(e.page("b"), R"j({"v":1,"axe":null})j");
  got = e.run();
  EXPECT_EQ(result_of(got, "AC-019")["judged"], 2);
  EXPECT_EQ(result_of(got, "AC-019")["needs"], "browser audits of rendered pages (axe-core)");
}

TEST(BrowserRun, ContrastFallbackAndTheTaskControlVariant) {
  Site s("br_rules");
  s.f->audited(s.page("aa"), R"j({"v":1,"axe":{"color-contrast":{"n":2,"items":["p: low","h2: low"]}}})j");
  // With both contrast entries present, AC-038 must use the enhanced one; the fallback to the
  // plain entry applies only when the enhanced one is absent, as on page aa.
  s.f->audited(s.page("both"), R"j({"v":1,"axe":{"color-contrast":{"n":1,"items":["p: low"]},)j"
                               R"j("color-contrast-enhanced":{"n":3,"items":["p: aaa"]}}})j");
  // Carries both variants of TE-047. The plain key wins and the "~" entry is dropped, so the page
  // gives one finding, not two.
  s.f->audited(s.page("hard"), R"j({"v":1,"axe":{},"TE-047":{"n":1,"items":["button: not visible"]},)j"
                               R"j("TE-047~":{"n":1,"items":["a: cursor"]}})j");
  s.f->audited(s.page("soft"), R"j({"v":1,"axe":{},"TE-047~":{"n":5,"items":["div: cursor is default, not pointer"]}})j");
  Json got = s.run();
  EXPECT_EQ(result_of(got, "AC-019")["findings"], Json::parse(R"j([
    ["https://site.test/aa", "axe-core color-contrast: p: low (+1 more element)"],
    ["https://site.test/both", "axe-core color-contrast: p: low"]])j"));
  EXPECT_EQ(result_of(got, "AC-038")["findings"], Json::parse(R"j([
    ["https://site.test/aa", "axe-core color-contrast (below the AA line, so below AAA too): p: low (+1 more element)"],
    ["https://site.test/both", "axe-core color-contrast-enhanced: p: aaa (+2 more elements)"]])j"));
  // The third element is the review mark, present only on the finding from the "~" key. Its n of 5
  // gives "+4 more", counted in controls since TE-047 passes its own unit.
  EXPECT_EQ(result_of(got, "TE-047")["findings"], Json::parse(R"j([
    ["https://site.test/hard", "button: not visible"],
    ["https://site.test/soft", "review: div: cursor is default, not pointer (+4 more controls)", "review"]])j"));
  // Pages without a TE-047 entry are judged too: a missing entry means nothing was found, not that
  // the page could not be checked.
  EXPECT_EQ(result_of(got, "TE-047")["judged"], 4);
}

TEST(BrowserLayout, OrderAndLabelFindings) {
  // The pages differ only in their links, so they can fall into one family. The nav's class "main"
  // matches none of the page-own container names, which would otherwise drop every link.
  auto navpage = [](const std::vector<std::pair<std::string, std::string>>& links, const std::string& extra = "") {
    std::string h = "<html><head><title>t</title></head><body class=\"page\"><nav class=main>";
    for (const auto& [href, text] : links) h += "<a href=\"" + href + "\">" + text + "</a>";
    return h + "</nav>" + extra + "<main><p>text</p></main></body></html>";
  };
  Site s("br_layout");
  const std::vector<std::pair<std::string, std::string>> ref = {{"/", "Home"}, {"/shop", "Shop"}, {"/blog", "Blog"}};
  // f1 sorts first by URL and so becomes the reference the later pages are compared with.
  s.f->rendered(s.page("f1"), navpage(ref));
  // The shared links in another order; the extra Contact link does not matter.
  s.f->rendered(s.page("f2"), navpage({{"/shop", "Shop"}, {"/", "Home"}, {"/blog", "Blog"}, {"/contact", "Contact"}}));
  // The shop link labelled otherwise; white space and screen-reader text do
  // not count, page-own links are left out.
  s.f->rendered(s.page("f3"), navpage({{"/", " Home <span class=sr-only>page</span>"}, {"#top", "Top"},
                                       {"/shop", "Store"}, {"/page/2", "2"}, {"javascript:void(0)", "x"},
                                       {"/blog", "Blog"}}));
  // A link that stands twice with two labels shares one with the reference.
  s.f->rendered(s.page("f4"), navpage({{"/", "Start"}, {"/", "Home"}, {"/shop", "Shop"}, {"/blog", "Blog"}}));
  // 70 links: only the first 60 are compared, so the order of the last ten
  // (the shared ones) never shows.
  std::vector<std::pair<std::string, std::string>> many;
  // These fill the limit of 60 exactly, so the three shared links after them are never read. Their
  // targets are unknown to the reference and drop out of the comparison.
  for (int k = 0; k < 60; ++k) many.push_back({"/m" + std::to_string(k), "m"});
  for (const auto& l : {std::pair<std::string, std::string>{"/blog", "Blog"}, {"/shop", "Shop"}, {"/", "Home"}})
    many.push_back(l);
  s.f->rendered(s.page("f5"), navpage(many));
  s.page("other");
  Json got = s.run();
  const Json& r = result_of(got, "TE-038");
  // f2 shares shop, home, blog against home, shop, blog, an order finding. f3 keeps the order, so
  // labels are compared: "Home" agrees, "Store" and "Shop" do not. f4 has "Start" and "Home" for
  // one link, and one common label is enough.
  EXPECT_EQ(r["findings"], Json::parse(R"j([
    ["https://site.test/f2", "the navigation shows its links in another order than on https://site.test/f1"],
    ["https://site.test/f3", "the link to https://site.test/shop reads \"Store\" here and \"Shop\" on https://site.test/f1"]])j"))
      << r.dump();
  // f5 shares no link, yet counts as judged because it has navigation links and belongs to the
  // family; the reference page counts as well. Only "other", which was never rendered, remains.
  EXPECT_EQ(r["judged"], 5);
  EXPECT_EQ(r["not_checkable"], 1);
  EXPECT_TRUE(r["needs"].get<std::string>().starts_with("rendered HTML of 2 or more pages of one family"));
}

TEST(BrowserGroup, ExpectedFindings) {
  auto folder = vekra_test::fresh_dir("browser_farm");
  {
    // Lives in an inner block, so the fixture is finished and destroyed before the runs below open
    // its folder.
    vekra_test::CrawlFixture f(folder, SITE);
    // The same markup serves as fetched body and as the HTML passed with the record. Its links sit
    // in a nav inside a header and match both halves of the link query, but a node set holds each
    // link once.
    auto add = [&](const std::string& path, const std::string& record, const std::string& nav) {
      std::string u = SITE + path;
      std::string html = "<html><head><title>" + path + "</title></head><body class=\"single\"><header><nav>" + nav +
                         "</nav></header><main><p>text of " + path + "</p></main></body></html>";
      f.page({.url = u, .body = html});
      f.audited(u, record, html);
    };
    add("", R"j({"v":1,"axe":{"region":{"n":2,"items":["div.promo: Some page content is not contained by landmarks","p"]}},"tabbable":3})j",
        "<a href=/>Home</a><a href=/shop>Shop</a>");
    // One record can feed several rules: the engine's entry sits inside the axe map, the probes'
    // entries beside it under their rule identifiers.
    add("shop", R"j({"v":1,"axe":{"target-size":{"n":1,"items":["a.tiny: Target has insufficient size (10px by 10px)"]}},)j"
                R"j("HT-016":{"n":1,"items":["at 320 px wide the page is 640 px wide and scrolls sideways"]},)j"
                R"j("MO-001":{"n":3,"items":["p.legal \"Terms\": 10 px text"]}})j",
        "<a href=/shop>Shop</a><a href=/>Home</a>");
    add("blog", R"j({"v":1,"axe":{},"AC-053":{"n":1,"items":["a \"Read\": no visible change when it has the keyboard focus"]},)j"
                R"j("IM-009":{"n":1,"items":["https://site.test/i.png: shown at 300x200, file is 300x210"]}})j",
        "<a href=/>Start</a><a href=/shop>Shop</a>");
    // The error keeps this page from every rule judged from the records, but TE-038 does not look
    // at the record.
    add("late", R"j({"v":1,"axe":{},"error":"TimeoutError: the page went away"})j", "<a href=/>Home</a>");
    f.page({.url = SITE + "plain", .body = "<html><body>no render</body></html>"});
    f.finish();
  }
  // The callback lets the helper choose the thread count; each call judges the same finished
  // folder anew.
  vekra_test::expect_findings_file(vekra_test::source_dir() / "engine/audit/checks/browser/testdata/farm_expected.json",
                                   [&](int threads) { return run_shown(folder, threads); });
}
