// The paced client: its pace on a fake clock, and what it sends and reads
// over a loopback server.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/http.h"
#include "tests/farm/net.h"
#include "tests/farm/test_server.h"
#include "vekra_botview/test_clock.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_robots/vekra_robots.h"

namespace bv = vekra_botview;
using namespace vekra_test::farm;
using vekra_botview_test::FakeClock;

namespace {

// The body holds three words and the title a fourth; the count of 3 expected for this page below
// shows that title text is not counted.
const std::string PAGE = "<html><head><title>t</title></head><body><p>one two three</p></body></html>";

// Extra headers are added one at a time after the Content-Type, so a caller can pass one name
// twice, as the cookie test does with Set-Cookie.
Handler html(int code, std::string body = PAGE, core::http::Headers extra = {}) {
  core::http::Headers h{{"Content-Type", "text/html; charset=utf-8"}};
  for (const auto& x : extra) h.add(x.name, x.value);
  return handlers::status(code, std::move(body), h);
}

}  // namespace

TEST(BotPolite, PaceOnAFakeClock) {
  FakeClock clock(1000);
  TestServer server;
  server.on("/", html(200));
  bv::Polite p(3, clock);
  const std::string url = server.url("127.0.0.1", "/");
  EXPECT_NEAR(p.gap, 1.0 / 3, 1e-12);

  p.get(url, "a");  // the first request never waits
  EXPECT_TRUE(clock.sleeps.empty());
  p.get(url, "a");  // right after: waits the whole gap
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_NEAR(clock.sleeps[0], 1.0 / 3, 1e-9);
  clock.advance(0.1);
  p.get(url, "a");  // 0.1 s spent since: waits the rest
  ASSERT_EQ(clock.sleeps.size(), 2u);
  EXPECT_NEAR(clock.sleeps[1], 1.0 / 3 - 0.1, 1e-9);
  clock.advance(5);  // an answer slower than the gap: no wait
  p.get(url, "a");
  EXPECT_EQ(clock.sleeps.size(), 2u);

  // Each start is the moment after any wait. The third is 1000 + 1/3, plus 0.1 advanced and 0.2333
  // slept, which makes 1000 + 2/3; the fourth adds the 5 seconds and no sleep.
  const std::vector<double> want = {1000, 1000 + 1.0 / 3, 1000 + 2.0 / 3, 1005 + 2.0 / 3};
  ASSERT_EQ(p.starts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(p.starts[i], want[i], 1e-9) << i;
  EXPECT_DOUBLE_EQ(p.last, p.starts.back());

  // This client shares the clock with the first one, so the sleep count must stay at the 2 already
  // recorded.
  bv::Polite fast(-2, clock);  // a negative rate never waits
  fast.get(url, "a");
  fast.get(url, "a");
  EXPECT_EQ(clock.sleeps.size(), 2u);

  // The gap is one divided by the rate, so a rate of 0 has no gap. The constructor itself must
  // throw, before any request can be made.
  try {
    bv::Polite zero(0, clock);
    ADD_FAILURE() << "a rate of 0 was taken";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "ZeroDivisionError");
  }
}

TEST(BotPolite, AnswersBecomeStatusAndWords) {
  FakeClock clock;
  TestServer server;
  server.on("/full", html(200));
  server.on("/empty", html(200, ""));
  server.on("/moved", handlers::redirect(301, "/full"));
  server.on("/missing", html(404));
  server.on("/refused", html(403));
  server.on("/reset", handlers::reset());
  // Two words arrive before this answer stalls, yet {0, 0} is expected: a body that breaks off by
  // time-out is dropped whole, not counted as far as it came.
  server.on("/cut", handlers::stall("<p>a b", 4096));
  server.on("/stalled", [](Exchange& ex) { ex.hold(); });
  const int closed = free_port();
  // Status 0 stands for every attempt without a complete answer: a reset, a time-out, a closed
  // port, an address that cannot be parsed. Words are counted for status 200 only, so the 404 and
  // 403 give 0 although their bodies hold PAGE.
  struct Case {
    std::string url;
    bv::Fetched want;
  } cases[] = {
      {server.url("127.0.0.1", "/full"), {200, 3}},
      {server.url("127.0.0.1", "/empty"), {200, 0}},
      {server.url("127.0.0.1", "/moved"), {301, 0}},
      {server.url("127.0.0.1", "/missing"), {404, 0}},
      {server.url("127.0.0.1", "/refused"), {403, 0}},
      {server.url("127.0.0.1", "/reset"), {0, 0}},
      {server.url("127.0.0.1", "/stalled"), {0, 0}},
      {server.url("127.0.0.1", "/cut"), {0, 0}},
      {"http://127.0.0.1:" + std::to_string(closed) + "/", {0, 0}},
      {"not a url", {0, 0}},
  };
  // The stalled answers end by the read time-out, shortened here.
  bv::Polite p(3, clock, [](core::http::Request& r) { r.read_timeout = 1; });
  for (const auto& c : cases) EXPECT_EQ(p.get(c.url, "ua"), c.want) << c.url;
  EXPECT_EQ(p.starts.size(), std::size(cases));  // failed attempts count too
  // The one hit is the direct request for /full. Had the client followed /moved, there would be a
  // second.
  EXPECT_EQ(server.hits("/full"), 1);           // the redirect was not followed
}

TEST(BotPolite, MarkedHeadersAndNoCookies) {
  FakeClock clock;
  TestServer server;
  server.on("/", html(200, PAGE, {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "b=1"}}));
  server.on("/robots.txt", handlers::redirect(302, "/robots-file"));
  server.on("/robots-file", handlers::status(200, "User-agent: *\nDisallow: /x\n", {{"Content-Type", "text/plain"}}));
  bv::Polite p(3, clock);
  p.get(server.url("127.0.0.1", "/"), "First/1.0");
  p.get(server.url("127.0.0.1", "/"), "Second/1.0");
  // robots.txt goes through the same client, which follows its redirects.
  vekra_robots::FetchOptions fo;
  // The client is lent by pointer, so p must outlive the fetch. Sharing it is what puts the
  // simulation header on the robots requests too.
  fo.client = &p.client();
  const auto robots = vekra_robots::fetch(server.url("127.0.0.1", "/robots.txt"), "Visitor", fo);
  EXPECT_EQ(robots.status, "200");
  EXPECT_FALSE(robots.robots.allowed("http://127.0.0.1/x", "gptbot"));

  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 4u);
  // Two page requests, then robots.txt and the file it redirects to. The visitor's agent stands
  // twice because the redirected request must carry it as well.
  const std::vector<std::string> agents = {"First/1.0", "Second/1.0", "Visitor", "Visitor"};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].target);
    const auto& h = sent[i].headers;
    // The whole list is compared, so a second User-Agent line next to the right one would fail
    // here.
    EXPECT_EQ(h.get_all("user-agent"), std::vector<std::string>{agents[i]});
    EXPECT_EQ(h.get("accept"), "text/html,*/*");
    EXPECT_EQ(h.get("accept-language"), "en-US,en;q=0.8");
    EXPECT_EQ(h.get("x-vekra-simulation"), bv::SIMULATION_VALUE());
    EXPECT_FALSE(h.has("cookie"));
  }
}

TEST(BotPolite, EndlessAndInflatingBodiesStopAtTheCap) {
  FakeClock clock;
  TestServer server;
  // "<p>" then "w " without end, and a gzip body far larger once inflated.
  server.on("/endless", [](Exchange& ex) {
    ex.send_head(200, {{"Content-Type", "text/html"}});
    if (!ex.send("<p>")) return;
    std::string words;
    for (int i = 0; i < 32 * 1024; ++i) words += "w ";
    while (ex.send(words)) {
    }
  });
  server.on("/bomb", handlers::gzip_bomb(std::size_t{64} << 20));
  bv::Polite p(3, clock);
  // With 1048576 bytes kept, 1048573 follow the "<p>". They begin and end with "w", which gives
  // (1048573 + 1) / 2 = 524287 words. Reaching the cap keeps status 200 and the words read so far,
  // unlike a time-out.
  p.max_body = 1 << 20;
  // The first MiB: "<p>" and then (2^20 - 3) bytes of "w w ...".
  EXPECT_EQ(p.get(server.url("127.0.0.1", "/endless"), "ua"), (bv::Fetched{200, ((1 << 20) - 3 + 1) / 2}));
  EXPECT_EQ(p.get(server.url("127.0.0.1", "/bomb"), "ua"), (bv::Fetched{200, 0}));
}
