/*
 * An HTTP server scripted by handlers. One acceptor thread polls the listener and a wake pipe and
 * gives each connection its own thread, which does a TLS handshake if the server has a
 * certificate, runs a greeting if one is set, and then loops: read a request, log it, pick a
 * handler by path, run it, and go on while the connection is kept. Settings, the log and the set
 * of open sockets are shared under one mutex; handlers are copied out and run without it. The
 * destructor ends the acceptor first, then joins the connection threads.
 */
#include "tests/farm/test_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/json.h"
#include "core/time.h"
#include "tests/farm/net.h"

namespace vekra_test::farm {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string head_text(int status, const core::http::Headers& headers) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& f : headers) h += f.name + ": " + f.value + "\r\n";
  return h + "\r\n";
}

// Reads up to n bytes of a connection, through TLS when ssl is set; <= 0
// when the client closed or failed.
ssize_t receive(int fd, SSL* ssl, char* buf, std::size_t n) {
  if (!ssl) return recv(fd, buf, n, 0);
  return SSL_read(ssl, buf, static_cast<int>(n));
}

// Reads one request head and body from fd; `buf` keeps bytes of the next
// request. False when the client closed or sent something unusable.
bool read_request(int fd, SSL* ssl, std::string& buf, RecordedRequest& r) {
  std::size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each read, so a head without an end is given up once more than 65536 bytes
    // are held.
    if (buf.size() > (1 << 16)) return false;
    char tmp[8192];
    ssize_t n = receive(fd, ssl, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
  std::string head = buf.substr(0, end);
  buf.erase(0, end + 4);
  std::size_t eol = head.find("\r\n");
  std::string line = head.substr(0, eol);
  // The first and last spaces frame the target: in "GET /a?b=1 HTTP/1.1" they are at 3 and 10,
  // giving the target "/a?b=1", the path "/a" and the query "b=1". A line with one space or none
  // is refused.
  std::size_t s1 = line.find(' '), s2 = line.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return false;
  r.method = line.substr(0, s1);
  r.target = line.substr(s1 + 1, s2 - s1 - 1);
  std::size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
  std::size_t pos = eol == std::string::npos ? head.size() : eol + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string f = head.substr(pos, e - pos);
    pos = e + 2;
    std::size_t colon = f.find(':');
    if (colon == std::string::npos) continue;
    std::size_t v = f.find_first_not_of(" \t", colon + 1);
    r.headers.add(f.substr(0, colon), v == std::string::npos ? "" : f.substr(v));
  }
  std::size_t length = 0;
  if (auto cl = r.headers.get("Content-Length")) length = std::stoul(*cl);
  while (buf.size() < length) {
    char tmp[8192];
    ssize_t n = receive(fd, ssl, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
  r.body = buf.substr(0, length);
  buf.erase(0, length);
  return true;
}

}  // namespace

struct TestServer::Impl {
  SSL_CTX* ctx = nullptr;  // set for a TLS server
  int listen_fd = -1;
  int port = 0;
  int wake[2] = {-1, -1};
  std::thread acceptor;
  // Guards the members below that change while threads run; the destructor reads `threads` without
  // it only after the acceptor, which alone changes that map, has ended.
  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, Handler> routes;
  Handler fallback;
  std::vector<RecordedRequest> log;
  bool log_bodies = true;
  // Connection threads by connection id; those that ended are joined when
  // the next connection comes, so a long benchmark's many short
  // connections never pile up as unjoined threads.
  std::map<int, std::thread> threads;
  std::vector<int> ended;
  // Sockets of live connections, for the destructor to shut down. A socket leaves the set and is
  // closed under one hold of `mu`, so a number the system has reused is not shut down by mistake.
  std::set<int> fds;
  int connections = 0;
  std::chrono::milliseconds idle_after{0};  // idle_close: 0 = never
  std::string idle_notice;
  Handler greeting;  // on_connect
};

TestServer::TestServer(const CertFiles& tls) : impl_(std::make_unique<Impl>()) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, tls.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ctx) SSL_CTX_free(ctx);
    throw std::runtime_error("the test server cannot use the certificate " + tls.cert.string());
  }
  impl_->ctx = ctx;
  start();
}

TestServer::TestServer() : impl_(std::make_unique<Impl>()) { start(); }

void TestServer::start() {
  impl_->listen_fd = listen_loopback(impl_->port);
  // Close-on-exec keeps the pipe, like the accepted sockets, out of programs the tests start; an
  // inherited copy would hold a connection open after its close here.
  if (pipe2(impl_->wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  impl_->acceptor = std::thread([this] {
    Impl& m = *impl_;
    for (;;) {
      pollfd p[2] = {{m.listen_fd, POLLIN, 0}, {m.wake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      int fd = accept4(m.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(m.mu);
      // The destructor may have set this after the accept; its pass over fds is then over and has
      // missed this socket.
      if (m.stopping) {
        ::close(fd);
        return;
      }
      m.fds.insert(fd);
      for (int done : m.ended) {
        auto it = m.threads.find(done);
        if (it == m.threads.end()) continue;
        // Joining while holding `mu` cannot deadlock: the thread lists its id as its last use of
        // the lock, and must have released it for this thread to hold it.
        it->second.join();
        m.threads.erase(it);
      }
      m.ended.clear();
      int id = ++m.connections;
      m.threads.emplace(id, std::thread([this, fd, id] {
                          serve(fd, id);
                          std::lock_guard l(impl_->mu);
                          impl_->ended.push_back(id);
                        }));
    }
  });
}

void TestServer::serve(int fd, int id) {
  Impl& s = *impl_;
  SSL* ssl = nullptr;
  // Frees the TLS state but leaves the socket open, as SSL_set_fd does not hand over ownership. A
  // second call does nothing.
  auto end_tls = [&] {
    if (!ssl) return;
    SSL_free(ssl);
    ssl = nullptr;
    ERR_clear_error();
  };
  if (s.ctx) {
    // A TLS write to a client that left raises SIGPIPE in the writing
    // thread: keep it blocked here, the write then just fails.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    ssl = SSL_new(s.ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      end_tls();
      std::lock_guard l(s.mu);
      s.fds.erase(fd);
      ::close(fd);
      return;
    }
  }
  Handler greeting;
  {
    std::lock_guard l(s.mu);
    // Copied so that it runs without the lock, which pause(), hold() and reset() take themselves.
    greeting = s.greeting;
  }
  if (greeting) {
    RecordedRequest none;
    none.connection = id;
    Exchange ex(*this, fd, ssl, std::move(none));
    greeting(ex);
  }
  std::string buf;
  for (bool served = false;; served = true) {
    std::chrono::milliseconds idle_after{0};
    std::string notice;
    {
      std::lock_guard l(s.mu);
      idle_after = s.idle_after;
      notice = s.idle_notice;
    }
    // A kept connection idle too long is ended by the server.
    if (served && idle_after.count() > 0 && buf.empty() && (!ssl || SSL_pending(ssl) == 0)) {
      pollfd w{fd, POLLIN, 0};
      if (::poll(&w, 1, static_cast<int>(idle_after.count())) == 0) {
        Exchange ex(*this, fd, ssl, RecordedRequest{});
        if (!notice.empty()) ex.send(notice);
        break;
      }
    }
    RecordedRequest r;
    if (!read_request(fd, ssl, buf, r)) break;
    r.connection = id;
    r.at = core::time::monotonic();
    Handler h;
    {
      std::lock_guard l(s.mu);
      // Logged before the handler runs, so a client that has its answer finds its request in the
      // log.
      s.log.push_back(r);
      // Empties only the log's copy and frees its memory; r keeps the body for the handler.
      if (!s.log_bodies) std::string().swap(s.log.back().body);
      auto it = s.routes.find(r.path);
      if (it != s.routes.end()) h = it->second;
      else h = s.fallback;
    }
    bool client_close = r.headers.get("Connection").value_or("") == "close";
    Exchange ex(*this, fd, ssl, std::move(r));
    // Set before the handler runs so that respond() can announce the close in its headers.
    if (client_close) ex.close_after();
    try {
      if (h) h(ex);
      else ex.respond(404, "not found", {{"Content-Type", "text/plain"}});
    } catch (const std::exception& e) {
      ex.respond(500, e.what(), {{"Content-Type", "text/plain"}});
      ex.close_after();
    }
    // reset() has closed the socket and its number may already belong to another connection, so
    // the shutdown, erase and close below must not run.
    if (ex.was_reset_) {
      end_tls();
      return;
    }
    if (!ex.keep_alive_) break;
  }
  if (ssl) SSL_shutdown(ssl);
  end_tls();
  std::lock_guard l(s.mu);
  s.fds.erase(fd);
  ::close(fd);
}

TestServer::~TestServer() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mu);
    m.stopping = true;
    // Only shut down, not closed: this wakes threads blocked in a read, and each then closes its
    // own socket in serve().
    for (int fd : m.fds) shutdown(fd, SHUT_RDWR);
  }
  // Wakes handlers in pause() and hold(), whose conditions now see `stopping`.
  m.cv.notify_all();
  (void)!write(m.wake[1], "x", 1);
  m.acceptor.join();
  // No new threads start once the acceptor has ended.
  for (auto& [id, t] : m.threads) t.join();
  ::close(m.listen_fd);
  ::close(m.wake[0]);
  ::close(m.wake[1]);
  if (m.ctx) SSL_CTX_free(m.ctx);
}

bool TestServer::tls() const { return impl_->ctx != nullptr; }

int TestServer::port() const { return impl_->port; }

std::string TestServer::url(std::string_view host, std::string_view path) const {
  return (tls() ? "https://" : "http://") + std::string(host) + ":" + std::to_string(impl_->port) + std::string(path);
}

void TestServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[path] = std::move(handler);
}

void TestServer::on_connect(Handler greeting) {
  std::lock_guard l(impl_->mu);
  impl_->greeting = std::move(greeting);
}

void TestServer::idle_close(std::chrono::milliseconds after, std::string notice) {
  std::lock_guard lock(impl_->mu);
  impl_->idle_after = after;
  impl_->idle_notice = std::move(notice);
}

void TestServer::log_bodies(bool keep) {
  std::lock_guard lock(impl_->mu);
  impl_->log_bodies = keep;
}

void TestServer::otherwise(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<RecordedRequest> TestServer::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}

int TestServer::hits(std::string_view path) const { return static_cast<int>(requests(path).size()); }

void Exchange::respond(int status, std::string_view body, const core::http::Headers& headers) {
  core::http::Headers h = headers;
  // A Content-Length given by the caller stays even if it differs from the body, so a handler can
  // promise more or less than it sends. A HEAD request gets the length but no body.
  if (!h.has("Content-Length")) h.add("Content-Length", std::to_string(body.size()));
  if (!keep_alive_) h.add("Connection", "close");
  send(head_text(status, h));
  if (req_.method != "HEAD") send(body);
}

void Exchange::send_head(int status, const core::http::Headers& headers) {
  core::http::Headers h = headers;
  if (!h.has("Content-Length")) {
    // Without a length only the end of the connection marks the end of the body.
    keep_alive_ = false;
    h.add("Connection", "close");
  }
  send(head_text(status, h));
}

bool Exchange::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ssl_ ? SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size()))
                     : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      keep_alive_ = false;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Exchange::pause(std::chrono::milliseconds d) {
  auto& m = *server_.impl_;
  std::unique_lock lock(m.mu);
  // wait_for gives the condition's value: false after the full time, which returns true here, and
  // true as soon as the server stops.
  return !m.cv.wait_for(lock, d, [&] { return m.stopping; });
}

void Exchange::hold() {
  auto& m = *server_.impl_;
  std::unique_lock lock(m.mu);
  m.cv.wait(lock, [&] { return m.stopping; });
  keep_alive_ = false;
}

void Exchange::reset() {
  // SO_LINGER with a zero time makes close() send RST instead of FIN.
  linger l{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  auto& m = *server_.impl_;
  std::lock_guard lock(m.mu);
  m.fds.erase(fd_);
  ::close(fd_);
  // Tells serve() that the socket is gone; the handler must send nothing after this.
  was_reset_ = true;
  keep_alive_ = false;
}

std::string gzip_zeros(std::size_t n) {
  z_stream z{};
  // 15 is the largest window and the added 16 asks zlib for a gzip header and trailer instead of
  // its own.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib deflateInit2 failed");
  static const std::string zeros(1 << 16, '\0');
  std::string out;
  char buf[1 << 14];
  std::size_t left = n;
  int flush;
  do {
    std::size_t take = std::min(left, zeros.size());
    left -= take;
    // For n = 100000 the chunks are 65536 with Z_NO_FLUSH and 34464 with Z_FINISH. For n = 0 the
    // first round finishes at once and yields a valid empty stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(take);
    // A full output buffer means deflate may hold more, so it is called again; it moves next_in
    // and avail_in on by itself.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

namespace handlers {

Handler status(int code, std::string body, Headers headers) {
  return [=](Exchange& ex) { ex.respond(code, body, headers); };
}

Handler sequence(std::vector<Handler> steps) {
  if (steps.empty()) throw std::invalid_argument("a sequence needs at least one step");
  // Shared, because serve() copies the handler for each request: a plain captured counter would
  // start again in each copy.
  auto count = std::make_shared<std::size_t>(0);
  auto mu = std::make_shared<std::mutex>();
  return [=](Exchange& ex) {
    std::size_t i;
    {
      std::lock_guard lock(*mu);
      // Two steps give 0, 1, 1 and so on. The lock is released before the step runs, so a slow
      // step does not hold up other connections.
      i = std::min((*count)++, steps.size() - 1);
    }
    steps[i](ex);
  };
}

Handler redirect(int code, std::string location) {
  return [=](Exchange& ex) { ex.respond(code, "", {{"Location", location}}); };
}

Handler retry_after(int code, std::string seconds) {
  return [=](Exchange& ex) {
    ex.respond(code, "try again later", {{"Retry-After", seconds}, {"Content-Type", "text/plain"}});
  };
}

Handler echo_headers() {
  return [](Exchange& ex) {
    core::Json j = core::Json::object();
    for (const auto& h : ex.request().headers) j[h.name].push_back(h.value);
    ex.respond(200, core::json::dumps(j), {{"Content-Type", "application/json"}});
  };
}

Handler trickle(std::string body, std::size_t piece, std::chrono::milliseconds gap) {
  return [=](Exchange& ex) {
    ex.send_head(200, {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(body.size())}});
    // `piece` must be above 0 or i would not advance. Ten bytes in pieces of 4 go out as 4, 4 and
    // 2, with two gaps.
    for (std::size_t i = 0; i < body.size(); i += piece) {
      if (i > 0 && !ex.pause(gap)) return;
      if (!ex.send(std::string_view(body).substr(i, piece))) return;
    }
  };
}

Handler stall(std::string first_part, std::size_t declared) {
  return [=](Exchange& ex) {
    ex.send_head(200, {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(declared)}});
    ex.send(first_part);
    ex.hold();
  };
}

Handler reset(std::string first_part) {
  return [=](Exchange& ex) {
    if (!first_part.empty()) {
      // Promises four times what is sent, so the client can tell the body was cut: 100 bytes go
      // out under a length of 400.
      ex.send_head(200, {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(first_part.size() * 4)}});
      ex.send(first_part);
      // A reset can make the client's system throw away bytes not yet read, so they get time to
      // arrive first.
      ex.pause(std::chrono::milliseconds(50));
    }
    ex.reset();
  };
}

Handler raw(std::string bytes) {
  return [=](Exchange& ex) {
    ex.close_after();
    ex.send(bytes);
  };
}

Handler challenge() {
  return [](Exchange& ex) {
    ex.respond(403,
               "<!DOCTYPE html><html><head><title>Just a moment...</title></head>"
               "<body><div id=\"challenge\">Checking your browser before accessing the site.</div>"
               "<script src=\"/cdn-cgi/challenge-platform/h/b/orchestrate/jsch/v1\"></script></body></html>",
               {{"Content-Type", "text/html; charset=UTF-8"}, {"cf-mitigated", "challenge"}, {"Server", "cloudflare"}});
  };
}

Handler gzip_bomb(std::size_t inflated) {
  // Compressed once, when the handler is made; its copies share the string through the pointer.
  auto body = std::make_shared<std::string>(gzip_zeros(inflated));
  return [=](Exchange& ex) {
    ex.respond(200, *body, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}});
  };
}

}  // namespace handlers

}  // namespace vekra_test::farm
