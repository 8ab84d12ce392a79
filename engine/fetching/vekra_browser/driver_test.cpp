// Pages driven from the loop on a real headless Chromium (skipped when none
// is installed), confined to the loopback farm: routes that answer later,
// a child frame of another site attached with its requests and init script,
// evaluation in page and frame, events, input and the viewport.
#include "vekra_browser/driver.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/sync.h"
#include "tests/support/test_env.h"
#include "vekra_browser/test_browser.h"

namespace vb = vekra_browser;
namespace drv = vekra_browser::driver;
namespace farm = vekra_test::farm;
using core::Json;
using core::Task;

namespace {

// The driver's names are the protocol's type names in lower case; "XHR" shows that each letter
// changes, not just the first.
TEST(DriverNames, ResourceTypes) {
  EXPECT_EQ(drv::resource_type_name("Stylesheet"), "stylesheet");
  EXPECT_EQ(drv::resource_type_name("XHR"), "xhr");
  EXPECT_EQ(drv::resource_type_name("Document"), "document");
}

// One page load feeds all the checks. The route, the event callbacks and the init script are set
// up before goto_, because requests, messages and scripts of the load would otherwise pass before
// anything listens. What the callbacks collected is read after the loop has ended.
TEST(DriverFarm, RoutesFramesEvaluationAndEvents) {
  VEKRA_NEED_BROWSER();
  farm::FarmOptions fo;
  fo.nginx = false;
  farm::Farm f(vekra_test::fresh_dir("driver-farm"), fo);
  auto& s = f.server();
  // The page is loaded from site.test and its frame from other.test, so the frame is cross-site
  // and its requests and scripts must be reached separately from the page's own.
  const std::string frame_url = f.server_url("other.test", "/frame");
  // The error is thrown inside a timer, so it goes uncaught to on_pageerror without ending the
  // script, and the confirm line after it still runs. The two console calls differ in kind, so
  // that the count of "error" can be exact.
  s.on("/page", farm::handlers::status(
                    200,
                    "<!DOCTYPE html><html><head><script src=\"/a.js\"></script></head><body>"
                    "<button id=b onclick=\"window.clicked = (window.clicked || 0) + 1\">b</button>"
                    "<iframe src=\"" + frame_url + "\"></iframe>"
                    "<script>console.error('bad'); console.warn('meh'); setTimeout(() => { throw new Error('late'); });"
                    "window.answer = confirm('sure?');"
                    "</script></body></html>",
                    {{"Content-Type", "text/html"}}));
  s.on("/frame", farm::handlers::status(200, "<html><body><script src=\"/f.js\"></script>frame</body></html>",
                                        {{"Content-Type", "text/html"}}));
  // The site would set 1 and the route sets 7, so the value read later tells which script ran.
  s.on("/a.js", farm::handlers::status(200, "window.a = 1;", {{"Content-Type", "text/javascript"}}));
  s.on("/f.js", farm::handlers::status(200, "window.f = 2;", {{"Content-Type", "text/javascript"}}));

  core::Loop loop;
  drv::Driver d(loop, vb::testing::confined(f));
  std::vector<std::string> routed;
  std::vector<std::string> consoles;
  int errors = 0;
  // A coroutine lambda's captures live in the lambda object, not in the coroutine, so it is a
  // named variable that outlives loop.run.
  auto body = [&]() -> Task<void> {
    drv::ContextOptions co;
    co.user_agent = "VekraTest/1";
    auto ctx = co_await d.new_context(co);
    auto page = co_await ctx->new_page();
    drv::RouteHandler handler = [&](drv::RoutePtr r) -> Task<void> {
      // Noted before the sleep, so the list holds the order in which requests were handed over,
      // not the order of the answers.
      routed.push_back(r->request().url);
      // Answered later, from the loop: a fulfilled script instead of the site's.
      co_await loop.sleep(0.01);
      if (r->request().url.ends_with("/a.js")) r->fulfill(200, {{"content-type", "text/javascript"}}, "window.a = 7;");
      else r->continue_();
    };
    co_await page->route(handler);
    page->on_console([&](const std::string& t) { consoles.push_back(t); });
    page->on_pageerror([&](const std::string&) { ++errors; });
    // Counts its runs per window: the 1 read later in the frame means it ran there exactly once.
    co_await page->add_init_script("window.__init = (window.__init || 0) + 1;");
    auto resp = co_await page->goto_(f.server_url("site.test", "/page"), 30000);
    EXPECT_TRUE(resp);
    // The ASSERT macros use a plain return, which a coroutine may not contain, so each check that
    // guards later lines is an EXPECT followed by an if.
    if (resp) {
      EXPECT_EQ(resp->status(), 200);
    }
    // The frame's document and its script must have loaded before values are read from them.
    co_await page->wait_for_load_state("networkidle", 10000);
    EXPECT_EQ(co_await page->evaluate("() => window.a"), Json(7));
    EXPECT_EQ(co_await page->evaluate("() => window.answer"), Json(false));  // the dialog was dismissed
    Json arg = Json::object();
    arg["n"] = 41;
    EXPECT_EQ(co_await page->evaluate("(x) => x.n + 1", arg), Json(42));
    // A bare expression, not a function, must be evaluated too; the value also shows that the
    // context's user agent reached the page.
    EXPECT_EQ(co_await page->evaluate("navigator.userAgent"), Json("VekraTest/1"));
    try {
      co_await page->evaluate("() => { throw new Error('boom'); }");
      ADD_FAILURE() << "no error";
    } catch (const core::Error& e) {
      EXPECT_NE(std::string(e.what()).find("boom"), std::string::npos) << e.what();
    }
    auto frames = page->frames();
    EXPECT_EQ(frames.size(), 2u);
    if (frames.size() == 2) {
      EXPECT_EQ(frames[0].id, page->main_frame());
      EXPECT_EQ(frames[1].url, frame_url);
      // The 2 shows that a script passed on by continue_ ran in the frame.
      Json in_frame = co_await page->evaluate_in(frames[1].id, "() => [window.f, window.__init]");
      EXPECT_EQ(core::json::dumps_compact(in_frame), "[2,1]");
    }
    co_await page->click("#b", 5000);
    co_await page->press("Tab");
    // The click counts once, and the Tab key press that follows must not trigger the button again.
    EXPECT_EQ(co_await page->evaluate("() => window.clicked"), Json(1));
    co_await page->set_viewport_size(320, 600);
    // Read straight after the call returns, so the new size must be in force by then.
    EXPECT_EQ(co_await page->evaluate("() => window.innerWidth"), Json(320));
    std::string html = co_await page->content();
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html.substr(0, 30);
    co_await page->close();
  };
  loop.run(body());
  d.close();
  // The frame of another site and its script went through the route too.
  auto has = [&](const std::string& end) {
    // Compares endings only, which leaves the host and port of the farm out of the test.
    return std::any_of(routed.begin(), routed.end(), [&](const std::string& u) { return u.ends_with(end); });
  };
  EXPECT_TRUE(has("/page"));
  EXPECT_TRUE(has("/frame"));
  EXPECT_TRUE(has("/f.js"));
  EXPECT_EQ(s.hits("/a.js"), 0);  // fulfilled by the route
  // The callback is given the kind of message, not its text: console.error arrives as "error", and
  // the warning must not be counted.
  EXPECT_EQ(std::count(consoles.begin(), consoles.end(), "error"), 1);
  EXPECT_EQ(errors, 1);
}

}  // namespace
