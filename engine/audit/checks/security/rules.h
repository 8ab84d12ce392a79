// The page tests of the security group and the helpers they share. Header
// tests take the page URL alone and read the crawl's response headers (and
// for some the stored body); markup tests take the page URL and its parsed
// raw document. Each maker gives one test for one run; run() registers them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"

namespace checks::security {

using base::Crawl;
using base::Document;
using base::PageFn;
using base::UrlFn;

// ---- response headers ----

// The Content-Security-Policy header values joined with a blank.
std::string csp(Crawl& c, std::string_view u);
// The content of every meta content security policy tag of the raw body,
// joined with a blank (values decoded as UTF-8, bad bytes replaced).
std::string meta_csp(std::string_view body);
// The referrer policy in force for a comma-separated policy value: the last
// recognised token, or "".
std::string effective(std::string_view value);

UrlFn se001(Crawl& c);   // Content-Security-Policy
UrlFn leaks(Crawl& c);   // SE-004: server and framework versions
UrlFn referrer(Crawl& c);  // SE-005: unsafe-url referrer policy
UrlFn hsts(Crawl& c);    // SE-006
UrlFn nosniff(Crawl& c);  // SE-007
UrlFn frame(Crawl& c);   // SE-008
UrlFn xss(Crawl& c);     // SE-009
UrlFn ctype(Crawl& c);   // SE-011
UrlFn coop(Crawl& c);    // SE-016
UrlFn trusted_types(Crawl& c);  // SE-017

// ---- page markup ----

PageFn opener(Crawl& c);  // SE-002
// SE-003 and SE-010: version-pinned elements of another host without an
// integrity attribute, selected by xpath with the address in attr.
PageFn sri(Crawl& c, std::string xpath, std::string attr, std::string label);
PageFn mixed();           // SE-001B
PageFn http_links(Crawl& c, std::string own);  // SE-002B
PageFn password();        // SE-004B
PageFn http_form();       // SE-005B
PageFn protocol_relative();  // UR-001

// ---- site-level rules ----

// Every URL of the crawl's responses, ascending.
std::vector<std::string> response_urls(Crawl& c);
base::CheckResult http_redirects(Crawl& c, const std::vector<std::string>& redirects);  // SE-014
base::CheckResult http_pages_rule(const std::vector<std::string>& http_pages, size_t allhtml);  // SE-003B
base::CheckResult auth_pages(Crawl& c, const std::vector<std::string>& resp);  // SE-020
base::CheckResult http_site(Crawl& c);  // SE-021

}  // namespace checks::security
