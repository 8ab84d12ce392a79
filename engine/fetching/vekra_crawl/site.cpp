#include "vekra_crawl/site.h"
#include "vekra_crawl/consts.h"

#include <mutex>

#include "core/errors.h"
#include "core/url.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {

// While ALPN is on, the site's files offer HTTP/2 beside HTTP/1.1, as
// robots.txt and the pages do: over HTTP/2 they share the connection
// robots.txt opened instead of each opening one of their own.
void TlsSetting::apply(core::http::Request& req) const {
  req.http2 = true;
  req.alpn = alpn;
}

TlsSetting tls_verify(const Tls& tls) { return TlsSetting{tls.alpn}; }

namespace {

Resp to_resp(core::http::Response&& got) {
  Resp r;
  r.status_code = got.status;
  r.headers = std::move(got.headers);
  r.content = std::move(got.body);
  const int s = r.status_code;
  r.is_redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && r.headers.has("location");
  r.size = r.content.size();
  r.url = std::move(got.url);
  r.http_version = std::move(got.http_version);
  r.answer = got.answer;
  return r;
}

bool refusal_status(int s) { return s == 403 || s == 429 || s == 503; }

// The process's TLS setting, read and switched by calls on several threads
// (the site files asked side by side).
std::mutex tls_lock;

}  // namespace

Resp site_get(Process& proc, const std::string& url, const Headers& headers, double timeout, bool follow_redirects,
              const SiteGetOptions& options) {
  auto make = [&](const TlsSetting& tls) {
    core::http::Request req;
    req.url = url;
    for (const auto& [k, v] : headers.fields) req.headers.add(k, v);
    for (const auto& [k, v] : proc.req.secret.fields) req.secret_headers.push_back(k);
    req.follow_redirects = follow_redirects;
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    req.total_timeout = PAGE_DEADLINE;
    req.max_body = options.max_body;
    req.truncate = options.truncate;
    req.pool = options.own_connection ? nullptr : &proc.pool;
    tls.apply(req);
    req.settle_later = options.settle_later;
    if (options.prepare) options.prepare(req);
    return req;
  };
  const TlsSetting usual = [&] {
    std::lock_guard<std::mutex> g(tls_lock);
    return tls_verify(proc.tls);
  }();
  Resp first = to_resp(core::http::request(make(usual)));
  const bool start_site = !proc.req.host.empty() && same_site(url, proc.req.host);
  if (!refusal_status(first.status_code) || !start_site || url.rfind("https:", 0) != 0) return first;
  std::lock_guard<std::mutex> g(tls_lock);
  if (!proc.tls.alpn || proc.tls.tried) return first;
  proc.tls.tried = true;
  core::http::Request again = make(TlsSetting{false});
  again.fresh_connect = true;
  Resp second;
  try {
    second = to_resp(core::http::request(again));
  } catch (const core::Error&) {
    return first;  // no answer that way: the usual connection's answer stands
  }
  if (!refusal_status(second.status_code)) {
    proc.tls.alpn = false;
    const std::string host = proc.req.host;
    if (proc.tls.on_switch)
      proc.tls.on_switch(host + " was refused (" + std::to_string(first.status_code) +
                         ") on Vekra's usual connection (TLS ALPN http/1.1) and answered " +
                         std::to_string(second.status_code) + " on one with no ALPN: the crawl goes on that way");
  }
  return second;
}

}  // namespace vekra_crawl
