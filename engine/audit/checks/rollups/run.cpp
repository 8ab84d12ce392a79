// The rollups group's run: the two deferred rules registered, then LI-021
// (orphaned pages) and SE-019 (the certificate's name with SNI) judged.
#include <algorithm>
#include <unordered_set>

#include "checks/rollups/rollups.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::rollups {

// Produces the group's results in a fixed order of rule identifiers. Two entries come from the
// functions declared here; the other two are computed on the spot as CheckResult values. li021
// gathers URLs known from outside the link graph and reports those that links do not reach, while
// se019 reads the answer stored for the TLS probe. Both return early when their input is absent,
// with no findings and the reason in the last field.
base::ResultValue te018b(base::Crawl& c, const vekra_crawldb::HtmlPages& idx);
base::ResultValue te006b(base::Crawl& c);

namespace {

using base::CheckResult;

// The early returns count all n gathered URLs as not checkable. After the loop the two counts
// still add up to n: with 10 URLs of which 7 are judged, 3 are not checkable.
CheckResult li021(base::Crawl& c) {
  std::vector<std::pair<std::string, std::string>> outside;
  std::unordered_set<std::string> known;
  auto put = [&](const std::string& u, const std::string& source) {
    // The first source to name a URL wins, so one found in the sitemap and in source_pages is
    // listed once, as from the sitemap.
    if (known.insert(u).second) outside.emplace_back(u, source);
  };
  for (const auto& [u, maps] : c.sitemap_entries()) put(u, "the sitemap");
  const bool sources = c.has_table("source_pages");
  if (sources) {
    auto s = vekra_crawldb::source_rows::pages(base::read_db(c));
    while (s.step()) {
      const std::string url = s.text(0);
      std::string key = base::normalize(url);
      // A URL that normalizes to nothing is kept as written, so it still counts towards n.
      put(key.empty() ? url : key, s.text(1));
    }
  }
  const long long n = static_cast<long long>(outside.size());
  // Reachability means nothing on an incomplete link graph, so this comes before any URL is
  // judged.
  if (std::string why = base::partial_graph(c); !why.empty()) return CheckResult{{}, 0, n, why};
  if (!c.has_links()) return CheckResult{{}, 0, n, "links (none in this crawl)"};
  // Orders the findings by URL, whichever source supplied them.
  std::sort(outside.begin(), outside.end());
  CheckResult r;
  for (const auto& [u, source] : outside) {
    if (c.is_reached(u) || !c.resp(u)) continue;
    ++r.pages_judged;
    // An unreached page that is not indexable counts as judged but gives no finding.
    if (c.is_indexable(u))
      r.findings.push_back({u, "found in " + source +
                                   ", no followed internal link from the pages the start page leads to reaches it "
                                   "(directly or through a redirect; nofollow links and a page's links to itself do "
                                   "not count), and it answers 200 and is indexable"});
  }
  r.pages_not_checkable = n - r.pages_judged;
  r.needs = std::string("URLs from the sitemap") +
            (sources ? ", Search Console and logs" : " (Search Console and logs not connected)") + " + links";
  return r;
}


CheckResult se019(base::Crawl& c) {
  const base::Crawl::Probe* tls = nullptr;
  for (const auto& p : c.probes())
    if (p.purpose == "tls") {
      tls = &p;
      break;
    }
  // An http site counts as neither judged nor not checkable; a missing probe on an https site
  // counts as one not checkable.
  if (!c.start().starts_with("https://")) return CheckResult{{}, 0, 0, "TLS probe (an http site)"};
  if (!tls) return CheckResult{{}, 0, 1, "TLS probe (not made by this crawl)"};
  core::Json body = core::Json::object();
  if (tls->body && !tls->body->empty()) body = core::json::try_parse(*tls->body);
  // A null value is handled like an empty body: it has no verify member and ends as "no answer"
  // below.
  if (body.is_null()) body = core::Json::object();
  // A body that is no JSON object tells nothing about the certificate; the
  // other rules of the group are judged all the same.
  if (!body.is_object()) return CheckResult{{}, 0, 1, "TLS probe (unreadable)"};
  if (!body.contains("verify")) {
    std::string reason = core::json::text_member(body, "verify_error");
    if (reason.empty()) reason = core::json::text_member(body, "cert_error");
    if (reason.empty()) reason = "no answer";
    return CheckResult{{}, 0, 1, "TLS probe (the TLS connection failed: " + core::text::cut(reason, 120) + ")"};
  }
  const std::string verify = core::json::text_member(body, "verify");
  // Lower case lets the phrases below match whatever capitals the message uses.
  const std::string low = core::text::lower(verify);
  CheckResult r{{}, 1, 0, "TLS probe"};
  if (low.find("hostname mismatch") != std::string::npos || low.find("doesn't match") != std::string::npos ||
      low.find("not valid for") != std::string::npos)
    r.findings.push_back({tls->url, "with the site's name sent (SNI), the server answers with a certificate for "
                                    "another name: " + core::text::cut(verify, 140)});
  return r;
}

}  // namespace

base::GroupResults run(base::Crawl& c) {
  base::GroupResults out;
  out.emplace_back("TE-018B", te018b(c, c.indexable()));
  out.emplace_back("TE-006B", te006b(c));
  out.emplace_back("LI-021", li021(c));
  out.emplace_back("SE-019", se019(c));
  return out;
}

}  // namespace checks::rollups
