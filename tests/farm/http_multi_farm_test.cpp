// core::http::Client on the event loop against the farm: concurrent
// requests multiplexed over one HTTP/2 connection, the HTTP/1.1 and no-ALPN
// connection choices, body plans (kept, hashed only, capped early and on
// decoded bytes), one hop only, and failures by kind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/http_multi.h"
#include "core/loop.h"
#include "tests/farm/farm.h"
#include "tests/farm/net.h"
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

}  // namespace

TEST(HttpMultiFarm, ConcurrentRequestsShareOneHttp2Connection) {
  FarmOptions o;
  o.site_files = generated_site("site.test", 40);
  Farm farm(vekra_test::fresh_dir("multi-h2"), o);
  core::Loop loop;
  http::Client client(loop);
  std::vector<http::Response> got(40);
  auto one = [&](int i) -> core::Task<void> {
    got[i] = co_await client.fetch(one_hop(farm, farm.https_url("site.test", "/page-" + std::to_string(i + 1) + ".html")));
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

// A server that sends a second, unasked answer after the end its first
// answer declared, while the connection is kept alive: either before the
// next request goes out or after it. No later request may be answered with
// those bytes, nor with the answer meant for the request before it.
TEST(HttpMultiFarm, BytesPastAnAnswersEndNeverAnswerALaterRequest) {
  for (bool smuggle_first : {true, false}) {
    SCOPED_TRACE(smuggle_first ? "extra bytes before the next request" : "extra bytes after the next request");
    Farm farm(vekra_test::fresh_dir(smuggle_first ? "multi-excess-early" : "multi-excess-late"), server_only());
    TestServer& s = farm.server();
    auto sent = std::make_shared<std::atomic<bool>>(false);
    s.on("/a", [&s, sent, smuggle_first](Exchange& ex) {
      ex.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nfirst");
      // Late: hold the extra answer until the next request is out (on this
      // connection the server cannot read it yet; a bounded wait ends that).
      for (int i = 0; i < 100 && !smuggle_first && s.hits("/b") == 0; ++i) ex.pause(20ms);
      ex.pause(20ms);
      ex.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 8\r\n\r\nsmuggled");
      *sent = true;
    });
    for (const char* p : {"/b", "/c", "/d"}) s.on(p, handlers::status(200, std::string("body of ") + p));
    core::Loop loop;
    http::Client client(loop);
    std::vector<std::string> bodies;
    auto run = [&]() -> core::Task<void> {
      bodies.push_back((co_await client.fetch(one_hop(farm, s.url("site.test", "/a")))).body);
      while (smuggle_first && !*sent) co_await loop.sleep(0.01);
      for (const char* p : {"/b", "/c", "/d"}) bodies.push_back((co_await client.fetch(one_hop(farm, s.url("site.test", p)))).body);
    };
    loop.run(run());
    EXPECT_EQ(bodies, (std::vector<std::string>{"first", "body of /b", "body of /c", "body of /d"}));
  }
}

// A folded field line of blanks alone continues the field before it with
// nothing: the answer is read, not failed.
TEST(HttpMultiFarm, AFoldedLineOfBlanksIsReadAsNothing) {
  Farm farm(vekra_test::fresh_dir("multi-blank-fold"), server_only());
  TestServer& s = farm.server();
  s.on("/a", handlers::raw("HTTP/1.1 200 OK\r\nX-A: b\r\n \r\nContent-Length: 5\r\n\r\nfirst"));
  core::Loop loop;
  http::Client client(loop);
  auto run = [&]() -> core::Task<http::Response> { co_return co_await client.fetch(one_hop(farm, s.url("site.test", "/a"))); };
  const http::Response r = loop.run(run());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "first");
  EXPECT_EQ(r.headers.get("x-a"), "b ");
}
