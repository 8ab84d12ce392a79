// Pages driven from the event loop (core/loop.h): the asynchronous face of
// the one DevTools client, for callers that keep many pages open at once
// (the renderer) and must never block on the pipe.
//
// The interfaces (Context, Page, Route, Response) are what the renderer and
// the page audits use; Driver is their implementation over a Browser's
// Connection. Tests of the callers may script the interfaces instead.
//
//   - Every request of a page (and of its child frames, attached through
//     Target.setAutoAttach with the debugger waiting, so nothing leaves
//     before their hooks are in place) is held once route() is installed,
//     until the handler ends it: abort, fulfill, or continue_ (with a
//     header map that replaces the request's headers).
//   - Events ("request", "response", "console", "pageerror") reach their
//     handlers on the loop thread. The reader thread only posts.
//   - Errors are core::Error: "TimeoutError" for every time limit, "Error"
//     for a failed navigation ("net::ERR_...") or a script that threw, and
//     a message holding "context was destroyed" when a navigation cut an
//     evaluation off. "BrowserClosed" when the browser has gone.
//
// Thread-safety: a Driver and everything it made belong to the thread that
// runs the loop. Destroying a Page ends its pending route handlers and
// closes the tab.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/loop.h"
#include "core/task.h"
#include "vekra_browser/browser.h"

namespace vekra_browser::driver {

using core::Json;
using core::Task;
using HeaderMap = std::map<std::string, std::string>;  // lower-case names
using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string url;
  std::string method = "GET";
  // "document", "stylesheet", "script", "image", "font", "xhr", "fetch",
  // "media", "other", ...
  std::string resource_type;
  HeaderMap headers;
  bool is_navigation = false;
  std::string frame;  // the frame's id
};

class Response {
 public:
  virtual ~Response() = default;
  virtual const std::string& url() const = 0;
  virtual int status() const = 0;
  // One value per name (repeats joined by "\n", as the browser gives them).
  virtual const HeaderMap& headers() const = 0;
  virtual const Request& request() const = 0;
  // One pair per header line as received (repeats kept).
  virtual Task<HeaderPairs> headers_array() = 0;
  // The body bytes; fails when the browser no longer has them.
  virtual Task<std::string> body() = 0;
};
using ResponsePtr = std::shared_ptr<Response>;

class Route {
 public:
  virtual ~Route() = default;
  virtual const Request& request() const = 0;
  virtual void abort() = 0;
  virtual void fulfill(int status, const HeaderMap& headers, const std::string& body) = 0;
  virtual void continue_(const std::optional<HeaderMap>& headers = std::nullopt) = 0;
};
using RoutePtr = std::shared_ptr<Route>;
using RouteHandler = std::function<Task<void>(RoutePtr)>;

struct Frame {
  std::string id;
  std::string url;
};

class Page {
 public:
  virtual ~Page() = default;
  // Every request from now on goes to (a copy of) `handler`.
  virtual Task<void> route(const RouteHandler& handler) = 0;
  virtual void on_request(std::function<void(const Request&)> fn) = 0;
  virtual void on_response(std::function<void(ResponsePtr)> fn) = 0;
  virtual void on_console(std::function<void(const std::string& type)> fn) = 0;
  virtual void on_pageerror(std::function<void(const std::string& message)> fn) = 0;
  // Runs in every document of the page and its frames before their scripts.
  virtual Task<void> add_init_script(const std::string& script) = 0;
  // Navigates and waits for the load event; the main document's response,
  // or none.
  virtual Task<ResponsePtr> goto_(const std::string& url, double timeout_ms) = 0;
  // "load" or "networkidle" of the current document.
  virtual Task<void> wait_for_load_state(const std::string& state, double timeout_ms) = 0;
  // A function expression called with `arg` (or an expression), promises
  // awaited, the result by value.
  virtual Task<Json> evaluate(const std::string& script, const std::optional<Json>& arg = std::nullopt) = 0;
  virtual Task<Json> evaluate_in(const std::string& frame, const std::string& script,
                                 const std::optional<Json>& arg = std::nullopt) = 0;
  virtual std::vector<Frame> frames() = 0;  // the main frame first
  virtual std::string main_frame() = 0;
  virtual Task<std::string> content() = 0;  // doctype and document element
  virtual std::string url() = 0;
  virtual Task<void> press(const std::string& key) = 0;  // "Tab", "Escape"
  // Clicks the first element the selector matches; never waits for what
  // the click starts.
  virtual Task<void> click(const std::string& selector, double timeout_ms) = 0;
  virtual Task<void> set_viewport_size(int width, int height) = 0;
  virtual Task<void> close() = 0;
};

class Context {
 public:
  virtual ~Context() = default;
  virtual Task<std::unique_ptr<Page>> new_page() = 0;
};

struct ContextOptions {
  std::optional<std::string> user_agent;  // none: the browser's own
  int width = 1366;
  int height = 900;
  bool java_script_enabled = true;
};

// The browser behind the interfaces. Starting it blocks (the Browser starts
// and answers its first command); everything after runs on the loop.
class Driver {
 public:
  Driver(core::Loop& loop, LaunchOptions options);
  ~Driver();
  Task<std::unique_ptr<Context>> new_context(const ContextOptions& options);
  Browser& browser() { return *browser_; }
  // Browser.close, `grace` seconds, then the process tree is killed.
  void close(double grace = 5);

 private:
  core::Loop& loop_;
  std::unique_ptr<Browser> browser_;
};

// A DevTools command from the loop: its result, or core::Error as
// Connection::call names them; the reply never blocks the loop.
Task<Json> call(core::Loop& loop, Connection& cdp, const std::string& method, const Json& params,
                const std::string& session, double timeout = 30);

// The renderer's names of the browser's resource types ("Stylesheet" ->
// "stylesheet", "XHR" -> "xhr").
std::string resource_type_name(std::string_view cdp_type);
// The message an evaluation cut off by a navigation gives.
inline constexpr std::string_view CONTEXT_DESTROYED =
    "Execution context was destroyed, most likely because of a navigation";

}  // namespace vekra_browser::driver
