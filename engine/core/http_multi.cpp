#include "core/http_multi.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <coroutine>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/http_detail.h"
#include "core/text.h"
#include "core/time.h"

namespace core::http {

using namespace detail;

namespace {

// Awaits the end of one transfer on the loop; undoes it when the waiting
// task is destroyed first.
struct Await {
  Loop& loop;
  CURL* easy;
  int code = 0;
  bool pending = false;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    loop.add_transfer(easy, [this, h](int rc) {
      pending = false;
      code = rc;
      h.resume();
    });
    pending = true;
  }
  int await_resume() const noexcept { return code; }
  Await(Loop& l, CURL* e) : loop(l), easy(e) {}
  Await(const Await&) = delete;
  ~Await() {
    if (pending) loop.remove_transfer(easy);
  }
};

// The ledger a socket callback's data names (Ledger::id), if it lives.
Ledger* ledger_of(void* data) { return Ledger::find(static_cast<long>(reinterpret_cast<std::intptr_t>(data))); }

curl_socket_t open_socket(void* data, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (Ledger* ledger = ledger_of(data)) ledger->opened(fd);
  return fd;
}

// A socket its ledger holds open is closed by the ledger once judged; one
// whose client is gone is closed at once.
int close_socket(void* data, curl_socket_t fd) {
  Ledger* ledger = ledger_of(data);
  return ledger && ledger->closed(fd) ? 0 : ::close(fd);
}

// The longest a request waits for another to make its origin's new
// connection (a server that keeps its first answer back long) before it
// makes one beside it.
constexpr double OPENING_WAIT = 5;

// The last look before a request goes out on its connection.
// The last look before a request goes out on its connection.
struct Prereq {
  CURL* handle = nullptr;
  Ledger* ledger = nullptr;
  Ledger::Turn turn;  // the request's turn on its connection (key, single, ...)
  // The client's count of its key's requests that went for a free
  // connection and are not on one yet: this one is counted off there once
  // it is on a connection (or has ended).
  int* pending = nullptr;
  bool refused = false;          // its ledger refused the kept connection it was given
  int spoke_first = 0;           // new connections refused: bytes came on them before the request
  Transfer* transfer = nullptr;  // the hop's, for its wait on a kept connection
};

// The ledger looks at the connection before the request goes out on it
// (Ledger::before): one it refuses is closed by the abort, and the request
// is asked again on another kept one or a new one.
int before_request(void* ud, char* peer_ip, char* local_ip, int peer_port, int local_port) {
  auto& p = *static_cast<Prereq*>(ud);
  if (p.pending) {
    --*p.pending;
    p.pending = nullptr;
  }
  long made = 0;
  curl_easy_getinfo(p.handle, CURLINFO_NUM_CONNECTS, &made);
  // The connection's TLS object, for the ledger to read what comes on it
  // decrypted (libcurl hands it out only while a transfer holds the
  // connection).
  curl_tlssessioninfo* tls = nullptr;
  void* ssl = nullptr;
  if (curl_easy_getinfo(p.handle, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
      tls->backend == CURLSSLBACKEND_OPENSSL)
    ssl = tls->internals;
  const Ledger::Go go = p.ledger->before(p.turn, {local_ip ? local_ip : "", local_port},
                                         {peer_ip ? peer_ip : "", peer_port}, made != 0, ssl);
  if (go.refused) {
    p.refused = true;
    if (go.spoke_first) ++p.spoke_first;
    return CURL_PREREQFUNC_ABORT;
  }
  if (p.transfer) p.transfer->reuse_wait = go.answer_wait.value_or(0);
  return CURL_PREREQFUNC_OK;
}

// The answer's head came: the ledger knows its connection's protocol from
// now on (Ledger::head).
void head_came(const Prereq& p, const Transfer& t) { p.ledger->head(p.turn, t.http1); }

using Step = Ledger::Step;

// After the transfer: what it tells of its connection goes to the ledger,
// which says whether the answer stands and gives its number while it is in
// doubt (Ledger::after).
Step after_request(Prereq& p, const Transfer& t, bool reused, bool ok, int rc, long& answer) {
  Ledger::Ended e;
  e.reused = reused;
  e.ok = ok;
  e.head_done = t.headers_done;
  e.http1 = t.http1;
  e.truncated = t.truncated;
  e.closes = t.closes;
  e.leftover = t.leftover;
  e.began = t.answer_began;
  e.died = reused && p.turn.socket != 0 && died_on_reuse(t.handle, t, rc);
  curl_off_t sent = 0, began = 0;
  curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &sent);
  curl_easy_getinfo(t.handle, CURLINFO_STARTTRANSFER_TIME_T, &began);
  e.first_byte = static_cast<double>(began - sent) / 1e6;
  if (!reused) {
    curl_off_t looked_up = 0, connected = 0, secured = 0;
    curl_easy_getinfo(t.handle, CURLINFO_NAMELOOKUP_TIME_T, &looked_up);
    curl_easy_getinfo(t.handle, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(t.handle, CURLINFO_APPCONNECT_TIME_T, &secured);
    e.handshake = static_cast<double>(std::max(connected, secured) - looked_up) / 1e6;
  }
  if (t.headers_done) e.keep_alive = keep_alive_timeout(t.headers);
  const Ledger::Verdict v = p.ledger->after(p.turn, e);
  answer = v.answer;
  return v.step;
}

// The failure of a request whose body was handed on as it came (Request::
// on_data) when its answer turned out not to be trusted.
Error out_of_step_error(const std::string& url) {
  return Error(kind::kProtocolError, "the answer of " + url +
                                         " came on a kept connection that turned out of step (bytes past an "
                                         "answer's end that no request asked for), so it is not taken");
}

// The new connections in a row on which a server may send bytes before the
// request goes out, before the request fails.
constexpr int SPOKE_FIRST_MAX = 3;

Error spoke_first_error(const std::string& url) {
  return Error(kind::kProtocolError, "the server of " + url + " sent bytes on " + std::to_string(SPOKE_FIRST_MAX) +
                                         " new connections in a row before anything was asked, so no answer on "
                                         "them can be told for the request's own");
}

// The set-up of a handle for a client's transfer: the connection cache and
// TLS sessions (`share`), the age past which a kept connection is not
// reused, the sockets' record and the look before each request goes out.
// libcurl gives a connection's close to the callback data of the transfer
// that made it: the ledger of the client that made it.
void attach(CURL* h, Ledger& ledger, CURLSH* share, double keep_idle, Prereq& pre) {
  void* data = reinterpret_cast<void*>(static_cast<std::intptr_t>(ledger.id()));
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(std::ceil(keep_idle)));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, data);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, data);
  pre.handle = h;
  pre.ledger = &ledger;
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, before_request);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &pre);
}

// Whether a transfer ended with an answer (its head whole, no failure).
bool answered(const Transfer& t, int rc) { return rc == CURLE_OK && !t.failure && !t.thrown && t.headers_done; }

// Runs one hop of a client's transfer on the loop now (Loop::perform),
// asking again on a new connection when the kept one it was given had
// bytes waiting or sat idle too long (before_request), or turned out of
// step under the answer (after_request). (A hop that died on its kept
// connection is asked again by run_request.)
int perform_now(Loop& loop, CURL* h, Transfer& t, Prereq& pre, long& connections, long& answer) {
  int refusals = 0;
  bool first_again = false;  // a first answer with bytes past its end was asked again
  pre.spoke_first = 0;
  for (;;) {
    pre.turn.first_slipped = false;
    pre.turn.on_it = false;
    pre.turn.socket = 0;
    pre.transfer = &t;
    const int rc = loop.perform(h);
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections += connects;
    const Step step = after_request(pre, t, connects == 0, answered(t, rc), rc, answer);
    // Its caller uses the answer at once (a robots.txt's rules): a first
    // answer with bytes past its end may be one the server sent before it
    // was asked, and is asked again once on a new connection.
    const bool slipped_first = pre.turn.first_slipped && !first_again;
    first_again = first_again || slipped_first;
    if (!pre.refused && step != Step::kAskAgain && !slipped_first) return rc;
    // A server that sends bytes on every new connection before it is asked
    // cannot be told to answer its requests.
    if (pre.spoke_first >= SPOKE_FIRST_MAX) {
      char* here = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &here);
      throw spoke_first_error(here ? here : t.req->url);
    }
    // A body handed on as it came cannot be taken back: the caller hears
    // that this answer is not to be trusted, and may ask again.
    char* here = nullptr;
    if ((step == Step::kAskAgain || slipped_first) && t.req->on_data &&
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &here) == CURLE_OK)
      throw out_of_step_error(here ? here : t.req->url);
    // A connection stopped before the request went out is closed now: the
    // request may take another kept one (each refusal closes one), and
    // after a few, or once an answer was taken back, goes on a new one.
    const bool fresh = step == Step::kAskAgain || slipped_first || ++refusals > 3;
    pre.refused = false;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    const bool head_request = t.head_request;
    t.reset();
    t.head_request = head_request;
  }
}

// A transfer handle for one request, set up with the options every hop
// shares (set_common), and what those options point at: the host
// mappings, the error text, the transfer's state.
struct Hop {
  Easy easy;
  List resolve, connect_to;
  char errbuf[CURL_ERROR_SIZE] = "";
  Transfer t;
  explicit Hop(const Request& req) : easy(curl_easy_init()) {
    if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
    resolve = make_list(req.resolve);
    connect_to = make_list(req.connect_to);
    t.req = &req;
    t.handle = easy.get();
    set_common(easy.get(), req, t, errbuf, resolve.get(), connect_to.get());
  }
};

// A server that pushes over HTTP/2 although the client's settings refuse
// pushes breaks the connection's protocol: libcurl's HTTP/2 layer ends the
// connection at the push, and the request ends with nothing ("Empty reply
// from server"), which says nothing of why. libcurl reports nothing more of
// it (no error text, no information after the failure), so the server is
// asked twice more on connections of their own: once with pushes allowed
// (each one then refused on its own stream), once with them refused again.
// An answer over HTTP/2 to the first and nothing to the second tell that the
// push was the fault. Only the head of the answer is read.
int refuse_push(CURL*, CURL*, std::size_t, curl_pushheaders*, void* pushed) {
  *static_cast<bool*>(pushed) = true;
  return CURL_PUSH_DENY;
}

struct PushAsk {
  int rc = 0;
  bool http2_answer = false;  // an answer's head came over HTTP/2
  bool pushed = false;        // libcurl named a push to the push callback
};

PushAsk ask_for_push(const Request& req, bool allow) {
  PushAsk got;
  Hop hop(req);
  CURLM* multi = curl_multi_init();
  if (!multi) {
    got.rc = CURLE_OUT_OF_MEMORY;
    return got;
  }
  if (allow) {
    curl_multi_setopt(multi, CURLMOPT_PUSHFUNCTION, refuse_push);
    curl_multi_setopt(multi, CURLMOPT_PUSHDATA, &got.pushed);
  }
  CURL* h = hop.easy.get();
  Transfer& t = hop.t;
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  set_method(h, req.method, req.body);
  List hdr = header_list(req.headers, req.method);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdr.get());
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  t.reset();
  t.on_head = [](Transfer& x) { x.failure = kind::kAborted; };
  curl_multi_add_handle(multi, h);
  for (int running = 1; running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left))
    if (m->msg == CURLMSG_DONE && m->easy_handle == h) got.rc = m->data.result;
  long version = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  got.http2_answer = t.headers_done && version == CURL_HTTP_VERSION_2_0;
  curl_multi_remove_handle(multi, h);
  hop.easy.reset();
  curl_multi_cleanup(multi);
  return got;
}

// Whether the server of `req` sends HTTP/2 pushes although they are refused
// (run on a thread of its own: it blocks while it asks).
bool pushes_although_refused(const Request& req) {
  const PushAsk allowed = ask_for_push(req, true);
  if (allowed.pushed) return true;
  if (!allowed.http2_answer) return false;
  return ask_for_push(req, false).rc == CURLE_GOT_NOTHING;
}

// Whether a request that got nothing may have met such a server: a GET or
// HEAD over TLS that offered HTTP/2.
bool may_be_refused_push(const Request& req, const Transfer& t, int rc) {
  return rc == CURLE_GOT_NOTHING && !t.failure && !t.thrown && !t.answer_began && req.http2 && req.alpn &&
         (req.method == "GET" || req.method == "HEAD") && text::ascii_iequals_at(req.url, 0, "https://");
}

// The question of pushes_although_refused for the key of `req`, asked on a
// thread of its own the first time and shared by every later request of it.
std::shared_future<bool>& push_ask(std::map<std::string, std::shared_future<bool>>& asks, const Request& req) {
  std::shared_future<bool>& f = asks[keep_key(req.url, req)];
  if (!f.valid()) f = std::async(std::launch::async, pushes_although_refused, req).share();
  return f;
}

Error refused_push_error(const std::string& url) {
  return Error(kind::kProtocolError, "the server of " + url +
                                         " sent an HTTP/2 push although pushes were refused, which ends the "
                                         "connection before any answer: its HTTP/2 push is to be turned off");
}

}  // namespace

Client::Client(Loop& loop, double keep_idle) : loop_(loop), keep_idle_(keep_idle) {}

Client::Running::Running(Client& c) : c_(c) { ++c_.running_; }
Client::Running::~Running() {
  if (--c_.running_ == 0) c_.idle_later();
}

void* Client::share_for(bool alpn) {
  if (alpn) return tls_sessions();
  if (!no_alpn_pool_) {
    CURLSH* sh = curl_share_init();
    if (!sh) throw std::runtime_error("libcurl could not make a connection pool");
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    no_alpn_pool_ = sh;
  }
  return no_alpn_pool_;
}

bool Client::free_connection(const std::string& key, bool wants_h2) const {
  // Free HTTP/1.x connections that no request going for one holds yet.
  const auto held = pending_.find(key);
  return ledger_.free_connection(key, wants_h2, held == pending_.end() ? 0 : held->second);
}

namespace {

// The hops of Client::request: each a transfer of the client's, run at once
// on its loop.
struct ClientCarrier : Carrier {
  Loop& loop;
  Ledger& ledger;
  void* share;
  double keep_idle;
  long& connections;
  std::map<std::string, std::shared_future<bool>>& push_asks;
  Prereq pre;

  ClientCarrier(Loop& l, Ledger& led, void* sh, double idle, long& n,
                std::map<std::string, std::shared_future<bool>>& asks, std::string key)
      : loop(l), ledger(led), share(sh), keep_idle(idle), connections(n), push_asks(asks) {
    pre.turn.key = std::move(key);
  }
  Easy take(const std::string&) override {
    Easy easy(curl_easy_init());
    if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
    return easy;
  }
  void set_up(CURL* h) override {
    attach(h, ledger, static_cast<CURLSH*>(share), keep_idle, pre);
    pre.turn.single = single;
    pre.turn.number_first = true;
  }
  int perform(CURL* h, Transfer& t) override {
    t.on_head = [this](Transfer& x) { head_came(pre, x); };
    long answer = 0;
    const int rc = perform_now(loop, h, t, pre, connections, answer);
    if (answer) given.push_back({answer, pre.turn.socket});
    // Client::request blocks its loop's thread while it runs: the server is
    // asked about a refused push at once.
    char* here = nullptr;
    if (may_be_refused_push(*t.req, t, rc) && push_ask(push_asks, *t.req).get() &&
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &here) == CURLE_OK)
      throw refused_push_error(here ? here : t.req->url);
    return rc;
  }
  // The loop's cache keeps an HTTP/1.x connection unless its answer's head
  // closed it; before_request looks at it again before the next request.
  bool keeps(const Transfer& t, curl_socket_t*) override { return !t.http1 || !t.closes; }
  bool single = false;  // the origin's requests go one to a new connection each
  // The hops answered on kept HTTP/1.x connections after their first: the
  // answer's number and its connection's entry.
  std::vector<std::pair<long, long>> given;
};

}  // namespace

Response Client::request(const Request& req) {
  Running running(*this);
  const std::string key = keep_key(req.url, req);
  // The answer is handed on only once its kept connection showed it is in
  // step: the caller uses it at once (a crawl's robots.txt rules, the URLs
  // of its sitemaps, its probes' results). One in doubt is asked again on
  // a new connection, which then gives the answer. It goes on a new
  // connection at once where that wait is the shorter
  // (Ledger::sooner_on_a_new_connection); an answer settled later is not
  // waited on.
  std::optional<Request> fresh;
  if (!req.fresh_connect && !req.settle_later && ledger_.sooner_on_a_new_connection(key)) {
    fresh = req;
    fresh->fresh_connect = true;
  }
  const Request& asked = fresh ? *fresh : req;
  for (int round = 0;; ++round) {
    ClientCarrier carrier(loop_, ledger_, share_for(req.alpn), keep_idle_, connections_, push_asks_, key);
    carrier.single = one_a_connection(req);
    Response r;
    if (carrier.single && !req.headers.has("connection")) {
      Request closing = asked;
      closing.headers.add("Connection", "close");
      r = run_request(closing, carrier, "core::http::Client");
    } else {
      r = run_request(asked, carrier, "core::http::Client");
    }
    // An answer kept for later is settled as the pages' are (on_settled).
    const bool later = req.settle_later && carrier.given.size() == 1;
    const bool again = round == 0 && !later && !carrier.given.empty() && ledger_.in_doubt(key, carrier.given);
    deliver();
    watch_later();
    if (later) r.answer = carrier.given.front().first;
    if (!again) return r;
    // The caller has seen that body as it came: it hears the answer is not
    // to be trusted, and may ask again.
    if (req.on_data) throw out_of_step_error(r.url);
  }
}

bool Client::one_a_connection(const Request& req) const { return one_a_connection_.contains(keep_key(req.url, req)); }

std::set<std::string> Client::one_a_connection_origins() const {
  std::set<std::string> origins;
  for (const std::string& key : one_a_connection_) origins.insert(key.substr(0, key.find(' ')));
  return origins;
}

void Client::compared(long answer, bool agree) {
  ledger_.compared(answer, agree);
  deliver();
  watch_later();
}

void Client::deliver() {
  for (Ledger::Finding& f : ledger_.take_findings()) {
    if (f.out_of_step) one_a_connection_.insert(f.key);
    if (on_settled_ && !f.answers.empty()) on_settled_(f.answers, f.out_of_step);
  }
}

// Looks over the idle connections that gave answers not settled yet, every
// WATCH_EVERY seconds while there are any (Ledger::watch).
namespace {
constexpr double WATCH_EVERY = 0.02;
}  // namespace

void Client::watch_later() {
  if (watch_timer_) return;
  watch_timer_ = loop_.at(loop_.now() + WATCH_EVERY, [this] {
    watch_timer_ = 0;
    const bool more = ledger_.watch();
    deliver();
    if (more) watch_later();
  });
}

Task<void> Client::look_over(std::function<void()> beside) {
  // A connection one answer late has the last request's own answer still
  // to come: it is waited for (Ledger::look_over_until).
  const double until = ledger_.look_over_until();
  if (beside) {
    // What the connections show already is settled before those requests
    // may take one of them.
    ledger_.look();
    deliver();
    beside();
  }
  for (;;) {
    ledger_.look();
    deliver();
    if (time::monotonic() >= until) {
      ledger_.settle_all_held();
      ledger_.let_go_all();
      deliver();
      co_return;
    }
    co_await loop_.sleep(0.01);
  }
}

void Client::look_now() {
  ledger_.look();
  deliver();
  watch_later();
}

Client::~Client() {
  on_settled_ = nullptr;
  if (idle_timer_) loop_.cancel(idle_timer_);
  if (watch_timer_) loop_.cancel(watch_timer_);
  close_idle();
}

void Client::close_idle() {
  ledger_.close_idle();
  deliver();
  if (no_alpn_pool_ && curl_share_cleanup(static_cast<CURLSH*>(no_alpn_pool_)) == CURLSHE_OK) no_alpn_pool_ = nullptr;
}

// Closes the idle connections once no transfer has run for keep_idle_
// seconds (libcurl drops a connection unused that long only when it looks
// for one).
void Client::idle_later() {
  if (idle_timer_) loop_.cancel(idle_timer_);
  idle_timer_ = loop_.at(loop_.now() + keep_idle_, [this] {
    idle_timer_ = 0;
    if (running_ == 0) close_idle();
  });
}

Task<Response> Client::fetch(Request req, Planner plan) {
  init();
  check_request(req, "core::http::Client");
  if (req.follow_redirects)
    throw std::invalid_argument("core::http::Client does not follow redirects: set follow_redirects to false");

  Hop hop(req);
  CURL* h = hop.easy.get();
  Transfer& t = hop.t;
  char* errbuf = hop.errbuf;
  t.follow = false;
  Prereq pre;
  pre.turn.key = keep_key(req.url, req);
  // A request that may share an HTTP/2 connection waits for one being made
  // to its origin to tell whether it can (its TLS handshake's ALPN). Over
  // plain HTTP no connection is ever shared, yet libcurl would learn that
  // only from the first answer's head, and an origin whose connections each
  // carry one answer would never get past that wait: its requests would go
  // one at a time.
  const bool one_each = one_a_connection_.contains(pre.turn.key);
  const bool may_share = req.http2 && req.alpn && !one_each && text::ascii_iequals_at(req.url, 0, "https://");
  curl_easy_setopt(h, CURLOPT_PIPEWAIT, may_share ? 1L : 0L);
  attach(h, ledger_, static_cast<CURLSH*>(share_for(req.alpn)), keep_idle_, pre);
  t.on_head = [&plan](Transfer& x) {
    if (!plan) return;
    BodyPlan p = plan(x.status, Headers(x.headers));
    x.keep = p.keep;
    if (p.max_body) x.cap = p.max_body;
    x.sink = std::move(p.sink);
    const std::optional<std::size_t> declared = declared_length(x.headers);
    if (declared && x.cap && *declared > x.cap) x.failure = kind::kTooLarge;
  };

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  set_method(h, req.method, req.body);
  // A server that sent answers nobody asked for on a kept connection gets
  // one request a connection: each on a new one, never reused, and asked
  // with "Connection: close", so that the server ends it (a connection its
  // server closed leaves no port of ours waiting). An idle one is closed
  // when a request would take it (before_request).
  const bool single = one_each;
  if (single && !req.headers.has("connection")) req.headers.add("Connection", "close");
  List hdr = header_list(req.headers, req.method);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdr.get());

  // Counted out however the fetch ends; the last one out starts the idle
  // clock.
  Running running(*this);

  // The first connection to an origin is made alone: a request that finds
  // no connection of its origin free waits while another request to it is
  // making one, until that request's answer head came (or OPENING_WAIT
  // passed). By then the TLS session of that connection is in the cache
  // (a TLS 1.3 ticket comes before the first answer), so the connections
  // after it resume it rather than each make a full handshake. Once the
  // origin has answered, new connections are made side by side, each
  // resuming the session the cache holds then: a server that keeps no
  // connection is asked as many at a time as the workers ask.
  const bool wants_h2 = req.http2 && req.alpn;
  struct Opening {
    Client& c;
    std::string key;
    bool mine = false;
    void release() {
      if (mine) c.opening_.erase(key);
      mine = false;
    }
    ~Opening() { release(); }
  } opening{*this, pre.turn.key};
  t.on_head = [&opening, &pre, planned = std::move(t.on_head)](Transfer& x) {
    head_came(pre, x);
    opening.release();
    if (planned) planned(x);
  };
  auto needs_new = [&] { return req.fresh_connect || single || !free_connection(pre.turn.key, wants_h2); };
  auto first_opening = [&] { return !ledger_.answered(pre.turn.key); };
  for (const double until = loop_.now() + OPENING_WAIT;
       opening_.contains(pre.turn.key) && needs_new() && first_opening() && loop_.now() < until;)
    co_await loop_.sleep(0.005);
  // A request that goes for a free connection holds it until it is on one
  // (libcurl hands connections out as the transfers run), so the next
  // request does not count on the same one.
  struct Pending {
    Prereq& pre;
    ~Pending() {
      if (pre.pending) --*pre.pending;
      pre.pending = nullptr;
    }
  } pending{pre};
  if (needs_new()) {
    opening.mine = opening_.insert(pre.turn.key).second;
  } else {
    pre.pending = &pending_[pre.turn.key];
    ++*pre.pending;
  }

  // An answer is handed on at once. One whose kept connection turned out of
  // step under it (bytes past its end, a first byte sooner than the round
  // trip) is asked again on a new connection; a later answer on a kept
  // connection gets its number (Response::answer), for what that
  // connection shows later (on_settled).
  // A request is also asked again on a new connection when the kept one
  // had bytes waiting or sat idle too long (before_request), or died under
  // it before its answer began (died_on_reuse: once, and not counted as
  // the URL's failure).
  int rc = 0;
  long answer = 0;
  int refusals = 0;
  bool died = false;
  // A page's answer that came first on a new connection, with bytes
  // nobody asked for behind it, may be another request's (a server that
  // answered before it was asked): it is asked again once on another new
  // connection; so again, it is in doubt (Response::in_doubt).
  bool first_again = false;
  t.head_request = req.method == "HEAD";
  t.idempotent = req.method == "GET" || req.method == "HEAD";
  pre.turn.single = single;
  for (bool fresh = req.fresh_connect;;) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
    t.reset();
    errbuf[0] = '\0';
    pre.turn.on_it = false;
    pre.turn.socket = 0;
    pre.transfer = &t;
    {
      Await done(loop_, h);
      rc = co_await done;
    }
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections_ += connects;
    // libcurl counts the request's bytes written to the connection anew for
    // each transfer: none when it was stopped before it went out.
    long request_bytes = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
    if (request_bytes > 0 && req.on_sent) req.on_sent();
    const Step step = after_request(pre, t, connects == 0, answered(t, rc), rc, answer);
    if (pre.refused) {
      // Stopped before it went out, that connection closed: another kept
      // one may carry it, a new one after a few refusals.
      pre.refused = false;
      fresh = fresh || ++refusals > 3;
      continue;
    }
    if (!died && died_on_reuse(h, t, rc)) {
      died = true;
      fresh = true;
      continue;
    }
    if (pages_ && pre.turn.first_slipped && !first_again && step != Step::kAskAgain) {
      first_again = true;
      fresh = true;
      continue;
    }
    if (step != Step::kAskAgain) break;
    fresh = true;
  }
  deliver();
  watch_later();
  if (may_be_refused_push(req, t, rc)) {
    // Asked on a thread of its own, the loop's transfers moving on.
    std::shared_future<bool> pushed = push_ask(push_asks_, req);
    while (pushed.wait_for(std::chrono::seconds(0)) != std::future_status::ready) co_await loop_.sleep(0.01);
    if (pushed.get()) throw refused_push_error(req.url);
  }
  if (t.thrown || t.failure || (rc != CURLE_OK && !(t.truncated && rc == CURLE_WRITE_ERROR)))
    fail(t, rc, req.url, errbuf);
  check_head_ended(t, req.url);

  long status = 0, version = 0;
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  Response r;
  r.status = static_cast<int>(status);
  r.url = effective ? effective : req.url;
  r.http_version = version_name(version);
  r.headers = Headers(std::move(t.headers));
  r.body = std::move(t.body);
  r.truncated = t.truncated;
  r.answer = answer;
  r.in_doubt = pages_ && pre.turn.first_slipped;
  co_return r;
}

}  // namespace core::http
