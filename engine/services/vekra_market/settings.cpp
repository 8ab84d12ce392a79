// The study's constants, the site folder, the site's market
// settings and the cost estimate.
#include <cmath>
#include <filesystem>

#include "core/fs.h"
#include "core/json_members.h"
#include "core/number_text.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_market/vekra_market.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_market {

namespace fs = std::filesystem;

// Holds the study's fixed tables, finds a site's data folder, keeps its market choice there and
// prices a study in advance. settings goes through folder, so even reading a market creates the
// site's directory; the location code found there is looked up in MARKETS for a name and a default
// language. estimate touches no disk and works from PRICE and the counts it is given. The tables
// are built on first use and handed out as constant references.
const std::vector<Market>& MARKETS() {
  static const std::vector<Market> m = {
      {2840, "en", "United States"}, {2826, "en", "United Kingdom"}, {2124, "en", "Canada"},
      {2036, "en", "Australia"},     {2250, "fr", "France"},         {2276, "de", "Germany"},
      {2724, "es", "Spain"},         {2380, "it", "Italy"},          {2528, "nl", "Netherlands"},
      {2076, "pt", "Brazil"},        {2484, "es", "Mexico"},         {2356, "en", "India"},
      {2392, "ja", "Japan"},         {2056, "fr", "Belgium"},        {2756, "de", "Switzerland"},
  };
  return m;
}

// A set finds exact text only, so entries must have the form bare_host returns. The tests check
// this, and also the number of entries, so adding a domain means changing the expected size there.
const std::set<std::string>& GIANTS() {
  static const std::set<std::string> s = {
      "amazon.com",    "walmart.com", "target.com",    "ebay.com",   "wikipedia.org", "youtube.com",     "facebook.com",
      "instagram.com", "twitter.com", "pinterest.com", "tiktok.com", "reddit.com",    "quora.com",       "linkedin.com",
      "google.com",    "bing.com",    "yahoo.com",     "msn.com",    "apple.com",     "microsoft.com",   "imdb.com",
      "nytimes.com",   "forbes.com",  "medium.com",    "etsy.com",   "yelp.com",      "tripadvisor.com",
  };
  return s;
}

// Three entries, walmart.com, target.com and amazon.com, stand in GIANTS too, and a test expects
// exactly that overlap.
const std::set<std::string>& RETAIL() {
  static const std::set<std::string> s = {
      // delivery services and online grocers
      "instacart.com",
      "doordash.com",
      "ubereats.com",
      "grubhub.com",
      "postmates.com",
      "gopuff.com",
      "shipt.com",
      "freshdirect.com",
      "peapod.com",
      "thrivemarket.com",
      "boxed.com",
      "seamless.com",
      // supermarket chains and their regional banners
      "kroger.com",
      "ralphs.com",
      "fredmeyer.com",
      "kingsoopers.com",
      "smithsfoodanddrug.com",
      "frysfood.com",
      "harristeeter.com",
      "marianos.com",
      "picknsave.com",
      "dillons.com",
      "qfc.com",
      "bakersplus.com",
      "albertsons.com",
      "safeway.com",
      "vons.com",
      "jewelosco.com",
      "shaws.com",
      "acmemarkets.com",
      "tomthumb.com",
      "randalls.com",
      "pavilions.com",
      "starmarket.com",
      "publix.com",
      "heb.com",
      "wegmans.com",
      "meijer.com",
      "hy-vee.com",
      "aldi.us",
      "lidl.com",
      "traderjoes.com",
      "wholefoodsmarket.com",
      "sprouts.com",
      "foodlion.com",
      "stopandshop.com",
      "giantfood.com",
      "giantfoodstores.com",
      "hannaford.com",
      "shoprite.com",
      "winndixie.com",
      "harveyssupermarkets.com",
      "ingles-markets.com",
      "weismarkets.com",
      "raleys.com",
      "savemart.com",
      "winco.com",
      "smartandfinal.com",
      "staterbros.com",
      "gianteagle.com",
      "schnucks.com",
      // warehouse clubs
      "costco.com",
      "samsclub.com",
      "bjs.com",
      // discount and dollar stores
      "dollargeneral.com",
      "dollartree.com",
      "familydollar.com",
      "fivebelow.com",
      "biglots.com",
      "ollies.us",
      "rossstores.com",
      "tjmaxx.com",
      "marshalls.com",
      "burlington.com",
      // pharmacies
      "cvs.com",
      "walgreens.com",
      "riteaid.com",
      // convenience stores
      "7-eleven.com",
      "circlek.com",
      "wawa.com",
      "sheetz.com",
      "caseys.com",
      "quiktrip.com",
      "speedway.com",
      // home improvement, electronics, furniture, pet supplies, department stores
      "homedepot.com",
      "lowes.com",
      "menards.com",
      "acehardware.com",
      "bestbuy.com",
      "ikea.com",
      "wayfair.com",
      "ashleyfurniture.com",
      "petsmart.com",
      "petco.com",
      "chewy.com",
      "macys.com",
      "kohls.com",
      "nordstrom.com",
      "jcpenney.com",
      // general retailers and a marketplace, also very large general sites
      "walmart.com",
      "target.com",
      "amazon.com",
  };
  return s;
}

// Some entries are subdomains, such as play.google.com: an exact lookup of that host would not
// match the google.com of GIANTS.
const std::set<std::string>& DIRECTORIES() {
  static const std::set<std::string> s = {
      "g2.com",
      "capterra.com",
      "trustradius.com",
      "getapp.com",
      "softwareadvice.com",
      "producthunt.com",
      "alternativeto.net",
      "github.com",
      "gitlab.com",
      "sourceforge.net",
      "stackoverflow.com",
      "stackexchange.com",
      "wordpress.org",
      "trustpilot.com",
      "bbb.org",
      "glassdoor.com",
      "indeed.com",
      "crunchbase.com",
      "zoominfo.com",
      "apps.apple.com",
      "play.google.com",
      "chrome.google.com",
      "chromewebstore.google.com",
      "addons.mozilla.org",
      "slideshare.net",
      "clutch.co",
      "upcity.com",
      "goodfirms.co",
      "designrush.com",
      "yellowpages.com",
      "angi.com",
      "thumbtack.com",
  };
  return s;
}

// A clock given in the Setup wins over the system's, which lets a test fix the time stamped on a
// study.
double Setup::clock() const { return now ? now() : core::time::now(); }

std::string folder(const Setup& s, std::string_view host) {
  std::string key = vekra_paths::site_key(vekra_paths::bare_host(host));
  // The cut comes before the check below, so the check sees the name that is really used. A host
  // of 300 letters gives a folder name of 253.
  if (key.size() > 253) key.resize(253);
  // An empty key would mean market/ itself, and "." or ".." would mean that folder or its parent,
  // so a key of dots alone is refused.
  if (key.empty() || key.find_first_not_of('.') == std::string::npos)
    throw core::Error("ValueError",
                      "\"" + std::string(host) + "\" names no site: give the site's host name, such as example.com");
  const fs::path dir = fs::path(s.data_dir) / "market" / key;
  fs::create_directories(dir);
  return dir.string();
}

namespace {

// The stored location code as a whole number: a number truncated toward
// zero, or a text holding a whole decimal number.
int64_t location_of(const Json& v, std::string_view host) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<int64_t>();
  // Infinity and NaN have no whole value and go on to the error at the end; 2826.9 gives 2826.
  if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<int64_t>(std::trunc(v.get<double>()));
  // Text such as " 2826 " is accepted, while "twenty" falls through to the error.
  if (v.is_string())
    if (auto n = core::text::parse_int(v.get<std::string>())) return *n;
  throw core::Error("ValueError", "the stored market of " + std::string(host) + " has no usable location code (" +
                                      core::json::dumps(v) + "): choose the market again");
}

}  // namespace

// Reads the stored choice, merges put into it, saves it if put has members, and returns the market
// with its gaps filled. The file keeps only what was chosen: after a put of location 2056 it holds
// that code alone, while the answer adds "fr" and "Belgium".
Json settings(const Setup& s, std::string_view host, const Json& put) {
  const fs::path file = fs::path(folder(s, host)) / "settings.json";
  Json cur = Json::object();
  // A file that is missing, not UTF-8 or not JSON counts as an empty choice, and the next put
  // replaces it. Valid JSON that is no object is refused below instead.
  if (auto text = core::fs::try_read(file); text && core::text::is_utf8(*text)) {
    Json v = core::json::try_parse(*text);
    if (!v.is_discarded()) cur = std::move(v);
  }
  if (!cur.is_object())
    throw core::Error("TypeError", "the market settings " + file.string() + " hold no JSON object: remove the file");
  if (put.is_object() && !put.empty()) {
    // Only these two members are taken from put, and a falsy value such as 0 or "" leaves the
    // stored one alone. Other members already in the file survive the rewrite.
    for (const char* k : {"location_code", "language_code"})
      if (const Json* v = core::json::find_member(put, k); v && core::json::truthy(*v)) cur[k] = *v;
    // The merged choice is saved before the location is converted, so a put can replace a stored
    // code that location_of would refuse.
    core::fs::write_atomic(file, core::json::dumps(cur));
  }
  const Json* lc = core::json::find_member(cur, "location_code");
  // A missing, null or zero code means 2840, the United States.
  const int64_t code = lc && core::json::truthy(*lc) ? location_of(*lc, host) : 2840;
  const Market* m = nullptr;
  for (const auto& row : MARKETS())
    if (row.location_code == code) {
      m = &row;
      break;
    }
  // The stored language comes first, then the market's own, then "en". A stored "fr" therefore
  // stays when the location changes to Germany.
  Json lang;
  if (const Json* l = core::json::find_member(cur, "language_code"); l && core::json::truthy(*l)) lang = *l;
  else lang = m ? std::string(m->language_code) : std::string("en");
  Json out = Json::object();
  out["location_code"] = code;
  out["language_code"] = lang;
  // A code outside the table still works and is named by its number, such as "location 2999".
  out["name"] = m ? std::string(m->name) : "location " + std::to_string(code);
  return out;
}

// Multiplies the calls of each kind by their unit price and rounds the sum up to a figure to show.
// With the defaults the rows cost 0.0144, 0.432, 0.15 and 0.144, together 0.7404: the total reads
// 0.74 and the rounded figure 1.00.
Json estimate(int64_t comps, int64_t discover, int64_t searches, const Json& cap) {
  if (!cap.is_number() || cap.is_boolean())
    throw core::Error("TypeError", "the spending cap must be a number of dollars, not " + core::json::dumps(cap));
  // The 1 is the property itself, which is read like a competitor: no named competitors and 5 to
  // discover make 6 domains.
  const int64_t domains = 1 + comps + discover;
  struct Row {
    const char* kind;
    std::string label;
    int64_t calls;
    double price;
  };
  const Price& p = PRICE;
  // Finding competitors is one call however many are wanted. The ranked and serp prices repeat the
  // formulas that ranked and serp pass to post in study.cpp, so a change there belongs here too.
  const Row rows[] = {
      {"competitors", "Find the competitors (DataForSEO Labs)", discover != 0 ? 1 : 0, p.labs_task + 20 * p.labs_item},
      {"ranked", "Searches each domain ranks for, top " + std::to_string(RANKED_LIMIT) + " (DataForSEO Labs)", domains,
       p.labs_task + RANKED_LIMIT * p.labs_item},
      {"serp", "Google positions and AI Overviews of the tracked searches (SERP API)", searches,
       2 * p.serp_page + p.serp_aio},
      {"backlinks", "Backlinks and referring domains of each domain (Backlinks API)", domains, p.backlinks_summary},
  };
  double total = 0.0;
  Json out_rows = Json::array();
  for (const auto& r : rows) {
    if (r.calls == 0) continue;
    // The unrounded products are added up; rounding each row first would let small differences
    // pile up in the total.
    total += static_cast<double>(r.calls) * r.price;
    out_rows.push_back(Json{{"kind", r.kind},
                            {"label", r.label},
                            {"calls", r.calls},
                            {"unit", core::text::round_to(r.price, 5)},
                            {"cost", core::text::round_to(static_cast<double>(r.calls) * r.price, 4)}});
  }
  // Totals below 5 dollars go up to the next half dollar, larger ones to the next whole dollar:
  // 4.992 gives 5.00 and 5.004 gives 6.00.
  const double step = total < 5 ? 0.5 : 1.0;
  // Rounding to six places first removes binary noise. Without it a sum of 1.5000000000000002
  // would be lifted to 2.00 instead of staying at 1.50.
  double rounded = std::ceil(core::text::round_to(total, 6) / step) * step;
  // The figure is at least one step, even for a total of zero or less. The negated comparison also
  // catches NaN, which a plain "less than" would let through.
  if (!(rounded > step)) rounded = step;
  Json out = Json::object();
  out["rows"] = std::move(out_rows);
  out["total"] = core::text::round_to(total, 2);
  out["rounded"] = rounded;
  // The cap goes back as it came, so 5 stays 5 and does not become 5.0; only the sentence below
  // formats it with two decimals.
  out["cap"] = cap;
  out["read"] = std::string(READ);
  out["said"] = "up to about $" + core::text::format_f(rounded, 2) +
                ", rounded up to be safe; never more than your cap of $" + core::text::format_f(cap.get<double>(), 2);
  return out;
}

}  // namespace vekra_market
