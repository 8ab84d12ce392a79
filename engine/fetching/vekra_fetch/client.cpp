// Pacing, the one GET every extra request goes through, and the probe store.
#include <chrono>
#include <cmath>
#include <thread>

#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_fetch/vekra_fetch.h"

namespace vekra_fetch {

const std::string& UA() { return vekra_crawl::UA; }

// Built once, on the first call, and returned by reference afterwards.
const std::string& MOBILE_UA() {
  static const std::string ua = vekra_crawl::UA + " (Linux; Android 14; Mobile)";
  return ua;
}

std::string pace_key(std::string_view url) {
  if (!core::url::split(url)) throw core::Error("ValueError", "Invalid IPv6 URL");
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return "";
  const size_t from = slashes + 2;
  const size_t to = url.find_first_of("/?#", from);
  return std::string(url.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
}

// Turns the rate into a gap in seconds, so 50 requests per second become 0.02. An empty clock or
// sleep is replaced by the real one; a caller can pass its own to run without waiting.
Polite::Polite(double rps, Clock clock, Sleep sleep) : clock_(std::move(clock)), sleep_(std::move(sleep)) {
  if (!std::isfinite(rps) || rps <= 0)
    throw core::Error("ValueError", "the request rate must be a number above 0, not " + core::text::format_g(rps));
  gap_ = 1.0 / rps;
  if (!clock_) clock_ = core::time::monotonic;
  if (!sleep_) sleep_ = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
}

void Polite::wait(std::string_view url) {
  const std::string key = pace_key(url);
  auto it = last_.find(key);
  const double last = it == last_.end() ? 0 : it->second;
  // With a last request at 10.0, a gap of 0.5 and a clock at 10.2, this leaves 0.3 seconds to
  // sleep.
  const double remaining = last + gap_ - clock_();
  // A key never asked goes at once, whatever the clock reads.
  if (it != last_.end() && remaining > 0) sleep_(remaining);
  // The clock is read again after the sleep, so the next gap counts from the moment this request
  // may go.
  last_[key] = clock_();
}

namespace {

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The status -1 sets a request that was not made apart from an HTTP status and from the 0 of a
// failed one.
FetchResult disallowed() {
  FetchResult r;
  r.status = -1;
  r.body = std::string(DISALLOWED);
  return r;
}

FetchResult get(const Client& client, Polite& p, const std::string& url, bool follow, const std::string& ua,
                bool full) {
  // This stands before the try, so a ValueError from pace_key reaches the caller instead of
  // becoming a result.
  p.wait(url);
  FetchResult r;
  try {
    core::http::Request req;
    req.url = url;
    req.follow_redirects = follow;
    req.connect_timeout = client.timeout;
    req.read_timeout = client.timeout;
    // Only CAP bytes of any body are ever kept: stop reading there.
    req.max_body = CAP;
    req.truncate = true;
    // A given agent asks for HTML, as a page visit would; without one the client's own agent
    // accepts any type.
    if (!ua.empty()) {
      req.headers.set("User-Agent", ua);
      req.headers.set("Accept", std::string(vekra_crawl::ACCEPT_HTML));
    } else {
      req.headers.set("User-Agent", client.ua);
      req.headers.set("Accept", "*/*");
    }
    req.pool = client.pool;
    // Runs after all fields are set, so the hook sees the final request and can change any of
    // them.
    if (client.prepare) client.prepare(req);
    core::http::Response resp = core::http::request(req);
    r.status = resp.status;
    const auto location = resp.headers.get("Location");
    if (is_redirect(resp.status) && location) {
      // A relative Location is resolved against the requested address; one that cannot be
      // normalized is kept as received.
      r.redirect = vekra_crawl::normalize(*location, url).value_or(*location);
    } else if (resp.url != url) {
      r.redirect = resp.url;
    }
    const std::string ct = resp.headers.get("Content-Type").value_or("");
    r.ctype = core::http::media_type(ct);
    r.body = std::move(resp.body);
    if (full) r.raw_ctype = ct;
  } catch (const core::Error& e) {
    // Drops whatever was filled in before the failure, so an error result holds just the kind and
    // a message cut to 120.
    r = FetchResult{};
    r.body = e.kind() + ": " + core::text::cut(e.what(), 120);
    if (full) r.raw_ctype = "";
  }
  return r;
}

void store(core::sqlite::Db& db, const std::string& url, int status, const std::string& redirect,
           std::string_view purpose, const std::string& ctype, const std::string& body) {
  std::optional<std::string_view> kept;
  // An empty body is passed on as no value at all. A longer one is cut to CAP through a view,
  // which stays valid because body outlives the call.
  if (!body.empty()) kept = std::string_view(body).substr(0, CAP);
  vekra_crawldb::stages::put_probe(db, url, status, redirect, purpose, ctype, kept);
}

}  // namespace vekra_fetch
