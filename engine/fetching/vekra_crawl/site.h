// Requests to the crawled site outside the page fetcher (the probes, the
// sitemap walk): the TLS setting they share with the crawl, and site_get.
//
// tls_verify: peer and host name always verified, TLS 1.2 at least, against
// $SSL_CERT_FILE when set, else the system's CA store. While TLS.alpn is
// true the connection offers ALPN "h2" and "http/1.1", as the pages' does
// (so the site's files ride the pages' HTTP/2 connection); once the crawl
// switched, no ALPN at all.
// site_get blocks its thread for the one request (and at most one repeat):
// call it from a thread of its own or outside the crawl's loop, never from
// a task on the loop.
// Thread-safety: site_get reads and may switch proc.tls; callers serialise
// it with the crawl (the crawl mutex, or the loop's thread).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/http.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

struct TlsSetting {
  bool alpn = true;
  void apply(core::http::Request& req) const;
};
TlsSetting tls_verify(const Tls& tls);

struct SiteGetOptions {
  std::size_t max_body = TEXT_CAP;  // decoded bytes
  bool truncate = false;            // past max_body: keep the head instead of failing
  std::function<void(core::http::Request&)> prepare;  // test seam: host mapping, trust
  // The answer is handed on at once with its number (Resp::answer), its
  // standing told later (core::http::Request::settle_later).
  bool settle_later = false;
  // A connection of its own, closed after it, instead of the kept ones: for
  // requests asked side by side on threads of their own (the kept ones
  // ride the page fetcher's loop, on its thread alone). Its answer stands
  // (it is its connection's first).
  bool own_connection = false;
};

// One GET with the crawl's TLS setting. The response: status, headers, the
// final URL (Resp::url), the decoded body, is_redirect (301, 302, 303, 307,
// 308 with a Location). Transport failures raise core::Error (kinds of
// core/http.h). When the start site refuses an https request with 403, 429
// or 503 on the usual connection and the switch was never tried, it asks
// once more without ALPN; when that answer is no refusal the crawl switches
// and TLS.on_switch gets the note. The caller sees the last answer. Calls
// on several threads at once share that switch safely.
Resp site_get(Process& proc, const std::string& url, const Headers& headers, double timeout = 20,
              bool follow_redirects = false, const SiteGetOptions& options = {});

}  // namespace vekra_crawl
