/*
 * Drives browser pages from coroutines that run on one loop. Replies and events arrive on the
 * connection's reader thread and are only posted to the loop, where call() wakes its caller and
 * PageState::on_event records requests, frames and lifecycle and wakes whoever waits for a change.
 * Page methods therefore check that state, wait and check again until a deadline. The set of
 * session ids is read by both threads and has its own lock. Contexts and pages refer to the
 * connection inside the driver's browser, so they must be gone before the driver is.
 */
#include "vekra_browser/driver.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <set>

#include "core/base64.h"
#include "core/errors.h"
#include "core/sync.h"
#include "core/text.h"

namespace vekra_browser::driver {

namespace {

using core::Loop;
using core::Park;
using core::SlotPtr;

// Cuts the fraction off: 1500.9 becomes "1500".
std::string ms_text(double ms) { return std::to_string(static_cast<long long>(ms)); }

core::Error timeout_error(double ms) { return core::Error("TimeoutError", "Timeout " + ms_text(ms) + "ms exceeded."); }

// Lower-cases the names for lookup. Names that differ only in case are joined with a newline, so
// {"A": "1", "a": "2"} gives "a" with "1\n2"; anything but an object gives an empty map.
HeaderMap lower_map(const Json& headers) {
  HeaderMap out;
  if (!headers.is_object()) return out;
  for (const auto& [k, v] : headers.items()) {
    std::string value = v.is_string() ? v.get<std::string>() : core::json::dumps_compact(v);
    std::string key = core::text::ascii_lower(k);
    auto it = out.find(key);
    if (it == out.end()) out.emplace(key, value);
    else it->second += "\n" + value;
  }
  return out;
}

// The browser joins repeated fields with "\n"; one pair per line again.
HeaderPairs split_pairs(const Json& headers) {
  HeaderPairs out;
  if (!headers.is_object()) return out;
  for (const auto& [k, v] : headers.items()) {
    std::string value = v.is_string() ? v.get<std::string>() : core::json::dumps_compact(v);
    // A set-cookie value of "a=1\nb=2" becomes two pairs with the same name, which keeps the
    // spelling the browser sent.
    for (const std::string& line : core::text::split(value, "\n")) out.emplace_back(k, line);
  }
  return out;
}

Json header_entries(const HeaderMap& h) {
  Json a = Json::array();
  for (const auto& [k, v] : h) a.push_back({{"name", k}, {"value", v}});
  return a;
}

// The browser words this in several ways depending on when the document went away, so the text is
// lower-cased and searched for each of them.
bool cut_by_navigation(std::string_view message) {
  std::string m = core::text::ascii_lower(message);
  return m.find("context was destroyed") != std::string::npos || m.find("cannot find context") != std::string::npos ||
         m.find("navigated") != std::string::npos || m.find("context with specified id") != std::string::npos;
}

// Calls a function expression (or evaluates an expression) with one JSON
// argument; promises are awaited.
std::string call_expression(const std::string& script, const std::optional<Json>& arg) {
  // The argument is pasted in as JSON text, which JavaScript reads as a literal; without one the
  // function gets undefined.
  std::string a = arg ? core::json::dumps_compact(*arg) : "undefined";
  // With the script "(x) => x + 1" and the argument 2 the whole evaluates to 3. The line breaks
  // around the script keep a closing // comment in it from swallowing the parenthesis.
  return "(async () => { const __vekraF = (\n" + script + "\n); return typeof __vekraF === 'function' ? await __vekraF(" +
         a + ") : await __vekraF; })()";
}

// outerHTML of the root element does not include the doctype, so that is serialised separately and
// put in front.
constexpr const char* CONTENT_SCRIPT =
    "() => { let s = ''; if (document.doctype) s = new XMLSerializer().serializeToString(document.doctype);"
    " if (document.documentElement) s += document.documentElement.outerHTML; return s; }";

// Shared by a waiting call() and the reply on its way to it. The coroutine holds the owning
// pointer, the reply a weak one.
struct CallState {
  explicit CallState(Loop& l) : loop(l) {}
  Loop& loop;
  bool done = false;
  Connection::Reply reply;
  SlotPtr slot = std::make_shared<core::Slot>();
};

}  // namespace

std::string resource_type_name(std::string_view t) {
  if (t == "XHR") return "xhr";
  if (t == "CSPViolationReport") return "cspviolationreport";
  // "Document" becomes "document", the spelling goto_ compares with.
  return core::text::ascii_lower(t);
}

// Sends a command and suspends the coroutine until its reply or the timeout. The arguments are
// references that are still read after the wait, so they must live until the awaited call ends, as
// temporaries in the awaiting expression do.
Task<Json> call(Loop& loop, Connection& cdp, const std::string& method, const Json& params, const std::string& session,
                double timeout) {
  auto st = std::make_shared<CallState>(loop);
  // Once the caller has timed out or been destroyed, a late reply finds nothing to lock and is
  // dropped.
  std::weak_ptr<CallState> w = st;
  cdp.call_async(method, params, session, [&loop, w](Connection::Reply r) {
    // The reply function may run on the reader thread, so it touches no state there and leaves the
    // rest to the loop.
    loop.post([w, r = std::move(r)]() mutable {
      auto s = w.lock();
      if (!s) return;  // the caller went away
      s->done = true;
      s->reply = std::move(r);
      core::wake(s->loop, s->slot);
    });
  });
  if (!st->done) {
    Park p(loop, st->slot, loop.now() + timeout);
    co_await p;
  }
  // Both the reply and the deadline end the park; the flag tells which of them it was.
  if (!st->done)
    throw core::Error("TimeoutError", method + ": no answer from the browser within " +
                                          std::to_string(static_cast<int>(timeout)) + " s");
  // A closed connection also carries an error text, so it has to be told apart before the protocol
  // errors.
  if (st->reply.closed) throw core::Error("BrowserClosed", st->reply.error);
  if (!st->reply.error.empty()) throw core::Error("ProtocolError", method + ": " + st->reply.error);
  co_return std::move(st->reply.result);
}

namespace {

class CdpPage;

// What the reader thread may touch: which sessions belong to the page.
struct Sessions {
  std::mutex mu;
  std::set<std::string> ids;
  bool has(const std::string& s) {
    std::lock_guard lk(mu);
    return ids.count(s) > 0;
  }
  void add(const std::string& s) {
    std::lock_guard lk(mu);
    ids.insert(s);
  }
};

// One paused request. The browser holds it until abort, fulfill or continue_ posts an answer, and
// exactly one of them may do so.
class CdpRoute : public Route {
 public:
  CdpRoute(Connection& cdp, std::string session, std::string id, Request req)
      : cdp_(cdp), session_(std::move(session)), id_(std::move(id)), req_(std::move(req)) {}
  const Request& request() const override { return req_; }
  void abort() override {
    if (answer()) cdp_.post("Fetch.failRequest", {{"requestId", id_}, {"errorReason", "Failed"}}, session_);
  }
  // The protocol carries the body as base64, so binary content passes through the JSON message
  // unharmed.
  void fulfill(int status, const HeaderMap& headers, const std::string& body) override {
    if (answer())
      cdp_.post("Fetch.fulfillRequest",
                {{"requestId", id_},
                 {"responseCode", status},
                 {"responseHeaders", header_entries(headers)},
                 {"body", core::base64::encode(body)}},
                session_);
  }
  void continue_(const std::optional<HeaderMap>& headers) override {
    if (!answer()) return;
    Json p = {{"requestId", id_}};
    // A given map takes the place of the request's headers as a whole; without one they go out as
    // they were.
    if (headers) p["headers"] = header_entries(*headers);
    cdp_.post("Fetch.continueRequest", p, session_);
  }
  bool answered() const { return answered_; }

 private:
  // Gives true the first time and throws afterwards, so a handler that answers twice gets an error
  // and the browser sees one answer.
  bool answer() {
    if (answered_) throw core::Error("Error", "the request " + req_.url + " was already handled");
    answered_ = true;
    return true;
  }
  Connection& cdp_;
  std::string session_, id_;
  Request req_;
  bool answered_ = false;
};

// What is known of one request, gathered from events that arrive separately. A redirect comes in
// under the same request id and so reuses the entry.
struct NetInfo {
  Request request;
  Json extra;  // responseReceivedExtraInfo headers
  bool have_extra = false;
  bool finished = false;
  bool failed = false;
  std::string session;
};

struct PageState;

// A response may be kept longer than its page, so it holds the page weakly: body() then throws,
// while headers_array() falls back to the headers it carries.
class CdpResponse : public Response {
 public:
  CdpResponse(std::weak_ptr<PageState> page, std::string id, std::string session, std::string url, int status,
              HeaderMap headers, Json raw_headers, Request req)
      : page_(std::move(page)), id_(std::move(id)), session_(std::move(session)), url_(std::move(url)),
        status_(status), headers_(std::move(headers)), raw_headers_(std::move(raw_headers)), req_(std::move(req)) {}
  const std::string& url() const override { return url_; }
  int status() const override { return status_; }
  const HeaderMap& headers() const override { return headers_; }
  const Request& request() const override { return req_; }
  Task<HeaderPairs> headers_array() override;
  Task<std::string> body() override;

 private:
  std::weak_ptr<PageState> page_;
  std::string id_, session_, url_;
  int status_;
  HeaderMap headers_;
  // Keeps the names as sent and repeated fields still joined, for headers_array() to split.
  Json raw_headers_;
  Request req_;
};

// The page's state on the loop thread; events are posted to it.
struct PageState : std::enable_shared_from_this<PageState> {
  PageState(Loop& l, Connection& c) : loop(l), cdp(c) {}
  Loop& loop;
  Connection& cdp;
  std::string target, session, main_frame, url = "about:blank";
  ContextOptions opts;
  // Shared ownership, because the subscription on the reader thread holds a copy of its own.
  std::shared_ptr<Sessions> sessions = std::make_shared<Sessions>();
  // Set when the page is ended or crashes. From then on events are ignored and the waiting loops
  // throw.
  bool closed = false;

  RouteHandler route;
  std::vector<std::string> init_scripts;
  std::vector<std::function<void(const Request&)>> on_request;
  std::vector<std::function<void(ResponsePtr)>> on_response;
  std::vector<std::function<void(const std::string&)>> on_console;
  std::vector<std::function<void(const std::string&)>> on_pageerror;

  // Route handlers still running; ended with the page.
  std::list<std::unique_ptr<core::Started<void>>> handlers;
  std::list<std::unique_ptr<core::Started<void>>> setups;  // child sessions being prepared

  std::map<std::string, NetInfo> net;  // by request id
  std::string loader;                  // the main frame's current document
  std::set<std::string> lifecycle;     // its lifecycle events so far
  std::set<std::string> loaders_seen;
  std::vector<SlotPtr> waiters;        // woken at every lifecycle or network change

  struct FrameInfo {
    std::string url, session;
    int context = 0;  // default execution context, 0: none yet
  };
  std::map<std::string, FrameInfo> frames;
  // The map sorts by id, so the order in which the frames were first seen is kept here for
  // frames().
  std::vector<std::string> frame_order;

  // Each slot is woken once and forgotten; whoever still waits registers a new one in the next
  // round.
  void wake_all() {
    for (auto& w : waiters) core::wake(loop, w);
    waiters.clear();
  }
  // Returns after any change or at the given time without telling which, so callers test their own
  // condition again.
  Task<void> wait_change(double until) {
    auto slot = std::make_shared<core::Slot>();
    waiters.push_back(slot);
    Park p(loop, slot, until);
    co_await p;
  }

  // Finished coroutines are dropped just before a new one is added, which keeps the lists from
  // growing with every request.
  void sweep() {
    handlers.remove_if([](const auto& h) { return h->done(); });
    setups.remove_if([](const auto& h) { return h->done(); });
  }

  // The handler and the route are taken by value, so the coroutine owns them even if the page's
  // handler is replaced while it runs.
  static Task<void> run_route(RouteHandler h, std::shared_ptr<CdpRoute> r) {
    try {
      co_await h(r);
    } catch (...) {
      // The handler failed: the request goes on unchanged rather than hang.
      if (!r->answered()) r->continue_(std::nullopt);
    }
  }

  // Sets up a newly attached session like the page's own. The child was stopped at its start, so
  // its scripts and requests do not run until the last step lets it go.
  Task<void> prepare_session(std::string s, bool child) {
    co_await call(loop, cdp, "Network.enable", Json::object(), s);
    const Json p1_ = Json({{"cacheDisabled", true}});
    co_await call(loop, cdp, "Network.setCacheDisabled", p1_, s);
    const Json p2_ = Json({{"userAgent", opts.user_agent.value_or("")}});
    if (opts.user_agent) co_await call(loop, cdp, "Network.setUserAgentOverride", p2_, s);
    const Json p3_ = Json({{"patterns", Json::array({{{"urlPattern", "*"}}})}});
    // Pauses every request of this session, but only if there is a handler to answer; route()
    // turns it on later for the sessions that exist then.
    if (route) co_await call(loop, cdp, "Fetch.enable", p3_, s);
    co_await call(loop, cdp, "Page.enable", Json::object(), s);
    if (child) {
      // The frame may have committed before its events were on.
      Json tree = co_await call(loop, cdp, "Page.getFrameTree", Json::object(), s);
      const Json& f = tree["frameTree"]["frame"];
      std::string fid = f.value("id", "");
      if (!fid.empty()) {
        if (!frames.count(fid)) frame_order.push_back(fid);
        // An empty address does not replace the one already known from the attach event.
        if (!f.value("url", "").empty()) frames[fid].url = f.value("url", "");
        frames[fid].session = s;
      }
    }
    for (const auto& js : init_scripts) {
      const Json p4_ = Json({{"source", js}});
      co_await call(loop, cdp, "Page.addScriptToEvaluateOnNewDocument", p4_, s);
    }
    co_await call(loop, cdp, "Runtime.enable", Json::object(), s);
    // Repeated for every child, so frames nested deeper attach as well. Flattened sessions share
    // the one connection and are told apart by their session id.
    const Json p5_ = Json({{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    co_await call(loop, cdp, "Target.setAutoAttach", p5_, s);
    // Has to stay last: whatever is switched on after it could miss the child's first script or
    // request.
    if (child) co_await call(loop, cdp, "Runtime.runIfWaitingForDebugger", Json::object(), s);
  }

  // For targets that are not frames or pages, such as workers: they too were stopped at the start
  // and would hang if nobody let them go.
  static Task<void> release_child(Loop& loop, Connection& cdp, std::string s) {
    co_await call(loop, cdp, "Runtime.runIfWaitingForDebugger", Json::object(), s);
  }

  void on_event(const Event& ev);
  void on_paused(const Event& ev);
};

Task<HeaderPairs> CdpResponse::headers_array() {
  // The raw header lines come in their own event, which may follow the
  // response by a moment.
  for (int tries = 0; tries < 20; ++tries) {
    auto p = page_.lock();
    if (!p) break;
    // Looked up anew in each round, as the map can change during the wait.
    auto it = p->net.find(id_);
    if (it != p->net.end() && it->second.have_extra) co_return split_pairs(it->second.extra);
    // A finished request without them (an answer fulfilled by a route, a
    // cached one) never gets them: its response's headers are all there is.
    if (it == p->net.end() || it->second.finished || it->second.failed) break;
    // Any change on the page ends this wait early. With 20 rounds of at most 50 ms the raw headers
    // are given up after about a second.
    co_await p->wait_change(p->loop.now() + 0.05);
  }
  // These headers came with the response itself, so the caller gets an answer even when the page
  // is gone.
  co_return split_pairs(raw_headers_);
}

Task<std::string> CdpResponse::body() {
  std::shared_ptr<PageState> p = page_.lock();
  if (!p || p->closed) throw core::Error("Error", "the page has been closed");
  // One limit of 30 seconds for the whole wait, however many changes wake it in between.
  double until = p->loop.now() + 30;
  for (;;) {
    auto it = p->net.find(id_);
    if (it == p->net.end() || it->second.failed) throw core::Error("Error", "no body for " + url_);
    // The browser has the complete body only once loading has finished, so it is not asked before.
    if (it->second.finished) break;
    if (p->loop.now() >= until) throw core::Error("TimeoutError", "the body of " + url_ + " did not arrive");
    co_await p->wait_change(until);
    if (p->closed) throw core::Error("Error", "the page has been closed");
  }
  const Json p6_ = Json({{"requestId", id_}});
  Json b = co_await call(p->loop, p->cdp, "Network.getResponseBody", p6_, session_);
  std::string body = b.value("body", "");
  // Bodies that are not plain text come encoded; the caller gets the bytes either way.
  if (b.value("base64Encoded", false)) {
    auto bytes = core::base64::decode(body);
    if (!bytes) throw core::Error("Error", "the browser sent a body that is not base64");
    co_return std::move(*bytes);
  }
  co_return body;
}

void PageState::on_paused(const Event& ev) {
  const Json& p = ev.params;
  Request req;
  if (p.contains("request")) {
    req.url = p["request"].value("url", "");
    req.method = p["request"].value("method", "GET");
    req.headers = lower_map(p["request"].value("headers", Json::object()));
  }
  req.resource_type = resource_type_name(p.value("resourceType", "Other"));
  req.frame = p.value("frameId", "");
  // The request id is valid in the session the event came on, so the route keeps that session for
  // its answer.
  auto r = std::make_shared<CdpRoute>(cdp, ev.session, p.value("requestId", ""), req);
  // A paused request without a handler is let go at once, or it would never be answered.
  if (!route) {
    r->continue_(std::nullopt);
    return;
  }
  sweep();
  // Handlers run side by side on the loop and belong to the page, so ending the page ends them
  // too.
  handlers.push_back(std::make_unique<core::Started<void>>(loop, run_route(route, r)));
}

void PageState::on_event(const Event& ev) {
  // After a close or crash no new handler or session setup may start.
  if (closed) return;
  const std::string& m = ev.method;
  const Json& p = ev.params;
  if (m == "Fetch.requestPaused") {
    on_paused(ev);
    return;
  }
  if (m == "Target.attachedToTarget") {
    std::string child = p.value("sessionId", "");
    std::string type = p.contains("targetInfo") ? p["targetInfo"].value("type", "") : "";
    // Must come before the setup below: the reader thread drops events of unknown sessions, and
    // those the setup switches on would be lost.
    sessions->add(child);
    if (type == "iframe") {
      // A frame of another site: its target id is the frame's id.
      std::string fid = p["targetInfo"].value("targetId", "");
      if (!frames.count(fid)) frame_order.push_back(fid);
      frames[fid].url = p["targetInfo"].value("url", "");
      frames[fid].session = child;
    }
    sweep();
    // Frames and pages get the full setup; other targets are only let go.
    if (type == "iframe" || type == "page") {
      setups.push_back(std::make_unique<core::Started<void>>(loop, prepare_session(child, true)));
    } else {
      setups.push_back(std::make_unique<core::Started<void>>(loop, release_child(loop, cdp, child)));
    }
    return;
  }
  if (m == "Target.targetInfoChanged") {
    const Json& ti = p.contains("targetInfo") ? p["targetInfo"] : Json::object();
    auto it = frames.find(ti.value("targetId", ""));
    if (it != frames.end() && ti.value("type", "") == "iframe") it->second.url = ti.value("url", "");
    return;
  }
  const std::string id = p.value("requestId", "");
  if (m == "Network.requestWillBeSent") {
    NetInfo& n = net[id];
    n.session = ev.session;
    // A redirect reports the same id again, so what was noted about the previous hop's end no
    // longer holds.
    n.finished = n.failed = false;
    if (p.contains("request")) {
      n.request.url = p["request"].value("url", "");
      n.request.method = p["request"].value("method", "GET");
      n.request.headers = lower_map(p["request"].value("headers", Json::object()));
    }
    n.request.resource_type = resource_type_name(p.value("type", "Other"));
    n.request.frame = p.value("frameId", "");
    // The browser gives a document's own request the id of its loader, so type Document with equal
    // ids marks a navigation.
    n.request.is_navigation = p.value("type", "") == "Document" && id == p.value("loaderId", "");
    Request copy = n.request;
    for (auto& f : on_request) f(copy);
    wake_all();
  } else if (m == "Network.responseReceived") {
    auto it = net.find(id);
    // The response keeps its own copy of the request, an empty one if no request event was seen
    // for this id.
    Request req = it != net.end() ? it->second.request : Request{};
    const Json& r = p.contains("response") ? p["response"] : Json::object();
    Json raw = r.value("headers", Json::object());
    auto resp = std::make_shared<CdpResponse>(weak_from_this(), id, ev.session, r.value("url", ""), r.value("status", 0),
                                              lower_map(raw), raw, std::move(req));
    for (auto& f : on_response) f(resp);
    wake_all();
  } else if (m == "Network.responseReceivedExtraInfo") {
    // This event can come before the others of its request, so the entry is made here when it is
    // missing.
    NetInfo& n = net[id];
    n.extra = p.value("headers", Json::object());
    n.have_extra = true;
    wake_all();
  } else if (m == "Network.loadingFinished" || m == "Network.loadingFailed") {
    NetInfo& n = net[id];
    (m == "Network.loadingFinished" ? n.finished : n.failed) = true;
    wake_all();
  } else if (m == "Page.lifecycleEvent") {
    // Only the main frame's progress counts for loading; subframes report the same names.
    if (p.value("frameId", "") != main_frame) return;
    std::string name = p.value("name", "");
    std::string l = p.value("loaderId", "");
    // A new document begins. Clearing the names keeps a wait from being satisfied by the load of
    // the document before it.
    if (name == "init") {
      loader = l;
      lifecycle.clear();
      loaders_seen.insert(l);
    }
    // A late event of the previous document carries its old loader and is left out: after init for
    // L2, a networkIdle for L1 changes nothing.
    if (l == loader) lifecycle.insert(name);
    wake_all();
  } else if (m == "Page.frameNavigated") {
    const Json& f = p.contains("frame") ? p["frame"] : Json::object();
    std::string fid = f.value("id", "");
    std::string furl = f.value("url", "") + f.value("urlFragment", "");
    if (!frames.count(fid)) frame_order.push_back(fid);
    FrameInfo& fi = frames[fid];
    fi.url = furl;
    // A frame that navigates to another site may continue in another session, so the session is
    // renewed together with the address.
    fi.session = ev.session;
    if (fid == main_frame) url = furl;
  } else if (m == "Page.navigatedWithinDocument") {
    std::string fid = p.value("frameId", "");
    if (frames.count(fid)) frames[fid].url = p.value("url", "");
    if (fid == main_frame) url = p.value("url", "");
  } else if (m == "Page.frameDetached") {
    // "swap": the frame moved to a process (and session) of its own.
    if (p.value("reason", "") == "swap") return;
    std::string fid = p.value("frameId", "");
    frames.erase(fid);
    frame_order.erase(std::remove(frame_order.begin(), frame_order.end(), fid), frame_order.end());
  } else if (m == "Runtime.executionContextCreated") {
    const Json& c = p.contains("context") ? p["context"] : Json::object();
    const Json& aux = c.contains("auxData") ? c["auxData"] : Json::object();
    // Isolated worlds have contexts too, but scripts are meant to run in the page's own.
    if (aux.value("isDefault", false)) {
      std::string fid = aux.value("frameId", "");
      if (!frames.count(fid)) frame_order.push_back(fid);
      // Each new document brings a new context id; evaluating in the old one fails.
      frames[fid].context = c.value("id", 0);
      frames[fid].session = ev.session;
    }
  } else if (m == "Runtime.consoleAPICalled") {
    std::string type = p.value("type", "log");
    if (type == "warning") type = "warning";
    for (auto& f : on_console) f(type);
  } else if (m == "Runtime.exceptionThrown") {
    const Json& d = p.contains("exceptionDetails") ? p["exceptionDetails"] : Json::object();
    // The description of an Error object usually includes its stack. A thrown value without one
    // falls back to the general text.
    std::string text = d.contains("exception") ? d["exception"].value("description", "") : "";
    if (text.empty()) text = d.value("text", "an error in the page");
    for (auto& f : on_pageerror) f(text);
  } else if (m == "Page.javascriptDialogOpening") {
    // Nobody answers a page's alert, confirm, prompt or beforeunload here:
    // dismissed at once, or the page's scripts would wait for ever.
    cdp.post("Page.handleJavaScriptDialog", {{"accept", false}}, ev.session);
  } else if (m == "Inspector.targetCrashed") {
    // Makes the waiting loops throw now instead of running to their timeouts.
    closed = true;
    wake_all();
  }
}

// The page as callers see it. The state lives in a shared PageState, so events already posted to
// the loop can find out whether it still exists.
class CdpPage : public Page {
 public:
  explicit CdpPage(std::shared_ptr<PageState> st) : st_(std::move(st)) {}
  ~CdpPage() override {
    // Comes first: once it returns, the reader thread posts no more events for this page.
    if (sub_) st_->cdp.unsubscribe(sub_);
    end();
    // A destructor cannot await, so the command is posted without waiting, and only if close() has
    // not sent it and the pipe still stands.
    if (!closed_sent_ && !st_->cdp.closed()) st_->cdp.post("Target.closeTarget", {{"targetId", st_->target}});
  }
  void set_subscription(int id) { sub_ = id; }

  Task<void> route(const RouteHandler& handler) override {
    // Stored before the sessions are switched on, so the first paused request already finds it.
    // Sessions prepared later see it in prepare_session().
    st_->route = handler;
    std::set<std::string> ids;
    {
      std::lock_guard lk(st_->sessions->mu);
      // Copied so that the lock is not held across the awaits below, which would block the reader
      // thread.
      ids = st_->sessions->ids;
    }
    const Json p7_ = Json({{"patterns", Json::array({{{"urlPattern", "*"}}})}});
    for (const auto& s : ids) co_await call(st_->loop, st_->cdp, "Fetch.enable", p7_, s);
  }
  void on_request(std::function<void(const Request&)> fn) override { st_->on_request.push_back(std::move(fn)); }
  void on_response(std::function<void(ResponsePtr)> fn) override { st_->on_response.push_back(std::move(fn)); }
  void on_console(std::function<void(const std::string&)> fn) override { st_->on_console.push_back(std::move(fn)); }
  void on_pageerror(std::function<void(const std::string&)> fn) override { st_->on_pageerror.push_back(std::move(fn)); }

  Task<void> add_init_script(const std::string& script) override {
    // Kept for child sessions that attach later; the loop below covers those already there. The
    // script takes effect from the next document on, not in the current one.
    st_->init_scripts.push_back(script);
    std::set<std::string> ids;
    {
      std::lock_guard lk(st_->sessions->mu);
      ids = st_->sessions->ids;
    }
    const Json p8_ = Json({{"source", script}});
    for (const auto& s : ids) co_await call(st_->loop, st_->cdp, "Page.addScriptToEvaluateOnNewDocument", p8_, s);
  }

  Task<ResponsePtr> goto_(const std::string& url, double timeout_ms) override {
    PageState& s = *st_;
    // One deadline for both the command and the load after it: of 30 seconds, a navigation
    // answered after 2 leaves 28.
    double until = s.loop.now() + timeout_ms / 1000;
    // The main document's response, caught as it comes.
    ResponsePtr doc;
    std::string nav_loader;
    bool listening = true;
    auto self = st_;
    // Remembers the listener's place so that it can be silenced there on leaving.
    size_t slot = s.on_response.size();
    s.on_response.push_back([&doc, &nav_loader, &listening](ResponsePtr r) {
      if (!listening) return;
      if (r->request().resource_type == "document" && r->request().is_navigation) doc = r;
      (void)nav_loader;
    });
    // Works on every way out, also by exception or when the coroutine is destroyed, because the
    // listener refers to locals of this call. The place is filled with an empty function rather
    // than erased, so the places of other listeners stay right.
    struct Unlisten {
      std::shared_ptr<PageState> st;
      size_t slot;
      bool* listening;
      ~Unlisten() {
        *listening = false;
        st->on_response[slot] = [](ResponsePtr) {};
      }
    } unlisten{self, slot, &listening};
    const Json p9_ = Json({{"url", url}});
    // The remaining time is kept above zero even when the deadline has just passed.
    Json r = co_await call(s.loop, s.cdp, "Page.navigate", p9_, s.session, std::max(0.001, until - s.loop.now()));
    std::string err = r.value("errorText", "");
    // A failed navigation is still a successful command: the reason, such as
    // net::ERR_NAME_NOT_RESOLVED, comes in the result.
    if (!err.empty()) throw core::Error("Error", err + " at " + url);
    nav_loader = r.value("loaderId", "");
    if (nav_loader.empty()) co_return doc;  // within the document
    for (;;) {
      if (s.closed) throw core::Error("Error", "the page crashed or closed while loading " + url);
      // The old document's load may still be recorded when the command returns, so the new loader
      // must have been seen first. If a script has already moved the page on, the load of that
      // later document ends the wait.
      bool ours = s.loader == nav_loader || s.loaders_seen.count(nav_loader);
      if (ours && s.lifecycle.count("load")) break;
      if (s.loop.now() >= until) throw timeout_error(timeout_ms);
      co_await s.wait_change(until);
    }
    co_return doc;
  }

  Task<void> wait_for_load_state(const std::string& state, double timeout_ms) override {
    PageState& s = *st_;
    // Translates the caller's names into those of the lifecycle events; "load" is the same in both
    // and passes through.
    const std::string name = state == "networkidle" ? "networkIdle" : state == "domcontentloaded" ? "DOMContentLoaded" : state;
    double until = s.loop.now() + timeout_ms / 1000;
    // Returns at once if the current document has already reached the state.
    while (!s.lifecycle.count(name)) {
      if (s.closed) throw core::Error("Error", "the page crashed or closed");
      if (s.loop.now() >= until) throw timeout_error(timeout_ms);
      co_await s.wait_change(until);
    }
  }

  Task<Json> evaluate(const std::string& script, const std::optional<Json>& arg) override {
    co_return co_await eval(st_->session, 0, script, arg);
  }

  Task<Json> evaluate_in(const std::string& frame, const std::string& script, const std::optional<Json>& arg) override {
    auto it = st_->frames.find(frame);
    // The main frame and unknown frames are evaluated in the page's own session, where 0 leaves
    // the choice to the default context.
    if (frame == st_->main_frame || it == st_->frames.end()) co_return co_await eval(st_->session, 0, script, arg);
    // Without a context id the script would run in the main frame instead, so a frame that has
    // none yet is reported like one that has just navigated.
    if (it->second.context == 0 && it->second.session == st_->session)
      throw core::Error("Error", std::string(CONTEXT_DESTROYED));
    // A frame with its own session (another site) evaluates in its default
    // context there; one in the page's process in its own context.
    int ctx = it->second.session == st_->session ? it->second.context : 0;
    co_return co_await eval(it->second.session, ctx, script, arg);
  }

  std::vector<Frame> frames() override {
    std::vector<Frame> out;
    // The main frame comes first and is skipped in the loop, so it appears once.
    out.push_back({st_->main_frame, st_->url});
    for (const auto& id : st_->frame_order) {
      if (id == st_->main_frame) continue;
      auto it = st_->frames.find(id);
      if (it != st_->frames.end()) out.push_back({id, it->second.url});
    }
    return out;
  }
  std::string main_frame() override { return st_->main_frame; }
  Task<std::string> content() override {
    Json v = co_await evaluate(CONTENT_SCRIPT, std::nullopt);
    co_return v.is_string() ? v.get<std::string>() : std::string();
  }
  std::string url() override { return st_->url; }

  Task<void> press(const std::string& key) override {
    // Virtual key codes are given for Tab, Escape and Enter; another key goes out with 0.
    int code = key == "Tab" ? 9 : key == "Escape" ? 27 : key == "Enter" ? 13 : 0;
    Json down = {{"type", "keyDown"}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}};
    Json up = down;
    up["type"] = "keyUp";
    co_await call(st_->loop, st_->cdp, "Input.dispatchKeyEvent", down, st_->session);
    co_await call(st_->loop, st_->cdp, "Input.dispatchKeyEvent", up, st_->session);
  }

  Task<void> click(const std::string& selector, double timeout_ms) override {
    // Scrolls first and measures afterwards, since mouse events take coordinates of the visible
    // area. A box at left 100, top 20, 50 wide and 10 high gives the point 125, 25; a missing or
    // empty element gives null and is tried again.
    const std::string find =
        "(sel) => { const e = document.querySelector(sel); if (!e) return null; e.scrollIntoView({block: 'center'});"
        " const r = e.getBoundingClientRect(); if (r.width <= 0 || r.height <= 0) return null;"
        " return [r.left + r.width / 2, r.top + r.height / 2]; }";
    double until = st_->loop.now() + timeout_ms / 1000;
    Json at;
    for (;;) {
      at = co_await evaluate(find, Json(selector));
      if (at.is_array() && at.size() == 2) break;
      // Tested after the attempt, so even a timeout of zero looks once.
      if (st_->loop.now() >= until) throw timeout_error(timeout_ms);
      co_await st_->loop.sleep(0.1);
    }
    double x = at[0].get<double>(), y = at[1].get<double>();
    // The pointer moves there first, so the page sees it arrive before the button goes down.
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
      Json e = {{"type", type}, {"x", x}, {"y", y}};
      if (std::string(type) != "mouseMoved") {
        e["button"] = "left";
        e["clickCount"] = 1;
      }
      co_await call(st_->loop, st_->cdp, "Input.dispatchMouseEvent", e, st_->session);
    }
  }

  Task<void> set_viewport_size(int width, int height) override {
    const Json p10_ = Json({{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    co_await call(st_->loop, st_->cdp, "Emulation.setDeviceMetricsOverride", p10_, st_->session);
  }

  Task<void> close() override {
    end();
    // Set before the wait, so the destructor does not send the command again even if this one
    // fails.
    closed_sent_ = true;
    const Json p11_ = Json({{"targetId", st_->target}});
    co_await call(st_->loop, st_->cdp, "Target.closeTarget", p11_, {}, 10);
  }

 private:
  void end() {
    // Comes before the wake-up, so that the woken loops see it and throw. Running this again after
    // close() does no harm.
    st_->closed = true;
    // Destroys the route handlers where they are suspended; they do not continue.
    st_->handlers.clear();
    st_->setups.clear();
    st_->wake_all();
  }

  Task<Json> eval(const std::string& session, int context, const std::string& script, const std::optional<Json>& arg) {
    // The wrapped script yields a promise, so the browser is told to await it and to send the
    // value itself rather than a handle.
    Json params = {{"expression", call_expression(script, arg)}, {"returnByValue", true}, {"awaitPromise", true}};
    if (context) params["contextId"] = context;
    Json r;
    try {
      r = co_await call(st_->loop, st_->cdp, "Runtime.evaluate", params, session);
    } catch (const core::Error& e) {
      // Several browser messages become one fixed text, so callers can recognise a script cut off
      // by a navigation and try again.
      if (e.kind() == "ProtocolError" && cut_by_navigation(e.what())) throw core::Error("Error", std::string(CONTEXT_DESTROYED));
      throw;
    }
    // A script that throws still gives a successful reply; the exception comes inside it.
    if (r.contains("exceptionDetails")) {
      const Json& d = r["exceptionDetails"];
      std::string text = d.contains("exception") ? d["exception"].value("description", "") : "";
      if (text.empty()) text = d.value("text", "an exception in the page");
      if (cut_by_navigation(text)) text = std::string(CONTEXT_DESTROYED);
      throw core::Error("Error", text);
    }
    // A script that returns undefined has no value in the reply and gives null.
    co_return r.contains("result") ? r["result"].value("value", Json()) : Json();
  }

  std::shared_ptr<PageState> st_;
  // 0 means not subscribed, as the connection's ids start at 1.
  int sub_ = 0;
  bool closed_sent_ = false;
};

class CdpContext : public Context {
 public:
  CdpContext(Loop& loop, Connection& cdp, std::string id, ContextOptions o)
      : loop_(loop), cdp_(cdp), id_(std::move(id)), opts_(std::move(o)) {}
  ~CdpContext() override {
    // Disposing of a browser context also closes the pages that belong to it.
    if (!cdp_.closed()) cdp_.post("Target.disposeBrowserContext", {{"browserContextId", id_}});
  }

  Task<std::unique_ptr<Page>> new_page() override {
    const Json p12_ = Json({{"url", "about:blank"}, {"browserContextId", id_}});
    Json t = co_await call(loop_, cdp_, "Target.createTarget", p12_, {});
    std::string target = t.value("targetId", "");
    auto st = std::make_shared<PageState>(loop_, cdp_);
    st->target = target;
    st->opts = opts_;
    // Made before the remaining steps, so that if one of them throws, the page's destructor closes
    // the new tab.
    auto page = std::make_unique<CdpPage>(st);
    const Json p13_ = Json({{"targetId", target}, {"flatten", true}});
    Json a = co_await call(loop_, cdp_, "Target.attachToTarget", p13_, {});
    st->session = a.value("sessionId", "");
    // Added before subscribing, or the filter would drop the page's own events.
    st->sessions->add(st->session);
    // The subscription does not keep the state alive; an event posted just before the page goes
    // finds nothing and is ignored.
    std::weak_ptr<PageState> w = st;
    std::shared_ptr<Sessions> sessions = st->sessions;
    Loop* loop = &loop_;
    // Reader thread: only the session test and a post.
    page->set_subscription(cdp_.subscribe([w, sessions, loop](const Event& ev) {
      if (ev.session.empty() || !sessions->has(ev.session)) return;
      loop->post([w, ev] {
        if (auto s = w.lock()) s->on_event(ev);
      });
    }));
    const std::string& s = st->session;
    // The events are switched on only after the subscription, so none of them is missed.
    co_await call(loop_, cdp_, "Page.enable", Json::object(), s);
    const Json p14_ = Json({{"enabled", true}});
    // goto_ and wait_for_load_state depend on these events; without them both would run into their
    // timeouts.
    co_await call(loop_, cdp_, "Page.setLifecycleEventsEnabled", p14_, s);
    co_await call(loop_, cdp_, "Network.enable", Json::object(), s);
    const Json p15_ = Json({{"cacheDisabled", true}});
    co_await call(loop_, cdp_, "Network.setCacheDisabled", p15_, s);
    co_await call(loop_, cdp_, "Runtime.enable", Json::object(), s);
    // Lets each page behave as if it had the focus, though several are open at once.
    const Json focus = Json({{"enabled", true}});
    co_await call(loop_, cdp_, "Emulation.setFocusEmulationEnabled", focus, s);
    const Json p16_ = Json({{"width", opts_.width}, {"height", opts_.height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    co_await call(loop_, cdp_, "Emulation.setDeviceMetricsOverride", p16_, s);
    const Json p17_ = Json({{"userAgent", opts_.user_agent.value_or("")}});
    if (opts_.user_agent) co_await call(loop_, cdp_, "Network.setUserAgentOverride", p17_, s);
    const Json p18_ = Json({{"value", true}});
    if (!opts_.java_script_enabled) co_await call(loop_, cdp_, "Emulation.setScriptExecutionDisabled", p18_, s);
    const Json p19_ = Json({{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    co_await call(loop_, cdp_, "Target.setAutoAttach", p19_, s);
    Json tree = co_await call(loop_, cdp_, "Page.getFrameTree", Json::object(), s);
    // Read while the tab still shows about:blank. Until it is set, the main frame's lifecycle
    // events are not recognised, so it must be known before the first navigation.
    st->main_frame = tree["frameTree"]["frame"].value("id", "");
    co_return page;
  }

 private:
  Loop& loop_;
  Connection& cdp_;
  std::string id_;
  ContextOptions opts_;
};

}  // namespace

namespace {
// Several pages are open at once and only one can have the focus: none may
// have its timers slowed or its rendering put aside for being in the
// background, or its settle measures would be wrong.
LaunchOptions foreground(LaunchOptions o) {
  for (const char* flag : {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                           "--disable-backgrounding-occluded-windows"})
    o.extra_args.push_back(flag);
  return o;
}
}  // namespace

// Starts the browser while constructing, so a browser that cannot be started makes the constructor
// throw.
Driver::Driver(Loop& loop, LaunchOptions options)
    : loop_(loop), browser_(std::make_unique<Browser>(foreground(std::move(options)))) {}

Driver::~Driver() { close(); }

Task<std::unique_ptr<Context>> Driver::new_context(const ContextOptions& options) {
  Json r = co_await call(loop_, browser_->cdp(), "Target.createBrowserContext", Json::object(), {});
  co_return std::make_unique<CdpContext>(loop_, browser_->cdp(), r.value("browserContextId", ""), options);
}

void Driver::close(double grace) {
  // Can be called again, as the destructor does. The Browser object is kept, so the contexts'
  // references to its connection stay valid until the driver itself goes.
  if (browser_) browser_->close(grace);
}

}  // namespace vekra_browser::driver
