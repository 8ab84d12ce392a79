/*
 * Runs ChromeFetcher in a browser against a local farm of web servers and checks its answers, its
 * pace, its waits for bot checks and the verdict stored when no browser starts. The fixture
 * prepares the farm and the options; each test then makes fetchers from them, and these share one
 * Process and so one pace clock. What the fetcher prints goes through core::out, which the tests
 * redirect and read back as text.
 */
#include "vekra_crawl/chrome_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "core/fs.h"
#include "core/out.h"
#include "core/time.h"
#include "tests/support/test_env.h"
#include "vekra_browser/test_browser.h"
#include "vekra_crawl/store.h"

namespace farm = vekra_test::farm;
using farm::Exchange;
using vekra_crawl::ChromeFetcher;

namespace {

// Lines the code under test prints, read back.
class Printed {
 public:
  // Has to exist before the code whose lines are wanted. Two cannot overlap: the destructor sets
  // the stream to null, not back to the one before.
  Printed() : f_(std::tmpfile()) { core::out::set_stream(f_); }
  ~Printed() {
    // Detached before the close, so that nothing can print to a closed file.
    core::out::set_stream(nullptr);
    std::fclose(f_);
  }
  // Returns everything printed so far and may be called repeatedly: each call reads from the start
  // and ends at the end of the file, where later lines are added.
  std::string text() {
    std::fflush(f_);
    std::rewind(f_);
    std::string s;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f_)) > 0;) s.append(buf, n);
    return s;
  }

 private:
  std::FILE* f_;
};

const std::string kTracker = "www.googletagmanager.com";

class ChromeFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    VEKRA_NEED_BROWSER();
    f = std::make_unique<farm::Farm>(vekra_test::fresh_dir("chrome-fetch"));
    opts.launch = vekra_browser::testing::confined(*f, {kTracker});
    // Shorter than the defaults of 2 s and 1 s: the timeout case waits 2 s in all, which leaves
    // room for about four polls of 0.5 s.
    opts.human_poll = 0.5;
    opts.challenge_poll = 0.25;
  }
  // The options are passed by value, so a test that changes `opts` must do so before it calls
  // this.
  std::unique_ptr<ChromeFetcher> fetcher(double rps = 10, std::function<bool()> stop = {}) {
    return std::make_unique<ChromeFetcher>(proc, rps, std::move(stop), opts);
  }
  std::unique_ptr<farm::Farm> f;
  // Fetchers hold a reference to it, so it must outlive them; they are locals of the test bodies
  // and go first.
  vekra_crawl::Process proc;
  vekra_crawl::ChromeOptions opts;
};

TEST_F(ChromeFetch, PageStatusHeadersRawBodyDomAndTrackersBlocked) {
  const int sp = f->server().port();
  const std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tracked</title>"
      "<script async src=\"http://" + kTracker + ":" + std::to_string(sp) + "/gtm.js?id=1\"></script></head>"
      "<body><h1>Farm</h1><img src=\"http://site.test:" + std::to_string(sp) + "/own.png\">"
      "<script>document.body.insertAdjacentHTML('beforeend', '<p id=\"late\">added</p>');</script>"
      "</body></html>\n";
  // nginx serves the page itself, as the Server header checked below shows. The image and the
  // tracker script point at the scriptable server's port `sp`, where hits are counted.
  farm::write_files(f->site_root("site.test"), {{"tracked.html", page}});
  f->server().on("/own.png", farm::handlers::status(200, "GIF89a", {{"Content-Type", "image/gif"}}));
  f->server().on("/gtm.js", farm::handlers::status(200, "window.t = 1;", {{"Content-Type", "text/javascript"}}));

  auto cf = fetcher();
  vekra_crawl::ChromeResult r = cf->get(f->http_url("site.test", "/tracked.html"), "html");
  EXPECT_EQ(r.resp.status, 200);
  ASSERT_NE(r.resp.get("Content-Type"), nullptr);
  EXPECT_EQ(*r.resp.get("content-type"), "text/html");
  ASSERT_NE(r.resp.get("server"), nullptr);
  EXPECT_NE(r.resp.get("server")->find("nginx"), std::string::npos);
  EXPECT_FALSE(r.resp.is_redirect());
  EXPECT_EQ(r.resp.body, page);  // the raw body, byte for byte
  ASSERT_TRUE(r.rendered.has_value());
  // The paragraph's markup alone would not tell the two apart, since the raw body holds it inside
  // the script's string. Directly behind a closing script tag it stands only in the DOM.
  const std::string made = "</script><p id=\"late\">added</p>";  // the element the script made
  EXPECT_NE(r.rendered->find(made), std::string::npos) << *r.rendered;
  EXPECT_EQ(r.resp.body.find(made), std::string::npos);
  EXPECT_GE(r.ms, 0);

  // The page's own image must still load, which shows that requests are aborted by host and not
  // altogether.
  EXPECT_EQ(f->server().hits("/own.png"), 1);
  EXPECT_EQ(f->server().hits("/gtm.js"), 0) << "a tracker request left the browser";
  EXPECT_GE(cf->blocked(), 1);

  // A resource is loaded from the page, without rendered text.
  vekra_crawl::ChromeResult css = cf->get(f->http_url("site.test", "/style.css"), "resource");
  EXPECT_EQ(css.resp.status, 200);
  EXPECT_EQ(css.resp.body, core::fs::read_file(f->site_root("site.test") / "style.css"));
  EXPECT_FALSE(css.rendered.has_value());

  // A redirect comes back as such, and its target is not requested.
  f->server().on("/away", farm::handlers::redirect(301, "/there"));
  vekra_crawl::ChromeResult moved = cf->get(f->server_url("site.test", "/away"), "html");
  EXPECT_EQ(moved.resp.status, 301);
  EXPECT_TRUE(moved.resp.is_redirect());
  EXPECT_FALSE(moved.rendered.has_value());
  EXPECT_EQ(f->server().hits("/there"), 0);
}

TEST_F(ChromeFetch, KeepsTheSharedPaceAndFailsCleanly) {
  f->server().on("/a", farm::handlers::status(200, "<p>a</p>"));
  auto cf = fetcher(2);
  cf->get(f->server_url("site.test", "/a"), "html");
  // At 2 requests per second the next value of the shared clock must be at least 1 / 2 = 0.5 s
  // later.
  const double first = proc.site_clock.last;
  cf->get(f->server_url("site.test", "/a"), "html");
  EXPECT_GE(proc.site_clock.last - first, 0.5);  // 1/rps apart at least

  // A host the farm does not serve: a fetch error of a kind the worker records.
  try {
    cf->get("http://nowhere.invalid/", "html");
    FAIL() << "an unmapped host answered";
  } catch (const core::Error& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
    EXPECT_NE(e.kind(), "UserStop");
  }
  // A stop during the pace wait raises the stop.
  cf->rps = 0.1;
  // Declared before the fetcher that refers to it, and atomic because the stop test may be called
  // from the fetcher's thread.
  std::atomic<bool> stop{false};
  // At 0.1 requests per second requests are 1 / 0.1 = 10 s apart, and the clock in `proc` still
  // remembers the fetches above.
  auto stopping = fetcher(0.1, [&] { return stop.load(); });
  stop = true;
  EXPECT_THROW(stopping->get(f->server_url("site.test", "/a"), "html"), vekra_crawl::ChromeUserStop);
}

// A Cloudflare-style check the browser passes on its own: the page reloads
// itself and the real page comes next.
std::string check_page(bool person, int reload_ms) {
  std::string body = person ? "<html><head><title>Verify</title></head><body><div class=\"cf-turnstile\">Verify you are human</div>"
                            : "<html><head><title>Just a moment...</title></head><body>";
  // With 0 the script is left out and the page never gives way, which the timeout and stop cases
  // need.
  if (reload_ms > 0) body += "<script>setTimeout(function () { location.reload(); }, " + std::to_string(reload_ms) + ");</script>";
  return body + "</body></html>";
}

// Status and header are the same for both kinds of check, so the body alone decides whether a
// person is called.
farm::Handler check_answer(bool person, int reload_ms) {
  return farm::handlers::status(403, check_page(person, reload_ms),
                                {{"Content-Type", "text/html"}, {"cf-mitigated", "challenge"}});
}

TEST_F(ChromeFetch, ChallengeFinishedByTheBrowser) {
  // The first load gets the check; the reload it starts after 500 ms gets the real page, well
  // inside the 30 s allowed.
  f->server().on("/", farm::handlers::sequence({check_answer(false, 500), farm::handlers::status(200, "<h1>Real</h1>")}));
  // Declared before the fetcher, so it is destroyed after it and also catches what the fetcher
  // prints while closing.
  Printed out;
  auto cf = fetcher();
  vekra_crawl::ChromeResult r = cf->get(f->server_url("site.test", "/"), "html");
  EXPECT_EQ(r.resp.status, 200);
  EXPECT_NE(r.rendered->find("<h1>Real</h1>"), std::string::npos);
  EXPECT_NE(out.text().find("Cloudflare check on site.test"), std::string::npos) << out.text();
  EXPECT_EQ(out.text().find("@HUMAN"), std::string::npos);
}

TEST_F(ChromeFetch, InteractiveCheckSolvedTimedOutOrSkipped) {
  {  // solved (the page gives way after a while, as when a person clicks)
    f->server().on("/s", farm::handlers::sequence({check_answer(true, 1500), farm::handlers::status(200, "<h1>In</h1>")}));
    Printed out;
    auto cf = fetcher();
    vekra_crawl::ChromeResult r = cf->get(f->server_url("site.test", "/s"), "html");
    EXPECT_EQ(r.resp.status, 200);
    // Compared to the byte: the wait is a double in the options but is printed as 300, without a
    // decimal part.
    EXPECT_NE(out.text().find("@HUMAN\t{\"host\": \"site.test\", \"wait\": 300}\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("@HUMAN-END\tsolved\n"), std::string::npos) << out.text();
  }
  // Set between the cases, because the fetcher above already has its own copy with 300 s.
  opts.human_wait = 2;
  f->server().on("/t", check_answer(true, 0));
  {  // nobody solves it in time
    Printed out;
    auto cf = fetcher();
    try {
      cf->get(f->server_url("site.test", "/t"), "html");
      FAIL() << "an unsolved check passed";
    } catch (const vekra_crawl::ChromeChallengeStop& e) {
      EXPECT_EQ(e.diagnosis["code"], "not_verified");
      EXPECT_EQ(e.diagnosis["vendor"], "Cloudflare");
      EXPECT_EQ(e.diagnosis["status"], 403);
      EXPECT_EQ(std::string(e.what()), e.diagnosis["evidence"].get<std::string>());
    }
    EXPECT_NE(out.text().find("@HUMAN\t{\"host\": \"site.test\", \"wait\": 2}\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("@HUMAN-END\ttimeout\n"), std::string::npos);
  }
  {  // the crawl is stopped while it waits
    Printed out;
    // Zero keeps the stop test false while the browser starts. The 3 s are counted only from the
    // line after the fetcher is made, and the check has to be announced within them.
    double until = 0;
    // Far longer than those 3 s, so the wait ends by the stop and not by its own timeout.
    opts.human_wait = 60;
    auto cf = fetcher(10, [&] { return until > 0 && core::time::monotonic() > until; });
    until = core::time::monotonic() + 3;
    EXPECT_THROW(cf->get(f->server_url("site.test", "/t"), "html"), vekra_crawl::ChromeUserStop);
    EXPECT_NE(out.text().find("@HUMAN-END\tskipped\n"), std::string::npos) << out.text();
  }
}

// Outside the fixture, as it needs neither farm nor browser.
TEST(ChromeStart, NoBrowserGivesTheNoChromeVerdict) {
  vekra_crawl::Process proc;
  vekra_crawl::ChromeOptions o;
  o.launch.headless = true;
  // A path in a fresh folder where nothing was put, so the launch has no program to run.
  o.launch.program = (vekra_test::fresh_dir("no-browser") / "chromium").string();
  std::string evidence;
  try {
    ChromeFetcher cf(proc, 1, {}, o);
    FAIL() << "a missing browser started";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "BrowserStartError");
    evidence = e.what();
  }
  vekra_crawl::Store st((vekra_test::fresh_dir("no-chrome-db") / "crawl.sqlite").string());
  Printed out;
  vekra_crawl::record_no_chrome(st, evidence);
  const std::string stored = *st.setting("access");
  core::Json v = core::json::parse(stored);
  EXPECT_EQ(v, (core::Json{{"code", "no_chrome"}, {"evidence", evidence}, {"next", {"none"}}}));
  // The expected line is built from the stored setting, so the database and the printed line must
  // carry the same verdict.
  EXPECT_EQ(out.text(), "@BLOCK\t" + core::out::clean_field(stored) + "\n");
}

}  // namespace
