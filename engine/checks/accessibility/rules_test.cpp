// The ARIA and structure rules on snippet pages: each row is one page of a
// crawl, the rule judged and the detail it must give there ("" for none).
// The whole group runs once over all rows, through the check runner.
#include <gtest/gtest.h>

#include <map>

#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using core::Json;

namespace {

// Each test hands a table of rows to expect_rows, which writes a small crawl from them, runs the
// accessibility checks over it and compares the findings with what the rows say. A row's index is
// the only tie between the two halves: it names the page when the crawl is written and finds the
// result again afterwards. A row is held against its own rule alone, so markup that two rules
// share is listed once per rule, and other rules may report on its page without failing the test.
struct Row {
  const char* rule;
  std::string head, body;
  // Compared as a whole string, so counts, quotes and the element named first are all part of the
  // expectation.
  std::string detail;
};

// Runs the group over one page per row; checks each row's rule on its page.
void expect_rows(const std::string& tag, const std::vector<Row>& rows) {
  // The tag becomes part of the folder name, so two tests need different tags to keep their crawls
  // apart.
  auto folder = vekra_test::fresh_dir("a11y-rows-" + tag);
  {
    // The inner block ends the fixture's life before the checks open the folder. The URL passed
    // here is also the page of row 0.
    vekra_test::CrawlFixture f(folder, "https://r.test/0");
    for (size_t i = 0; i < rows.size(); ++i) {
      vekra_test::FixturePage p;
      p.url = "https://r.test/" + std::to_string(i);
      // Row markup goes in raw, after a title that every page already has: a row whose head adds a
      // title therefore makes a page with two, which is what the PE-035 row expects.
      p.body = "<!DOCTYPE html><html lang=en><head><title>t</title>" + rows[i].head + "</head><body>" +
               rows[i].body + "</body></html>";
      f.page(p);
    }
    f.finish();
  }
  Json got = vekra_test::run_group(vekra_checks::GROUPS(), "accessibility", folder, 1);
  // A rule without findings gets no key here, because the inner loop does not run for it. Details
  // are keyed by URL, so a second finding of one rule on the same page would replace the first.
  std::map<std::string, std::map<std::string, std::string>> found;  // rule -> url -> detail
  for (const auto& r : got)
    for (const auto& f : r["findings"]) found[r["id"]][f[0]] = f[1];
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // Registration is checked apart from the findings: a mistyped rule id in a row that expects ""
    // would otherwise pass, as the lookup below yields an empty string for it. A rule that found
    // nothing is looked up by id in the raw results. A failure here leaves the function, so later
    // rows go unchecked.
    ASSERT_TRUE(found.count(r.rule) || std::any_of(got.begin(), got.end(), [&](const Json& x) { return x["id"] == r.rule; }))
        << r.rule << " is not registered";
    // Indexing inserts an empty string for a missing rule or URL, which is how "" comes to mean no
    // finding. A mismatch is recorded and the loop goes on, so one run shows all differing rows.
    EXPECT_EQ(found[r.rule]["https://r.test/" + std::to_string(i)], r.detail) << r.rule << " on " << r.head << r.body;
  }
}

// The content sits in single quotes so that it can hold spaces, commas and semicolons; c itself
// must not contain a single quote.
std::string viewport(const std::string& c) { return "<meta name=viewport content='" + c + "'>"; }

// The two rules divide the limits between them: AC-036 reports 1 and 1.5, PE-057 reports 3.0, and
// 5 passes. A negative limit is ignored by both, "yes" is read as 1, and "1.5abc" is judged by its
// leading number but quoted in full. With both settings bad, user-scalable is the one named. A
// harmless first viewport element does not hide a later one.
TEST(accessibility_rules, Zoom) {
  expect_rows("zoom", {
      {"AC-036", viewport("width=device-width, maximum-scale=1"), "", "maximum-scale=1"},
      {"PE-057", viewport("width=device-width, maximum-scale=1"), "", ""},
      {"AC-036", viewport("width=device-width; maximum-scale=3.0"), "", ""},
      {"PE-057", viewport("width=device-width; maximum-scale=3.0"), "", "maximum-scale=3.0"},
      {"AC-036", viewport("maximum-scale=yes"), "", "maximum-scale=1"},
      {"AC-036", viewport("maximum-scale=-1, user-scalable=yes"), "", ""},
      {"PE-057", viewport("maximum-scale=-1, user-scalable=yes"), "", ""},
      {"AC-036", viewport("maximum-scale=1.5abc"), "", "maximum-scale=1.5abc"},
      {"AC-036", viewport("user-scalable=NO, maximum-scale=1"), "", "user-scalable=no"},
      {"AC-036", viewport("user-scalable=0"), "", "user-scalable=0"},
      {"AC-036", viewport("user-scalable=1"), "", ""},
      {"AC-036", viewport("width=1") + viewport("maximum-scale=1"), "", "maximum-scale=1"},
      {"AC-036", "<template>" + viewport("maximum-scale=1") + "</template>", "", ""},
      {"PE-057", viewport("maximum-scale=5"), "", ""},
  });
}

// Both rules skip a delay of 0 and report 0.5; they part at 72000 seconds, where PE-038 stops
// (71999.5 is still reported) and PE-064 goes on. The delay must start with a digit, so ".5" and
// "-3" give nothing, while "1e3" is read as 1 and "007" is quoted as written. An immediate refresh
// does not end the search: 0 followed by 30 reports 30.
TEST(accessibility_rules, TimedRefresh) {
  // This helper writes a content attribute each time, so the row without one spells out its
  // element.
  auto meta = [](const std::string& c) { return "<meta http-equiv=refresh content='" + c + "'>"; };
  expect_rows("refresh", {
      {"PE-038", meta("0; url=/x"), "", ""},
      {"PE-064", meta("0; url=/x"), "", ""},
      {"PE-038", meta("0.5"), "", "meta refresh after 0.5 seconds"},
      {"PE-064", meta("0.5"), "", "meta refresh after 0.5 seconds"},
      {"PE-038", meta("72000"), "", ""},
      {"PE-064", meta("72000"), "", "meta refresh after 72000 seconds"},
      {"PE-038", meta("71999.5"), "", "meta refresh after 71999.5 seconds"},
      {"PE-038", meta("007; url=/x"), "", "meta refresh after 007 seconds"},
      {"PE-038", meta(".5"), "", ""},
      {"PE-038", meta("-3"), "", ""},
      {"PE-038", "<meta http-equiv=refresh>", "", ""},
      {"PE-038", meta("1e3"), "", "meta refresh after 1 seconds"},
      {"PE-038", "<meta http-equiv=Refresh content=5>", "", "meta refresh after 5 seconds"},
      {"PE-038", "<meta http-equiv=' refresh' content=5>", "", ""},
      {"PE-038", meta("0") + meta("30"), "", "meta refresh after 30 seconds"},
      {"PE-038", "<noscript>" + meta("30") + "</noscript>", "", ""},
  });
}

// The rules differ in what hiding exempts: list structure and duplicate ids still count under
// hidden or aria-hidden and are skipped only in a template, whereas frames under aria-hidden are
// not reported.
TEST(accessibility_rules, DocumentStructure) {
  // Each div in a dl is judged by itself, so a dt in one div does not serve the dd in the next.
  // Ids are compared untrimmed, so "a" and "a " differ, and blank ids are passed over. For ids b,
  // a, b, a the detail names "a", although b comes and repeats first. A tabindex of -1 exempts a
  // frame, but "-x" is no number and does not.
  expect_rows("structure", {
      {"PE-033", "", "<dl><dd>a</dd></dl>", "a <dd> comes before its <dt>"},
      {"PE-033", "", "<dl><dt>a</dt><div><dt>b</dt></div><div><dd>c</dd></div></dl>", "a <dd> comes before its <dt>"},
      {"PE-033", "", "<dl><dt>a</dt><!-- c --><script>x</script><dd>b</dd></dl>", ""},
      {"PE-033", "", "<dl><div></div></dl>", ""},
      {"PE-033", "", "<dl><div><div>x</div></div></dl>", "a <div> in a <dl> holds <div>"},
      {"PE-033", "", "<dl><p>x</p></dl>", "<dl> directly holds <p>"},
      {"PE-033", "", "<template><dl><p>x</p></dl></template>", ""},
      {"PE-033", "", "<div aria-hidden=true><dl><p>x</p></dl></div>", "<dl> directly holds <p>"},
      {"PE-034", "", "<section><div><dd>x</dd></div></section>", "1 dt or dd outside a dl, first <dd>"},
      {"PE-034", "", "<dl><div><dt>x</dt></div></dl>", ""},
      {"PE-034", "", "<template><dd>x</dd></template>", ""},
      {"PE-034", "", "<div hidden><dt>x</dt></div>", "1 dt or dd outside a dl, first <dt>"},
      {"PE-035", "<title>two</title>", "", "2 title elements"},
      {"PE-036", "", "<i id=b></i><i id=a></i><i id=b></i><i id=a></i>",
       "2 id values used more than once, first \"a\""},
      {"PE-036", "", "<i id=a></i><i id='a '></i><i id='  '></i><i id='  '></i>", ""},
      {"PE-036", "", "<i id=a hidden></i><i id=a></i>", "1 id values used more than once, first \"a\""},
      {"PE-036", "", "<i id=a></i><template><i id=a></i></template>", ""},
      {"PE-037", "", "<iframe tabindex=-1></iframe>", ""},
      {"PE-037", "", "<iframe tabindex=0></iframe><iframe tabindex=-x></iframe>", "2 frames without a title, first <iframe>"},
      {"PE-037", "", "<iframe role=presentation></iframe><iframe title=T></iframe><iframe aria-label=L></iframe>", ""},
      {"PE-037", "", "<div aria-hidden=true><iframe></iframe><object data=x></object></div>", ""},
      {"PE-040", "", "<object data='  '></object>", ""},
      {"PE-040", "", "<object data=movie.swf></object>", "1 object elements without alternative text, first <object>"},
      {"PE-040", "", "<object data=m.swf>Fallback</object><object data=m.swf role=none></object>", ""},
  });
}

TEST(accessibility_rules, AccessKeysHeadingsAndFrameTitles) {
  // Three titles in one case and two in another: the expected count of 3, not 5, shows that titles
  // are compared case-sensitively.
  std::string ads = "<iframe title=Advertisement></iframe><iframe title=Advertisement></iframe>"
                    "<iframe title=Advertisement></iframe><iframe title=advertisement></iframe>"
                    "<iframe title=advertisement></iframe>";
  // Longer than the 40 characters a title is cut to in the detail.
  std::string sixty(60, 'x');
  // Access keys are trimmed and lower-cased before comparison, so "S" and " s " clash, even when
  // one element is not displayed. Among empty headings the native h2 is named ahead of the earlier
  // role=heading div. Only the first skipped level is reported: h2 to h4, not h4 to h6. A hidden
  // h3 does not bridge that gap, and starting at h4 or going back up is accepted.
  expect_rows("headings", {
      {"PE-045", "", "<a href=# accesskey=S>a</a><button accesskey=' s '>b</button>", "accesskey \"s\" used more than once"},
      {"PE-045", "", "<b accesskey=a></b><b accesskey=b></b><b accesskey=b></b><b accesskey=a></b>",
       "accesskey \"a\" used more than once"},
      {"PE-045", "", "<template><b accesskey=a></b><b accesskey=a></b></template>", ""},
      {"PE-045", "", "<b style='display:none' accesskey=a></b><b accesskey=a></b>", "accesskey \"a\" used more than once"},
      {"PE-046", "", "<div role=heading></div><h2></h2>", "2 empty headings, first <h2>"},
      {"PE-046", "", "<h2 aria-hidden=true></h2><h3 hidden></h3><h1>ok</h1>", ""},
      {"PE-047", "", ads, "3 frames share the title \"Advertisement\""},
      {"PE-047", "", "<iframe title=" + sixty + "></iframe><iframe title=" + sixty + "></iframe>",
       "2 frames share the title \"" + std::string(40, 'x') + "\""},
      {"PE-047", "", "<iframe title=A hidden></iframe><iframe title=A></iframe><iframe title=' '></iframe><iframe title=' '></iframe>", ""},
      {"PE-048", "", "<h1>a</h1><h2>b</h2><h4>c</h4><h6>d</h6>", "<h2> followed by <h4>"},
      {"PE-048", "", "<h3>a</h3><h1>b</h1><h2>c</h2>", ""},
      {"PE-048", "", "<h4>a</h4>", ""},
      {"PE-048", "", "<h2>a</h2><h3 hidden>b</h3><h4>c</h4>", "<h2> followed by <h4>"},
  });
}

// Tabindex text must be a plain integer after trimming: " 3 " and "007" count as above 0, while
// "+2" and "1.5" do not. The twenty-digit value exceeds 64 bits and must still count as positive.
// A scope inside a hidden section is skipped, but a summary attribute is reported on a hidden
// table, even when empty.
TEST(accessibility_rules, TableAttributesAndTabindex) {
  expect_rows("tables", {
      {"PE-061", "", "<table><tr><td scope=row>x</td></tr></table>",
       "1 scope attributes on a non-header cell or with an invalid value, first <td>"},
      {"PE-061", "", "<table><tr><th scope=' Row '>x</th></tr></table>", ""},
      {"PE-061", "", "<table><tr><th scope=''>x</th><th scope=auto>y</th></tr></table>",
       "2 scope attributes on a non-header cell or with an invalid value, first <th>"},
      {"PE-061", "", "<section hidden><table><tr><th scope=x>x</th></tr></table></section>", ""},
      {"PE-062", "", "<b tabindex=0></b><b tabindex=-1></b><b tabindex=+2></b><b tabindex=1.5></b><b tabindex=''></b>"
       "<b tabindex=x></b><b tabindex=0000></b>", ""},
      {"PE-062", "", "<b tabindex=' 3 '></b><i tabindex=007></i>", "2 elements with tabindex above 0, first <b>"},
      {"PE-062", "", "<a href=# tabindex=1>a</a><a href=# tabindex=1>b</a><button tabindex=2>c</button>",
       "3 elements with tabindex above 0, first <a>"},
      {"PE-062", "", "<b tabindex=99999999999999999999></b>", "1 elements with tabindex above 0, first <b>"},
      {"PE-063", "", "<table summary='' hidden><tr><td>x</td></tr></table>",
       "1 tables with the obsolete summary attribute, first <table>"},
      {"PE-063", "", "<template><table summary=x></table></template>", ""},
  });
}

// For AC-049 the detail joins the reasons found across the page: the div lacks focus and the li
// lacks a role, so both are named, while the td with tabindex 0 gives the role reason alone. An
// enclosing link exempts an element only if it has an href, even an empty one. For AC-056 an h2
// with aria-level 1 satisfies the page-wide test but not the start of main, and an explicit
// role=heading without a level stops an h1 from counting.
TEST(accessibility_rules, ClickableFirstHeadingAndRegions) {
  expect_rows("summary", {
      {"AC-048", "", "<summary></summary><details><summary></summary>x</details>", "1 summary elements without text, first <summary>"},
      {"AC-049", "", "<div onclick=f() tabindex=-1 role=button>x</div>", ""},
      {"AC-049", "", "<div onclick=f() role=button>x</div>", "1 clickable elements that cannot take focus, first <div>"},
      {"AC-049", "", "<a href=''><span onclick=f()>x</span></a>", ""},
      {"AC-049", "", "<a><span onclick=f()>x</span></a>", "1 clickable elements that cannot take focus, first <span>"},
      {"AC-049", "", "<div onclick=f()>x</div><li onclick=f() tabindex=0>y</li>",
       "2 clickable elements that cannot take focus or have no button or link role, first <div>"},
      {"AC-049", "", "<table><tr><td onclick=f() tabindex=0 role=''>y</td></tr></table>",
       "1 clickable elements that have no button or link role, first <td>"},
      {"AC-049", "", "<div onclick=f()><a href=/x>x</a></div>", ""},
      {"AC-056", "", "<h1 aria-hidden=true>x</h1>", "no H1 on the page"},
      {"AC-056", "", "<h1>a</h1><main><p>x</p><h3>b</h3></main>", "main content starts with <h3>, not an H1"},
      {"AC-056", "", "<h1>a</h1>", ""},
      {"AC-056", "", "<div role=heading aria-level=1>a</div><main><h1>b</h1></main>", ""},
      {"AC-056", "", "<h1 role=heading>a</h1>", "no H1 on the page"},
      {"AC-056", "", "<h2 aria-level=' 1 '>a</h2><main><h2 aria-level=1>b</h2></main>",
       "main content starts with <h2>, not an H1"},
      {"AC-056", "", "<h1 aria-level=2>a</h1>", "no H1 on the page"},
      {"AC-064", "", "<div role=REGION>x</div><div role='banner region'>y</div>",
       "1 role=region without an accessible name, first <div>"},
      {"AC-064", "", "<div role=region aria-label='  '>x</div><section>y</section>",
       "1 role=region without an accessible name, first <div>"},
  });
}

// A named section counts as an enclosing landmark and an unnamed one does not. A header inside a
// named form is not reported as nested, yet it still counts as a banner, so a second header makes
// two. Hidden landmarks are left out of the counts, and an empty role on main takes away its
// landmark.
TEST(accessibility_rules, Landmarks) {
  // Two rows share this text; the contentinfo and main rows write theirs out because the
  // landmark's name is inside the sentence.
  const std::string dup =
      "review: 2 banner landmarks (judged on the HTML only: a style sheet may hide all but one of them, as sites "
      "do with a desktop and a phone copy)";
  expect_rows("landmarks", {
      {"PE-049", "", "<main><div role=banner>x</div></main>", "banner landmark inside another landmark"},
      {"PE-049", "", "<form aria-label=F><header>x</header></form>", ""},
      {"PE-053", "", "<form aria-label=F><header>x</header></form><header>y</header>", dup},
      {"PE-051", "", "<article><header>x</header></article><nav><footer role=contentinfo>y</footer></nav>",
       "contentinfo landmark inside another landmark"},
      {"PE-052", "", "<section aria-label=S><main>x</main></section>", "main landmark inside another landmark"},
      {"PE-052", "", "<section><main>x</main></section>", ""},
      {"PE-053", "", "<header>a</header><header>b</header>", dup},
      {"PE-053", "", "<header>a</header><header hidden>b</header>", ""},
      {"PE-054", "", "<footer>a</footer><div role=contentinfo>b</div>",
       "review: 2 contentinfo landmarks (judged on the HTML only: a style sheet may hide all but one of them, as "
       "sites do with a desktop and a phone copy)"},
      {"PE-055", "", "<main>a</main><div role=main>b</div>",
       "review: 2 main landmarks (judged on the HTML only: a style sheet may hide all but one of them, as sites "
       "do with a desktop and a phone copy)"},
      {"PE-056", "", "<main hidden>x</main>", "no main landmark"},
      {"PE-056", "", "<div role=main>x</div>", ""},
      {"PE-056", "", "<main role=''>x</main>", "no main landmark"},
      {"PE-049", "", "<p>none</p>", ""},
      {"PE-058", "", "<h1 hidden>x</h1>", "no level-one heading"},
      {"PE-058", "", "<h1>x</h1>", ""},
  });
}

}  // namespace
