/*
 * Fetches single addresses for the crawl and finds out, at most once per process, whether a
 * refusing start site answers without ALPN. site_request builds the request, site_get sends it and
 * may repeat it, and the outcome stays in p.tls, where later requests pick it up. Pacing is
 * separate: site_get does not call polite, so the caller has to do that first.
 */
#include "vekra_crawl/site_get.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

bool refusal(int s) { return s == 403 || s == 429 || s == 503; }

}  // namespace

void sleep_seconds(double s) {
  if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// With an interval of 0.5 s and a last request at 100.0, a call at 100.2 sleeps 0.3 s. The lock is
// let go before the sleep, so other users of the clock are not held up meanwhile.
void polite(SiteClock& clock, double rps, const SleepFn& sleep) {
  const double interval = 1.0 / std::max(RPS_FLOOR, rps);
  double last;
  {
    std::lock_guard<std::mutex> g(clock.lock);
    last = clock.last;
  }
  const double wait = last + interval - core::time::monotonic();
  if (wait > 0) (sleep ? sleep : SleepFn(sleep_seconds))(wait);
  std::lock_guard<std::mutex> g(clock.lock);
  // Read again after the sleep, so the next interval counts from the real moment and not from the
  // planned one.
  clock.last = core::time::monotonic();
}

std::string media_type(const std::string& content_type, bool lower) {
  const std::string t = core::text::strip(content_type.substr(0, content_type.find(';')));
  return lower ? core::text::lower(t) : t;
}

core::http::Request site_request(const Process& p, const std::string& url, const Headers& headers, double timeout) {
  core::http::Request r;
  r.url = url;
  for (const auto& [k, v] : headers.fields) r.headers.add(k, v);
  for (const auto& [k, v] : p.req.secret.fields) r.secret_headers.push_back(k);
  r.connect_timeout = std::min(10.0, timeout);
  r.read_timeout = timeout;
  r.total_timeout = 0;
  r.http2 = false;
  r.alpn = p.tls.alpn;
  return r;
}

SiteAnswer site_get(Process& p, const std::string& url, const SiteGet& g, const Prepare& prepare) {
  auto once = [&](bool alpn) {
    core::http::Request r = site_request(p, url, g.headers, g.timeout);
    r.alpn = alpn;
    r.follow_redirects = g.follow_redirects;
    r.max_redirects = g.max_redirects;
    r.max_body = g.max_body;
    r.truncate = true;
    if (prepare) prepare(r);
    return core::http::request(r);
  };
  core::http::Response resp = once(p.tls.alpn);
  // tried is set before the second request, so the process makes this test once, even when that
  // request fails.
  if (refusal(resp.status) && p.tls.alpn && !p.tls.tried && !p.req.host.empty() && url.starts_with("https://") &&
      same_site(url, p.req.host)) {
    p.tls.tried = true;
    try {
      core::http::Response again = once(false);
      // When both ways are refused, the first answer is returned and the ALPN setting stays as it
      // was.
      if (!refusal(again.status)) {
        p.tls.alpn = false;
        const std::string note = core::url::hostname(url) + " was refused (" + std::to_string(resp.status) +
                                 ") on Vekra's usual connection (TLS ALPN http/1.1) and answered " +
                                 std::to_string(again.status) +
                                 " on one with no ALPN: the crawl goes on that way";
        resp = std::move(again);
        if (p.tls.on_switch) p.tls.on_switch(note);
      }
    } catch (const core::Error&) {
      // The usual connection's answer stands.
    }
  }
  SiteAnswer a;
  a.status = resp.status;
  a.url = resp.url.empty() ? url : resp.url;
  a.headers = std::move(resp.headers);
  a.body = std::move(resp.body);
  const int s = a.status;
  // A 302 without a Location names no target, so it counts as a plain answer.
  a.is_redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && a.headers.has("location");
  return a;
}

}  // namespace vekra_crawl
