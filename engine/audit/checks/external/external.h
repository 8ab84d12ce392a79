// The external link group: five rules over the crawl's stored checks of the
// links to other sites (the `external` table the crawl's link check filled).
// It fetches nothing. It names, for each flagged target, the smallest page
// that links to it, compares server errors with an earlier crawl, and tells
// a failure of the linked sites from a failure of this computer's network
// (many linked hosts failing their DNS lookup at once).
//
//   IN-033B  links answering 404 or 410 without a redirect
//   IN-034B  links whose domain does not resolve (outside a mass failure)
//   IN-035B  server errors also seen in the earlier crawl
//   RE-001   links that redirect to a page that answers
//   RE-003   redirects that loop, outrun 10 hops, reach a dead domain, end
//            at 404/410, or end at a server error seen a day earlier too
//
// What may be temporary or a block of crawlers (403, 429, timeouts,
// certificate failures, DNS failures during a mass failure, a server error
// seen once) is counted as not checkable and named in the needs text.
//
// Thread-safety: run() is called on the runner's main thread; the tables are
// immutable.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "checks/base/base.h"

namespace checks::external {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// The redirect hops a search engine's crawler follows.
inline constexpr int64_t HOPS = 10;
// The error text the link check stores for a redirect chain that loops.
inline constexpr std::string_view LOOP = "redirect loop";
// The setting in which the crawl's link check says why it checked none of
// the links: this computer had no network (no linked site's name resolved).
inline constexpr std::string_view OFFLINE = "external_offline";

// "dns", "tls" or "other" for a link check's error text (DNS pieces win).
std::string failure(std::string_view error);

// The earlier crawl's link checks: URL -> (status, final status), its start
// time and its run name.
struct Earlier {
  std::map<std::string, std::pair<int64_t, int64_t>, std::less<>> before;
  double then = 0;
  std::string name;
};
// None when there is no earlier crawl, it did not check links to other
// sites, or its database cannot be read.
std::optional<Earlier> earlier(base::Crawl& c);

// One row of the `external` table; empty numbers read as 0.
struct LinkRow {
  std::string url;
  int64_t status = 0;
  std::string final_url;
  int64_t final_status = 0;
  int64_t hops = 0;
  std::string error;
};

// Whether the DNS failures among the rows are a mass failure, and the note
// that says so: {mass, why}.
std::pair<bool, std::string> mass_failure(const std::vector<LinkRow>& rows);

base::GroupResults run(base::Crawl& c);

}  // namespace checks::external
