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
#include "core/url.h"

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
  bool http1 = false;  // it carried an HTTP/1.x answer
  int busy = 0;        // transfers on it now
  const Client* owner = nullptr;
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
  sockets().push_back({fd, 0, 0, false, 0, static_cast<const Client*>(self)});
  return fd;
}

int close_socket(void*, curl_socket_t fd) {
  {
    std::lock_guard g(sockets_lock);
    std::erase_if(sockets(), [fd](const Socket& s) { return s.fd == fd; });
  }
  return ::close(fd);
}

// The last look before a request goes out on its connection.
struct Prereq {
  CURL* handle = nullptr;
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
  if (t.headers_done) s->http1 = t.http1;
}

}  // namespace

Client::Client(Loop& loop, double keep_idle) : loop_(loop), keep_idle_(keep_idle) {}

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
  if (req.alpn) {
    curl_easy_setopt(h, CURLOPT_SHARE, tls_sessions());
  } else {
    if (!no_alpn_pool_) {
      CURLSH* sh = curl_share_init();
      if (!sh) throw std::runtime_error("libcurl could not make a connection pool");
      curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      no_alpn_pool_ = sh;
    }
    curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(no_alpn_pool_));
  }
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(std::ceil(keep_idle_)));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, nullptr);
  Prereq pre;
  pre.handle = h;
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, before_request);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &pre);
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
  struct Running {
    Client& c;
    explicit Running(Client& x) : c(x) { ++c.running_; }
    ~Running() {
      if (--c.running_ == 0) c.idle_later();
    }
  } running(*this);

  // The first request to an origin goes alone: the others wait for its
  // answer, then open their connections with its TLS session.
  std::string origin = req.url;
  if (auto o = url::origin(req.url)) origin = url::origin_key(*o);
  if (!req.alpn) origin += " no-alpn";
  struct First {
    Client& c;
    std::string origin;
    bool mine = false;
    ~First() {
      if (mine) c.opening_.erase(origin);
    }
  } first{*this, origin};
  while (!answered_.contains(origin) && opening_.contains(origin)) co_await loop_.sleep(0.005);
  if (!answered_.contains(origin)) first.mine = opening_.insert(origin).second;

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
  if (t.headers_done) answered_.insert(origin);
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
