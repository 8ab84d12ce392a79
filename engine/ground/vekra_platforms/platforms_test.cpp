/*
 * Checks platform detection and crawl profiles against the real tables, so a change to a marker,
 * an exclude pattern or an order shows up here as a failed number, label or list. The detection
 * tests feed made-up headers, HTML, robots.txt text and addresses to detect and compare the keys
 * or labels that come back, in order. The profile tests compare the merged lists with counts
 * worked out from the table. No test leaves state for another, so they may run in any order.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/errors.h"
#include "core/json.h"
#include "vekra_platforms/vekra_platforms.h"

namespace vp = vekra_platforms;
using S = std::vector<std::string>;

namespace {

// Keeps the order of found, so comparing the result with a list checks the ranking as well as the
// membership.
std::vector<std::string> keys(const std::vector<vp::Found>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.key);
  return out;
}

// The pointer leads into found, so the caller has to keep the vector in a variable while using it.
const vp::Found* find(const std::vector<vp::Found>& found, const std::string& key) {
  for (const auto& f : found)
    if (f.key == key) return &f;
  return nullptr;
}

}  // namespace

TEST(Platforms, Table) {
  const auto& t = vp::PLATFORMS();
  // These totals are meant to be edited together with the table: a new html marker of strength "W"
  // changes the marker count, the "W" count and the "html" count.
  ASSERT_EQ(t.size(), 17u);
  std::map<std::string, int> by_kind, by_strength;
  size_t markers = 0;
  for (const auto& p : t)
    for (const auto& m : p.markers) {
      ++markers;
      ++by_kind[m.kind];
      ++by_strength[m.s];
    }
  // Both breakdowns add up to this number: 47 + 23 by strength, and 40 + 10 + 7 + 6 + 6 + 1 by
  // kind.
  EXPECT_EQ(markers, 70u);
  EXPECT_EQ(by_strength, (std::map<std::string, int>{{"S", 47}, {"W", 23}}));
  EXPECT_EQ(by_kind, (std::map<std::string, int>{
                         {"html", 40}, {"header", 10}, {"cookie", 7}, {"header=", 6}, {"robots", 6}, {"host", 1}}));
  // Fixes the two ends of the table, whose order settles ties in detect.
  EXPECT_EQ(t.front().key, "shopify");
  EXPECT_EQ(t.back().key, "gatsby");
  // With no evidence at all there is no header or cookie to compare, and the empty texts are not
  // searched.
  EXPECT_TRUE(vp::detect().empty());
}

// Every marker hits on evidence of its kind; weak ones are shown in pairs, as
// a single weak marker reports nothing.
TEST(Platforms, EveryMarker) {
  // want is the full label list of the platform named by key, strong labels first and then weak
  // ones, each group in table order. The order of the headers or of the HTML pieces in a case has
  // no influence on it.
  struct Case {
    std::string key;
    vp::Headers headers;
    std::string html, robots, url;
    S want;
  };
  // Ends just after the opening quote of content, so a case adds the product name and closes the
  // tag itself.
  const std::string gen = "<meta name=\"generator\" content=\"";
  // Some cases differ in letter case or carry extra text on purpose. "en_us" satisfies
  // [a-z]{2}_[A-Z]{2} because patterns ignore case, and "Next.js 14.1" passes because a header=
  // pattern need not reach the end of the value. Cookies are given as Set-Cookie headers, so these
  // cases also run cookie_names.
  const Case cases[] = {
      {"shopify", {{"Powered-By", "  Shopify  "}, {"X-ShopId", "1"}}, "", "", "", {"powered-by: Shopify header", "x-shopify-* header"}},
      {"shopify", {{"Set-Cookie", "_shopify_y=1; path=/"}}, "<script>Shopify.theme = {}</script>", "", "", {"_shopify cookie", "Shopify.theme script"}},
      {"shopify", {}, "<img src=\"//cdn.shopify.com/s/files/1/a.png\">", "User-agent: *\nDisallow: /cdn/wpm/*\n", "",
       {"Shopify robots.txt rules", "cdn.shopify.com assets"}},
      {"shopify", {}, "", "Disallow: /*/.well-known/shopify/monorail", "", {"Shopify robots.txt rules"}},
      {"woocommerce", {}, gen + "WooCommerce 8.0\">", "", "", {"WooCommerce generator tag"}},
      {"woocommerce", {{"Set-Cookie", "woocommerce_items_in_cart=1"}}, "<body class=\"home woocommerce-no-js\">", "", "",
       {"woocommerce class", "woocommerce cookie"}},
      {"magento", {{"X-Magento-Tags", "x"}}, "<script type=\"text/x-magento-init\">", "", "", {"X-Magento-* header", "x-magento-init script"}},
      {"magento", {{"Set-Cookie", "form_key=abc"}}, "", "Disallow: /catalogsearch/", "", {"Magento cookie", "Magento robots.txt rules"}},
      {"magento", {}, "/static/version1700/frontend/Shop/theme/en_us/x.js", "", "", {"/static/frontend/ theme assets"}},
      {"bigcommerce", {{"X-BC-Storefront", "1"}}, "//cdn11.bigcommerce.com/s-abc123/images/x.png", "Disallow: /*_bc_fsnf=1", "",
       {"x-bc-* header", "BigCommerce robots.txt rules", "cdn11.bigcommerce.com assets"}},
      {"sfcc", {{"Set-Cookie", "dwsid=1"}, {"x-dwsid-samesite", "1"}}, "/on/demandware.static/Sites/x.js", "Disallow: /*?prefn1=", "",
       {"dwsid cookie", "x-sf-cc-* header", "demandware paths", "SFCC refinement rules"}},
      {"wordpress", {{"Link", "<https://a.test/wp-json/>; rel=\"https://api.w.org/\""}},
       "<link rel='https://api.w.org/' href='x'>" + gen + "WordPress 6.4\">", "", "",
       {"Link rel=https://api.w.org/ header", "api.w.org link", "WordPress generator tag"}},
      {"wordpress", {{"X-Powered-By", "WP Engine"}}, "", "disallow: /WP-ADMIN/", "", {"x-powered-by header", "WordPress robots.txt rules"}},
      {"sitecore", {{"x-sc-site", "web"}}, "<img src=\"/-/media/a.jpg\"><img src=\"//edge.sitecorecloud.io/x/\">", "", "",
       {"/-/media/ assets", "x-sc-* header", "Sitecore Edge or Content Hub assets"}},
      {"sitecore", {{"Set-Cookie", "SC_ANALYTICS_GLOBAL_COOKIE=1"}}, "<a href=\"/sitecore/api/x\"><div data-sc-x>", "", "",
       {"Sitecore cookie", "/sitecore/ paths", "SXA markup"}},
      {"aem", {{"X-Dispatcher", "d1"}}, "/etc.clientlibs/site.css /content/dam/a.png <div class=\"cmp-teaser__title\">", "", "",
       {"/etc.clientlibs/ assets", "/content/dam/ assets", "AEM core components", "Dispatcher header"}},
      {"aem-eds", {}, "<script src=\"/scripts/aem.js\"></script><a href=\"https://main--site--org.aem.page/\">", "", "https://www.x.aem.live/p",
       {"aem.page / aem.live host", "aem.js script", "links to its aem.page preview"}},
      {"drupal", {{"X-Generator", "Drupal 10 (https://www.drupal.org)"}, {"X-Drupal-Cache", "HIT"}},
       gen + "Drupal 10\"><script data-drupal-selector=\"x\"> /sites/default/files/a.png", "Disallow: /index.php/filter/tips", "",
       {"X-Generator: Drupal header", "X-Drupal-Cache header", "Drupal generator tag", "drupalSettings",
        "/sites/default/files/ assets", "Drupal robots.txt rules"}},
      {"wix", {{"X-Wix-Whatever", "1"}}, "//static.parastorage.com/x.js " + gen + "Wix.com Website Builder\">", "", "",
       {"x-wix-request-id header", "wixstatic.com assets", "Wix generator tag"}},
      {"squarespace", {}, "//images.squarespace-cdn.com/a.png <!-- This is Squarespace. -->", "", "",
       {"squarespace.com assets", "Squarespace comment"}},
      {"webflow", {}, "<html data-wf-page=\"1\"><meta content=\"Webflow\" name=\"generator\"> //cdn.prod.website-files.com/a.css", "", "",
       {"data-wf-site attribute", "Webflow generator tag", "website-files.com assets"}},
      {"hubspot", {{"x-hs-hub-id", "1"}}, "/hs-fs/hubfs/a.png //js.hs-scripts.com/1.js", "", "",
       {"x-hs-* header", "/hs-fs/hubfs/ assets", "HubSpot tracking script"}},
      {"nextjs", {{"X-Powered-By", "Next.js 14.1"}}, "<script id=\"__NEXT_DATA__\">", "", "",
       {"x-powered-by: Next.js header", "__NEXT_DATA__"}},
      {"nextjs", {{"x-nextjs-cache", "HIT"}}, "/_next/static/chunks/a.js", "", "", {"/_next/static/ assets", "x-nextjs-* header"}},
      {"nuxt", {}, "/_nuxt/a.js <div id=\"__nuxt\">", "", "", {"/_nuxt/ assets", "__NUXT__ data"}},
      {"gatsby", {}, "<div id=\"___gatsby\">" + gen + "Gatsby 5\"> /page-data/index/page-data.json", "", "",
       {"___gatsby root", "Gatsby generator tag", "page-data.json"}},
  };
  for (const auto& c : cases) {
    const auto found = vp::detect(c.headers, c.html, c.robots, c.url);
    // Looked up by key, not by position, so a case may report other platforms too without failing.
    const vp::Found* f = find(found, c.key);
    // Has to be an ASSERT: the next line dereferences f, which is null when the platform was not
    // reported.
    ASSERT_TRUE(f) << c.key << " " << c.want.front();
    EXPECT_EQ(f->markers, c.want) << c.key;
  }
}

TEST(Platforms, WeakAloneAndOrder) {
  // One weak marker reports nothing; two report, weak labels in table order.
  EXPECT_TRUE(vp::detect({{"Set-Cookie", "crumb=1"}}).empty());
  // Both markers are weak, and together they reach the limit of two. The cookie comes first in the
  // input, yet the server label comes first below, as in the table.
  const auto sq = vp::detect({{"Set-Cookie", "crumb=1"}, {"Server", "Squarespace"}});
  ASSERT_EQ(sq.size(), 1u);
  EXPECT_EQ(core::json::dumps(sq[0].to_json()),
            R"({"key": "squarespace", "name": "Squarespace", "layer": 2, "markers": ["server: Squarespace header", "crumb cookie"]})");
  // The robots.txt rule is a weak WordPress marker, so alone it gives no record.
  EXPECT_TRUE(vp::detect({}, "", "Disallow: /wp-admin/").empty());

  // WooCommerce on WordPress sorts first (one layer up) while its record keeps layer 3.
  const auto woo = vp::detect({}, "<link href=\"/wp-content/plugins/woocommerce/a.css\">");
  // A single path gives both records: it contains /wp-content/plugins/woocommerce/ and, inside
  // that, /wp-content/.
  EXPECT_EQ(keys(woo), (S{"woocommerce", "wordpress"}));
  EXPECT_EQ(woo[0].layer, 3);
  EXPECT_EQ(woo[1].markers, (S{"/wp-content/ assets"}));
  EXPECT_EQ(vp::said(woo), "WooCommerce on WordPress");

  const std::string shop = "//cdn.shopify.com/a.js Shopify.theme = 1";
  // Shopify has two labels and WooCommerce one, but the layer is compared first: 4 for WooCommerce
  // over WordPress, 3 for Shopify, 2 for WordPress.
  EXPECT_EQ(keys(vp::detect({}, shop + " /wp-content/plugins/woocommerce/")), (S{"woocommerce", "shopify", "wordpress"}));
  // Without WordPress evidence WooCommerce competes on the number of labels.
  const std::string woo_gen = "<meta name=\"generator\" content=\"WooCommerce 8\">";
  // Layer 3 and one label on each side, so table order decides and Shopify leads.
  EXPECT_EQ(keys(vp::detect({}, "//cdn.shopify.com/a.js " + woo_gen)), (S{"shopify", "woocommerce"}));
  // The class attribute adds a second, weak label, and two labels against one put WooCommerce
  // ahead.
  EXPECT_EQ(keys(vp::detect({}, "//cdn.shopify.com/a.js " + woo_gen + " class=\"woocommerce\"")),
            (S{"woocommerce", "shopify"}));
  // Another tie, at layer 1 with one label each, settled by table order.
  EXPECT_EQ(keys(vp::detect({}, "/_next/static/x <div id=\"___gatsby\">")), (S{"nextjs", "gatsby"}));
}

TEST(Platforms, HeadersAndCookies) {
  // set-cookie never counts as a header; a header= pattern matches from the start.
  EXPECT_EQ(keys(vp::detect({{"Set-Cookie", "SHOP_SESSION_TOKEN=1"}})), (S{"bigcommerce"}));
  // The text would pass as a header name, but here it is a cookie name, and the Shopify cookie
  // pattern starts with "_shopify_".
  EXPECT_TRUE(vp::detect({{"Set-Cookie", "x-shopify-y=1"}}).empty());
  EXPECT_EQ(keys(vp::detect({{"X-SHOPIFY-Stage", "p"}})), (S{"shopify"}));
  // x-shopify-.* must cover the whole name and needs the second hyphen.
  EXPECT_TRUE(vp::detect({{"x-shopify", "p"}}).empty());
  // The empty list is still a given list, so the BigCommerce cookie in the headers is not read and
  // only the X-Powered-By evidence counts.
  EXPECT_EQ(keys(vp::detect({{"X-Powered-By", "Next.js"}, {"Set-Cookie", "SHOP_SESSION_TOKEN=1"}}, "", "", "", S{})),
            (S{"nextjs"}));
  EXPECT_EQ(keys(vp::detect({{"Set-Cookie", "SHOP_SESSION_TOKEN=1"}}, "", "", "", S{})), S{});
  // Names passed in directly are lower-cased as well, so callers need not do it.
  EXPECT_EQ(keys(vp::detect({}, "", "", "", S{"Shop_Session_Token"})), (S{"bigcommerce"}));
  // Covers blanks around the name, a header that is no cookie, an empty name and a value without
  // "=", in that order. Only the first and the last give a name.
  EXPECT_EQ(vp::cookie_names({{"Set-Cookie", " A = 1"}, {"X", "y"}, {"set-cookie", "=x"}, {"SET-COOKIE", "b"}}), (S{"a", "b"}));
  // Only the name is lower-cased; the value keeps its "V".
  EXPECT_EQ(vp::platform_pairs({{"X-A", "V"}}), (vp::Headers{{"x-a", "V"}}));
}

TEST(Platforms, HostAndHtmlCap) {
  // The host pattern ends in $, so it can match only once the port and path are split off. The
  // user part and the capitals must do no harm either.
  EXPECT_EQ(keys(vp::detect_headers({}, "https://user@main--a--b.AEM.page:443/x")), (S{"aem-eds"}));
  EXPECT_TRUE(vp::detect_headers({}, "main--a--b.aem.page/x").empty());  // no authority, no host
  // The bracket is never closed, so the split fails and the error reaches the caller.
  EXPECT_THROW(vp::detect_headers({}, "https://[::1/x"), core::Error);
  std::string html(vp::HTML_CAP, 'x');
  // The marker starts right after the last character that is searched.
  EXPECT_TRUE(vp::detect({}, html + "/_nuxt/a.js").empty());
  // "/_nuxt/" has 7 characters. After HTML_CAP - 3 others only the first 3 are searched, which is
  // no match; after HTML_CAP - 7 it ends exactly at the cap and is found.
  EXPECT_TRUE(vp::detect({}, std::string(vp::HTML_CAP - 3, 'x') + "/_nuxt/").empty());
  EXPECT_EQ(keys(vp::detect({}, std::string(vp::HTML_CAP - 7, 'x') + "/_nuxt/")), (S{"nuxt"}));
  // The cap counts characters, not bytes.
  std::string wide;
  for (size_t i = 0; i < 100; ++i) wide += "\u00e9";
  EXPECT_EQ(keys(vp::detect({}, wide + "/_nuxt/")), (S{"nuxt"}));
  // The locale part takes exactly two letters between the slash and the underscore, so "eng_US"
  // fails where "en_us" passes.
  EXPECT_TRUE(vp::detect({}, "/static/frontend/Shop/theme/eng_US/").empty());
}

TEST(Platforms, PrimaryAndSaid) {
  EXPECT_EQ(vp::primary({}), nullptr);
  EXPECT_EQ(vp::said({}), "");
  const vp::Found woo{"woocommerce", "WooCommerce", 3, {}}, shop{"shopify", "Shopify", 3, {}},
      bc{"bigcommerce", "BigCommerce", 3, {}}, wp{"wordpress", "WordPress", 2, {}}, next{"nextjs", "Next.js", 1, {}},
      sc{"sitecore", "Sitecore", 2, {}};
  // A named vector, because primary returns an address inside its argument.
  const std::vector<vp::Found> a{woo, shop, wp};
  EXPECT_EQ(vp::primary(a), &a[0]);
  // Shopify stands second but shares layer 3 with WooCommerce, so the first lower layer is that of
  // WordPress.
  EXPECT_EQ(vp::said(a), "WooCommerce on WordPress");
  EXPECT_EQ(vp::said({sc, next}), "Sitecore on Next.js");
  EXPECT_EQ(vp::said({shop, bc, next}), "Shopify on Next.js");
  EXPECT_EQ(vp::said({shop}), "Shopify");
  // No record is below layer 3, so the first name stands alone.
  EXPECT_EQ(vp::said({shop, bc}), "Shopify");
}

TEST(Profiles, Table) {
  S keys_;
  for (const auto& [k, e] : vp::PROFILES()) keys_.push_back(k);
  EXPECT_EQ(keys_, (S{"shopify", "wordpress", "woocommerce"}));
  EXPECT_EQ(vp::profile_names(), "shopify, wordpress, woocommerce");
  EXPECT_TRUE(vp::is_profile("wordpress"));
  // Keys are compared exactly: a platform without a profile, other capitals, the empty key and a
  // leading blank are all refused.
  for (const char* no : {"nextjs", "WordPress", "", " shopify"}) {
    EXPECT_FALSE(vp::profile(no)) << no;
    EXPECT_FALSE(vp::is_profile(no)) << no;
  }
}

TEST(Profiles, Effective) {
  // Compares the whole text, so it also fixes the order of the fields and the form 1.0 for the
  // rate.
  EXPECT_EQ(core::json::dumps(vp::profile("shopify")->to_json()),
            R"J({"exclude": ["/(?:cart|checkouts?|account|orders)(?:[/?#.]|$)", "/services/|/cdn/wpm/|/\\.well-known/|/recommendations/products", )J"
            R"J("/(?:products|collections|blogs)/[^?#]*\\.(?:json|js|oembed|atom)(?:\\?|$)", "[?&](?:preview_theme_id|preview_script_id|oseid|_pos|_sid|_ss)="], )J"
            R"J("sitemap_fallbacks": [], "rps": 1.0, "version": 1})J");
  // 4 normal patterns plus 5 strict ones, with the strict ones at the end.
  EXPECT_EQ(vp::profile("shopify", true)->exclude.size(), 9u);
  EXPECT_EQ(vp::profile("shopify", true)->exclude.back(), "/search(?:[/?#]|$)");

  const auto wp = vp::profile("wordpress"), wp_strict = vp::profile("wordpress", true);
  // The wordpress entry has no strict patterns, so both modes give the same profile.
  EXPECT_EQ(wp->to_json(), wp_strict->to_json());
  EXPECT_EQ(wp->exclude.size(), 5u);
  EXPECT_EQ(wp->sitemap_fallbacks, (S{"/wp-sitemap.xml"}));
  EXPECT_FALSE(wp->rps);

  auto woo = vp::profile("woocommerce");
  // 5 patterns come from wordpress and 3 from the entry itself; the base's stand first, so index 5
  // is the first of its own.
  EXPECT_EQ(woo->exclude.size(), 8u);
  EXPECT_EQ(S(woo->exclude.begin(), woo->exclude.begin() + 5), wp->exclude);
  EXPECT_EQ(woo->exclude[5], "[?&]add-to-cart=");
  EXPECT_EQ(woo->sitemap_fallbacks, (S{"/wp-sitemap.xml"}));
  EXPECT_EQ(woo->version, 1);
  // Neither woocommerce nor its base sets a ceiling, and the field is then written as null, not
  // left out.
  EXPECT_TRUE(woo->to_json()["rps"].is_null());
  const auto woo_strict = vp::profile("woocommerce", true);
  // The 8 normal patterns plus the entry's 2 strict ones; the base adds none in strict mode.
  EXPECT_EQ(woo_strict->exclude.size(), 10u);
  EXPECT_EQ(woo_strict->exclude.back(), "[?&](?:filter|query_type)_[a-z0-9_-]+=");

  // The lists are the caller's own.
  woo->exclude.clear();
  EXPECT_EQ(vp::profile("woocommerce")->exclude.size(), 8u);
}
