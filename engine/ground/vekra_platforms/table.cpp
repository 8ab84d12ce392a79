// The platform table: every platform with its evidence markers.
#include "vekra_platforms/vekra_platforms.h"

namespace vekra_platforms {

namespace {

// Published hosts and domains of the platforms, as they appear in markers.
#define GENERATOR R"(<meta[^>]+name=[\"']generator[\"'][^>]+content=[\"'])"
// The group keeps the alternatives together when the macro is pasted into a longer pattern;
// without it the bars would split that whole pattern. Both macros are string literals that the
// compiler joins with their neighbours. GENERATOR stops after the opening quote of content, so the
// word that follows it must begin the value: "WordPress 6.4" matches, "My WordPress" does not. It
// also expects name before content, which is why the webflow entry has a second alternative for
// the other order.
#define EDS_DOMAINS R"((?:aem\.page|aem\.live|hlx\.page|hlx\.live))"

// The order of the rows has meaning. Platforms with equal layer and equal label count are reported
// in this order, and the labels of one platform come out in the order of its markers, strong
// before weak. woocommerce must stay ahead of wordpress, because detect looks for the base while
// it empties its list of records from the front. The tests hold the number of rows and the marker
// counts, so adding a marker means changing them as well.
std::vector<Platform> build() {
  // A pattern has to suit its kind. "header" and "cookie" patterns must cover the whole name,
  // hence the .* at the end of x-magento-.*; "header=" patterns are tied to the start of
  // "name=value" and may stop early; "robots", "host" and "html" patterns are found anywhere.
  // Robots patterns with ^ need (?m) in front, or ^ would fit the first line alone. Letter case is
  // ignored, so [A-Z]{2} also takes "us". The last string is the label of the marker, not the text
  // that was found: "cdn11.bigcommerce.com assets" is also shown for cdn7.
  return {
      {"shopify", "Shopify", COMMERCE,
       {{"S", "header=", R"(powered-by=shopify)", "powered-by: Shopify header"},
        {"S", "header", R"(x-shopify-.*|shopify-.*|x-shopid)", "x-shopify-* header"},
        {"W", "cookie", R"(_shopify_(?:essential|y|s|analytics|marketing|cmp)|_shopify_.*)", "_shopify cookie"},
        {"S", "robots",
         R"((?m)^\s*disallow:\s*/(?:\*/)?cdn/wpm/|^\s*disallow:\s*/(?:\*/)?\.well-known/shopify/monorail)",
         "Shopify robots.txt rules"},
        {"S", "html", R"(//cdn\.shopify\.com/|/cdn/shop/(?:t|files|products)/)", "cdn.shopify.com assets"},
        {"W", "html", R"(\bShopify\.theme\b|\bShopify\.shop\s*=)", "Shopify.theme script"}}},
      {"woocommerce", "WooCommerce", COMMERCE,
       {{"S", "html", GENERATOR "WooCommerce", "WooCommerce generator tag"},
        {"S", "html", R"(/wp-content/plugins/woocommerce/)", "WooCommerce plugin assets"},
        {"W", "html", R"(\bwoocommerce-no-js\b|\bclass=[\"'][^\"']*\bwoocommerce\b)", "woocommerce class"},
        {"W", "cookie", R"(woocommerce_.*|wp_woocommerce_session_.*)", "woocommerce cookie"}}},
      {"magento", "Magento / Adobe Commerce", COMMERCE,
       {{"S", "header", R"(x-magento-.*)", "X-Magento-* header"},
        {"W", "cookie", R"(mage-cache-.*|private_content_version|form_key|x-magento-vary)", "Magento cookie"},
        {"S", "html", R"(/static/(?:version\d+/)?frontend/[A-Za-z0-9_]+/[A-Za-z0-9_-]+/[a-z]{2}_[A-Z]{2}/)",
         "/static/frontend/ theme assets"},
        {"S", "html", R"(text/x-magento-init|data-mage-init)", "x-magento-init script"},
        {"W", "robots", R"((?m)^\s*disallow:\s*/catalogsearch/)", "Magento robots.txt rules"}}},
      {"bigcommerce", "BigCommerce", COMMERCE,
       {{"S", "header", R"(x-bc-.*)", "x-bc-* header"},
        {"S", "cookie", R"(shop_session_token)", "SHOP_SESSION_TOKEN cookie"},
        {"S", "robots", R"(_bc_fsnf)", "BigCommerce robots.txt rules"},
        {"S", "html", R"(//cdn\d*\.bigcommerce\.com/s-[a-z0-9]+/)", "cdn11.bigcommerce.com assets"}}},
      {"sfcc", "Salesforce Commerce Cloud", COMMERCE,
       {{"S", "cookie", R"(dwsid|dwanonymous_.*|dwac_.*)", "dwsid cookie"},
        {"S", "header", R"(x-sf-cc-.*|x-dwsid-samesite)", "x-sf-cc-* header"},
        {"S", "html", R"(/on/demandware\.(?:static|store)/|/dw/image/v2/)", "demandware paths"},
        {"W", "robots", R"((?m)^\s*disallow:.*(?:prefn\d|pmin|pmax))", "SFCC refinement rules"}}},
      {"wordpress", "WordPress", CMS,
       {{"S", "header=", R"(link=.*rel=\"?https://api\.w\.org/)", "Link rel=https://api.w.org/ header"},
        {"S", "html", R"(<link[^>]+rel=[\"']https://api\.w\.org/[\"'])", "api.w.org link"},
        {"S", "html", R"(/wp-(?:content|includes)/)", "/wp-content/ assets"},
        {"S", "html", GENERATOR "WordPress", "WordPress generator tag"},
        {"W", "header=", R"(x-powered-by=wordpress.*|x-powered-by=wp engine)", "x-powered-by header"},
        {"W", "robots", R"((?m)^\s*disallow:\s*/wp-admin/)", "WordPress robots.txt rules"}}},
      {"sitecore", "Sitecore", CMS,
       {{"S", "html", R"([\"'(=\s](?:https?://[^\"'\s]+)?/-/media/|[\"'=]~/media/)", "/-/media/ assets"},
        {"W", "cookie", R"(sc_analytics_global_cookie|sxa_site|sc_.*)", "Sitecore cookie"},
        {"W", "html", R"(/sitecore/(?:shell|content|api)/|\bsc_(?:lang|site|itemid)=)", "/sitecore/ paths"},
        {"W", "html", R"(/layouts/system/|\bsxa\b|data-sc-)", "SXA markup"},
        {"S", "header", R"(x-sc-(?:locale|rewrite|site|redirect))", "x-sc-* header"},
        {"S", "html", R"(//edge\.sitecorecloud\.io/|\.sitecorecontenthub\.cloud/|/-/jssmedia/)",
         "Sitecore Edge or Content Hub assets"}}},
      {"aem", "Adobe Experience Manager", CMS,
       {{"S", "html", R"(/etc\.clientlibs/)", "/etc.clientlibs/ assets"},
        {"W", "html", R"(/content/dam/)", "/content/dam/ assets"},
        {"W", "html", R"(\bdata-cmp-[a-z]+|\bcmp-[a-z]+__)", "AEM core components"},
        {"W", "header", R"(dispatcher|x-dispatcher)", "Dispatcher header"}}},
      {"aem-eds", "AEM Edge Delivery", CMS,
       {{"S", "host", R"(\.aem\.page$|\.aem\.live$|\.hlx\.page$|\.hlx\.live$)", "aem.page / aem.live host"},
        {"S", "html", R"(/scripts/aem\.js|/scripts/lib-franklin\.js)", "aem.js script"},
        {"S", "html", R"(//main--[a-z0-9-]+--[a-z0-9-]+\.)" EDS_DOMAINS "/", "links to its aem.page preview"}}},
      {"drupal", "Drupal", CMS,
       {{"S", "header=", R"(x-generator=drupal.*)", "X-Generator: Drupal header"},
        {"S", "header", R"(x-drupal-(?:cache|dynamic-cache))", "X-Drupal-Cache header"},
        {"S", "html", GENERATOR "Drupal", "Drupal generator tag"},
        {"S", "html", R"(\bdata-drupal-[a-z-]+|\bdrupalSettings\b|drupal-settings-json)", "drupalSettings"},
        {"W", "html", R"(/sites/(?:default|[a-z0-9.-]+)/files/)", "/sites/default/files/ assets"},
        {"W", "robots", R"((?m)^\s*disallow:\s*/(?:index\.php/)?filter/tips)", "Drupal robots.txt rules"}}},
      {"wix", "Wix", BUILDER,
       {{"S", "header", R"(x-wix-request-id|x-wix-.*)", "x-wix-request-id header"},
        {"S", "html", R"(//static\.wixstatic\.com/|//static\.parastorage\.com/)", "wixstatic.com assets"},
        {"S", "html", GENERATOR R"(Wix\.com)", "Wix generator tag"}}},
      {"squarespace", "Squarespace", BUILDER,
       {{"S", "html", R"(//(?:static1|assets|images)\.squarespace(?:-cdn)?\.com/)", "squarespace.com assets"},
        {"S", "html", R"(<!--\s*This is Squarespace\.\s*-->|Static\.SQUARESPACE_CONTEXT)", "Squarespace comment"},
        {"W", "header=", R"(server=squarespace)", "server: Squarespace header"},
        {"W", "cookie", R"(crumb)", "crumb cookie"}}},
      {"webflow", "Webflow", BUILDER,
       {{"S", "html", R"(<html[^>]+data-wf-(?:site|page)=)", "data-wf-site attribute"},
        {"S", "html",
         R"(<meta[^>]+content=[\"']Webflow[\"'][^>]+name=[\"']generator|)" GENERATOR "Webflow",
         "Webflow generator tag"},
        {"W", "html", R"(//(?:cdn\.prod|assets|uploads-ssl)\.website-files\.com/|//uploads-ssl\.webflow\.com/)",
         "website-files.com assets"}}},
      {"hubspot", "HubSpot CMS", BUILDER,
       {{"S", "header", R"(x-hs-cache-config|x-hs-prerendered|x-hs-hub-id|x-hs-content-id)", "x-hs-* header"},
        {"S", "html", R"(/hs-fs/hubfs/|/_hcms/|)" GENERATOR "HubSpot", "/hs-fs/hubfs/ assets"},
        {"W", "html", R"(//js\.hs-scripts\.com/|//js\.hsforms\.net/)", "HubSpot tracking script"}}},
      {"nextjs", "Next.js", FRAMEWORK,
       {{"S", "header=", R"(x-powered-by=next\.js)", "x-powered-by: Next.js header"},
        {"W", "header", R"(x-nextjs-.*)", "x-nextjs-* header"},
        {"S", "html", R"(/_next/static/)", "/_next/static/ assets"},
        {"S", "html", R"(id=[\"']__NEXT_DATA__[\"']|self\.__next_f\.push\()", "__NEXT_DATA__"}}},
      {"nuxt", "Nuxt", FRAMEWORK,
       {{"S", "html", R"(/_nuxt/)", "/_nuxt/ assets"},
        {"S", "html", R"(id=[\"']__NUXT_DATA__[\"']|window\.__NUXT__|<div id=[\"']__nuxt[\"'])", "__NUXT__ data"}}},
      {"gatsby", "Gatsby", FRAMEWORK,
       {{"S", "html", R"(id=[\"']___gatsby[\"'])", "___gatsby root"},
        {"S", "html", GENERATOR "Gatsby", "Gatsby generator tag"},
        {"W", "html", R"(/page-data/(?:app-data|[^\"']*page-data)\.json)", "page-data.json"}}},
  };
}

#undef GENERATOR
#undef EDS_DOMAINS

}  // namespace

// The same object is returned at each call, so references and positions taken from it stay good.
// The compiled patterns in detect.cpp are built from it and share its index, which works because
// the table is const and does not change after the first call.
const std::vector<Platform>& PLATFORMS() {
  // Being local to the function, the table is built when first asked for, so code that runs during
  // static initialization can use it too. The language makes sure that one thread builds it while
  // others wait.
  static const std::vector<Platform> table = build();
  return table;
}

// Each pair reads dependent first, base second, and both are meant to be keys of PLATFORMS(),
// since detect compares them with the keys of its records. A pair has an effect only when both
// platforms were found on the same page. The raise is one layer however many pairs a key has,
// because detect stops at the first pair whose base is present.
const std::vector<std::pair<std::string, std::string>>& OVER() {
  // WooCommerce has layer 3 and sorts as 4 beside WordPress, ahead of a Shopify record with more
  // labels. The plugin path /wp-content/plugins/woocommerce/ also satisfies the WordPress marker
  // /wp-content/, so that evidence brings the base along by itself. The WooCommerce generator tag
  // does not; with the tag alone the layer stays 3 and the number of labels decides.
  static const std::vector<std::pair<std::string, std::string>> over = {{"woocommerce", "wordpress"}};
  return over;
}

}  // namespace vekra_platforms
