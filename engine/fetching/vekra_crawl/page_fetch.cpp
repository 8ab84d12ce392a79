/*
 * Both adapters turn their fetcher's own answer into a Fetched: one awaits a task, the other makes
 * a plain blocking call and rethrows the browser's stops as the crawl's own types.
 */
#include "vekra_crawl/page_fetch.h"

#include "vekra_crawl/chrome_fetch.h"

namespace vekra_crawl {

core::Task<Fetched> SiteFetcher::get(const std::string& url, const std::string& kind) {
  core::Task<std::pair<Resp, long>> pending = f_->get(url, kind);
  auto [resp, ms] = co_await pending;
  Fetched f;
  f.resp = std::move(resp);
  f.ms = ms;
  co_return f;
}

}  // namespace vekra_crawl

namespace vekra_crawl {

ChromePageFetcher::ChromePageFetcher(std::unique_ptr<ChromeFetcher> chrome) : chrome_(std::move(chrome)) {}
// Defined here, where ChromeFetcher is complete: the header only declares it, and unique_ptr's
// deleter needs the full type.
ChromePageFetcher::~ChromePageFetcher() = default;
double ChromePageFetcher::rps() const { return chrome_->rps; }

core::Task<Fetched> ChromePageFetcher::get(const std::string& url, const std::string& kind) {
  ChromeResult r;
  try {
    r = chrome_->get(url, kind);
  } catch (const ChromeUserStop&) {
    throw UserStop();
  } catch (const ChromeChallengeStop& c) {
    // Of the browser's exception just the diagnosis is carried over.
    throw ChallengeStop(c.diagnosis);
  }
  core::http::Headers h;
  for (auto& [name, value] : r.resp.headers) h.add(name, value);
  Fetched f;
  f.resp = Resp(r.resp.status, std::move(h), std::move(r.resp.body));
  f.ms = static_cast<long>(r.ms);
  f.rendered = std::move(r.rendered);
  co_return f;
}

}  // namespace vekra_crawl
