/*
 * Judges a crawl's sitemap data and returns one result for each rule id from XM-001 to XM-020.
 * run() first gathers shared facts from the crawl: the sorted listed URLs, those with a response,
 * the sitemap files and the Sitemap values of robots.txt. Small lambdas over these facts then
 * serve the rule blocks, so the facts must be ready before the first block. A rule that cannot be
 * judged still adds a result, with a count of what was not checkable, instead of going missing.
 */
#include <algorithm>
#include <set>

#include "checks/sitemaps/sitemaps.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_robots/vekra_robots.h"

namespace checks::sitemaps {

namespace {

using base::CheckResult;
using core::text::cut;

// XM-005 searches this text for the word "responses" to extend it. Without that word the search
// gives npos and the replace throws.
const std::string GOT_WHY =
    "sitemaps + responses (listed URLs the crawl did not fetch, for example because links filled the page limit "
    "before the sitemap URLs: not checkable)";

// Half-open: with 500 and 600 as bounds, 500 and 599 match and 600 does not.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v < hi; }

}  // namespace

// The ids are the same twenty that run() emits. A function-local static is built on the first
// call, so static initialization order across source files does not matter.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"XM-001", "Canonicalized"},  {"XM-002", "Disallowed"},     {"XM-003", "5XX"},
      {"XM-004", "403"},            {"XM-005", "Noindex"},        {"XM-006", "4XX"},
      {"XM-007", "Orphan"},         {"XM-008", "3XX"},            {"XM-009", "Timed out"},
      {"XM-010", "multiple XML"},   {"XM-011", "50MB"},           {"XM-012", "50k"},
      {"XM-013", "Not In Sitemap"}, {"XM-014", "cannot be fetched"}, {"XM-015", "relative URL"},
      {"XM-016", "HTTP URLs"},      {"XM-017", "zero URLs"},      {"XM-018", "no XML sitemap"},
      {"XM-019", "another host"},   {"XM-020", "declares entities"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {{"XM-010", "review"}, {"XM-018", "review"}};
  return t;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

UrlParts url_parts(std::string_view url) {
  UrlParts out;
  auto p = core::url::split(url);
  if (!p) return out;  // an unclosed "[": no parts at all
  out.scheme = core::text::ascii_lower(p->scheme);
  if (p->has_authority) {
    out.netloc = (p->has_userinfo ? p->userinfo + "@" : "") + p->host + (p->has_port ? ":" + p->port : "");
    out.host = core::url::hostname(*p);
    // "a.com:" leaves the port unset and "a.com:70000" gives -1. Default ports are not filled in,
    // so an unwritten port and a written 443 compare as different.
    if (p->has_port && !p->port.empty()) {
      auto n = core::text::parse_int(p->port);
      out.port = n && *n >= 0 && *n <= 65535 ? *n : -1;
    }
  }
  return out;
}

// Duplicates and empty values are kept: a bare "Sitemap:" yields an empty string, which XM-015
// then reports.
std::vector<std::string> sitemap_values(std::string_view robots_txt) {
  std::vector<std::string> out;
  // The byte order mark goes first, or a Sitemap line at the very top would not match at position
  // 0.
  for (const auto& line : core::text::splitlines(vekra_robots::strip_bom(robots_txt))) {
    // The part before "#" serves the key test alone, so a commented-out Sitemap line is skipped.
    // Without a "#", find gives npos and substr takes the whole line.
    const std::string before = core::text::lower(core::text::strip(line.substr(0, line.find('#'))));
    if (before.rfind("sitemap:", 0) != 0) continue;
    out.push_back(core::text::strip(line.substr(line.find(':') + 1)));
  }
  return out;
}

base::GroupResults run(base::Crawl& c) {
  // Maps a listed URL to the sitemaps that list it. A lookup of a URL in no sitemap gives an empty
  // list, which XM-013 relies on.
  const auto& entries = c.sitemap_entries();
  std::vector<std::string> listed;
  for (const auto& [u, _] : entries) listed.push_back(u);
  // fetched and internal_listed are filled from this list and keep its order, so page findings
  // come out sorted by URL.
  std::sort(listed.begin(), listed.end());
  const int64_t n_listed = static_cast<int64_t>(listed.size());
  const std::string unread = c.setting("sitemaps_not_read").value_or("");
  // A recorded reason for not reading the sitemaps outweighs the table: with both present the data
  // still counts as not kept.
  const bool kept = c.has_table("sitemaps") && unread.empty();
  std::vector<std::string> fetched;
  for (const auto& u : listed)
    if (c.resp(u)) fetched.push_back(u);
  // With 10 listed and 7 fetched this is 3, so judged plus not checkable adds up to the listed
  // total.
  const int64_t unfetched = n_listed - static_cast<int64_t>(fetched.size());
  const auto& bots = c.search_bots();
  const auto& states = c.urls_state();
  const auto& files = c.sitemap_files();
  // Feeds are left out of the XM-010 count, yet an error-free feed is enough to set has_sitemap
  // for XM-013.
  std::set<std::string> feeds;
  bool has_sitemap = false;
  for (const auto& f : files) {
    if (f.kind == "feed") feeds.insert(f.url);
    if ((f.kind == "urlset" || f.kind == "feed" || f.kind == "text") && f.error.empty()) has_sitemap = true;
  }
  std::vector<std::string> indexable = c.indexable().items();
  std::sort(indexable.begin(), indexable.end());
  const std::vector<std::string> values = sitemap_values(c.setting("robots_txt").value_or(""));
  std::set<std::string> declared(values.begin(), values.end());
  {
    // Sources are tested against this fixed copy, not the growing declared set, so the step goes
    // one level deep: a file whose source is a robots.txt value is declared, but a file whose
    // source was added by this loop is not.
    const std::set<std::string> named(values.begin(), values.end());
    for (const auto& f : files)
      if (named.count(f.source)) declared.insert(f.url);
  }
  const std::string& start = c.start();
  std::optional<UrlParts> start_parts;
  // Without a start URL this stays unset, which turns off the exemption for declared sitemaps in
  // scope().
  if (!start.empty()) start_parts = url_parts(start);
  const std::string robots_url = start.empty() ? "" : core::url::resolve(start, "/robots.txt").value_or("");
  std::vector<std::string> internal_listed;
  for (const auto& u : listed)
    if (c.internal(u)) internal_listed.push_back(u);
  const std::string partial = base::partial_graph(c);
  const std::string mode = c.setting("mode").value_or("");
  // Gates XM-013 and XM-018, which report something absent and so need a crawl of the whole site.
  const bool full_crawl = !c.sample() && mode != "watch" && mode != "sections";

  // Needs a URL taken from listed: front() on an empty list is undefined.
  auto first_of = [&](const std::string& u) { return entries.find(u).front(); };
  // The 1 is a placeholder, since without the data the number of pages is unknown. A recorded
  // reason takes precedence over the general text.
  auto no_table = [&]() -> CheckResult {
    return {{}, 0, 1,
            !unread.empty() ? "sitemaps (not read: " + unread + ")"
                            : "sitemaps (not kept by this crawl: crawls before October 25, 2026 did not keep them)"};
  };
  // Dereferences the response, so pass URLs from fetched. A missing status reads as 0, which no
  // status rule matches.
  auto status_of = [&](const std::string& u) { return c.resp(u)->status.value_or(0); };
  // Shared by the rules that differ in their status test and wording: label "returns" and status
  // 503 give "returns 503".
  auto by_status = [&](auto test, const std::string& label) -> CheckResult {
    if (!kept) return no_table();
    CheckResult r{{}, static_cast<int64_t>(fetched.size()), unfetched, GOT_WHY};
    for (const auto& u : fetched) {
      const int64_t s = status_of(u);
      if (test(s)) r.findings.push_back({u, "in " + first_of(u) + ", " + label + " " + std::to_string(s)});
    }
    return r;
  };
  // Names the disallowed search bots in the order the crawl gives them. A URL outside the site
  // gives an empty list without asking robots.txt.
  auto blocked_for = [&](const std::string& u) {
    std::vector<std::string> out;
    if (!c.internal(u)) return out;
    for (const auto& b : bots.first)
      if (c.disallowed(u, b)) out.push_back(b);
    return out;
  };
  auto scope = [&](const std::string& sitemap, const std::string& page) {
    const UrlParts s = url_parts(sitemap), p = url_parts(page);
    if (declared.count(sitemap) && start_parts && p.scheme == start_parts->scheme && p.host == start_parts->host &&
        p.port == start_parts->port)
      return false;
    return s.scheme != p.scheme || s.host != p.host || s.port != p.port;
  };
  const int64_t n_files = static_cast<int64_t>(files.size());

  base::GroupResults out;
  // XM-001
  if (!kept) {
    out.emplace_back("XM-001", no_table());
  } else {
    CheckResult r{{}, static_cast<int64_t>(fetched.size()), unfetched, GOT_WHY};
    for (const auto& u : fetched) {
      const auto rp = c.resp(u);
      // Canonicals are compared as exact strings, and a page without one is not a finding.
      if (rp->status.value_or(0) == 200 && !rp->canonical.empty() && rp->canonical != u)
        r.findings.push_back({u, "in " + first_of(u) + ", canonical to " + std::string(rp->canonical)});
    }
    out.emplace_back("XM-001", std::move(r));
  }
  // XM-002
  if (!kept) {
    out.emplace_back("XM-002", no_table());
  } else {
    // Robots rules can be tested without a response, so all listed URLs count as judged.
    CheckResult r{{}, n_listed, 0, "sitemaps + robots.txt" + bots.second};
    for (const auto& u : listed)
      if (auto b = blocked_for(u); !b.empty())
        r.findings.push_back({u, "in " + first_of(u) + ", disallowed for " + core::text::join(b, ", ")});
    out.emplace_back("XM-002", std::move(r));
  }
  out.emplace_back("XM-003", by_status([](int64_t s) { return in_range(s, 500, 600); }, "returns"));
  out.emplace_back("XM-004", by_status([](int64_t s) { return s == 403; }, "returns"));
  // XM-005
  if (!kept) {
    out.emplace_back("XM-005", no_table());
  } else {
    std::string needs = GOT_WHY;
    // The 9 is the length of "responses".
    needs.replace(needs.find("responses"), 9, "responses + headers");
    CheckResult r{{}, static_cast<int64_t>(fetched.size()), unfetched, needs};
    for (const auto& u : fetched)
      if (status_of(u) == 200 && c.noindex(u)) r.findings.push_back({u, "in " + first_of(u) + ", noindex"});
    out.emplace_back("XM-005", std::move(r));
  }
  // 403 belongs to XM-004, so such a page is not reported twice; 429 is left out as well, while
  // 404 and 410 match.
  out.emplace_back("XM-006",
                   by_status([](int64_t s) { return in_range(s, 400, 500) && s != 403 && s != 429; }, "returns"));
  out.emplace_back("XM-008", by_status([](int64_t s) { return in_range(s, 300, 400); }, "redirects with"));
  // XM-009
  if (!kept) {
    out.emplace_back("XM-009", no_table());
  } else {
    // Read from the crawl ledger because a timeout is recorded there as a failed state with a
    // reason, so no response is needed.
    CheckResult r{{}, n_listed, 0, "sitemaps + crawl ledger"};
    for (const auto& u : listed) {
      auto it = states.find(u);
      if (it == states.end() || it->second.state != "failed") continue;
      if (core::text::lower(it->second.reason).find("timeout") == std::string::npos) continue;
      r.findings.push_back({u, "in " + first_of(u) + ", " + cut(it->second.reason, 80)});
    }
    out.emplace_back("XM-009", std::move(r));
  }
  // XM-010
  if (!kept) {
    out.emplace_back("XM-010", no_table());
  } else {
    CheckResult r{{}, n_listed, 0, "sitemaps (RSS and Atom feeds not counted)"};
    for (const auto& u : listed) {
      // A set, so a sitemap named twice counts once. Two sitemaps and a feed make 2, a finding;
      // one sitemap and a feed make 1, which is not.
      std::set<std::string> counted;
      for (const auto& s : entries.find(u))
        if (!feeds.count(s)) counted.insert(s);
      if (counted.size() < 2) continue;
      r.findings.push_back({u, "in " + std::to_string(counted.size()) + " sitemaps: " +
                                   cut(core::text::join(std::vector<std::string>(counted.begin(), counted.end()), ", "), 120)});
    }
    out.emplace_back("XM-010", std::move(r));
  }
  // XM-011, XM-012
  if (!kept) {
    out.emplace_back("XM-011", no_table());
    out.emplace_back("XM-012", no_table());
  } else {
    // Both limits are exclusive: 52,428,800 bytes (50 x 1024 x 1024) and 50,000 URLs pass, one
    // more of either is a finding. A missing size or count reads as 0.
    CheckResult big{{}, n_files, 0, "sitemaps"}, many{{}, n_files, 0, "sitemaps"};
    for (const auto& f : files) {
      // The crawl reads a sitemap up to MAX_SITEMAP bytes (unpacked): one cut
      // there is at least that long.
      if (f.size.value_or(0) > 52'428'800)
        big.findings.push_back({f.url, (*f.size >= vekra_crawl::MAX_SITEMAP ? "at least " : "") +
                                           core::text::group_thousands(*f.size) + " bytes uncompressed"});
      if (f.n_urls.value_or(0) > 50'000)
        many.findings.push_back({f.url, core::text::group_thousands(*f.n_urls) + " URLs"});
    }
    out.emplace_back("XM-011", std::move(big));
    out.emplace_back("XM-012", std::move(many));
  }
  // XM-014
  if (!kept) {
    out.emplace_back("XM-014", no_table());
  } else {
    CheckResult r{{}, n_files, 0, "sitemaps"};
    for (const auto& f : files) {
      // A read error wins over a robots.txt block, so a file gets at most one finding here.
      if (!f.error.empty())
        r.findings.push_back({f.url, f.error});
      else if (c.internal(f.url) && c.disallowed(f.url))
        r.findings.push_back({f.url, "disallowed for Googlebot"});
    }
    out.emplace_back("XM-014", std::move(r));
  }
  // XM-013
  {
    const int64_t n_idx = static_cast<int64_t>(indexable.size());
    if (!full_crawl) {
      out.emplace_back("XM-013", CheckResult{{}, 0, n_idx, "not checkable on a sample, a watch or a sections crawl"});
    } else if (kept && has_sitemap) {
      CheckResult r{{}, n_idx, 0, "sitemaps + responses"};
      for (const auto& u : indexable)
        if (entries.find(u).empty()) r.findings.push_back({u, "indexable, canonical, 200 and in no sitemap"});
      out.emplace_back("XM-013", std::move(r));
    } else {
      // Without a usable sitemap each indexable page would be a finding, so they are counted as
      // not checkable instead.
      out.emplace_back("XM-013", CheckResult{{}, 0, n_idx, "sitemaps (none found)"});
    }
  }
  // XM-016
  if (kept && start.rfind("https://", 0) == 0) {
    CheckResult r{{}, n_listed, 0, "sitemaps"};
    for (const auto& u : listed)
      if (u.rfind("http://", 0) == 0) r.findings.push_back({u, "http URL in " + first_of(u) + " of an https site"});
    out.emplace_back("XM-016", std::move(r));
  } else {
    // Missing sitemap data and a start URL that is not https share this result.
    out.emplace_back("XM-016", CheckResult{{}, 0, n_listed, "sitemaps of an https site"});
  }
  // XM-017
  if (!kept) {
    out.emplace_back("XM-017", no_table());
  } else {
    CheckResult r{{}, n_files, 0, "sitemaps"};
    // A missing URL count is treated as zero, but a file with an error is left to XM-014.
    for (const auto& f : files)
      if (f.status.value_or(0) == 200 && f.error.empty() && f.n_urls.value_or(0) == 0)
        r.findings.push_back({f.url, f.kind == "empty" ? "an empty file" : f.kind + " with no entries"});
    out.emplace_back("XM-017", std::move(r));
  }
  // XM-019
  if (!kept) {
    out.emplace_back("XM-019", no_table());
  } else {
    CheckResult r{{}, n_listed, 0, "sitemaps"};
    for (const auto& u : listed) {
      // URLs with other schemes are not compared, though they stay in the judged count.
      if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) continue;
      for (const auto& s : entries.find(u))
        if (scope(s, u)) {
          r.findings.push_back({u, "in " + s + ", another host or protocol"});
          // One finding per page, naming the first sitemap out of scope.
          break;
        }
    }
    out.emplace_back("XM-019", std::move(r));
  }
  // XM-020: the crawl expands no entity a DOCTYPE declares (for safety), so
  // each <loc> that uses one is left unread.
  if (!kept) {
    out.emplace_back("XM-020", no_table());
  } else {
    CheckResult r{{}, n_files, 0, "sitemaps"};
    for (const auto& f : files) {
      if (!f.entity_locs || f.entity_locs->empty()) continue;
      const auto& locs = *f.entity_locs;
      // Quotes up to three URLs and counts the rest: five give three names "and 2 more".
      const size_t shown = std::min<size_t>(locs.size(), 3);
      std::vector<std::string> named;
      for (size_t i = 0; i < shown; ++i) named.push_back(cut(locs[i], 80));
      std::string text = "declares XML entities, which are not expanded: " +
                         core::text::group_thousands(static_cast<int64_t>(locs.size())) +
                         (locs.size() == 1 ? " URL" : " URLs") + " not read (" + core::text::join(named, ", ");
      if (locs.size() > shown)
        text += " and " + core::text::group_thousands(static_cast<int64_t>(locs.size() - shown)) + " more";
      r.findings.push_back({f.url, text + ")"});
    }
    out.emplace_back("XM-020", std::move(r));
  }
  // XM-018
  if (!unread.empty()) {
    // Tested before the crawl type so that the recorded reason reaches the report.
    out.emplace_back("XM-018", no_table());
  } else if (!kept || !full_crawl) {
    out.emplace_back("XM-018", CheckResult{{}, 0, 1, "sitemaps (full crawls only)"});
  } else {
    // A verdict on the site as a whole, so the judged count is 1.
    CheckResult r{{}, 1, 0, "robots.txt + sitemaps"};
    bool answered = false;
    for (const auto& f : files)
      if (f.status.value_or(0) == 200 && f.error.empty()) answered = true;
    // Both signs must be absent. A Sitemap line that leads to a broken file is not a finding here.
    if (values.empty() && !answered)
      r.findings.push_back(
          {base::normalize(start), "no Sitemap line in robots.txt, nothing at /sitemap.xml or /sitemap_index.xml"});
    out.emplace_back("XM-018", std::move(r));
  }
  // XM-015: judged from robots.txt whatever the sitemap data.
  {
    CheckResult r{{}, static_cast<int64_t>(values.size()), 0, "robots.txt"};
    for (const auto& v : values) {
      // "/sitemap.xml" lacks both parts and "//a.com/s.xml" lacks the scheme, so both are
      // findings.
      const UrlParts p = url_parts(v);
      if (p.scheme.empty() || p.netloc.empty())
        r.findings.push_back({robots_url, "Sitemap line without scheme and host: " + cut(v, 80)});
    }
    out.emplace_back("XM-015", std::move(r));
  }
  // XM-007
  {
    const int64_t n_int = static_cast<int64_t>(internal_listed.size());
    if (!kept) {
      out.emplace_back("XM-007", no_table());
    } else if (!partial.empty()) {
      out.emplace_back("XM-007", CheckResult{{}, 0, n_int, partial});
    } else if (!c.has_links()) {
      out.emplace_back("XM-007", CheckResult{{}, 0, n_int, "sitemap + links (none in this crawl)"});
    } else {
      // The counts start at 0 and are set by the loop: with 8 internal listed URLs and 6 fetched,
      // 6 are judged and 2 are not checkable.
      CheckResult r{{}, 0, 0, "sitemaps + links (listed URLs the crawl did not fetch: not checkable)"};
      for (const auto& u : internal_listed) {
        if (!c.resp(u)) continue;
        ++r.pages_judged;
        if (c.is_indexable(u) && !c.is_reached(u))
          r.findings.push_back({u, "in " + first_of(u) +
                                       ", answers 200, indexable, and no followed internal link from the pages the "
                                       "start page leads to reaches it (directly or through a redirect)"});
      }
      r.pages_not_checkable = n_int - r.pages_judged;
      out.emplace_back("XM-007", std::move(r));
    }
  }
  return out;
}

}  // namespace checks::sitemaps
