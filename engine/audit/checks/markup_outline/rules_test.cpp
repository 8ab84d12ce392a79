// Every rule over small inline pages: one table of cases (rule, page,
// expected outcome), all pages stored in one fixture crawl and judged by
// one run of the group; the icon rule over crawls of their own; and pages
// nested deeper than any recursion could follow.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "checks/markup_outline/markup_outline.h"
#include "checks/markup_outline/rules.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

namespace mo = checks::markup_outline;
namespace base = checks::base;

namespace {

// Outcomes: "" pass, NC not checkable, else the detail, followed by
// " [review]" for a finding of its own severity.
const std::string NC = "<not checkable>";

// One row of the table. The members with defaults come last so that most rows give just rule, page
// and outcome; a row with `rendered` also gets a rendered version of its page.
struct Case {
  const char* rule;
  std::string html;
  std::string expect;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string rendered = "";
  std::string url = "";  // default https://site.test/c<n>
};

// `html_attrs` is glued straight onto "<html", so it must begin with a space, as in "
// lang=\"en\"".
std::string doc(const std::string& head, const std::string& body, const std::string& html_attrs = "") {
  return "<!DOCTYPE html><html" + html_attrs + "><head>" + head + "</head><body>" + body + "</body></html>";
}
std::string viewport(const std::string& content) { return "<meta name=\"viewport\" content=\"" + content + "\">"; }
std::string robots(const std::string& content) { return "<meta name=\"robots\" content=\"" + content + "\">"; }
std::string row(int cells, const std::string& cell = "<td>v</td>") {
  std::string r = "<tr>";
  for (int i = 0; i < cells; ++i) r += cell;
  return r + "</tr>";
}
// `extra` goes in ahead of the generated rows, so a row in it adds to the row count. `attrs` needs
// a leading space, as in doc().
std::string table(int rows, int cells, const std::string& extra = "", const std::string& attrs = "") {
  std::string t = "<table" + attrs + ">" + extra;
  for (int i = 0; i < rows; ++i) t += row(cells);
  return t + "</table>";
}
// Filler with visible words, which keeps a page from looking empty to the iframe rule.
const std::string P = "<p>Words of text here.</p>";

// Called once to store the pages and again to check them. A case without its own URL is found by
// its index, so both calls must return the same rows in the same order.
std::vector<Case> cases() {
  std::vector<Case> v;
  auto add = [&](const char* rule, std::string html, std::string expect) {
    v.push_back({rule, std::move(html), std::move(expect)});
  };
  // Builds an HT-001 case from a meta robots value and response headers; an empty `meta` leaves
  // the tag out.
  auto hdr = [&](std::string meta, std::vector<std::pair<std::string, std::string>> h, std::string expect) {
    v.push_back({"HT-001", doc(meta.empty() ? "" : robots(meta), P), std::move(expect), std::move(h)});
  };

  // Head, body and robots meta.
  hdr("none", {{"X-Robots-Tag", "all"}}, "nofollow in the meta robots, follow in the X-Robots-Tag");
  hdr("follow", {{"X-Robots-Tag", "nofollow"}}, "nofollow in the X-Robots-Tag, follow in the meta robots");
  // Two headers that disagree: the nofollow among them matches the meta, so there is no mismatch.
  hdr("nofollow", {{"X-Robots-Tag", "follow"}, {"X-Robots-Tag", "nofollow"}}, "");
  hdr("nofollow", {}, "");
  // noindex says nothing about links, so a follow header does not contradict it.
  hdr("noindex", {{"X-Robots-Tag", "follow"}}, "");
  add("HT-002", doc("<title>t</title>", robots("index")), "meta robots outside <head>");
  // Directive names match in any case, and a directive with a value beside them does no harm.
  add("HT-002", doc("<title>t</title>", robots("max-snippet:2, NoIndex")),
      "meta robots outside <head> (carries noindex or nofollow)");
  add("HT-002", doc(robots("noindex"), P), "");
  add("HT-003", doc("<noscript><link rel=stylesheet href=a.css><style>p{}</style><meta name=x content=y></noscript>", P),
      "");
  // The iframe is foreign as well, but the first element found is the one reported.
  add("HT-003", doc("<noscript><img src=p.gif><iframe src=/f></iframe></noscript>", P), "<noscript> in <head> holds <img>");
  // The description lands in the body and </head> comes late, but the head was ended by <body>,
  // which the rule exempts.
  add("HT-004", "<html><head><title>t</title><body><meta name=description content=d></head><p>x</p></html>", "");
  // Without a </head> after the div, nothing shows that the head was meant to go on, so the rule
  // stays silent.
  add("HT-004", "<html><head><div>x</div><title>t</title><body>" + P + "</body></html>", "");
  // Both titles and the meta fall behind the div; the detail lists each tag name once, in sorted
  // order.
  add("HT-004", doc("<div>x</div><title>a</title><meta name=description content=d><title>b</title>", P),
      "head ended by <div> before meta, title");
  add("HT-005", doc("<title>t</title>", P), "");
  add("HT-005", "<!DOCTYPE html><html \u26A1><body>" + P + "</body></html>",
      "no <head> tag on an AMP page (the AMP format requires it)");
  // The paragraph ends the implied head, so all three elements land outside it. The labels come
  // out sorted, not in page order.
  add("HT-005", "<!DOCTYPE html><html><p>x</p><title>t</title><meta charset=utf-8><link rel=canonical href=/a></html>",
      "no <head> tag, and link[rel=canonical], meta, title parse outside the head");
  // No head tag, yet the title still parses into the implied head, so nothing is lost and the page
  // passes.
  add("HT-005", "<!DOCTYPE html><html><title>t</title><body>" + P + "</body></html>", "");
  add("HT-006", "<!DOCTYPE html><html><head><title>t</title></head>" + P + "</html>", "no <body> tag");
  add("HT-006", doc("", P), "");
  // The parsed value is lower-cased, so NO is matched and reported as "no".
  add("HT-007", doc(viewport("width=device-width, user-scalable=NO"), P), "user-scalable=no");
  add("HT-007", doc(viewport("user-scalable=0"), P), "user-scalable=0");
  // Just "no" and "0" count as forbidding zoom; "false" passes.
  add("HT-007", doc(viewport("user-scalable=false"), P), "");
  add("HT-007", doc(viewport("user-scalable=1"), P), "");
  add("HT-007", doc("", P), "");

  // Viewport.
  add("HT-008", doc(viewport("width=device-width, maximum-scale=1"), P), "maximum-scale=1");
  // Limits from 2 up to but not including 5 are findings for review. The next cases pin the edges:
  // 2 is for review, 1.99 is a plain finding, 5 passes.
  add("HT-008", doc(viewport("maximum-scale=3"), P), "maximum-scale=3 (zoom limited below 5x: axe best practice) [review]");
  add("HT-008", doc(viewport("maximum-scale=2"), P), "maximum-scale=2 (zoom limited below 5x: axe best practice) [review]");
  add("HT-008", doc(viewport("maximum-scale=1.99"), P), "maximum-scale=1.99");
  // A leading plus sign is accepted as part of the number and kept in the quoted value.
  add("HT-008", doc(viewport("maximum-scale=+1.5"), P), "maximum-scale=+1.5");
  add("HT-008", doc(viewport("maximum-scale=5"), P), "");
  add("HT-008", doc(viewport("maximum-scale=10"), P), "");
  // Infinity and nan are read as numbers, so they are not reported as malformed, and neither
  // counts as a limit below 5.
  add("HT-008", doc(viewport("maximum-scale=Infinity"), P), "");
  add("HT-008", doc(viewport("maximum-scale=nan"), P), "");
  add("HT-008", doc(viewport("maximum-scale=yes"), P), "maximum-scale=yes is not a number");
  add("HT-008", doc(viewport("maximum-scale="), P), "maximum-scale= is not a number");
  add("HT-009", doc(viewport("width=device-width") + viewport("maximum-scale=1"), P), "2 viewport meta tags");
  add("HT-009", doc(viewport("width=device-width"), P), "");
  // With two viewport tags the scale rule reads the first one, so the maximum-scale in the second
  // is left to HT-009.
  add("HT-008", doc(viewport("width=device-width") + viewport("maximum-scale=1"), P), "");
  // These two rules want the literal lower-case "width=", so a capital letter or a space before
  // the equals sign counts as missing.
  for (const char* c : {"Width=device-width", "width = device-width"}) {
    add("HT-010", doc(viewport(c), P), "no viewport meta with width=");
    add("HT-011", doc(viewport(c), P), "viewport without width=");
  }
  add("HT-012", doc(viewport("width = device-width"), P), "");
  add("HT-010", doc("", P), "no viewport meta with width=");
  add("HT-011", doc("", P), "");
  // HT-010 looks at every viewport tag of the page: the width in the second one is enough.
  add("HT-010", doc(viewport("initial-scale=1") + viewport("width=device-width"), P), "");
  // The value is reported in lower case, so PX becomes px.
  add("HT-012", doc(viewport("width=1024PX"), P), "viewport width=1024px");
  add("HT-012", doc(viewport("width=1024.5"), P), "viewport width=1024.5");
  // Digits must follow the decimal point; "1024.px" is not taken for a fixed width.
  add("HT-012", doc(viewport("width=1024.px"), P), "");
  add("HT-012", doc(viewport("width=device-width"), P), "");
  // A viewport tag with empty content is present but holds no keys. The rules for a missing key
  // report it, while those that judge a value have nothing to judge. With no tag at all, HT-011
  // and HT-013 pass.
  add("HT-013", doc(viewport(""), P), "viewport without initial-scale");
  add("HT-011", doc(viewport(""), P), "viewport without width=");
  add("HT-012", doc(viewport(""), P), "");
  add("HT-014", doc(viewport(""), P), "");
  add("HT-015", doc(viewport(""), P), "");
  add("HT-013", doc("", P), "");
  add("HT-013", doc(viewport("width=device-width, initial-scale=1"), P), "");
  add("HT-014", doc(viewport("initial-scale=1.0"), P), "");
  add("HT-014", doc(viewport("initial-scale=0.5"), P), "initial-scale=0.5 (below 1)");
  // Above 1 is a finding for review, below 1 a plain one, and 1.0 equals 1.
  add("HT-014", doc(viewport("initial-scale=2"), P), "initial-scale=2 (above 1: the page opens zoomed in) [review]");
  add("HT-014", doc(viewport("initial-scale=nan"), P), "");
  add("HT-014", doc(viewport("initial-scale=one"), P), "initial-scale=one is not a number");
  add("HT-015", doc(viewport("minimum-scale=1"), P), "minimum-scale=1 on a page that is not AMP");
  // Each spelling marks the page as AMP: a bare attribute, one with a value, and the lightning
  // sign.
  add("HT-015", doc(viewport("minimum-scale=1"), P, " amp"), "");
  add("HT-015", doc(viewport("minimum-scale=1"), P, " amp=\"yes\""), "");
  add("HT-015", doc(viewport("minimum-scale=1"), P, " \u26A1"), "");
  add("HT-015", doc("", P), "");

  // Language, lists and presentational elements.
  add("HT-017", doc("", P), "<html> has no lang attribute");
  add("HT-022", doc("", P), "");
  add("HT-023", doc("", P), "");
  add("HT-017", doc("", P, " lang=\"  \""), "<html> has an empty lang attribute");
  add("HT-022", doc("", P, " lang=\"  \""), "");
  add("HT-017", doc("", P, " lang=\"en\""), "");
  add("HT-022", doc("", P, " lang=\" en_US \""), "<html lang=\" en_US \"> is not a valid language tag");
  add("HT-022", doc("", P, " lang=\"en-US\""), "");
  // Spaces, case and region are put aside before the comparison, leaving "en" on both sides.
  add("HT-023", doc("", P, " lang=\" en-US \" xml:lang=\"EN\""), "");
  add("HT-023", doc("", P, " lang=\"en\" xml:lang=\"de\""), "lang=en, xml:lang=de: different base languages");
  add("HT-023", doc("", P, " lang=\"en\" xml:lang=\"\""), "");
  // The underscore makes the first value invalid, so the two are not compared.
  add("HT-023", doc("", P, " lang=\"en_GB\" xml:lang=\"de\""), "");
  add("HT-018", doc("", "<div role=\"list\"><li>a</li><li>b</li></div>"), "");
  // The list and the menu accept their items; the two in the plain div are counted.
  add("HT-018", doc("", "<div><li>a</li><li>b</li></div><ul><li>c</li></ul><menu><li>d</li></menu>"),
      "2 <li> outside ul, ol or menu");
  add("HT-019", doc("", "<ul role=\"tablist\"><div>t</div></ul>"), "");
  add("HT-019", doc("", "<ul role=\"list\"><div>t</div></ul>"), "<ul> directly holds <div>");
  add("HT-019", doc("", "<ul><li>a</li><div>t</div></ul>"), "<ul> directly holds <div>");
  // An empty role differs from no role: the list is skipped just as with tablist.
  add("HT-019", doc("", "<ul role=\"\"><div>t</div></ul>"), "");
  // Line breaks and spaces between items are not text of the list's own.
  add("HT-019", doc("", "<ol>\n <li>a</li>\n <script>x()</script> <template><p>t</p></template>\n</ol>"), "");
  // The comment node is passed over, and the word after it is what gets reported.
  add("HT-019", doc("", "<ul><li>a</li><!-- c --> word</ul>"), "<ul> directly holds text");
  // Both lists are at fault; the earlier one gives the detail.
  add("HT-019", doc("", "<ol>lead<li>a</li></ol><ul><span>s</span></ul>"), "<ol> directly holds text");
  add("HT-020", "<!DOCTYPE html><html><head></head><body aria-hidden=\"TRUE\">" + P + "</body></html>", "");
  add("HT-020", "<!DOCTYPE html><html><head></head><body aria-hidden=\"true\">" + P + "</body></html>",
      "aria-hidden=true on <body>");
  add("HT-021", doc("", "<blink>a</blink><p><blink>b</blink></p>"), "2 <blink> elements");
  add("HT-024", doc("", "<marquee>a</marquee>"), "1 <marquee> elements");
  add("HT-024", doc("", P), "");

  // Tables.
  add("HT-025", doc("", table(2, 2)), "");
  add("HT-026", doc("", table(2, 2)), "");
  add("HT-030", doc("", table(2, 2)), "");
  // An empty headers attribute splits into no tokens, so it names nothing that could be missing.
  add("HT-025", doc("", "<table><tr><th id=a>A</th><td headers=\"\">x</td></tr></table>"), "");
  // The double space yields no empty token, and an id on an element other than a cell, here the
  // span, is accepted. Of the two unknown names "zz" and "yy", the first is reported.
  add("HT-025", doc("", "<table><caption><span id=s>c</span></caption><tr><th id=a>A</th>"
                        "<td headers=\"a  s\">x</td><td headers=\"a zz yy\">y</td></tr></table>"),
      "headers=\"zz\" names no cell of the same table");
  add("HT-025", doc("", "<p id=out>o</p><table><tr><td headers=\"out\">x</td></tr></table>"),
      "headers=\"out\" names no cell of the same table");
  // Ids are collected from everything below the table, nested tables included, so an outer cell
  // may name an inner one.
  add("HT-025", doc("", "<table><tr><th id=outer>O</th><td headers=\"inner\"><table><tr><th id=inner>I</th>"
                        "</tr></table></td></tr></table>"),
      "");
  // The reverse direction fails. From the outer table the name resolves, but the inner table is
  // judged on its own too, and "outer" is not among its ids.
  add("HT-025", doc("", "<table><tr><th id=outer>O</th><td><table><tr><td headers=\"outer\">I</td>"
                        "</tr></table></td></tr></table>"),
      "headers=\"outer\" names no cell of the same table");
  add("HT-026", doc("", "<table role=\"presentation\"><tr><th>a</th></tr></table><table role=\"none\"><tr><th>b</th></tr></table>"), "");
  // Roles are compared exactly, so the capital P leaves this table to be judged as a data table.
  add("HT-026", doc("", "<table role=\"Presentation\"><tr><th>a</th></tr></table>"), "a table with header cells and no data cells");
  // The cell that wraps the inner table is itself a data cell of the outer one, and the inner
  // table has no header cells.
  add("HT-026", doc("", "<table><tr><th>a</th></tr><tr><td><table><tr><td>n</td></tr></table></td></tr></table>"), "");
  // The size limits, each missed by one: three rows are too few and three columns too narrow. Four
  // by four is the smallest table judged.
  add("HT-030", doc("", table(3, 8)), "");
  add("HT-030", doc("", table(4, 3)), "");
  add("HT-030", doc("", table(4, 4)), "a 4-row table with no header cells");
  // Rows are counted across thead, tbody and tfoot, 1 + 2 + 1 = 4, and the widest row alone
  // decides the width, here 4.
  add("HT-030", doc("", "<table><thead>" + row(4) + "</thead><tbody>" + row(2) + row(2) + "</tbody><tfoot>" + row(1) +
                        "</tfoot></table>"),
      "a 4-row table with no header cells");
  // Large enough and without headers, but no cell holds text, so it does not count as a data
  // table.
  add("HT-030", doc("", "<table>" + row(4, "<td> </td>") + row(4, "<td></td>") + row(4, "<td></td>") + row(4, "<td></td>") +
                        "</table>"),
      "");
  // A header role may sit on the cell itself or, as in the next case, on an element inside it.
  add("HT-030", doc("", table(4, 4, "<tr><td role=\"columnheader\">h</td></tr>")), "");
  add("HT-030", doc("", table(4, 4, "<tr><td><span role=\"rowheader\">h</span></td></tr>")), "");
  add("HT-030", doc("", table(4, 4, "<thead><tr><th>h</th></tr></thead>")), "");
  // The role's case does not match, so no header is found. The extra row raises the count from 4
  // to 5.
  add("HT-030", doc("", table(4, 4, "<tr><td role=\"ColumnHeader\">h</td></tr>")), "a 5-row table with no header cells");
  add("HT-030", doc("", table(4, 4, "<tr><td><form><input></form></td></tr>")), "");
  // Neither table qualifies: the outer one contains a table and the inner one lies within one.
  add("HT-030", doc("", "<table><tr><td>" + table(4, 4) + "</td></tr></table>"), "");
  add("HT-030", doc("", table(5, 4) + table(6, 4)), "a 5-row table with no header cells");

  // Doctype, frames and obsolete markup.
  add("HT-034", doc("<title>t</title>", P), "");
  // Text alone gives the scan no structural events, which is what this message rests on.
  add("HT-034", "Just some text, no markup at all", "no <html>, <head> or <body> could be built");
  add("HT-034", "<!DOCTYPE html><html><head><div>x</div><title>t</title></head><body></body></html>",
      "title, meta or canonical parse outside <head>: title");
  // An inline icon names itself with an SVG <title>; a <title> that breaks
  // out of the SVG, or one after it ends, is the page's HTML title again.
  add("HT-034", doc("<title>t</title>", "<svg><title>Search</title><path d=\"M0\"/></svg>" + P), "");
  add("HT-034", doc("<title>t</title>", "<math><mi>x</mi><title>m</title></math>" + P), "");
  // An SVG desc is an HTML integration point: a title inside it is an HTML title, unlike one
  // directly under svg.
  add("HT-034", doc("<title>t</title>", "<svg><desc><title>inside desc</title></desc></svg>" + P),
      "title, meta or canonical parse outside <head>: title");
  add("HT-034", doc("<title>t</title>", "<svg><title>icon</title></svg><title>again</title>" + P),
      "title, meta or canonical parse outside <head>: title");
  // A paragraph start tag closes the svg, so the title after it is back in HTML.
  add("HT-034", doc("<title>t</title>", "<svg><p>out</p><title>after p</title></svg>" + P),
      "title, meta or canonical parse outside <head>: title");
  // A page of a few KB nested past the tree's deepest level says so; one
  // that stays within it says nothing. With SEO elements outside the head
  // the page says both.
  const std::string capped =
      "elements nested more than 512 levels deep: the checks read each deeper one as the next child of the element "
      "at level 511, as browsers do";
  // Wraps the filler paragraph in that many divs. With html, body and the paragraph itself, 500
  // divs make 503 levels, which stays below the cap of 512; 600 go past it.
  auto nest = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) open += "<div>", close += "</div>";
    return open + P + close;
  };
  add("HT-034", doc("<title>t</title>", nest(600)), capped);
  add("HT-034", doc("<title>t</title>", nest(500)), "");
  add("HT-034", "<!DOCTYPE html><html><head><div>x</div><title>t</title></head><body>" + nest(600) + "</body></html>",
      "title, meta or canonical parse outside <head>: title; " + capped);
  add("HT-035", "stray <html><head><title>t</title></head><body>" + P + "</body></html>", "content before <html>");
  // There is text but no <html> tag for it to come before, so the rule does not apply.
  add("HT-035", "stray text and no html tag", "");
  add("HT-036", doc("", P), "");
  add("HT-036", "<html><head></head><body>" + P + "</body></html>", "no doctype");
  add("HT-036", "hello <!DOCTYPE html><html><body>" + P + "</body></html>",
      "doctype after text, which the browser ignores: quirks mode");
  add("HT-036", "<p>x</p><!DOCTYPE html><html><body>" + P + "</body></html>",
      "doctype after <p>, which the browser ignores: quirks mode");
  // The first 60 characters end inside the system identifier, right after its opening quote and
  // "ht"; the ellipsis shows that more follows.
  add("HT-036",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">"
      "<html><body>" + P + "</body></html>",
      "doctype puts the page in limited-quirks mode: <!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" \"ht\u2026>");
  // The public identifier alone fills the 60 characters: the ellipsis says
  // the system identifier that selects limited-quirks mode follows.
  add("HT-036",
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
      "<html><body>" + P + "</body></html>",
      "doctype puts the page in limited-quirks mode: <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\u2026>");
  // The same public identifier without a system identifier gives quirks mode. This declaration is
  // exactly 60 characters long, so it is quoted whole, without an ellipsis.
  add("HT-036", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><body>" + P + "</body></html>",
      "doctype puts the page in quirks mode: <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  // The frame tags are reported before any iframe is looked at, sorted by name.
  add("HT-037", "<!DOCTYPE html><html><head></head><frameset><frame src=/a><noframes>Some text</noframes></frameset></html>",
      "uses frame, frameset, noframes");
  // A single visible text is enough for the page to have content of its own.
  add("HT-037", doc("", "<p>One word</p><iframe src=/x></iframe>"), "");
  const std::string only = "no text of its own: the page's content is only in an iframe of the same site (";
  add("HT-037", doc("", "<iframe src=\"/content\"></iframe>"), only + "/content)");
  // Each frame is ruled out for one reason: noscript, the hidden attribute whatever its value, a
  // hiding style despite case and spaces, a size of at most one pixel, another site, or an empty
  // src.
  for (const char* hidden : {"<noscript><iframe src=/a></iframe></noscript>", "<iframe hidden src=/a></iframe>",
                             "<iframe hidden=\"false\" src=/a></iframe>", "<iframe style=\"Display : None\" src=/a></iframe>",
                             "<iframe style=\"VISIBILITY: hidden\" src=/a></iframe>", "<iframe width=\" 0px \" src=/a></iframe>",
                             "<iframe height=\"1\" src=/a></iframe>", "<iframe src=\"https://other.test/a\"></iframe>",
                             "<iframe src=\"\"></iframe>"})
    add("HT-037", doc("", hidden), "");
  // Two pixels is the smallest size in whole pixels that passes the size test, and a subdomain
  // counts as the page's site.
  add("HT-037", doc("", "<iframe width=\"2\" src=\"https://cdn.site.test/a\"></iframe>"),
      only + "https://cdn.site.test/a)");
  // The source is cut to 80 characters: 22 up to and including the slash after the host, then 58
  // of the 90 x's.
  add("HT-037", doc("", "<iframe src=\"https://www.site.test/" + std::string(90, 'x') + "\"></iframe>"),
      only + "https://www.site.test/" + std::string(58, 'x') + ")");
  // The match runs one way. This page's site is shop.site.test, and a frame on the parent domain
  // site.test is neither that host nor below it; the next case swaps the two and is reported.
  v.push_back({"HT-037", doc("", "<iframe src=\"https://site.test/a\"></iframe>"), "", {}, "", "https://www.shop.site.test/p"});
  v.push_back({"HT-037", doc("", "<iframe src=\"https://shop.site.test/a\"></iframe>"), only + "https://shop.site.test/a)",
               {}, "", "https://www.site.test/p"});
  // The rendered page takes precedence over the raw one. Here rendering adds text and clears the
  // page; in the next case the raw text is gone after rendering and just the iframe remains.
  v.push_back({"HT-037", doc("", "<iframe src=\"/raw\"></iframe>"), "", {}, doc("", "<p>Rendered text</p>")});
  v.push_back({"HT-037", doc("", P), only + "/app) after rendering", {}, doc("", "<iframe src=\"/app\"></iframe>")});
  // Names in a comment and a processing instruction are not elements.
  add("HT-040", doc("", "<!-- center font --><?php echo 1 ?>" + P), "");
  add("HT-040", doc("", "<center>a</center><font>b</font><center>c</center><tt>d</tt>"), "obsolete elements: center, font, tt");
  // Obsolete elements are found in the head as well as at any depth in the body.
  add("HT-040", doc("<noframes>n</noframes>", "<div><p><big>a</big></p><ul><li><strike>b</strike></li></ul></div>"),
      "obsolete elements: big, noframes, strike");
  add("HT-042", doc("", "<img src=\"  \" alt=x>"), "1 empty src attributes, first on <img>");
  add("HT-042", doc("", "<img alt=x><script></script>"), "");
  // The script in the head comes first in document order. The video and the input also count,
  // which makes three; the image has a real source.
  add("HT-042", doc("<script src=\"\"></script>", "<img src=\"a.png\"><video src=\"\"></video><input type=image src=\" \">"),
      "3 empty src attributes, first on <script>");
  return v;
}

// The default URL comes from the case's position, and both the writer and the checker of the pages
// use this function, so the two agree.
std::string url_of(const Case& k, size_t i) { return k.url.empty() ? "https://site.test/c" + std::to_string(i) : k.url; }

// Writes the crawl once for the suite. The path is held by pointer because it must last from the
// suite's set-up to its tear-down.
class Rules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(vekra_test::fresh_dir("mo_rules"));
    vekra_test::CrawlFixture f(*folder_, "https://site.test/");
    auto all = cases();
    for (size_t i = 0; i < all.size(); ++i) {
      vekra_test::FixturePage p;
      p.url = url_of(all[i], i);
      p.body = all[i].html;
      p.headers = all[i].headers;
      // Left unset otherwise, so that the frames rule falls back to the raw HTML rather than
      // finding an empty rendered page.
      if (!all[i].rendered.empty()) p.rendered = all[i].rendered;
      f.page(p);
    }
    f.finish();
  }
  // Frees the path object; it does not delete the folder on disk.
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path* folder_;
};
std::filesystem::path* Rules::folder_ = nullptr;

TEST_F(Rules, EachCaseInOneRunOfTheGroup) {
  base::Crawl c(*folder_);
  std::map<std::string, base::CheckResult> by_id;
  // Verdicts are resolved to results once per rule, then looked up for each case.
  for (const auto& [id, v] : mo::run(c)) by_id[id] = base::resolve(v, id);
  auto all = cases();
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& k = all[i];
    std::string url = url_of(k, i);
    // Without this stop, the lookup below would create an empty result for an unknown rule, and
    // cases that expect a pass would succeed by accident.
    ASSERT_TRUE(by_id.count(k.rule)) << k.rule;
    // Stays empty when the rule has no finding for this URL, which is how a pass is written in the
    // table. Findings of the same rule on other cases' pages are ignored.
    std::string got;
    for (const auto& f : by_id[k.rule].findings)
      if (f.url == url) got = f.detail + (f.severity ? " [" + *f.severity + "]" : "");
    EXPECT_EQ(got, k.expect) << "case " << i << " " << k.rule << " on " << k.html.substr(0, 300);
  }
  // Every page is judged by every page rule, except HT-010 (indexable
  // pages only, here all of them) and the icon rule.
  for (const auto& [id, r] : by_id)
    if (id != "HT-041" && id != "HT-010") {
      // A rule that dropped pages would still satisfy the cases that expect a pass; this count
      // catches it.
      EXPECT_EQ(r.pages_judged, static_cast<int64_t>(all.size())) << id;
    }
}

// The table rules that read the element list against the XPath queries
// they stand for, over generated tables: nested, with header and data cells
// in any mix, layout roles in either case, cells naming headers by ids of
// their own table, of another or of none.
namespace {

// The plain XPath form of header_only, with the same wording, so that the two answers can be
// compared as strings.
std::string old_header_only(const base::Document& d) {
  for (base::Node table : base::xpath(d, "//table[not(@role='presentation') and not(@role='none')]"))
    if (!base::xpath(table, ".//th").empty() && base::xpath(table, ".//td").empty())
      return "a table with header cells and no data cells";
  return "";
}

// Queries every table without the shortcut that headers_attr takes on pages where no cell has a
// headers attribute. Which token is reported first must agree too, since the detail names it.
std::string old_headers_attr(const base::Document& d) {
  for (base::Node table : base::xpath(d, "//table")) {
    auto cells = base::xpath(table, ".//td[@headers] | .//th[@headers]");
    if (cells.empty()) continue;
    auto id_list = base::xpath_strings(table, ".//*[@id]/@id");
    std::set<std::string> ids(id_list.begin(), id_list.end());
    for (base::Node cell : cells)
      for (const auto& token : core::text::split(cell.get("headers").value_or("")))
        if (!ids.count(token)) return "headers=\"" + token + "\" names no cell of the same table";
  }
  return "";
}

}  // namespace

TEST(Tables, ElementListRulesAnswerAsTheirQueries) {
  // A fixed seed makes each run generate the same pages, so a failure can be repeated. The
  // arithmetic wraps at 32 bits by design, and the low 8 bits, which repeat soonest in such a
  // generator, are dropped.
  uint32_t seed = 41;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  // The capitalised role must not count as a layout role, as the queries compare exactly.
  const char* roles[] = {"", " role=\"presentation\"", " role=\"none\"", " role=\"Presentation\"", " role=\"grid\""};
  const char* ids[] = {"", " id=a", " id=b"};
  // Half the picks carry no attribute. "b c" names an id that no element is ever given, so it is
  // at fault wherever its cell is judged, and the empty value names nothing.
  const char* refs[] = {"", "", "", " headers=\"a\"", " headers=\"b c\"", " headers=\"\""};
  // Counts the pages with a finding per rule, so that the test cannot pass by comparing empty
  // answers.
  size_t found[2] = {0, 0};
  for (size_t round = 0; round < 3000; ++round) {
    std::string html;
    int open = 0;
    // Between 2 and 15 pieces per page, since the remainder runs from 0 to 13.
    for (size_t n = 2 + next() % 14; n > 0; --n) {
      switch (next() % 7) {
        case 0:
          html += std::string("<table") + roles[next() % 5] + "><tr>";
          ++open;
          break;
        case 1:
          // An end tag is written just when a table is open, which keeps `open` from going
          // negative.
          if (open) html += "</tr></table>", --open;
          break;
        case 2:
        case 3:
          // Cells may also come up with no table open; the comparison still holds, as both sides
          // read the same parsed tree.
          html += std::string("<th") + ids[next() % 3] + refs[next() % 6] + ">h</th>";
          break;
        case 4:
        case 5:
          html += std::string("<td") + ids[next() % 3] + refs[next() % 6] + ">d</td>";
          break;
        default:
          html += std::string("<p") + ids[next() % 3] + ">p</p>";
      }
    }
    // Closes what is still open, so that the generated markup ends before the rest of the page.
    for (; open; --open) html += "</tr></table>";
    const auto d = vekra_crawl::parse_html(doc("", html));
    const std::string want[2] = {old_header_only(d), old_headers_attr(d)};
    // Both tests ignore the URL and need no crawl, so they can be called directly on the parsed
    // document.
    const std::string got[2] = {mo::header_only()("https://site.test/", &d).detail,
                                mo::headers_attr()("https://site.test/", &d).detail};
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(got[k], want[k]) << k << " " << html;
      found[k] += !want[k].empty();
    }
  }
  // At least 101 of the 3000 pages must have given a finding for each rule.
  EXPECT_GT(found[0], 100u);
  EXPECT_GT(found[1], 100u);
}

// Pages nested far deeper than any call stack would allow are judged, on
// the tree a browser would make of them.
TEST(DeepPages, EveryRuleJudgesAPageOfAHundredThousandNestedElements) {
  auto dir = vekra_test::fresh_dir("mo_deep");
  vekra_test::CrawlFixture f(dir, "https://site.test/");
  const int depth = 100000;
  std::string body;
  body.reserve(depth * 11 + 200);
  // Spans at even and divs at odd positions; the closing loop runs backwards so that each end tag
  // meets its own start tag.
  for (int i = 0; i < depth; ++i) body += i % 2 ? "<div>" : "<span>";
  // The elements to be judged sit at the very bottom, so a rule has to reach the full depth to see
  // them.
  body += "<center>deep</center><li>item</li><ul><li>a</li><div>b</div></ul>";
  for (int i = depth - 1; i >= 0; --i) body += i % 2 ? "</div>" : "</span>";
  f.page({.url = "https://site.test/deep", .body = doc("<title>Deep</title>", body, " lang=\"en\"")});
  f.finish();
  base::Crawl c(dir);
  std::map<std::string, base::CheckResult> by_id;
  for (const auto& [id, v] : mo::run(c)) by_id[id] = base::resolve(v, id);
  // Returns the first finding's detail, or an empty string for a pass. It also checks that the
  // page could be judged; the icon rule is the exception, as the crawl's start page is not stored
  // here.
  auto detail = [&](const char* id) {
    const auto& r = by_id[id];
    EXPECT_EQ(r.pages_not_checkable, id == std::string("HT-041") ? 1 : 0) << id;
    return r.findings.empty() ? std::string() : r.findings[0].detail;
  };
  EXPECT_EQ(detail("HT-040"), "obsolete elements: center");
  // Past the tree's deepest level each element is placed at that level, as
  // browsers place it: the list's item and div are the list's siblings.
  EXPECT_EQ(detail("HT-018"), "2 <li> outside ul, ol or menu");
  // The list has no children left once its item and div have become its siblings, so it has
  // nothing to report. The item now has no list as its parent, which makes it the second one
  // counted above.
  EXPECT_EQ(detail("HT-019"), "");
  EXPECT_EQ(detail("HT-036"), "");
  EXPECT_EQ(detail("HT-041"), "");
  EXPECT_EQ(detail("HT-034"), base::depth_capped_note());
}

// The home page's icon: one crawl per case, with its start URL, robots.txt
// and responses.
struct IconCase {
  // Also names the case's own crawl folder, so names must differ.
  std::string name;
  std::string start;
  std::string home_head;
  std::vector<vekra_test::FixturePage> more;
  std::string robots;
  // The page that carries the finding and its detail.
  std::string expect_url, expect;  // none: pass
  int judged = 1, not_checkable = 0;
};

TEST(Favicon, Cases) {
  const std::string S = "https://site.test/";
  auto icon = [](const std::string& rel, const std::string& href) {
    return "<link rel=\"" + rel + "\" href=\"" + href + "\">";
  };
  auto png = [](const std::string& u, int status = 200) {
    return vekra_test::FixturePage{.url = u, .status = status, .ctype = "image/png", .body = "PNG"};
  };
  // Closes one folder to the image crawler alone, so the cases show which user agent the rule asks
  // for.
  const std::string shut = "User-agent: Googlebot-Image\nDisallow: /icons/\n";
  // mask-only: a mask icon does not count, nor does an icon link without href. second-broken: rel
  // is read in any case, and a good first icon does not excuse a broken second. broken-and-shut:
  // the error status is reported ahead of the robots.txt block. shut-elsewhere: the site's
  // robots.txt does not govern another host. unstored: an icon with no stored response gives no
  // finding.
  const std::vector<IconCase> cases = {
      {"no-start", "", icon("icon", "/i.png"), {}, "", "", "", 0, 1},
      {"no-icon", S, "", {}, "", S, "no rel=icon or apple-touch-icon link on the home page"},
      {"mask-only", S, icon("mask-icon", "/i.svg") + "<link rel=\"icon\">", {}, "", S,
       "no rel=icon or apple-touch-icon link on the home page"},
      {"shortcut", S, icon("shortcut icon", "/icons/a.png"), {png(S + "icons/a.png")}, "", "", ""},
      {"second-broken", S, icon("ICON", "/a.png") + icon("apple-touch-icon", "/b.png"),
       {png(S + "a.png"), png(S + "b.png", 404)}, "", S, "favicon https://site.test/b.png returns 404"},
      {"broken-and-shut", S, icon("icon", "/icons/a.png"), {png(S + "icons/a.png", 410)}, shut, S,
       "favicon https://site.test/icons/a.png returns 410"},
      {"shut", S, icon("apple-touch-icon-precomposed", "/icons/a.png"), {}, shut, S,
       "favicon https://site.test/icons/a.png is disallowed for Googlebot-Image by robots.txt"},
      {"shut-elsewhere", S, icon("icon", "https://cdn.test/icons/a.png"), {}, shut, "", ""},
      {"unstored", S, icon("icon", "/never-fetched.png"), {png(S + "empty-status.png", 0)}, "", "", ""},
  };
  for (const auto& k : cases) {
    auto dir = vekra_test::fresh_dir("mo_icon_" + k.name);
    vekra_test::CrawlFixture f(dir, k.start);
    if (!k.robots.empty()) f.setting("robots_txt", k.robots);
    // The home page is stored in every case, even with no start URL, so no-start shows that the
    // rule does not guess the home page.
    f.page({.url = S, .body = doc("<title>Home</title>" + k.home_head, P)});
    for (const auto& p : k.more) f.page(p);
    f.finish();
    base::Crawl c(dir);
    base::CheckResult r = mo::favicon(c);
    // A pass and a page that could not be checked both have no findings; these two counts tell
    // them apart.
    EXPECT_EQ(r.pages_judged, k.judged) << k.name;
    EXPECT_EQ(r.pages_not_checkable, k.not_checkable) << k.name;
    if (k.expect.empty()) {
      EXPECT_TRUE(r.findings.empty()) << k.name << ": " << (r.findings.empty() ? "" : r.findings[0].detail);
    } else {
      // Stops before the element is read when there is no finding.
      ASSERT_EQ(r.findings.size(), 1u) << k.name;
      EXPECT_EQ(r.findings[0].url, k.expect_url) << k.name;
      EXPECT_EQ(r.findings[0].detail, k.expect) << k.name;
    }
  }
}

// The icon is looked for on the page where the redirects end, and the finding carries that page's
// URL rather than the start URL.
TEST(Favicon, TheEndOfTheStartUrlsRedirectChain) {
  const std::string S = "https://site.test/";
  auto build = [&](const std::string& name, const std::string& target, const std::string& ctype) {
    auto dir = vekra_test::fresh_dir(name);
    // The start URL has no trailing slash while the stored page has one, so the lookup must treat
    // the two as the same address. Two redirects follow before the target.
    vekra_test::CrawlFixture f(dir, "http://site.test");
    f.page({.url = "http://site.test/", .status = 301, .redirect_to = S});
    f.page({.url = S, .status = 302, .redirect_to = target});
    f.page({.url = target, .ctype = ctype, .body = doc("<title>Home</title>", P)});
    f.finish();
    return dir;
  };
  {
    // The final page is HTML without an icon link, so the one finding belongs to it.
    base::Crawl c(build("mo_icon_chain", S + "en/", "text/html"));
    auto r = mo::favicon(c);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].url, S + "en/");
  }
  {
    // A chain that ends in a PDF leaves no HTML to search, so the result is "not checkable" with
    // its need stated, not a missing icon.
    base::Crawl c(build("mo_icon_chain_pdf", S + "home.pdf", "application/pdf"));
    auto r = mo::favicon(c);
    EXPECT_EQ(r.pages_not_checkable, 1);
    EXPECT_EQ(r.needs, "raw HTML of the home page");
  }
}

}  // namespace
