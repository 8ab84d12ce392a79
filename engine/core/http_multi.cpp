#include "core/http_multi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <coroutine>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/http_detail.h"
#include "core/text.h"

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

std::size_t content_length(const std::vector<Header>& headers, bool& known) {
  known = false;
  for (const Header& h : headers) {
    if (!text::ascii_iequals(h.name, "content-length")) continue;
    char* end = nullptr;
    unsigned long long n = std::strtoull(h.value.c_str(), &end, 10);
    if (end == h.value.c_str()) return 0;
    known = true;
    return static_cast<std::size_t>(n);
  }
  return 0;
}

int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// The sockets of the connections the clients' transfers opened, for the
// whole process (a connection stays in the loop's cache after its client is
// gone, and another client's transfer may reuse it).
struct Socket {
  int fd = -1;
  int local_port = 0;  // 0 until known
  int peer_port = 0;
  bool http1 = false;     // it carried an HTTP/1.x answer
  bool answered = false;  // it carried an answer's head
  int busy = 0;           // transfers on it now
  const Client* owner = nullptr;
  std::string key;  // keep_key of the requests it carries; empty once shut
};
std::mutex sockets_lock;
std::vector<Socket>& sockets() {
  static std::vector<Socket> s;
  return s;
}

// The entry of the connection with these ports (the lock held).
Socket* socket_of(int local_port, int peer_port) {
  for (Socket& s : sockets()) {
    if (s.local_port == 0) {
      sockaddr_storage a{}, b{};
      socklen_t la = sizeof a, lb = sizeof b;
      if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
          ::getpeername(s.fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
        continue;
      s.local_port = port_of(a);
      s.peer_port = port_of(b);
    }
    if (s.local_port == local_port && s.peer_port == peer_port) return &s;
  }
  return nullptr;
}

curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  std::lock_guard g(sockets_lock);
  std::erase_if(sockets(), [fd](const Socket& s) { return s.fd == fd; });
  sockets().push_back({fd, 0, 0, false, false, 0, static_cast<const Client*>(self), {}});
  return fd;
}

int close_socket(void*, curl_socket_t fd) {
  {
    std::lock_guard g(sockets_lock);
    std::erase_if(sockets(), [fd](const Socket& s) { return s.fd == fd; });
  }
  return ::close(fd);
}

// The longest a request waits for another to make its origin's new
// connection (a server that keeps its first answer back long) before it
// makes one beside it.
constexpr double OPENING_WAIT = 5;

// The last look before a request goes out on its connection.
struct Prereq {
  CURL* handle = nullptr;
  std::string key;  // keep_key of the request
  // The client's count of its key's requests that went for a free
  // connection and are not on one yet: this one is counted off there once
  // it is on a connection (or has ended).
  int* pending = nullptr;
  int local_port = 0, peer_port = 0;
  bool on_it = false;    // counted busy on its connection's entry
  bool refused = false;  // a kept connection had bytes waiting
};

// A kept HTTP/1.x connection with bytes waiting (an answer nobody asked for
// yet, or its server closed it) would hand them to this request as its
// answer: the request is stopped before it is sent, which closes that
// connection, and asked again on a new one.
int before_request(void* ud, char*, char*, int peer_port, int local_port) {
  auto& p = *static_cast<Prereq*>(ud);
  if (p.pending) {
    --*p.pending;
    p.pending = nullptr;
  }
  p.local_port = local_port;
  p.peer_port = peer_port;
  long made = 0;
  curl_easy_getinfo(p.handle, CURLINFO_NUM_CONNECTS, &made);
  std::lock_guard g(sockets_lock);
  Socket* s = socket_of(local_port, peer_port);
  if (!s) return CURL_PREREQFUNC_OK;
  if (made == 0 && s->http1 && spoiled(s->fd)) {
    p.refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  ++s->busy;
  s->key = p.key;
  p.on_it = true;
  return CURL_PREREQFUNC_OK;
}

// After the transfer: what its connection carried decides how it is looked
// at next time.
void after_request(Prereq& p, const Transfer& t) {
  std::lock_guard g(sockets_lock);
  Socket* s = socket_of(p.local_port, p.peer_port);
  if (!s) return;
  if (p.on_it && s->busy > 0) --s->busy;
  if (t.headers_done) {
    s->http1 = t.http1;
    s->answered = true;
  }
}

// The set-up of a handle for a client's transfer: the connection cache and
// TLS sessions (`share`), the age past which a kept connection is not
// reused, the sockets' record and the look before each request goes out.
void attach(CURL* h, const Client* client, CURLSH* share, double keep_idle, Prereq& pre) {
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(std::ceil(keep_idle)));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, const_cast<Client*>(client));
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, nullptr);
  pre.handle = h;
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, before_request);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &pre);
}

// Runs one hop of a client's transfer on the loop now (Loop::perform),
// asking again on a new connection when the kept one it was given had
// bytes waiting (before_request).
int perform_now(Loop& loop, CURL* h, Transfer& t, Prereq& pre, long& connections) {
  for (;;) {
    pre.on_it = false;
    const int rc = loop.perform(h);
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections += connects;
    after_request(pre, t);
    if (!pre.refused) return rc;
    pre.refused = false;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    const bool head_request = t.head_request;
    t.reset();
    t.head_request = head_request;
  }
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
  int idle = held == pending_.end() ? 0 : -held->second;
  std::lock_guard g(sockets_lock);
  for (const Socket& s : sockets()) {
    if (s.key != key || s.local_port == 0) continue;
    // An HTTP/2 connection carries more requests at once (for a request
    // that asks for HTTP/2); an HTTP/1.x one carries one.
    if (s.answered && !s.http1) {
      if (wants_h2) return true;
    } else if (s.busy == 0) {
      ++idle;
    }
  }
  return idle > 0;
}

namespace {

// The hops of Client::request: each a transfer of the client's, run at once
// on its loop.
struct ClientCarrier : Carrier {
  Loop& loop;
  Client& client;
  void* share;
  double keep_idle;
  long& connections;
  Prereq pre;

  ClientCarrier(Loop& l, Client& c, void* sh, double idle, long& n, std::string key)
      : loop(l), client(c), share(sh), keep_idle(idle), connections(n) {
    pre.key = std::move(key);
  }
  Easy take(const std::string&) override {
    Easy easy(curl_easy_init());
    if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
    return easy;
  }
  void set_up(CURL* h) override { attach(h, &client, static_cast<CURLSH*>(share), keep_idle, pre); }
  int perform(CURL* h, Transfer& t) override { return perform_now(loop, h, t, pre, connections); }
  // The loop's cache keeps an HTTP/1.x connection unless its answer's head
  // closed it; before_request looks at it again before the next request.
  bool keeps(const Transfer& t, curl_socket_t*) override { return !t.http1 || !t.closes; }
};

}  // namespace

Response Client::request(const Request& req) {
  Running running(*this);
  ClientCarrier carrier(loop_, *this, share_for(req.alpn), keep_idle_, connections_, keep_key(req.url, req));
  return run_request(req, carrier, "core::http::Client");
}

Client::~Client() {
  if (idle_timer_) loop_.cancel(idle_timer_);
  close_idle();
  std::lock_guard g(sockets_lock);
  for (Socket& s : sockets())
    if (s.owner == this) s.owner = nullptr;
}

void Client::close_idle() {
  {
    std::lock_guard g(sockets_lock);
    for (Socket& s : sockets()) {
      if (s.owner != this || s.busy > 0 || s.local_port == 0) continue;
      // Still the connection it was (its ports), never another socket that
      // took the number.
      sockaddr_storage a{}, b{};
      socklen_t la = sizeof a, lb = sizeof b;
      if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
          ::getpeername(s.fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0 || port_of(a) != s.local_port ||
          port_of(b) != s.peer_port)
        continue;
      ::shutdown(s.fd, SHUT_RDWR);
      s.key.clear();
    }
  }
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

  Easy easy(curl_easy_init());
  if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
  CURL* h = easy.get();
  List resolve = make_list(req.resolve);
  List connect_to = make_list(req.connect_to);
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';
  Transfer t;
  t.req = &req;
  t.handle = h;
  t.follow = false;
  set_common(h, req, t, errbuf, resolve.get(), connect_to.get());
  curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  Prereq pre;
  pre.key = keep_key(req.url, req);
  attach(h, this, static_cast<CURLSH*>(share_for(req.alpn)), keep_idle_, pre);
  t.on_head = [&plan](Transfer& x) {
    if (!plan) return;
    BodyPlan p = plan(x.status, Headers(x.headers));
    x.keep = p.keep;
    if (p.max_body) x.cap = p.max_body;
    x.sink = std::move(p.sink);
    bool known = false;
    std::size_t declared = content_length(x.headers, known);
    if (known && x.cap && declared > x.cap) x.failure = kind::kTooLarge;
  };

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  set_method(h, req.method, req.body);
  List hdr = header_list(req.headers, req.method);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdr.get());

  // Counted out however the fetch ends; the last one out starts the idle
  // clock.
  Running running(*this);

  // New connections to an origin are made one after another: a request
  // that finds no connection of its origin free waits while another
  // request to it is making one, until that request's answer head came (or
  // OPENING_WAIT passed). By then the TLS session of that connection is in
  // the cache for the next one to resume (a TLS 1.3 ticket comes before the
  // first answer): OpenSSL takes a session that has resumed a handshake for
  // spent, so a connection begun before the server's new ticket came would
  // make a full handshake.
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
  } opening{*this, pre.key};
  t.on_head = [&opening, planned = std::move(t.on_head)](Transfer& x) {
    opening.release();
    if (planned) planned(x);
  };
  auto needs_new = [&] { return req.fresh_connect || !free_connection(pre.key, wants_h2); };
  for (const double until = loop_.now() + OPENING_WAIT;
       opening_.contains(pre.key) && needs_new() && loop_.now() < until;)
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
    opening.mine = opening_.insert(pre.key).second;
  } else {
    pre.pending = &pending_[pre.key];
    ++*pre.pending;
  }

  int rc = 0;
  for (bool fresh = req.fresh_connect;; fresh = true) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
    t.reset();
    t.head_request = req.method == "HEAD";
    errbuf[0] = '\0';
    pre.on_it = false;
    {
      Await done(loop_, h);
      rc = co_await done;
    }
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections_ += connects;
    after_request(pre, t);
    if (!pre.refused) break;
    pre.refused = false;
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
  co_return r;
}

}  // namespace core::http
