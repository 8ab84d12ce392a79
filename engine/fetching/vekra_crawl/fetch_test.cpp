// The crawl's fetching against the loopback farm: HTTP/2 and the switch to
// connections without ALPN, the pace counted at the server, refusals and
// failed connections in a row, the back-off lines, stops during waits, the
// offline hold, decoded and capped bodies; and the pure pieces (polite's
// clock, the offline decision, the failure words, Resp).
#include "vekra_crawl/fetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/out.h"
#include "core/time.h"
#include "tests/farm/farm.h"
#include "tests/farm/net.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/request.h"
#include "vekra_crawl/site.h"

using namespace vekra_crawl;
using namespace vekra_test::farm;
using namespace std::chrono_literals;
namespace http = core::http;

namespace {

// Collects the protocol lines printed while it lives.
struct Lines {
  std::vector<std::string> got;
  core::out::Tee before;
  FILE* sink = std::fopen("/dev/null", "w");
  Lines() {
    core::out::set_stream(sink);
    before = core::out::set_tee([this](std::string_view l) { got.emplace_back(l); });
  }
  ~Lines() {
    core::out::set_tee(before);
    core::out::set_stream(nullptr);
    std::fclose(sink);
  }
  std::vector<std::string> starting(std::string_view head) const {
    std::vector<std::string> out;
    for (const auto& l : got)
      if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
  }
};

FarmOptions server_only() {
  FarmOptions o;
  o.nginx = false;
  return o;
}

// A closed loopback port: bound, read, closed.
int closed_port() {
  int port = 0;
  ::close(listen_loopback(port));
  return port;
}

struct Rig {
  explicit Rig(Farm& farm, double rps = 50) : farm(farm) {
    proc.req.host = "site.test";
    fetcher = std::make_unique<Fetcher>(loop, proc, rps, 25, [this](double r, const std::string& why) {
      changes.emplace_back(r, why);
    }, [this] { return stop; });
    fetcher->prepare = [&farm](http::Request& r) { farm.prepare(r); };
    fetcher->time_scale = 0.001;
  }
  std::pair<Resp, long> get(const std::string& url, const std::string& kind = "html") {
    return loop.run(fetcher->get(url, kind));
  }
  // The kind of the error get ends with, or "no error".
  std::string fails(const std::string& url) {
    try {
      get(url);
    } catch (const core::Error& e) {
      return e.kind();
    }
    return "no error";
  }
  Farm& farm;
  core::Loop loop;
  Process proc;
  bool stop = false;
  std::vector<std::pair<double, std::string>> changes;
  std::unique_ptr<Fetcher> fetcher;
};

// nginx tells which ALPN protocol the connection chose; /picky refuses
// connections that offered ALPN.
FarmOptions alpn_site() {
  FarmOptions o;
  o.site_directives =
      "    add_header X-Alpn $ssl_alpn_protocol always;\n"
      "    location = /picky.html { if ($ssl_alpn_protocol != \"\") { return 403; } }\n";
  o.site_files["picky.html"] = "<html><body>no ALPN only</body></html>";
  return o;
}

double rate_of(const std::vector<RecordedRequest>& reqs) {
  double first = reqs.front().at, last = reqs.back().at;
  for (const auto& r : reqs) {
    first = std::min(first, r.at);
    last = std::max(last, r.at);
  }
  return (reqs.size() - 1) / (last - first);
}

}  // namespace

TEST(Fetch, Http2OnNginxThenHttp11WithoutAlpnAfterTheSwitch) {
  Farm farm(vekra_test::fresh_dir("fetch-h2"), alpn_site());
  Rig rig(farm);
  std::vector<std::string> notes;
  rig.proc.tls.on_switch = [&](const std::string& n) { notes.push_back(n); };

  auto [page, ms] = rig.get(farm.https_url("site.test", "/about.html"));
  EXPECT_EQ(page.status_code, 200);
  EXPECT_EQ(page.http_version, "2");
  EXPECT_EQ(page.get("x-alpn"), "h2");
  EXPECT_GE(ms, 0);

  // Refused on the usual connection, answered without ALPN: the crawl
  // switches, with the note, and goes on over HTTP/1.1.
  auto [picky, ms2] = rig.get(farm.https_url("site.test", "/picky.html"));
  EXPECT_EQ(picky.status_code, 200);
  EXPECT_EQ(picky.http_version, "1.1");
  EXPECT_FALSE(picky.get("x-alpn"));
  EXPECT_FALSE(rig.proc.tls.alpn);
  EXPECT_TRUE(rig.proc.tls.tried);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "site.test was refused (403) on Vekra's usual connection (TLS ALPN http/1.1) and answered 200 to the "
            "same request on one with no ALPN: the crawl goes on that way");

  auto [after, ms3] = rig.get(farm.https_url("site.test", "/page-1.html"));
  EXPECT_EQ(after.http_version, "1.1");
  EXPECT_FALSE(after.get("x-alpn"));
}

TEST(Fetch, OneHttp2ConnectionCarriesFourWorkers) {
  FarmOptions o;
  o.site_files = generated_site("site.test", 20);
  Farm farm(vekra_test::fresh_dir("fetch-mux"), o);
  Rig rig(farm, 50);
  int ok = 0;
  auto worker = [&](int w) -> core::Task<void> {
    for (int i = w; i < 20; i += 4) {
      auto [r, ms] = co_await rig.fetcher->get(farm.https_url("site.test", "/page-" + std::to_string(i + 1) + ".html"));
      if (r.status_code == 200 && r.http_version == "2") ++ok;
    }
  };
  std::vector<core::Task<void>> tasks;
  for (int w = 0; w < 4; ++w) tasks.push_back(worker(w));
  rig.loop.run(rig.loop.all(std::move(tasks)));
  EXPECT_EQ(ok, 20);
  EXPECT_EQ(rig.fetcher->connections(), 1);
}

// Answers too slow for the pace: with four requests in flight at most, the
// fetcher says what pace it reaches and why, and keeps the asked pace; a
// pace the answers allow is never spoken of.
TEST(Fetch, APaceTheAnswersCannotReachIsSaid) {
  for (double rps : {50.0, 5.0}) {
    SCOPED_TRACE(rps);
    Farm farm(vekra_test::fresh_dir(rps == 50 ? "reach-50" : "reach-5"), server_only());
    farm.server().otherwise([](vekra_test::farm::Exchange& ex) {
      ex.pause(400ms);
      ex.respond(200, "<html></html>", {{"Content-Type", "text/html"}});
    });
    Rig rig(farm, rps);
    auto worker = [&](int w) -> core::Task<void> {
      for (int i = 0; i < 4; ++i)
        co_await rig.fetcher->get(farm.server_url("site.test", "/p" + std::to_string(w * 4 + i)));
    };
    std::vector<core::Task<void>> tasks;
    for (int w = 0; w < 4; ++w) tasks.push_back(worker(w));
    rig.loop.run(rig.loop.all(std::move(tasks)));
    EXPECT_EQ(rig.fetcher->rps, rps);
    if (rps == 5.0) {
      EXPECT_TRUE(rig.changes.empty());
      EXPECT_EQ(rig.fetcher->short_of_pace(), "");
      continue;
    }
    ASSERT_EQ(rig.changes.size(), 1u);
    const auto& [reached, why] = rig.changes[0];
    EXPECT_LT(reached, 45);
    EXPECT_EQ(why.rfind("asked 50 a second, reaching ", 0), 0u) << why;
    EXPECT_NE(why.find(": the server's answers take "), std::string::npos) << why;
    // What is said at the end is the pace reached by the last answers.
    const std::string now = rig.fetcher->short_of_pace();
    EXPECT_EQ(now.rfind("asked 50 a second, reaching ", 0), 0u) << now;
    EXPECT_LT(std::stod(now.substr(std::string("asked 50 a second, reaching ").size())), 45) << now;
  }
}

// The pace said is the one the requests reach: with one request in flight
// where four could be, answers of 200 ms give five a second, not twenty.
TEST(Fetch, ThePaceSaidIsTheRateTheRequestsGoOutAt) {
  Farm farm(vekra_test::fresh_dir("reach-one-at-a-time"), server_only());
  farm.server().otherwise([](vekra_test::farm::Exchange& ex) {
    ex.pause(200ms);
    ex.respond(200, "<html></html>", {{"Content-Type", "text/html"}});
  });
  Rig rig(farm, 50);
  auto one_worker = [&]() -> core::Task<void> {
    for (int i = 0; i < 12; ++i) co_await rig.fetcher->get(farm.server_url("site.test", "/p" + std::to_string(i)));
  };
  rig.loop.run(one_worker());
  ASSERT_FALSE(rig.changes.empty());
  const auto& [reached, why] = rig.changes.back();
  // At most one request each 200 ms went out.
  EXPECT_LE(reached, 5.0) << why;
  EXPECT_EQ(why.rfind("asked 50 a second, reaching ", 0), 0u) << why;
}

TEST(Fetch, PaceHeldAtTwoAndFiftyRequestsPerSecond) {
  Farm farm(vekra_test::fresh_dir("fetch-pace"), server_only());
  farm.server().on("/p", handlers::status(200, "<html>ok</html>"));
  for (double rps : {2.0, 50.0}) {
    Rig rig(farm, rps);
    const int n = rps < 10 ? 9 : 151;
    const int before = farm.server().hits("/p");
    auto worker = [&](int count) -> core::Task<void> {
      for (int i = 0; i < count; ++i) co_await rig.fetcher->get(farm.server_url("site.test", "/p"));
    };
    std::vector<core::Task<void>> tasks;
    for (int w = 0; w < 4; ++w) tasks.push_back(worker(n / 4 + (w < n % 4 ? 1 : 0)));
    rig.loop.run(rig.loop.all(std::move(tasks)));
    auto reqs = farm.server().requests("/p");
    reqs.erase(reqs.begin(), reqs.begin() + before);
    ASSERT_EQ(static_cast<int>(reqs.size()), n);
    // Never faster than asked; a busy machine may lose a little.
    double rate = rate_of(reqs);
    EXPECT_LE(rate, rps * 1.03) << "asked " << rps;
    EXPECT_GE(rate, rps * 0.9) << "asked " << rps;
    EXPECT_TRUE(rig.changes.empty());
  }
}

TEST(Fetch, RetryAfterSlowsThePaceWithItsReason) {
  Farm farm(vekra_test::fresh_dir("fetch-429"), server_only());
  TestServer& s = farm.server();
  s.on("/busy", handlers::sequence({handlers::retry_after(429, "2"), handlers::retry_after(503, "45"),
                                    handlers::retry_after(429, "60"), handlers::status(200, "fine")}));
  Lines lines;
  Rig rig(farm, 8);
  EXPECT_EQ(rig.get(s.url("site.test", "/busy")).first.status_code, 429);
  EXPECT_EQ(rig.get(s.url("site.test", "/busy")).first.status_code, 503);
  EXPECT_EQ(rig.get(s.url("site.test", "/busy")).first.status_code, 429);
  EXPECT_EQ(rig.get(s.url("site.test", "/busy")).first.status_code, 200);
  EXPECT_EQ(rig.fetcher->rps, 1.0);
  EXPECT_EQ(rig.fetcher->interval, 1.0);
  ASSERT_EQ(rig.changes.size(), 3u);
  EXPECT_EQ(rig.changes[0], std::make_pair(4.0, std::string("returned 429, wait 2 second(s)")));
  EXPECT_EQ(rig.changes[1], std::make_pair(2.0, std::string("returned 503, wait 45 second(s)")));
  EXPECT_EQ(rig.changes[2], std::make_pair(1.0, std::string("returned 429, wait 60 second(s)")));
  // The back-off: the larger of Retry-After (at most 60) and 15 s per
  // refusal in a row.
  EXPECT_EQ(lines.starting("@WAIT"),
            (std::vector<std::string>{"@WAIT\t429\t15\t1\t6", "@WAIT\t503\t45\t2\t6", "@WAIT\t429\t60\t3\t6"}));
}

TEST(Fetch, PaceFollowsResponseTimesAndCalm) {
  Farm farm(vekra_test::fresh_dir("fetch-adapt"), server_only());
  TestServer& s = farm.server();
  std::vector<Handler> steps(10, handlers::status(200, "quick"));
  steps.push_back([](Exchange& ex) {
    ex.pause(std::chrono::milliseconds(1100));
    ex.respond(200, "slow", {{"Content-Type", "text/html"}});
  });
  s.on("/t", handlers::sequence(steps));
  s.on("/limit", handlers::retry_after(429, "1"));
  s.on("/ok", handlers::status(200, "calm"));

  Rig rig(farm, 40);
  for (int i = 0; i < 10; ++i) rig.get(s.url("site.test", "/t"));
  auto worker = [&]() -> core::Task<void> {
    for (int i = 0; i < 3; ++i) co_await rig.fetcher->get(s.url("site.test", "/t"));
  };
  std::vector<core::Task<void>> tasks;
  for (int w = 0; w < 4; ++w) tasks.push_back(worker());
  rig.loop.run(rig.loop.all(std::move(tasks)));
  // The changes of pace, without what was said of the pace reached (the
  // slow answers hold the four workers below 40 a second too).
  auto paced = [&rig] {
    std::vector<std::pair<double, std::string>> c;
    for (const auto& x : rig.changes)
      if (!x.second.starts_with("asked ")) c.push_back(x);
    return c;
  };
  rig.changes = paced();
  ASSERT_FALSE(rig.changes.empty());
  EXPECT_EQ(rig.changes[0].first, 30.0);
  EXPECT_EQ(rig.changes[0].second.rfind("the response time rose to 1", 0), 0u) << rig.changes[0].second;
  EXPECT_EQ(rig.changes[0].second.substr(rig.changes[0].second.size() - 3), " ms");
  ASSERT_EQ(rig.changes.size(), 1u);  // the next drop needs ten new answers

  // Halved by a 429, raised again by a quarter after 50 calm answers, never
  // above the starting pace.
  rig.get(s.url("site.test", "/limit"));
  EXPECT_EQ(rig.fetcher->rps, 15.0);
  for (int i = 0; i < 50; ++i) rig.get(s.url("site.test", "/ok"));
  rig.changes = paced();
  ASSERT_EQ(rig.changes.size(), 3u);
  EXPECT_EQ(rig.changes[2], std::make_pair(18.75, std::string("the site answers calmly again")));
}

TEST(Fetch, SixRefusalsInARowStopTheCrawlWithTheDiagnosis) {
  Farm farm(vekra_test::fresh_dir("fetch-refused"), server_only());
  TestServer& s = farm.server();
  s.on("/no", handlers::status(403, "<html>Forbidden</html>"));
  s.on("/yes", handlers::status(200, "<html>ok</html>"));
  s.on("/challenge", handlers::challenge());
  Lines lines;
  Rig rig(farm);

  // A success between refusals starts the count again.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.get(s.url("site.test", "/no")).first.status_code, 403);
  rig.get(s.url("site.test", "/yes"));
  for (int i = 0; i < 5; ++i) rig.get(s.url("site.test", "/no"));
  rig.proc.platform.keys.insert("shopify");
  try {
    rig.get(s.url("site.test", "/no"));
    FAIL() << "no ChallengeStop";
  } catch (const ChallengeStop& e) {
    EXPECT_EQ(e.diagnosis["code"], "refused");
    EXPECT_EQ(e.diagnosis["status"], 403);
    EXPECT_EQ(e.diagnosis["agent"], "VekraBot");
    EXPECT_EQ(std::string(e.what()), e.diagnosis["evidence"].get<std::string>());
    EXPECT_EQ(e.diagnosis["next"], core::Json::parse(R"(["chrome", "agent", "allowlist", "shopify"])"));
  }
  auto waits = lines.starting("@WAIT");
  ASSERT_EQ(waits.size(), 10u);
  EXPECT_EQ(waits[0], "@WAIT\t403\t15\t1\t6");
  EXPECT_EQ(waits[4], "@WAIT\t403\t75\t5\t6");
  EXPECT_EQ(waits[9], "@WAIT\t403\t75\t5\t6");
  EXPECT_TRUE(rig.changes.empty());  // 403 leaves the pace alone

  // A challenge page on the start URL stops at once; elsewhere it counts.
  Rig other(farm);
  other.fetcher->start_url = s.url("site.test", "/challenge");
  other.get(s.url("site.test", "/challenge?elsewhere"));
  try {
    other.get(s.url("site.test", "/challenge"));
    FAIL() << "no ChallengeStop";
  } catch (const ChallengeStop& e) {
    EXPECT_EQ(e.diagnosis["code"], "challenge");
    EXPECT_EQ(e.diagnosis["vendor"], "Cloudflare");
  }
}

// A Retry-After beyond the longest wait of the crawl, from the start site,
// stops at once with the wait and when to resume; one of at most that long,
// or from another origin, is waited for as before.
TEST(Fetch, ALongRetryAfterFromTheSiteStopsAtOnce) {
  Farm farm(vekra_test::fresh_dir("fetch-later"), server_only());
  TestServer& s = farm.server();
  const double in_an_hour = core::time::now() + 3600;
  s.on("/later", handlers::retry_after(429, "3600"));
  s.on("/closed", handlers::retry_after(503, core::time::format(core::time::utc(in_an_hour), "%a, %d %b %Y %H:%M:%S GMT")));
  s.on("/minute", handlers::retry_after(429, "60"));
  struct Case {
    const char* path;
    std::string start;  // the crawl's start URL
    const char* code;   // empty: no stop
  } cases[] = {
      {"/later", s.url("site.test", "/"), "rate_limited"},
      {"/closed", s.url("site.test", "/"), "unavailable"},
      {"/minute", s.url("site.test", "/"), ""},
      {"/later", "http://site.test:1/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + c.start);
    Lines lines;
    Rig rig(farm);
    rig.fetcher->start_url = c.start;
    const int before = s.hits(c.path);
    try {
      EXPECT_EQ(rig.get(s.url("site.test", c.path)).first.url, s.url("site.test", c.path));
      EXPECT_STREQ(c.code, "");
      EXPECT_EQ(lines.starting("@WAIT").size(), 1u);
    } catch (const ChallengeStop& e) {
      EXPECT_EQ(e.diagnosis["code"], c.code);
      const double wait = e.diagnosis["retry_after"].get<double>();
      EXPECT_GT(wait, 3000);
      EXPECT_LE(wait, 3600);
      const std::string ev = e.diagnosis["evidence"].get<std::string>();
      EXPECT_EQ(ev.rfind("site.test answered " + std::to_string(c.code == std::string("unavailable") ? 503 : 429) +
                             " and asked to be asked again in ", 0),
                0u)
          << ev;
      EXPECT_NE(ev.find("resume the crawl after "), std::string::npos) << ev;
      EXPECT_TRUE(lines.starting("@WAIT").empty());
    }
    // Asked once, with no second try on another connection.
    EXPECT_EQ(s.hits(c.path) - before, 1);
  }
}

TEST(Fetch, FailedConnectionsInARowGiveTheHostEvidence) {
  Farm farm(vekra_test::fresh_dir("fetch-conn"), server_only());
  Lines lines;
  Rig rig(farm);
  const int port = closed_port();
  const std::string url = "http://site.test:" + std::to_string(port) + "/";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.fails(url), "ConnectError");
  try {
    rig.get(url);
    FAIL() << "no ChallengeStop";
  } catch (const ChallengeStop& e) {
    EXPECT_EQ(e.diagnosis["code"], "unreachable");
    EXPECT_EQ(e.diagnosis["evidence"], "site.test: no response (the connection failed)");
  }
  auto waits = lines.starting("@WAIT");
  ASSERT_EQ(waits.size(), 5u);
  EXPECT_EQ(waits[0], "@WAIT\t0\t\t1\t6");
  EXPECT_EQ(waits[4], "@WAIT\t0\t\t5\t6");
}

// The crawled origin itself tells whether the crawl is offline: once it
// has answered, a request that finds no connection to it at all is held
// ("@OFFLINE") and asked again, uncounted, until the origin answers; a
// connection it resets is the origin answering, counted as a failure and
// never held, whatever the machine's routes are.
TEST(Fetch, AnOriginThatStopsAnsweringHoldsTheRequestUntilItIsBack) {
  Farm farm(vekra_test::fresh_dir("fetch-offline"), server_only());
  TestServer& s = farm.server();
  s.on("/", handlers::status(200, "home"));
  s.on("/reset", handlers::reset());
  Lines lines;
  Rig rig(farm);
  // While `away`, every connection to the server's port goes to a closed
  // one; the stop test, asked at every wait, brings the origin back after
  // the crawl has waited for it a number of times.
  bool away = false;
  int waits_away = 0;
  const std::string to_closed = "site.test:" + std::to_string(s.port()) + ":127.0.0.1:" + std::to_string(closed_port());
  rig.fetcher = std::make_unique<Fetcher>(rig.loop, rig.proc, 50, 25, Fetcher::OnChange{}, [&] {
    if (away && ++waits_away >= 40) away = false;
    return false;
  });
  rig.fetcher->prepare = [&](http::Request& r) {
    farm.prepare(r);
    if (!away) return;
    r.connect_to.insert(r.connect_to.begin(), to_closed);
    r.fresh_connect = true;
  };
  rig.fetcher->time_scale = 0.001;
  const std::string url = farm.server_url("site.test", "/");

  EXPECT_EQ(rig.get(url).first.status_code, 200);
  away = true;
  EXPECT_EQ(rig.get(url).first.status_code, 200);  // held while away, then answered
  EXPECT_FALSE(away);
  EXPECT_EQ(s.hits("/"), 2);
  auto offline = lines.starting("@OFFLINE");
  ASSERT_GE(offline.size(), 2u);
  EXPECT_EQ(offline.front(), "@OFFLINE\t0");
  EXPECT_EQ(offline.back(), "@OFFLINE\t-1");
  // Said once in words, however long the hold.
  EXPECT_EQ(lines.starting("  site.test stopped answering"),
            std::vector<std::string>{
                "  site.test stopped answering: no connection can be made to it since it answered earlier in this "
                "crawl, so the crawl waits for it and goes on by itself once it answers (Stop keeps everything "
                "fetched)"});
  EXPECT_TRUE(lines.starting("@WAIT").empty());

  // A reset from the origin that answers: counted, never held.
  EXPECT_EQ(rig.fails(farm.server_url("site.test", "/reset")), "ReadError");
  EXPECT_EQ(lines.starting("@OFFLINE").size(), offline.size());
  EXPECT_EQ(lines.starting("@WAIT"), std::vector<std::string>{"@WAIT\t0\t\t1\t6"});
}

TEST(Fetch, StopDuringAWaitRaisesUserStop) {
  Farm farm(vekra_test::fresh_dir("fetch-stop"), server_only());
  TestServer& s = farm.server();
  s.on("/no", handlers::status(403, "no"));
  Lines lines;
  Rig rig(farm);
  rig.fetcher->time_scale = 1;  // a real 15 s back-off
  rig.get(s.url("site.test", "/no"));
  rig.loop.at(rig.loop.now() + 0.2, [&] { rig.stop = true; });
  EXPECT_EQ(rig.fails(s.url("site.test", "/no")), "UserStop");
  EXPECT_EQ(s.hits("/no"), 1);
  // Stopping already: nothing is sent.
  EXPECT_EQ(rig.fails(s.url("site.test", "/other")), "UserStop");
  EXPECT_EQ(s.requests().size(), 1u);
}

TEST(Fetch, BodiesDecodedKeptOrHashedAndCapped) {
  Farm farm(vekra_test::fresh_dir("fetch-body"));
  TestServer& s = farm.server();
  const std::string png(3000, '\x89');
  s.on("/img.png", handlers::status(200, png, {{"Content-Type", "image/png"}}));
  s.on("/bomb", handlers::gzip_bomb(TEXT_CAP + 1));
  s.on("/declared", [](Exchange& ex) {
    ex.send_head(200, {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(TEXT_CAP + 1)}});
  });
  // Compressed files that are not pages: one that inflates past the cap,
  // one well under it.
  for (const auto& [path, inflated] : {std::pair{"/bomb.bin", TEXT_CAP + 1}, std::pair{"/small.bin", size_t{1} << 20}}) {
    auto gz = std::make_shared<std::string>(vekra_test::farm::gzip_zeros(inflated));
    s.on(path, [gz](Exchange& ex) {
      ex.respond(200, *gz, {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", "gzip"}});
    });
  }
  Rig rig(farm);

  auto [page, ms] = rig.get(farm.https_url("site.test", "/about.html"));
  EXPECT_EQ(page.get("content-encoding"), "gzip");
  EXPECT_NE(page.content.find(std::string(400, 'a')), std::string::npos);
  EXPECT_EQ(page.size, page.content.size());
  EXPECT_EQ(page.sha1, Resp(200, {}, page.content).sha1);
  EXPECT_EQ(page.sha1.size(), 40u);

  auto [img, ms2] = rig.get(s.url("site.test", "/img.png"), "resource");
  EXPECT_TRUE(img.content.empty());
  EXPECT_EQ(img.size, 3000u);
  EXPECT_EQ(img.sha1, Resp(200, {}, png).sha1);
  EXPECT_EQ(s.requests("/img.png").back().headers.get("accept"), "*/*");

  // Over the cap: a failure, never a cut page; the count of failed
  // connections is not touched.
  EXPECT_EQ(rig.fails(s.url("site.test", "/bomb")), "TooLarge");
  EXPECT_EQ(rig.fails(s.url("site.test", "/declared")), "TooLarge");
  // A file that is only hashed is inflated up to the cap as well, never
  // whole; under it, its size is the inflated one.
  EXPECT_EQ(rig.fails(s.url("site.test", "/bomb.bin")), "TooLarge");
  auto [small, ms3] = rig.get(s.url("site.test", "/small.bin"), "resource");
  EXPECT_TRUE(small.content.empty());
  EXPECT_EQ(small.size, size_t{1} << 20);
  EXPECT_EQ(rig.get(farm.https_url("site.test", "/")).first.status_code, 200);
}

// An image is only hashed, yet capped as a stylesheet is: a gigabyte image,
// declared or sent in chunks, fails as too large once the cap is passed,
// not downloaded whole.
TEST(Fetch, ImagesAreCappedLikeTextBodies) {
  Farm farm(vekra_test::fresh_dir("fetch-image-cap"), server_only());
  TestServer& s = farm.server();
  constexpr std::size_t GIB = std::size_t{1} << 30;
  s.on("/declared.png", [](Exchange& ex) {
    ex.send_head(200, {{"Content-Type", "image/png"}, {"Content-Length", std::to_string(GIB)}});
  });
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  s.on("/chunked.png", [sent](Exchange& ex) {
    ex.send_head(200, {{"Content-Type", "image/png"}, {"Transfer-Encoding", "chunked"}});
    const std::string piece(std::size_t{1} << 20, '\x89');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    while (*sent < 4 * GIB && ex.send(size) && ex.send(piece) && ex.send("\r\n")) *sent += piece.size();
    if (*sent >= 4 * GIB) ex.send("0\r\n\r\n");
  });
  Rig rig(farm);
  for (const char* path : {"/declared.png", "/chunked.png"}) {
    SCOPED_TRACE(path);
    try {
      rig.get(s.url("site.test", path), "resource");
      ADD_FAILURE() << "fetched whole";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "TooLarge");
      EXPECT_NE(std::string(e.what()).find("larger than the cap of " + std::to_string(TEXT_CAP) + " bytes"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(s.hits(path), 1);
  }
  // The chunked one was read up to the cap, not to its end.
  EXPECT_LT(sent->load(), GIB);
}

// A body that trickles in, or a head that trickles in a line at a time, is
// given up on once it comes at less than the least speed over a read
// time-out's window, with a sentence saying so, however steadily its bytes
// arrive.
TEST(Fetch, ABodyOrAHeadTooSlowToFinishIsGivenUp) {
  Farm farm(vekra_test::fresh_dir("fetch-too-slow"), server_only());
  TestServer& s = farm.server();
  s.on("/slow.png", handlers::trickle(std::string(100000, 'x'), 1, std::chrono::milliseconds(50)));
  s.on("/heads.png", [](vekra_test::farm::Exchange& x) {
    if (!x.send("HTTP/1.1 200 OK\r\n")) return;
    for (int i = 0; i < 1000; ++i)
      if (!x.send("X-Line-" + std::to_string(i) + ": x\r\n") || !x.pause(std::chrono::milliseconds(50))) return;
  });
  s.on("/fast.png", handlers::status(200, std::string(100000, 'x'), {{"Content-Type", "image/png"}}));
  Rig rig(farm);
  rig.fetcher = std::make_unique<Fetcher>(rig.loop, rig.proc, 50, 1.0, Fetcher::OnChange{}, [] { return false; });
  rig.fetcher->prepare = [&farm](http::Request& r) { farm.prepare(r); };
  for (const auto& [path, part] : {std::pair{"/slow.png", "the body of "}, {"/heads.png", "the head of the answer of "}}) {
    SCOPED_TRACE(path);
    try {
      rig.get(s.url("site.test", path), "resource");
      ADD_FAILURE() << "fetched whole";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "TooSlow");
      const std::string said = e.what();
      EXPECT_EQ(said.rfind(part + s.url("site.test", path) + " came at less than 1,024 bytes a second (", 0), 0u)
          << said;
      EXPECT_NE(said.find(" bytes in all): given up, not asked again"), std::string::npos) << said;
    }
    EXPECT_EQ(s.hits(path), 1);
  }
  EXPECT_EQ(rig.get(s.url("site.test", "/fast.png"), "resource").first.size, 100000u);
}

// Silence is the read time-out's to judge, not the least speed's: before
// any byte, and between a head and its body's first byte, however long.
TEST(Fetch, SilenceBeforeAnAnswerOrItsBodyIsNeverTooSlow) {
  LowSpeed speed(0.01);
  ::usleep(30000);
  EXPECT_FALSE(speed.too_slow());
  speed.got(10);
  speed.body_begins();
  ::usleep(30000);
  EXPECT_FALSE(speed.too_slow());
}

// The window an answer must keep the least speed over: curl's 30 s at the
// crawl's read time-out, and a body that stalls outright still meets the
// read time-out first, which asks it again.
TEST(Fetch, TheLowSpeedWindowLiesBetweenTheReadTimeOutAndHalfAMinute) {
  EXPECT_GT(low_speed_window(PAGE_TIMEOUT), PAGE_TIMEOUT);
  EXPECT_LE(low_speed_window(PAGE_TIMEOUT), 30.0);
}

// The least speed judged as curl's --speed-limit 1024 --speed-time 30
// judges it, on a clock of the test's own (window 30 s, a stall 25 s):
// given up only once the speed stayed below 1,024 bytes a second for the
// whole window, whatever came before a silence; each answer is fed a
// second at a time for two minutes or until it ends.
TEST(Fetch, TheLeastSpeedIsJudgedOverAMovingWindowAsCurlJudgesIt) {
  struct Phase {
    double until;        // seconds from the first byte
    std::size_t a_second;  // bytes a second until then
  };
  struct Case {
    const char* name;
    std::size_t first;   // bytes at once
    bool head_only;      // the first bytes are the head: the silence after it is left out
    std::vector<Phase> phases;
    double given_up_at;  // seconds from the first byte; 0: read whole
  };
  const std::vector<Case> cases = {
      {"an early hint, 24 s of work, 2 KB/s", 80, false, {{24, 0}, {60, 2048}}, 0},
      {"head and 1 KB at once, 15 s of work, 5 KB/s", 1300, false, {{15, 0}, {40, 5120}}, 0},
      {"head and 1 KB at once, 24 s of work, 2 KB/s", 1300, false, {{24, 0}, {70, 2048}}, 0},
      {"a head alone, 24 s of work, 2 KB/s", 200, true, {{24, 0}, {70, 2048}}, 0},
      {"silent spells under the stall between bursts", 1300, false,
       {{20, 0}, {22, 8192}, {44, 0}, {46, 8192}, {68, 0}, {70, 8192}}, 0},
      {"a trickle of 300 B/s from the start", 300, false, {{120, 300}}, 31},
      {"1 KB at once, then 1,000 B/s", 1300, false, {{120, 1000}}, 35},
      {"fast, then 500 B/s", 1300, false, {{20, 50000}, {120, 500}}, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LowSpeed speed(30, 25);
    speed.got(c.first, 0.0);
    if (c.head_only) speed.body_begins();
    double given_up = 0;
    double from = 0;
    for (const Phase& ph : c.phases) {
      for (double t = from + 1; t <= ph.until && !given_up; t += 1) {
        if (ph.a_second) speed.got(ph.a_second, t);
        if (speed.too_slow(t)) given_up = t;
      }
      from = ph.until;
    }
    if (c.given_up_at == 0) {
      EXPECT_EQ(given_up, 0.0) << "given up at " << given_up << " s";
    } else {
      EXPECT_GE(given_up, c.given_up_at);
      EXPECT_LE(given_up, c.given_up_at + 2);
    }
  }
}

TEST(Fetch, RequestHeadersRedirectsAndRefusedLineBreaks) {
  Farm farm(vekra_test::fresh_dir("fetch-headers"));
  TestServer& s = farm.server();
  s.on("/echo", handlers::status(200, "ok"));
  s.on("/multi", handlers::status(300, "", {{"Location", "/a"}}));
  Rig rig(farm);
  rig.proc.req.secret.set("X-Vekra-Allow", "s3cret");
  rig.proc.req.origins = {s.url("site.test", "")};
  rig.get(s.url("site.test", "/echo"));
  rig.get(s.url("other.test", "/echo"));
  auto reqs = s.requests("/echo");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headers.get("user-agent"), UA);
  EXPECT_EQ(reqs[0].headers.get("accept"), std::string(ACCEPT_HTML));
  EXPECT_EQ(reqs[0].headers.get_all("accept-encoding"), std::vector<std::string>{"gzip, deflate, br"});
  EXPECT_FALSE(reqs[0].headers.has("accept-language"));
  EXPECT_FALSE(reqs[0].headers.has("cookie"));
  EXPECT_EQ(reqs[0].headers.get("x-vekra-allow"), "s3cret");
  EXPECT_FALSE(reqs[1].headers.has("x-vekra-allow"));

  auto [moved, ms] = rig.get(farm.https_url("site.test", "/old"));
  EXPECT_EQ(moved.status_code, 301);
  EXPECT_TRUE(moved.is_redirect);
  EXPECT_FALSE(rig.get(s.url("site.test", "/multi")).first.is_redirect);  // 300 is no redirect here
  EXPECT_TRUE(Resp(300, {{"Location", "/a"}}).is_redirect);               // but is for the browser's Resp
  EXPECT_FALSE(Resp(302, {}).is_redirect);

  core::Loop loop;
  Process proc;
  proc.req.ua = "VekraBot\r\nX-Injected: 1";
  EXPECT_THROW(Fetcher(loop, proc, 1), core::Error);
  proc.req.ua = UA;
  proc.req.secret.set("X-Key", "a\nb");
  EXPECT_THROW(Fetcher(loop, proc, 1), core::Error);
}

TEST(SiteGet, FollowsRedirectsAndSwitchesWithoutAlpnWhenRefused) {
  Farm farm(vekra_test::fresh_dir("site-get"), alpn_site());
  Process proc;
  proc.req.host = "site.test";
  std::vector<std::string> notes;
  proc.tls.on_switch = [&](const std::string& n) { notes.push_back(n); };
  SiteGetOptions o;
  o.prepare = [&farm](http::Request& r) { farm.prepare(r); };

  Resp r = site_get(proc, farm.https_url("site.test", "/old"), hdrs(proc.req), 20, true, o);
  EXPECT_EQ(r.status_code, 200);
  EXPECT_EQ(r.url, farm.https_url("site.test", "/about.html"));
  // The usual connection offers h2 beside http/1.1, as the pages' does.
  EXPECT_EQ(r.http_version, "2");
  EXPECT_EQ(r.get("x-alpn"), "h2");
  r = site_get(proc, farm.https_url("site.test", "/old"), hdrs(proc.req), 20, false, o);
  EXPECT_TRUE(r.is_redirect);

  r = site_get(proc, farm.https_url("site.test", "/picky.html"), hdrs(proc.req), 20, false, o);
  EXPECT_EQ(r.status_code, 200);
  EXPECT_FALSE(proc.tls.alpn);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "site.test was refused (403) on Vekra's usual connection (TLS ALPN http/1.1) and answered 200 on one "
            "with no ALPN: the crawl goes on that way");
  r = site_get(proc, farm.https_url("site.test", "/about.html"), hdrs(proc.req), 20, false, o);
  EXPECT_FALSE(r.get("x-alpn"));
  EXPECT_EQ(tls_verify(proc.tls).alpn, false);
}

TEST(Polite, WaitsOutTheIntervalOnTheSharedClock) {
  SiteClock clock;
  std::vector<double> slept;
  auto sleep = [&](double s) { slept.push_back(s); };
  polite(clock, 4, sleep);  // a fresh clock: nothing to wait for
  EXPECT_TRUE(slept.empty());
  double stamped = clock.last;
  EXPECT_GT(stamped, 0);
  polite(clock, 4, sleep);
  ASSERT_EQ(slept.size(), 1u);
  EXPECT_NEAR(slept[0], 0.25, 0.05);
  for (std::optional<double> r : {std::optional<double>(0), std::optional<double>(), std::optional<double>(0.01)}) {
    slept.clear();
    clock.last = core::time::monotonic();
    polite(clock, r, sleep);
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_NEAR(slept[0], 10, 0.05);  // 0.1 requests per second at the least
  }
  EXPECT_THROW(polite(clock, 1, [](double) { throw std::runtime_error("sleep failed"); }), std::runtime_error);
}

TEST(Fetch, OfflineDecisionAndFailureWords) {
  // Offline only when no connection to the origin could be made, and only
  // after it had answered: an origin that never answered is unreachable,
  // counted towards the stop.
  namespace kd = http::kind;
  struct Case {
    const char* kind;
    bool answered_before, gone;
  } cases[] = {
      {kd::kConnectError, true, true},
      {kd::kConnectTimeout, true, true},
      {kd::kNameResolutionError, true, true},
      {kd::kConnectError, false, false},
      {kd::kNameResolutionError, false, false},
      {kd::kReadError, true, false},
      {kd::kTLSError, true, false},
      {kd::kCertificateError, true, false},
      {kd::kReadTimeout, true, false},
      {kd::kProtocolError, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_gone(c.kind, c.answered_before), c.gone) << c.kind << c.answered_before;

  EXPECT_EQ(vekra_access_reason("name resolution failed: Could not resolve host: x"), "the domain does not resolve");
  EXPECT_EQ(vekra_access_reason("[Errno -2] Name or service not known"), "the domain does not resolve");
  EXPECT_EQ(vekra_access_reason("timed out: Operation timed out"), "no response before the timeout");
  EXPECT_EQ(vekra_access_reason("ReadTimeout"), "no response before the timeout");
  EXPECT_EQ(vekra_access_reason("SSL error: certificate verify failed"), "the TLS connection failed");
  EXPECT_EQ(vekra_access_reason("Connection refused"), "no response (the connection failed)");

  EXPECT_TRUE(text_like("text/html; charset=utf-8"));
  EXPECT_TRUE(text_like(" Application/JSON"));
  EXPECT_TRUE(text_like("application/ld+json"));
  EXPECT_FALSE(text_like("image/svg+xml"));
  EXPECT_FALSE(text_like(""));
  EXPECT_EQ(ChallengeStop(core::Json::object()).what(), std::string());
}
