/*
 * Turns one URL into a Fetched, either over the HTTP client on the event loop or through the
 * Chrome fetcher, so callers see one result shape and one pair of stop exceptions. The HTTP path
 * waits in polite_async for a slot on the shared SiteClock, then builds the headers, sends the
 * request and times it. The Chrome path does not go through polite_async and runs its whole fetch
 * without suspending the task.
 */
#include "vekra_crawl/page_fetch.h"

#include <algorithm>
#include <chrono>

#include "core/time.h"
#include "vekra_crawl/chrome_fetch.h"
#include "vekra_crawl/request.h"

namespace vekra_crawl {

Resp::Resp(int status, core::http::Headers h, std::string body)
    : status_code(status), headers(std::move(h)), content(std::move(body)) {
  is_redirect = status >= 300 && status <= 399 && headers.has("location");
}

// The base class is built before the diagnosis member, so d is still whole when its evidence is
// read and is moved from only afterwards. A diagnosis without a string "evidence" gives an empty
// what().
ChallengeStop::ChallengeStop(core::Json d)
    : std::runtime_error(d.is_object() && d.contains("evidence") && d["evidence"].is_string()
                             ? d["evidence"].get<std::string>()
                             : std::string()),
      diagnosis(std::move(d)) {}

core::Task<void> polite_async(core::Loop& loop, SiteClock& clock, double rps, const std::function<bool()>& stop) {
  // A pace below RPS_FLOOR is raised to it, which bounds the interval.
  const double interval = 1.0 / std::max(RPS_FLOOR, rps);
  double due;
  {
    // Held for the booking alone: the scope ends before the first co_await, so no task sleeps with
    // the lock.
    std::lock_guard<std::mutex> g(clock.lock);
    // With last at 100.0 and an interval of 0.5, three tasks arriving at 100.1 get 100.5, 101.0
    // and 101.5. After an idle spell the slot is simply now, so unused slots do not add up to a
    // burst.
    due = std::max(loop.now(), clock.last + interval);
    clock.last = due;  // the slot is booked now, so tasks waiting together keep the pace
  }
  while (true) {
    const double left = due - loop.now();
    if (left <= 0) break;
    if (stop && stop()) throw UserStop();
    auto pause = loop.sleep(std::min(left, 0.5));
    co_await pause;
  }
  // Covers a slot that was due at once, where the loop above never asked stop().
  if (stop && stop()) throw UserStop();
}

HttpFetcher::HttpFetcher(core::Loop& loop, Process& proc, HttpFetcherOptions options)
    : loop_(loop), client_(loop), proc_(proc), options_(std::move(options)) {}

core::Task<Fetched> HttpFetcher::get(const std::string& url, const std::string& kind) {
  core::Task<void> pace = polite_async(loop_, proc_.site_clock, options_.rps, options_.stop);
  co_await pace;
  core::http::Request req;
  req.url = url;
  Headers extra;
  extra.set("Accept", kind == "html" ? std::string(ACCEPT_HTML) : std::string("*/*"));
  for (const auto& [name, value] : hdrs(proc_.req, url, extra).fields) req.headers.add(name, value);
  // Names only, and for every URL, even one for which hdrs left the secret values out.
  for (const auto& [name, value] : proc_.req.secret.fields) req.secret_headers.push_back(name);
  req.follow_redirects = false;
  req.connect_timeout = std::min(10.0, options_.timeout);
  req.read_timeout = options_.timeout;
  req.max_body = MAX_BODY;
  req.alpn = proc_.tls.alpn;
  // Runs after every setting above, so the hook can override any of them.
  if (options_.prepare) options_.prepare(req);
  const double t0 = core::time::monotonic();
  core::Task<core::http::Response> pending = client_.fetch(std::move(req));
  core::http::Response r = co_await pending;
  Fetched f;
  // The clock started after the pace wait, so ms covers the request alone.
  f.ms = static_cast<long>((core::time::monotonic() - t0) * 1000.0);
  f.resp = Resp(r.status, std::move(r.headers), std::move(r.body));
  // Only the standard redirect codes count as redirects for a fetched page.
  const int s = f.resp.status_code;
  // Narrows the flag Resp set for the whole 3xx range: a 304 with a location field is no redirect
  // here.
  f.resp.is_redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && f.resp.headers.has("location");
  co_return f;
}

}  // namespace vekra_crawl

namespace vekra_crawl {

ChromePageFetcher::ChromePageFetcher(std::unique_ptr<ChromeFetcher> chrome) : chrome_(std::move(chrome)) {}
// The header only forward-declares ChromeFetcher, and unique_ptr needs the full type to delete it,
// so the destructor has to be defined here.
ChromePageFetcher::~ChromePageFetcher() = default;
double ChromePageFetcher::rps() const { return chrome_->rps; }

core::Task<Fetched> ChromePageFetcher::get(const std::string& url, const std::string& kind) {
  ChromeResult r;
  try {
    r = chrome_->get(url, kind);
  } catch (const ChromeUserStop&) {
    throw UserStop();
  } catch (const ChromeChallengeStop& c) {
    throw ChallengeStop(c.diagnosis);
  }
  core::http::Headers h;
  for (auto& [name, value] : r.resp.headers) h.add(name, value);
  Fetched f;
  // The flag keeps Resp's wider 300 to 399 rule on this path.
  f.resp = Resp(r.resp.status, std::move(h), std::move(r.resp.body));
  f.ms = static_cast<long>(r.ms);
  f.rendered = std::move(r.rendered);
  co_return f;
}

}  // namespace vekra_crawl
