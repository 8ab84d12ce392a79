// The crawl profiles of platforms.
#include <algorithm>

#include "vekra_platforms/vekra_platforms.h"

namespace vekra_platforms {

namespace {

// Keeps the first occurrence and the order. As to is searched again for each string, repeats
// inside from are dropped too. The search is linear, which suits lists of a few patterns.
void append_new(std::vector<std::string>& to, const std::vector<std::string>& from) {
  for (const auto& s : from)
    if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
}

// The pointer leads into the static table and stays valid; the comparison is exact, with no
// trimming or change of case.
const ProfileEntry* entry(std::string_view key) {
  for (const auto& [k, e] : PROFILES())
    if (k == key) return &e;
  return nullptr;
}

// Lowest of the set ceilings; null and 0 are "no ceiling".
std::optional<double> lowest(std::optional<double> a, std::optional<double> b) {
  // A 0 must not reach std::min, where it would win as the lowest value: 2 and 0 give 2, not 0.
  const bool has_a = a.has_value() && *a != 0.0, has_b = b.has_value() && *b != 0.0;
  if (has_a && has_b) return std::min(*a, *b);
  if (has_a) return a;
  if (has_b) return b;
  return std::nullopt;
}

}  // namespace

const std::vector<std::pair<std::string, ProfileEntry>>& PROFILES() {
  // Entries are filled by position, in the field order of ProfileEntry: version, rps, extends,
  // sitemap_fallbacks, exclude, strict. Reordering the fields there would shift the values here.
  static const std::vector<std::pair<std::string, ProfileEntry>> table = {
      {"shopify",
       {1,
        1.0,
        "",
        {},
        {R"(/(?:cart|checkouts?|account|orders)(?:[/?#.]|$))",
         R"(/services/|/cdn/wpm/|/\.well-known/|/recommendations/products)",
         R"(/(?:products|collections|blogs)/[^?#]*\.(?:json|js|oembed|atom)(?:\?|$))",
         R"([?&](?:preview_theme_id|preview_script_id|oseid|_pos|_sid|_ss)=)"},
        {R"([?&]sort_by=)", R"([?&]filter\.(?:v|p)\.)", R"(/collections/[^/?#]+/[^?#]*\+)",
         R"(/collections/(?:vendors|types)\?)", R"(/search(?:[/?#]|$))"}}},
      {"wordpress",
       {1,
        std::nullopt,
        "",
        {"/wp-sitemap.xml"},
        {R"(/wp-json(?:/|$)|[?&]rest_route=)", R"(/wp-admin/|/wp-login\.php|/xmlrpc\.php)",
         R"(/(?:comments/)?feed/?(?:[?#]|$))", R"(/(?:trackback|embed)/?(?:[?#]|$))", R"([?&]replytocom=)"},
        {}}},
      {"woocommerce",
       {1,
        std::nullopt,
        "wordpress",
        {},
        {R"([?&]add-to-cart=)", R"(/(?:cart|checkout|my-account)(?:[/?#]|$))",
         R"([?&](?:wc-ajax|removed_item|undo_item)=)"},
        {R"([?&](?:orderby|min_price|max_price|rating_filter)=)", R"([?&](?:filter|query_type)_[a-z0-9_-]+=)"}}},
  };
  return table;
}

bool is_profile(std::string_view key) { return entry(key) != nullptr; }

std::string profile_names() {
  std::string out;
  for (const auto& [k, e] : PROFILES()) {
    // The separator goes before every key but the first.
    if (!out.empty()) out += ", ";
    out += k;
  }
  return out;
}

Json Profile::to_json() const {
  Json j = Json::object();
  j["exclude"] = exclude;
  j["sitemap_fallbacks"] = sitemap_fallbacks;
  // The key is written even without a ceiling, so readers find null, not a missing field.
  j["rps"] = rps ? Json(*rps) : Json(nullptr);
  j["version"] = version;
  return j;
}

std::optional<Profile> profile(std::string_view key, bool strict) {
  const ProfileEntry* e = entry(key);
  if (!e) return std::nullopt;
  Profile p;
  // The table's invariant: following "extends" never comes back to a profile
  // already passed, so this ends.
  if (!e->extends.empty())
    if (auto base = profile(e->extends, strict)) p = std::move(*base);
  // p already holds the base's patterns, so the entry's follow them: woocommerce gets 5 + 3 = 8,
  // and 10 with its 2 strict ones.
  append_new(p.exclude, e->exclude);
  if (strict) append_new(p.exclude, e->strict);
  append_new(p.sitemap_fallbacks, e->sitemap_fallbacks);
  // An entry can lower its base's ceiling but not raise it: a base of 1.0 with an entry of 2.0
  // stays at 1.0.
  p.rps = lowest(p.rps, e->rps);
  // Replaces the base's version, which came in with the move above.
  p.version = e->version;
  return p;
}

}  // namespace vekra_platforms
