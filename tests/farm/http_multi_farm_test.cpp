// core::http::Client on the event loop against the farm: concurrent
// requests multiplexed over one HTTP/2 connection, the HTTP/1.1 and no-ALPN
// connection choices, body plans (kept, hashed only, capped early and on
// decoded bytes), one hop only, and failures by kind.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/fs.h"
#include "core/http_multi.h"
#include "core/loop.h"
#include "tests/farm/farm.h"
#include "tests/farm/net.h"
#include "tests/farm/relay.h"
#include "tests/support/test_env.h"

namespace http = core::http;
using namespace vekra_test::farm;
using namespace std::chrono_literals;

namespace {

http::Request one_hop(const Farm& farm, const std::string& url) {
  http::Request req = farm.get(url);
  req.follow_redirects = false;
  return req;
}

// The kind of the error a fetch ends with, or "no error".
std::string kind_of(core::Loop& loop, http::Client& client, http::Request req, http::Planner plan = {}) {
  auto run = [&]() -> core::Task<std::string> {
    try {
      co_await client.fetch(std::move(req), std::move(plan));
    } catch (const core::Error& e) {
      co_return e.kind();
    }
    co_return std::string("no error");
  };
  return loop.run(run());
}

FarmOptions server_only() {
  FarmOptions o;
  o.nginx = false;
  return o;
}

// What a client's on_settled tells of its numbered answers: the paths of
// those taken back, and how many stand.
struct Settled {
  std::map<long, std::string> numbered;  // answer number: the path it answered
  std::set<std::string> taken_back;
  long standing = 0;
  explicit Settled(http::Client& client) {
    client.on_settled([this](const std::vector<long>& answers, bool out_of_step) {
      for (long a : answers) {
        if (out_of_step) taken_back.insert(numbered.at(a));
        else ++standing;
      }
    });
  }
  Settled(const Settled&) = delete;
  Settled& operator=(const Settled&) = delete;
};

// A TCP listener on a loopback address and port (0: a free one) that hands
// each connection to `serve` on a thread of its own, which ends it. stop()
// (and the destructor) stops listening; the destructor joins the threads.
class Listener {
 public:
  Listener(const char* ip, int port, std::function<void(int)> serve) : serve_(std::move(serve)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0)
      throw std::runtime_error(std::string("cannot listen on ") + ip);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accepting_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::lock_guard g(m_);
        threads_.emplace_back([this, c] { serve_(c); });
      }
    });
  }
  ~Listener() {
    stop();
    for (std::thread& t : threads_) t.join();
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }
  void stop() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
    accepting_.join();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::function<void(int)> serve_;
  std::mutex m_;
  std::vector<std::thread> threads_;
  std::thread accepting_;
};

// A raw HTTP/2 server over TLS (ALPN h2) for one answer a connection: "hello"
// to the first request, sent after a PUSH_PROMISE (kPush, whatever the
// client's settings say), without one (kAnswer), or nothing: the connection
// broken by a frame no stream may carry (kNothing).
class RawHttp2Server {
 public:
  enum Mode { kPush, kAnswer, kNothing };
  RawHttp2Server(const CertFiles& tls, Mode mode) : mode_(mode) {
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate_chain_file(ctx_.get(), tls.cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_.get(), tls.key.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_alpn_select_cb(
        ctx_.get(),
        [](SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen, void*) {
          static const unsigned char h2[] = {2, 'h', '2'};
          unsigned char* selected = nullptr;
          if (SSL_select_next_proto(&selected, outlen, h2, sizeof h2, in, inlen) != OPENSSL_NPN_NEGOTIATED)
            return SSL_TLSEXT_ERR_ALERT_FATAL;
          *out = selected;
          return SSL_TLSEXT_ERR_OK;
        },
        nullptr);
  }
  ~RawHttp2Server() {
    listener_.stop();
    std::lock_guard g(lock_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  RawHttp2Server(const RawHttp2Server&) = delete;
  RawHttp2Server& operator=(const RawHttp2Server&) = delete;
  int port() const { return listener_.port(); }
  int connections() {
    std::lock_guard g(lock_);
    return connections_;
  }

 private:
  static std::string frame(int type, int flags, int stream, const std::string& payload) {
    std::string f;
    for (int shift : {16, 8, 0}) f += static_cast<char>((payload.size() >> shift) & 0xff);
    f += static_cast<char>(type);
    f += static_cast<char>(flags);
    for (int shift : {24, 16, 8, 0}) f += static_cast<char>((stream >> shift) & 0xff);
    return f + payload;
  }
  void serve(int fd) {
    {
      std::lock_guard g(lock_);
      ++connections_;
      open_.insert(fd);
    }
    // A TLS write to a client that left (one that refused the push ends the
    // connection at once) raises SIGPIPE in the writing thread: blocked
    // here, the write just fails.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    SSL* ssl = SSL_new(ctx_.get());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) talk(ssl);
    SSL_free(ssl);
    std::lock_guard g(lock_);
    open_.erase(fd);
    ::close(fd);
  }
  void talk(SSL* ssl) {
    auto put = [ssl](const std::string& b) { SSL_write(ssl, b.data(), static_cast<int>(b.size())); };
    put(frame(4, 0, 0, ""));  // SETTINGS
    // The client's preface, then its frames until a HEADERS.
    std::string in;
    std::size_t at = 24;
    for (bool asked = false; !asked;) {
      char buf[16384];
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      while (in.size() >= at + 9) {
        const std::size_t len = (static_cast<unsigned char>(in[at]) << 16) |
                                (static_cast<unsigned char>(in[at + 1]) << 8) | static_cast<unsigned char>(in[at + 2]);
        if (in.size() < at + 9 + len) break;
        if (in[at + 3] == 1) asked = true;
        at += 9 + len;
      }
    }
    if (mode_ == kNothing) {
      // DATA on stream 0: a fault of the protocol, no push.
      put(frame(4, 1, 0, ""));
      put(frame(0, 0, 0, "x"));
      for (char buf[4096]; SSL_read(ssl, buf, sizeof buf) > 0;) {
      }
      return;
    }
    put(frame(4, 1, 0, ""));  // SETTINGS ACK
    if (mode_ == kPush) {
      // GET https://site.test:<port>/style.css, promised as stream 2.
      const std::string authority = "site.test:" + std::to_string(port());
      std::string block = "\x82\x87";
      block += "\x44";  // :path, a literal value
      block += static_cast<char>(10);
      block += "/style.css";
      block += "\x41";  // :authority
      block += static_cast<char>(authority.size());
      block += authority;
      put(frame(5, 4, 1, std::string("\0\0\0\x02", 4) + block));
    }
    put(frame(1, 4, 1, "\x88"));   // HEADERS :status 200
    put(frame(0, 1, 1, "hello"));  // DATA, END_STREAM
    for (char buf[4096]; SSL_read(ssl, buf, sizeof buf) > 0;) {
    }
  }

  Mode mode_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr, SSL_CTX_free};
  std::mutex lock_;
  int connections_ = 0;
  std::set<int> open_;  // the connections being served
  Listener listener_{"127.0.0.1", 0, [this](int fd) { serve(fd); }};
};

}  // namespace

TEST(HttpMultiFarm, ConcurrentRequestsShareOneHttp2Connection) {
  FarmOptions o;
  o.site_files = generated_site("site.test", 40);
  Farm farm(vekra_test::fresh_dir("multi-h2"), o);
  core::Loop loop;
  http::Client client(loop);
  std::vector<http::Response> got(40);
  auto one = [&](int i) -> core::Task<void> {
    got[i] =
        co_await client.fetch(one_hop(farm, farm.https_url("site.test", "/page-" + std::to_string(i + 1) + ".html")));
  };
  std::vector<core::Task<void>> tasks;
  for (int i = 0; i < 40; ++i) tasks.push_back(one(i));
  loop.run(loop.all(std::move(tasks)));
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(got[i].status, 200);
    EXPECT_EQ(got[i].http_version, "2");
    EXPECT_NE(got[i].body.find("<h1>Page " + std::to_string(i + 1) + "</h1>"), std::string::npos);
  }
  EXPECT_EQ(client.connections(), 1);
}

TEST(HttpMultiFarm, Http11AndNoAlpnConnectionsAreTheirOwn) {
  Farm farm(vekra_test::fresh_dir("multi-alpn"));
  core::Loop loop;
  http::Client client(loop);
  auto get = [&](bool http2, bool alpn) -> core::Task<std::string> {
    http::Request req = one_hop(farm, farm.https_url("site.test", "/about.html"));
    req.http2 = http2;
    req.alpn = alpn;
    http::Response r = co_await client.fetch(std::move(req));
    co_return r.http_version;
  };
  EXPECT_EQ(loop.run(get(true, true)), "2");
  EXPECT_EQ(loop.run(get(true, false)), "1.1");  // no ALPN: never the h2 connection
  EXPECT_EQ(loop.run(get(false, true)), "1.1");
  EXPECT_EQ(loop.run(get(true, true)), "2");
  EXPECT_EQ(client.connections(), 3);
  // nginx saw the no-ALPN request as HTTP/1.1 too.
  EXPECT_NE(farm.nginx().access_log().find("\"GET /about.html HTTP/1.1\""), std::string::npos);
}

TEST(HttpMultiFarm, RedirectsComeBackAsAnswers) {
  Farm farm(vekra_test::fresh_dir("multi-redir"));
  core::Loop loop;
  http::Client client(loop);
  auto get = [&](std::string path) -> core::Task<http::Response> {
    co_return co_await client.fetch(one_hop(farm, farm.https_url("site.test", path)));
  };
  http::Response r = loop.run(get("/old"));
  EXPECT_EQ(r.status, 301);
  EXPECT_NE(r.headers.get("location").value_or("").find("/about.html"), std::string::npos);

  http::Request follow = farm.get(farm.https_url("site.test", "/old"));
  auto refused = [&]() -> core::Task<void> { co_await client.fetch(follow); };
  EXPECT_THROW(loop.run(refused()), std::invalid_argument);
}

TEST(HttpMultiFarm, BodyPlansKeepHashOrCap) {
  Farm farm(vekra_test::fresh_dir("multi-plan"), server_only());
  TestServer& s = farm.server();
  s.on("/big", handlers::status(200, std::string(5000, 'x'), {{"Content-Type", "image/png"}}));
  s.on("/bomb", handlers::gzip_bomb(std::size_t{8} << 20));
  core::Loop loop;
  http::Client client(loop);

  // Not kept: the sink sees every byte, the response holds none.
  std::size_t seen = 0;
  auto hashed = [&]() -> core::Task<http::Response> {
    co_return co_await client.fetch(one_hop(farm, s.url("site.test", "/big")), [&](int status, const http::Headers& h) {
      EXPECT_EQ(status, 200);
      EXPECT_EQ(h.get("content-type"), "image/png");
      http::BodyPlan p;
      p.keep = false;
      p.sink = [&](std::string_view piece) { seen += piece.size(); };
      return p;
    });
  };
  http::Response r = loop.run(hashed());
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(seen, 5000u);

  auto capped = [](std::size_t cap) {
    return [cap](int, const http::Headers&) {
      http::BodyPlan p;
      p.max_body = cap;
      return p;
    };
  };
  // A declared length over the cap fails before the body; a compressed
  // body fails once its decoded bytes pass the cap.
  EXPECT_EQ(kind_of(loop, client, one_hop(farm, s.url("site.test", "/big")), capped(4999)), "TooLarge");
  EXPECT_EQ(kind_of(loop, client, one_hop(farm, s.url("site.test", "/big")), capped(5000)), "no error");
  EXPECT_EQ(kind_of(loop, client, one_hop(farm, s.url("site.test", "/bomb")), capped(1 << 20)), "TooLarge");
}

TEST(HttpMultiFarm, FailuresByKindWhileOtherTransfersGoOn) {
  Farm farm(vekra_test::fresh_dir("multi-fail"), server_only());
  TestServer& s = farm.server();
  s.on("/stall", handlers::stall("<html>", 1000));
  s.on("/ok", handlers::status(200, "fine"));
  core::Loop loop;
  http::Client client(loop);

  http::Request stall = one_hop(farm, s.url("site.test", "/stall"));
  stall.read_timeout = 1;
  std::string stalled;
  int ok = 0;
  // The stalled transfer and a run of quick ones share the loop.
  auto stalled_task = [&]() -> core::Task<void> {
    try {
      co_await client.fetch(stall);
    } catch (const core::Error& e) {
      stalled = e.kind();
    }
  };
  auto quick = [&]() -> core::Task<void> {
    for (int i = 0; i < 5; ++i) {
      http::Response r = co_await client.fetch(one_hop(farm, s.url("site.test", "/ok")));
      if (r.body == "fine") ++ok;
    }
  };
  std::vector<core::Task<void>> tasks;
  tasks.push_back(stalled_task());
  tasks.push_back(quick());
  loop.run(loop.all(std::move(tasks)));
  EXPECT_EQ(stalled, "ReadTimeout");
  EXPECT_EQ(ok, 5);

  int port = 0;
  int fd = listen_loopback(port);
  ::close(fd);
  http::Request refused = one_hop(farm, "http://site.test:" + std::to_string(port) + "/");
  refused.resolve = {"site.test:" + std::to_string(port) + ":127.0.0.1"};
  refused.connect_to.clear();
  EXPECT_EQ(kind_of(loop, client, refused), "ConnectError");

  http::Request bad = one_hop(farm, s.url("site.test", "/ok"));
  bad.headers = {{"User-Agent", "x\r\nInjected: 1"}};
  EXPECT_EQ(kind_of(loop, client, bad), "InvalidHeader");
  bad = one_hop(farm, "ftp://site.test/");
  EXPECT_EQ(kind_of(loop, client, bad), "InvalidURL");

  // An answer cut inside its header block is a failure, never an empty 200.
  s.on("/cut-head", handlers::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"));
  EXPECT_EQ(kind_of(loop, client, one_hop(farm, s.url("site.test", "/cut-head"))), "ProtocolError");
}

// An answer nobody asked for after an exact one, on a kept connection: it
// comes before the next request goes out (that request goes on a new
// connection), or after it (that request may take it for its own, and the
// client then names that answer as not to be trusted, once the real one
// shows up behind it, or when the connection is looked over). Asked again,
// every path has its own body; another origin on the same port is not
// touched, and the origin's later requests go one to a new connection.
TEST(HttpMultiFarm, BytesPastAnAnswersEndAnswerNoEarlierRequestNorAnotherOrigin) {
  for (bool tls : {false, true})
    for (bool smuggle_first : {true, false}) {
      SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") +
                   (smuggle_first ? "extra bytes before the next request" : "extra bytes after the next request"));
      Farm farm(vekra_test::fresh_dir(std::string("multi-excess-") + (tls ? "tls-" : "") +
                                      (smuggle_first ? "early" : "late")),
                server_only());
      TestServer secure(farm.ca().issue("excess", {"site.test", "other.test"}));
      TestServer& s = tls ? secure : farm.server();
      auto sent = std::make_shared<std::atomic<bool>>(false);
      s.on("/a", [sent, smuggle_first](Exchange& ex) {
        ex.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nfirst");
        // Late: well after the client, having read "first", sent its next
        // request on this connection.
        ex.pause(smuggle_first ? 20ms : 300ms);
        ex.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 8\r\n\r\nsmuggled");
        *sent = true;
      });
      for (const char* p : {"/b", "/c", "/d", "/x"}) s.on(p, handlers::status(200, std::string("body of ") + p));
      core::Loop loop;
      http::Client client(loop);
      std::map<long, std::string> numbered;  // answer number: the path it answered
      std::vector<std::string> taken_back;
      client.on_settled([&](const std::vector<long>& answers, bool out_of_step) {
        for (long a : answers)
          if (out_of_step) taken_back.push_back(numbered.at(a));
      });
      std::map<std::string, std::string> bodies;
      auto get = [&](const std::string& host, const std::string& path) -> core::Task<void> {
        http::Request req = one_hop(farm, s.url(host, path));
        req.http2 = false;
        const http::Response r = co_await client.fetch(std::move(req));
        if (r.answer) numbered[r.answer] = path;
        bodies[path] = r.body;
      };
      auto run = [&]() -> core::Task<void> {
        co_await get("site.test", "/a");
        // Until the extra answer waits on the connection (sent is not yet
        // arrived on a busy machine).
        for (int i = 0; i < 500 && smuggle_first && !(*sent && unread_bytes_from(s.port())); ++i)
          co_await loop.sleep(0.01);
        for (const char* p : {"/b", "/c", "/d"}) co_await get("site.test", p);
        co_await get("other.test", "/x");
        co_await client.look_over();
        const std::vector<std::string> again = std::exchange(taken_back, {});
        for (const std::string& p : again) co_await get("site.test", p);
      };
      loop.run(run());
      EXPECT_EQ(bodies, (std::map<std::string, std::string>{{"/a", "first"},
                                                            {"/b", "body of /b"},
                                                            {"/c", "body of /c"},
                                                            {"/d", "body of /d"},
                                                            {"/x", "body of /x"}}));
      EXPECT_EQ(s.hits("/b"), smuggle_first ? 1 : 2);
      EXPECT_EQ(s.hits("/a"), 1);
      // Once the connection was out of step, site.test's requests went one
      // to a connection; other.test's is its own.
      std::map<int, int> on_connection;
      for (const auto& r : s.requests()) ++on_connection[r.connection];
      // The last ask of each path after /a's came on a connection of its
      // own: asked again, or asked once the connection was out of step.
      std::map<std::string, int> last;
      for (const auto& r : s.requests()) last[r.path] = r.connection;
      for (const char* p : {"/c", "/d"}) EXPECT_EQ(on_connection[last[p]], 1) << p;
      if (!smuggle_first) {
        EXPECT_EQ(on_connection[last["/b"]], 1);
      }
      http::Request again = one_hop(farm, s.url("site.test", "/c"));
      EXPECT_TRUE(client.one_a_connection(again));
      again.url = s.url("other.test", "/x");
      EXPECT_FALSE(client.one_a_connection(again));
    }
}

// A server that closes its kept connections after whole answers: a while
// after an answer without a word, or with "Connection: close" on every
// tenth answer of a connection. Each answer stands: no path is asked twice
// and none is named out of step.
TEST(HttpMultiFarm, AServerClosingAfterAWholeAnswerPutsNoAnswerInDoubt) {
  constexpr int N = 40;
  for (bool quiet_close : {true, false}) {
    SCOPED_TRACE(quiet_close ? "closed 30 ms after each answer" : "Connection: close on every tenth answer");
    Farm farm(vekra_test::fresh_dir(quiet_close ? "multi-close-quiet" : "multi-close-tenth"), server_only());
    TestServer& s = farm.server();
    auto lock = std::make_shared<std::mutex>();
    auto answered = std::make_shared<std::map<int, int>>();  // by connection
    s.otherwise([=](Exchange& ex) {
      const std::string body = "body of " + ex.request().path;
      int k = 0;
      {
        std::lock_guard g(*lock);
        k = ++(*answered)[ex.request().connection];
      }
      const bool last = !quiet_close && k % 10 == 0;
      ex.send(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n") + (last ? "Connection: close\r\n" : "") +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      if (quiet_close) ex.pause(30ms);
      if (quiet_close || last) ex.close_after();
    });
    core::Loop loop;
    http::Client client(loop);
    int out_of_step = 0;
    client.on_settled([&](const std::vector<long>& answers, bool bad) {
      if (bad) out_of_step += static_cast<int>(answers.size());
    });
    std::vector<std::string> wrong;
    auto worker = [&](int w) -> core::Task<void> {
      for (int i = w; i < N; i += 4) {
        const std::string path = "/p" + std::to_string(i);
        http::Request req = one_hop(farm, s.url("site.test", path));
        req.http2 = false;
        const http::Response r = co_await client.fetch(std::move(req));
        if (r.body != "body of " + path) wrong.push_back(path + ": " + r.body);
      }
    };
    auto run = [&]() -> core::Task<void> {
      std::vector<core::Task<void>> all;
      for (int w = 0; w < 4; ++w) all.push_back(worker(w));
      co_await loop.all(std::move(all));
      co_await client.look_over();
    };
    loop.run(run());
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(out_of_step, 0);
  }
}

// Kept HTTP/1.1 connections: one carries answer after answer while each
// ends exactly; an answer whose end its head does not tell exactly, or that
// failed, closes its connection and the next request goes on a new one.
TEST(HttpMultiFarm, AnHttp11ConnectionIsKeptOnlyPastAnswersThatEndExactly) {
  Farm farm(vekra_test::fresh_dir("multi-keep"), server_only());
  TestServer& s = farm.server();
  const std::string page = "<html>page</html>";
  const std::string n = std::to_string(page.size());
  s.on("/ok", handlers::status(200, page));
  s.on("/chunked",
       [](Exchange& ex) { ex.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"); });
  struct Case {
    const char* path;
    std::string answer;  // the raw answer, or empty for a handler set below
    bool kept;
    bool fails;
    bool server_closes = false;  // the server ends the connection after it
  } cases[] = {
      {"/ok", "", true, false},
      {"/chunked", "", true, false},
      {"/http10", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: " + n + "\r\n\r\n" + page, false,
       false},
      {"/close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + n + "\r\n\r\n" + page, false, false},
      {"/both", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       false, false},
      {"/no-length", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + page, false, false, true},
      {"/contradictory", "HTTP/1.1 200 OK\r\nContent-Length: 3, " + n + "\r\n\r\n" + page, false, true},
      {"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + page, false, true, true},
      {"/reset", "", false, true},
  };
  // The server keeps every other connection open: closing it is the
  // client's own choice.
  for (const Case& c : cases)
    if (!c.answer.empty())
      s.on(c.path, [answer = c.answer, close = c.server_closes](Exchange& ex) {
        ex.send(answer);
        if (close) ex.close_after();
      });
  s.on("/reset", handlers::reset("<html>"));
  core::Loop loop;
  http::Client client(loop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const long before = client.connections();
    EXPECT_EQ(kind_of(loop, client, one_hop(farm, s.url("site.test", c.path))) != "no error", c.fails);
    EXPECT_EQ(kind_of(loop, client, one_hop(farm, s.url("site.test", "/ok"))), "no error");
    const auto seen = s.requests();
    ASSERT_GE(seen.size(), 2u);
    // The request after it came on the same connection only when it was kept.
    EXPECT_EQ(seen[seen.size() - 1].connection == seen[seen.size() - 2].connection, c.kept);
    EXPECT_EQ(client.connections() - before, c.kept ? (before == 0 ? 1 : 0) : 1);
  }
}

// TLS sessions are resumed across a client's connections to one origin
// (nginx logs whether each handshake resumed one); a no-ALPN connection
// resumes none.
TEST(HttpMultiFarm, TlsSessionsAreResumedAcrossConnections) {
  FarmOptions o;
  const auto dir = vekra_test::fresh_dir("multi-resume");
  o.http_directives = "  log_format resumed '$connection $ssl_session_reused $request_uri';\n  access_log \"" +
                      (dir / "resumed.log").string() + "\" resumed;\n";
  Farm farm(dir / "farm", o);
  core::Loop loop;
  http::Client client(loop);
  auto get = [&](bool alpn) -> core::Task<void> {
    http::Request req = one_hop(farm, farm.https_url("site.test", alpn ? "/about.html" : "/about.html?no-alpn"));
    req.http2 = false;
    req.alpn = alpn;
    req.fresh_connect = true;
    co_await client.fetch(std::move(req));
  };
  for (int i = 0; i < 3; ++i) loop.run(get(true));
  loop.run(get(false));
  loop.run(get(false));
  EXPECT_EQ(client.connections(), 5);
  // nginx writes a request's line once it has sent the answer.
  std::vector<std::string> reused;
  for (int i = 0; i < 500 && reused.size() < 5; ++i) {
    if (i) std::this_thread::sleep_for(10ms);
    reused.clear();
    std::ifstream in(dir / "resumed.log");
    std::string conn, flag, uri;
    while (in >> conn >> flag >> uri) reused.push_back(flag);
  }
  EXPECT_EQ(reused, (std::vector<std::string>{".", "r", "r", ".", "."}));
}

// Workers whose every answer closes its connection (nginx keeps none):
// each request makes a new one, side by side, and every handshake after
// the first resumes a TLS session. The first full handshake brings two
// tickets and each resumed one brings one, fewer than the connections
// begun beside each other, and OpenSSL offers a ticket it has resumed a
// handshake with no more: a connection that finds no unused ticket must
// still have one to offer.
TEST(HttpMultiFarm, EveryHandshakeAfterTheFirstResumesASession) {
  FarmOptions o;
  const auto dir = vekra_test::fresh_dir("multi-resume-workers");
  o.http_directives = "  log_format resumed '$connection $ssl_session_reused';\n  access_log \"" +
                      (dir / "resumed.log").string() + "\" resumed;\n";
  o.site_directives = "    keepalive_requests 1;\n";
  o.site_files = generated_site("site.test", 40);
  Farm farm(dir / "farm", o);
  core::Loop loop;
  http::Client client(loop);
  auto worker = [&](int w) -> core::Task<void> {
    for (int i = w; i < 40; i += 4) {
      http::Request req = one_hop(farm, farm.https_url("site.test", "/page-" + std::to_string(i + 1) + ".html"));
      req.http2 = false;
      http::Response r = co_await client.fetch(std::move(req));
      EXPECT_EQ(r.status, 200);
    }
  };
  std::vector<core::Task<void>> tasks;
  for (int w = 0; w < 4; ++w) tasks.push_back(worker(w));
  loop.run(loop.all(std::move(tasks)));
  EXPECT_EQ(client.connections(), 40);
  // nginx writes a request's line once it has sent the answer.
  std::vector<std::string> reused;
  for (int i = 0; i < 500 && reused.size() < 40; ++i) {
    if (i) std::this_thread::sleep_for(10ms);
    reused.clear();
    std::ifstream in(dir / "resumed.log");
    std::string conn, flag;
    while (in >> conn >> flag) reused.push_back(flag);
  }
  ASSERT_EQ(reused.size(), 40u);
  EXPECT_EQ(std::count(reused.begin(), reused.end(), "r"), 39) << "one full handshake, then resumed ones";
}

// While a request is making the first connection to an origin, another
// that finds no connection of it free waits for that request's answer to
// begin (by then the TLS session is in the cache to resume), and then
// takes its connection, rather than make one beside it.
TEST(HttpMultiFarm, TheFirstConnectionToAnOriginIsMadeAlone) {
  Farm farm(vekra_test::fresh_dir("multi-first-alone"), server_only());
  TestServer& s = farm.server();
  auto overlapped = std::make_shared<std::atomic<bool>>(false);
  // /a, on the first connection, is held until /b comes (on a second
  // connection, beside it) or for a while.
  s.on("/a", [&s, overlapped](Exchange& ex) {
    for (int i = 0; i < 150 && !*overlapped; ++i) {
      if (s.hits("/b") > 0) *overlapped = true;
      else ex.pause(10ms);
    }
    ex.respond(200, "a");
  });
  s.on("/b", handlers::status(200, "b"));
  core::Loop loop;
  http::Client client(loop);
  auto get = [&](const char* path) -> core::Task<void> {
    http::Response r = co_await client.fetch(one_hop(farm, s.url("site.test", path)));
    EXPECT_EQ(r.status, 200) << path;
  };
  auto after = [&](const char* before, const char* path) -> core::Task<void> {
    for (int i = 0; i < 500 && s.hits(before) == 0; ++i) co_await loop.sleep(0.01);
    co_await get(path);
  };
  std::vector<core::Task<void>> tasks;
  tasks.push_back(get("/a"));          // the first connection, held
  tasks.push_back(after("/a", "/b"));  // waits for /a, then takes its connection
  loop.run(loop.all(std::move(tasks)));
  EXPECT_FALSE(*overlapped) << "/b came on a connection made while the first was being made";
  const auto seen = s.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
  EXPECT_EQ(client.connections(), 1);
}

// A server that keeps no connection (every answer closes it), over TLS:
// once the origin has answered, the workers' requests each make their
// connection side by side, so the server sees as many at once as there
// are workers, not one after another.
TEST(HttpMultiFarm, AServerThatKeepsNoConnectionIsAskedInParallel) {
  Farm farm(vekra_test::fresh_dir("multi-no-keep"), server_only());
  TestServer s(farm.ca().issue("no-keep", {"site.test"}));
  auto open = std::make_shared<std::atomic<int>>(0);
  auto most = std::make_shared<std::atomic<int>>(0);
  // Each answer waits until four requests are in at once (or a while), so
  // requests made one after another never meet.
  s.otherwise([open, most](Exchange& ex) {
    const int now = ++*open;
    for (int seen = most->load(); now > seen && !most->compare_exchange_weak(seen, now);) {
    }
    for (int i = 0; i < 100 && *most < 4; ++i) ex.pause(10ms);
    --*open;
    ex.close_after();
    ex.respond(200, "<html>page</html>", {{"Content-Type", "text/html"}, {"Connection", "close"}});
  });
  core::Loop loop;
  http::Client client(loop);
  int ok = 0;
  auto worker = [&](int w) -> core::Task<void> {
    for (int i = 0; i < 3; ++i) {
      http::Request req = one_hop(farm, s.url("site.test", "/p" + std::to_string(w * 3 + i)));
      req.http2 = false;
      http::Response r = co_await client.fetch(std::move(req));
      if (r.status == 200) ++ok;
    }
  };
  std::vector<core::Task<void>> tasks;
  for (int w = 0; w < 4; ++w) tasks.push_back(worker(w));
  loop.run(loop.all(std::move(tasks)));
  EXPECT_EQ(ok, 12);
  EXPECT_EQ(client.connections(), 12);
  EXPECT_EQ(most->load(), 4) << "the most requests the server had at once";
}

// A kept connection that went silent (a box on the way dropped it without
// a word) costs its request nothing: a request sent on it whose answer
// does not begin is sent again at once on a new connection, for the
// client's fetches, a pool's requests riding the client and a pool's own.
// No request is counted lost, and none waits its read time-out.
TEST(HttpMultiFarm, ARequestOnASilentlyDeadConnectionIsSentAgainOnANewOne) {
  enum class Way { kFetch, kRiding, kPool };
  struct Case {
    const char* name;
    Way way;
    const char* method;
    bool tls;
  } cases[] = {
      {"fetch GET", Way::kFetch, "GET", false},
      {"fetch HEAD over TLS", Way::kFetch, "HEAD", true},
      {"riding pool GET over TLS", Way::kRiding, "GET", true},
      {"own pool GET", Way::kPool, "GET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Farm farm(vekra_test::fresh_dir("multi-silent"), server_only());
    TestServer secure(farm.ca().issue("silent", {"site.test"}));
    TestServer& s = c.tls ? secure : farm.server();
    s.on("/ok", handlers::status(200, "fine"));
    SilentRelay relay(s.port(), 300ms);
    const std::string url =
        std::string(c.tls ? "https" : "http") + "://site.test:" + std::to_string(relay.port()) + "/ok";
    core::Loop loop;
    http::Client client(loop);
    http::Pool pool;
    if (c.way == Way::kRiding) pool.ride(&client);
    auto ask = [&]() -> std::string {
      http::Request req = one_hop(farm, url);
      req.method = c.method;
      req.http2 = false;
      req.read_timeout = 60;  // far above the wait for an answer on a kept connection
      if (c.way == Way::kFetch) {
        auto run = [&]() -> core::Task<http::Response> { co_return co_await client.fetch(std::move(req)); };
        const http::Response r = loop.run(run());
        return std::to_string(r.status) + " " + r.body;
      }
      req.pool = &pool;
      if (c.way == Way::kRiding) {
        auto run = [&]() -> core::Task<http::Response> { co_return http::request(req); };
        const http::Response r = loop.run(run());
        return std::to_string(r.status) + " " + r.body;
      }
      const http::Response r = http::request(req);
      return std::to_string(r.status) + " " + r.body;
    };
    const std::string want = std::string("200 ") + (std::string(c.method) == "HEAD" ? "" : "fine");
    EXPECT_EQ(ask(), want);
    for (int i = 0; i < 500 && relay.silenced() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(relay.silenced(), 1);
    EXPECT_EQ(ask(), want);
    // The second request went on the silent connection first (over TLS,
    // its closing alert follows it there).
    EXPECT_GE(relay.swallowed(), 1);
    EXPECT_EQ(s.hits("/ok"), 2);
    EXPECT_EQ(relay.connections(), 2);
    pool.stop_riding(&client);
  }
}

// Behind a relay that drops connections idle for 0.3 s: a connection idle
// 0.1 s is reused; one idle 0.5 s dies under its request, which is sent
// again on a new one; from then on a connection idle longer than the
// 0.1 s seen to survive is not reused, so no later request is lost to it.
TEST(HttpMultiFarm, AfterAConnectionDiedIdleOnlyTheIdleSeenToSurviveIsReused) {
  Farm farm(vekra_test::fresh_dir("multi-idle-seen"), server_only());
  TestServer& s = farm.server();
  s.on("/ok", handlers::status(200, "fine"));
  SilentRelay relay(s.port(), 300ms);
  const std::string url = "http://site.test:" + std::to_string(relay.port()) + "/ok";
  core::Loop loop;
  http::Client client(loop);
  std::vector<int> swallowed;
  auto run = [&]() -> core::Task<void> {
    for (double idle : {0.0, 0.1, 0.5, 0.5}) {
      co_await loop.sleep(idle);
      http::Request req = one_hop(farm, url);
      req.http2 = false;
      EXPECT_EQ((co_await client.fetch(std::move(req))).body, "fine") << idle;
      swallowed.push_back(relay.swallowed());
    }
  };
  loop.run(run());
  EXPECT_EQ(swallowed, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(s.hits("/ok"), 4);
  EXPECT_EQ(relay.connections(), 3);
}

// Behind a relay that drops connections idle for 1 s: a connection that
// died after a long first idle (2 s), before any idle was seen to survive,
// does not leave the origin one connection a request: the next request
// after a short idle rides the new connection.
TEST(HttpMultiFarm, ADeathBeforeAnyIdleSurvivedStillLetsShortIdlesReuse) {
  Farm farm(vekra_test::fresh_dir("multi-idle-first"), server_only());
  TestServer& s = farm.server();
  s.on("/ok", handlers::status(200, "fine"));
  SilentRelay relay(s.port(), 1000ms);
  const std::string url = "http://site.test:" + std::to_string(relay.port()) + "/ok";
  core::Loop loop;
  http::Client client(loop);
  std::vector<int> swallowed;
  auto run = [&]() -> core::Task<void> {
    for (double idle : {0.0, 2.0, 0.1}) {
      co_await loop.sleep(idle);
      http::Request req = one_hop(farm, url);
      req.http2 = false;
      EXPECT_EQ((co_await client.fetch(std::move(req))).body, "fine") << idle;
      swallowed.push_back(relay.swallowed());
    }
  };
  loop.run(run());
  EXPECT_EQ(swallowed, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(s.hits("/ok"), 3);
  EXPECT_EQ(relay.connections(), 2);
}

// A server that states how long it keeps an idle connection (Keep-Alive:
// timeout=N) is taken at its word: a connection idle past that goes
// unused, the next request on a new one. Without the field, the next
// request rides the kept connection.
TEST(HttpMultiFarm, AConnectionIdlePastItsServersKeepAliveTimeoutIsNotReused) {
  struct Case {
    const char* keep_alive;  // nullptr: no field
    bool reused;
  } cases[] = {{nullptr, true}, {"timeout=0", false}, {"timeout=0, max=100", false}, {"timeout=60", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep_alive ? c.keep_alive : "no Keep-Alive field");
    Farm farm(vekra_test::fresh_dir("multi-keep-alive"), server_only());
    TestServer& s = farm.server();
    http::Headers h{{"Content-Type", "text/html"}};
    if (c.keep_alive) h.add("Keep-Alive", c.keep_alive);
    s.on("/ok", handlers::status(200, "fine", h));
    core::Loop loop;
    http::Client client(loop);
    http::Pool pool;
    auto run = [&]() -> core::Task<void> {
      for (int i = 0; i < 2; ++i) co_await client.fetch(one_hop(farm, s.url("site.test", "/ok")));
    };
    loop.run(run());
    for (int i = 0; i < 2; ++i) {
      http::Request req = farm.get(s.url("site.test", "/ok"));
      req.pool = &pool;
      http::request(req);
    }
    const auto seen = s.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].connection == seen[1].connection, c.reused) << "the client's";
    EXPECT_EQ(seen[2].connection == seen[3].connection, c.reused) << "the pool's";
  }
}

// A pool that rides a client sends its requests, redirects followed, on the
// client's connections: past the pool's own idle time too, while the
// client keeps them; bytes past an answer's end still close the connection
// they wait on, and the origin's later requests go one to a connection.
// Let go, the pool makes connections of its own again.
TEST(HttpMultiFarm, APoolRidingAClientGoesOnItsConnections) {
  Farm farm(vekra_test::fresh_dir("multi-ride"), server_only());
  TestServer& s = farm.server();
  s.on("/ok", handlers::status(200, "fine"));
  s.on("/moved", handlers::redirect(302, "/ok"));
  auto extra_sent = std::make_shared<std::atomic<bool>>(false);
  s.on("/excess", [extra_sent](Exchange& ex) {
    ex.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine");
    ex.pause(20ms);
    ex.send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsmuggled");
    *extra_sent = true;
  });
  core::Loop loop;
  http::Client client(loop);
  http::Pool pool(0.05);
  pool.ride(&client);
  auto pool_get = [&](const char* path) {
    http::Request req = farm.get(s.url("site.test", path));
    req.http2 = false;
    req.pool = &pool;
    http::Response r = http::request(req);
    return r.status == 200 ? r.body : "status " + std::to_string(r.status);
  };
  auto run = [&]() -> core::Task<void> {
    EXPECT_EQ(pool_get("/ok"), "fine");
    http::Response r = co_await client.fetch(one_hop(farm, s.url("site.test", "/ok")));
    EXPECT_EQ(r.body, "fine");
    // Past the pool's idle time (the pool's own connection would be gone).
    co_await loop.sleep(0.3);
    EXPECT_EQ(pool_get("/moved"), "fine");  // /moved, then /ok
    // Its answer is handed on once the connection showed whether it is in
    // step: the bytes after it put it in doubt, and it is asked again on a
    // new connection.
    EXPECT_EQ(pool_get("/excess"), "fine");
    EXPECT_TRUE(*extra_sent);
    EXPECT_EQ(pool_get("/ok"), "fine");  // not "smuggled": a new connection
    r = co_await client.fetch(one_hop(farm, s.url("site.test", "/ok")));
    EXPECT_EQ(r.body, "fine");
  };
  loop.run(run());
  EXPECT_EQ(pool.idle(), 0u);
  pool.stop_riding(&client);
  EXPECT_EQ(pool_get("/ok"), "fine");
  const auto seen = s.requests();
  ASSERT_EQ(seen.size(), 9u);
  // /ok /ok /moved /ok /excess on one; then, the origin having sent bytes
  // nobody asked for, /excess again, /ok and /ok on one each; the pool's
  // own.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(seen[i].connection, seen[0].connection) << i;
  EXPECT_EQ(seen[5].path, "/excess");
  for (int i = 5; i < 9; ++i) EXPECT_NE(seen[i].connection, seen[i - 1].connection) << i;
  EXPECT_EQ(client.connections(), 4);
  EXPECT_EQ(pool.connections(), 4);
}

// A riding pool's request runs at once while the client's fetches are in
// flight: a fetch that ends meanwhile is finished at the loop's next step,
// with its own answer.
TEST(HttpMultiFarm, FetchesThatEndDuringARidingRequestAreFinishedAfterIt) {
  Farm farm(vekra_test::fresh_dir("multi-ride-inflight"), server_only());
  TestServer& s = farm.server();
  s.on("/quick", [](Exchange& ex) {
    ex.pause(50ms);
    ex.respond(200, "quick");
  });
  s.on("/slow", [](Exchange& ex) {
    ex.pause(400ms);
    ex.respond(200, "slow");
  });
  core::Loop loop;
  http::Client client(loop);
  http::Pool pool;
  pool.ride(&client);
  std::string fetched, asked;
  auto fetch = [&]() -> core::Task<void> {
    http::Response r = co_await client.fetch(one_hop(farm, s.url("site.test", "/quick")));
    fetched = r.body;
  };
  auto ask = [&]() -> core::Task<void> {
    for (int i = 0; i < 500 && s.hits("/quick") == 0; ++i) co_await loop.sleep(0.01);
    http::Request req = farm.get(s.url("site.test", "/slow"));
    req.pool = &pool;
    asked = http::request(req).body;
    // /quick's answer came while /slow was asked; its task goes on later.
    EXPECT_EQ(fetched, "");
  };
  std::vector<core::Task<void>> tasks;
  tasks.push_back(fetch());
  tasks.push_back(ask());
  loop.run(loop.all(std::move(tasks)));
  EXPECT_EQ(fetched, "quick");
  EXPECT_EQ(asked, "slow");
  EXPECT_EQ(client.connections(), 2);
}

// Once the client has run no transfer for its idle time its connections
// are closed: the next request opens a new one.
TEST(HttpMultiFarm, IdleConnectionsAreClosed) {
  Farm farm(vekra_test::fresh_dir("multi-idle"), server_only());
  TestServer& s = farm.server();
  s.on("/ok", handlers::status(200, "fine"));
  core::Loop loop;
  http::Client client(loop, 0.2);
  auto run = [&]() -> core::Task<void> {
    co_await client.fetch(one_hop(farm, s.url("site.test", "/ok")));
    co_await client.fetch(one_hop(farm, s.url("site.test", "/ok")));
    // The idle timer (0.2 s) comes before this wake-up on the loop's clock.
    co_await loop.sleep(0.5);
    co_await client.fetch(one_hop(farm, s.url("site.test", "/ok")));
  };
  loop.run(run());
  EXPECT_EQ(client.connections(), 2);
  const auto seen = s.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
  EXPECT_NE(seen[1].connection, seen[2].connection);
}

// A folded field line of blanks alone continues the field before it with
// nothing: the answer is read, not failed.
TEST(HttpMultiFarm, AFoldedLineOfBlanksIsReadAsNothing) {
  Farm farm(vekra_test::fresh_dir("multi-blank-fold"), server_only());
  TestServer& s = farm.server();
  s.on("/a", handlers::raw("HTTP/1.1 200 OK\r\nX-A: b\r\n \r\nContent-Length: 5\r\n\r\nfirst"));
  core::Loop loop;
  http::Client client(loop);
  auto run = [&]() -> core::Task<http::Response> {
    co_return co_await client.fetch(one_hop(farm, s.url("site.test", "/a")));
  };
  const http::Response r = loop.run(run());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "first");
  EXPECT_EQ(r.headers.get("x-a"), "b ");
}

namespace {

// A plain HTTP/1.1 server on one address and port, so that two of them can
// share a port on two loopback addresses. Each answer ends exactly and says
// which server and path it is; a moment after it the server sends an
// unasked 301 to another host. It reads the connection's next request for
// 50 ms, and closes it when none came; a request that asks it to close
// gets its answer alone, and the connection ends.
class OnePortServer {
 public:
  OnePortServer(const char* ip, int port, std::string name)
      : name_(std::move(name)), listener_(ip, port, [this](int c) { serve(c); }) {}
  int port() const { return listener_.port(); }

 private:
  void serve(int c) {
    std::string got;
    char buf[4096];
    for (bool first = true;; first = false) {
      std::size_t end = got.find("\r\n\r\n");
      while (end == std::string::npos) {
        pollfd w{c, POLLIN, 0};
        if (!first && ::poll(&w, 1, 50) != 1) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        end = got.find("\r\n\r\n");
      }
      if (end == std::string::npos) break;
      const std::string head = got.substr(0, end);
      got.erase(0, end + 4);
      const bool last = head.find("\r\nConnection: close") != std::string::npos;
      answer(c, head, last);
      if (last) break;
    }
    ::close(c);
  }
  void answer(int c, const std::string& got, bool last) {
    const std::size_t sp = got.find(' ');
    if (sp != std::string::npos) {
      const std::string path = got.substr(sp + 1, got.find(' ', sp + 1) - sp - 1);
      const std::string body = name_ + " " + path;
      const std::string answer =
          std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n") + (last ? "Connection: close\r\n" : "") +
          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
          body;
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      if (last) return;
      std::this_thread::sleep_for(5ms);
      const std::string moved =
          "HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere.test/\r\nContent-Length: 0\r\n\r\n";
      ::send(c, moved.data(), moved.size(), MSG_NOSIGNAL);
    }
  }

  std::string name_;
  Listener listener_;
};

}  // namespace

// Two servers on one port at two loopback addresses, and local ports so
// few (a private network namespace with eight of them) that connections to
// the two share both port numbers: each connection is still known by
// itself, so the look for bytes waiting past an answer is at its own
// socket, and every request to either server gets its own answer in the
// end, never the unasked 301 that follows each one (an answer the client
// names as out of step is asked again).
TEST(HttpMultiFarm, ConnectionsSharingPortNumbersAreToldApart) {
  const std::filesystem::path dir = vekra_test::fresh_dir("multi-shared-ports");
  const std::filesystem::path log = dir / "wrong.txt";
  constexpr int PATHS = 16, AT_ONCE = 2;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNET) != 0 || !loopback_up() || !narrow_local_ports(40000, 40007)) _exit(77);
    try {
      OnePortServer one("127.0.0.1", 0, "one");
      OnePortServer two("127.0.0.2", one.port(), "two");
      core::Loop loop;
      http::Client client(loop);
      // By URL its answer, and by answer number its URL.
      std::map<std::string, std::string> got;
      std::map<long, std::string> numbered;
      std::vector<std::string> again;
      client.on_settled([&](const std::vector<long>& answers, bool out_of_step) {
        for (long a : answers)
          if (out_of_step) again.push_back(numbered.at(a));
      });
      auto ask = [&](std::string url) -> core::Task<void> {
        http::Request req;
        req.url = url;
        req.follow_redirects = false;
        req.http2 = false;
        req.direct = true;
        try {
          const http::Response r = co_await client.fetch(req);
          if (r.answer) numbered[r.answer] = url;
          got[url] = std::to_string(r.status) + " " + r.body;
        } catch (const core::Error& e) {
          got[url] = e.kind() + " " + e.what();
          // Eight local ports run out while closed connections still hold
          // theirs (a slow machine): such a request is asked again at the
          // end, as the crawl asks a failed request again.
          if (e.kind() == "ConnectError") again.push_back(url);
        }
      };
      auto url_of = [&](const std::string& ip, int n) {
        return "http://" + ip + ":" + std::to_string(one.port()) + "/" + std::to_string(n);
      };
      auto worker = [&](std::string ip, int first) -> core::Task<void> {
        for (int n = first; n < PATHS; n += AT_ONCE) co_await ask(url_of(ip, n));
      };
      auto run = [&]() -> core::Task<void> {
        std::vector<core::Task<void>> all;
        for (int i = 0; i < AT_ONCE; ++i) {
          all.push_back(worker("127.0.0.1", i));
          all.push_back(worker("127.0.0.2", i));
        }
        co_await loop.all(std::move(all));
        co_await client.look_over();
        // What is asked again goes out with no connection kept idle, so the
        // eight ports are free for it; a round whose connect still found
        // none free is followed by another.
        for (int round = 0; round < 3 && !again.empty(); ++round) {
          client.close_idle();
          const std::vector<std::string> urls = std::exchange(again, {});
          for (const std::string& u : urls) co_await ask(u);
        }
      };
      loop.run(run());
      std::string wrong;
      for (const char* ip : {"127.0.0.1", "127.0.0.2"})
        for (int n = 0; n < PATHS; ++n) {
          const std::string want = std::string("200 ") + (ip[8] == '1' ? "one" : "two") + " /" + std::to_string(n);
          if (got[url_of(ip, n)] != want) wrong += url_of(ip, n) + ": " + got[url_of(ip, n)] + "\n";
        }
      core::fs::write_atomic(log, wrong);
      _exit(wrong.empty() ? 0 : 1);
    } catch (const std::exception& e) {
      core::fs::write_atomic(log, std::string(e.what()) + "\n");
      _exit(5);
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (code == 77) GTEST_SKIP() << "no private network namespace here";
  EXPECT_EQ(code, 0) << core::fs::try_read(log).value_or("");
}

// Two kept HTTP/1.1 connections to one origin, carrying two streams of
// requests side by side, and a server one answer late once on one of them (another
// path's answer first, its own 30 ms after): only the answers of that
// connection are in doubt, never the other's, over plain HTTP and TLS;
// every answer not in doubt is its own. In step, none is in doubt and the
// answers of both connections are settled as standing once they sat quiet
// past the time a late answer takes.
TEST(HttpMultiFarm, ASlipPutsInDoubtOnlyTheAnswersOfItsOwnConnection) {
  constexpr int N = 60, LATE = 40;
  for (bool tls : {false, true})
    for (bool slip : {false, true}) {
      SCOPED_TRACE(std::string(tls ? "TLS" : "plain") + (slip ? ", one late answer" : ", in step"));
      Farm farm(vekra_test::fresh_dir(std::string("multi-own-slip-") + (tls ? "tls-" : "") + (slip ? "slip" : "")),
                server_only());
      TestServer secure(farm.ca().issue("own-slip", {"site.test"}));
      TestServer& s = tls ? secure : farm.server();
      s.otherwise([slip](Exchange& ex) {
        const std::string& path = ex.request().path;
        auto whole = [](const std::string& b) {
          return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(b.size()) +
                 "\r\n\r\n" + b;
        };
        if (slip && path == "/a/" + std::to_string(LATE)) {
          ex.send(whole("body of /elsewhere"));
          ex.pause(30ms);
        }
        ex.send(whole("body of " + path));
      });
      core::Loop loop;
      http::Client client(loop);
      Settled settled(client);
      std::map<std::string, std::string> bodies;
      auto stream = [&](std::string name) -> core::Task<void> {
        for (int i = 0; i < N; ++i) {
          const std::string path = "/" + name + "/" + std::to_string(i);
          http::Request req = one_hop(farm, s.url("site.test", path));
          req.http2 = false;
          const http::Response r = co_await client.fetch(std::move(req));
          if (r.answer) settled.numbered[r.answer] = path;
          bodies[path] = r.body;
        }
      };
      auto run = [&]() -> core::Task<void> {
        // The first connection is made alone; then the two streams go side
        // by side, each on a connection of its own.
        {
          http::Request req = one_hop(farm, s.url("site.test", "/first"));
          req.http2 = false;
          co_await client.fetch(std::move(req));
        }
        std::vector<core::Task<void>> streams;
        streams.push_back(stream("a"));
        streams.push_back(stream("b"));
        co_await loop.all(std::move(streams));
        co_await client.look_over();
      };
      loop.run(run());
      // The connection each path was first asked on.
      std::map<std::string, int> first_on;
      std::set<int> connections;
      for (const auto& r : s.requests()) {
        first_on.emplace(r.path, r.connection);
        connections.insert(r.connection);
      }
      if (!slip) {
        EXPECT_TRUE(settled.taken_back.empty());
        EXPECT_EQ(settled.standing, static_cast<long>(settled.numbered.size()));
      } else {
        const int late_on = first_on["/a/" + std::to_string(LATE)];
        EXPECT_FALSE(settled.taken_back.empty());
        for (const std::string& p : settled.taken_back)
          EXPECT_EQ(first_on[p], late_on) << p << " was on another connection";
        // The test shows nothing unless the other connection gave answers.
        EXPECT_GE(connections.size(), 2u);
      }
      for (const auto& [p, body] : bodies) {
        if (!settled.taken_back.contains(p)) {
          EXPECT_EQ(body, "body of " + p);
        }
      }
    }
}

// A slip late in a long run of requests on kept connections: the server
// answers one request with another page's body first and its own 20 ms
// later, and from then on every answer on that connection comes 20 ms
// after its request, so each is taken for the next request's (nothing
// waits on the connection as that one goes out) and only the connection's
// end shows the slip. What it costs is bounded by the requests one
// connection carries: at most a hundred answers are taken back and asked
// again. In step, every answer stands and no connection carries more.
TEST(HttpMultiFarm, ASlipLateInALongRunCostsAtMostTheAnswersOfOneConnectionsLife) {
  constexpr int N = 400, LATE = 250, CAP = 100;
  struct Case {
    const char* name;
    bool tls;
    bool slip;
  };
  for (const Case& c : {Case{"plain, one late answer", false, true}, Case{"TLS, one late answer", true, true},
                        Case{"plain, in step", false, false}}) {
    SCOPED_TRACE(c.name);
    Farm farm(vekra_test::fresh_dir(std::string("multi-late-slip-") + (c.tls ? "tls-" : "") + (c.slip ? "slip" : "")),
              server_only());
    TestServer secure(farm.ca().issue("late-slip", {"site.test"}));
    TestServer& s = c.tls ? secure : farm.server();
    // The connections the slip came on (one), under their lock.
    auto slipped = std::make_shared<std::pair<std::mutex, std::set<int>>>();
    s.otherwise([slip = c.slip, slipped](Exchange& ex) {
      const std::string& path = ex.request().path;
      auto whole = [](const std::string& b) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(b.size()) +
               "\r\n\r\n" + b;
      };
      bool late = false;
      {
        std::lock_guard g(slipped->first);
        if (slip && slipped->second.empty() && path == "/p/" + std::to_string(LATE)) {
          slipped->second.insert(ex.request().connection);
          ex.send(whole("body of /elsewhere"));
        }
        late = slipped->second.contains(ex.request().connection);
      }
      if (late) ex.pause(20ms);
      ex.send(whole("body of " + path));
    });
    core::Loop loop;
    http::Client client(loop);
    Settled settled(client);
    std::map<std::string, std::string> bodies;
    auto get = [&](const std::string& path) -> core::Task<void> {
      http::Request req = one_hop(farm, s.url("site.test", path));
      req.http2 = false;
      const http::Response r = co_await client.fetch(std::move(req));
      if (r.answer) settled.numbered[r.answer] = path;
      bodies[path] = r.body;
    };
    std::set<std::string> asked_again;
    auto run = [&]() -> core::Task<void> {
      for (int i = 1; i <= N; ++i) co_await get("/p/" + std::to_string(i));
      co_await client.look_over();
      asked_again = std::exchange(settled.taken_back, {});
      for (const std::string& p : asked_again) co_await get(p);
    };
    loop.run(run());
    for (int i = 1; i <= N; ++i) {
      const std::string p = "/p/" + std::to_string(i);
      EXPECT_EQ(bodies[p], "body of " + p);
    }
    const auto seen = s.requests();
    EXPECT_LE(seen.size(), static_cast<std::size_t>(N + CAP));
    EXPECT_LE(asked_again.size(), static_cast<std::size_t>(CAP));
    std::map<int, int> on_connection;
    for (const auto& r : seen) ++on_connection[r.connection];
    for (const auto& [connection, requests] : on_connection) EXPECT_LE(requests, CAP) << "connection " << connection;
    if (c.slip) {
      EXPECT_TRUE(asked_again.contains("/p/" + std::to_string(LATE + 1)));
    } else {
      EXPECT_TRUE(asked_again.empty());
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(N));
      EXPECT_EQ(settled.standing, static_cast<long>(settled.numbered.size()));
    }
  }
}

// Two clients on one loop, to one origin: each keeps the connections it
// made. A slip on the second client's request (bytes past its answer's
// end) is that client's alone: the first client's answers still stand and
// its requests still ride kept connections.
TEST(HttpMultiFarm, TwoClientsOnOneLoopKeepTheirConnectionsApart) {
  Farm farm(vekra_test::fresh_dir("multi-two-clients"), server_only());
  TestServer& s = farm.server();
  auto whole = [](const std::string& b) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" +
           b;
  };
  auto slipped = std::make_shared<std::atomic<bool>>(false);
  s.otherwise([whole, slipped](Exchange& ex) {
    const std::string& path = ex.request().path;
    ex.send(whole("body of " + path));
    if (path == "/b/1" && !slipped->exchange(true)) ex.send(whole("body of /elsewhere"));
  });
  core::Loop loop;
  http::Client first(loop), second(loop);
  Settled first_settled(first), second_settled(second);
  std::map<std::string, std::string> bodies;
  auto get = [&](http::Client& client, Settled& settled, const std::string& path) -> core::Task<void> {
    http::Request req = one_hop(farm, s.url("site.test", path));
    req.http2 = false;
    const http::Response r = co_await client.fetch(std::move(req));
    if (r.answer) settled.numbered[r.answer] = path;
    bodies[path] = r.body;
  };
  auto run = [&]() -> core::Task<void> {
    for (const char* p : {"/a/1", "/a/2", "/a/3"}) co_await get(first, first_settled, p);
    co_await get(second, second_settled, "/b/1");
    co_await loop.sleep(0.05);
    co_await get(second, second_settled, "/b/2");
    co_await first.look_over();
    co_await second.look_over();
  };
  loop.run(run());
  for (const auto& [p, body] : bodies) EXPECT_EQ(body, "body of " + p);
  EXPECT_TRUE(first_settled.taken_back.empty());
  EXPECT_EQ(first_settled.standing, static_cast<long>(first_settled.numbered.size()));
  EXPECT_GE(first_settled.numbered.size(), 1u);
  http::Request req = one_hop(farm, s.url("site.test", "/a/4"));
  req.http2 = false;
  EXPECT_FALSE(first.one_a_connection(req));
  EXPECT_TRUE(second.one_a_connection(req));
}

// An HTTP/2 server that pushes although the client refused pushes (its
// settings say so) breaks the connection before any answer: the request
// fails with a sentence that says so, not "Empty reply from server". A
// server that answers without a push is answered; one that breaks the
// connection with another fault fails as before ("Empty reply from
// server"), no push named.
TEST(HttpMultiFarm, AnHttp2PushAlthoughRefusedFailsWithASentenceThatSaysSo) {
  // As in every program of the engine: a write to a connection the other
  // side ended fails instead of ending the process.
  core::init_process();
  struct Case {
    const char* name;
    RawHttp2Server::Mode mode;
    bool answered;
    bool push_named;
  };
  for (const Case& c : {Case{"a push although refused", RawHttp2Server::kPush, false, true},
                        Case{"an answer without a push", RawHttp2Server::kAnswer, true, false},
                        Case{"another fault of the protocol", RawHttp2Server::kNothing, false, false}}) {
    SCOPED_TRACE(c.name);
    Farm farm(vekra_test::fresh_dir("multi-h2-push"), server_only());
    RawHttp2Server server(farm.ca().issue("push", {"site.test"}), c.mode);
    http::Request req;
    req.url = "https://site.test:" + std::to_string(server.port()) + "/";
    req.resolve = {"site.test:" + std::to_string(server.port()) + ":127.0.0.1"};
    req.ca_file = farm.ca().ca_file().string();
    req.follow_redirects = false;
    req.read_timeout = 10;
    core::Loop loop;
    http::Client client(loop);
    std::string body, failure, kind;
    auto run = [&]() -> core::Task<void> {
      try {
        body = (co_await client.fetch(req)).body;
      } catch (const core::Error& e) {
        failure = e.what();
        kind = e.kind();
      }
    };
    loop.run(run());
    if (c.answered) {
      EXPECT_EQ(body, "hello");
      EXPECT_EQ(failure, "");
      EXPECT_EQ(server.connections(), 1);
      continue;
    }
    EXPECT_EQ(kind, "ProtocolError");
    EXPECT_EQ(failure.find("push") != std::string::npos, c.push_named) << failure;
    // Nothing came: asked again with pushes allowed, and (an answer then)
    // once more with them refused.
    EXPECT_EQ(server.connections(), c.push_named ? 3 : 2);
    // The same through the client's blocking request (robots.txt, sitemaps).
    try {
      client.request(req);
      ADD_FAILURE() << "answered";
    } catch (const core::Error& e) {
      EXPECT_EQ(std::string(e.what()).find("push") != std::string::npos, c.push_named) << e.what();
    }
    // The server was asked about pushes once: the second request took one
    // connection of its own and no more.
    EXPECT_EQ(server.connections(), c.push_named ? 4 : 3);
  }
}
