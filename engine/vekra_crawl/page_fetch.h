// What the crawl run asks of a page fetcher, and the plain HTTP fetcher it
// uses until the adaptive one takes its place.
//
//   Resp          one answer: status, headers as received (case-insensitive
//                 get, every pair in order), the body, the redirect flag.
//   UserStop      raised when the crawl is being stopped while a request waits.
//   ChallengeStop raised when the site keeps the crawl out; carries the
//                 diagnosis (at least "code" and "evidence").
//   PageFetcher   get(url, kind) -> Fetched {resp, ms, rendered}, a task of
//                 the crawl's event loop: it waits for the site's pace and
//                 for the answer without blocking the loop thread.
//   HttpFetcher   a PageFetcher over core::http::Client on the loop (HTTP/2
//                 multiplexed where the site offers it): no redirects
//                 followed, no cookies, bodies decoded and capped, a
//                 25-second time-out, the pace of the shared site clock, ALPN
//                 as the crawl's TLS state says. It keeps the pace it was
//                 given.
//
// Thread-safety: fetchers belong to the loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "core/http_multi.h"
#include "core/loop.h"
#include "core/task.h"
#include "vekra_crawl/process.h"

namespace vekra_crawl {

struct Resp {
  int status_code = 0;
  core::http::Headers headers;
  std::string content;
  bool is_redirect = false;
  Resp() = default;
  // is_redirect for a status from 300 to 399 with a "location" field.
  Resp(int status, core::http::Headers h, std::string body = {});
};

class UserStop : public std::runtime_error {
 public:
  UserStop() : std::runtime_error("the crawl is being stopped") {}
};

class ChallengeStop : public std::runtime_error {
 public:
  explicit ChallengeStop(core::Json diagnosis);
  core::Json diagnosis;
};

struct Fetched {
  Resp resp;
  long ms = 0;
  std::optional<std::string> rendered;  // the rendered page (browser fetch only)
};

class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  virtual core::Task<Fetched> get(const std::string& url, const std::string& kind) = 0;
  // The current pace in requests per second.
  virtual double rps() const = 0;
};

// Waits on the loop until the next paced request is due by the shared site
// clock, and books that moment; raises UserStop when stop() says so while it
// waits (checked every half second).
core::Task<void> polite_async(core::Loop& loop, SiteClock& clock, double rps, const std::function<bool()>& stop);

struct HttpFetcherOptions {
  double rps = MAX_RPS;
  double timeout = PAGE_TIMEOUT;
  std::function<void(double, const std::string&)> on_change;  // the pace hook
  std::function<bool()> stop;
  // Adjusts each request (tests point names at the loopback farm).
  std::function<void(core::http::Request&)> prepare;
};

class HttpFetcher : public PageFetcher {
 public:
  HttpFetcher(core::Loop& loop, Process& proc, HttpFetcherOptions options);
  core::Task<Fetched> get(const std::string& url, const std::string& kind) override;
  double rps() const override { return options_.rps; }

 private:
  core::Loop& loop_;
  core::http::Client client_;
  Process& proc_;
  HttpFetcherOptions options_;
};

// The most decoded bytes of one answer; a larger body fails the request.
inline constexpr std::size_t MAX_BODY = std::size_t{50} << 20;

}  // namespace vekra_crawl

namespace vekra_crawl {

class ChromeFetcher;

// The browser fetcher as a PageFetcher. The browser answers one request at
// a time and the crawl runs one Chrome worker, so each get runs to its end
// on the loop's thread; its own stop signals become UserStop and
// ChallengeStop.
class ChromePageFetcher : public PageFetcher {
 public:
  explicit ChromePageFetcher(std::unique_ptr<ChromeFetcher> chrome);
  ~ChromePageFetcher() override;
  core::Task<Fetched> get(const std::string& url, const std::string& kind) override;
  double rps() const override;

 private:
  std::unique_ptr<ChromeFetcher> chrome_;
};

}  // namespace vekra_crawl
