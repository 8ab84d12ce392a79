// The table of crawl settings and the fixed value lists they are judged by.
#include "vekra_platforms/vekra_platforms.h"
#include "vekra_settings/vekra_settings.h"

namespace vekra_settings {

// Built on the first call and kept in this order for the life of the process. key() searches it by
// name, and check_one in settings.cpp takes the general rule for Boolean and Integer from the
// kind. The other kinds have no general rule there: a new Number, Text, List or Object row accepts
// whatever value it is given until check_one gets a branch for its name.
const std::vector<Key>& KEYS() {
  using K = Kind;
  // Being static and const, the table never moves, so the pointers key() hands out stay valid
  // after the call.
  static const std::vector<Key> keys = {
      {"rps", K::Number, "URLs per second, up to 3 (up to 50 when own_site is true)"},
      {"own_site", K::Boolean, "the site is yours: above 3 URLs per second allowed"},
      {"max_urls", K::Integer, "stop after this many URLs; 0 means no limit"},
      {"sample", K::Integer, "a sample crawl: this many URLs per page group; 0 means the full site"},
      {"sections", K::List, "crawl only these folders, for example /blog/"},
      {"render", K::Text, "JavaScript rendering: off, all, or gN for N pages of each page group"},
      {"agent", K::Text, "the user agent: vekrabot (default), googlebot, bingbot, chrome, custom..."},
      {"user_agent", K::Text, "the user agent string when agent is custom"},
      {"chrome", K::Boolean, "fetch every page with Chrome"},
      {"from_sitemaps", K::Boolean, "also crawl the URLs listed in the XML sitemaps"},
      {"external", K::Boolean, "check the status of external links"},
      {"lighthouse", K::Boolean, "Lighthouse audits on a page of each page group"},
      {"ai_review", K::Boolean, "AI review after the checks"},
      {"include", K::List, "regex patterns: with any, only matching URLs are crawled"},
      {"exclude", K::List, "regex patterns of this property, on top of the exclusion list of every crawl"},
      {"max_depth", K::Integer, "clicks from the start URL; 0 means no limit"},
      {"drop_params", K::Boolean, "ignore query parameters"},
      {"follow_nofollow", K::Boolean, "follow nofollow links"},
      {"lowercase", K::Boolean, "lowercase every URL"},
      {"max_url_length", K::Integer, "longer URLs are not crawled; 0 means no limit"},
      {"max_query", K::Integer, "URLs with more query parameters are not crawled; 0 means no limit"},
      {"max_per_folder", K::Integer, "URLs per first folder; 0 means no limit"},
      {"robots", K::Text,
       "robots.txt: respect, ignore (a staging site) or draft (the draft saved in Robots.txt tester)"},
      {"sitemaps", K::List, "XML sitemaps to read besides the ones robots.txt declares, full URLs"},
      {"sitemap_fallbacks", K::List,
       "addresses tried after /sitemap_index.xml and /sitemap.xml when robots.txt names no XML Sitemap, "
       "paths such as /wp-sitemap.xml"},
      {"platform", K::Object,
       "the platform profile applied to this property and what it added (its receipt), so Remove takes "
       "exactly that away: written by apply_profile, not by hand"},
      {"skip_link_positions", K::List, "links in these positions are recorded but not followed: menu, footer, filters"},
      {"color", K::Text,
       "the property's color in the window, one of the palette: #9C90FF, #2BB5B5, #4C8DFF, #4FC97E, #C38BF0, "
       "#A4A4AE, #E08AD0, #E3A55B"},
      {"code", K::Text,
       "the property's code, 2 to 6 capital letters or digits (SHOP for shop.example.com): its tickets start "
       "with it, its exports carry it as a label"},
      {"cwv_per_group", K::Integer,
       "Core Web Vitals checks: the most linked pages of each page group, 0 to 3 (2 when not set)"},
      {"checks", K::Object,
       "check switches: {\"off\": [check IDs or categories], \"level\": {check ID: \"Must fix\" or \"Review\"}}"},
  };
  return keys;
}

// Compares names exactly, letter case included, from the top of the table. An unknown name gives
// null, which judge_entry and check_one turn into a message, so a caller must test the result
// before reading it.
const Key* key(const std::string& name) {
  for (const auto& k : KEYS())
    if (name == k.name) return &k;
  return nullptr;
}

// Copies AGENT_KEY_LIST into strings once, because check_one searches a vector of strings and
// joins the same vector into its message.
const std::vector<std::string>& AGENT_KEYS() {
  static const std::vector<std::string> keys(AGENT_KEY_LIST.begin(), AGENT_KEY_LIST.end());
  return keys;
}

// Letters must be upper case here: check_one raises the given color to upper case before it
// searches, so "#9c90ff" finds "#9C90FF", while an entry written in lower case could never match.
// The "color" text in KEYS repeats these values and has to change with them.
const std::vector<std::string>& PALETTE() {
  static const std::vector<std::string> p = {"#9C90FF", "#2BB5B5", "#4C8DFF", "#4FC97E",
                                             "#C38BF0", "#A4A4AE", "#E08AD0", "#E3A55B"};
  return p;
}

const std::vector<std::string>& PROFILE_NAMES() {
  // Collected once from the keys of PROFILES, in its iteration order, which is also the order
  // check_one shows in its message for a bad platform.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& [key, entry] : vekra_platforms::PROFILES()) v.push_back(key);
    return v;
  }();
  return names;
}

}  // namespace vekra_settings
