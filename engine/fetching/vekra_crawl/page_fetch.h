// What the crawl run asks of a page fetcher, and the two it uses.
//
//   PageFetcher      get(url, kind) -> Fetched {resp, ms, rendered}, a task of
//                    the crawl's event loop: it waits for the site's pace and
//                    for the answer without blocking the loop thread.
//   SiteFetcher      the adaptive HTTP/2 Fetcher (fetch.h) as a PageFetcher.
//   ChromePageFetcher the browser fetcher as a PageFetcher.
//
// The answer, UserStop and ChallengeStop are the fetcher's own types
// (fetch.h). Thread-safety: fetchers belong to the loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/loop.h"
#include "core/task.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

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
  // Closes the connections it keeps idle: the fetch passes are over.
  virtual void close_idle() {}
  // What was said while the answers were too slow for the pace, when they
  // still are (see Fetcher::short_of_pace); empty otherwise.
  virtual std::string short_of_pace() const { return {}; }
  // Reads the connections it keeps for bytes nobody asked for, waiting for
  // the late answers of its last requests; `beside` (may be empty) runs at
  // the start of that wait.
  virtual core::Task<void> look_over(std::function<void()> beside) {
    if (beside) beside();
    co_return;
  }
  // The same look with no wait (a later look_over waits for what is left).
  virtual void look_now() {}
  // The URLs whose answers turned out to be other requests' since the last
  // call (Fetcher::taken_back): each is to be fetched again.
  virtual std::vector<std::string> taken_back() { return {}; }
  // Whether the answer of another request of the site's (Resp::answer)
  // turned out to be another request's.
  virtual bool answer_taken_back(long) const { return false; }
  // The requests its last get of `url` sent (every one that went out), taken
  // once; 0 when it does not count them (each get is then one).
  virtual long sent(const std::string&) { return 0; }
  // The origins (scheme://host:port) it asks one request to a connection.
  virtual std::set<std::string> one_a_connection() const { return {}; }
};

class SiteFetcher : public PageFetcher {
 public:
  explicit SiteFetcher(std::unique_ptr<Fetcher> f) : f_(std::move(f)) {}
  core::Task<Fetched> get(const std::string& url, const std::string& kind) override;
  double rps() const override { return f_->rps; }
  void close_idle() override { f_->close_idle(); }
  std::string short_of_pace() const override { return f_->short_of_pace(); }
  core::Task<void> look_over(std::function<void()> beside) override { return f_->look_over(std::move(beside)); }
  void look_now() override { f_->look_now(); }
  std::vector<std::string> taken_back() override { return f_->taken_back(); }
  bool answer_taken_back(long answer) const override { return f_->answer_taken_back(answer); }
  std::set<std::string> one_a_connection() const override { return f_->one_a_connection(); }
  long sent(const std::string& url) override { return f_->take_sent(url); }
  Fetcher& fetcher() { return *f_; }

 private:
  std::unique_ptr<Fetcher> f_;
};

class ChromeFetcher;

// The browser answers one request at a time and the crawl runs one Chrome
// worker, so each get runs to its end on the loop's thread.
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
