/*
 * Drives one browser page by sending commands and turning its event stream into answers. Events
 * record what happened to each document request in `docs_`, under `mu_`, and wake `cv_`; the
 * calling thread sends a command, waits until the record is far enough along, and builds a
 * Response from it. Bodies are fetched by a separate command after the record is finished. No
 * command may be waited for while `mu_` is held, because the events that come before its reply
 * need that lock.
 */
#include "vekra_browser/tab.h"

#include <chrono>
#include <cstdlib>

#include "core/base64.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"

namespace vekra_browser {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time moves no limit. One deadline is shared by
// the steps of a call, each taking what is left.
Clock::time_point deadline_in(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A deadline already passed gives 0, never a negative timeout.
double left(Clock::time_point deadline) {
  return std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
}

// The browser joins repeated header fields with "\n"; split them again.
void add_split(HeaderList& out, const std::string& name, const Json& value) {
  std::string v = value.is_string() ? value.get<std::string>() : core::json::dumps_compact(value);
  size_t start = 0;
  // "a=1\nb=2" gives two fields of the same name; a value without a line break, even an empty one,
  // gives one.
  for (;;) {
    size_t nl = v.find('\n', start);
    out.emplace_back(name, v.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

// Header fields from the raw HTTP/1 header text: the exact order received.
HeaderList from_text(std::string_view text) {
  HeaderList out;
  bool first = true;
  for (const std::string& line : core::text::split(text, "\r\n")) {
    if (first) { first = false; continue; }  // the status line
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    size_t b = value.find_first_not_of(" \t");
    size_t e = value.find_last_not_of(" \t");
    // A value of blanks alone has no first character to start from, and substr would throw on
    // npos; it becomes an empty value.
    out.emplace_back(line.substr(0, colon), b == std::string::npos ? "" : value.substr(b, e - b + 1));
  }
  return out;
}

// Anything but an object gives an empty list, which build takes as the sign to try its next
// source.
HeaderList from_object(const Json& headers) {
  HeaderList out;
  if (headers.is_object())
    for (const auto& [k, v] : headers.items()) add_split(out, k, v);
  return out;
}

}  // namespace

// The pointer goes into `headers` and is valid only while that list is unchanged; null means the
// name is absent.
const std::string* Response::get(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (core::text::ascii_iequals(k, name)) return &v;
  return nullptr;
}

// A 304 normally has no Location, so it counts as a final answer and not as a redirect.
bool Response::is_redirect() const { return status >= 300 && status <= 399 && get("location"); }

Tab::Tab(Connection& cdp, std::string target, std::string session)
    : cdp_(cdp), target_(std::move(target)), session_(std::move(session)) {}

std::unique_ptr<Tab> Tab::open(Connection& cdp, double timeout) {
  Json t = cdp.call("Target.createTarget", {{"url", "about:blank"}}, {}, timeout);
  std::string target = t.value("targetId", "");
  Json a = cdp.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, timeout);
  std::unique_ptr<Tab> tab(new Tab(cdp, target, a.value("sessionId", "")));
  Tab* raw = tab.get();
  // The connection carries events of other sessions too, hence the filter. Subscribing comes
  // before the domains are enabled, so no early event is lost. The raw pointer stays good when the
  // unique_ptr is moved, and the destructor ends the subscription before the object goes.
  tab->sub_ = cdp.subscribe([raw](const Event& ev) {
    if (ev.session == raw->session_) raw->on_event(ev);
  });
  tab->call("Page.enable", Json::object(), timeout);
  // 200 MiB in all and 60 MiB for one resource bound what the browser keeps for read_body to ask
  // for later.
  tab->call("Network.enable", {{"maxTotalBufferSize", 200 << 20}, {"maxResourceBufferSize", 60 << 20}}, timeout);
  tab->call("Network.setCacheDisabled", {{"cacheDisabled", true}}, timeout);
  Json tree = tab->call("Page.getFrameTree", Json::object(), timeout);
  // Events are already arriving and compare frame ids with `main_frame_`, so even this first write
  // needs the lock.
  std::lock_guard lk(tab->mu_);
  tab->main_frame_ = tree["frameTree"]["frame"].value("id", "");
  return tab;
}

// Unsubscribes first, so that no event reaches a tab being destroyed. The close command is posted,
// which spares the destructor a wait for its reply.
Tab::~Tab() {
  cdp_.unsubscribe(sub_);
  if (!cdp_.closed()) cdp_.post("Target.closeTarget", {{"targetId", target_}});
}

Json Tab::call(const std::string& method, const Json& params, double timeout) {
  return cdp_.call(method, params, session_, timeout);
}

void Tab::block_requests(std::function<bool(const std::string&)> block, double timeout) {
  {
    // The predicate is in place before Fetch.enable, so the first paused request already meets it.
    // The lock ends before the call, since on_paused needs it while the reply is awaited.
    std::lock_guard lk(mu_);
    block_ = std::move(block);
  }
  call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}, timeout);
}

long Tab::blocked() const {
  std::lock_guard lk(mu_);
  return blocked_;
}

// Decides under the lock and answers after it, with exactly one of three commands per paused
// request; a request without an answer would stay paused.
void Tab::on_paused(const Json& p) {
  const std::string id = p.value("requestId", "");
  const std::string url = p.contains("request") ? p["request"].value("url", "") : "";
  bool fail_blocked = false, fail_redirect = false;
  {
    std::lock_guard lk(mu_);
    // The predicate runs with `mu_` held, so it must not call back into methods of this tab that
    // lock. A blocked request is not counted as a hop of the navigation.
    if (block_ && block_(url)) {
      fail_blocked = true;
      ++blocked_;
    } else if (!nav_url_.empty() && p.value("resourceType", "") == "Document" && p.value("frameId", "") == main_frame_) {
      // The hops of our own navigation share one network id: the first is
      // the address asked, a later one follows a redirect, which the caller
      // gets as the answer instead.
      std::string net = p.value("networkId", "");
      // The pause can come before the reply to Page.navigate, so the id is taken from whichever
      // arrives first.
      if (nav_pauses_ == 0 && nav_id_.empty()) nav_id_ = net;
      // The first pause compares 0 > 0 and continues; after a redirect the same id pauses again, 1
      // > 0 holds, and the request is aborted before it leaves.
      if (!net.empty() && net == nav_id_ && nav_pauses_++ > 0) fail_redirect = true;
    }
  }
  // Posted, not called: this runs on the thread that reads replies, and waiting here for one would
  // block it for good.
  if (fail_blocked) cdp_.post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, session_);
  else if (fail_redirect) cdp_.post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}}, session_);
  else cdp_.post("Fetch.continueRequest", {{"requestId", id}}, session_);
}

// Paused requests are handled before the lock is taken, because on_paused locks the same
// non-recursive mutex itself.
void Tab::on_event(const Event& ev) {
  const Json& p = ev.params;
  if (ev.method == "Fetch.requestPaused") {
    on_paused(p);
    return;
  }
  std::lock_guard lk(mu_);
  const std::string id = p.value("requestId", "");
  const std::string& m = ev.method;
  if (m == "Network.requestWillBeSent") {
    inflight_.insert(id);
    last_activity_ = core::time::monotonic();
    const bool doc = p.value("type", "") == "Document" && p.value("frameId", "") == main_frame_;
    // A redirect is announced as the same request id again, carrying the answer of the hop before.
    // Only the first answer is kept: for a 301 followed by a 200, the record holds the 301.
    if (p.contains("redirectResponse")) {
      auto it = docs_.find(id);
      if (it != docs_.end() && it->second.response.is_null()) it->second.response = p["redirectResponse"];
    } else if (doc) {
      // Creates the empty record. Later events fill existing records only, so answers to the
      // page's images and scripts are not stored.
      docs_[id];
      latest_doc_ = id;
    } else if (!watch_url_.empty() && watch_id_.empty() && p.contains("request") &&
               p["request"].value("url", "") == watch_url_) {
      // The first request with exactly the watched URL is taken; later ones for the same URL are
      // ignored.
      watch_id_ = id;
      docs_[id];
    }
  } else if (m == "Network.responseReceived") {
    last_activity_ = core::time::monotonic();
    auto it = docs_.find(id);
    if (it != docs_.end() && it->second.response.is_null()) it->second.response = p["response"];
  } else if (m == "Network.responseReceivedExtraInfo") {
    auto it = docs_.find(id);
    // This event may come before or after responseReceived, so it has a field of its own.
    if (it != docs_.end() && it->second.extra.is_null()) it->second.extra = p;
  } else if (m == "Network.dataReceived") {
    last_activity_ = core::time::monotonic();
  } else if (m == "Network.loadingFinished" || m == "Network.loadingFailed") {
    inflight_.erase(id);
    last_activity_ = core::time::monotonic();
    auto it = docs_.find(id);
    if (it != docs_.end()) {
      if (m == "Network.loadingFinished") {
        it->second.finished = true;
      } else {
        it->second.failed = true;
        it->second.error = p.value("errorText", "");
        if (p.contains("blockedReason")) it->second.error += " (" + p.value("blockedReason", "") + ")";
      }
    }
  } else if (m == "Page.loadEventFired") {
    // A counter, not a flag: navigate compares it with the count it took before sending its
    // command.
    ++loads_;
  } else if (m == "Inspector.targetCrashed") {
    // A crashed page sends no further events. Failing the open records and counting a load
    // releases navigate, which waits for both, instead of letting it run to its deadline.
    for (auto& [_, d] : docs_)
      if (!d.finished && !d.failed) {
        d.failed = true;
        d.error = "the page crashed";
      }
    ++loads_;
  } else {
    // Other events change nothing here, so they wake no waiter.
    return;
  }
  cv_.notify_all();
}

// Status 0 in the result means that no answer is known. Headers are tried from the raw text, then
// the extra info's map, then the response's map, each only while the list is still empty.
Response Tab::build(const std::string& request_id) {
  Response r;
  auto it = docs_.find(request_id);
  if (it == docs_.end()) return r;
  const Doc& d = it->second;
  if (!d.response.is_null()) {
    r.status = d.response.value("status", 0);
    r.url = d.response.value("url", "");
  } else if (!d.extra.is_null()) {
    r.status = d.extra.value("statusCode", 0);
  }
  // The raw header text, when the protocol has one (HTTP/1), keeps the
  // exact order; otherwise the header maps, with repeats split again.
  if (!d.extra.is_null() && d.extra.contains("headersText") && d.extra["headersText"].is_string() &&
      (d.response.is_null() || d.extra.value("statusCode", r.status) == r.status)) {
    r.headers = from_text(d.extra["headersText"].get<std::string>());
  }
  // The extra info may belong to another hop than the response. With a response of 301 and an
  // extra statusCode of 200, both sources from the extra info are passed over and the response's
  // own map is used.
  if (r.headers.empty() && !d.extra.is_null() && d.extra.value("statusCode", r.status) == r.status)
    r.headers = from_object(d.extra.value("headers", Json::object()));
  if (r.headers.empty() && !d.response.is_null()) r.headers = from_object(d.response.value("headers", Json::object()));
  return r;
}

// Blocks on a reply, so it is called without `mu_`. A ProtocolError leaves the body empty and
// `has_body` false; other errors go to the caller.
void Tab::read_body(Response& r, const std::string& request_id, bool& has_body, double timeout) {
  try {
    Json b = call("Network.getResponseBody", {{"requestId", request_id}}, timeout);
    std::string body = b.value("body", "");
    if (b.value("base64Encoded", false)) {
      auto bytes = core::base64::decode(body);
      // Thrown inside the try, but its kind is not ProtocolError, so the catch below passes it on.
      if (!bytes) throw core::Error("ValueError", "the browser sent a body that is not base64");
      r.body = std::move(*bytes);
    } else {
      r.body = std::move(body);
    }
    // Set for an empty body too, which tells it apart from a body that was not kept.
    has_body = true;
  } catch (const core::Error& e) {
    if (e.kind() != "ProtocolError") throw;  // no body kept (a redirect, an empty answer)
  }
}

// Goes in stages: reset, send, wait for the first answer, then for the load, then read the body.
// `nav_url_` being non-empty tells on_paused that a navigation is under way, so each way out must
// clear it.
Navigation Tab::navigate(const std::string& url, double timeout) {
  auto deadline = deadline_in(timeout);
  long loads_before;
  {
    std::lock_guard lk(mu_);
    nav_url_ = url;
    nav_id_.clear();
    // Answers of earlier documents are done with; a long crawl must not
    // keep them all.
    docs_.clear();
    latest_doc_.clear();
    nav_pauses_ = 0;
    // Taken before the command is sent, so a load event that comes ahead of the reply still counts
    // as new.
    loads_before = loads_;
  }
  Navigation nav;
  Json r;
  try {
    r = call("Page.navigate", {{"url", url}}, left(deadline));
  } catch (const core::Error& e) {
    std::lock_guard lk(mu_);
    nav_url_.clear();
    throw;
  }
  std::unique_lock lk(mu_);
  // When no pause supplied the id, the reply's loader id serves, since the browser uses it as the
  // document's request id.
  if (nav_id_.empty()) nav_id_ = r.value("loaderId", "");
  const std::string id = nav_id_;
  auto answered = [&] {
    auto it = docs_.find(id);
    // A 3xx status in the extra info is enough, because a redirect aborted at its next hop may
    // never bring a responseReceived.
    return it != docs_.end() && (!it->second.response.is_null() || it->second.failed ||
                                 (!it->second.extra.is_null() && it->second.extra.value("statusCode", 0) >= 300 &&
                                  it->second.extra.value("statusCode", 0) <= 399));
  };
  const std::string nav_error = r.value("errorText", "");
  // A navigation refused at once has an error in the reply and no record, and nothing more would
  // come for it. With a record, the wait goes on for the record's own answer or error.
  if (!cv_.wait_until(lk, deadline, [&] { return answered() || (!nav_error.empty() && docs_.find(id) == docs_.end()); })) {
    nav_url_.clear();
    nav.error = "no answer before the timeout";
    return nav;
  }
  nav.response = build(id);
  nav.answered = nav.response.status > 0;
  if (!nav.answered) {
    auto it = docs_.find(id);
    // The record's error comes first, being the more exact, then the one from the reply.
    nav.error = it != docs_.end() && !it->second.error.empty() ? it->second.error : nav_error;
    if (nav.error.empty()) nav.error = "no answer";
    nav_url_.clear();
    return nav;
  }
  if (nav.response.is_redirect()) {
    nav_url_.clear();
    return nav;
  }
  // Running out of time here is no failure: the answer is returned with `loaded` false.
  cv_.wait_until(lk, deadline, [&] {
    auto it = docs_.find(id);
    bool done = it == docs_.end() || it->second.finished || it->second.failed;
    return done && loads_ > loads_before;
  });
  nav.loaded = loads_ > loads_before;
  bool finished = docs_[id].finished;
  nav.response = build(id);  // the extra header info may have come meanwhile
  nav_url_.clear();
  lk.unlock();
  // The body gets at least one second: 0.2 seconds left become 1.0.
  if (finished) read_body(nav.response, id, nav.has_body, std::max(1.0, left(deadline)));
  return nav;
}

bool Tab::wait_idle(double limit, double quiet) {
  auto deadline = deadline_in(limit);
  std::unique_lock lk(mu_);
  for (;;) {
    double now = core::time::monotonic();
    // Tested before the deadline, so a network already quiet gives true even with a limit of 0.
    if (inflight_.empty() && now - last_activity_ >= quiet) return true;
    if (Clock::now() >= deadline) return false;
    // With nothing in flight and activity 0.2 seconds ago, a `quiet` of 0.5 waits 0.3 more.
    // Otherwise it looks again after 0.1. The floor of 0.01 keeps rounding from turning the loop
    // into a spin.
    double wait = inflight_.empty() ? quiet - (now - last_activity_) : 0.1;
    cv_.wait_until(lk, std::min(deadline, deadline_in(std::max(0.01, wait))));
  }
}

// Gives nothing before a document request has been answered. Status and headers are copied under
// the lock and the body is read after it; a body not kept is simply left empty.
std::optional<Response> Tab::current_document() {
  std::string id;
  bool finished;
  Response r;
  {
    std::lock_guard lk(mu_);
    if (latest_doc_.empty()) return std::nullopt;
    id = latest_doc_;
    r = build(id);
    finished = docs_[id].finished;
  }
  if (r.status == 0) return std::nullopt;
  bool has = false;
  if (finished && !r.is_redirect()) read_body(r, id, has, 10);
  return r;
}

std::string Tab::dom(double timeout) {
  // A document replaced between the two calls (a reload, a script's
  // navigation) leaves the node id stale: ask again for the new one.
  for (int attempt = 0;; ++attempt) {
    Json doc = call("DOM.getDocument", {{"depth", 0}}, timeout);
    try {
      Json html = call("DOM.getOuterHTML", {{"nodeId", doc["root"].value("nodeId", 0)}}, timeout);
      return html.value("outerHTML", "");
    } catch (const core::Error& e) {
      // Attempts 0, 1 and 2 make three tries, and only for the missing node; any other error is
      // thrown at once.
      if (attempt >= 2 || e.kind() != "ProtocolError" || std::string(e.what()).find("Could not find node") == std::string::npos)
        throw;
    }
  }
}

Json Tab::evaluate(const std::string& expression, bool await_promise, double timeout) {
  Json r = call("Runtime.evaluate",
                {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", await_promise}}, timeout);
  // An exception in the page still comes as a successful reply, so it has to be looked for here.
  // The description is preferred to the general text.
  if (r.contains("exceptionDetails")) {
    const Json& d = r["exceptionDetails"];
    std::string text = d.contains("exception") ? d["exception"].value("description", "") : "";
    if (text.empty()) text = d.value("text", "an exception in the page");
    throw core::Error("JavaScriptError", text);
  }
  // A result without a value, such as undefined, becomes a null Json.
  return r.contains("result") ? r["result"].value("value", Json()) : Json();
}

Navigation Tab::fetch_resource(const std::string& url, double timeout) {
  auto deadline = deadline_in(timeout);
  {
    std::lock_guard lk(mu_);
    // Set before the script runs, so that on_event can recognise the request by its URL. The URL
    // must be written as the browser reports it.
    watch_url_ = url;
    watch_id_.clear();
  }
  Navigation nav;
  std::string js_error;
  try {
    // Only the network's view counts; the page's script may not be allowed
    // to read the answer (another origin), which is no failure here.
    evaluate("fetch(" + core::json::dumps_compact(Json(url)) +
                 ", {redirect: 'manual', cache: 'no-store', credentials: 'include'})"
                 ".then(r => r.status, e => String(e))",
             true, left(deadline));
  } catch (const core::Error& e) {
    // A script error is only kept for now: it becomes the reason if no request was seen, and is
    // ignored if one was.
    if (e.kind() != "JavaScriptError") throw;
    js_error = e.what();
  }
  std::unique_lock lk(mu_);
  // The script's promise settles when the headers arrive, so the end of the body is waited for
  // separately.
  cv_.wait_until(lk, deadline, [&] {
    auto it = watch_id_.empty() ? docs_.end() : docs_.find(watch_id_);
    return it != docs_.end() && (it->second.finished || it->second.failed);
  });
  const std::string id = watch_id_;
  watch_url_.clear();
  if (id.empty()) {
    nav.error = js_error.empty() ? "the request was not made" : js_error;
    return nav;
  }
  // A manual redirect shows the script a status of 0; the record has the real one.
  nav.response = build(id);
  nav.answered = nav.response.status > 0;
  bool finished = docs_[id].finished;
  if (!nav.answered) nav.error = docs_[id].error.empty() ? "no answer before the timeout" : docs_[id].error;
  // Dropped so that repeated fetches do not pile up; the browser still knows the id when the body
  // is read.
  docs_.erase(id);
  lk.unlock();
  if (finished && nav.answered) read_body(nav.response, id, nav.has_body, std::max(1.0, left(deadline)));
  // No load event belongs to a fetch, so here the flag means that the whole answer arrived.
  nav.loaded = finished;
  return nav;
}

}  // namespace vekra_browser
