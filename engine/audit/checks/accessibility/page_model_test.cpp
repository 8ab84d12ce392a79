// The run's page model: needs, flat, the engine verdicts, the per-page
// entries and the counting rule, over small fixture crawls.
#include <gtest/gtest.h>

#include "checks/accessibility/rules.h"
#include "checks/accessibility/run_model.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace a = checks::accessibility;
namespace base = checks::base;
using core::Json;
using core::html::Node;

namespace {

// One page of a fixture crawl. The audit is stored by updating the page's row in the rendered
// table, so here each page that has an audit also has a rendered body.
struct Page {
  std::string name, body;
  std::optional<std::string> rendered;
  std::optional<Json> audit;
};

// A crawl of https://a.test/<name> pages; audits go to the rendered table.
std::filesystem::path crawl_of(const std::string& tag, const std::vector<Page>& pages) {
  // The tag goes into the folder name, so each test in this file passes a tag of its own and keeps
  // its crawl apart from the others.
  auto folder = vekra_test::fresh_dir("a11y-model-" + tag);
  {
    // The first page doubles as the start address, so the list must not be empty. The inner block
    // ends the fixture's life before the database is opened again for writing.
    vekra_test::CrawlFixture f(folder, "https://a.test/" + pages[0].name);
    for (const auto& p : pages) {
      vekra_test::FixturePage fp;
      fp.url = "https://a.test/" + p.name;
      fp.body = p.body;
      fp.rendered = p.rendered;
      f.page(fp);
    }
    f.finish();
  }
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  // The audits can only go in once the rows exist. An UPDATE whose address matches no row changes
  // nothing and raises no error, so the address must be built exactly as it was for the fixture
  // page above.
  for (const auto& p : pages)
    if (p.audit) db.run("UPDATE rendered SET audit=? WHERE url=?", core::json::dumps(*p.audit), "https://a.test/" + p.name);
  return folder;
}

// Gives the same address that crawl_of stored; id_of and the calls on the run look pages up by
// this string.
std::string U(const std::string& n) { return "https://a.test/" + n; }

// Runs fn inside the view of page n, as the page pass does.
template <class F>
void in_view(base::Crawl& c, const std::string& n, F fn) {
  c.html();
  // The id is dereferenced unchecked, so n has to name a page of this crawl.
  base::PageView& v = c.view(*c.id_of(U(n)));
  // The scope covers the whole call of fn and ends right after it, so documents and nodes reached
  // through v are used inside fn only.
  base::ViewScope scope(&v);
  fn(v);
}

// A need is a pair: true with a tag name, false with an attribute name. A list means that an
// element can match only if one of its needs is on the page; nullopt means that no such list can
// be drawn from the XPath.
TEST(accessibility_page_model, NeedsOf) {
  using N = a::NeedList;
  // The tag alone is enough as a need: the attribute in the predicate is not listed beside it.
  EXPECT_EQ(a::needs_of("//a[@href]"), (N{{true, "a"}}));
  // With no tag to go by, both sides of the "or" become needs, since either attribute can make an
  // element match.
  EXPECT_EQ(a::needs_of("//*[@aria-label or @aria-labelledby]"),
            (N{{false, "aria-label"}, {false, "aria-labelledby"}}));
  EXPECT_EQ(a::needs_of(a::ARIA_EL), (N{{false, "aria-*"}}));
  EXPECT_EQ(a::needs_of(a::FIELDS), (N{{true, "input"}, {true, "textarea"}}));
  EXPECT_EQ(a::needs_of("//*[@aria-hidden='true']"), (N{{false, "aria-hidden"}}));
  // One branch without a usable name spoils the whole union: the svg tag of the first branch is
  // not returned by itself, as that would miss what the second could match.
  EXPECT_EQ(a::needs_of("//svg | //*[local-name()='svg']"), std::nullopt);
  EXPECT_EQ(a::needs_of("//*"), std::nullopt);
  EXPECT_EQ(a::needs_of("[@x] | //a"), std::nullopt);
  // Repeated branches are kept as they come; the list is not made unique.
  EXPECT_EQ(a::needs_of("//a | //a"), (N{{true, "a"}, {true, "a"}}));
}

// A finished result passes through flat unchanged, while a pending one must stay unevaluated until
// resolve asks for it. The flag ran tells the two moments apart.
TEST(accessibility_page_model, FlatKeepsResultsAndDefersPending) {
  base::CheckResult r;
  r.findings.push_back({"u", "d", std::string("review")});
  r.findings.push_back({"v", "e", std::nullopt});
  r.pages_judged = 2;
  r.needs = "n";
  auto out = a::flat(r);
  ASSERT_TRUE(std::holds_alternative<base::CheckResult>(out));
  EXPECT_EQ(std::get<base::CheckResult>(out), r);
  bool ran = false;
  // The lambda holds ran and r by reference, so both must outlive the pending result; here they
  // are locals of the same test.
  auto pending = std::make_shared<base::Pending>([&]() -> base::ResultValue {
    ran = true;
    return r;
  });
  auto later = a::flat(pending);
  ASSERT_TRUE(std::holds_alternative<base::DeferredPtr>(later));
  // Checked before resolve is called: if flat evaluated the pending result itself, ran would
  // already be true.
  EXPECT_FALSE(ran);
  EXPECT_TRUE(std::dynamic_pointer_cast<base::Later>(std::get<base::DeferredPtr>(later)) != nullptr);
  EXPECT_EQ(base::resolve(later, "X"), r);
  EXPECT_TRUE(ran);
}

TEST(accessibility_page_model, EngineVerdictsTakeOverWhereTheEngineRan) {
  // The entry counts two elements but carries text for one, which is where "(+1 more element)"
  // comes from: 2 - 1 = 1.
  Json entry = {{"n", 2}, {"items", {"#x: fix it"}}};
  std::string body = "<html><body><p>x</p></body></html>";
  // The pages differ in what the audit says of rule r: found, undecided (the key is "r?"), run
  // with nothing found, an entry although only q is listed as run, no list of rules, a list where
  // the map should be, and no audit at all.
  auto folder = crawl_of(
      "axe", {{"ran", body, body, Json{{"axe", {{"r", entry}}}, {"axe_rules", {"r"}}}},
              {"undecided", body, body, Json{{"axe", {{"r?", entry}}}, {"axe_rules", {"r"}}}},
              {"clean", body, body, Json{{"axe", Json::object()}, {"axe_rules", {"r"}}}},
              {"other", body, body, Json{{"axe", {{"r", entry}}}, {"axe_rules", {"q"}}}},
              {"norules", body, body, Json{{"axe", {{"r", entry}}}}},
              {"notmap", body, body, Json{{"axe", {"r"}}, {"axe_rules", {"r"}}}},
              {"raw", body, std::nullopt, std::nullopt}});
  base::Crawl c(folder);
  auto R = std::make_shared<a::Run>(c);
  a::PageJudge finds = [](const std::string&, const core::html::Document&) { return base::Verdict("3 bad"); };
  a::PageJudge passes = [](const std::string&, const core::html::Document&) { return base::Verdict(); };
  // What is asked of by_axe and what must come back. An empty severity stands for none, as the
  // comparison below turns a missing one into "".
  struct Row {
    const char* page;
    bool note;
    bool markup_finds;
    const char* detail;
    const char* severity;
  };
  // Where r is listed as run, the engine decides alone: "clean" gives no finding although the
  // markup finds 3 bad. Elsewhere the markup's verdict stands, and a note turns its finding into a
  // review: "3 bad" becomes "review: 3 bad (note)". A pass stays a pass even with a note, as the
  // first "raw" row shows.
  for (const Row& r : std::initializer_list<Row>{
           {"ran", false, false, "axe-core r in Chrome: #x: fix it (+1 more element)", ""},
           {"ran", true, true, "axe-core r in Chrome: #x: fix it (+1 more element)", ""},
           {"undecided", true, false, "axe-core r needs review (axe could not decide): #x: fix it (+1 more element)",
            "review"},
           {"clean", true, true, "", ""},
           {"other", true, true, "review: 3 bad (note)", "review"},
           {"other", false, true, "3 bad", ""},
           {"norules", true, true, "review: 3 bad (note)", "review"},
           {"notmap", false, true, "3 bad", ""},
           {"raw", true, false, "", ""},
           {"raw", true, true, "review: 3 bad (note)", "review"},
           {"raw", false, true, "3 bad", ""}}) {
    auto judge = R->by_axe("r", r.markup_finds ? finds : passes, r.note ? "note" : "");
    in_view(c, r.page, [&](base::PageView& v) {
      base::Verdict got = judge(U(r.page), *v.doc());
      EXPECT_EQ(got.detail, r.detail) << r.page << " note " << r.note;
      EXPECT_EQ(got.severity.value_or(""), r.severity) << r.page << " note " << r.note;
    });
  }
}

TEST(accessibility_page_model, PerPageEntries) {
  auto folder = crawl_of("entries", {{"live", "<html><body><div aria-live=polite>x</div><a href=#>l</a></body></html>",
                                      "<html><body><main>m</main></body></html>", std::nullopt},
                                     {"plain", "<html><body><p title=t>x</p></body></html>", std::nullopt, std::nullopt}});
  // The same answers whether or not the run's rules ask about the names
  // (those that are asked about are read in the page's one scan).
  for (bool asked : {false, true}) {
    // A new crawl and run for each round, so nothing kept in the first round can answer in the
    // second.
    base::Crawl c(folder);
    auto R = std::make_shared<a::Run>(c);
    // The judges that count returns are dropped; the calls matter only because they make the
    // XPaths' names known to the run before a page is looked at. "aria-liv" and "hre" are cut-off
    // names that no page carries, there to catch matching by prefix.
    if (asked)
      for (const char* xp : {"//*[@title]", "//*[@aria-live]", "//*[@aria-liv]", "//*[@href] | //*[@hre]"})
        R->count(
            xp, [](Node, const core::html::Document&) { return false; }, "x");
    in_view(c, "live", [&](base::PageView& v) {
      const auto& raw = *v.doc();
      // The answer comes from the tree passed in: the rendered body of this page has no aria
      // attribute, yet the raw one does.
      EXPECT_TRUE(R->has(U("live"), raw, {{false, "aria-*"}})) << asked;
      EXPECT_TRUE(R->has(U("live"), raw, {{true, "nav"}, {true, "a"}})) << asked;
      EXPECT_FALSE(R->has(U("live"), raw, {{false, "title"}})) << asked;
      // An empty list asks for nothing and is answered with false, not true.
      EXPECT_FALSE(R->has(U("live"), raw, {})) << asked;
      // Attribute names are whole names, any of a list is enough.
      EXPECT_TRUE(R->has(U("live"), raw, {{false, "aria-live"}})) << asked;
      EXPECT_FALSE(R->has(U("live"), raw, {{false, "aria-liv"}, {false, "aria"}, {false, "hre"}})) << asked;
      EXPECT_TRUE(R->has(U("live"), raw, {{false, "title"}, {false, "href"}})) << asked;
      // Tags and attributes are not mixed up: div is on the page as a tag but asked for as an
      // attribute, and polite is an attribute's value asked for as a tag.
      EXPECT_FALSE(R->has(U("live"), raw, {{false, "div"}, {true, "polite"}})) << asked;
    });
    in_view(c, "plain", [&](base::PageView& v) {
      EXPECT_FALSE(R->has(U("plain"), *v.doc(), {{false, "aria-*"}})) << asked;
      EXPECT_TRUE(R->has(U("plain"), *v.doc(), {{false, "title"}})) << asked;
      EXPECT_FALSE(R->has(U("plain"), *v.doc(), {{false, "href"}})) << asked;
    });
  }
  base::Crawl c(folder);
  auto R = std::make_shared<a::Run>(c);
  in_view(c, "live", [&](base::PageView& v) {
    const auto& raw = *v.doc();
    // The first call for a page and key wins, whatever XPath comes later.
    const auto& first = R->els(U("live"), raw, "k", "//a");
    // The raw page has one link and one div, so the size would be 1 for either XPath; it is the
    // tag checked below that shows the first one was kept.
    const auto& second = R->els(U("live"), raw, "k", "//div");
    EXPECT_EQ(&first, &second);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].tag(), "a");
    // One model per tree: the same for the same tree, two for raw and rendered.
    const core::html::Document& rendered = R->tree(U("live"), raw);
    EXPECT_NE(&rendered, &raw);
    EXPECT_EQ(&R->V(raw), &R->V(raw));
    EXPECT_NE(&R->V(raw), &R->V(rendered));
    EXPECT_EQ(rendered.xpath("//main").size(), 1u);
  });
  // Without a rendered body, tree hands back the very document it was given, so the addresses are
  // equal.
  in_view(c, "plain", [&](base::PageView& v) { EXPECT_EQ(&R->tree(U("plain"), *v.doc()), v.doc().get()); });
}

// Names are kept per element and per name-from-content setting: asked in
// either order, on the raw and the rendered tree, each is name()'s own.
TEST(accessibility_page_model, NamesKeptPerElementAndSetting) {
  auto folder = crawl_of(
      "names",
      {{"p", "<html><body><a href=/x title=t>inner</a><button>go</button><a href=/y></a></body></html>",
        "<html><body><a href=/x title=t>drawn</a><button aria-label=b>go</button></body></html>", std::nullopt}});
  base::Crawl c(folder);
  auto R = std::make_shared<a::Run>(c);
  in_view(c, "p", [&](base::PageView& v) {
    const core::html::Document& raw = *v.doc();
    const core::html::Document& rendered = R->tree(U("p"), raw);
    for (const core::html::Document* d : {&raw, &rendered}) {
      for (bool first : {true, false}) {
        for (Node e : d->xpath("//a | //button")) {
          // The expected names come straight from name() with the same tree's model, so they do
          // not depend on what nm has kept.
          const std::string want_first = a::name(e, R->V(*d), first), want_other = a::name(e, R->V(*d), !first);
          EXPECT_EQ(R->nm(e, *d, first), want_first);
          EXPECT_EQ(R->nm(e, *d, !first), want_other);
          // Asked again after the other setting, to show that the second name did not replace the
          // first.
          EXPECT_EQ(R->nm(e, *d, first), want_first);
        }
      }
    }
    EXPECT_EQ(R->nm(raw.xpath("//a")[0], raw, true), "inner");
    // With content left out, name() falls through to the title, so the link named "inner" above is
    // now "t".
    EXPECT_EQ(R->nm(raw.xpath("//a")[0], raw, false), "t");
    EXPECT_EQ(R->nm(rendered.xpath("//a")[0], rendered, true), "drawn");
    // The aria-label is taken before the content is looked at, so the name is "b" and not "go"
    // whatever the default setting is.
    EXPECT_EQ(R->nm(rendered.xpath("//button")[0], rendered), "b");
  });
}

TEST(accessibility_page_model, CountingRule) {
  auto folder = crawl_of(
      "count", {{"p",
                 "<html><body><a href=#></a><a href=#>ok</a><a href=#><img></a>"
                 "<div aria-hidden=true><a href=#></a></div><template><a href=#></a></template>"
                 "<span role=img id=r1></span><span role=img id=r2 tabindex=0></span></body></html>",
                 std::nullopt, std::nullopt},
                {"none", "<html><body><p>no links</p></body></html>", std::nullopt, std::nullopt}});
  base::Crawl c(folder);
  auto R = std::make_shared<a::Run>(c);
  a::ElementTest noname = a::rules::noname(*R);
  auto links = R->count("//a[@href]", noname, "links without discernible text");
  // The last argument lets hidden elements count too.
  auto with_hidden = R->count("//a[@href]", noname, "links without discernible text", true);
  // A label can be worked out from the elements that failed. One of the two spans has a tabindex,
  // so n is 1 against a size of 2 and the second text is chosen.
  a::LabelFn tabbed = [](const std::vector<Node>& bad) {
    size_t n = 0;
    for (Node e : bad) n += e.has("tabindex");
    return n == bad.size() ? std::string("all with tabindex") : "some without tabindex (" + std::to_string(bad.size()) + ")";
  };
  // The test accepts every candidate, so the count shows what with_role selects: the two spans
  // with role=img, but not the plain img inside the third link.
  auto imgs = R->count(R->with_role({"img"}), [](Node, const core::html::Document&) { return true; }, tabbed);
  in_view(c, "p", [&](base::PageView& v) {
    // The empty link and the one around an img without alt have no name, which makes 2; "ok" has
    // one. Counting hidden elements adds the link under aria-hidden for 3, while the link inside
    // the template is left out both times.
    EXPECT_EQ(links(U("p"), *v.doc()).detail, "2 links without discernible text, first <a>");
    EXPECT_EQ(with_hidden(U("p"), *v.doc()).detail, "3 links without discernible text, first <a>");
    EXPECT_EQ(imgs(U("p"), *v.doc()).detail, "2 some without tabindex (2), first <span>");
  });
  // A page without any candidate passes.
  in_view(c, "none", [&](base::PageView& v) { EXPECT_EQ(links(U("none"), *v.doc()).kind, base::Verdict::Kind::pass); });
}

TEST(accessibility_page_model, KnownSelectionsMatchTheirXPath) {
  // Every XPath text answered from the element list gives what XPath gives.
  std::string body =
      "<html><head><meta name=VIEWport content=x><meta name=' viewport'><meta http-equiv=Refresh content=1>"
      "</head><body><a href=#>a</a><a>b</a><input><input type=HIDDEN><input type='Submit'><input type=hidden "
      "submit'><input type=''><input type=BUTTON><input type=Reset><input type=text><textarea></textarea>"
      "<select></select><div aria-hidden=true><p aria-hidden=TRUE id=x>p</p></div><meter></meter><progress>"
      "</progress><dialog></dialog><button>b</button><table><tr><th>h</th></tr></table><details><summary>s"
      "</summary></details><summary>t</summary><svg role=img></svg><span role=x aria-owns=x>s</span>"
      "<label for=x>l</label><label>m</label><div aria-describedby=x for=y></div><main></main><nav></nav>"
      "<header></header><footer></footer><aside></aside><section></section><form></form><h1>1</h1><h6>6</h6>"
      "<dl><dt>t</dt><dd>d</dd></dl><dd>x</dd><b accesskey=s>k</b><table summary=''></table><iframe></iframe>"
      "<input autocomplete=on><a aria-label=L>l</a><button aria-labelledby=x>b</button><i aria-label=I></i>"
      "<i role=link aria-labelledby=''></i>"
      "<template><i aria-label=T></i></template><label for=z><b aria-controls=x>c</b></label><s aria-=x></s>"
      "</body></html>";
  auto folder = crawl_of("known", {{"k", body, std::nullopt, std::nullopt}});
  base::Crawl c(folder);
  auto R = std::make_shared<a::Run>(c);
  // The translate() calls list each letter once, which is enough: BUTTON becomes button through
  // 'BUTON'. The fixture has near misses as well, such as aria-hidden=TRUE, which is not equal to
  // 'true', and a viewport name with a leading blank.
  std::vector<std::string> texts = {
      "//a[@href]", std::string(a::FIELDS), std::string(a::FIELDS) + " | //select", "//*[@aria-hidden='true']",
      "//meter", "//progress", "//dialog", "//button", "//select", "//th", "//details/summary",
      "//input[translate(@type,'BUTON','buton')='button' or translate(@type,'SUBMIT','submit')='submit' or "
      "translate(@type,'REST','rest')='reset']",
      "//*[@role]", std::string(a::ARIA_EL), "//svg | //*[local-name()='svg']", "//*[@id]",
      "//*[@aria-labelledby or @aria-describedby or @aria-controls or @aria-owns or @aria-activedescendant or "
      "@aria-errormessage or @aria-details or @aria-flowto] | //label[@for]",
      "//h1 | //h2 | //h3 | //h4 | //h5 | //h6", "//meta[translate(@name,'VIEWPORT','viewport')='viewport']",
      "//meta[translate(@http-equiv,'REFSH','refsh')='refresh']", std::string(a::LANDMARK_XP),
      "//dt | //dd", "//*[@accesskey]", "//table[@summary]", "//iframe | //frame", "//input[@autocomplete] | //select",
      "//*[@aria-label or @aria-labelledby]",
      "//a[@aria-label or @aria-labelledby] | //button[@aria-label or @aria-labelledby] | "
      "//*[@aria-label or @aria-labelledby][@role]"};
  in_view(c, "k", [&](base::PageView& v) {
    const auto& d = *v.doc();
    for (const auto& t : texts) {
      auto want = base::xpath(d, t);
      // Two empty results would be equal and prove nothing, so a text added to the list needs a
      // matching element in the body.
      EXPECT_FALSE(want.empty()) << t;
      EXPECT_EQ(R->select(d, t), want) << t;
    }
  });
}

}  // namespace
