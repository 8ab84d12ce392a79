// The page model's quick answers against the slow way over thousands of
// generated pages: every selection the rules make, answered from the
// model's element and attribute lists, is what libxml2's XPath selects, and
// whether a page has an attribute is what a look at every element says.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "checks/accessibility/aria_rules.h"
#include "checks/accessibility/model.h"
#include "checks/accessibility/run_model.h"
#include "core/html_attrs.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace a = checks::accessibility;
namespace base = checks::base;
using core::html::Node;

namespace {

// A page of random elements and attributes, nested a few levels, with the
// names the rules select by (some in upper case, which the parser folds)
// and names they never ask about.
std::string random_page(std::mt19937& rng) {
  // The title entry puts extra title elements into pages that already have one in the head, which
  // is what gives the title judge its duplicates. Containers such as template, noscript, details
  // and dialog feed the hiding test.
  static const std::vector<std::string> tags = {
      "div",     "span",    "a",        "input",    "textarea", "select", "button", "label", "main",
      "nav",     "section", "form",     "header",   "footer",   "aside",  "h1",     "h2",    "h6",
      "meta",    "iframe",  "frame",    "dl",       "dt",       "dd",     "th",     "td",    "svg",
      "details", "summary", "template", "noscript", "object",   "img",    "li",     "audio", "video",
      "dialog",  "p",       "table",    "search",   "title",    "math"};
  // Several entries are near misses of names that are asked for, such as "ids", "rol", "dat" and
  // "aria-labelled", so a lookup that compared prefixes instead of whole names would disagree with
  // XPath.
  static const std::vector<std::string> attrs = {"role",
                                                 "id",
                                                 "for",
                                                 "aria-hidden",
                                                 "aria-label",
                                                 "ARIA-LABELLEDBY",
                                                 "aria-braillelabel",
                                                 "aria-brailleroledescription",
                                                 "tabindex",
                                                 "accesskey",
                                                 "scope",
                                                 "Style",
                                                 "lang",
                                                 "autocomplete",
                                                 "onclick",
                                                 "data",
                                                 "summary",
                                                 "href",
                                                 "title",
                                                 "type",
                                                 "name",
                                                 "http-equiv",
                                                 "aria-describedby",
                                                 "aria-controls",
                                                 "aria-owns",
                                                 "hidden",
                                                 "open",
                                                 "aria-x",
                                                 "content",
                                                 "muted",
                                                 "autoplay",
                                                 "aria-",
                                                 "ids",
                                                 "rol",
                                                 "titles",
                                                 "langs",
                                                 "dat",
                                                 "aria-labelled"};
  // With so few values, ids repeat often on a page, and the duplicate test depends on that. The
  // empty value yields attributes that are present but blank, and "TRUE" beside "true" exercises
  // the comparisons that fold case.
  static const std::vector<std::string> values = {"",         "true",    "x",    "main",         "button", "submit",
                                                  "viewport", "refresh", "TRUE", "display:none", "en",     "1"};
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  std::string out = "<html><head><title>t</title></head><body";
  // About one page in four has a language on the body itself, so the "//body[@lang]" half of the
  // language selection has something to find.
  if (rng() % 4 == 0) out += " lang=en";
  out += ">";
  std::vector<std::string> open;
  // Between 5 and 44 elements are written.
  const int n = 5 + static_cast<int>(rng() % 40);
  for (int i = 0; i < n; ++i) {
    // One step in three first closes the innermost open element, so later elements become siblings
    // of it instead of always nesting deeper.
    if (!open.empty() && rng() % 3 == 0) {
      out += "</" + open.back() + ">";
      open.pop_back();
    }
    std::string t = pick(tags);
    out += "<" + t;
    // Zero to three attributes, each drawn independently, so one tag can carry the same name
    // twice.
    for (int k = static_cast<int>(rng() % 4); k-- > 0;) out += " " + pick(attrs) + "='" + pick(values) + "'";
    out += ">";
    if (rng() % 2) out += "w";
    // At most six elements stay open at a time; the rest are closed at once, after their optional
    // text.
    if (open.size() < 6 && rng() % 2) open.push_back(t);
    else out += "</" + t + ">";
  }
  // Closed from the innermost outwards, the reverse of the order they were opened in.
  while (!open.empty()) {
    out += "</" + open.back() + ">";
    open.pop_back();
  }
  return out + "</body></html>";
}

// The generator and the page loops of the tests share this number, and the minimum counts at the
// ends of those tests are totals over all the pages, so lowering it may mean lowering them too.
constexpr int PAGES = 2000;

// A crawl of PAGES generated pages, https://g.test/0 on, made once.
const std::filesystem::path& generated() {
  // A static initialised by a lambda: the first test to ask builds the crawl, and later ones in
  // the same process get the same folder.
  static const std::filesystem::path folder = [] {
    // The seed is fixed, so a failing page number can be looked at again. One generator runs
    // through all the pages, so raising PAGES leaves the earlier pages as they were, while another
    // seed changes them all.
    std::mt19937 rng(20261230);
    auto folder = vekra_test::fresh_dir("a11y-generated");
    vekra_test::CrawlFixture f(folder, "https://g.test/0");
    for (int i = 0; i < PAGES; ++i) {
      vekra_test::FixturePage p;
      p.url = "https://g.test/" + std::to_string(i);
      p.body = random_page(rng);
      f.page(p);
    }
    f.finish();
    return folder;
  }();
  return folder;
}

TEST(accessibility_generated, SelectionsAndPresenceAreThoseOfXPathOnGeneratedPages) {
  const auto& folder = generated();
  // Every selection text of the rules, then one "//*[@name]" per listed
  // name and a few unions and tag steps of listed names.
  std::vector<std::string> texts = {
      "//a[@href]",
      std::string(a::FIELDS),
      std::string(a::FIELDS) + " | //select",
      "//*[@aria-hidden='true']",
      "//button",
      "//select",
      "//th",
      "//details/summary",
      "//meter",
      "//progress",
      "//dialog",
      "//main",
      "//input[translate(@type,'BUTON','buton')='button' or translate(@type,'SUBMIT','submit')='submit' or "
      "translate(@type,'REST','rest')='reset']",
      "//*[@role]",
      std::string(a::ARIA_EL),
      "//svg | //*[local-name()='svg']",
      "//*[@id]",
      "//*[@aria-labelledby or @aria-describedby or @aria-controls or @aria-owns or @aria-activedescendant or "
      "@aria-errormessage or @aria-details or @aria-flowto] | //label[@for]",
      "//h1 | //h2 | //h3 | //h4 | //h5 | //h6",
      "//meta[translate(@name,'VIEWPORT','viewport')='viewport']",
      "//meta[translate(@http-equiv,'REFSH','refsh')='refresh']",
      std::string(a::LANDMARK_XP),
      "//dt | //dd",
      "//*[@accesskey]",
      "//table[@summary]",
      "//iframe | //frame",
      "//object[@data]",
      "//th[@role]",
      "//dl",
      "//body//*[@lang] | //body[@lang]",
      "//*[@scope]",
      "//*[@tabindex]",
      "//*[@style]",
      "//fieldset",
      "//input[@autocomplete] | //select[@autocomplete] | //textarea[@autocomplete]",
      "//*[@aria-braillelabel] | //*[@aria-brailleroledescription]",
      "//div[@onclick] | //span[@onclick] | //li[@onclick] | //img[@onclick] | //td[@onclick]",
      "//*[@aria-label or @aria-labelledby]",
      "//a[@aria-label or @aria-labelledby] | //button[@aria-label or @aria-labelledby] | "
      "//*[@aria-label or @aria-labelledby][@role]",
      "//*[@title] | //div[@role] | //*[@href]",
      "//a[@title] | //*[@ids]",
      "//span[@id] | //div[@id]"};
  std::vector<std::string> names(std::begin(a::Vis::LISTED), std::end(a::Vis::LISTED));
  for (const auto& n : names) texts.push_back("//*[@" + n + "]");
  // These names are added after the selection texts were made, so they are put only to the
  // presence check below and not to select.
  for (const char* n : {"type", "name", "aria-x", "aria-describedby", "hidden", "rol", "aria-labelled"})
    names.emplace_back(n);

  base::Crawl c(folder);
  auto R = std::make_shared<a::Run>(c);
  c.html();
  size_t selected = 0, present = 0;
  for (int i = 0; i < PAGES; ++i) {
    const std::string u = "https://g.test/" + std::to_string(i);
    {
      // The view, its scope and the document are confined to this inner block, so the scope has
      // ended before the page is dropped.
      base::PageView& v = c.view(*c.id_of(u));
      base::ViewScope scope(&v);
      const core::html::Document& d = *v.doc();
      for (const auto& t : texts) {
        // The two lists are compared element by element, so order and repetition count as well: a
        // div with both title and role matches two branches of one union above but must be listed
        // once.
        const auto want = base::xpath(d, t);
        selected += want.size();
        ASSERT_EQ(R->select(d, t), want) << t << " on page " << i;
      }
      for (const auto& n : names) {
        bool any = false;
        for (Node e : d.xpath("//*"))
          for (std::string_view k : core::html::attribute_names(e)) any = any || k == n;
        // Counts pairs of page and name, not elements: a name found on ten elements of a page adds
        // one.
        present += any;
        ASSERT_EQ(R->has(u, d, {{false, n}}), any) << n << " on page " << i;
      }
      // The wildcard must agree with the selection of ARIA elements on every page, including those
      // whose only such attribute is the unknown "aria-x" or the bare "aria-".
      ASSERT_EQ(R->has(u, d, {{false, "aria-*"}}), !d.xpath(std::string(a::ARIA_EL)).empty()) << "page " << i;
    }
    c.drop(*c.id_of(u));
  }
  // The pages hold enough of what is selected for the comparison to mean something.
  EXPECT_GT(selected, 50000u);
  // Over 2000 pages this asks for more than five of the names per page on average.
  EXPECT_GT(present, 10000u);
}

// The judges that read the page's ids, titles and landmarks through lists
// of their own, against counts made straight from XPath's elements.
TEST(accessibility_generated, IdsTitlesAndLandmarksAreCountedAsXPathsElementsSay) {
  base::Crawl c(generated());
  // Declared before the operations, and so destroyed after them, because they are built over this
  // Run.
  auto R = std::make_shared<a::Run>(c);
  a::AriaOps o;
  a::make_aria_ops(*R, o);
  // Each judge is paired with the role it counts; the role's name is also part of the message
  // expected from it.
  const std::vector<std::pair<std::string, a::PageJudge>> many = {
      {"banner", o.PE_053}, {"contentinfo", o.PE_054}, {"main", o.PE_055}};
  c.html();
  size_t found = 0;
  for (int i = 0; i < PAGES; ++i) {
    const std::string u = "https://g.test/" + std::to_string(i);
    {
      base::PageView& v = c.view(*c.id_of(u));
      base::ViewScope scope(&v);
      const core::html::Document& d = *v.doc();
      const a::Vis& V = R->V(d);
      // The map is sorted, so the duplicate named in the message is the lowest id in byte order,
      // not the first on the page: "x" twice followed by "en" twice must give "2 id values used
      // more than once, first "en"". Blank ids and those in dead content are left out, but ids on
      // merely hidden elements count.
      std::map<std::string, int> ids;
      for (Node e : d.xpath("//*[@id]"))
        if (!a::blank(a::attr(e, "id")) && !V.dead(e)) ++ids[std::string(a::attr(e, "id"))];
      size_t dups = 0;
      std::string first;
      // Every repeated id raises dups, but the post-increment is zero only once, so first keeps
      // the lowest of them.
      for (const auto& [id, n] : ids)
        if (n > 1 && !dups++) first = id;
      const std::string want =
          dups ? std::to_string(dups) + " id values used more than once, first \"" + first + "\"" : "";
      ASSERT_EQ(o.PE_036(u, d).detail, want) << "page " << i;
      const auto titles = base::xpath(d, base::TITLE);
      // The number of titles is tested before their text, so two titles are reported as two even
      // when the first is empty.
      const std::string title = titles.empty()                  ? "no title element"
                                : titles.size() > 1             ? std::to_string(titles.size()) + " title elements"
                                : base::text(titles[0]).empty() ? "empty title element"
                                                                : "";
      ASSERT_EQ(o.titles(u, d).detail, title) << "page " << i;
      // One page can add up to five to found: one for titles, one for ids and one for each of the
      // three roles.
      found += titles.size() > 1;
      found += dups > 0;
      for (const auto& [role, judge] : many) {
        size_t n = 0;
        // Landmarks are dropped when hidden in any way, a wider test than the dead content left
        // out of the ids above. Two visible mains give "2 main landmarks"; a visible one beside a
        // hidden one gives no finding.
        for (Node e : d.xpath(std::string(a::LANDMARK_XP))) n += !V.hid(e) && a::landmark_role(e, V) == role;
        ASSERT_EQ(judge(u, d).detail, n > 1 ? std::to_string(n) + " " + role + " landmarks" : "") << role << " " << i;
        found += n > 1;
      }
    }
    c.drop(*c.id_of(u));
  }
  // Enough pages hold a duplicate for the comparison to mean something.
  EXPECT_GT(found, 300u);
}

// The visibility model's hiding, read from one walk that hands each
// element's hiding down to its children, against a look at every element's
// ancestors.
TEST(accessibility_generated, HidingIsThatOfEveryAncestor) {
  base::Crawl c(generated());
  c.html();
  // What an element does by itself: bit 1 hidden from assistive technology,
  // 2 not rendered, 4 dead content.
  auto own = [](Node e) {
    // Judges the element alone; what it inherits is added by the walk over its ancestors below.
    const std::string_view tag = e.tag();
    const auto style = e.attr("style");
    bool gone = tag == "template" || tag == "noscript" || e.has("hidden") || e.has("inert") ||
                (tag == "dialog" && !e.has("open")) ||
                (style && !style->empty() && a::tables().HIDE_STYLE.search(*style).has_value());
    // In a closed details only the first summary child stays rendered, so a second summary is gone
    // like any other child. Without a summary the node stays null, equals no element, and every
    // child is gone.
    if (Node p = e.parent(); p && p.tag() == "details" && !p.has("open")) {
      Node summary;
      for (Node k : p.children())
        if (k.is_element() && k.tag() == "summary") {
          summary = k;
          break;
        }
      gone = gone || !(e == summary);
    }
    // Whatever is not rendered is also hidden from assistive technology, but not the reverse:
    // aria-hidden sets this bit alone. Its value is trimmed and folded, so "TRUE" hides too.
    const bool hid = gone || a::trim_lower(a::attr(e, "aria-hidden")) == "true";
    // A div with aria-hidden="true" gives 1, one with the hidden attribute gives 3, and a template
    // gives 7.
    return (hid ? 1 : 0) | (gone ? 2 : 0) | (tag == "template" || tag == "noscript" ? 4 : 0);
  };
  size_t hidden = 0;
  for (int i = 0; i < PAGES; ++i) {
    const std::string u = "https://g.test/" + std::to_string(i);
    {
      base::PageView& v = c.view(*c.id_of(u));
      base::ViewScope scope(&v);
      const core::html::Document& d = *v.doc();
      // Built directly on the document, without a Run, so the walk under test is made afresh for
      // this page.
      const a::Vis V(d);
      size_t counts[3] = {0, 0, 0};
      const auto all = d.xpath("//*");
      ASSERT_EQ(V.elements(), all) << "page " << i;
      for (Node e : all) {
        int want = 0;
        // The bits are joined from the element up to the root and none is ever cleared, so a
        // descendant cannot undo the hiding of an ancestor.
        for (Node up = e; up; up = up.parent()) want |= own(up);
        ASSERT_EQ(V.hid(e), (want & 1) != 0) << "page " << i;
        ASSERT_EQ(V.gone(e), (want & 2) != 0) << "page " << i;
        ASSERT_EQ(V.dead(e), (want & 4) != 0) << "page " << i;
        // Index 0 counts hidden, 1 not rendered and 2 dead elements, matching the bits from lowest
        // to highest.
        for (int k = 0; k < 3; ++k) counts[k] += (want >> k) & 1;
      }
      // The model's own totals are checked as well, since they could be wrong even where each
      // element's answer is right.
      EXPECT_EQ(V.hid_count(), counts[0]) << "page " << i;
      EXPECT_EQ(V.gone_count(), counts[1]) << "page " << i;
      EXPECT_EQ(V.dead_count(), counts[2]) << "page " << i;
      hidden += counts[0];
    }
    c.drop(*c.id_of(u));
  }
  EXPECT_GT(hidden, 5000u);
}

TEST(accessibility_generated, TrimmingIsTheTextLibrarysOnGeneratedTexts) {
  // ASCII white space of every kind and letters of both cases (every other
  // text is made of those alone), other characters (some of them white
  // space) and broken UTF-8.
  const std::vector<std::string> parts = {
      " ",        "\t",       "\n",       "\x0b",         "\x1c",         "\x1f", "A",        "z",   "Q-1",
      "\xc3\xa9", "\xc3\x89", "\xc2\xa0", "\xe2\x80\x83", "\xe3\x80\x80", "\xff", "\xe2\x80", "\xc2"};
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    // Zero to six parts are joined, so empty texts occur too. Even rounds draw from the first nine
    // parts, the plain ASCII ones, and odd rounds from the whole list; a new ASCII part must go
    // among those nine and the 9 be raised with it.
    for (int k = static_cast<int>(rng() % 7); k-- > 0;) s += parts[rng() % (i % 2 ? parts.size() : 9)];
    const std::string stripped = core::text::strip(s);
    ASSERT_EQ(a::trim(s), stripped) << s;
    ASSERT_EQ(a::trim_lower(s), core::text::lower(stripped)) << s;
    ASSERT_EQ(a::blank(s), stripped.empty()) << s;
    // Runs of white space become one space and those at the ends vanish: a space, "A", a tab, a
    // newline and "z" give "A z".
    ASSERT_EQ(a::collapse(s), core::text::join(core::text::split(s), " ")) << s;
  }
}

}  // namespace
