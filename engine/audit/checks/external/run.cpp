/*
 * Turns the stored link-check rows of a crawl into results for five rules about links to other
 * sites. run() first returns early if the links were not checked, then loads the rows, the page
 * linking to each and the earlier crawl, and decides whether DNS failures are a mass failure. Each
 * rule then walks the same rows and either flags a row, holds it back with a reason, or leaves it
 * counted as judged. Rows without hops go to the IN rules on client and server errors, and rows
 * with hops to the RE rules. The mass-failure verdict must exist before any DNS failure is judged.
 */
#include <algorithm>
#include <array>
#include <set>

#include "checks/external/external.h"
#include "checks/history/history.h"
#include "core/errors.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::external {

namespace {

using base::CheckResult;
using core::text::cut;

// "could not resolve" is how the crawl's HTTP client words a failed look-up.
constexpr std::array<std::string_view, 7> DNS = {"nodename nor servname", "name or service not known",
                                                 "getaddrinfo",           "no address associated",
                                                 "temporary failure in name resolution", "name resolution",
                                                 "could not resolve"};
// Pieces are compared with a lower-cased error text, so entries in this list and in the DNS list
// must be lower case to match.
constexpr std::array<std::string_view, 3> TLS = {"ssl", "certificate", "tls"};

const char* NOT_CHECKED = "links to other sites (not checked by this crawl: turn on Settings, Expert, Links to other sites)";

// A missing setting and an empty one read the same, so callers need only one test.
std::string setting_or_empty(base::Crawl& c, std::string_view key) { return c.setting(key).value_or(""); }

// The upper bound is left out: 499 is in 400 to 500, but 500 is not.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v < hi; }

std::string plural(int64_t n) { return n > 1 ? "s" : ""; }

}  // namespace

// The ids must match those run() puts on its results. The early return walks this list, so its
// order is also the order of the results there, the same as in a full run.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"IN-033B", "Client Error"},
      {"IN-034B", "No response"},
      {"IN-035B", "Server Error"},
      {"RE-001", "External redirected"},
      {"RE-003", "redirect broken"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {{"RE-001", "review"}};
  return t;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

// Lower-cases the text, then searches the DNS pieces before the TLS ones, so "TLS handshake
// failed: temporary failure in name resolution" gives "dns". An empty text gives "other" too,
// which is why callers check for an empty error first.
std::string failure(std::string_view error) {
  const std::string e = core::text::lower(error);
  for (auto d : DNS)
    if (e.find(d) != std::string::npos) return "dns";
  for (auto t : TLS)
    if (e.find(t) != std::string::npos) return "tls";
  return "other";
}

// Needs an earlier crawl with the "external" setting at "yes". Without that check, a crawl that
// looked at no links would pass for one that saw no server errors.
std::optional<Earlier> earlier(base::Crawl& c) {
  auto prev = history::previous(c);
  if (!prev) return std::nullopt;
  auto ext = prev->settings.find("external");
  if (ext == prev->settings.end() || ext->second != "yes") return std::nullopt;
  Earlier out;
  // An error while opening or while reading any row gives up the whole earlier crawl, so a
  // half-read map is never returned.
  try {
    // A plain file path, never a URI: folder names with '?', '#' or '%' open
    // the file they name.
    auto db = core::sqlite::open_ro((std::filesystem::path(prev->folder) / "crawl.sqlite").string());
    auto st = vekra_crawldb::links::external_checks(db, false);
    while (st.step()) out.before[st.text(0)] = {st.int64(1), st.int64(3)};
  } catch (const core::sqlite::Error&) {
    return std::nullopt;  // no such file or no external table: no earlier crawl
  }
  out.then = prev->started_at;
  out.name = prev->run;
  return out;
}

// Counts hosts, not links, by collecting names in sets: fifty dead links to one host are one
// failed look-up.
std::pair<bool, std::string> mass_failure(const std::vector<LinkRow>& rows) {
  std::set<std::string> dns_hosts, hosts;
  for (const auto& r : rows) {
    hosts.insert(core::url::hostname(r.url));
    // A redirect target was looked up too, so its host belongs to the total. Otherwise a failed
    // target could be counted among the failures but not among all hosts.
    if (r.hops != 0 && !r.final_url.empty()) hosts.insert(core::url::hostname(r.final_url));
    if (r.error.empty() || r.error == LOOP) continue;
    // An error counts if the first request got no answer, or if the link redirected and the
    // failure came later in the chain.
    if (!(r.status == 0 || r.hops != 0)) continue;
    if (failure(r.error) != "dns") continue;
    // The name that failed is that of the last URL reached when there were hops, and that of the
    // link itself otherwise.
    dns_hosts.insert(core::url::hostname(r.hops != 0 ? r.final_url : r.url));
  }
  // Doubling the failures avoids rounding: for 5 of 11 hosts, 10 >= 11 is false, whereas 11 / 2
  // cut down to 5 would have let it pass. The minimum of five keeps a crawl with few links from
  // calling one or two dead domains a mass failure.
  const bool mass = dns_hosts.size() >= 5 && 2 * dns_hosts.size() >= hosts.size();
  std::string why = std::to_string(dns_hosts.size()) + " of the " + std::to_string(hosts.size()) +
                    " linked sites failed their DNS lookup on this Mac at once, more likely its network, a VPN or "
                    "a DNS filter than dead domains: check again on the next crawl";
  return {mass, why};
}

base::GroupResults run(base::Crawl& c) {
  base::GroupResults out;
  // 1. Links to other sites not checked by this crawl, or not checkable:
  // the link check found this computer without a network.
  const std::string offline = setting_or_empty(c, OFFLINE);
  // Both are needed: the table with rows to read, and the setting that says the check was turned
  // on.
  const bool unchecked = !c.has_table("external") || setting_or_empty(c, "external") != "yes";
  if (unchecked || !offline.empty()) {
    // Counts the link targets outside the crawled site, and stays 0 for a crawl without stored
    // links.
    int64_t n = 0;
    if (c.has_links())
      for (const auto& t : c.link_targets())
        if (!c.internal(t)) ++n;
    // If the links were unchecked and an offline reason is stored as well, the advice to turn the
    // setting on wins.
    const std::string needs = unchecked ? NOT_CHECKED : "links to other sites (not checked: " + offline + ")";
    for (const auto& r : EXPECT()) out.emplace_back(std::string(r.id), CheckResult{{}, 0, n, needs});
    return out;
  }

  // 2-3. The link rows, ascending URL, and the smallest page linking to each.
  std::vector<LinkRow> rows;
  {
    // The rows come in URL order and every rule walks them in that order, so the findings keep it
    // too.
    auto st = vekra_crawldb::links::external_by_url(base::read_db(c));
    while (st.step())
      rows.push_back({st.text(0), st.int64(1), st.text(2), st.int64(3), st.int64(4), st.text(5)});
  }
  std::map<std::string, std::string, std::less<>> first;
  {
    // Maps each link target to the one page that the finding texts name as its source.
    auto st = vekra_crawldb::links::first_sources(base::read_db(c));
    while (st.step()) first[st.text(0)] = st.text(1);
  }
  // Ends each finding's text with the linking page, or with "?" when no source is stored for the
  // URL.
  auto on = [&](const std::string& u) {
    auto it = first.find(u);
    return ", linked from " + (it == first.end() ? std::string("?") : it->second);
  };

  // 4-6. The earlier crawl, this crawl's start, the mass-failure facts.
  Earlier prev = earlier(c).value_or(Earlier{});
  // An unreadable start time becomes 0. The day test in RE-003 then fails for any earlier start of
  // 0 or later, so the row is held back rather than reported.
  const double now = core::text::parse_number(setting_or_empty(c, "started_at")).value_or(0);
  const auto [mass, mass_why] = mass_failure(rows);
  // True only for a look-up failure that may be blamed on the linked domain. During a mass failure
  // the same error falls through to a held-back reason.
  auto dns_fail = [&](std::string_view e) { return failure(e) == "dns" && !mass; };
  const int64_t N = static_cast<int64_t>(rows.size());

  // IN-033B: client errors without a redirect.
  {
    CheckResult r;
    // Ordered by status, so the note reads the same on each run, for example "401 on 1, 403 on 2".
    std::map<int64_t, int64_t> other;
    int64_t held = 0;
    for (const auto& x : rows) {
      if (x.hops != 0 || !in_range(x.status, 400, 500)) continue;
      if (x.status == 404 || x.status == 410) {
        r.findings.push_back({x.url, "answers " + std::to_string(x.status) + on(x.url)});
      } else {
        ++other[x.status];
        ++held;
      }
    }
    // Only held-back rows are taken off. A link that answered 200, or one that redirected, still
    // counts as judged here.
    r.pages_judged = N - held;
    r.pages_not_checkable = held;
    r.needs = "links to other sites";
    if (!other.empty()) {
      std::vector<std::string> parts;
      for (const auto& [s, n] : other) parts.push_back(std::to_string(s) + " on " + std::to_string(n));
      r.needs += " (not judged: " + core::text::join(parts, ", ") +
                 "; 403 and 429 are often a block of crawlers, so check those links in a browser)";
    }
    out.emplace_back("IN-033B", std::move(r));
  }

  // IN-034B: the first request got no answer.
  {
    CheckResult r;
    int64_t other = 0, tls = 0, massed = 0;
    for (const auto& x : rows) {
      // A link that redirected before failing has a non-zero status, so it is left to RE-003.
      if (x.error.empty() || x.status != 0) continue;
      const std::string kind = failure(x.error);
      if (kind == "dns" && !mass) {
        r.findings.push_back({x.url, "its domain does not resolve (DNS lookup failed on this Mac: " + cut(x.error, 100) +
                                         "; a VPN or DNS filter can also cause this)" + on(x.url)});
      } else if (kind == "dns") {
        // Held back because so many hosts failed at once that the cause is more likely on this
        // computer's side.
        ++massed;
      } else if (kind == "tls") {
        ++tls;
      } else {
        ++other;
      }
    }
    std::vector<std::string> notes;
    if (other > 0) notes.push_back(std::to_string(other) + " timed out or refused the connection, which can be bot protection");
    if (tls > 0)
      notes.push_back(std::to_string(tls) +
                      " failed the secure connection (a certificate error, which browsers show as a warning page)");
    // One note stands for all of these rows; it gives the number of hosts, while the number of
    // links goes into the not-checkable count.
    if (massed > 0) notes.push_back(mass_why);
    r.pages_judged = N - other - tls - massed;
    r.pages_not_checkable = other + tls + massed;
    r.needs = "links to other sites";
    if (!notes.empty()) r.needs += " (not judged: " + core::text::join(notes, "; ") + "; check them in a browser)";
    out.emplace_back("IN-034B", std::move(r));
  }

  // IN-035B: server errors confirmed by the earlier crawl.
  {
    CheckResult r;
    int64_t recheck = 0;
    for (const auto& x : rows) {
      if (x.hops != 0 || !in_range(x.status, 500, 600)) continue;
      auto it = prev.before.find(x.url);
      // 0 stands for a link the earlier crawl did not have, and is outside the server-error range.
      const int64_t ps = it == prev.before.end() ? 0 : it->second.first;
      if (ps != 0 && in_range(ps, 500, 600)) {
        r.findings.push_back({x.url, "answers " + std::to_string(x.status) + ", and answered " + std::to_string(ps) +
                                         " in the previous crawl (" + prev.name + ")" + on(x.url)});
      } else {
        // Seen in this crawl only, so it waits for a later one. No minimum age is asked of the
        // earlier crawl here, unlike in RE-003.
        ++recheck;
      }
    }
    r.pages_judged = N - recheck;
    r.pages_not_checkable = recheck;
    r.needs = "links to other sites, in this crawl and the previous one";
    if (recheck > 0)
      r.needs += " (not judged yet: " + std::to_string(recheck) +
                 " answered a server error in this crawl only, which can be temporary; the next crawl with links to "
                 "other sites decides)";
    out.emplace_back("IN-035B", std::move(r));
  }

  // RE-001 and RE-003: where redirect chains ended, in one walk.
  CheckResult re1, re3;
  // Counts held-back rows by reason. Reasons that contain a status or hop number are separate
  // keys, so 403 and 429 get a count each.
  std::map<std::string, int64_t> once;
  for (const auto& x : rows) {
    if (x.hops == 0) continue;
    const std::string s = std::to_string(x.status), fs = std::to_string(x.final_status), n = std::to_string(x.hops);
    const bool redirecting = in_range(x.final_status, 300, 400);
    // Tested first because a loop is stored as an error text with a 3xx final status. Further down
    // it would be taken for a site that refused the connection.
    if (x.error == LOOP) {
      re3.findings.push_back({x.url, "redirects (" + s + ") in a loop: after " + n + " hop" + plural(x.hops) +
                                         " it comes back to " + cut(x.final_url, 80) + on(x.url)});
    } else if (x.error.empty() && redirecting && x.hops >= HOPS) {
      re3.findings.push_back({x.url, "redirects (" + s + ") and is still redirecting after " + n + " hops, at " +
                                         cut(x.final_url, 80) + ": more hops than Googlebot follows (10)" + on(x.url)});
    } else if (x.error.empty() && redirecting) {
      // The chain was left before the hop limit, for example after 5 hops, so where it leads is
      // unknown and it cannot be called broken.
      ++once["still redirecting after the " + n + " hops an older crawl followed"];
    } else if (!x.error.empty() && dns_fail(x.error)) {
      re3.findings.push_back({x.url, "redirects (" + s + ") to " + cut(x.final_url, 80) +
                                         ", whose domain does not resolve (DNS lookup failed on this Mac: " +
                                         cut(x.error, 80) + ")" + on(x.url)});
    } else if (!x.error.empty() && failure(x.error) == "tls") {
      ++once["redirected to a site whose secure connection failed (a certificate error)"];
    } else if (!x.error.empty() && failure(x.error) == "dns") {
      // Reached only during a mass failure, since dns_fail() has already taken the other DNS
      // errors.
      ++once["redirected to a site whose DNS lookup failed while most linked sites failed theirs on this Mac (its "
             "network, a VPN or a DNS filter)"];
    } else if (!x.error.empty()) {
      ++once["redirected to a site that timed out or refused the connection, which can be bot protection"];
    } else if (x.final_status == 404 || x.final_status == 410) {
      re3.findings.push_back({x.url, "redirects (" + s + ") to " + x.final_url + ", which answers " + fs + on(x.url)});
    } else if (in_range(x.final_status, 400, 500)) {
      ++once["redirected to a page that answers " + fs + ", which can be a block of crawlers"];
    } else if (in_range(x.final_status, 500, 600)) {
      auto it = prev.before.find(x.url);
      const int64_t pfs = it == prev.before.end() ? 0 : it->second.second;
      // Starts at 100000 and 10000 are 90000 seconds apart and pass; 100000 and 96400 are only
      // 3600 apart, so the error could be the same outage.
      if (pfs != 0 && in_range(pfs, 500, 600) && now - prev.then >= 86400) {
        re3.findings.push_back({x.url, "redirects (" + s + ") to " + x.final_url + ", which answers " + fs +
                                           ", and answered " + std::to_string(pfs) +
                                           " in a crawl at least a day earlier (" + prev.name + ")" + on(x.url)});
      } else {
        ++once["redirected to a page that answered a server error once, which can be temporary"];
      }
    } else {
      re1.findings.push_back({x.url, "redirects (" + s + ") to " + x.final_url +
                                         (x.hops > 1 ? " in " + n + " hops" : std::string()) + on(x.url)});
    }
  }
  // RE-001 holds nothing back, so all rows count as judged, including those without a redirect.
  re1.pages_judged = N;
  re1.needs = "links to other sites";
  int64_t held = 0;
  std::vector<std::string> reasons;
  // The map is sorted by reason text, so the order of the notes does not depend on the order in
  // which rows were met.
  for (const auto& [why, k] : once) {
    held += k;
    reasons.push_back(std::to_string(k) + " " + why);
  }
  re3.pages_judged = N - held;
  re3.pages_not_checkable = held;
  re3.needs = "links to other sites, in this crawl and one at least a day earlier";
  if (held > 0) re3.needs += " (not judged: " + core::text::join(reasons, "; ") + "; check them in a browser)";
  // Moved out only now, because the single walk above fills both results together.
  out.emplace_back("RE-001", std::move(re1));
  out.emplace_back("RE-003", std::move(re3));
  return out;
}

}  // namespace checks::external
