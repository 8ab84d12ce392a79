// Paid-looking links and links to the page itself, over inline pages on a
// crawl that recorded internal redirect paths.
#include "checks/reading/probe_cases_test.h"

using namespace probe_cases;

namespace {

// Builds the expected title from the count and the first address alone, so the plural starts at 2.
// `first` goes in as given: for a link that matches by its redirect, the caller adds the "
// (redirects to host)" ending itself.
std::string paid(size_t n, const std::string& first) {
  return std::to_string(n) + " affiliate or paid-looking link" + (n >= 2 ? "s" : "") +
         " with neither sponsored nor nofollow, first " + first;
}

// The href is put in double quotes as it stands, so it must hold none itself. `attrs` follows
// after one blank, unescaped, which lets a case pick single quotes or none, and `text` may be
// markup, as in the nested link of the aria-current cases.
std::string a(const std::string& href, const std::string& attrs = "", const std::string& text = "x") {
  return "<a href=\"" + href + "\"" + (attrs.empty() ? "" : " " + attrs) + ">" + text + "</a>";
}

// Each expected title is this prefix followed by the link's text in double quotes.
const std::string SELF = "a link to this very page in the navigation or breadcrumbs without aria-current: ";

}  // namespace

// The rel rows fix two rules: the value is read in any case, and one fitting word among several is
// enough ("noopener Sponsored" silences the link), while ugc and noopener do not. The title counts
// all hits but names the first in markup order. On shop.example, aff and partner in the query
// count and ref does not.
TEST(readingLinks, RelValues) {
  const std::string amzn = "https://amzn.to/3xYz";
  // A row is the page, the expected result and, where it matters, the page's address. The two
  // "shop" rows need it: under /go/ the link resolves to /go/shop, which has a recorded redirect,
  // and from the default address it does not. The address is shown without its outer blanks but
  // with an inner tab kept.
  expect_cases(
      rd::p_rel_links,
      {
          {page(a(amzn)), Finding{paid(1, amzn), ""}},
          {page(a(amzn, "rel='NoFollow'") + a(amzn, "rel='noopener Sponsored'")), std::nullopt},
          {page(a(amzn, "rel=ugc") + a(amzn, "rel=noopener")), Finding{paid(2, amzn), ""}},
          {page(a("https://shop.example/p?aff=7") + a("https://shop.example/p?partner=x")),
           Finding{paid(2, "https://shop.example/p?aff=7"), ""}},
          {page(a("https://www.amazon.co.uk/dp/B01?tag=me-21") + a("https://shop.example/p?ref=7")),
           Finding{paid(1, "https://www.amazon.co.uk/dp/B01?tag=me-21"), ""}},
          // Internal links are judged by their redirect path alone.
          {page(a("/p?aff=7")), std::nullopt},
          {page(a(" /go/shop ")), Finding{paid(1, "/go/shop (redirects to shop.example:8443)"), ""}},
          {page(a("/GO/shop")), std::nullopt},
          // A relative link takes the page's own folder.
          {page(a("shop")), Finding{paid(1, "shop (redirects to shop.example:8443)"), ""}, "https://site.test/go/"},
          {page(a("shop")), std::nullopt},
          {page(a("/g\to/shop")), Finding{paid(1, "/g\to/shop (redirects to shop.example:8443)"), ""}},
          {page(a("/go/hop")), Finding{paid(1, "/go/hop (redirects to partner.example)"), ""}},
          {page(a("/recommends/tool") + a("/go/unfollowed") + a("/go/")), std::nullopt},
          {page(a("//amzn.to/abc")), Finding{paid(1, "//amzn.to/abc"), ""}},
          {page(a("//site.test/go/shop") + a("/go/shop")),
           Finding{paid(2, "//site.test/go/shop (redirects to shop.example:8443)"), ""}},
          {page(a("mailto:a@b.test?partner=1") + a("")), std::nullopt},
          // The pattern reads addresses in any case, and reads the Kelvin sign as k.
          {page(a("HTTPS://AMZN.TO/x") + a("https://shop.example/p?AFF=1")), Finding{paid(2, "HTTPS://AMZN.TO/x"), ""}},
          {page(a("https://clic\u212Abank.example/x")), Finding{paid(1, "https://clic\u212Abank.example/x"), ""}},
          {page(a("https://amzn.to/" + std::string(200, 'z'))),
           Finding{paid(1, core::text::cut("https://amzn.to/" + std::string(200, 'z'), 120)), ""}},
      });
}

// An aria-current of "false" silences the link just as "page" does, but an empty one does not.
// "/plain#" still counts as the page itself, whereas "/plain#part", "#top" and an empty href do
// not. The breadcrumb label is matched by case, so "Breadcrumb" finds nothing, and the class may
// hold the word inside a longer one. The title names the first hit only, its text cut to 60
// characters, as the 70-letter row shows.
TEST(readingLinks, AriaCurrent) {
  // The absolute form of the "/plain" used in the other rows; both must resolve to the page's
  // default address.
  const std::string u = "https://site.test/plain";
  expect_cases(
      rd::p_aria_current,
      {
          {page("<nav>" + a("/plain", "", "Plain page") + "</nav>"), Finding{SELF + "\"Plain page\"", ""}},
          {page("<nav>" + a(u, "", "Here") + "</nav>"), Finding{SELF + "\"Here\"", ""}},
          {page("<nav>" + a("/plain", "aria-current=page") + a(u, "aria-current=false") + "</nav>"), std::nullopt},
          {page("<nav>" + a("/plain", "aria-current=''", "Empty") + "</nav>"), Finding{SELF + "\"Empty\"", ""}},
          {page("<nav>" + a("") + a("#top") + a("javascript:void(0)") + a("/plain#part") + a("/other") + "</nav>"),
           std::nullopt},
          {page("<nav>" + a("/plain#", "", "Hash") + "</nav>"), Finding{SELF + "\"Hash\"", ""}},
          {page("<div aria-label=Breadcrumb>" + a("/plain") + "</div>"), std::nullopt},
          {page("<div aria-label=breadcrumb>" + a("/plain", "", "Crumb") + "</div>"), Finding{SELF + "\"Crumb\"", ""}},
          {page("<ol class='site-breadcrumbs'>" + a("/plain", "", "Crumbs") + "</ol>"),
           Finding{SELF + "\"Crumbs\"", ""}},
          {page("<main>" + a("/plain") + "</main>"), std::nullopt},
          {page("<nav>" + a("/plain", "", std::string(70, 'n')) + a("/plain", "", "second") + "</nav>"),
           Finding{SELF + "\"" + std::string(60, 'n') + "\"", ""}},
          // Only what lies below a navigation element counts: not
          // the links after it, nor a link that names itself one.
          {page("<nav>" + a("/other") + "</nav>" + a("/plain")), std::nullopt},
          {page("<nav></nav><div>" + a("/plain") + "</div>"), std::nullopt},
          {page(a("/plain", "class=breadcrumb")), std::nullopt},
          {page("<div class=breadcrumb><span>" + a("/other") + "</span></div><p>" + a("/plain") + "</p>"),
           std::nullopt},
          {page("<main><div><nav><ul><li>" + a("/other") + "</li></ul></nav><p>" + a("/plain") +
                "</p></div><nav><ul><li><span>" + a("/plain", "", "Deep") + "</span></li></ul></nav></main>"),
           Finding{SELF + "\"Deep\"", ""}},
          {page("<div class=breadcrumb>" + a("/other", "", "<span>" + a("/plain", "", "Inner") + "</span>") + "</div>"),
           Finding{SELF + "\"Inner\"", ""}},
      });
}
