// The crawl-size estimate: the start page and up to five pages drawn from
// one of the site's sitemaps measured, the bytes a crawl of the planned size
// stores worked out, and compared with the free space of the crawls folder's
// volume above the floor at which a running crawl stops.
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>

#include "app/bridge/base/base.h"
#include "app/bridge/lookups/net.h"
#include "app/bridge/lookups/site_lookups.h"
#include "core/errors.h"
#include "core/gzip.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_acct/vekra_acct.h"
#include "vekra_crawl/vekra_crawl.h"

namespace bridge {

using core::Json;

namespace {

// One record per page that answered 200 with HTML; estimate() averages over these records. `size`
// is the body in bytes and `links` counts links to other sites too, while `to` holds only
// same-site links and may repeat a URL.
struct Measured {
  size_t size = 0;
  size_t links = 0;
  // Mean link length in characters. The 60 stays when a page has no links, so that page still
  // enters the average with a plausible length instead of 0.
  double url = 60;
  std::vector<std::string> res;  // distinct, in page order
  std::vector<std::string> to;
};

// A uniform number below `range` from the generator, reduced by hand
// (rejection of the top remainder) so every library draws the same.
uint32_t below(std::mt19937& gen, uint32_t range) {
  const uint64_t span = uint64_t{1} << 32;
  // The largest multiple of `range` that fits in the span. For range 10 it is 4294967290: the six
  // draws above it are thrown away, since they would make remainders 0 to 5 slightly more likely.
  // `range` must not be 0; sample_places passes n - i with i < n, so at least 1.
  const uint64_t limit = span - span % range;
  for (;;) {
    const uint64_t x = gen();
    if (x < limit) return static_cast<uint32_t>(x % range);
  }
}

// Null, a blank text and a missing part after the point are all accepted: "" gives 0 and the
// number 12.7 gives 12. A boolean, a list or an object is refused. refuse() always throws, so the
// code after a call to it runs only for a usable value.
long long whole_listed(const Json& v) {
  auto refuse = [&] {
    throw core::ExitRequest("listed must be a whole number of pages that is 0 or more, not " + core::json::dumps(v));
  };
  long long n = 0;
  if (v.is_null()) return 0;
  if (v.is_number_integer()) {
    n = v.get<long long>();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // Tested before the cast, because converting NaN or a double beyond the range of long long is
    // undefined behaviour.
    if (!std::isfinite(d) || std::fabs(d) > 9e18) refuse();
    n = static_cast<long long>(std::trunc(d));
  } else if (v.is_string()) {
    if (core::text::strip(v.get<std::string>()).empty()) return 0;
    const auto p = core::text::parse_int(v.get<std::string>());
    if (!p) refuse();
    n = *p;
  } else {
    refuse();
  }
  if (n < 0) refuse();  // a negative plan would need negative space and read "ok"
  return n;
}

// Serves sitemaps and pages alike and does not look at the status. A failure thrown by the send is
// left to the two loops in estimate(), which skip that URL.
core::http::Response fetch(const Net& net, const std::string& url) {
  core::http::Request req;
  req.url = url;
  req.headers = {{"User-Agent", vekra_crawl::UA}, {"Accept", std::string(vekra_crawl::ACCEPT_HTML)}};
  req.connect_timeout = 15;
  req.read_timeout = 15;
  req.total_timeout = 15;
  return lookups::send(net, req);
}

}  // namespace

// Up to five distinct indexes below n, in drawn order. The seed is n itself, so a sitemap of the
// same length yields the same places each time and a repeated estimate samples alike. n = 0 gives
// an empty list.
std::vector<size_t> sample_places(size_t n) {
  std::mt19937 gen(static_cast<uint32_t>(n));
  const size_t k = std::min<size_t>(5, n);
  // Holds just the positions a swap has touched; any other position still holds its own index.
  // Five draws from 50000 entries need at most ten map entries, not a full array.
  std::unordered_map<size_t, size_t> moved;  // a sparse Fisher-Yates shuffle
  auto at = [&](size_t i) {
    auto it = moved.find(i);
    return it == moved.end() ? i : it->second;
  };
  std::vector<size_t> out;
  for (size_t i = 0; i < k; ++i) {
    const size_t j = i + below(gen, static_cast<uint32_t>(n - i));
    // Both values are read before either is written. With n = 10 and a first draw of j = 7, place
    // 7 is taken and position 7 now holds 0; a later draw of 7 then gives 0, so no index comes out
    // twice.
    const size_t vi = at(i), vj = at(j);
    moved[i] = vj;
    moved[j] = vi;
    out.push_back(vj);
  }
  return out;
}

// The comparisons are strict. With need 10 and stop 5, free 26 is "ok", 16 to 25 is "tight" and 15
// or less is "low".
std::string verdict(unsigned long long free, long long need, long long stop) {
  // The wide type keeps 2 * n + s from overflowing and avoids comparing an unsigned value with
  // signed ones, where a negative would turn huge.
  const __int128 f = free, n = need, s = stop;
  if (f > 2 * n + s) return "ok";
  if (f > n + s) return "tight";
  return "low";
}

// A bad request ends in an exception, but a sitemap or page that fails only makes the sample
// smaller. The checks on the request come before the first fetch, so a refusal costs no network
// time.
Json estimate(const std::string& request, long long stop, const Net& net) {
  const Json req = core::json::parse(request.empty() ? "{}" : request);
  if (!req.is_object()) throw core::ExitRequest("the estimate's request must be a JSON object");
  std::string url;
  if (req.contains("url") && !req["url"].is_null())
    url = req["url"].is_string() ? req["url"].get<std::string>() : core::json::dumps(req["url"]);
  const long long listed = req.contains("listed") ? whole_listed(req["listed"]) : 0;
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    throw core::ExitRequest("the start URL must begin with http:// or https://");

  std::vector<std::string> sample = {url};
  if (req.contains("sitemaps") && req["sitemaps"].is_array()) {
    std::vector<std::string> maps;
    // At most three sitemaps are candidates, and they are tried in order until one yields pages.
    // Entries that are not http texts do not use up a place.
    for (const auto& s : req["sitemaps"])
      if (s.is_string() && s.get<std::string>().starts_with("http") && maps.size() < 3) maps.push_back(s);
    static const core::regex::Regex loc(R"(<loc>\s*([^<\s]+)\s*</loc>)");
    for (const auto& m : maps) {
      try {
        auto r = fetch(net, m);
        std::string data = std::move(r.body);
        // Gzip is recognised by its two leading bytes, not by the URL or a header, so a compressed
        // sitemap is read under any name.
        if (data.size() >= 2 && data[0] == '\x1f' && data[1] == '\x8b')
          data = core::gzip::gunzip_head(data, SITEMAP_INFLATE_MAX);
        const std::string text = lookups::utf8_text(std::move(data));
        const std::string head = core::text::lower(std::string_view(text).substr(0, core::text::cut_offset(text, 3000)));
        // A sitemap index has no <urlset>; its <loc> entries name further sitemaps, which must not
        // be measured as pages.
        if (head.find("<urlset") == std::string::npos) continue;
        std::vector<std::string> locs;
        // XML writes & as &amp; in a URL, so the text must be unescaped before it can be fetched.
        for (const auto& x : loc.finditer(text)) locs.push_back(core::text::html_unescape(x.view(1)));
        if (locs.empty()) continue;
        for (size_t i : sample_places(locs.size())) sample.push_back(locs[i]);
        break;
      } catch (const std::exception&) {
        // This sitemap is skipped; the next one is tried.
      }
    }
  }
  std::vector<std::string> pages;
  {
    // The start page may be drawn from the sitemap as well. Measured twice, it would make all its
    // resources look shared between pages.
    std::set<std::string> have;
    for (const auto& s : sample)
      if (pages.size() < 6 && have.insert(s).second) pages.push_back(s);
  }

  std::vector<Measured> recs;
  for (const auto& page : pages) {
    core::http::Response r;
    try {
      r = fetch(net, page);
    } catch (const std::exception&) {
      continue;
    }
    const std::string ct = r.headers.get("content-type").value_or("");
    const std::string main = core::http::media_type(ct);
    bool html = false;
    for (auto t : vekra_crawl::HTML_TYPES) html = html || main.starts_with(t);
    if (r.status != 200 || !html) continue;
    const auto facts = vekra_crawl::extract(r.url, r.body, main, ct);
    Measured m;
    m.size = r.body.size();
    m.links = facts.links.size();
    if (!facts.links.empty()) {
      double chars = 0;
      for (const auto& l : facts.links) chars += static_cast<double>(core::text::length(l.url));
      m.url = chars / static_cast<double>(facts.links.size());
    }
    std::set<std::string> seen;
    for (const auto& x : facts.resources)
      if (seen.insert(x).second) m.res.push_back(x);
    const std::string host = core::url::hostname(r.url);
    // Repeats are kept here, unlike in `res`.
    for (const auto& l : facts.links)
      if (vekra_crawl::same_site(l.url, host)) m.to.push_back(l.url);
    recs.push_back(std::move(m));
    // A pause between measured pages spares the site; a page that was skipped above goes on
    // without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  struct statvfs sv {};
  if (::statvfs(ctx().RUNS.c_str(), &sv) != 0)
    throw core::Error("OSError", "the free space of the crawls folder " + ctx().RUNS + " cannot be read");
  // f_bavail leaves out blocks reserved for the superuser. The cast comes first so that the
  // product is computed in 64 bits.
  const unsigned long long free = static_cast<unsigned long long>(sv.f_bavail) * sv.f_frsize;
  const long pagesize = ::sysconf(_SC_PAGESIZE), phys = ::sysconf(_SC_PHYS_PAGES);
  const long long ram = pagesize > 0 && phys > 0 ? static_cast<long long>(pagesize) * phys : 0;

  Json out = {{"listed", listed}, {"sample", recs.size()}, {"free", free}, {"ram", ram}, {"stop", stop}};
  if (recs.empty()) {
    out["verdict"] = "unknown";
    return out;
  }
  const double n = static_cast<double>(recs.size());
  double html_avg = 0, links_pp = 0, url_len = 0, refs_pp = 0;
  std::map<std::string, int> pages_of;
  size_t distinct = 0;
  for (const auto& m : recs) {
    html_avg += static_cast<double>(m.size) / n;
    links_pp += static_cast<double>(m.links) / n;
    url_len += m.url / n;
    refs_pp += static_cast<double>(m.res.size()) / n;
    // `res` is distinct within a page, so the count is the number of pages using a resource, not
    // the number of references.
    for (const auto& x : m.res)
      if (++pages_of[x] == 1) ++distinct;
  }
  size_t shared = 0;
  for (const auto& [x, c] : pages_of) shared += c > 1;
  // Resources seen on a single sampled page, per page. If one page uses x, y, z and another x, w,
  // then distinct is 4, shared is 1 and this is 1.5.
  const double unique_pp = static_cast<double>(distinct - shared) / n;
  out["html_avg"] = static_cast<long long>(std::nearbyint(html_avg));
  out["links_pp"] = static_cast<long long>(std::nearbyint(links_pp));
  out["res_pp"] = static_cast<long long>(std::nearbyint(refs_pp));
  out["unique_pp"] = core::text::round_to(unique_pp, 1);
  std::vector<std::string> to, res;
  for (const auto& m : recs) {
    to.insert(to.end(), m.to.begin(), m.to.end());
    res.insert(res.end(), m.res.begin(), m.res.end());
  }
  out["mix"] = vekra_acct::mix(to, res, static_cast<int64_t>(recs.size()));
  // Without a planned page count the averages are still returned, but no need can be worked out.
  if (listed == 0) {
    out["verdict"] = "unknown";
    return out;
  }
  const double L = static_cast<double>(listed);
  // Uses the unrounded averages. With 50000 bytes of HTML, 100 links of 80 characters and 40
  // resources this is 50000 + 24000 + 6000 + 2500 = 82500.
  const double per_page = html_avg + links_pp * (2.5 * url_len + 40) + refs_pp * 150 + 2500;
  // Shared resources are counted once for the whole crawl, the others once per page. For 1000
  // pages, 20 shared and 1.5 per page, urls is 2520; at 82500 per page, need is (82500000 + 1520 *
  // 1500) * 1.1, about 93.3 million bytes.
  const double urls = L + static_cast<double>(shared) + L * unique_pp;
  const long long need = static_cast<long long>(std::trunc((L * per_page + (urls - L) * 1500) * 1.1));
  out["pages"] = listed;
  out["urls"] = static_cast<long long>(std::trunc(urls));
  out["need"] = need;
  out["verdict"] = verdict(free, need, stop);
  return out;
}

}  // namespace bridge
