// The sitemap group: twenty rules (XM-001 to XM-020) over the crawl's XML
// sitemaps, the pages they list and the robots.txt lines that declare them.
//
//   listed pages   XM-001..006, XM-008 (their fetch results), XM-009 (time-
//                  outs), XM-010 (in several sitemaps), XM-019 (listed by a
//                  sitemap of another host or protocol), XM-007 (orphans)
//   sitemap files  XM-011 (over 50 MB), XM-012 (over 50,000 URLs), XM-014
//                  (not readable), XM-017 (no entries), XM-020 (URLs not
//                  read because they use an entity the DOCTYPE declares)
//   site pages     XM-013 (indexable pages in no sitemap), XM-016 (http URLs
//                  on an https site)
//   robots.txt     XM-015 (Sitemap lines without scheme and host), XM-018
//                  (no sitemap at all)
//
// A crawl that did not read or keep its sitemap data gets "not kept" results
// for the rules that need it; XM-015 is judged from robots.txt as usual.
//
// URLs are split by RFC 3986. A URL the split cannot take apart (an unclosed
// IPv6 bracket) has no parts: an empty scheme, network location and host
// and no port; a port that is not a number from 0 to 65535 differs from
// every port and from none. So such a Sitemap value is an XM-015 finding,
// such a start URL gives no start parts, and a listed page or sitemap of
// that kind is out of the other's scope (XM-019). Nothing of it ends the
// group.
//
// Thread-safety: run() is called on the runner's main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"

namespace checks::sitemaps {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// The parts of a URL that XM-015 and the scope test read.
struct UrlParts {
  std::string scheme;          // lower case; empty when there is none
  std::string netloc;          // as written; empty when there is none
  std::string host;            // lower case, without user and port
  std::optional<long> port;    // none when unwritten; -1 when not a number
};
UrlParts url_parts(std::string_view url);

// The values of the Sitemap lines of a robots.txt, in line order.
std::vector<std::string> sitemap_values(std::string_view robots_txt);

base::GroupResults run(base::Crawl& c);

}  // namespace checks::sitemaps
