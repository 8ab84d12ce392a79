// core::http against the farm's real servers: HTTP/2 over TLS with the test
// CA, certificate failures, redirects with their header rules, decoded size
// caps, time-outs, resets, contradictory lengths and stateful answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "core/errors.h"
#include "core/http.h"
#include "core/http_multi.h"
#include "core/loop.h"
#include "tests/farm/abrupt_tls.h"
#include "tests/farm/farm.h"
#include "tests/farm/net.h"
#include "tests/support/test_env.h"

namespace http = core::http;
using namespace vekra_test::farm;
using namespace std::chrono_literals;

namespace {

// The kind and message of the error a request ends with.
std::pair<std::string, std::string> failure(const http::Request& req) {
  try {
    auto r = http::request(req);
    return {"no error", "status " + std::to_string(r.status)};
  } catch (const core::Error& e) {
    return {e.kind(), e.what()};
  }
}

FarmOptions server_only() {
  FarmOptions o;
  o.nginx = false;
  return o;
}

const char* kSecret = "Bearer s3cret";

http::Request with_secrets(const Farm& farm, const std::string& url) {
  http::Request req = farm.get(url);
  req.headers = {{"Authorization", kSecret}, {"cookie", "session=abc"}, {"X-Api-Key", "k"}, {"X-Plain", "p"}};
  req.secret_headers = {"x-api-key"};
  return req;
}

}  // namespace

TEST(HttpFarm, FetchesSiteOverHttp2VerifiedByTheTestCa) {
  Farm farm(vekra_test::fresh_dir("h2"));
  auto r = http::request(farm.get(farm.https_url("site.test", "/")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.http_version, "2");
  EXPECT_EQ(r.url, farm.https_url("site.test", "/"));
  EXPECT_NE(r.body.find("Welcome to site.test"), std::string::npos);
  EXPECT_EQ(r.headers.get("content-type"), "text/html");
  EXPECT_TRUE(r.redirects.empty());

  // The same site over plain HTTP/1.1, with the body gzip-encoded on the
  // wire and decoded here.
  auto plain = http::request(farm.get(farm.http_url("www.site.test", "/about.html")));
  EXPECT_EQ(plain.http_version, "1.1");
  EXPECT_EQ(plain.headers.get("Content-Encoding"), "gzip");
  EXPECT_NE(plain.body.find(std::string(400, 'a')), std::string::npos);
}

TEST(HttpFarm, BadCertificatesAreCertificateErrors) {
  Farm farm(vekra_test::fresh_dir("certs"));
  struct Case {
    std::string url;
    bool trust_test_ca;
    const char* message_part;
  } cases[] = {
      {farm.https_url("expired.test"), true, "expired"},
      {farm.https_url("badname.test"), true, "badname.test"},
      {farm.https_url("site.test"), false, "issuer"},
  };
  for (const Case& c : cases) {
    http::Request req = farm.get(c.url);
    if (!c.trust_test_ca) req.ca_file = "/etc/ssl/certs/ca-certificates.crt";
    auto [kind, message] = failure(req);
    EXPECT_EQ(kind, "CertificateError") << c.url << ": " << message;
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
  }
}

// A server that hangs up once it has sent its certificate: the refusal's
// alert cannot be written, and the failure still says what was wrong with
// the certificate, not that a write failed, from either client.
TEST(HttpFarm, ACertificateRefusedWhileTheServerHangsUpIsToldAsTheCertificates) {
  Farm farm(vekra_test::fresh_dir("certs-abrupt"), server_only());
  AbruptTlsServer abrupt(farm.ca().self_signed("abrupt", {"site.test"}));
  const std::string url = "https://site.test:" + std::to_string(abrupt.port()) + "/";
  auto [kind, message] = failure(farm.get(url));
  EXPECT_EQ(kind, "CertificateError") << message;
  EXPECT_NE(message.find("self-signed certificate"), std::string::npos) << message;
  core::Loop loop;
  http::Client client(loop);
  http::Request req = farm.get(url);
  req.follow_redirects = false;
  auto fetch = [&]() -> core::Task<std::pair<std::string, std::string>> {
    try {
      co_await client.fetch(req);
    } catch (const core::Error& e) {
      co_return std::pair<std::string, std::string>{e.kind(), e.what()};
    }
    co_return std::pair<std::string, std::string>{"no error", ""};
  };
  auto [multi_kind, multi_message] = loop.run(fetch());
  EXPECT_EQ(multi_kind, "CertificateError") << multi_message;
  EXPECT_NE(multi_message.find("self-signed certificate"), std::string::npos) << multi_message;
}

TEST(HttpFarm, SslCertFileIsTheTrustStoreWhenNoCaFileIsGiven) {
  Farm farm(vekra_test::fresh_dir("ssl-cert-file"));
  http::Request req = farm.get(farm.https_url("site.test"));
  req.ca_file.clear();
  const char* old = std::getenv("SSL_CERT_FILE");
  std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", farm.ca().ca_file().c_str(), 1);
  auto r = http::request(req);
  EXPECT_EQ(r.status, 200);
  setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
  EXPECT_EQ(failure(req).first, "CertificateError");
  if (old) setenv("SSL_CERT_FILE", saved.c_str(), 1); else unsetenv("SSL_CERT_FILE");
}

TEST(HttpFarm, SecretHeadersNeverFollowARedirectToAnotherHost) {
  Farm farm(vekra_test::fresh_dir("secrets"), server_only());
  TestServer& s = farm.server();
  s.on("/echo", handlers::echo_headers());
  s.on("/cross", handlers::redirect(302, s.url("other.test", "/echo")));
  s.on("/same", handlers::redirect(301, "/echo?same=1"));
  // There and back: once dropped, the secrets do not return.
  s.on("/away", handlers::redirect(302, s.url("other.test", "/back")));
  s.on("/back", handlers::redirect(302, s.url("site.test", "/echo")));

  auto r = http::request(with_secrets(farm, s.url("site.test", "/cross")));
  EXPECT_EQ(r.status, 200);
  ASSERT_EQ(r.redirects.size(), 1u);
  EXPECT_EQ(r.redirects[0].status, 302);
  EXPECT_EQ(r.url, s.url("other.test", "/echo"));
  auto sent = s.requests("/echo").back().headers;
  EXPECT_FALSE(sent.has("Authorization"));
  EXPECT_FALSE(sent.has("Cookie"));
  EXPECT_FALSE(sent.has("X-Api-Key"));
  EXPECT_EQ(sent.get("X-Plain"), "p");
  EXPECT_EQ(sent.get("Host"), "other.test:" + std::to_string(s.port()));
  // The first hop did carry them.
  EXPECT_EQ(s.requests("/cross").back().headers.get("Authorization"), kSecret);

  http::request(with_secrets(farm, s.url("site.test", "/same")));
  sent = s.requests("/echo").back().headers;
  EXPECT_EQ(sent.get("Authorization"), kSecret);
  EXPECT_EQ(sent.get("Cookie"), "session=abc");
  EXPECT_EQ(sent.get("X-Api-Key"), "k");

  r = http::request(with_secrets(farm, s.url("site.test", "/away")));
  EXPECT_EQ(r.redirects.size(), 2u);
  sent = s.requests("/echo").back().headers;
  EXPECT_FALSE(sent.has("Authorization"));
  EXPECT_FALSE(sent.has("Cookie"));
  EXPECT_EQ(sent.get("Host"), "site.test:" + std::to_string(s.port()));
}

TEST(HttpFarm, SecretHeadersAreDroppedOnAnHttpsToHttpRedirect) {
  Farm farm(vekra_test::fresh_dir("downgrade"));
  farm.server().on("/echo", handlers::echo_headers());
  // nginx on https://site.test sends the request to plain http on the same
  // name (the scriptable server).
  auto r = http::request(with_secrets(farm, farm.https_url("site.test", "/to-server/echo")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.url, farm.server_url("site.test", "/echo"));
  auto sent = farm.server().requests("/echo").back().headers;
  EXPECT_FALSE(sent.has("Authorization"));
  EXPECT_FALSE(sent.has("Cookie"));
  EXPECT_EQ(sent.get("X-Plain"), "p");
}

TEST(HttpFarm, RedirectsSwitchToGetOnlyWhereTheStatusSaysSo) {
  Farm farm(vekra_test::fresh_dir("methods"), server_only());
  TestServer& s = farm.server();
  s.on("/target", handlers::status(200, "done"));
  struct Case {
    int code;
    const char* method;
    bool body_kept;
  } cases[] = {{301, "POST", false}, {302, "POST", false}, {303, "POST", false},
               {307, "POST", true},  {308, "POST", true}};
  for (const Case& c : cases) {
    std::string path = "/r" + std::to_string(c.code);
    s.on(path, handlers::redirect(c.code, "/target"));
    http::Request req = farm.get(s.url("site.test", path));
    req.method = "POST";
    req.body = "a=1&b=2";
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(http::request(req).body, "done");
    EXPECT_EQ(s.requests(path).back().body, "a=1&b=2");
    auto last = s.requests("/target").back();
    EXPECT_EQ(last.method, c.body_kept ? "POST" : "GET") << c.code;
    EXPECT_EQ(last.body, c.body_kept ? "a=1&b=2" : "") << c.code;
    EXPECT_EQ(last.headers.has("Content-Type"), c.body_kept) << c.code;
  }
}

TEST(HttpFarm, RedirectLimitsAndOptOut) {
  Farm farm(vekra_test::fresh_dir("loops"));
  TestServer& s = farm.server();
  s.on("/loop-a", handlers::redirect(302, "/loop-b"));
  s.on("/loop-b", handlers::redirect(302, "/loop-a"));
  s.on("/ftp", handlers::redirect(302, "ftp://site.test/file"));

  http::Request req = farm.get(s.url("site.test", "/loop-a"));
  req.max_redirects = 5;
  auto [kind, message] = failure(req);
  EXPECT_EQ(kind, "TooManyRedirects");
  EXPECT_EQ(message, "Exceeded 5 redirects.");
  EXPECT_EQ(s.hits("/loop-a") + s.hits("/loop-b"), 6);

  EXPECT_EQ(failure(farm.get(s.url("site.test", "/ftp"))).first, "InvalidURL");

  // Not following: the redirect itself is the answer.
  req = farm.get(farm.https_url("site.test", "/old"));
  req.follow_redirects = false;
  auto r = http::request(req);
  EXPECT_EQ(r.status, 301);
  EXPECT_TRUE(r.headers.get("Location")->ends_with("/about.html"));

  // Following on nginx: a relative Location resolved against the address.
  r = http::request(farm.get(farm.https_url("site.test", "/old")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.url, farm.https_url("site.test", "/about.html"));
  ASSERT_EQ(r.redirects.size(), 1u);
  EXPECT_EQ(r.redirects[0].url, farm.https_url("site.test", "/old"));

  // To the other site, and down to plain http, both on nginx.
  r = http::request(farm.get(farm.https_url("site.test", "/to-other")));
  EXPECT_EQ(r.url, farm.https_url("other.test", "/"));
  EXPECT_NE(r.body.find("Welcome to other.test"), std::string::npos);
  r = http::request(farm.get(farm.https_url("site.test", "/to-plain")));
  EXPECT_EQ(r.url, farm.http_url("site.test", "/"));
  EXPECT_EQ(r.http_version, "1.1");
}

TEST(HttpFarm, SizeCapCountsDecodedBytesSoAGzipBombStops) {
  Farm farm(vekra_test::fresh_dir("bomb"), server_only());
  TestServer& s = farm.server();
  s.on("/bomb", handlers::gzip_bomb(std::size_t{64} << 20));
  s.on("/small", handlers::gzip_bomb(std::size_t{1} << 20));

  http::Request req = farm.get(s.url("site.test", "/bomb"));
  req.max_body = std::size_t{4} << 20;
  auto [kind, message] = failure(req);
  EXPECT_EQ(kind, "TooLarge");
  EXPECT_NE(message.find("4194304"), std::string::npos) << message;

  req = farm.get(s.url("site.test", "/small"));
  req.max_body = std::size_t{2} << 20;
  auto r = http::request(req);
  EXPECT_EQ(r.body.size(), std::size_t{1} << 20);
  EXPECT_EQ(r.body.find_first_not_of('\0'), std::string::npos);
  req.max_body = (std::size_t{1} << 20) - 1;
  EXPECT_EQ(failure(req).first, "TooLarge");

  // Truncating keeps exactly the cap and still answers with the status; the
  // transfer ends there instead of reading the rest of the bomb.
  req = farm.get(s.url("site.test", "/bomb"));
  req.max_body = 1000;
  req.truncate = true;
  r = http::request(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.body.size(), 1000u);
  req = farm.get(s.url("site.test", "/small"));
  req.max_body = std::size_t{2} << 20;
  req.truncate = true;
  EXPECT_FALSE(http::request(req).truncated);
}

TEST(HttpFarm, StreamingToACallbackThatCanStopTheTransfer) {
  Farm farm(vekra_test::fresh_dir("stream"), server_only());
  TestServer& s = farm.server();
  std::string body(4000, 'x');
  s.on("/trickle", handlers::trickle(body, 500, 20ms));

  std::string got;
  http::Request req = farm.get(s.url("site.test", "/trickle"));
  req.on_data = [&](std::string_view piece) {
    got += piece;
    return true;
  };
  auto r = http::request(req);
  EXPECT_EQ(got, body);
  EXPECT_TRUE(r.body.empty());

  got.clear();
  req.on_data = [&](std::string_view piece) {
    got += piece;
    return got.size() < 1000;
  };
  EXPECT_EQ(failure(req).first, "Aborted");
  EXPECT_LT(got.size(), body.size());
}

TEST(HttpFarm, TimeoutsResetsAndClosedPortsByKind) {
  Farm farm(vekra_test::fresh_dir("failures"), server_only());
  TestServer& s = farm.server();
  s.on("/stall", handlers::stall("<html><body>", 10000));
  s.on("/no-answer", [](Exchange& ex) { ex.hold(); });
  s.on("/reset", handlers::reset());
  s.on("/reset-mid-body", handlers::reset("<html><body>partial"));
  // Broken answers: the header block cut short (also inside a redirect),
  // a status line that is not HTTP's, a field larger than any client keeps.
  s.on("/cut-head", handlers::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"));
  s.on("/cut-status", handlers::raw("HTTP/1.1 200 OK"));
  s.on("/cut-redirect", handlers::raw("HTTP/1.1 301 Moved\r\nLocation: /x\r\n"));
  s.on("/bad-status", handlers::raw("HTTP/1.7 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
  s.on("/huge-header", handlers::raw("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') +
                                     "\r\nContent-Length: 2\r\n\r\nhi"));

  struct Case {
    std::string url;
    const char* kind;
  } cases[] = {
      {s.url("site.test", "/stall"), "ReadTimeout"},
      {s.url("site.test", "/no-answer"), "ReadTimeout"},
      {s.url("site.test", "/reset"), "ReadError"},
      // Once its head came, a reset is that answer's fault, not the server's reach.
      {s.url("site.test", "/reset-mid-body"), "ProtocolError"},
      {s.url("site.test", "/cut-head"), "ProtocolError"},
      {s.url("site.test", "/cut-status"), "ProtocolError"},
      {s.url("site.test", "/cut-redirect"), "ProtocolError"},
      {s.url("site.test", "/bad-status"), "ProtocolError"},
      {s.url("site.test", "/huge-header"), "ProtocolError"},
      {"http://127.0.0.1:" + std::to_string(free_port()) + "/", "ConnectError"},
  };
  for (const Case& c : cases) {
    http::Request req = farm.get(c.url);
    req.read_timeout = 1;
    auto [kind, message] = failure(req);
    EXPECT_EQ(kind, c.kind) << c.url << ": " << message;
    // The message says what went wrong, never a memory or address fault.
    EXPECT_EQ(message.find("memory"), std::string::npos) << message;
    if (c.url.ends_with("/huge-header")) {
      EXPECT_NE(message.find("header block"), std::string::npos) << message;
    }
    if (c.url.ends_with("/bad-status")) {
      EXPECT_NE(message.find("not an HTTP answer"), std::string::npos) << message;
    }
  }

  http::Request req = farm.get(s.url("site.test", "/no-answer"));
  req.read_timeout = 0;
  req.total_timeout = 0.5;
  EXPECT_EQ(failure(req).first, "ReadTimeout");

  // A listener that never accepts, its queue already full: the handshake
  // gets no answer, all on loopback.
  int port = 0;
  int fd = listen_loopback(port);
  listen(fd, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  req = farm.get("http://site.test:" + std::to_string(port) + "/");
  req.connect_timeout = 0.5;
  auto [kind, message] = failure(req);
  EXPECT_EQ(kind, "ConnectTimeout") << message;
  for (int c : fillers) close(c);
  close(fd);
}

TEST(HttpFarm, StatefulAnswersAndRepeatedHeaders) {
  Farm farm(vekra_test::fresh_dir("stateful"), server_only());
  TestServer& s = farm.server();
  s.on("/flaky", handlers::sequence({handlers::retry_after(503, "1"), handlers::status(200, "ok")}));
  s.on("/limited", handlers::retry_after(429, "30"));
  s.on("/challenge", handlers::challenge());
  s.on("/cookies", handlers::status(200, "", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}));

  http::Request req = farm.get(s.url("site.test", "/flaky"));
  auto first = http::request(req);
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.headers.get("Retry-After"), "1");
  auto second = http::request(req);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "ok");

  auto limited = http::request(farm.get(s.url("site.test", "/limited")));
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.headers.get("retry-after"), "30");

  auto ch = http::request(farm.get(s.url("site.test", "/challenge")));
  EXPECT_EQ(ch.status, 403);
  EXPECT_EQ(ch.headers.get("cf-mitigated"), "challenge");
  EXPECT_NE(ch.body.find("<title>Just a moment...</title>"), std::string::npos);

  auto c = http::request(farm.get(s.url("site.test", "/cookies")));
  EXPECT_EQ(c.headers.get_all("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
}

TEST(HttpFarm, HeadAndPostAsSent) {
  Farm farm(vekra_test::fresh_dir("methods-sent"), server_only());
  TestServer& s = farm.server();
  s.on("/page", handlers::status(200, "<p>body</p>"));

  http::Request req = farm.get(s.url("site.test", "/page"));
  req.method = "HEAD";
  auto r = http::request(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.headers.get("Content-Length"), "11");
  EXPECT_EQ(s.requests("/page").back().method, "HEAD");

  req.method = "POST";
  req.body = std::string(5000, 'q');
  req.headers = {{"Content-Type", "text/plain"}, {"X-Empty", ""}};
  r = http::request(req);
  EXPECT_EQ(r.body, "<p>body</p>");
  auto sent = s.requests("/page").back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, req.body);
  EXPECT_FALSE(sent.headers.has("Expect"));
  EXPECT_EQ(sent.headers.get("X-Empty"), "");
  EXPECT_EQ(sent.headers.get("Accept-Encoding").value_or("").find("gzip") != std::string::npos, true);
}

TEST(HttpFarm, ManyThreadsAtOnce) {
  Farm farm(vekra_test::fresh_dir("threads"));
  std::vector<std::thread> threads;
  std::vector<int> status(16, 0);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      try {
        status[i] = http::request(farm.get(farm.https_url(i % 2 ? "site.test" : "other.test", "/"))).status;
      } catch (const std::exception&) {
        status[i] = -1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(status, std::vector<int>(16, 200));
}

// A redirect whose connection then brings a second, unasked answer: the
// next hop is asked on a new connection and gets its own answer.
TEST(HttpFarm, BytesPastARedirectsEndNeverAnswerTheNextHop) {
  Farm farm(vekra_test::fresh_dir("hop-excess"), server_only());
  auto& s = farm.server();
  s.on("/moved", [&s](vekra_test::farm::Exchange& ex) {
    ex.send("HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 0\r\n\r\n");
    // Held until the next hop is out; on this connection the server cannot
    // read it, so a bounded wait ends that.
    for (int i = 0; i < 100 && s.hits("/target") == 0; ++i) ex.pause(std::chrono::milliseconds(20));
    ex.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 8\r\n\r\nsmuggled");
  });
  s.on("/target", vekra_test::farm::handlers::status(200, "the target"));
  auto r = http::request(farm.get(s.url("site.test", "/moved")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "the target");
}

// Requests through a pool keep their connection, over plain HTTP and TLS,
// and redirect hops to the same origin ride it too; an answer whose end its
// head does not tell exactly, bytes waiting past an answer's end, or a
// failed request close it, and the next request goes on a new one.
TEST(HttpFarm, APoolKeepsConnectionsOnlyPastAnswersThatEndExactly) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    Farm farm(vekra_test::fresh_dir(tls ? "pool-keep-tls" : "pool-keep"), server_only());
    TestServer secure(farm.ca().issue("pool", {"site.test", "other.test"}));
    TestServer& s = tls ? secure : farm.server();
    s.on("/ok", handlers::status(200, "fine"));
    s.on("/moved", handlers::redirect(302, "/ok"));
    s.on("/http10",
         [](Exchange& ex) { ex.send("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\nfine"); });
    auto extra_sent = std::make_shared<std::atomic<bool>>(false);
    s.on("/excess", [extra_sent](Exchange& ex) {
      ex.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine");
      ex.pause(20ms);
      ex.send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsmuggled");
      *extra_sent = true;
    });
    s.on("/contradictory", [](Exchange& ex) { ex.send("HTTP/1.1 200 OK\r\nContent-Length: 2, 4\r\n\r\nfine"); });
    http::Pool pool;
    auto get = [&](const std::string& host, const std::string& path) {
      http::Request req = farm.get(s.url(host, path));
      req.http2 = false;
      req.pool = &pool;
      return failure(req);
    };
    // The connection each request came on, by the order of the server's log.
    auto conns = [&] {
      std::vector<int> c;
      for (const auto& r : s.requests()) c.push_back(r.connection);
      return c;
    };
    EXPECT_EQ(get("site.test", "/ok").second, "status 200");
    EXPECT_EQ(get("site.test", "/moved").second, "status 200");  // /moved, then /ok
    EXPECT_EQ(get("other.test", "/ok").second, "status 200");    // another origin: its own
    EXPECT_EQ(get("site.test", "/http10").second, "status 200");
    EXPECT_EQ(get("site.test", "/ok").second, "status 200");
    EXPECT_EQ(get("site.test", "/excess").second, "status 200");
    // Held until the extra answer waits on the kept connection (sent is not
    // yet arrived on a busy machine).
    for (int i = 0; i < 500 && !(*extra_sent && unread_bytes_from(s.port())); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(get("site.test", "/ok").second, "status 200");
    EXPECT_EQ(get("site.test", "/contradictory").first, "ProtocolError");
    EXPECT_EQ(get("site.test", "/ok").second, "status 200");
    const std::vector<int> c = conns();
    ASSERT_EQ(c.size(), 10u);
    // /ok /moved /ok /http10 on one; other.test's own; then a new one after
    // each doubt.
    EXPECT_EQ(c[0], c[1]);
    EXPECT_EQ(c[1], c[2]);
    EXPECT_NE(c[3], c[0]);
    EXPECT_EQ(c[4], c[0]);
    EXPECT_NE(c[5], c[4]);  // after HTTP/1.0
    EXPECT_EQ(c[6], c[5]);
    EXPECT_NE(c[7], c[6]);  // after bytes past the end
    EXPECT_EQ(c[8], c[7]);
    EXPECT_NE(c[9], c[8]);  // after the contradictory length
    EXPECT_EQ(pool.connections(), 5);
  }
}

// A pool closes a connection idle for its idle time, and all at its end;
// TLS sessions are resumed across its connections (nginx logs whether each
// handshake resumed one).
TEST(HttpFarm, APoolClosesIdleConnectionsAndResumesTlsSessions) {
  FarmOptions o;
  const auto dir = vekra_test::fresh_dir("pool-idle");
  o.http_directives = "  log_format resumed '$connection $ssl_session_reused';\n  access_log \"" +
                      (dir / "resumed.log").string() + "\" resumed;\n";
  Farm farm(dir / "farm", o);
  http::Pool pool(0.2);
  auto get = [&] {
    http::Request req = farm.get(farm.https_url("site.test", "/about.html"));
    req.http2 = false;
    req.pool = &pool;
    return http::request(req).status;
  };
  EXPECT_EQ(get(), 200);
  EXPECT_EQ(get(), 200);
  EXPECT_EQ(pool.idle(), 1u);
  for (int i = 0; i < 500 && pool.idle() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.idle(), 0u);
  EXPECT_EQ(get(), 200);
  EXPECT_EQ(pool.connections(), 2);
  // nginx writes a request's line once it has sent the answer.
  std::vector<std::pair<std::string, std::string>> log;
  for (int i = 0; i < 500 && log.size() < 3; ++i) {
    if (i) std::this_thread::sleep_for(10ms);
    log.clear();
    std::ifstream in(dir / "resumed.log");
    std::string conn, flag;
    while (in >> conn >> flag) log.emplace_back(conn, flag);
  }
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].first, log[1].first);
  EXPECT_NE(log[1].first, log[2].first);
  EXPECT_EQ(log[0].second, ".");
  EXPECT_EQ(log[2].second, "r");
}

// An answer whose Content-Length values differ has no end a reader can
// tell: both clients fail it as a protocol error, whatever curl would take
// for its length; one length said more than once is that length.
TEST(HttpFarm, ContradictoryContentLengthsAreAFramingError) {
  Farm farm(vekra_test::fresh_dir("content-length"), server_only());
  auto& s = farm.server();
  const std::string page = "<html><head><title>Whole</title></head><body>" + std::string(200, 'x') + "</body></html>";
  const std::string n = std::to_string(page.size());
  auto answer = [&](const std::string& fields) {
    return handlers::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + fields + "\r\n" + page);
  };
  struct Case {
    const char* path;
    std::string fields;
    bool framing_error;
  } cases[] = {
      {"/list", "Content-Length: 10, " + n + "\r\n", true},
      {"/list-long-first", "Content-Length: " + n + ", 10\r\n", true},
      {"/two-fields", "Content-Length: 10\r\nContent-Length: " + n + "\r\n", true},
      {"/not-a-number", "Content-Length: " + n + ", ten\r\n", true},
      {"/same-twice", "Content-Length: " + n + ", " + n + "\r\n", false},
      {"/same-fields", "Content-Length: " + n + "\r\nContent-Length: 0" + n + "\r\n", false},
      {"/one", "Content-Length: " + n + "\r\n", false},
  };
  for (const Case& c : cases) s.on(c.path, answer(c.fields));
  core::Loop loop;
  http::Client client(loop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = s.url("site.test", c.path);
    // The single request, then the client on the event loop.
    auto [kind, message] = failure(farm.get(url));
    http::Request one = farm.get(url);
    one.follow_redirects = false;
    std::string multi_kind = "no error", multi_body;
    auto run = [&]() -> core::Task<void> {
      try {
        http::Response r = co_await client.fetch(one);
        multi_body = r.body;
      } catch (const core::Error& e) {
        multi_kind = e.kind();
      }
    };
    loop.run(run());
    if (c.framing_error) {
      EXPECT_EQ(kind, "ProtocolError") << message;
      EXPECT_NE(message.find("contradictory Content-Length"), std::string::npos) << message;
      EXPECT_EQ(multi_kind, "ProtocolError");
    } else {
      EXPECT_EQ(kind, "no error") << message;
      EXPECT_EQ(http::request(farm.get(url)).body, page);
      EXPECT_EQ(multi_kind, "no error");
      EXPECT_EQ(multi_body, page);
    }
  }
}
