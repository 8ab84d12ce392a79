// The header and markup tests of the security group, case by case on pages
// of one fixture crawl, and the site-level rules on small crawls.
#include <gtest/gtest.h>

#include "checks/redirects/redirects.h"
#include "checks/security/rules.h"
#include "checks/security/security.h"
#include "checks/security/tables.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace sec = checks::security;
using checks::base::Crawl;
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace {

// One row becomes one stored page. The want text is compared with the whole detail of the verdict,
// and an empty want means that the rule passes.
struct HeaderCase {
  const char* rule;
  Headers headers;
  std::string body;
  std::string want;
};

// Any id without a line of its own falls through to ctype, so a new header rule needs its line
// here before rows for it are added; otherwise those rows would run against the content type rule.
sec::UrlFn header_rule(Crawl& c, std::string_view id) {
  if (id == "SE-001") return sec::se001(c);
  if (id == "SE-004") return sec::leaks(c);
  if (id == "SE-005") return sec::referrer(c);
  if (id == "SE-006") return sec::hsts(c);
  if (id == "SE-007") return sec::nosniff(c);
  if (id == "SE-008") return sec::frame(c);
  if (id == "SE-009") return sec::xss(c);
  if (id == "SE-016") return sec::coop(c);
  if (id == "SE-017") return sec::trusted_types(c);
  return sec::ctype(c);
}

// Carries no meta element, so with this body the verdict rests on the headers of the row alone.
const std::string HTML = "<html><head></head><body>x</body></html>";

// All rows are stored in one crawl first and judged afterwards. Each page's address holds its row
// index, which keeps the rows apart even when their headers and bodies are the same.
TEST(SecurityHeaders, CasesOfEachRule) {
  // Delivers the policy through the markup only; the row that uses it sends no headers, which
  // shows that a meta element satisfies SE-001.
  const std::string meta_csp = "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">"
                               "</head><body>x</body></html>";
  // Several rows fix how repeated or odd values are read. For Referrer-Policy the last known word
  // wins, so "unsafe-url, bogus" is still reported and "unsafe-url, no-referrer" passes. For
  // nosniff the first word decides. Of two Strict-Transport-Security headers the first is judged,
  // although the second has a max-age. A blank policy header counts as none, and a policy meta
  // inside an HTML comment still counts. The long X-Powered-By row shows the cut of the whole
  // detail: 14 characters of label plus 146 of value make 160.
  const std::vector<HeaderCase> cases = {
      {"SE-001", {{"content-security-policy", "  "}}, HTML, "no Content-Security-Policy header"},
      {"SE-001",
       {{"Content-Security-Policy-Report-Only", "default-src 'self'"}},
       HTML,
       "no Content-Security-Policy header (only Report-Only)"},
      {"SE-001", {{"Content-Security-Policy", "default-src 'self'"}}, HTML, ""},
      {"SE-001", {}, meta_csp, ""},
      {"SE-001", {}, "<!-- <meta http-equiv='content-security-policy' content=x> --><p>x</p>", ""},
      {"SE-001",
       {},
       "<meta http-equiv=\"Content-Security-Policy-Report-Only\" content=x><p>x</p>",
       "no Content-Security-Policy header"},
      {"SE-004", {{"Server", "cloudflare"}}, HTML, ""},
      {"SE-004", {{"Server", "nginx/1.25.3"}}, HTML, "Server: nginx/1.25.3"},
      {"SE-004",
       {{"Server", "Apache 2.4"}, {"X-Powered-By", "Express"}},
       HTML,
       "Server: Apache 2.4; x-powered-by: Express"},
      {"SE-004", {{"X-Powered-By", std::string(200, 'p')}}, HTML, "x-powered-by: " + std::string(146, 'p')},
      {"SE-005", {{"Referrer-Policy", "no-referrer, unsafe-url"}}, HTML, "Referrer-Policy: unsafe-url"},
      {"SE-005", {{"Referrer-Policy", "unsafe-url, no-referrer"}}, HTML, ""},
      {"SE-005", {{"Referrer-Policy", "unsafe-url, bogus"}}, HTML, "Referrer-Policy: unsafe-url"},
      {"SE-005", {}, "<meta name=\"referrer\" content=\"always\"><p>x</p>", "meta referrer: always (unsafe-url)"},
      {"SE-005", {}, "<meta name=\"referrer\" content=\"Unsafe-URL\"><p>x</p>", "meta referrer: Unsafe-URL"},
      {"SE-005", {}, "<meta name=referrer content='unsafe-url'><meta name=referrer content='no-referrer'>", ""},
      {"SE-005", {}, HTML, ""},
      {"SE-006", {}, HTML, "no Strict-Transport-Security header"},
      {"SE-006",
       {{"Strict-Transport-Security", "max-age=0"}},
       HTML,
       "Strict-Transport-Security max-age=0 (tells browsers to forget HSTS for this host)"},
      {"SE-006",
       {{"Strict-Transport-Security", "max-age=000"}},
       HTML,
       "Strict-Transport-Security max-age=0 (tells browsers to forget HSTS for this host)"},
      {"SE-006", {{"Strict-Transport-Security", "max-age=1"}}, HTML, ""},
      {"SE-006", {{"Strict-Transport-Security", "max-age=\"31536000\""}}, HTML, ""},
      {"SE-006",
       {{"Strict-Transport-Security", "includeSubDomains"}, {"Strict-Transport-Security", "max-age=5"}},
       HTML,
       "Strict-Transport-Security without max-age: includeSubDomains"},
      {"SE-007", {{"X-Content-Type-Options", "nosniff, foo"}}, HTML, ""},
      {"SE-007", {{"X-Content-Type-Options", "foo, nosniff"}}, HTML, "no X-Content-Type-Options: nosniff"},
      {"SE-007", {{"X-Content-Type-Options", "  NoSniff "}}, HTML, ""},
      {"SE-007", {}, HTML, "no X-Content-Type-Options: nosniff"},
      {"SE-008", {{"X-Frame-Options", "sameorigin"}}, HTML, ""},
      {"SE-008",
       {{"X-Frame-Options", "ALLOWALL"}},
       HTML,
       "X-Frame-Options: ALLOWALL is not DENY or SAMEORIGIN, and no CSP frame-ancestors"},
      {"SE-008", {{"X-Frame-Options", "DENY"}, {"X-Frame-Options", "ALLOWALL"}}, HTML, ""},
      {"SE-008", {{"X-Frame-Options", "deny, DENY"}}, HTML, ""},
      {"SE-008", {{"Content-Security-Policy", "frame-ancestors *"}}, HTML, ""},
      {"SE-008", {}, HTML, "neither CSP frame-ancestors nor X-Frame-Options"},
      {"SE-009", {{"X-XSS-Protection", "1; mode=block"}}, HTML, "X-XSS-Protection: 1; mode=block"},
      {"SE-009", {{"X-XSS-Protection", "0"}}, HTML, ""},
      {"SE-009", {}, HTML, ""},
      {"SE-016", {{"Cross-Origin-Opener-Policy", "unsafe-none"}}, HTML, ""},
      {"SE-016", {}, HTML, "no Cross-Origin-Opener-Policy header"},
      {"SE-017", {{"Content-Security-Policy", "REQUIRE-TRUSTED-TYPES-FOR \t 'script'"}}, HTML, ""},
      {"SE-017", {}, "<meta http-equiv=content-security-policy content=\"require-trusted-types-for 'script'\">", ""},
      {"SE-017", {}, HTML, "no CSP, so no require-trusted-types-for 'script'"},
      {"SE-017",
       {{"Content-Security-Policy", "default-src 'self'"}},
       HTML,
       "CSP without require-trusted-types-for 'script'"},
      {"SE-017",
       {},
       "<meta http-equiv=content-security-policy content=\"default-src 'self'\">",
       "CSP without require-trusted-types-for 'script'"},
      // The meta elements are found whatever the letter case of their words.
      {"SE-001", {}, "<META HTTP-EQUIV=\"CONTENT-SECURITY-POLICY\" CONTENT=\"default-src 'self'\"><p>x</p>", ""},
      {"SE-005", {}, "<META NAME=\"REFERRER\" CONTENT=\"unsafe-url\"><p>x</p>", "meta referrer: unsafe-url"},
      {"SE-017", {}, "<meta http-equiv=Content-Security-Policy content=\"require-trusted-types-for 'script'\">", ""},
  };
  auto folder = vekra_test::fresh_dir("sec_headers");
  {
    // The inner block ends the fixture's life before Crawl opens the same folder, and finish()
    // comes after the last page has been added.
    vekra_test::CrawlFixture f(folder, "https://sec.test/");
    for (size_t i = 0; i < cases.size(); ++i) {
      vekra_test::FixturePage p;
      p.url = "https://sec.test/h" + std::to_string(i);
      p.body = cases[i].body;
      p.headers = cases[i].headers;
      f.page(p);
    }
    f.finish();
  }
  Crawl c(folder);
  for (size_t i = 0; i < cases.size(); ++i) {
    // The rule is built anew for each row, but all rows share one Crawl, so a verdict that
    // depended on pages read earlier would show up here as a mismatch.
    auto fn = header_rule(c, cases[i].rule);
    EXPECT_EQ(fn("https://sec.test/h" + std::to_string(i)).detail, cases[i].want)
        << cases[i].rule << " case " << i;
  }
}

// Checks the served type against the extension in the address. One closure judges all the pages,
// so it must not carry anything over from one call to the next.
TEST(SecurityHeaders, ContentTypeAgainstTheExtension) {
  struct Case {
    const char* path;
    const char* ctype;
    const char* want;
  };
  // The accepted rows show the tolerance of the rule: a .woff file may be sent as font/woff2 and a
  // .png as image/webp, the extension is read in either letter case, and a query after it is
  // ignored. The reported rows show that the detail keeps the parameters and puts the type in
  // lower case, as UTF-8 becomes utf-8.
  const std::vector<Case> cases = {
      {"/f.woff", "font/woff2", ""},
      {"/a.png", "image/webp", ""},
      {"/a.js", "text/plain; charset=UTF-8", ".js served as text/plain; charset=utf-8"},
      {"/a.svg", "text/xml", ".svg served as text/xml"},
      {"/A.JS", "application/javascript", ""},
      {"/s.css?v=1", "text/css", ""},
  };
  auto folder = vekra_test::fresh_dir("sec_ctype");
  {
    vekra_test::CrawlFixture f(folder, "https://sec.test/");
    for (const auto& k : cases) {
      vekra_test::FixturePage p;
      p.url = std::string("https://sec.test") + k.path;
      p.ctype = k.ctype;
      p.body = "x";
      // The type is given both as the page's own field and as a stored header, with the same
      // value, so the two cannot disagree in these rows.
      p.headers = {{"Content-Type", k.ctype}};
      f.page(p);
    }
    vekra_test::FixturePage bare;
    bare.url = "https://sec.test/none.js";
    bare.ctype = "application/javascript";
    bare.headers = {{"x-other", "1"}};
    f.page(bare);
    f.finish();
  }
  Crawl c(folder);
  auto fn = sec::ctype(c);
  for (const auto& k : cases) EXPECT_EQ(fn(std::string("https://sec.test") + k.path).detail, k.want) << k.path;
  // The fixture adds a content-type header whenever none is given, so the
  // missing header is seen through a crawl without it only; the stored
  // headers of this page carry one.
  EXPECT_EQ(fn("https://sec.test/none.js").detail, "");
}

// The body is only the inside of the body element; the loop below adds the html and body tags
// around it. An empty want again means a pass.
struct MarkupCase {
  const char* rule;
  std::string url;  // relative to https://sec.test/ unless absolute
  std::string body;
  std::string want;
};

// Runs the markup rules on parsed pages. Each row gets a page of its own, so the counts in the
// expected texts cover that row's elements alone.
TEST(SecurityMarkup, CasesOfEachRule) {
  // Made longer than the 80 characters that a finding keeps of an address. The part before the run
  // of letters has 31 characters, so the expected text ends after 49 of the 100 letters. The count
  // and the label in front of the address are not part of that cut.
  const std::string long_cdn = "https://cdn.other.test/lib@1.2/" + std::string(100, 'a') + ".js";
  const std::vector<MarkupCase> cases = {
      {"SE-002", "", "<a href='https://other.test/x' rel='NoFollow OPENER'>x</a>",
       "external link with rel=opener: https://other.test/x"},
      {"SE-002", "",
       "<a href='https://other.test/x' rel='noopener'>x</a><a href='https://other.test/y' rel=noreferrer>y</a>", ""},
      {"SE-002", "", "<a href='/in' rel='opener'>x</a>", ""},
      {"SE-002", "", "<a href='http://[bad' rel='opener'>x</a>", ""},
      // Links are resolved against the page, not its base element.
      {"SE-002", "", "<base href='https://other.test/'><a href='/in' rel='opener'>x</a><a rel='opener'>no href</a>",
       ""},
      {"SE-002", "", "<base href='/sub/'><a href='x'>x</a><a href='https://other.test/x' rel=opener>o</a>",
       "external link with rel=opener: https://other.test/x"},
      {"SE-002", "", "<script>window.open( 'https://other.test/p')</script>",
       "window.open to https://other.test/p without noopener"},
      {"SE-002", "", "<script>window.open(\"https://other.test/p\", '_blank', 'noopener')</script>", ""},
      {"SE-002", "", "<script>window.open('https://other.test/p', '_blank', 'noreferrer')</script>", ""},
      {"SE-002", "", "<script>window.open(u); window.open('/rel'); window.open('HTTPS://other.test/')</script>", ""},
      {"SE-002", "", "<script>window.open('https://other.test/p', '_blank', 'NOOPENER')</script>",
       "window.open to https://other.test/p without noopener"},
      {"SE-002", "", "<script>window.open('https://sec.test/in')</script>", ""},
      {"SE-002", "", "<script>window.open('https://other.test/p', f(), 'noopener')</script>",
       "window.open to https://other.test/p without noopener"},
      {"SE-002", "",
       "<a href='https://other.test/l' rel=opener>l</a><script>window.open('https://other.test/w')</script>",
       "external link with rel=opener: https://other.test/l"},
      // Broken UTF-8 around the call: the body is repaired before the search.
      {"SE-002", "", "\xff<script>\xc3window.open('https://other.test/\xe2\x82p')\xc3</script>",
       "window.open to https://other.test/\xef\xbf\xbdp without noopener"},
      {"SE-002", "", "<script>window\xc3.open('https://other.test/p')</script>", ""},
      {"SE-003", "",
       "<script src='https://cdn.other.test/lib@1.2/x.js'></script>"
       "<script src='https://cdn.other.test/jquery-3.7.1.min.js' integrity=''></script>"
       "<script src='https://cdn.other.test/a.js?ver=2.1'></script>"
       "<script src='https://cdn.other.test/b.js?v=1.0' integrity='sha384-x'></script>"
       "<script src='https://www.googletagmanager.com/gtm.js?v=1.2'></script>"
       "<script src='https://cdn.other.test/plain.js'></script>"
       "<script src='/js/app-1.2.3.js'></script>",
       "3 version-pinned scripts from another host without integrity, first https://cdn.other.test/lib@1.2/x.js"},
      {"SE-003", "", "<script src='" + long_cdn + "'></script>",
       "1 version-pinned scripts from another host without integrity, first " + long_cdn.substr(0, 80)},
      {"SE-010", "", "<link rel='preload Stylesheet' href='https://cdn.other.test/5.3.0/c.css'>",
       "1 version-pinned style sheets from another host without integrity, first https://cdn.other.test/5.3.0/c.css"},
      {"SE-010", "", "<link rel='stylesheet' href='https://fonts.googleapis.com/css2?family=A&v=1.2'>", ""},
      {"SE-001B", "", "<img src=' HTTP://Other.test/a.png'><img src='https://other.test/b.png'>",
       "1 http:// subresources, first HTTP://Other.test/a.png"},
      {"SE-001B", "",
       "<link rel='icon' href='http://x.test/i.ico'><link rel='icon shortcut' href='http://x.test/j.ico'>",
       "1 http:// subresources, first http://x.test/i.ico"},
      {"SE-001B", "", "<object data='http://x.test/o'></object><script src='http://x.test/s.js'></script>",
       "2 http:// subresources, first http://x.test/o"},
      {"SE-001B", "",
       "<link rel='PRELOAD ' href='http://x.test/p'><link rel='Alternate StyleSheet' href='http://x.test/a.css'>"
       "<link rel='ICON' href='http://x.test/i'><link href='http://x.test/n'><video src='http://x.test/v'></video>",
       "3 http:// subresources, first http://x.test/a.css"},
      {"SE-002B", "",
       "<a href='http://www.sec.test/a'>a</a><a href='http://other.test/b'>b</a><a href='https://sec.test/c'>c</a>",
       "1 internal links to http://, first http://www.sec.test/a"},
      {"SE-004B", "", "<form><input type='PassWord'></form>", "password field on an http page"},
      {"SE-004B", "", "<form><input type='text'></form>", ""},
      {"SE-005B", "", "<form action=' HTTP://sec.test/post'></form><form action='http://sec.test/2'></form>",
       "form posts to HTTP://sec.test/post"},
      {"SE-005B", "", "<form action='/rel'></form><form action='https://sec.test/p'></form>", ""},
      {"UR-001", "",
       "<img src=' //cdn.test/a.png'><link rel=canonical href='//sec.test/'><script src='///x.js'></script>",
       "3 protocol-relative resources on an http page, first  //cdn.test/a.png"},
      {"UR-001", "", "<img src='/a.png'>", ""},
      // Each tag's own attribute only, in document order across the tags.
      {"UR-001", "",
       "<link src='//no.test/' href='//cdn.test/s.css'><img href='//no.test/' src='/a'><iframe src='//f.test/'>",
       "2 protocol-relative resources on an http page, first //cdn.test/s.css"},
  };
  auto folder = vekra_test::fresh_dir("sec_markup");
  {
    vekra_test::CrawlFixture f(folder, "https://sec.test/");
    for (size_t i = 0; i < cases.size(); ++i) {
      vekra_test::FixturePage p;
      p.url = "https://sec.test/m" + std::to_string(i);
      p.body = "<html><body>" + cases[i].body + "</body></html>";
      f.page(p);
    }
    f.finish();
  }
  Crawl c(folder);
  const std::string own = checks::redirects::site_of(c.root_host());
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string_view id = cases[i].rule;
    // The last branch takes any id not named above it, which here is UR-001. SE-003 and SE-010
    // share one function and differ only in the elements selected, the attribute read and the
    // label. The expected texts also show a difference between two similar rules: mixed reports
    // the trimmed address, while protocol_relative tests the trimmed text but reports the raw one,
    // hence the two spaces before //cdn.test/a.png.
    sec::PageFn fn = id == "SE-002"    ? sec::opener(c)
                     : id == "SE-003"  ? sec::sri(c, "//script[@src]", "src", "version-pinned scripts")
                     : id == "SE-010"  ? sec::sri(c,
                                                  "//link[contains(translate(@rel,'STYLESHEET','stylesheet'),"
                                                  "'stylesheet')]",
                                                  "href", "version-pinned style sheets")
                     : id == "SE-001B" ? sec::mixed()
                     : id == "SE-002B" ? sec::http_links(c, own)
                     : id == "SE-004B" ? sec::password()
                     : id == "SE-005B" ? sec::http_form()
                                       : sec::protocol_relative();
    // Every page here is on https, yet some rules speak of an http page. Those functions ignore
    // the address they are given, so choosing the pages they apply to is the caller's task.
    const std::string u = "https://sec.test/m" + std::to_string(i);
    auto d = c.doc(u);
    // The rules dereference the document without a check, so a page that cannot be read has to end
    // the test here rather than reach the call below. The local d keeps the document alive while
    // the rule uses the plain pointer.
    ASSERT_TRUE(d) << u;
    EXPECT_EQ(fn(u, d.get()).detail, cases[i].want) << id << " case " << i;
  }
}

// SE-002 skips the window.open search on a body without "window.open(":
// over random bodies of call fragments and broken UTF-8, every body the
// search over its repaired text matches holds that text itself.
TEST(SecurityMarkup, WindowOpenNeedsItsOpeningBytes) {
  // The pieces let the call appear whole or be joined from "window" and ".open(", with broken
  // bytes able to fall between or around them. "window", "\xc3", ".open(" must not become a call
  // through the repair. A valid replacement character is included as well, so that text which
  // looks already repaired is also covered.
  const std::vector<std::string> chunks = {
      "window", ".open(",           "window.open(", "'https://o.test/a'", "\"", ")", " ",
      "\xc3",   "\xe2\x82",         "\xff",         "\xef\xbf\xbd",       "é",  "w", "(",
      ".",      "'http://o.test/'", ", 'x'"};
  // A fixed seed gives the same bodies on every run, so a failure can be repeated. It must not be
  // zero, because the shifts and exclusive ors below would then return zero forever.
  uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  size_t matched = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string body;
    // Joins 2 to 11 pieces: the remainder is 0 to 9, and the loop runs as many times as the
    // starting value of k.
    for (uint64_t k = 2 + next() % 10; k-- > 0;) body += chunks[next() % chunks.size()];
    const std::string text = core::text::valid_utf8(body);
    // The claim goes one way only. A body may hold "window.open(" and still not match, for example
    // when no quoted address follows, so bodies without a match are passed over.
    if (!sec::tables().WINDOW_OPEN.search(text)) continue;
    ++matched;
    // The search ran on the repaired text, but the opening bytes are looked for in the original
    // body, since that is what opener scans before it decides to repair anything.
    EXPECT_NE(body.find("window.open("), std::string::npos) << body;
  }
  // Guards against an empty proof: if hardly any body matched, the check inside the loop would
  // pass without having tested much. More than 100 of the 20000 bodies have to match.
  EXPECT_GT(matched, 100u);
}

}  // namespace
