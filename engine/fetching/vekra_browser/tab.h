// One page of the browser, attached as a flat session, with what the
// fetchers and the renderer read of it: the answer to a navigation (status,
// headers in order with repeats, the raw body), the network going idle, the
// rendered DOM, script results, and requests blocked before they leave.
//
// Waits all have limits. Network and Page events of the session update the
// tab's state on the connection's reader thread; the other calls belong to
// one caller thread at a time.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vekra_browser/devtools.h"

namespace vekra_browser {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An HTTP answer as the browser received it.
struct Response {
  int status = 0;
  HeaderList headers;  // as received, repeated names kept
  std::string body;    // the raw body (content coding undone), or empty
  std::string url;
  // The first value of a header, the name compared without case.
  const std::string* get(std::string_view name) const;
  // 300 to 399 with a Location header.
  bool is_redirect() const;
};

struct Navigation {
  Response response;  // the first answer to the address asked; a redirect is not followed
  bool answered = false;  // an answer came (else `error` says why)
  bool loaded = false;    // the load event came
  bool has_body = false;  // the browser kept the body
  std::string error;      // the browser's reason when no answer came ("net::ERR_...")
};

class Tab {
 public:
  // Opens a new page (Target.createTarget on about:blank), attaches to it
  // (flatten) and enables the Page, Network and Runtime domains with the
  // cache off. Throws core::Error as Connection::call does.
  static std::unique_ptr<Tab> open(Connection& cdp, double timeout = 30);
  ~Tab();  // closes the page
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;

  const std::string& session() const { return session_; }
  Json call(const std::string& method, const Json& params = Json::object(), double timeout = 30);

  // Every request of the page whose URL `block` approves is failed before it
  // leaves the browser (Fetch domain, reason BlockedByClient).
  void block_requests(std::function<bool(const std::string& url)> block, double timeout = 30);
  long blocked() const;

  // Navigates the page. Waits for the first answer and, when that is no
  // redirect, for the load event and the body, all within `timeout` seconds
  // together. A redirect answer stops the navigation there: the target is
  // not requested.
  Navigation navigate(const std::string& url, double timeout);
  // Waits until no request of the page has been in flight for `quiet`
  // seconds, at most `limit` seconds; true when the network went idle.
  bool wait_idle(double limit, double quiet = 0.5);
  // The last document answer of the page's main frame (a reload or a
  // script navigation makes a new one), with its body when kept.
  std::optional<Response> current_document();
  // The page's DOM serialised as HTML (doctype included).
  std::string dom(double timeout = 30);
  // Runtime.evaluate by value; throws core::Error "JavaScriptError" on an
  // exception in the page.
  Json evaluate(const std::string& expression, bool await_promise = false, double timeout = 30);
  // Loads `url` from the page's context (a fetch without redirects followed,
  // credentials of the page) and returns the answer as the network saw it.
  Navigation fetch_resource(const std::string& url, double timeout);

 private:
  Tab(Connection& cdp, std::string target, std::string session);
  void on_event(const Event& ev);
  void on_paused(const Json& p);
  Response build(const std::string& request_id);  // holds mu_
  void read_body(Response& r, const std::string& request_id, bool& has_body, double timeout);

  struct Doc {
    Json response;          // Network.Response of the first answer
    Json extra;             // responseReceivedExtraInfo of the first answer
    bool finished = false;  // loadingFinished
    bool failed = false;
    std::string error;
  };

  Connection& cdp_;
  std::string target_, session_, main_frame_;
  int sub_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Doc> docs_;   // request id -> its first answer
  std::string latest_doc_;            // the main frame's last document request
  std::string nav_id_;                // the request id of our navigation
  std::string nav_url_;
  int nav_pauses_ = 0;
  long loads_ = 0;                    // load events so far
  std::set<std::string> inflight_;
  double last_activity_ = 0;
  std::function<bool(const std::string&)> block_;
  long blocked_ = 0;
  std::string watch_url_;             // fetch_resource: the URL being loaded
  std::string watch_id_;
};

}  // namespace vekra_browser
