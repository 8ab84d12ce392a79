// Look-ups about one site made before or beside a crawl, and the maker's
// feeds:
//
//   variants        which of the four home addresses answers, and the pick
//   siteinfo        the first look at a site: protection, platform, the
//                   JavaScript need, languages, robots.txt and sitemaps
//   subdomains      the domain's subdomains, probed, cached for a week
//   icon            the site's icon as a data URL, cached per host
//   estimate        how much a planned crawl stores against the free disk
//   app_version, update_check, videos_get   the maker's feeds
//
// and the pure pieces they are made of (registrable, links_elsewhere, the
// sitemap reading over a fetch function, the site-information signals).
//
// Every request goes through core::http with certificates verified, so only
// http and https addresses are ever fetched, whatever a page names. Each
// operation runs on the calling thread and keeps no state between calls,
// except the cache files it names; the DNS guesses and the probes of
// `subdomains` use worker threads of their own that end before it returns.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/json.h"

namespace bridge {

// How the look-ups reach the outside. Every request passes through prepare
// before it is sent (the loopback farm of the tests maps hosts and ports
// there); resolves answers the DNS guesses of `subdomains` (empty: the
// system's getaddrinfo for TCP port 443).
struct Net {
  std::function<void(core::http::Request&)> prepare;
  std::function<bool(const std::string& name)> resolves;
};

// ---- Host variants ------------------------------------------------------------
// Throws core::ExitRequest "not the name of a site: <target>" for a host
// without a dot that is not local, and core::Error("ValueError") for a port
// that is not a number from 0 to 65535.
core::Json variants(const std::string& target, const Net& net = {});
// The main address of these variant records: the answering URL most
// redirected to, https and www first; else the redirect target most counted.
core::Json variant_pick(const core::Json& records);
// The root-slash form of an address: one slash after a bare host.
std::string root_slash(std::string_view url);

// ---- Registrable domain and links to other sites -----------------------------
std::string registrable(std::string_view host);
// {"host", "links", "own"} or null. Throws for a base whose port is not a number.
core::Json links_elsewhere(std::string_view body, std::string_view base);

// ---- Sitemap reading -----------------------------------------------------------
struct Fetched {
  int status = 0;
  std::string url;   // the final address
  std::string body;  // bytes
};
// Throws core::Error with a core::http kind; ReadTimeout and ConnectTimeout
// count as time-outs.
using Fetch = std::function<Fetched(const std::string& url)>;
struct SitemapReading {
  core::Json files = core::Json::array();
  std::vector<std::string> got;  // the addresses that answered 200 with a readable body
  long long total = 0;           // page addresses in the URL sets read
  long long unread = 0;
  bool capped = false;
  bool timed_out = false;
};
// The most decompressed bytes of one sitemap file.
inline constexpr std::size_t SITEMAP_INFLATE_MAX = 50'000'000;
SitemapReading read_sitemaps(std::vector<std::pair<std::string, std::string>> queue, const Fetch& fetch);

// ---- Site information ------------------------------------------------------------
core::Json siteinfo(const std::string& target, const Net& net = {});
// Its signals: the platforms of the first variant record that has some; a
// header name beginning with "x-akamai" (names lower-cased); a framework
// among the page's platform names.
core::Json platform_pick(const core::Json& variant_records);
bool akamai_header(const std::map<std::string, std::string>& headers);
bool framework_named(const std::vector<std::string>& names);
// The protection and delivery vendors that the headers (lower-cased names)
// and the lower-cased cookie values show, in the vendor table's order.
std::vector<std::string> protection_names(const std::map<std::string, std::string>& headers,
                                          const std::string& cookies);
// A refusing status, "captcha" in the first 20,000 characters of the
// lower-cased page, or "challenge-platform" anywhere in it.
bool blocked_page(int status, std::string_view low);
// "needed", "framework" or "not needed".
std::string javascript_need(long long words, long long scripts, bool spa);
// The visible words and the script tags of a page's text.
std::pair<long long, long long> page_counts(std::string_view body);
// The product a generator meta tag names, or "" when it names none.
std::string generator_product(std::string_view body);

// ---- Subdomains and icon ----------------------------------------------------------
// ct_search: the base address of the certificate-transparency search.
core::Json subdomains(const std::string& host, const std::string& ct_search, const Net& net = {});
// The domain the run works on, made from the argument.
std::string subdomain_domain(std::string_view host);
bool technical_name(const std::string& name, const std::string& domain);
core::Json icon(const std::string& host, const Net& net = {});
// The score of a link start tag's attributes (lower-case names), or -1 when
// it names no icon.
int icon_score(const std::vector<std::pair<std::string, std::string>>& attributes);
// The data URL of an icon answer, or "" when it is no usable icon.
std::string icon_data_url(int status, std::string_view content_type, std::string_view body);

// ---- Crawl-size estimate -------------------------------------------------------
// The floor is bridge::disk_floor(), read by the caller at the edge.
core::Json estimate(const std::string& request, long long stop, const Net& net = {});
// min(5, n) different places of a list of n, drawn from mt19937 seeded with n.
std::vector<std::size_t> sample_places(std::size_t n);
// "ok", "tight" or "low" for these free bytes, need and floor.
std::string verdict(unsigned long long free, long long need, long long stop);

// ---- The maker's feeds --------------------------------------------------------------
struct Maker {
  std::string updates;        // the update feed
  std::string videos;         // the help-video feed (a leading "/" names a file)
  std::string video_base;     // where the video and poster files are
  std::string app_server;     // https://host of the application server
  std::string web_site;       // https://host of the web site
  std::string home;           // the engine home, whose app folder tells the version
};
// The addresses of the running engine's context.
Maker maker();
// VERSION in the app folder of `home`, else the shell configuration's
// `version`, else "0.0.0". Never fails.
std::string app_version(const std::string& home);
std::string app_version();
// The first three runs of digits of a version text.
std::vector<long long> version_key(std::string_view version);
core::Json update_check(const Maker& m, const Net& net = {});
// data: the folder that keeps videos.json.
core::Json videos_get(const Maker& m, const std::string& data, const Net& net = {});

}  // namespace bridge
