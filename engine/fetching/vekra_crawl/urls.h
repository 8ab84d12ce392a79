// The crawler's URL rules: the normal form every table stores, the site test,
// the option rules that decide which found URL is crawled, and the page-group
// keys. Pure functions over their arguments (the options are passed in);
// thread-safe; none throws for text input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url_normal.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

// The crawler's normal form of a URL (core/url_normal.h): the form every
// table stores.
using core::url::normalize;

// True when the URL's host (lower case, without port) is `host`, "www." +
// `host`, or `host` is "www." + it; and, when `port` is given (not 0), the
// URL's port is the site's: `port` itself or, for a site on a default port
// (80, 443), the default port of the URL's scheme, so http and https of the
// site are one site. Another port of the host is another server, with its
// own robots.txt: not the site.
bool same_site(std::string_view url, std::string_view host, int port = 0);

// The site of a crawl's start URL as the crawl holds it: the start's host
// (lower case) and www twin on the start's port. None for a start URL that
// does not normalise.
struct Site {
  std::string host;
  int port = 0;
  bool holds(std::string_view url) const { return same_site(url, host, port); }
};
std::optional<Site> site_of(std::string_view start);

// A page URL with the rewrite rules applied, kept only while it normalises
// and stays on the site of `root`; every other URL unchanged.
std::string moved(const Opts& opts, const std::string& url, std::string_view kind, std::string_view root);

// The URL to store for a newly found URL, or nullopt when the options leave it
// out. Rules, the first refusal wins: (1) pages: drop the query, lower-case,
// rewrite, normalise again; (2) exclude; (3) pages: include; (4) pages: depth
// limit; (5) length limit, then query-parameter limit; (6) resources: a
// skipped kind whose pattern finds the URL.
std::optional<std::string> wanted(const Opts& opts, std::string_view u, std::string_view kind, long depth);

// The page-group key: "/blog/my-post" -> "/blog/*", "/2024/05/x" ->
// "/{n}/{n}/*", "/blog/page/2" -> "/blog/page/{n}", plus "?" with a query.
std::string address_group(std::string_view url);

// The growth record's key: "page|" + group for a page; for a resource its
// first file kind (images, js, pdf), else "css", else "other".
std::string grow_key(std::string_view u, std::string_view kind);

// The trap flags of a URL, in this order when present: "calendar",
// "repeating", "parameters", "session", "deep", "long". "deep" is judged for
// pages only, since a resource's depth follows its page.
std::vector<std::string> grow_flags(std::string_view u, long depth, bool page);

// The resource kind of a URL for the skip rules and growth records.
std::string resource_kind(std::string_view u);

// The options as the JSON text stored in `crawl_options`.
std::string opts_json(const Opts& opts);
core::Json opts_to_json(const Opts& opts);
// Restores the options of a resumed crawl from `crawl_options` (never
// `no_discover`, which only the command line gives). Patterns that no longer
// compile are left out. Members missing from the JSON keep their defaults.
void restore_opts(Opts& opts, const core::Json& stored);

}  // namespace vekra_crawl
