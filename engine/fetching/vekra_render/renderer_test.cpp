// The renderer without a browser: the pacer on a fake clock, the shared
// cache's rules, the settle measures and cookie test, access headers, the
// texts, page choice, the summary, and render_one over a scripted page.
#include "vekra_render/renderer.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <deque>
#include <map>

#include "core/json.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"

namespace {

namespace drv = vekra_browser::driver;
using core::Json;
using core::Task;

// ---- scripted driver ----------------------------------------------------

struct FakeResponse : drv::Response {
  std::string u;
  int st = 200;
  drv::HeaderMap h;
  drv::HeaderPairs pairs;
  drv::Request req;
  std::optional<std::string> b;  // none: reading fails
  const std::string& url() const override { return u; }
  int status() const override { return st; }
  const drv::HeaderMap& headers() const override { return h; }
  const drv::Request& request() const override { return req; }
  Task<drv::HeaderPairs> headers_array() override { co_return pairs; }
  Task<std::string> body() override {
    if (!b) throw core::Error("Error", "no body");
    co_return *b;
  }
};

// The address goes on the response and on its request alike: the cache is filled under the address
// given to read() but looked up by request, so the two have to agree. Status stays 200 and the
// body is `size` filler bytes.
std::shared_ptr<FakeResponse> response(std::string url, std::string type, size_t size = 10, drv::HeaderMap h = {}) {
  auto r = std::make_shared<FakeResponse>();
  r->u = url;
  r->req.url = url;
  r->req.resource_type = std::move(type);
  r->h = std::move(h);
  r->b = std::string(size, 'x');
  return r;
}

// Keeps the route handler's decision for one request so that a test can read it after the load.
// `how` stays empty until the handler decides. `headers` is set by continue_ alone, and none there
// means the request goes on with the headers it had.
struct FakeRoute : drv::Route {
  drv::Request req;
  std::string how;  // "abort", "fulfill", "continue"
  std::optional<drv::HeaderMap> headers;
  int status = 0;
  const drv::Request& request() const override { return req; }
  void abort() override { how = "abort"; }
  // The headers and body served are dropped; the cache tests check those on the entry itself.
  void fulfill(int s, const drv::HeaderMap&, const std::string&) override {
    how = "fulfill";
    status = s;
  }
  void continue_(const std::optional<drv::HeaderMap>& h) override {
    how = "continue";
    headers = h;
  }
};

// What a scripted page does; every member has a working default.
struct Script {
  // FakePage sleeps on this loop, so it has to be set before a page loads; Rig does it.
  core::Loop* loop = nullptr;
  std::vector<drv::Request> requests;  // routed while loading
  // Filled in the order the requests are made, those of `requests` first and the trickle after
  // them, so routed[i] answers requests[i] on the first render.
  std::vector<std::shared_ptr<FakeRoute>> routed;
  double load_after = 0;          // seconds to the load event
  bool silent = false;            // the load never comes
  bool idle_fails = false;
  // Called with a short word for what is asked, "settle", "measure", "asks" or "content", not with
  // the script's text. An exception from it becomes the failure of that page call.
  std::function<Json(const std::string& script)> eval;  // may throw
  std::string html = "<!DOCTYPE html><html><body>ok</body></html>";
  std::string url;
  // Addresses announced as main-frame navigations before anything else happens; a second one plays
  // a redirect.
  std::vector<std::string> nav;
  bool open_fails = false;
  bool route_hangs = false;  // the browser never confirms the request hook
  int trickle = 0;           // requests 0.2 s apart while loading
  std::string nav_error;     // the navigation is refused at once
};

drv::Request req_of(std::string url) {
  drv::Request r;
  r.url = std::move(url);
  r.resource_type = "image";
  return r;
}

// A page that plays its Script. The handlers given to route and on_request are stored and called
// from goto_, so they have to be registered before the navigation. The Script is held by reference
// and must outlive the page; what happened during the load is left in it, since the page itself is
// gone once the render ends.
struct FakePage : drv::Page {
  Script& s;
  drv::RouteHandler route_h;
  std::vector<std::function<void(const drv::Request&)>> req_h;
  explicit FakePage(Script& sc) : s(sc) {}
  Task<void> route(const drv::RouteHandler& h) override {
    route_h = h;
    // The sleep far outlasts any limit in these tests, so the caller's own limit for setting up a
    // page has to end the wait.
    if (s.route_hangs) co_await s.loop->sleep(3600);
  }
  void on_request(std::function<void(const drv::Request&)> fn) override { req_h.push_back(std::move(fn)); }
  // These handlers are dropped: a scripted page reports no responses, console messages or page
  // errors.
  void on_response(std::function<void(drv::ResponsePtr)>) override {}
  void on_console(std::function<void(const std::string&)>) override {}
  void on_pageerror(std::function<void(const std::string&)>) override {}
  Task<void> add_init_script(const std::string&) override { co_return; }
  // Plays one load in a fixed order: navigations, routed requests, refusal, trickle, silence, then
  // the delay to the load event. Navigations go to the request listeners alone and the other
  // requests to the route handler alone, so a test that needs both has to script both. Success
  // gives a null response.
  Task<drv::ResponsePtr> goto_(const std::string&, double) override {
    for (const auto& u : s.nav) {
      drv::Request r;
      r.url = u;
      r.is_navigation = true;
      // The same name main_frame() returns, which is what marks this as a navigation of the page
      // and not of a frame inside it.
      r.frame = "main";
      for (auto& f : req_h) f(r);
    }
    for (const auto& r : s.requests) {
      auto fr = std::make_shared<FakeRoute>();
      fr->req = r;
      s.routed.push_back(fr);
      // Awaited one by one: each request is decided, with any pacing it gets, before the next is
      // offered.
      co_await route_h(fr);
    }
    if (!s.nav_error.empty()) throw core::Error("Error", s.nav_error);
    // These requests reach the route handler and no request listener, so the handler has to renew
    // the time of the last sign of life by itself for a long trickle to survive the silence limit.
    for (int i = 0; i < s.trickle; ++i) {
      co_await s.loop->sleep(0.2);
      auto fr = std::make_shared<FakeRoute>();
      fr->req = req_of("https://cdn.test/t" + std::to_string(i) + ".png");
      co_await route_h(fr);
    }
    if (s.silent) co_await s.loop->sleep(3600);
    co_await s.loop->sleep(s.load_after);
    co_return nullptr;
  }
  Task<void> wait_for_load_state(const std::string& state, double) override {
    // The same kind of error as a real wait running out; the render then goes on with "load" in
    // place of "networkidle" in its wait mode.
    if (state == "networkidle" && s.idle_fails) throw core::Error("TimeoutError", "Timeout 5000ms exceeded.");
    co_return;
  }
  // Scripts are told apart by words in their text, checked in this order. A script whose wording
  // changes so that no check matches gets null without any error, so these words have to be kept
  // in step with the scripts.
  Task<Json> evaluate(const std::string& script, const std::optional<Json>&) override {
    if (script.find("maxMs") != std::string::npos && script.find("setInterval") != std::string::npos) {
      // the settle script: a page deadline test may stall it
      Json v = s.eval ? s.eval("settle") : Json(600);
      if (v.is_string() && v.get<std::string>() == "stall") co_await s.loop->sleep(3600);
      co_return v;
    }
    if (script.find("getEntriesByType") != std::string::npos) co_return s.eval ? s.eval("measure") : Json();
    // The default repeats geolocation, as a page may ask twice.
    if (script.find("__vekraAsk") != std::string::npos)
      co_return s.eval ? s.eval("asks") : Json::array({"geolocation", "geolocation", "notifications"});
    co_return Json();
  }
  Task<Json> evaluate_in(const std::string&, const std::string& sc, const std::optional<Json>& a) override {
    co_return co_await evaluate(sc, a);
  }
  std::vector<drv::Frame> frames() override { return {{"main", s.url}}; }
  std::string main_frame() override { return "main"; }
  Task<std::string> content() override {
    // An answer that is not a string falls back to `html`, so a test's eval may return null for
    // whatever it does not care about.
    if (s.eval) {
      Json v = s.eval("content");
      if (v.is_string()) co_return v.get<std::string>();
    }
    co_return s.html;
  }
  std::string url() override { return s.url; }
  Task<void> press(const std::string&) override { co_return; }
  Task<void> click(const std::string&, double) override { co_return; }
  Task<void> set_viewport_size(int, int) override { co_return; }
  Task<void> close() override { co_return; }
};

struct FakeContext : drv::Context {
  Script& s;
  explicit FakeContext(Script& sc) : s(sc) {}
  // Every page shares the one Script, so a second render on the same rig appends to `routed` and
  // does not start it anew.
  Task<std::unique_ptr<drv::Page>> new_page() override {
    if (s.open_fails) throw core::Error("BrowserClosed", "Target.createTarget: the browser closed the pipe");
    co_return std::make_unique<FakePage>(s);
  }
};

// One render's surroundings wired together. Members are built in the order declared, and ctx,
// limiter and store take references to script and loop, so those two have to stay above them.
// `run` holds pointers into the rig itself, so a Rig has to stay where it was built.
struct Rig {
  core::Loop loop;
  Script script;
  FakeContext ctx{script};
  // A thousand a second makes the gaps 1 ms, too short to disturb the time limits the tests set.
  vekra_render::Limiter limiter{loop, 1000};
  vekra_render::Shared store{loop};
  core::sqlite::Db db;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  vekra_render::RunShared run;
  explicit Rig(const std::string& name) {
    auto dir = vekra_test::fresh_dir(name);
    db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
    db.exec("CREATE TABLE ledger_events(ts REAL, url TEXT, state TEXT, reason TEXT)");
    vekra_render::ensure_table(db);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 10);
    script.loop = &loop;
    script.url = "https://site.test/";
    run.loop = &loop;
    run.context = &ctx;
    run.root_host = "site.test";
    run.limiter = &limiter;
    run.store = &store;
    // One second of silence is allowed before a load fails; the number shows up in the expected
    // failure text.
    run.timeout = 1;
    run.cctx = cctx;
    run.db = &db;
  }
  ~Rig() { ZSTD_freeCCtx(cctx); }
  // Drives the loop until the render is over; an error that render_one does not turn into a row
  // comes out of here. Nothing is committed, but the tests read through the same connection and so
  // see the rows.
  std::string render(const std::string& url = "https://site.test/") {
    return loop.run(vekra_render::render_one(run, url));
  }
  // SQL NULL reads as "<null>" to keep it apart from an empty string: a failed page has a NULL
  // body but an empty body_hash. The column is pasted into the query as text, while the address is
  // bound.
  std::string col(const std::string& c, const std::string& url = "https://site.test/") {
    return db.scalar<std::string>("SELECT " + c + " FROM rendered WHERE url=?", url).value_or("<null>");
  }
};

// The old cookie is there to be replaced by the site's access cookie, and accept to show that
// other headers survive.
drv::Request req(std::string url, std::string type = "script", std::string method = "GET") {
  drv::Request r;
  r.url = std::move(url);
  r.resource_type = std::move(type);
  r.method = std::move(method);
  r.headers = {{"accept", "*/*"}, {"cookie", "old"}};
  return r;
}

// ---- the pacer and the cache ----------------------------------------------

TEST(Limiter, TurnsLieAnIntervalApartOnAFakeClock) {
  core::Loop loop;
  double t = 100;
  // Sleeping just moves the fake time forward and yields, so the other waiters get their turn and
  // the test takes no real time.
  vekra_render::Limiter::Clock clock{[&] { return t; }, [&](double s) -> Task<void> {
                                       t += s;
                                       co_await loop.yield();
                                     }};
  vekra_render::Limiter lim(loop, 3, clock);
  std::vector<std::pair<double, double>> got(3);
  // A coroutine lambda keeps its captures in the closure and not in the coroutine's frame, so
  // `ask` has to stay alive until the gathered tasks are done. The index is a parameter and is
  // therefore copied into each frame.
  auto ask = [&](int i) -> Task<void> { got[i] = co_await lim.wait(); };
  std::vector<Task<void>> ts;
  // All three ask at 100 with an interval of 1/3 s, and are let go at 100, 100.333 and 100.667.
  for (int i = 0; i < 3; ++i) ts.push_back(ask(i));
  loop.run(core::gather(loop, std::move(ts)));
  EXPECT_DOUBLE_EQ(got[0].first, 100);
  EXPECT_DOUBLE_EQ(got[0].second, 100);  // the first goes at once
  EXPECT_NEAR(got[1].second - got[0].second, 1.0 / 3, 1e-9);
  EXPECT_NEAR(got[2].second - got[1].second, 1.0 / 3, 1e-9);
  EXPECT_NEAR(got[1].second - got[1].first, 1.0 / 3, 1e-9);
  // The last turn was at 100.667 and the clock now stands at 110.667, well past one interval, so
  // nothing is left to wait for.
  t += 10;  // after a pause, at once
  auto p = loop.run(lim.wait());
  EXPECT_DOUBLE_EQ(p.first, p.second);
}

TEST(Shared, KeepsOnlyPlainFullGetsOfTheCachedKinds) {
  struct Case {
    const char* what;
    std::shared_ptr<FakeResponse> r;
    bool kept;
  };
  // Changes the response in place and hands the same pointer back, so that a case can be written
  // in one line.
  auto with = [](auto r, auto f) {
    f(*r);
    return r;
  };
  // The two size cases test different moments. The announced one has a body of 10 bytes and is
  // refused for its content-length alone; the other announces nothing and is refused once its
  // 9000000 bytes are read. Both are over MAX_FILE, 8388608. "private" does not stop a response
  // from being kept, while "no-store" does, even after another directive.
  std::vector<Case> cases = {
      {"stylesheet", response("https://site.test/a.css", "stylesheet"), true},
      {"private", response("https://site.test/p.js", "script", 10, {{"cache-control", "private"}}), true},
      {"POST", with(response("https://site.test/b.js", "script"), [](FakeResponse& r) { r.req.method = "POST"; }), false},
      {"304", with(response("https://site.test/c.js", "script"), [](FakeResponse& r) { r.st = 304; }), false},
      {"206", with(response("https://site.test/d.js", "script"), [](FakeResponse& r) { r.st = 206; }), false},
      {"no-store", response("https://site.test/e.js", "script", 10, {{"cache-control", "no-cache, no-store"}}), false},
      {"cookie", response("https://site.test/f.js", "script", 10, {{"set-cookie", "a=1"}}), false},
      {"announced 9000000", response("https://site.test/g.js", "script", 10, {{"content-length", "9000000"}}), false},
      {"read 9000000", response("https://site.test/h.js", "script", 9000000), false},
      {"document", response("https://site.test/", "document"), false},
      {"xhr", response("https://site.test/api", "xhr"), false},
      {"data:", response("data:image/png;base64,AAAA", "image"), false},
      {"unreadable", with(response("https://site.test/i.png", "image"), [](FakeResponse& r) { r.b.reset(); }), false},
  };
  for (auto& c : cases) {
    // A new cache for each case, since several would otherwise share the loop and the total.
    core::Loop loop;
    vekra_render::Shared s(loop);
    s.keep(c.r);
    // keep() returns before the body is read, so the loop has to run for a moment before the cache
    // is looked at. The lambda lives until the end of this statement, which covers the whole run
    // of its coroutine.
    loop.run([&]() -> Task<void> { co_await loop.sleep(0.001); }());
    EXPECT_EQ(s.get(c.r->request()) != nullptr, c.kept) << c.what;
  }
}

TEST(Shared, ServesWithoutTransportHeadersAndStopsAtTheTotal) {
  core::Loop loop;
  vekra_render::Shared s(loop);
  auto css = response("https://site.test/a.css", "stylesheet", 4,
                      {{"content-type", "text/css"}, {"content-encoding", "br"}, {"content-length", "4"},
                       {"transfer-encoding", "chunked"}});
  // Awaiting read() directly makes the result certain at the next line, with no background turn to
  // wait for.
  loop.run(s.read(css, css->u, css->h));
  const auto* e = s.get(css->request());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 200);
  // The body is stored as it was read, so sending it on with "content-encoding: br" would make the
  // browser try to decode it again; the length and chunking described the first transfer, not this
  // one.
  EXPECT_EQ(e->headers, (drv::HeaderMap{{"content-type", "text/css"}}));
  EXPECT_EQ(e->body, "xxxx");
  // The address is cached, but a lookup with another method has to miss.
  drv::Request post = css->request();
  post.method = "POST";
  EXPECT_EQ(s.get(post), nullptr);

  // Fill to 250 MiB with bodies of 5 MiB, then 7 MiB no longer fits, 5 does.
  const size_t MiB = 1 << 20;
  vekra_render::Shared big(loop);
  for (int i = 0; i < 50; ++i) {
    auto r = response("https://site.test/f" + std::to_string(i), "font", 5 * MiB);
    loop.run(big.read(r, r->u, r->h));
  }
  ASSERT_EQ(big.size(), 250 * MiB);
  // MAX_ALL is 256 MiB: 250 + 7 = 257 is over it and 250 + 5 = 255 is not. A body that does not
  // fit is passed over without closing the cache to smaller ones after it.
  auto seven = response("https://site.test/seven", "font", 7 * MiB);
  auto five = response("https://site.test/five", "font", 5 * MiB);
  loop.run(big.read(seven, seven->u, seven->h));
  loop.run(big.read(five, five->u, five->h));
  EXPECT_EQ(big.get(seven->request()), nullptr);
  EXPECT_NE(big.get(five->request()), nullptr);
}

// ---- measures ---------------------------------------------------------------

TEST(Measures, SettleEndHeldTimeAndCookies) {
  using V = std::vector<double>;
  // With the record of changes full, its gaps cannot be looked at, so the time of the last change
  // is the end.
  EXPECT_EQ(vekra_render::render_end(800, std::nullopt, 2400, {}), 2400);
  // With no change at all the load event is the end.
  EXPECT_EQ(vekra_render::render_end(1000, V{}, 0, {}), 1000);
  EXPECT_EQ(vekra_render::render_end(0, V{}, 0, {}), 0);
  // From the load at 1000 the steps are 100, 450 and 550 ms. The last is longer than the 500 ms of
  // quiet and no resource accounts for it, so the page had settled at 1550 and the change at 2100
  // is left out.
  EXPECT_EQ(vekra_render::render_end(1000, V{1100, 1550, 2100}, 2100, {}), 1550);
  // The same changes, but a resource ended at 2050, and 2100 lies within the 100 ms allowed after
  // it, so that change belongs to the page's loading.
  EXPECT_EQ(vekra_render::render_end(1000, V{2100, 1550, 1100}, 2100, {{900, 2050}}), 2100);  // unsorted too
  // Both limits are inclusive: a change exactly 500 ms after the load still counts, and so does
  // one exactly 100 ms after a resource ends.
  EXPECT_EQ(vekra_render::render_end(1000, V{1500}, 1500, {}), 1500);                        // exactly quiet after
  EXPECT_EQ(vekra_render::render_end(1000, V{2100}, 2100, {{900, 2000}}), 2100);             // exactly follow after

  // The first two spans overlap and count once as 0 to 3; the third is cut at 5.5 and adds 0.5,
  // making 3.5.
  EXPECT_DOUBLE_EQ(vekra_render::held_within({{0, 2}, {1, 3}, {5, 6}}, 0, 5.5), 3.5);
  EXPECT_DOUBLE_EQ(vekra_render::held_within({{0, 2}, {7, 8}}, 0, 5.5), 2);
  EXPECT_DOUBLE_EQ(vekra_render::held_within({}, 0, 5.5), 0);

  struct C {
    const char* v;
    bool third;
  } cookies[] = {
      {"id=1; SameSite=None; Secure", true},
      {"id=1; samesite = NONE ; SECURE; Path=/", true},
      {"id=1; SameSite=None; Secure; Partitioned", false},
      {"id=1; SameSite=Lax; Secure", false},
      {"id=1; SameSite=None", false},
      {"SameSite=None; Secure", false},  // the first piece is the cookie itself
  };
  // SameSite=None and Secure are both needed among the attributes, and Partitioned rules the
  // cookie out. Case and the spaces around names and values do not matter.
  for (const auto& c : cookies) EXPECT_EQ(vekra_render::third_party_cookie(c.v), c.third) << c.v;
  // The header name has to match whole but in any case, and a first cookie that does not qualify
  // must not end the search.
  EXPECT_TRUE(vekra_render::sets_cross_site_cookie({{"Set-Cookie", "a=1"}, {"SET-COOKIE", "b=2; SameSite=None; Secure"}}));
  EXPECT_FALSE(vekra_render::sets_cross_site_cookie({{"x-set-cookie", "b=2; SameSite=None; Secure"}}));
}

TEST(Measures, WaitModeAndFailureTexts) {
  EXPECT_EQ(vekra_render::settle_suffix(600, 5000), "+quiet(600 ms)");
  // A settle time that reaches the limit means the wait ran out, so the text follows the limit of
  // the run: 2500 is "never quiet" only because the limit is 2500 too.
  EXPECT_EQ(vekra_render::settle_suffix(5000, 5000), "+never quiet (5000 ms)");
  EXPECT_EQ(vekra_render::settle_suffix(2500, 2500), "+never quiet (2500 ms)");
  // A negative time stands for a settle wait that a navigation cut short.
  EXPECT_EQ(vekra_render::settle_suffix(-1, 5000), "+redirected");
  // An empty message means the deadline for the whole page ran out, so the text is made from that
  // limit and the stage reached. An error with a message of its own keeps it, cut to 120
  // characters, and the stage is not mentioned.
  EXPECT_EQ(vekra_render::failure_mode("networkidle", "TimeoutError", "", 360, "loading"),
            "networkidle: TimeoutError: the page did not finish in 360 s (loading)");
  EXPECT_EQ(vekra_render::failure_mode("load+quiet(500 ms)", "Error", std::string(300, 'm'), 360, "x"),
            "load+quiet(500 ms): Error: " + std::string(120, 'm'));
  EXPECT_EQ(vekra_render::failure_state("TimeoutError", ""), "render_timeout");
  // A network timeout arrives as a plain Error, so the message has to be looked at as well as the
  // kind.
  EXPECT_EQ(vekra_render::failure_state("Error", "net::ERR_TIMEOUT at x"), "render_timeout");
  EXPECT_EQ(vekra_render::failure_state("Error", "net::ERR_NAME_NOT_RESOLVED"), "render_error");
}

TEST(SiteHeaders, AccessSettingsBecomeSafeHeaders) {
  EXPECT_TRUE(vekra_render::site_headers(std::nullopt).empty());
  // Text that does not parse counts as no access settings and raises no error.
  EXPECT_TRUE(vekra_render::site_headers("not json").empty());
  EXPECT_EQ(vekra_render::site_headers(R"({"user": "ann"})"),
            (drv::HeaderMap{{"authorization", "Basic YW5uOg=="}}));
  auto h = vekra_render::site_headers(
      R"({"headers": {"Accept-Language": "de", "X-Line": "a\nb", " ": "blank", "Bad Name": "x", "X-Cr": "a\rb",
          "X-Nul": "a\u0000b", "Cookie": "mine", "X-Num": 5},
          "cookies": "  s=1; t=2 ", "user": "u", "password": "p"})");
  // X-Line, X-Cr and X-Nul fall out for the control characters in their values, and " " and "Bad
  // Name" because a header name may not hold a space. The number 5 becomes text. The trimmed
  // "cookies" setting takes the place of the Cookie given among the headers.
  EXPECT_EQ(h, (drv::HeaderMap{{"accept-language", "de"},
                               {"x-num", "5"},
                               {"cookie", "s=1; t=2"},
                               {"authorization", "Basic dTpw"}}));
}

// ---- page choice and summary ------------------------------------------------

// A three-folder site of 20 pages a folder: the pages of a folder either
// share one skeleton, or each has its own (sixty skeletons, too many to group
// by, so the folders are the page groups). Either way `--per-group 5` renders
// five pages of each group.
TEST(PageChoice, PerPageGroupRendersNOfEachOfThreeGroups) {
  const char* tags[] = {"div", "section", "article", "aside"};
  struct Case {
    const char* name;
    bool own_skeletons;
  } cases[] = {{"one skeleton a folder", false}, {"a skeleton a page", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string S = "https://site.test/";
    vekra_test::CrawlFixture f(
        vekra_test::fresh_dir(std::string("per-page-group-") + (c.own_skeletons ? "own" : "one")), S);
    const std::vector<std::string> folders = {"docs", "library", "howto"};
    for (int i = 0; i < 60; ++i) {
      // The skeleton: three blocks whose tags spell i in base 4 (or the
      // folder's number alone).
      const int code = c.own_skeletons ? i : i / 20;
      // Three base-4 digits give 64 different skeletons, enough for 60 pages. The lowest digit
      // comes first: page 27 is 3 + 2*4 + 1*16 and so becomes aside, article, section. With shared
      // skeletons the code is just 0, 1 or 2, one for each folder.
      std::string body = "<main>";
      for (int d = code, k = 0; k < 3; ++k, d /= 4)
        body += std::string("<") + tags[d % 4] + "><p>x</p></" + tags[d % 4] + ">";
      body += "</main>";
      const std::string url = S + folders[i / 20] + "/page-" + std::to_string(i) + ".html";
      f.page({.url = url, .body = body});
      // Between 0 and 6 links, so that the pages of a folder are not all linked alike.
      for (int k = 0; k < i % 7; ++k) f.link(S, url);
    }
    f.finish();
    const auto chosen = vekra_render::per_page_group(f.folder().string(), 5);
    EXPECT_EQ(chosen.size(), 15u);
    std::map<std::string, int> per_folder;
    // The folder is the part between the site's address and the next slash.
    for (const auto& u : chosen) per_folder[u.substr(S.size(), u.find('/', S.size()) - S.size())]++;
    EXPECT_EQ(per_folder, (std::map<std::string, int>{{"docs", 5}, {"howto", 5}, {"library", 5}}));
  }
}

TEST(PageChoice, PerGroupSampleAndSummary) {
  std::map<std::string, long long> in = {{"/a", 9}, {"/b", 4}, {"/c", 4}, {"/d", 1}, {"/e", 0}};
  std::map<std::string, std::string> tpl = {{"/a", "t-1"}, {"/b", "t-1"}, {"/c", "t-1"}, {"/d", "t-1"}, {"/e", "t-1"},
                                            {"/u", "unparsed"}, {"/n", "not-fetched"}, {"/o", "no-body"}};
  // Listed backwards, so the expected order can come only from sorting.
  std::vector<std::string> html = {"/e", "/d", "/c", "/b", "/a", "/u", "/n", "/o", "/x"};
  tpl["/x"] = "t-0";
  auto inl = [&](const std::string& u) { return in.count(u) ? in[u] : 0; };  // unknown: 0
  auto key = [&](const std::string& u) { return tpl[u]; };
  // Keys sort as no-body, not-fetched, t-0, t-1, unparsed. Within t-1, /a leads with 9 links and
  // /b comes before /c at 4 each because of its address; the limit of 2 then drops /c, /d and /e.
  // The keys that are not templates form groups like any other.
  EXPECT_EQ(vekra_render::per_group(html, inl, key, 2),
            (std::vector<std::string>{"/o", "/n", "/x", "/a", "/b", "/u"}));
  EXPECT_TRUE(vekra_render::per_group({}, inl, key, 2).empty());

  std::vector<std::string> pages;
  for (int i = 0; i < 30; ++i) pages.push_back("/p" + std::to_string(i));
  auto s1 = vekra_render::sample(pages, 10);
  EXPECT_EQ(s1.size(), 10u);
  EXPECT_EQ(s1, vekra_render::sample(pages, 10));
  EXPECT_EQ(std::set<std::string>(s1.begin(), s1.end()).size(), 10u);
  // Rules out a sample that merely takes the first ten.
  EXPECT_NE(s1, std::vector<std::string>(pages.begin(), pages.begin() + 10));
  // Asking for more pages than there are gives the whole list in its own order, not a shuffled
  // one.
  EXPECT_EQ(vekra_render::sample(pages, 50), pages);

  Rig r("summary");
  // Over an empty table the sums are None, while the count and the average are 0.
  EXPECT_EQ(vekra_render::summary_line(r.db),
            "{'rendered': 0, 'avg_ms': 0, 'same_host_subrequests': None, 'console_errors': None, 'states': {}}");
  // The failed row c is counted under its state alone: its 5 ms, its request and its console error
  // stay out of the figures, which gives 2 + 3 = 5 requests and 0 + 1 = 1 error.
  r.db.exec("INSERT INTO rendered(url, state, ms, same_host_requests, console_errors) VALUES"
            "('a', 'rendered', 101, 2, 0), ('b', 'rendered', 102, 3, 1), ('c', 'render_error', 5, 1, 1)");
  EXPECT_EQ(vekra_render::summary_line(r.db),  // 101.5 goes to the even 102
            "{'rendered': 2, 'avg_ms': 102, 'same_host_subrequests': 5, 'console_errors': 1, "
            "'states': {'render_error': 1, 'rendered': 2}}");
}

// ---- render_one on a scripted page -----------------------------------------

TEST(RenderOne, StoresTheRenderedPage) {
  Rig r("render-ok");
  r.script.nav = {"https://site.test/", "https://site.test/moved"};
  r.script.url = "https://site.test/moved";
  auto c = std::make_shared<int>(0);
  r.script.eval = [](const std::string& what) -> Json {
    if (what == "settle") return 600;
    if (what == "measure") return Json{{"load", 700}, {"muts", Json::array({750})}, {"last", 750}, {"res", Json::array()}};
    if (what == "asks") return Json::array({"geolocation", "geolocation", "notifications"});
    return Json();
  };
  EXPECT_EQ(r.render(), "rendered");
  EXPECT_EQ(r.col("wait_mode"), "networkidle+quiet(600 ms)");
  // The time stored is the settle end worked out from the measure, load at 700 and one change at
  // 750, and not the 600 ms of the settle script, which appears only in the wait mode.
  EXPECT_EQ(r.col("ms"), "750");
  EXPECT_EQ(r.col("final_url"), "https://site.test/moved");
  // A permission asked for twice is stored once.
  EXPECT_EQ(r.col("asks"), "geolocation,notifications");
  EXPECT_EQ(r.col("ext_resources"), "[]");
  // Auditing is off unless the run turns it on, and then the column stays NULL.
  EXPECT_EQ(r.col("audit"), "<null>");
  // The hash is taken over the HTML itself, not over the compressed bytes stored beside it.
  EXPECT_EQ(r.col("body_hash"), vekra_bodies::sha1_hex(r.script.html));
  std::string blob = r.db.scalar<std::string>("SELECT body FROM rendered").value();
  // The buffer is exactly as long as the page. A longer result would make zstd return an error
  // code, which then fails the size check below.
  std::string back(r.script.html.size(), '\0');
  ASSERT_EQ(ZSTD_decompress(back.data(), back.size(), blob.data(), blob.size()), r.script.html.size());
  EXPECT_EQ(back, r.script.html);
  EXPECT_EQ(r.db.scalar<std::string>("SELECT reason FROM ledger_events").value(), "750 ms");
  // The row in `rendered` is replaced by its address, while the ledger keeps a line for every
  // attempt.
  r.render();  // again: one row, two ledger rows
  EXPECT_EQ(r.db.scalar<int64_t>("SELECT COUNT(*) FROM rendered").value(), 1);
  EXPECT_EQ(r.db.scalar<int64_t>("SELECT COUNT(*) FROM ledger_events").value(), 2);
}

TEST(RenderOne, FailuresBecomeTheRowsState) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> set;
    const char* state;
    const char* mode;
  };
  // The expected mode shows how far each page got: parts already settled stay in front, and the
  // error follows them. For the trickle, 12 requests 0.2 s apart take 2.4 s without a gap near the
  // 1 s limit, so the load is slow but allowed.
  std::vector<Case> cases = {
      {"silent for the limit", [](Rig& r) { r.script.silent = true; }, "render_timeout",
       "networkidle: TimeoutError: no response or request for 1 s before the load event"},
      {"refused at once", [](Rig& r) { r.script.nav_error = "net::ERR_NAME_NOT_RESOLVED at https://site.test/"; },
       "render_error", "networkidle: Error: net::ERR_NAME_NOT_RESOLVED at https://site.test/"},
      {"slow but never silent: 2.4 s of requests against a 1 s limit", [](Rig& r) { r.script.trickle = 12; },
       "rendered", "networkidle+quiet(600 ms)"},
      {"page deadline while settling",
       [](Rig& r) {
         // Loading is instant here, so the 0.3 s run out during the stalled settle script; no
         // settle suffix is in the text because that wait gave no result.
         r.run.limits.page_s = 0.3;
         r.script.eval = [](const std::string& w) { return w == "settle" ? Json("stall") : Json(); };
       },
       "render_timeout", "networkidle: TimeoutError: the page did not finish in 0.3 s (waiting for the page to settle)"},
      {"settle cut by navigation",
       [](Rig& r) {
         // A navigation during the settle wait destroys the script's context. That is no failure:
         // the page is read as it then stands and stored as rendered.
         r.script.eval = [](const std::string& w) -> Json {
           if (w == "settle") throw core::Error("Error", std::string(drv::CONTEXT_DESTROYED));
           return Json();
         };
       },
       "rendered", "networkidle+redirected"},
      {"never idle, never quiet",
       [](Rig& r) {
         r.script.idle_fails = true;
         r.script.eval = [](const std::string& w) { return w == "settle" ? Json(5000) : Json(); };
       },
       "rendered", "load+never quiet (5000 ms)"},
      {"content fails",
       [](Rig& r) {
         // The settle result is already part of the mode when reading the page fails, so it is
         // kept in front of the error.
         r.script.eval = [](const std::string& w) -> Json {
           if (w == "content") throw core::Error("Error", "Target closed");
           return w == "settle" ? Json(510) : Json();
         };
       },
       "render_error", "networkidle+quiet(510 ms): Error: Target closed"},
  };
  for (auto& c : cases) {
    Rig r("render-fail");
    c.set(r);
    EXPECT_EQ(r.render(), c.state) << c.what;
    EXPECT_EQ(r.col("wait_mode"), c.mode) << c.what;
    if (std::string(c.state) != "rendered") {
      // A failed page leaves NULL for the body and empty strings for the hash and final address,
      // and the ledger gives the same reason as the row's wait mode.
      EXPECT_EQ(r.col("body"), "<null>") << c.what;
      EXPECT_EQ(r.col("body_hash"), "") << c.what;
      EXPECT_EQ(r.col("final_url"), "") << c.what;
      EXPECT_EQ(r.db.scalar<std::string>("SELECT reason FROM ledger_events").value(), c.mode) << c.what;
    }
  }
  // A page that cannot be opened or set up is the caller's to report: no row.
  for (bool hang : {false, true}) {
    Rig r("render-noopen");
    r.script.open_fails = !hang;
    r.script.route_hangs = hang;
    // Bounds the opening and setting up of a page; without it the unconfirmed request hook would
    // hold the test for an hour.
    r.run.limits.new_s = 0.2;
    try {
      r.render();
      ADD_FAILURE() << "no error";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), hang ? "TimeoutError" : "BrowserClosed");
    }
    EXPECT_EQ(r.db.scalar<int64_t>("SELECT COUNT(*) FROM rendered").value(), 0);
  }
}

TEST(RenderOne, AuditPastItsLimitKeepsTheRender) {
  Rig r("render-audit");
  r.run.audit = true;
  r.run.limits.audit_s = 0.2;
  // The audit outlasts its limit of 0.2 s by far, so the render has to drop it. The function is
  // kept in `run`, so its capture of the rig stays valid while the coroutine sleeps.
  r.run.audit_page = [&r](core::Loop&, drv::Page&, const std::optional<std::string>&) -> Task<Json> {
    co_await r.loop.sleep(3600);
    co_return Json::object();
  };
  EXPECT_EQ(r.render(), "rendered");
  EXPECT_EQ(r.col("wait_mode"), "networkidle+quiet(600 ms)");
  // The audit's failure is recorded in its own column, and the state and wait mode are those of a
  // render that went well.
  EXPECT_EQ(r.col("audit"), R"({"v":1,"error":"the page audit did not finish in 0.2 s"})");
}

TEST(RenderOne, RequestsAreBlockedCachedPacedAndCounted) {
  Rig r("render-route");
  r.run.root_host = "hotjar.com";  // a site whose own name is a tracker's
  r.run.site_h = {{"cookie", "site=1"}, {"x-key", "k"}};
  r.script.url = "https://hotjar.com/";
  auto cached = response("https://cdn.test/lib.js", "script", 5);
  // Put into the cache beforehand, so the page's request for it is answered from there.
  r.loop.run(r.store.read(cached, cached->u, cached->h));
  r.script.requests = {req("https://hotjar.com/"),
                       req("https://www.hotjar.com/app.js"),
                       req("https://www.google-analytics.com/ga.js"),
                       req("https://sub.hotjar.com/x.js"),  // another host, and a tracker's
                       req("https://cdn.test/lib.js"),
                       req("https://cdn.test/img.png", "image")};
  // More repeats than the 50 places, so the limit is reached while the list of distinct resources
  // is still short.
  for (int i = 0; i < 55; ++i) r.script.requests.push_back(req("https://cdn.test/s.js"));
  EXPECT_EQ(r.render("https://hotjar.com/"), "rendered");
  const auto& rt = r.script.routed;
  EXPECT_EQ(rt[0]->how, "continue");
  ASSERT_TRUE(rt[0]->headers);
  // The access cookie replaces the request's own, x-key is added and accept is left as it was.
  EXPECT_EQ(*rt[0]->headers, (drv::HeaderMap{{"accept", "*/*"}, {"cookie", "site=1"}, {"x-key", "k"}}));
  EXPECT_EQ(rt[2]->how, "abort");
  EXPECT_EQ(rt[3]->how, "abort");
  EXPECT_EQ(rt[5]->how, "continue");
  EXPECT_FALSE(rt[5]->headers);  // other hosts never get the access headers
  EXPECT_EQ(rt[4]->how, "fulfill");
  EXPECT_EQ(rt[4]->status, 200);
  auto n = [&](const char* c) { return r.db.scalar<int64_t>(std::string("SELECT ") + c + " FROM rendered").value(); };
  EXPECT_EQ(n("same_host_requests"), 2);
  // The 61 requests split without overlap: 2 to the site (with and without www), 2 blocked, and 57
  // to other hosts, which are the cached script, the image and the 55 repeats. Blocked requests
  // are not counted as third-party ones, while those served from the cache are.
  EXPECT_EQ(n("blocked_requests"), 2);
  EXPECT_EQ(n("third_party_requests"), 57);
  Json ext = core::json::parse(r.col("ext_resources", "https://hotjar.com/"));
  // 50 places, repeats included, stored once each; the image never.
  EXPECT_EQ(ext, Json::parse(R"([["https://cdn.test/lib.js","script"],["https://cdn.test/s.js","script"]])"));
}

}  // namespace
