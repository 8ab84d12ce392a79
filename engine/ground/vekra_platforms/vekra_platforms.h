// Platforms: which shop system, content-management system, site builder or
// front-end framework a site runs on, from one fetched page's headers,
// cookies, HTML, robots.txt and host (detect), and the crawl profile of a
// platform: URLs to leave out, extra sitemap paths, a rate ceiling (profile).
//
// The tables are built on first use and never change; every function reads
// only its arguments and the tables, so any thread may call any of them at
// any time. Nothing catches: a URL whose authority has an unbalanced "[" or
// "]" throws core::Error kind "ValueError".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vekra_platforms {

using core::Json;

// Layers: the higher, the earlier in a detection result; a platform of a
// lower layer is the one the first runs on.
inline constexpr int COMMERCE = 3;
inline constexpr int CMS = 2;
inline constexpr int BUILDER = 2;
inline constexpr int FRAMEWORK = 1;

// How many leading characters of the HTML are searched.
inline constexpr size_t HTML_CAP = 2'000'000;

// One piece of evidence: strength "S" (strong) or "W" (weak); kind "header"
// (whole lower-cased name), "header=" (start of "name=value"), "cookie"
// (whole lower-cased name), "robots", "host", "html" (found anywhere); the
// pattern (compiled ignoring case); the label shown.
struct Marker {
  std::string s, kind, rx, say;
};

struct Platform {
  std::string key, name;
  int layer;
  std::vector<Marker> markers;
};

// The 17 platforms in their fixed order (ties keep it).
const std::vector<Platform>& PLATFORMS();
// Platform key -> the key of the platform it is built on.
const std::vector<std::pair<std::string, std::string>>& OVER();

// Response headers in arrival order, repeats kept.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The header pairs with lower-cased names, in order.
Headers platform_pairs(const Headers& headers);
// The lower-cased names of the cookies the Set-Cookie headers set, in order.
std::vector<std::string> cookie_names(const Headers& headers);

// One reported platform.
struct Found {
  std::string key, name;
  int layer = 0;
  std::vector<std::string> markers;  // strong labels, then weak, in table order
  bool operator==(const Found&) const = default;
  Json to_json() const;  // {"key", "name", "layer", "markers"}
};

// The platforms a page shows: reported with one strong marker or two weak
// ones; higher layer first (one higher when the platform's base is found
// too), then more markers, then table order. cookies, when given, are the
// only cookie evidence; otherwise they come from the Set-Cookie headers.
std::vector<Found> detect(const Headers& headers = {}, std::string_view html = {}, std::string_view robots = {},
                          std::string_view url = {},
                          const std::optional<std::vector<std::string>>& cookies = std::nullopt);
// detect from headers and address alone.
std::vector<Found> detect_headers(const Headers& headers, std::string_view url = {});
// The main platform: the first record, or nullptr for none.
const Found* primary(const std::vector<Found>& found);
// The words for a detection: "WooCommerce on WordPress", "Shopify", "".
std::string said(const std::vector<Found>& found);

// A profile entry as the table holds it.
struct ProfileEntry {
  int version = 1;
  std::optional<double> rps;  // request-rate ceiling
  std::string extends;        // the profile this one builds on, or empty
  std::vector<std::string> sitemap_fallbacks, exclude, strict;
};

// shopify, wordpress, woocommerce, in this order.
const std::vector<std::pair<std::string, ProfileEntry>>& PROFILES();
bool is_profile(std::string_view key);
// The profile keys in table order joined by ", " (for messages).
std::string profile_names();

// The effective profile: the base's lists then the entry's (and, in strict
// mode, the strict patterns), duplicates dropped; the lowest rps set; the
// entry's own version.
struct Profile {
  std::vector<std::string> exclude, sitemap_fallbacks;
  std::optional<double> rps;
  int version = 0;
  Json to_json() const;  // {"exclude", "sitemap_fallbacks", "rps", "version"}
};

// The effective profile of a key of PROFILES (compared exactly), or nullopt.
std::optional<Profile> profile(std::string_view key, bool strict = false);

}  // namespace vekra_platforms
