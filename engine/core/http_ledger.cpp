#include "core/http_ledger.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "core/http.h"
#include "core/http_detail.h"
#include "core/text.h"
#include "core/time.h"

namespace core::http {

namespace {

// The longest a late answer is waited for.
constexpr double LATE_MAX = 5;
// The longest in_doubt waits, and the longest a look over waits for the
// last answers of its connections.
constexpr double SETTLE_MAX = 5;
constexpr double LOOK_OVER_MAX = 5;
// At the end of a run of fetches, a kept connection that carried two
// answers or more is read for a late answer for as long as its server took
// at most to begin one, and half as long again, within these bounds: a
// crawl that ends at its page limit or its last URL is judged like one in
// its middle.
constexpr double END_WAIT_MIN = 0.75;
constexpr double END_WAIT_MAX = 2;
// A connection's first answer used at once stands once nothing followed it
// for twice the time its connection took to be made, this long at least
// (and never longer than a late answer's time): a server that speaks first
// sends the asked answer a round trip after the one nobody asked for.
constexpr double FIRST_WAIT_MIN = 0.15;
// A sound origin's last answers are asked again (Ledger::Verdict::compare)
// while those that agreed are at most this many and this share of its
// answers.
constexpr long COMPARE_FREE = 3;
constexpr double COMPARE_SHARE = 0.05;
// Connections closed under a transfer that never asked for its entry (it
// was dropped before its end): past this many, the oldest go, their answers
// standing.
constexpr std::size_t UNDER_TRANSFER_MAX = 64;
// A kept HTTP/1.x connection idle longer than any idle its origin's
// connections were seen to survive (and than UNTRIED_IDLE) may have been
// dropped by a box on the way without a word: the request sent on it
// is sent again on a new connection once its answer has not begun within
// three times the slowest start of an answer seen (UNTRIED_WAIT at least),
// rather than after the wait of a connection known to live
// (detail::kReuseAnswerWait).
constexpr double UNTRIED_IDLE = 0.25;
constexpr double UNTRIED_WAIT = 0.5;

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

// The two ends of a connected socket, or nothing.
std::optional<std::pair<Ledger::End, Ledger::End>> ends_of(int fd) {
  sockaddr_storage a{}, b{};
  socklen_t la = sizeof a, lb = sizeof b;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
    return std::nullopt;
  return std::pair{Ledger::End{ip_of(a), port_of(a)}, Ledger::End{ip_of(b), port_of(b)}};
}

// The kernel's smoothed or least round trip of a connected socket
// (seconds; 0: unknown).
double kernel_round_trip(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  double rtt = static_cast<double>(info.tcpi_rtt);
  if (len >= offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt && info.tcpi_min_rtt > 0)
    rtt = std::min(rtt, static_cast<double>(info.tcpi_min_rtt));
  return rtt / 1e6;
}

// Whether these bytes are whole TLS records none of which can carry an
// answer: alerts (TLS 1.2 and older keep their type), or TLS 1.3 records
// (which all look like application data) too short for any status line:
// 16 bytes of tag and at most 8 of content.
bool tls_notice(std::string_view b) {
  if (b.size() < 5 || (b[0] != 0x15 && b[0] != 0x17) || b[1] != 0x03) return false;
  while (!b.empty()) {
    if (b.size() < 5 || b[1] != 0x03) return false;
    const std::size_t len = (static_cast<unsigned char>(b[3]) << 8) | static_cast<unsigned char>(b[4]);
    if (b.size() < 5 + len) return false;
    if (b[0] != 0x15 && !(b[0] == 0x17 && len <= 24)) return false;
    b.remove_prefix(5 + len);
  }
  return true;
}

// Whether these bytes are the server's own answer that closes the
// connection: a 408, however its body ends (a body without a length ends
// at the close, as HTTP/1.0-style error pages are sent), with nothing after
// it when its head declares a length. Any other answer on an idle
// connection is one nobody asked for, whatever its headers say.
bool http_notice(std::string_view b) {
  if (!b.starts_with("HTTP/1.")) return false;
  HeadState head;
  const std::size_t eol = b.find("\r\n");
  // A status line still on its way cannot be told yet.
  if (eol == std::string_view::npos) return false;
  if (read_head_line(head, b.substr(0, eol)) != HeadLine::kStatus || head.status != 408) return false;
  const std::size_t end = b.find("\r\n\r\n");
  // The rest of its head is on its way.
  if (end == std::string_view::npos) return true;
  for (std::size_t at = eol + 2; at <= end + 2 && !head.headers_done;) {
    const std::size_t next = b.find("\r\n", at);
    read_head_line(head, b.substr(at, next - at));
    at = next + 2;
  }
  if (!head.headers_done) return false;
  const auto length = declared_length(head.headers);
  return !length || b.size() <= end + 4 + *length;
}

// Whether these bytes, read as they came on a TLS connection whose TLS
// layer is gone (libcurl closed it), are the rest of a record that layer
// had begun to read: no record header opens them, and they are no longer
// than the longest record tls_notice allows (a close_notify whose first
// bytes came in another segment). Such a rest carries no answer.
bool tls_record_rest(std::string_view b) {
  const bool opens_record = b.size() >= 2 && (b[0] >= 0x14 && b[0] <= 0x17) && b[1] == 0x03;
  return !opens_record && b.size() <= 5 + 24;
}

// What waits on a connection's socket, read without taking it. `reset` is
// set when the peer reset the connection (told once); `tls`: the connection
// spoke TLS.
Ledger::Waiting waiting_on(int fd, bool* reset = nullptr, bool tls = false) {
  if (fd < 0) return Ledger::Waiting::kEnd;
  char bytes[4096];
  const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && errno == ECONNRESET && reset) *reset = true;
  if (n > 0) {
    const std::string_view b(bytes, static_cast<std::size_t>(n));
    return Ledger::notice(b, tls) ? Ledger::Waiting::kNotice : Ledger::Waiting::kBytes;
  }
  if (n == 0) return Ledger::Waiting::kEnd;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Ledger::Waiting::kNothing : Ledger::Waiting::kEnd;
}

// What waits on a TLS connection, read as the server sent it: decrypted
// without being taken (SSL_peek), so libcurl reads the same bytes later.
// The SSL object reads through socket BIOs of its own meanwhile (libcurl's
// BIOs work only inside a call of libcurl's), and gets its own back after.
// A close_notify or another alert is a notice; a whole answer is told as
// one off a plain connection.
Ledger::Waiting tls_waiting_on(int fd, SSL* ssl, bool* reset) {
  BIO* rbio = SSL_get_rbio(ssl);
  BIO* wbio = SSL_get_wbio(ssl);
  BIO* my_rbio = BIO_new_socket(fd, BIO_NOCLOSE);
  BIO* my_wbio = BIO_new_socket(fd, BIO_NOCLOSE);
  if (!rbio || !wbio || !my_rbio || !my_wbio) {
    BIO_free(my_rbio);
    BIO_free(my_wbio);
    return waiting_on(fd, reset);
  }
  // SSL_set0_* drop the reference the SSL object holds: one more each
  // keeps libcurl's BIOs alive until they are set back.
  BIO_up_ref(rbio);
  BIO_up_ref(wbio);
  SSL_set0_rbio(ssl, my_rbio);
  SSL_set0_wbio(ssl, my_wbio);
  ERR_clear_error();
  char bytes[4096];
  const int n = SSL_peek(ssl, bytes, sizeof bytes);
  const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
  const int sys = errno;
  ERR_clear_error();
  SSL_set0_rbio(ssl, rbio);
  SSL_set0_wbio(ssl, wbio);
  if (n > 0) {
    const std::string_view b(bytes, static_cast<std::size_t>(n));
    return http_notice(b) ? Ledger::Waiting::kNotice : Ledger::Waiting::kBytes;
  }
  switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return Ledger::Waiting::kNothing;  // nothing, or a record on its way
    case SSL_ERROR_ZERO_RETURN:                                   // close_notify
    case SSL_ERROR_SSL: return Ledger::Waiting::kNotice;          // another alert, or a cut record
    default:
      if (sys == ECONNRESET && reset) *reset = true;
      return Ledger::Waiting::kEnd;
  }
}

// Whether a TLS connection agreed on HTTP/2, whose server speaks first (its
// settings) by rule.
bool speaks_h2(const SSL* ssl) {
  if (!ssl) return false;
  const unsigned char* alpn = nullptr;
  unsigned int len = 0;
  SSL_get0_alpn_selected(ssl, &alpn, &len);
  return len == 2 && alpn[0] == 'h' && alpn[1] == '2';
}

// The live ledgers by number, for libcurl's close callback.
std::mutex ledgers_lock;
std::map<long, Ledger*>& ledgers() {
  static std::map<long, Ledger*> m;
  return m;
}
long last_ledger = 0;

}  // namespace

// A connection's entry: found by both of its ends (two connections to
// different addresses may share both port numbers), then by its serial
// number.
struct Ledger::Socket {
  int fd = -1;
  long id = 0;         // serial number, never reused
  bool named = false;  // its ends are known
  End local, peer;
  bool http1 = false;     // it carried an HTTP/1.x answer
  bool answered = false;  // it carried an answer's head
  // Its TLS object while libcurl holds the connection (null: plain HTTP,
  // or libcurl let go of it, freeing its TLS object first).
  SSL* ssl = nullptr;
  int busy = 0;           // transfers on it now
  // The transfers that went out on it so far. libcurl may hand an HTTP/1.x
  // connection to the next transfer in the same round in which the one
  // before ended, before the loop hears of that end: only the end of the
  // last transfer to go out on it (its turn the socket's) may read its
  // socket or its close.
  long turn = 0;
  std::string key;                       // keep_key of the requests it carries; empty once shut
  std::string origin;                    // keep_key of the requests it carried, kept once it is shut
  bool single = false;                   // made for one request alone
  double last_end = 0;                   // time its last transfer ended
  double keep_for = detail::kReuseIdle;  // seconds it may sit idle and be reused
  // The numbers of the answers it gave after its first, not settled yet,
  // and those settled as standing while it is still open: a slip seen on
  // it later, before it is let go or the fetching ends, takes them back.
  std::vector<long> given, stood;
  // Read as libcurl closed it under a transfer: bytes were waiting past
  // that transfer's answer, and its round trip then (seconds; 0: unknown).
  bool bytes_left = false;
  double rtt = 0;
  // Held open after an answer that closed it, not compared (plain HTTP):
  // bytes behind that answer put it out of step; quiet, its answers are
  // unproven.
  bool closed_by_answer = false;
  bool reset = false;  // the peer reset it
  // It carried its last request (kMaxAnswers): none goes out on it again,
  // and its answers settle once a late answer's time passed quietly.
  bool retired = false;
  // Held open while the end of its last request is not heard yet.
  bool end_unheard = false;
  // Its first answer's number when it was numbered (Turn::number_first),
  // and how long after it bytes that follow put it out of step.
  long first_answer = 0;
  double first_wait = 0;
  // The number of its last answer while that answer's request is asked
  // again on a new connection to compare (Verdict::compare): nothing
  // settles its answers as standing meanwhile.
  long comparing = 0;
  // When its last page's answer (a request not used at once) ended since
  // the last look over of the run of fetches (-1: none): the run's end
  // waits from then (look_over_until). An answer used at once was waited
  // on as it came (in_doubt), and what the last look over covered was
  // waited on then.
  double paged_end = -1;

  // Fills in its ends if it has none yet.
  bool name() {
    if (named) return true;
    auto e = ends_of(fd);
    if (!e) return false;
    local = e->first;
    peer = e->second;
    named = true;
    return true;
  }
};

Ledger::Ledger(std::function<double(int)> round_trip)
    : round_trip_(round_trip ? std::move(round_trip) : kernel_round_trip) {
  std::lock_guard g(ledgers_lock);
  id_ = ++last_ledger;
  ledgers()[id_] = this;
}

Ledger::~Ledger() {
  {
    std::lock_guard g(ledgers_lock);
    ledgers().erase(id_);
  }
  // The sockets libcurl let go of and this ledger held open.
  for (auto* list : {&closed_under_transfer_, &held_open_})
    for (const Socket& s : *list)
      if (s.fd >= 0) ::close(s.fd);
}

Ledger* Ledger::find(long id) {
  std::lock_guard g(ledgers_lock);
  const auto it = ledgers().find(id);
  return it == ledgers().end() ? nullptr : it->second;
}

bool Ledger::notice(std::string_view bytes, bool tls) {
  return tls_notice(bytes) || http_notice(bytes) || (tls && tls_record_rest(bytes));
}

Ledger::Socket* Ledger::socket_of(const End& local, const End& peer) {
  for (Socket& s : sockets_)
    if (s.name() && s.local == local && s.peer == peer) return &s;
  return nullptr;
}
Ledger::Socket* Ledger::socket_by_id(long id) {
  if (id == 0) return nullptr;
  for (Socket& s : sockets_)
    if (s.id == id) return &s;
  return nullptr;
}
Ledger::Socket* Ledger::held_by_id(long id) {
  if (id == 0) return nullptr;
  for (Socket& s : held_open_)
    if (s.id == id) return &s;
  return nullptr;
}
Ledger::Socket* Ledger::kept_or_held(long id) {
  Socket* s = socket_by_id(id);
  return s ? s : held_by_id(id);
}

double Ledger::slowest(const std::string& key) const {
  const auto it = slowest_answers_.find(key);
  return it == slowest_answers_.end() ? 0.0 : it->second;
}

// As long as its server took at most to begin an answer, and half as long
// again.
double Ledger::late_window(const std::string& key) const { return 1.5 * slowest(key) + 0.05; }

bool Ledger::sooner_on_a_new_connection(const std::string& key) const {
  const auto made = handshakes_.find(key);
  if (made == handshakes_.end()) return false;
  bool kept_http1 = false;
  for (const Socket& s : sockets_) {
    if (s.key != key || !s.named || !s.answered) continue;
    // An HTTP/2 connection's answers are handed on at once.
    if (!s.http1) return false;
    kept_http1 = true;
  }
  return kept_http1 && made->second + std::max(FIRST_WAIT_MIN, 2 * made->second) < late_window(key);
}

Ledger::Waiting Ledger::waiting(Socket& s) const {
  return s.ssl ? tls_waiting_on(s.fd, s.ssl, &s.reset) : waiting_on(s.fd, &s.reset, s.origin.starts_with("https://"));
}

// Whether a late answer's time passed on this idle connection: one that
// shows nothing by then is in step, and its answers so far stand.
bool Ledger::quiet_past(const Socket& s) const {
  return s.busy == 0 && time::monotonic() - s.last_end >= std::min(late_window(s.origin), LATE_MAX);
}

// Only the answers of the connection the slip was seen on are in doubt:
// the origin's other kept connections carry no more requests (its requests
// go one to a new connection each from now on), and their answers are
// settled by what each of them shows, as any connection's. An out-of-step
// connection is shut, so that libcurl drops it at its next look.
void Ledger::settle(Socket& s, bool out_of_step) {
  if (!out_of_step && s.comparing) return;
  if (out_of_step) {
    std::vector<long> all = std::exchange(s.stood, {});
    all.insert(all.end(), s.given.begin(), s.given.end());
    // The origin's unproven answers go with its first slip.
    if (const auto u = unproven_.find(s.origin); u != unproven_.end()) {
      all.insert(all.end(), u->second.begin(), u->second.end());
      unproven_.erase(u);
    }
    findings_.push_back({s.origin, std::move(all), true});
  } else {
    s.stood.insert(s.stood.end(), s.given.begin(), s.given.end());
  }
  s.given.clear();
  if (!out_of_step) return;
  if (s.fd >= 0) ::shutdown(s.fd, SHUT_RDWR);
  s.key.clear();
  out_of_step_keys_.insert(s.origin);
  slipped_at_[s.origin] = last_answer_;
}

// The connection is gone: the answers that stood on it stand for good.
void Ledger::let_go(Socket& s) {
  if (!s.stood.empty()) findings_.push_back({s.origin, std::exchange(s.stood, {}), false});
}

void Ledger::let_go_all() {
  for (auto* list : {&sockets_, &closed_under_transfer_, &held_open_})
    for (Socket& s : *list) {
      let_go(s);
      s.paged_end = -1;
    }
  for (auto& [origin, answers] : unproven_)
    if (!answers.empty()) findings_.push_back({origin, std::move(answers), false});
  unproven_.clear();
}

// A connection that ended with an answer that closed it, and that nothing
// showed in step or out of it: its answers are unproven. They stand at the
// end of the run of fetches, unless a slip of its origin is seen first.
void Ledger::unprove(Socket& s) {
  auto& u = unproven_[s.origin];
  u.insert(u.end(), s.stood.begin(), s.stood.end());
  u.insert(u.end(), s.given.begin(), s.given.end());
  s.stood.clear();
  s.given.clear();
}

std::vector<Ledger::Finding> Ledger::take_findings() { return std::exchange(findings_, {}); }

void Ledger::opened(int fd) {
  std::erase_if(sockets_, [fd](const Socket& s) { return s.fd == fd; });
  Socket s;
  s.fd = fd;
  s.id = ++last_socket_id_;
  sockets_.push_back(std::move(s));
}

bool Ledger::closed(int fd) {
  bool held = false;
  for (Socket& s : sockets_) {
    if (s.fd != fd) continue;
    s.ssl = nullptr;
    if (s.busy > 0) {
      // Closed under a transfer: libcurl found bytes past its answer's end,
      // or the answer or its failure ends the connection. The end of that
      // transfer tells (after), from what the socket holds now and its
      // round trip. Its socket stays open until then.
      s.bytes_left = waiting_on(fd, &s.reset, s.origin.starts_with("https://")) == Waiting::kBytes;
      s.rtt = round_trip_(fd);
      closed_under_transfer_.push_back(std::move(s));
      held = true;
      while (closed_under_transfer_.size() > UNDER_TRANSFER_MAX) {
        settle(closed_under_transfer_.front(), false);
        let_go(closed_under_transfer_.front());
        ::close(closed_under_transfer_.front().fd);
        closed_under_transfer_.erase(closed_under_transfer_.begin());
      }
    } else if (const Waiting w = waiting(s);
               (s.comparing && w != Waiting::kBytes) ||
               (w == Waiting::kNothing && (!s.given.empty() || s.end_unheard) &&
                time::monotonic() - s.last_end < std::min(late_window(s.origin), LATE_MAX))) {
      // Its answers' late answer may still come: the socket stays open
      // until it shows, or its time passes (settle_held).
      s.key.clear();
      held_open_.push_back(std::move(s));
      held = true;
    } else {
      // Bytes left unread on a connection closed idle were sent by nobody's
      // request.
      settle(s, w == Waiting::kBytes);
      let_go(s);
    }
  }
  std::erase_if(sockets_, [fd](const Socket& s) { return s.fd == fd; });
  return held;
}

// Settles the held sockets (all of them with `now`) that showed something
// or whose time passed, and closes them; whether any is left.
bool Ledger::settle_held(bool now) {
  for (auto it = held_open_.begin(); it != held_open_.end();) {
    // The end of its last request judges it first (after).
    if (it->end_unheard && !now) {
      ++it;
      continue;
    }
    const Waiting w = waiting(*it);
    // One whose last answer is being compared waits for that, unless bytes
    // came (a late answer: out of step whatever the comparison shows).
    const bool comparing = it->comparing && w != Waiting::kBytes;
    if (!now && (comparing || (w == Waiting::kNothing && !it->reset &&
                               time::monotonic() - it->last_end < std::min(late_window(it->origin), LATE_MAX)))) {
      ++it;
      continue;
    }
    it->comparing = 0;
    // Bytes behind its last answer put it out of step; quiet, an answer
    // that closed it and was not compared leaves its answers unproven.
    if (w != Waiting::kBytes && it->closed_by_answer) unprove(*it);
    else settle(*it, w == Waiting::kBytes);
    let_go(*it);
    ::close(it->fd);
    it = held_open_.erase(it);
  }
  return !held_open_.empty();
}

// A kept HTTP/1.x connection with bytes waiting (an answer nobody asked for)
// would hand them to this request as its answer: the request is refused,
// which closes that connection, and asked again on a new one; the
// connection is out of step, so the answers it gave are not to be trusted.
// One its server closed, or that brought a notice, is refused the same way,
// its answers standing. So is one idle past the time its server keeps it
// (its Keep-Alive timeout, else detail::kReuseIdle), or past the idle its origin's
// connections were seen to survive once one died idle, which may be gone
// without a word. A request that goes alone on a kept connection gets a
// wait for its answer to begin. A connection this ledger did not make
// (another client's, on the same loop) is refused too.
Ledger::Go Ledger::before(Turn& p, const End& local, const End& peer, bool made, void* tls) {
  Go go;
  p.socket = 0;
  Socket* s = socket_of(local, peer);
  if (!s) {
    go.refused = !made;
    return go;
  }
  if (tls) s->ssl = static_cast<SSL*>(tls);
  // Bytes on a new connection before its first request went out were sent
  // before anything was asked: whatever it answers would be taken from
  // them. It is out of step, and the request goes on another.
  if (made && s->turn == 0 && !speaks_h2(s->ssl)) {
    if (const Waiting w = waiting(*s); w == Waiting::kBytes || w == Waiting::kNotice) {
      s->origin = p.key;
      settle(*s, true);
      go.refused = true;
      go.spoke_first = true;
      return go;
    }
  }
  p.socket = s->id;
  p.idle = 0;
  // A connection made for one request alone carries no other (the server
  // closes it, or libcurl as it prunes its idle connections: a server that
  // closes first leaves no port of ours waiting). Nor does one that carried
  // its last request (libcurl may hand it on before the end of that
  // request's transfer is heard).
  const bool last_carried = s->retired || (s->http1 && s->turn >= kMaxAnswers);
  if (!made && last_carried && s->busy > 0) {
    // Its last request ended (libcurl hands on only a connection done with
    // its answer), though the loop has not heard yet: the close that the
    // refusal brings is an idle one, its socket held for that end to judge
    // and number the answer (after) and for a late answer.
    s->busy = 0;
    s->end_unheard = true;
    s->last_end = time::monotonic();
  }
  if (!made && (s->single || p.single || last_carried || out_of_step(p.key))) {
    s->key.clear();
    go.refused = true;
    return go;
  }
  if (!made && s->http1) {
    if (const Waiting w = waiting(*s); w != Waiting::kNothing) {
      settle(*s, w == Waiting::kBytes);
      s->key.clear();
      go.refused = true;
      return go;
    }
    // A transfer counted on it whose end the loop has not heard yet ended
    // just now: libcurl hands on only a connection done with its answer.
    p.idle = s->busy > 0 ? 0.0 : time::monotonic() - s->last_end;
    const auto seen = idle_seen_.find(p.key);
    const double within = seen == idle_seen_.end() ? s->keep_for : seen->second.reuse_within().value_or(s->keep_for);
    if (p.idle > std::min(s->keep_for, within)) {
      s->key.clear();
      go.refused = true;
      return go;
    }
  }
  // HTTP/1.x carries one request at a time: whoever is still counted on it
  // has ended, though the loop may not have heard of it yet.
  if (!made && s->http1) s->busy = 0;
  if (!made && s->busy == 0) {
    go.answer_wait = std::max(detail::kReuseAnswerWait, 4 * slowest(p.key));
    const auto seen = idle_seen_.find(p.key);
    const double survived = seen == idle_seen_.end() ? 0.0 : seen->second.survived;
    // Once one of the origin's connections died after an idle, any idle
    // longer than every one seen to survive is untried.
    const bool died_before = seen != idle_seen_.end() && seen->second.died;
    if (s->http1 && p.idle > (died_before ? survived : std::max(survived, UNTRIED_IDLE)))
      go.answer_wait = std::min(*go.answer_wait, std::max(UNTRIED_WAIT, 3 * slowest(p.key)));
  }
  ++s->busy;
  p.turn = ++s->turn;
  s->key = p.key;
  s->origin = p.key;
  s->single = s->single || p.single;
  p.on_it = true;
  return go;
}

// What the head says of its connection holds from now on, before the end
// of the transfer is heard (libcurl may hand the connection to the next
// transfer first, whose look before it goes out must know it for HTTP/1.x).
void Ledger::head(const Turn& p, bool http1) {
  Socket* s = socket_by_id(p.socket);
  if (!s || s->turn != p.turn) return;
  s->http1 = http1;
  s->answered = true;
}

// Only round trips of 10 ms or more are judged (on loopback and near links
// a busy machine's own delays weigh more). The round trip is the kernel's
// least one seen on the connection (its handshake's, as a rule), which no
// sound answer can beat (and which follows a path whose round trip
// changes); a tenth of it and 2 ms are left for the moves of the kernel's
// samples.
bool Ledger::sooner_than_round_trip(double first_byte, double rtt) const {
  return rtt >= 0.01 && first_byte < 0.9 * rtt - 0.002;
}

// An answer that ends exactly on a kept HTTP/1.x connection leaves nothing
// behind on a connection in step: bytes past its end (read by libcurl
// already, which then closed the connection, or waiting on the socket), or
// a first byte sooner than the round trip, put the connection out of step.
// The first answer of a connection cannot be another request's; a later
// one is given a number, so that what its connection shows later can still
// take it back.
Ledger::Verdict Ledger::after(Turn& p, const Ended& e) {
  Verdict v;
  p.first_slipped = false;
  if (e.head_done) {
    ++answers_seen_[p.key];
    answered_keys_.insert(p.key);
    double& slowest = slowest_answers_[p.key];
    slowest = std::max(slowest, e.first_byte);
  }
  if (!e.reused && e.began && e.handshake > 0) handshakes_[p.key] = e.handshake;
  // A kept connection that carried the next answer after its idle, or that
  // died under a request after it: the idle its origin's connections
  // survive.
  if (e.reused && p.socket != 0) {
    IdleSeen& seen = idle_seen_[p.key];
    if (e.began && !e.died) {
      seen.survived = std::max(seen.survived, p.idle);
      // One that died after as long an idle died of something else.
      if (seen.died && *seen.died <= seen.survived) seen.died.reset();
    } else if (e.died && p.idle > seen.survived) {
      // The idle its connections survive lies between the longest that
      // survived and the shortest that died: they are reused within the
      // middle of the two (a connection that died during a long first wait,
      // a crawl's start probes, does not leave every later connection to
      // carry one request), and each answer or death between moves it.
      seen.died = std::min(seen.died.value_or(p.idle), p.idle);
    }
  }
  Socket* s = socket_by_id(p.socket);
  std::optional<Socket> closed;
  if (!s && p.socket != 0) {
    auto& under = closed_under_transfer_;
    const auto it = std::find_if(under.begin(), under.end(), [&](const Socket& x) { return x.id == p.socket; });
    if (it != under.end() && it->turn == p.turn) {
      closed = std::move(*it);
      under.erase(it);
      s = &*closed;
    } else if (it != under.end()) {
      s = &*it;  // closed under a later transfer, whose end tells why
    } else if (Socket* h = held_by_id(p.socket); h && h->turn == p.turn) {
      // Closed idle after its last request before this, that request's, end
      // was heard: held open, it is judged as if kept.
      h->end_unheard = false;
      s = h;
    }
  }
  // The last transfer to go out on the connection, or an earlier one whose
  // end is heard only now, its connection carrying the next request
  // (HTTP/1.x: that request's look before it went out found nothing
  // waiting behind this answer). Only the last reads the socket.
  const bool latest = s && s->turn == p.turn;
  if (s && p.on_it && s->busy > 0 && (latest || !s->http1)) --s->busy;
  p.on_it = false;
  if (!s) return v;
  if (latest) {
    s->last_end = time::monotonic();
    if (!p.number_first) s->paged_end = s->last_end;
    if (e.head_done) {
      s->http1 = e.http1;
      s->answered = true;
      s->keep_for = e.keep_alive.value_or(detail::kReuseIdle);
    }
  }
  if (closed) {
    // libcurl closed the connection under an answer that ended exactly and
    // kept it: it found bytes past that answer's end. An answer that closes
    // its connection is judged as any other: by the bytes waiting past it
    // and by how soon it began, never by the close itself (a server that
    // ends its connections after so many requests says so by closing), nor
    // by a reset after it (a sound server may reset once it closed).
    const bool plain = s->origin.starts_with("http://");
    const bool excess = e.ok && e.http1 && !e.truncated &&
                        (!e.closes || s->bytes_left || e.leftover ||
                         (e.reused && sooner_than_round_trip(e.first_byte, s->rtt)));
    // Its last answer, itself no first answer: nothing is behind it to tell
    // whether it is its request's. It may be asked again to compare; its
    // plain socket is held for bytes behind it meanwhile, and without a
    // comparison its connection's answers are unproven (unprove).
    const bool last = !excess && e.ok && e.reused && e.http1 && e.closes && !e.truncated && s->fd >= 0;
    if (last) {
      v.answer = ++last_answer_;
      s->given.push_back(v.answer);
      v.compare = may_compare(p.key) && !p.number_first;
      if (v.compare) ++compares_asked_[p.key];
      if (plain || v.compare) {
        s->comparing = v.compare ? v.answer : 0;
        s->closed_by_answer = !v.compare;
        held_open_.push_back(std::move(*s));
        return v;
      }
      unprove(*s);
      let_go(*s);
      if (s->fd >= 0) ::close(s->fd);
      return v;
    }
    settle(*s, excess);
    let_go(*s);
    if (s->fd >= 0) ::close(s->fd);
    p.first_slipped = excess && !e.reused;
    if (excess && e.reused) v.step = Step::kAskAgain;
    return v;
  }
  if (!e.ok || !e.http1 || e.truncated) return v;
  // Bytes past a chunked answer's last chunk in the read of that chunk
  // (libcurl dropped them), bytes waiting past the answer, or an answer
  // that began sooner than the round trip allows.
  const Waiting w = latest ? waiting(*s) : Waiting::kNothing;
  if (e.leftover || w == Waiting::kBytes || (e.reused && sooner_than_round_trip(e.first_byte, round_trip_(s->fd)))) {
    settle(*s, true);
    p.first_slipped = !e.reused;
    if (e.reused) v.step = Step::kAskAgain;
    return v;
  }
  // An answer that closed it, or the server closed it after an answer that
  // ended exactly: its last answer, when it came on a kept connection, is
  // asked again to compare, or its connection's answers are unproven.
  if (e.closes || w == Waiting::kEnd) {
    if (e.reused && latest && !p.number_first) {
      v.answer = ++last_answer_;
      s->given.push_back(v.answer);
      s->key.clear();
      if (may_compare(p.key)) {
        v.compare = true;
        ++compares_asked_[p.key];
        s->comparing = v.answer;
      } else {
        unprove(*s);
      }
      return v;
    }
    settle(*s, false);
    return v;
  }
  // A page's first answer is numbered as the later ones: bytes that follow
  // it unasked put its connection out of step from its first answer.
  if (e.reused || (p.turn == 1 && (p.number_first || number_first_all_))) {
    v.answer = ++last_answer_;
    s->given.push_back(v.answer);
    if (!e.reused) {
      s->first_answer = v.answer;
      s->first_wait = std::min(late_window(p.key), std::max(FIRST_WAIT_MIN, 2 * e.handshake));
    }
  }
  // Its last answer: no request takes it from now on (before).
  if (latest && s->http1 && s->turn >= kMaxAnswers) {
    s->retired = true;
    s->key.clear();
  }
  return v;
}

bool Ledger::may_compare(const std::string& key) const {
  if (!compare_last_) return false;
  const auto seen = answers_seen_.find(key);
  // Counted as they are asked: four workers may ask at once.
  const auto asked = compares_asked_.find(key);
  const long n = asked == compares_asked_.end() ? 0 : asked->second;
  // The share of the answers other than the checks themselves, whole.
  const long others = (seen == answers_seen_.end() ? 0 : seen->second) - n;
  return n < COMPARE_FREE + static_cast<long>(COMPARE_SHARE * static_cast<double>(others));
}

bool Ledger::comparing(long answer) const {
  if (answer == 0) return false;
  for (const auto* list : {&sockets_, &held_open_, &closed_under_transfer_})
    for (const Socket& s : *list)
      if (s.comparing == answer) return true;
  return false;
}

void Ledger::compared(long answer, bool agree) {
  for (auto* list : {&sockets_, &held_open_, &closed_under_transfer_})
    for (Socket& s : *list) {
      if (s.comparing != answer || answer == 0) continue;
      s.comparing = 0;
      if (!agree) settle(s, true);
      return;
    }
}

bool Ledger::watch() {
  bool more = false;
  for (Socket& s : sockets_) {
    if (s.given.empty()) continue;
    if (s.busy > 0) {
      more = true;
      continue;
    }
    // A connection that carried its last request and showed nothing for a
    // late answer's time is in step: its answers stand.
    if (const Waiting w = waiting(s); w != Waiting::kNothing || (s.retired && quiet_past(s))) {
      settle(s, w == Waiting::kBytes);
      // It carries no request again: what stood on it stands for good.
      if (s.retired) let_go(s);
    } else {
      more = true;
    }
  }
  if (settle_held(false)) more = true;
  return more;
}

double Ledger::look_over_until() const {
  double until = time::monotonic();
  for (auto* list : {&sockets_, &held_open_})
    for (const Socket& s : *list) {
      // A connection's first answer used at once (no page's since the last
      // look over) was waited on as it came for the time its first answer
      // is (in_doubt): the look over waits no longer for it.
      const bool first_at_once = s.paged_end < 0 && s.given.size() == 1 && s.given.front() == s.first_answer;
      if (!s.given.empty()) until = std::max(until, s.last_end + (first_at_once ? s.first_wait : late_window(s.origin)));
      if (s.http1 && s.paged_end >= 0 && s.turn >= 2 && s.busy == 0 && (!s.key.empty() || list == &held_open_))
        until = std::max(until, s.paged_end + std::clamp(1.5 * slowest(s.origin), END_WAIT_MIN, END_WAIT_MAX));
    }
  return std::min(until, time::monotonic() + LOOK_OVER_MAX);
}

bool Ledger::look() {
  bool left = false;
  for (Socket& s : sockets_) {
    if (s.busy > 0 || !s.named) continue;
    const Waiting w = waiting(s);
    if (w != Waiting::kNothing || quiet_past(s)) settle(s, w == Waiting::kBytes);
    else left = left || !s.given.empty();
  }
  if (settle_held(false)) left = true;
  return left;
}

void Ledger::settle_all_held() { settle_held(true); }

void Ledger::close_idle() {
  for (Socket& s : sockets_) {
    if (s.busy > 0 || !s.named) continue;
    // Still the connection it was (both its ends), never another socket
    // that took the number.
    if (ends_of(s.fd) != std::optional(std::pair{s.local, s.peer})) continue;
    // Bytes nobody asked for, unread as it is closed.
    settle(s, waiting(s) == Waiting::kBytes);
    ::shutdown(s.fd, SHUT_RDWR);
    s.key.clear();
  }
  settle_held(true);
}

// A connection one answer late has this request's own answer still to
// come: the wait lasts as long as the server took at most to begin an
// answer after the request went out, and half as long again.
bool Ledger::in_doubt(const std::string& key, const std::vector<std::pair<long, long>>& given) {
  double until = time::monotonic();
  for (const auto& [answer, id] : given)
    if (const Socket* s = kept_or_held(id))
      until = std::max(until, s->last_end + (answer == s->first_answer ? s->first_wait : late_window(key)));
  until = std::min(until, time::monotonic() + SETTLE_MAX);
  // A slip of the origin seen after one of these answers was given may be
  // its connection's (which libcurl may have closed since): in doubt.
  // Answers given after it are judged by their own connections.
  auto slipped_since = [&] {
    const auto it = slipped_at_.find(key);
    return it != slipped_at_.end() &&
           std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first <= it->second; });
  };
  for (;;) {
    std::vector<pollfd> open;
    if (slipped_since()) return true;
    for (const auto& [answer, id] : given) {
      // Kept, or closed and held open for a late answer (a connection that
      // carried its last request).
      Socket* s = kept_or_held(id);
      // Gone (its close settled it), settled, or carrying another request.
      if (!s || s->busy > 0 || std::find(s->given.begin(), s->given.end(), answer) == s->given.end()) continue;
      if (const Waiting w = waiting(*s); w != Waiting::kNothing) settle(*s, w == Waiting::kBytes);
      else open.push_back({s->fd, POLLIN, 0});
    }
    if (slipped_since()) return true;
    const double left = until - time::monotonic();
    if (open.empty() || left <= 0) return false;
    ::poll(open.data(), open.size(), static_cast<int>(std::ceil(std::min(left, 0.05) * 1000)));
  }
}

std::optional<double> Ledger::IdleSeen::reuse_within() const {
  if (!died) return std::nullopt;
  return std::max(survived, (survived + *died) / 2);
}

bool Ledger::free_connection(const std::string& key, bool wants_h2, int pending) const {
  int idle = -pending;
  for (const Socket& s : sockets_) {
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

}  // namespace core::http
