// The ARIA and structure rules on snippet pages: each row is one page of a
// crawl, the rule judged and the detail it must give there ("" for none).
// The whole group runs once over all rows, through the check runner.
#include <gtest/gtest.h>

#include <map>

#include "checks/accessibility/aria_rules.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using core::Json;

namespace {

struct Row {
  const char* rule;
  std::string head, body;
  // Must equal the finding's text exactly, so a change of wording in a rule breaks its rows. Empty
  // means no finding of this rule on this page; findings of other rules there are not looked at.
  std::string detail;
};

// Runs the group over one page per row; checks each row's rule on its page.
void expect_rows(const std::string& tag, const std::vector<Row>& rows) {
  auto folder = vekra_test::fresh_dir("a11y-rows-" + tag);
  {
    vekra_test::CrawlFixture f(folder, "https://r.test/0");
    for (size_t i = 0; i < rows.size(); ++i) {
      vekra_test::FixturePage p;
      // Row i lives at path /i. Rows whose links name their own page, such as the first of
      // SkipLinks, depend on that position.
      p.url = "https://r.test/" + std::to_string(i);
      // Each page starts with the title t, so a row whose head adds a title makes two.
      p.body = "<!DOCTYPE html><html lang=en><head><title>t</title>" + rows[i].head + "</head><body>" +
               rows[i].body + "</body></html>";
      f.page(p);
    }
    f.finish();
  }
  Json got = vekra_test::run_group(vekra_checks::GROUPS(), "accessibility", folder, 1);
  std::map<std::string, std::map<std::string, std::string>> found;  // rule -> url -> detail
  // A second finding of the same rule on the same page would replace the first, so a row checks
  // the last one given.
  for (const auto& r : got)
    for (const auto& f : r["findings"]) found[r["id"]][f[0]] = f[1];
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // A rule without findings is absent from found, so the results are searched by id as well; a
    // mistyped id would otherwise pass a row that expects nothing. ASSERT leaves this helper at
    // the first such row, and the rows after it go unchecked.
    ASSERT_TRUE(found.count(r.rule) || std::any_of(got.begin(), got.end(), [&](const Json& x) { return x["id"] == r.rule; }))
        << r.rule << " is not registered";
    // Indexing the maps adds an empty string where there was no finding, which is what a row
    // expecting none compares with.
    EXPECT_EQ(found[r.rule]["https://r.test/" + std::to_string(i)], r.detail) << r.rule << " on " << r.head << r.body;
  }
}

// The value stands in single quotes, so c must hold none.
std::string viewport(const std::string& c) { return "<meta name=viewport content='" + c + "'>"; }

// The two rules split the scale range: at 1 AC-036 reports and PE-057 stays silent, at 3.0 the
// reverse, and at 5 PE-057 is silent too. A locked user-scalable goes ahead of the scale, so NO
// with maximum-scale=1 gives user-scalable=no.
TEST(accessibility_rules, Zoom) {
  // Odd values: yes reads as 1, -1 gives no finding, and 1.5abc is judged by its leading number
  // but quoted whole. Semicolons separate as commas do. With two viewport elements the scale in
  // the second is still found; one inside a template is not read.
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

// PE-038 reports delays above 0 and below 72000 seconds, which is 20 hours. So 71999.5 falls to
// PE-038, while 72000 is reported by PE-064 alone.
TEST(accessibility_rules, TimedRefresh) {
  auto meta = [](const std::string& c) { return "<meta http-equiv=refresh content='" + c + "'>"; };
  // The leading number is shown as written: 007 stays 007, 1e3 stops at the e and gives 1, while
  // .5 and -3 do not start with a digit and give nothing. An immediate refresh is passed over, so
  // 0 followed by 30 reports 30. Case in http-equiv does not matter, but a leading blank does.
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

// PE-033 follows dl_fault. In its second row the dt and the first div pass, and the next div fails
// because it opens with a dd: each div is a group of its own. aria-hidden does not exempt a list,
// but a template does. PE-034 climbs past enclosing dt and dd elements, so a dt inside a dt in a
// plain div gives 2.
TEST(accessibility_rules, DocumentStructure) {
  // For PE-036 the ids sort to a, a, b, b: two runs, and a is named although b comes first in the
  // page. Blank ids are skipped, and 'a ' differs from a. PE-037 passes a frame with tabindex -1
  // but not -x, which is no number. PE-040 skips an object with blank data and accepts fallback
  // text.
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
      // DocBook's glossary opens a <dt> inside its <dt>: a browser's parse
      // ends the first at the second, so both stand in the <dl>.
      {"PE-034", "",
       "<dl><dt><a name=\"g1\"></a><dt><b>Account</b></dt></dt><dd><p>What you own.</p></dd>"
       "<dt><a name=\"g2\"></a><dt><b>Asset</b></dt></dt><dd><p>Of worth.</p></dd></dl>",
       ""},
      {"PE-034", "", "<div><dt>a<dt>b</dt></dt></div>", "2 dt or dd outside a dl, first <dt>"},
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

// Access keys are trimmed and lowered, so S and ' s ' clash. In the row a, b, b, a the answer is
// a, although b is the first to repeat. An element with display:none still takes its key. PE-046
// puts h elements ahead of role=heading ones, so the h2 is named first though the div precedes it.
TEST(accessibility_rules, AccessKeysHeadingsAndFrameTitles) {
  // Three titles with a capital and two without: the expected 3, not 5, holds PE-047 to comparing
  // titles with their case.
  std::string ads = "<iframe title=Advertisement></iframe><iframe title=Advertisement></iframe>"
                    "<iframe title=Advertisement></iframe><iframe title=advertisement></iframe>"
                    "<iframe title=advertisement></iframe>";
  // Longer than the 40 characters a detail quotes, so the cut shows.
  std::string sixty(60, 'x');
  // PE-048 compares each visible heading with the one before and reports the first jump: h2 to h4,
  // not the later h4 to h6. A hidden h3 does not fill the gap. Going back up from h3 to h1 is
  // allowed, and so is a page that starts with an h4.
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

// PE-061 fails scope on any element but a th, then trims and lowers the value, so ' Row ' passes
// while an empty one fails as no keyword. The test for PE-063 accepts whatever it is handed, so
// its rows exercise the selection: a hidden table counts, one in a template does not.
TEST(accessibility_rules, TableAttributesAndTabindex) {
  // PE-062 reads digit by digit instead of converting: the sign in +2 and the point in 1.5 end it
  // with false, 0000 has no digit above 0, 007 has one, and the long run of nines cannot overflow.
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

// The wording of AC-049 depends on all failing elements together: a div without tabindex and an li
// with one give the combined text, the td with tabindex=0 and an empty role the text about roles.
// A link with an empty href still counts as a link around the element; an a without href does not.
TEST(accessibility_rules, ClickableFirstHeadingAndRegions) {
  // For AC-056 a role on an h1 removes it from the native headings, and without aria-level=1 it
  // does not come back through its role, so the h1 with role=heading leaves no H1. AC-064 reads
  // the leading role in any case: REGION counts, 'banner region' does not.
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

// The header in a named form gives nothing for PE-049, yet PE-053 counts it as a banner and finds
// 2 with the header outside. A section makes the main inside it nested when it has a name and not
// otherwise. Hidden landmarks count neither as duplicates nor as the main that PE-056 asks for.
TEST(accessibility_rules, Landmarks) {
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

// HT-027 wants a whole number of 0 or more in tabindex: ' 2 ' counts, while -1, 1.5, auto and an
// empty value do not. Of the roles here group gives no excuse, while button, listbox, region and
// application do. contenteditable excuses when TRUE or plaintext-only; false and the bare
// attribute do not.
TEST(accessibility_rules, FocusRolesAndBypass) {
  // PE-032 passes a page without links. A fragment link serves as a skip link, but #, #/route and
  // #!x do not, nor does a link in noscript. A heading stops counting when hidden or given
  // role=tab, and a main when its role is navigation.
  expect_rows("focus", {
      {"HT-027", "", "<div tabindex=0>a</div><div tabindex=0 role=group>b</div>",
       "2 focusable elements with no interactive role, first <div>"},
      {"HT-027", "", "<div tabindex=0 role=button>a</div><div tabindex=0 role=listbox></div><div tabindex=0 "
       "role=region></div><div tabindex=0 role=application></div>", ""},
      {"HT-027", "", "<div tabindex=-1></div><div tabindex=''></div><div tabindex=auto></div><div tabindex=1.5></div>", ""},
      {"HT-027", "", "<span tabindex=' 2 '>x</span>", "1 focusable elements with no interactive role, first <span>"},
      {"HT-027", "", "<a tabindex=0>x</a><section tabindex=0>s</section><summary tabindex=0>y</summary>", ""},
      {"HT-027", "", "<div tabindex=0 contenteditable=TRUE></div><div tabindex=0 contenteditable=plaintext-only></div>", ""},
      {"HT-027", "", "<div tabindex=0 contenteditable=false></div><div tabindex=0 contenteditable></div>",
       "2 focusable elements with no interactive role, first <div>"},
      {"HT-027", "", "<div tabindex=0 role='button link'></div><div tabindex=0 role='none button'></div>",
       "1 focusable elements with no interactive role, first <div>"},
      {"PE-032", "", "<a href=/x>x</a><p>no headings</p>", "no skip link, heading or main landmark to pass the repeated blocks"},
      {"PE-032", "", "<p>no links</p>", ""},
      {"PE-032", "", "<a href=#content>skip</a>", ""},
      {"PE-032", "", "<a href=#>top</a><a href='#/route'>r</a><a href='#!x'>b</a>",
       "no skip link, heading or main landmark to pass the repeated blocks"},
      {"PE-032", "", "<a href=#c style='display:none'>skip</a>", ""},
      {"PE-032", "", "<a href=/x>x</a><noscript><a href=#c>skip</a></noscript>",
       "no skip link, heading or main landmark to pass the repeated blocks"},
      {"PE-032", "", "<a href=/x>x</a><h2>Title</h2>", ""},
      {"PE-032", "", "<a href=/x>x</a><h2 role=tab>T</h2><h3 hidden>H</h3>",
       "no skip link, heading or main landmark to pass the repeated blocks"},
      {"PE-032", "", "<a href=/x>x</a><div role=main>m</div>", ""},
      {"PE-032", "", "<a href=/x>x</a><main role=navigation>m</main>",
       "no skip link, heading or main landmark to pass the repeated blocks"},
  });
}

// The spacing rows sit on both sides of the WCAG minimums: 1.5 for lines, 0.12em for letters,
// 0.16em for words. At 16px to the em, 2px is 0.125em: enough between letters, too little between
// words. 24px is 1.5 lines and passes.
TEST(accessibility_rules, MediaSpacingAndPresentation) {
  // The first piece is made a std::string because two char pointers cannot be added; rows also
  // join the results with +.
  auto styled = [](const char* style) { return std::string("<p style='") + style + "'>x</p>"; };
  const std::string spacing = "1 inline spacing locked with !important below the WCAG 1.4.12 values, first <p>";
  // Without !important a low value is left alone, since users can override it; ! IMPORTANT with a
  // blank and capitals still locks. letter-spacing 0 is judged, but 2 without a unit gives
  // nothing. PE-059 reports aria-label on role=none because it is a global attribute, and passes
  // aria-pressed, which is not.
  expect_rows("media", {
      {"PE-039", "", "<video autoplay src=v.mp4></video>", "1 media playing on load without controls, first <video>"},
      {"PE-039", "", "<video autoplay controls=''></video><video autoplay muted></video><video></video>", ""},
      {"PE-044", "", styled("line-height: 1.2 !important"), spacing},
      {"PE-044", "", styled("line-height:1.5!important") + styled("line-height:24px !important") +
                         styled("line-height:150% !important"), ""},
      {"PE-044", "", styled("LINE-HEIGHT: 140% ! IMPORTANT"), spacing},
      {"PE-044", "", styled("line-height: normal !important"), spacing},
      {"PE-044", "", styled("line-height: 1.2"), ""},
      {"PE-044", "", styled("letter-spacing: 1px !important"), spacing},
      {"PE-044", "", styled("letter-spacing: 2px !important") + styled("word-spacing: 3px !important"), ""},
      {"PE-044", "", styled("word-spacing: 2px !important"), spacing},
      {"PE-044", "", styled("letter-spacing: 0 !important"), spacing},
      {"PE-044", "", styled("letter-spacing: 2 !important") + styled("letter-spacing: 1ex !important"), ""},
      {"PE-044", "", styled("color: red; letter-spacing: -0.05em !important"), spacing},
      {"PE-059", "", "<div role=presentation tabindex=-1></div>",
       "1 presentational elements that are focusable or carry global ARIA, first <div>"},
      {"PE-059", "", "<button role=none>b</button>",
       "1 presentational elements that are focusable or carry global ARIA, first <button>"},
      {"PE-059", "", "<a role=presentation>a</a><span role=none aria-pressed=true>x</span><b role='button presentation'"
       " tabindex=0>y</b>", ""},
      {"PE-059", "", "<span role=none aria-label=L>x</span><i role='presentation button' aria-hidden=false>z</i>",
       "2 presentational elements that are focusable or carry global ARIA, first <span>"},
  });
}

// The lists fix the token order: an optional section- token, then shipping or billing, then a
// contact word such as home, then the field, with webauthn last. The contact word fits tel or
// email but not name, and on takes no webauthn after it. Blank values pass.
TEST(accessibility_rules, LanguageAndAutocomplete) {
  for (const char* ok : {"ON", "off", "none", "xon", "email", "tel", "section-checkout shipping street-address",
                         "billing cc-number", "home tel", "pager email", "work tel-extension webauthn",
                         "username webauthn", "webauthn", "section-x webauthn", "", "  "})
    EXPECT_TRUE(checks::accessibility::autoc(ok)) << ok;
  for (const char* bad : {"shipping section-a name", "home name", "on webauthn", "email email", "fax", "nope",
                          "tel home"})
    EXPECT_FALSE(checks::accessibility::autoc(bad)) << bad;
  // PE-042 counts hidden text, so the p, the span and the i make 3. For PE-043 aria-disabled is
  // compared in any case but not trimmed: ' true' does not excuse the input, which with the
  // select's "home name" makes 2. Fields in hidden content are left out.
  expect_rows("language",
              {
                  {"PE-042", "", "<p lang=''>a</p><p lang='  '>b</p>", ""},
                  {"PE-042", "",
                   "<p lang='not a tag'>a</p><span lang=x_y hidden>b</span><i lang=12345678901 aria-hidden=true>c</i>"
                   "<template><b lang='bad one'>d</b></template><p lang=en-GB>ok</p>",
                   "3 invalid lang values, first <p>"},
                  // Only the body and what it holds are read.
                  {"PE-042", "<meta name=x lang='bad one'>", "<div><i lang='also bad'>a</i></div>",
                   "1 invalid lang values, first <i>"},
                  {"PE-043", "",
                   "<input autocomplete=nope disabled><input autocomplete=nope readonly><input type=HIDDEN "
                   "autocomplete=nope><input aria-disabled=TRUE autocomplete=nope><input autocomplete='  '>",
                   ""},
                  {"PE-043", "",
                   "<input aria-disabled=' true' autocomplete=nope><select autocomplete='home name'></select>"
                   "<div hidden><input autocomplete=nope></div>",
                   "2 invalid autocomplete values, first <input>"},
              });
}

// AC-058 asks for a name once a group has two controls. Hidden and submit inputs do not count, but
// type ' hidden' with its blank does. Controls of inner fieldsets are not charged to the outer
// one. A legend names a fieldset but not a div with role=group.
TEST(accessibility_rules, GroupsEmptySectionsAndHeaderRoles) {
  const std::string unnamed = "1 groups of form controls without a name, first <fieldset>";
  // AC-059 reports a heading followed by one of the same or higher rank; h2 to h3 passes. An
  // image, text, or a link or button within the heading counts as content. An empty div does not,
  // though the same page with a script after the second heading passes. Quoted headings are cut at
  // 40 characters, back to a word end if there is one: the German heading has 42 and stops after
  // Datei.
  expect_rows("groups", {
      {"AC-058", "", "<fieldset><input><input type=checkbox></fieldset>", unnamed},
      {"AC-058", "", "<fieldset><legend>Who</legend><input><input></fieldset><fieldset title=T><input><input></fieldset>", ""},
      {"AC-058", "", "<fieldset><legend> </legend><input><input></fieldset>", unnamed},
      {"AC-058", "", "<fieldset><input><input type=hidden><input type=submit></fieldset>", ""},
      {"AC-058", "", "<fieldset><input><input type=' hidden'></fieldset>", unnamed},
      {"AC-058", "", "<fieldset><fieldset><legend>A</legend><input><input></fieldset>"
       "<fieldset><legend>B</legend><input><input></fieldset></fieldset>", ""},
      {"AC-058", "", "<div role=group><legend>L</legend><select></select><select></select></div>",
       "1 groups of form controls without a name, first <div>"},
      {"AC-058", "", "<fieldset role=group><input><input></fieldset>", unnamed},
      {"AC-059", "", "<h2>One</h2><h2>Two</h2>", "<h2> \"One\" is followed by <h2> with nothing between"},
      {"AC-059", "", "<h2>One</h2><h3>Two</h3>", ""},
      {"AC-059", "", "<h3>Sub</h3><h2>Top</h2>", "<h3> \"Sub\" is followed by <h2> with nothing between"},
      {"AC-059", "", "<h2>One</h2><div role=heading>Two</div><h2>Three</h2>", ""},
      {"AC-059", "", "<h2>One</h2><img src=x><h2>Two</h2>", ""},
      {"AC-059", "", "<h2>One</h2>text<h2>Two</h2>", ""},
      {"AC-059", "", "<h2><a href=/x>One</a></h2><h2>Two</h2>", ""},
      {"AC-059", "", "<h2><span role=button>One</span></h2><h2>Two</h2>", ""},
      {"AC-059", "", "<details><summary><h2>One</h2></summary></details><h2>Two</h2>", ""},
      {"AC-059", "", "<h2>One</h2><div></div><h2>Two</h2><script>x()</script>", ""},
      {"AC-059", "", "<h2>One</h2><div></div><h2>Two</h2>", "<h2> \"One\" is followed by <h2> with nothing between"},
      {"AC-059", "", "<h2>One</h2><script>s</script>tail<!-- c -->more<h2>Two</h2>",
       "<h2> \"One\" is followed by <h2> with nothing between"},
      {"AC-059", "", "<h2>" + std::string(50, 'w') + "</h2><h2>Two</h2><h3>a</h3><h3>b</h3>",
       "<h2> \"" + std::string(40, 'w') + "\u2026\" is followed by <h2> with nothing between"},
      {"AC-059", "", "<h2>Die Konten werden aus der Datei importiert</h2><h2>Two</h2><h3>a</h3><h3>b</h3>",
       "<h2> \"Die Konten werden aus der Datei\u2026\" is followed by <h2> with nothing between"},
      {"AC-066", "", "<table><tr><th role=columnheader>a</th><th role=rowheader>b</th></tr></table>", ""},
      {"AC-066", "", "<table><tr><th role=button>a</th><th role=cell>b</th><th role=''>c</th></tr></table>",
       "3 header cells given another role, first <th>"},
      {"AC-066", "", "<table role=presentation><tr><th role=button>a</th></tr></table>", ""},
      {"AC-066", "", "<table><tr><th role=button hidden>a</th></tr></table>", ""},
  });
}

// Roles are read by their leading token in any case: 'Checkbox presentation' is a toggle,
// 'presentation checkbox' is not. The button element with role=switch is left out, so the div
// comes first and the total is 2.
TEST(accessibility_rules, WidgetNames) {
  const std::string input = "1 input roles without an accessible name, first <";
  // For AC-006 the text in a textbox is its value and does not name it; a title with text does. A
  // combobox passes through an input it holds, unless that has type=hidden in lower case. A
  // listbox is excused as the direct child of a combobox or when one lists its id in
  // aria-controls; with a group in between it is judged itself.
  expect_rows("widgets", {
      {"AC-004", "", "<div role=button>Save</div><span role=link></span><a href=/x role=button></a><a role=button></a>",
       "2 button, link or menuitem roles without an accessible name, first <span>"},
      {"AC-014", "", "<button role=switch></button><div role=switch></div><b role='Checkbox presentation'></b>"
       "<i role='presentation checkbox'></i>", "2 toggle roles without an accessible name, first <div>"},
      {"AC-006", "", "<div role=textbox>typed</div>", input + "div>"},
      {"AC-006", "", "<div role=textbox title='  '>t</div><div role=textbox title=T>u</div>", input + "div>"},
      {"AC-006", "", "<div role=combobox><input type=text></div><div role=combobox><input type=HIDDEN></div>", ""},
      {"AC-006", "", "<div role=combobox><input type=hidden></div>", input + "div>"},
      {"AC-006", "", "<div role=combobox aria-label=C><ul role=listbox id=l1></ul></div>"
       "<span role=combobox aria-label=D aria-controls='x l2'></span><ul role=listbox id=l2></ul>", ""},
      {"AC-006", "", "<ul role=listbox id=l3></ul>", input + "ul>"},
      {"AC-006", "", "<div role=combobox aria-label=C><div role=group><ul role=listbox></ul></div></div>", input + "ul>"},
      {"AC-006", "", "<div hidden><div role=textbox></div></div>", ""},
  });
}

// Limits differ by attribute: aria-level=0, aria-posinset=+2 and aria-rowindex=2.0 fail, while
// aria-setsize=-1 and aria-colspan=0 pass. aria-valuenow takes 3.50 and -0.5 but no exponent, and
// needs digits on both sides of a point. The unknown aria-foo and a missing aria-labelledby target
// give nothing here.
TEST(accessibility_rules, AriaValuesAndReferences) {
  // The number n counts elements although the wording says attributes: the last row has three
  // faults on one b and expects 1.
  auto bad = [](int n) {
    return std::to_string(n) + " ARIA attributes with invalid values or ids that do not exist, first <b>";
  };
  // One existing id is enough: 'one two' passes when two is there, but an id in a template does
  // not exist for this purpose. A missing aria-controls target is excused by aria-haspopup=true,
  // aria-expanded=false or aria-selected=false. For aria-owns aria-expanded=false excuses but
  // aria-haspopup=true does not, and aria-activedescendant is not excused by aria-expanded=false.
  expect_rows("values", {
      {"AC-016", "", "<b aria-checked=mixed></b><b aria-hidden=' TRUE '></b><b aria-hidden=''></b><b aria-current=x></b>", ""},
      {"AC-016", "", "<b aria-checked=yes></b><b aria-checked='true false'></b>", bad(2)},
      {"AC-016", "", "<b aria-level=0></b><b aria-level=-1></b><b aria-posinset=+2></b><b aria-rowindex=2.0></b>", bad(4)},
      {"AC-016", "", "<b aria-setsize=-1></b><b aria-colspan=0></b><b aria-valuenow=3.50></b><b aria-valuenow=-0.5></b>", ""},
      {"AC-016", "", "<b aria-valuenow=1e3></b><b aria-valuenow=.5></b><b aria-valuenow=5.></b>", bad(3)},
      {"AC-016", "", "<b aria-relevant='additions text'></b>", ""},
      {"AC-016", "", "<b aria-relevant='additions more'></b>", bad(1)},
      {"AC-016", "", "<i id=two></i><b aria-controls='one two'></b>", ""},
      {"AC-016", "", "<b aria-controls='one two'></b>", bad(1)},
      {"AC-016", "", "<b aria-controls=x aria-haspopup=true></b><b aria-controls=x aria-expanded=false></b>"
       "<b aria-controls=x aria-selected=false></b>", ""},
      {"AC-016", "", "<b aria-controls=x aria-haspopup=false></b><b aria-controls=x aria-haspopup=''></b>", bad(2)},
      {"AC-016", "", "<b aria-owns=x aria-expanded=false></b>", ""},
      {"AC-016", "", "<b aria-owns=x aria-haspopup=true></b><b aria-activedescendant=x aria-expanded=false></b>", bad(2)},
      {"AC-016", "", "<template><i id=t></i></template><b aria-activedescendant=t></b>", bad(1)},
      {"AC-016", "", "<b aria-labelledby=missing aria-foo=bar></b><div hidden><b aria-checked=yes></b></div>", ""},
      {"AC-016", "", "<b aria-checked=yes aria-level=0 aria-owns=none></b>", bad(1)},
  });
}

// A link is judged when it is the first real link of the page or its text has the word skip or
// jump. Menu to #content is reported alone but not after the link to /about, and "Skipping ahead"
// does not hold the word skip. A javascript link does not take first place, so #top after it is
// still judged.
TEST(accessibility_rules, SkipLinks) {
  auto gone = [](const std::string& f) { return "skip link to #" + f + ", which does not exist"; };
  // The first two rows hold the same HTML and differ by their page address, so a row put in ahead
  // of them breaks the pair. A target may be an id or the name of an a element, and the first
  // missing one is reported. A skip link with display:none is still judged, one in noscript is
  // not.
  expect_rows("skip", {
      // The page's own address with a fragment is in-page (this row is page 0); on another page it is an
      // ordinary link.
      {"AC-037", "", "<a href='/0#gone'>Menu</a>", gone("gone")},
      {"AC-037", "", "<a href='/0#gone'>Menu</a>", ""},
      {"AC-037", "", "<a href=#main>Skip to content</a>", gone("main")},
      {"AC-037", "", "<a href=#main>Skip to content</a><div id=main></div>", ""},
      {"AC-037", "", "<a href=#main>Skip to content</a><template><div id=main></div></template>", gone("main")},
      {"AC-037", "", "<a href=#content>Menu</a>", gone("content")},
      {"AC-037", "", "<a href=/about>About</a><a href=#content>Menu</a>", ""},
      {"AC-037", "", "<a href=/about>About</a><a href=#content>Jump to content</a>", gone("content")},
      {"AC-037", "", "<a href=/about>About</a><a href=#c>SKIP navigation</a><a href=#d>Skipping</a>", gone("c")},
      {"AC-037", "", "<a href=/about>About</a><a href=#d>Skipping ahead</a>", ""},
      {"AC-037", "", "<a href='JavaScript:void(0)'>x</a><a href=#top>Top</a>", gone("top")},
      {"AC-037", "", "<a href=#>x</a><a href='#/page'>r</a><a href='#!x'>b</a>", ""},
      {"AC-037", "", "<a href=/about>About</a><a href='/#main'>Skip</a>", gone("main")},
      {"AC-037", "", "<a href=#a>1</a><a href=#b>2</a>", gone("a")},
      {"AC-037", "", "<a href=' #old '>Skip</a><a name=old></a>", ""},
      {"AC-037", "", "<noscript><a href=#m>Skip</a></noscript>", ""},
      {"AC-037", "", "<a href=#m style='display:none'>Skip</a>", gone("m")},
      // Fragments are matched as written: quotes and brackets neither break nor change the match.
      {"AC-037", "", "<a href=\"#it's\">Skip</a><a name=\"it's\"></a>", ""},
      {"AC-037", "", "<a href=\"#it's\">Skip</a>", gone("it's")},
      {"AC-037", "", "<a href=\"#x' or @name or 'a'='a\">Skip</a><a name=y></a>", gone("x' or @name or 'a'='a")},
      {"AC-037", "", "<a href='#a\"]b'>Skip</a><a name='a\"]b'></a>", ""},
      {"AC-037", "", "<a href='#a\"]b'>Skip</a><a name='a'></a>", gone("a\"]b")},
  });
}

// Names are compared without case or outer blanks, and addresses without fragment: /a, /b and
// /b#top are 2 URLs. Page order, not size, picks the name reported: "one" with 2 URLs goes ahead
// of "two" with 3. Hidden links, links without a name and an a without href take no part.
TEST(accessibility_rules, SameNameLinks) {
  std::string long_name(50, 'w');
  expect_rows(
      "same-name",
      {
          {"AC-039", "", "<a href=/a>Read more</a><a href=/b>Read more</a><a href='/b#top'> read MORE </a>",
           "links named \"read more\" go to 2 different URLs"},
          {"AC-039", "",
           "<a href=/a>" + long_name + "</a><a href=/b>" + long_name + "</a><a href=/c>" + long_name + "</a>",
           "links named \"" + std::string(40, 'w') + "\" go to 3 different URLs"},
          {"AC-039", "",
           "<a href=/a>Go</a><a href=/b hidden>Go</a><div aria-hidden=true><a href=/c>Go</a></div>"
           "<a href=/d></a><a href=/e></a><a>Go</a>",
           ""},
          {"AC-039", "", "<a href=/a>One</a><a href=/x>Two</a><a href=/y>Two</a><a href=/b>One</a>",
           "links named \"one\" go to 2 different URLs"},
          {"AC-039", "", "<a href='/a#x'>Top</a><a href='/a#y'>Top</a>", ""},
          // A link that leads nowhere neither counts nor puts its name first.
          {"AC-039", "",
           "<a href='javascript:void(0)'>Two</a><a href=/a>One</a><a href=/b>One</a><a href=/x>Two</a>"
           "<a href=/y>Two</a><a href=/z>Two</a>",
           "links named \"one\" go to 2 different URLs"},
          {"AC-039", "", "<a href='javascript:void(0)'>Two</a><a href='javascript:go()'>Two</a><a href=/a>Two</a>", ""},
      });
}

// AC-045 accepts text or aria-label beside aria-braillelabel, while aria-brailleroledescription
// needs an aria-roledescription that is not empty. For AC-041 the visible text must occur in the
// name as one run: "Play the video" is not in "Play video". Case, the arrow after Next and
// composed or split accents make no difference.
TEST(accessibility_rules, BrailleAndLabelInName) {
  const std::string braille = " braille attributes without a non-braille equivalent, first <";
  const std::string left_out = " controls whose aria-label leaves out their visible text, first <";
  // The name may come from aria-labelledby as well: Purchase leaves out "Buy now". The plain div
  // and the region are not judged as controls, and a button in a closed details or a link under
  // aria-hidden is left out.
  expect_rows("braille", {
      {"AC-045", "", "<span aria-braillelabel=x></span>", "1" + braille + "span>"},
      {"AC-045", "", "<span aria-braillelabel=x>Text</span><span aria-braillelabel=x aria-label=L></span>", ""},
      {"AC-045", "", "<div role=button aria-brailleroledescription=sld aria-roledescription=slide>b</div>", ""},
      {"AC-045", "", "<div role=button aria-brailleroledescription=sld>b</div>"
       "<div role=button aria-brailleroledescription=sld aria-roledescription=''>c</div>", "2" + braille + "div>"},
      {"AC-045", "", "<div hidden><span aria-braillelabel=x></span></div>", ""},
      {"AC-041", "", "<button aria-label='Search the site'>Search</button>", ""},
      {"AC-041", "", "<button aria-label=Find>Search</button>", "1" + left_out + "button>"},
      {"AC-041", "", "<a href=/c aria-label='Cart (3 items)'>cart</a><a href=/n aria-label='Next page'>Next \u2192</a>",
       ""},
      {"AC-041", "", "<button aria-label=Close>X</button><button aria-label='Caf\u00e9 menu'>CAFE\u0301</button>", ""},
      {"AC-041", "", "<div role=link aria-labelledby=p>Buy now</div><span id=p>Purchase</span>", "1" + left_out + "div>"},
      {"AC-041", "", "<div aria-label=Other>Buy now</div><div role=region aria-label=Find>Search</div>", ""},
      {"AC-041", "", "<button aria-label='Play video'>Play the video</button>", "1" + left_out + "button>"},
      {"AC-041", "", "<details><summary>s</summary><button aria-label=Find>Search</button></details>"
       "<div aria-hidden=true><a href=/x aria-label=Find>Search</a></div>", ""},
  });
}

// AC-028 reads the leading role, so 'tab button' passes on an h2 where button alone fails; a blank
// role counts as none. AC-003 judges by the native role too, so aria-checked fits the checkbox
// input but not a plain div.
TEST(accessibility_rules, RoleAndAttributeConformance) {
  const std::string role = " elements given a role their HTML element does not allow, first <";
  const std::string attr = " ARIA attributes their role does not support, first <";
  const std::string cond =
      " ARIA attributes used against their conditions (aria-checked that contradicts a native checkbox, tree "
      "attributes on a row outside a treegrid), first <";
  const std::string named = " aria-label on elements whose role forbids a name, with no text to read instead, first <";
  // AC-044 trims and lowers aria-checked, so ' FALSE ' on a checked radio clashes; mixed does not,
  // nor does a checkbox with role=switch. A treegrid is found through a tbody in between. AC-047
  // is excused by text inside, by aria-labelledby, or by standing at any depth in a link or
  // button.
  expect_rows("conformance", {
      {"AC-028", "", "<h2 role=button>x</h2><ul role=navigation><li>x</li></ul>", "2" + role + "h2>"},
      {"AC-028", "", "<h2 role='tab button'>x</h2><h3 role='  '>y</h3><div role=button>z</div>", ""},
      {"AC-028", "", "<label role=button>x</label>", "1" + role + "label>"},
      {"AC-028", "", "<h2 hidden role=button>x</h2>", ""},
      {"AC-003", "", "<div aria-checked=true>x</div><a href=/x aria-pressed=true>x</a>", "2" + attr + "div>"},
      {"AC-003", "", "<input type=checkbox aria-checked=true><h2 aria-level=2>x</h2><b aria-label=L>x</b>"
       "<div role=Switch aria-checked=true></div>", ""},
      {"AC-044", "", "<input type=checkbox aria-checked=true>", "1" + cond + "input>"},
      {"AC-044", "", "<input type=checkbox aria-checked=true checked><input type=checkbox aria-checked=mixed>"
       "<input type=CHECKBOX role=switch aria-checked=true>", ""},
      {"AC-044", "", "<input type=radio aria-checked=' FALSE ' checked>", "1" + cond + "input>"},
      {"AC-044", "", "<table><tr aria-level=1><td>x</td></tr></table>", "1" + cond + "tr>"},
      {"AC-044", "", "<table role=treegrid><tbody><tr aria-level=1><td>x</td></tr></tbody></table>", ""},
      {"AC-044", "", "<div role=row aria-expanded=''></div><div role=row aria-selected=true></div>", "1" + cond + "div>"},
      {"AC-047", "", "<span aria-label=L></span><p role=paragraph aria-label=P></p>", "2" + named + "span>"},
      {"AC-047", "", "<span aria-label=L>text</span><span aria-label=L aria-labelledby=t></span><i id=t>T</i>"
       "<div aria-labelledby=t></div><span aria-label='  '></span>", ""},
      {"AC-047", "", "<a href=/x aria-label=L></a><button><span aria-label=L></span></button>"
       "<div role=button><div><span aria-label=L></span></div></div>", ""},
      {"AC-047", "", "<div role=region aria-label=L></div><section aria-label=S></section>", ""},
      {"AC-047", "", "<div hidden><span aria-label=L></span></div>", ""},
  });
}

// In AC-009 native tags leave early. The slider with aria-valuetext=' ' counts as having none, so
// it goes on to the required attributes and fails. AC-011 looks at each ancestor, not the parent
// alone, and then from the element that owns the id upwards, so a tab beside its tablist passes
// through aria-owns.
TEST(accessibility_rules, RequiredAttributesChildrenAndParents) {
  const std::string missing = " roles missing a required ARIA attribute, first <";
  const std::string kids = " roles without their required children, first <";
  const std::string parent = " roles outside their required parent, first <";
  // AC-010 separates empty from wrong. A list holding a script, or a menu whose item is hidden,
  // has no owned content and passes because its role is in REVIEW_EMPTY; an empty row or feed
  // fails. In the tablist the b counts as content, and no tab is found. aria-busy is not trimmed,
  // so ' true' gives no excuse. In aria-owns an id that does not exist is passed over and o1 still
  // counts.
  expect_rows("required", {
      {"AC-009", "", "<div role=checkbox></div><div role=checkbox aria-checked='  '></div>", "2" + missing + "div>"},
      {"AC-009", "", "<div role=checkbox aria-checked=false></div><input type=checkbox role=switch>"
       "<h2 role=heading>x</h2><div role='  '></div>", ""},
      {"AC-009", "", "<div role=heading>x</div>", "1" + missing + "div>"},
      {"AC-009", "", "<div role=separator></div><div role=combobox aria-expanded=FALSE></div>"
       "<div role=slider aria-valuetext=Low></div>", ""},
      {"AC-009", "", "<div role=separator tabindex=0></div>", "1" + missing + "div>"},
      {"AC-009", "", "<span role=combobox aria-expanded=true></span><div role=slider aria-valuetext=' '></div>",
       "2" + missing + "span>"},
      {"AC-010", "", "<div role=list><li>a</li></div><div role=list><script>x</script></div><ul role=list></ul>", ""},
      {"AC-010", "", "<div role=row></div><div role=feed></div>", "2" + kids + "div>"},
      {"AC-010", "", "<div role=listbox aria-busy=true><span>x</span></div>", ""},
      {"AC-010", "", "<div role=listbox aria-busy=' true'><span>x</span></div>", "1" + kids + "div>"},
      {"AC-010", "", "<div role=menu><div role=menuitem hidden>a</div></div>", ""},
      {"AC-010", "", "<div role=listbox aria-owns='none o1'></div><p><span role=option id=o1>x</span></p>", ""},
      {"AC-010", "", "<div role=list><div><div><span role=listitem>x</span></div></div></div>", ""},
      {"AC-010", "", "<div role=list><div>x</div></div>", "1" + kids + "div>"},
      {"AC-010", "", "<section role=tablist><template><div role=tab>t</div></template><b>x</b></section>",
       "1" + kids + "section>"},
      {"AC-011", "", "<div role=tab id=t1>x</div><div role=tablist aria-owns=t1></div>", ""},
      {"AC-011", "", "<div role=tab id=t1>x</div>", "1" + parent + "div>"},
      {"AC-011", "", "<table><tr role=row><td>x</td></tr></table><ul><div><li role=listitem>x</li></div></ul>", ""},
      {"AC-011", "", "<ul role=presentation><li role=listitem>x</li></ul>", "1" + parent + "li>"},
      {"AC-011", "", "<div><li role=' '>x</li></div>", "1" + parent + "li>"},
      {"AC-011", "", "<div role=listbox><div role=group><div role=option>x</div></div></div>", ""},
  });
}
}  // namespace
