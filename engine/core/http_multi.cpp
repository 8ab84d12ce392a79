#include "core/http_multi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <coroutine>
#include <cstdlib>
#include <mutex>
#include <set>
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

// An address's text form, as libcurl writes it ("127.0.0.2", "::1").
std::string ip_of(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

// One end of a connection: address and port.
struct End {
  std::string ip;
  int port = 0;
  bool operator==(const End&) const = default;
};

// The two ends of a connected socket, or nothing.
std::optional<std::pair<End, End>> ends_of(int fd) {
  sockaddr_storage a{}, b{};
  socklen_t la = sizeof a, lb = sizeof b;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
    return std::nullopt;
  return std::pair{End{ip_of(a), port_of(a)}, End{ip_of(b), port_of(b)}};
}

// An answer taken on a kept HTTP/1.x connection that had carried answers
// before, waiting for the word that the connection is still in step (see
// Client::fetch).
struct Hold {
  bool decided = false;
  bool out_of_step = false;
};

// The sockets of the connections the clients' transfers opened, for the
// whole process (a connection stays in the loop's cache after its client is
// gone, and another client's transfer may reuse it). Each entry is its
// socket's own: found by both of its ends (two connections to different
// addresses may share both port numbers), then by its serial number.
struct Socket {
  int fd = -1;
  long id = 0;         // serial number, never reused
  bool named = false;  // its ends are known
  End local, peer;
  bool http1 = false;     // it carried an HTTP/1.x answer
  bool answered = false;  // it carried an answer's head
  int busy = 0;           // transfers on it now
  const Client* owner = nullptr;
  std::string key;  // keep_key of the requests it carries; empty once shut
  // The longest its server took to answer a request, less the round trip
  // (seconds): how long after an answer's end more bytes of an earlier
  // exchange could still come.
  double slowest = 0;
  double last_end = 0;           // loop time its last transfer ended
  double keep_for = kReuseIdle;  // seconds it may sit idle and be reused
  std::vector<Hold*> holds;      // its answers not vouched for yet
};
std::mutex sockets_lock;
std::vector<Socket>& sockets() {
  static std::vector<Socket> s;
  return s;
}
long last_socket_id = 0;

// Fills in the ends of an entry that has none yet (the lock held).
bool name(Socket& s) {
  if (s.named) return true;
  auto e = ends_of(s.fd);
  if (!e) return false;
  s.local = e->first;
  s.peer = e->second;
  s.named = true;
  return true;
}
// By keep_key, the longest an answer took to begin after its request went
// out (seconds), for the wait on a kept connection (the lock held): an
// origin whose pages take long to begin is given as long on a kept one.
std::map<std::string, double>& slowest_answers() {
  static std::map<std::string, double> m;
  return m;
}
// The keys of the origins that answered on some connection (the lock
// held): their TLS session is in the cache for new connections to resume.
std::set<std::string>& answered_keys() {
  static std::set<std::string> k;
  return k;
}

// The entry of the connection with these two ends (the lock held).
Socket* socket_of(const End& local, const End& peer) {
  for (Socket& s : sockets())
    if (name(s) && s.local == local && s.peer == peer) return &s;
  return nullptr;
}
Socket* socket_by_id(long id) {
  if (id == 0) return nullptr;
  for (Socket& s : sockets())
    if (s.id == id) return &s;
  return nullptr;
}

// The connection is out of step: every answer it holds is taken back, and
// it is shut so that libcurl drops it at its next look (the lock held).
void out_of_step(Socket& s) {
  for (Hold* h : s.holds) h->decided = h->out_of_step = true;
  s.holds.clear();
  ::shutdown(s.fd, SHUT_RDWR);
  s.key.clear();
}

curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  std::lock_guard g(sockets_lock);
  std::erase_if(sockets(), [fd](const Socket& s) { return s.fd == fd; });
  Socket s;
  s.fd = fd;
  s.id = ++last_socket_id;
  s.owner = static_cast<const Client*>(self);
  sockets().push_back(std::move(s));
  return fd;
}

int close_socket(void*, curl_socket_t fd) {
  {
    std::lock_guard g(sockets_lock);
    for (Socket& s : sockets())
      // libcurl closes a kept connection under a held answer when it found
      // more bytes past an answer's end in what it had read: the held
      // answers are taken back.
      if (s.fd == fd)
        for (Hold* h : s.holds) h->decided = h->out_of_step = true;
    std::erase_if(sockets(), [fd](const Socket& s) { return s.fd == fd; });
  }
  return ::close(fd);
}

// The longest a request waits for another to make its origin's new
// connection (a server that keeps its first answer back long) before it
// makes one beside it.
constexpr double OPENING_WAIT = 5;

// The bounds of how long an answer on a reused HTTP/1.x connection waits
// to be vouched for by a quiet connection.
constexpr double HOLD_MIN = 0.005;
constexpr double HOLD_MAX = 1;

// The last look before a request goes out on its connection.
struct Prereq {
  CURL* handle = nullptr;
  std::string key;  // keep_key of the request
  // The client's count of its key's requests that went for a free
  // connection and are not on one yet: this one is counted off there once
  // it is on a connection (or has ended).
  int* pending = nullptr;
  long socket = 0;       // serial number of its connection's entry
  bool on_it = false;    // counted busy on its connection's entry
  bool refused = false;  // a kept connection had bytes waiting, or sat idle too long
  Transfer* transfer = nullptr;  // the hop's, for its wait on a kept connection
};

// A kept HTTP/1.x connection with bytes waiting (an answer nobody asked for
// yet, or its server closed it) would hand them to this request as its
// answer: the request is stopped before it is sent, which closes that
// connection, and asked again on a new one; the connection is out of step,
// so the answers it holds are taken back too. So is one idle past the time
// its server keeps it (its Keep-Alive timeout, else kReuseIdle), which may
// be gone without a word. A request that goes alone on a kept connection
// gets a wait for its answer to begin (Transfer::reuse_wait).
int before_request(void* ud, char* peer_ip, char* local_ip, int peer_port, int local_port) {
  auto& p = *static_cast<Prereq*>(ud);
  if (p.pending) {
    --*p.pending;
    p.pending = nullptr;
  }
  p.socket = 0;
  long made = 0;
  curl_easy_getinfo(p.handle, CURLINFO_NUM_CONNECTS, &made);
  std::lock_guard g(sockets_lock);
  Socket* s = socket_of({local_ip ? local_ip : "", local_port}, {peer_ip ? peer_ip : "", peer_port});
  if (!s) return CURL_PREREQFUNC_OK;
  p.socket = s->id;
  if (made == 0 && s->http1) {
    if (spoiled(s->fd)) {
      for (Hold* h : s->holds) h->decided = h->out_of_step = true;
      s->holds.clear();
      s->key.clear();
      p.refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    if (time::monotonic() - s->last_end > s->keep_for) {
      s->key.clear();
      p.refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
  }
  if (p.transfer) {
    p.transfer->reuse_wait = 0;
    if (made == 0 && s->busy == 0) {
      const auto slowest = slowest_answers().find(p.key);
      p.transfer->reuse_wait =
          std::max(kReuseAnswerWait, 4 * (slowest == slowest_answers().end() ? 0.0 : slowest->second));
    }
  }
  ++s->busy;
  s->key = p.key;
  p.on_it = true;
  return CURL_PREREQFUNC_OK;
}

// What the end of an answer on a kept HTTP/1.x connection says of it.
enum class Step {
  kFirst,      // its connection's first answer, or no kept connection: it stands
  kHold,       // a later answer on a connection still in step: wait for the word
  kOutOfStep,  // bytes were left past its end: the connection is out of step
};

// The seconds the server took to answer this transfer, less the round
// trip of its connection.
double answer_time(CURL* h, int fd) {
  curl_off_t pre = 0, first = 0;
  curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pre);
  curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &first);
  double took = static_cast<double>(first - pre) / 1e6;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0) took -= static_cast<double>(info.tcpi_rtt) / 1e6;
  return took;
}

// After the transfer: what its connection carried decides how it is looked
// at next time, and whether the answer can be trusted. An answer that ends
// exactly on a kept HTTP/1.x connection leaves nothing behind on a
// connection in step: bytes past its end, read by libcurl already (which
// then closed the connection) or waiting on the socket, put the connection
// out of step. A reused connection's answer may then be the late answer to
// an earlier request; the first answer of a connection cannot be.
Step after_request(Prereq& p, const Transfer& t, bool reused, bool ok) {
  std::lock_guard g(sockets_lock);
  if (t.headers_done) {
    answered_keys().insert(p.key);
    curl_off_t sent = 0, began = 0;
    curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &sent);
    curl_easy_getinfo(t.handle, CURLINFO_STARTTRANSFER_TIME_T, &began);
    double& slowest = slowest_answers()[p.key];
    slowest = std::max(slowest, static_cast<double>(began - sent) / 1e6);
  }
  Socket* s = socket_by_id(p.socket);
  if (s && p.on_it && s->busy > 0) --s->busy;
  p.on_it = false;
  if (s) s->last_end = time::monotonic();
  if (s && t.headers_done) {
    s->http1 = t.http1;
    s->answered = true;
    s->keep_for = keep_alive_timeout(t.headers).value_or(kReuseIdle);
  }
  if (!ok || !t.http1 || t.closes || t.truncated || p.socket == 0) return Step::kFirst;
  if (!s || spoiled(s->fd)) {
    if (s) out_of_step(*s);
    return reused ? Step::kOutOfStep : Step::kFirst;
  }
  s->slowest = std::max(s->slowest, answer_time(p.handle, s->fd));
  // What came is acknowledged now, not after the delay TCP allows: a
  // server that holds a small write until its last one is acknowledged
  // (Nagle's rule) then sends what follows an unasked answer at once,
  // within the hold.
  const int on = 1;
  ::setsockopt(s->fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  return reused ? Step::kHold : Step::kFirst;
}

// Registers a held answer on its connection; false when the connection is
// gone (libcurl closed it).
bool hold_on(long socket, Hold& h) {
  std::lock_guard g(sockets_lock);
  Socket* s = socket_by_id(socket);
  if (!s) return false;
  s->holds.push_back(&h);
  return true;
}
void unhold(long socket, Hold& h) {
  std::lock_guard g(sockets_lock);
  if (Socket* s = socket_by_id(socket)) std::erase(s->holds, &h);
}

// How long a connection must stay idle and quiet after its last answer to
// vouch for the answers it holds: as long as its server took at most to
// answer on it, within bounds (the lock held).
double hold_time(const Socket& s) { return std::clamp(s.slowest, HOLD_MIN, HOLD_MAX); }

// A held answer's look at its connection: bytes waiting on the idle
// connection put it out of step; once it has been idle and quiet for
// hold_time since its last answer (a request that went out on it meanwhile
// could have taken the late bytes) it vouches for every answer it holds.
// Gives the seconds until the next look.
double look(long socket, Hold& h, double now) {
  std::lock_guard g(sockets_lock);
  if (h.decided) return 0;
  Socket* s = socket_by_id(socket);
  if (!s) {
    h.decided = h.out_of_step = true;
    return 0;
  }
  if (s->busy > 0) return HOLD_MIN;
  if (spoiled(s->fd)) {
    out_of_step(*s);
    return 0;
  }
  const double left = s->last_end + hold_time(*s) - now;
  if (left > 0) return left;
  for (Hold* x : s->holds) x->decided = true;
  s->holds.clear();
  return 0;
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

// Whether a transfer ended with an answer (its head whole, no failure).
bool answered(const Transfer& t, int rc) { return rc == CURLE_OK && !t.failure && !t.thrown && t.headers_done; }

// Runs one hop of a client's transfer on the loop now (Loop::perform),
// asking again on a new connection when the kept one it was given had
// bytes waiting or sat idle too long (before_request), or turned out of
// step after the answer (after_request). A later answer on a kept
// connection waits here, the loop's thread held, until the connection has
// been quiet as long as hold_time says. (A hop that died on its kept
// connection is asked again by run_request.)
int perform_now(Loop& loop, CURL* h, Transfer& t, Prereq& pre, long& connections) {
  int refusals = 0;
  for (;;) {
    pre.on_it = false;
    pre.socket = 0;
    pre.transfer = &t;
    const int rc = loop.perform(h);
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections += connects;
    Step step = after_request(pre, t, connects == 0, answered(t, rc));
    if (step == Step::kHold) {
      int fd = -1;
      double quiet = 0;
      {
        std::lock_guard g(sockets_lock);
        if (const Socket* s = socket_by_id(pre.socket)) {
          fd = s->fd;
          quiet = hold_time(*s);
        }
      }
      pollfd w{fd, POLLIN, 0};
      const int ms = static_cast<int>(std::ceil(quiet * 1000));
      if (fd < 0 || ::poll(&w, 1, ms) != 0) {
        std::lock_guard g(sockets_lock);
        if (Socket* s = socket_by_id(pre.socket)) out_of_step(*s);
        step = Step::kOutOfStep;
      }
    }
    if (!pre.refused && step != Step::kOutOfStep) return rc;
    // A body handed on as it came cannot be taken back: the caller hears
    // that this answer is not to be trusted, and may ask again.
    char* here = nullptr;
    if (step == Step::kOutOfStep && t.req->on_data && curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &here) == CURLE_OK)
      throw Error(kind::kProtocolError, "the answer of " + std::string(here ? here : t.req->url.c_str()) +
                                            " came on a kept connection that turned out of step (bytes past an "
                                            "answer's end that no request asked for), so it is not taken");
    // A connection stopped before the request went out is closed now: the
    // request may take another kept one (each refusal closes one), and
    // after a few, or once an answer was taken back, goes on a new one.
    const bool fresh = step == Step::kOutOfStep || ++refusals > 3;
    pre.refused = false;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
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
    if (s.key != key || !s.named) continue;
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
      if (s.owner != this || s.busy > 0 || !s.holds.empty() || !s.named) continue;
      // Still the connection it was (both its ends), never another socket
      // that took the number.
      if (ends_of(s.fd) != std::optional(std::pair{s.local, s.peer})) continue;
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
  } opening{*this, pre.key};
  t.on_head = [&opening, planned = std::move(t.on_head)](Transfer& x) {
    opening.release();
    if (planned) planned(x);
  };
  auto needs_new = [&] { return req.fresh_connect || !free_connection(pre.key, wants_h2); };
  auto first_opening = [&] {
    std::lock_guard g(sockets_lock);
    return !answered_keys().contains(pre.key);
  };
  for (const double until = loop_.now() + OPENING_WAIT;
       opening_.contains(pre.key) && needs_new() && first_opening() && loop_.now() < until;)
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

  // An answer on a connection that carried answers before is handed on
  // only once the connection has shown itself in step: a server may send
  // an answer nobody asked for after an exact one, and a request already
  // out on that connection would take it for its own, every later answer
  // there one request late. The real answer then follows: bytes past the
  // answer's end, or bytes on the idle connection before it has been quiet
  // for as long as its server takes to answer (hold_time). Either way the
  // connection is shut, every answer it holds is taken back, and those
  // requests are asked again on new connections.
  // A request is also asked again on a new connection when the kept one
  // had bytes waiting or sat idle too long (before_request), or died under
  // it before its answer began (died_on_reuse: once, and not counted as
  // the URL's failure).
  int rc = 0;
  double waited = 0;
  int refusals = 0;
  bool died = false;
  t.head_request = req.method == "HEAD";
  t.idempotent = req.method == "GET" || req.method == "HEAD";
  for (bool fresh = req.fresh_connect;;) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
    t.reset();
    errbuf[0] = '\0';
    pre.on_it = false;
    pre.socket = 0;
    pre.transfer = &t;
    {
      Await done(loop_, h);
      rc = co_await done;
    }
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections_ += connects;
    Step step = after_request(pre, t, connects == 0, answered(t, rc));
    if (pre.refused) {
      // Stopped before it went out, that connection closed: another kept
      // one may carry it, a new one after a few refusals.
      pre.refused = false;
      fresh = fresh || ++refusals > 3;
      continue;
    }
    if (rc != CURLE_OK && !died && died_on_reuse(h, t, rc)) {
      died = true;
      fresh = true;
      continue;
    }
    if (step == Step::kHold) {
      const double since = loop_.now();
      Hold hold;
      if (hold_on(pre.socket, hold)) {
        struct Unhold {
          long socket;
          Hold& h;
          ~Unhold() { unhold(socket, h); }
        } unhold_at_end{pre.socket, hold};
        for (double wait = look(pre.socket, hold, loop_.now()); !hold.decided;
             wait = look(pre.socket, hold, loop_.now()))
          co_await loop_.sleep(wait);
      } else {
        hold.out_of_step = true;
      }
      if (hold.out_of_step) step = Step::kOutOfStep;
      waited += loop_.now() - since;
    }
    if (step != Step::kOutOfStep) break;
    fresh = true;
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
  r.waited = waited;
  co_return r;
}

}  // namespace core::http
