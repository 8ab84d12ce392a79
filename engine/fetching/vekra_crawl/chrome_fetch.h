// The browser fetcher of a crawl that fetches every page through Chrome:
// one tab of a Chromium driven over its DevTools pipe, requests to tracking
// hosts aborted, the site's shared pace kept through SITE_CLOCK.
//
// A page is navigated to, loaded, and given up to 5 s for the network to go
// idle; its answer is the main document's status, headers and raw body (the
// serialised DOM when the browser kept no body), and its rendered text is
// the serialised DOM. A redirect comes back unfollowed. A resource is loaded
// from the page's context, without rendered text.
//
// Bot checks: a check the browser passes by itself ("challenge") gets up to
// 30 s to give way to the real page; one that needs a person
// ("interactive") is announced with @HUMAN and waited for up to 300 s,
// polled every 2 s, and ends with @HUMAN-END solved, timeout or skipped.
// A check nobody completed stops the crawl with the code "not_verified".
//
// Thread-safety: one caller at a time (the crawl runs one Chrome worker).
// The stop test may be called from the fetcher's thread at any time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/json.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

class Store;

struct ChromeOptions {
  vekra_browser::LaunchOptions launch = visible();
  double page_timeout = 25;    // seconds for a page's answer, load and body
  double idle_limit = 5;       // seconds the network may take to go idle
  double challenge_wait = 30;  // a check the browser finishes by itself
  double human_wait = 300;     // a check that needs a person
  double human_poll = 2;
  double challenge_poll = 1;

  static vekra_browser::LaunchOptions visible() {
    vekra_browser::LaunchOptions o;
    o.headless = false;  // a person may have to solve a check in the window
    return o;
  }
};

// The browser fetcher raises the page fetcher's stop signals (fetch.h), so
// the crawl worker catches one set whichever fetcher it uses.
using ChromeUserStop = UserStop;
using ChromeChallengeStop = ChallengeStop;

// One fetched URL: the answer (status, headers in order with repeats, raw
// body; Resp's is_redirect rule), the wall time in whole milliseconds and,
// for pages, the rendered DOM.
struct ChromeResult {
  vekra_browser::Response resp;
  long long ms = 0;
  std::optional<std::string> rendered;
};

class ChromeFetcher {
 public:
  // Starts the browser and opens its tab. Throws core::Error kind
  // "BrowserStartError" (with the reason) when the browser cannot start;
  // the crawl then records no_chrome(e.what()) and ends.
  ChromeFetcher(Process& proc, double rps, std::function<bool()> stop, ChromeOptions opts = {});
  ~ChromeFetcher();

  // `kind` is the URL's kind ("html" or "resource"). Throws ChromeUserStop,
  // ChromeChallengeStop, or core::Error for a failed fetch (kinds
  // "NameResolutionError", "ReadTimeout", "TLSError", "ConnectError",
  // "BrowserError").
  ChromeResult get(const std::string& url, const std::string& kind);

  double rps;  // the pace, requests per second
  long blocked() const;  // tracker requests aborted so far
  vekra_browser::Browser& browser() { return *browser_; }

 private:
  void pace();
  void sleep_polling(double seconds);
  [[noreturn]] void fail(const std::string& url, const std::string& error);
  void await_check(ChromeResult& r, const std::string& url, std::string vendor_kind, std::string vendor_name);
  core::Json not_verified(const ChromeResult& r, const std::string& url, const std::string& vendor_name,
                          const std::string& vendor_kind, double waited);

  Process& proc_;
  std::function<bool()> stop_;
  ChromeOptions opts_;
  std::unique_ptr<vekra_browser::Browser> browser_;
  std::unique_ptr<vekra_browser::Tab> tab_;
};

// The access verdict of a crawl whose browser could not start.
core::Json no_chrome(const std::string& evidence);
// Stores that verdict as the `access` setting, commits, and prints
// "@BLOCK\t" + the stored value.
void record_no_chrome(Store& st, const std::string& evidence);

// The error kind of a browser network error text ("net::ERR_...").
std::string net_error_kind(const std::string& error);

}  // namespace vekra_crawl
