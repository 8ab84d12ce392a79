// The renderer on a real headless Chromium (skipped when none is installed),
// confined to the loopback farm: the scriptable server answers several host
// names, every other name resolves nowhere and a dead proxy catches the rest.
// In-process through render_one, and end to end as `vekra-engine
// vekra_render FOLDER`.
#include <gtest/gtest.h>
#include <signal.h>
#include <zstd.h>

#include <csignal>
#include <thread>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_audit/vekra_audit.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_browser/test_browser.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_render/renderer.h"

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
namespace drv = vekra_browser::driver;
using farm::Exchange;
using core::Json;

namespace {

const std::string TRACKER = "www.google-analytics.com";
const std::string OWN_TRACKERISH = "hotjar.com";  // a site named like a tracker

// Leaves nginx out. The certificate test needs https addresses and builds its farm with the
// default options instead.
farm::FarmOptions no_nginx() {
  farm::FarmOptions o;
  o.nginx = false;
  return o;
}

std::string html(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head><title>t</title>" + head + "</head><body>" + body + "</body></html>";
}

const farm::Handler page(std::string body) { return farm::handlers::status(200, std::move(body), {{"Content-Type", "text/html"}}); }

// Gives each test a fresh farm with the same pages, where a page mostly exists to bring out one
// behaviour of the renderer.
class RenderFarm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands first, so that a machine without a browser skips the test before a farm is built.
    VEKRA_NEED_BROWSER();
    f = std::make_unique<farm::Farm>(vekra_test::fresh_dir("render-farm"), no_nginx());
    port = std::to_string(f->server().port());
    auto& s = f->server();
    const std::string other = "http://other.test:" + port;
    // One page load with these tags makes a request to the site itself, one to another host and
    // one to a tracker, so each branch of the request handler is taken.
    const std::string common = "<link rel=\"stylesheet\" href=\"/style.css\"><script src=\"" + other +
                               "/lib.js\"></script><script src=\"http://" + TRACKER + ":" + port +
                               "/collect.js\"></script>";
    s.on("/p1", page(html(common, "<h1>one</h1>")));
    s.on("/p2", page(html(common, "<h1>two</h1>")));
    // The text changes every 100 ms without any request, so the network falls idle while the page
    // does not become quiet.
    s.on("/busy", page(html("", "<p id=t>0</p><script>setInterval(() => {"
                                 "document.getElementById('t').textContent = String(Date.now()); }, 100);</script>")));
    // The changes every 50 ms keep the settle script waiting until the page moves to /p1 at 1.8
    // seconds, which cuts the script off.
    s.on("/leaves", page(html("", "<p id=t>0</p><script>setInterval(() => {"
                                   "document.getElementById('t').textContent = String(Date.now()); }, 50);"
                                   "setTimeout(() => { location.href = '/p1'; }, 1800);</script>")));
    // Asks for the location twice, to show that a repeated request is stored once. The try blocks
    // keep a refused call from stopping the rest.
    s.on("/asks", page(html("", "<script>try { navigator.geolocation.getCurrentPosition(() => {}, () => {});"
                                 " navigator.geolocation.getCurrentPosition(() => {}, () => {}); } catch (e) {}"
                                 "try { Notification.requestPermission(); } catch (e) {}</script>")));
    s.on("/old", farm::handlers::redirect(302, "/p1"));
    s.on("/style.css", farm::handlers::status(200, "h1{color:red}", {{"Content-Type", "text/css"}}));
    // Of the two cookies only the second is a cross-site one; the first carries no SameSite
    // attribute and must not count.
    s.on("/lib.js", farm::handlers::status(200, "window.lib = 1;",
                                           {{"Content-Type", "text/javascript"},
                                            {"Set-Cookie", "plain=1"},
                                            {"Set-Cookie", "track=1; SameSite=None; Secure"}}));
    s.on("/collect.js", farm::handlers::status(200, "window.tracked = 1;", {{"Content-Type", "text/javascript"}}));
  }
  std::string url(const std::string& host, const std::string& path) { return f->server_url(host, path); }
  // Both names lead to the farm's server, so a tracker request that was let through would show up
  // in its hit count.
  vekra_browser::LaunchOptions confined() { return vekra_browser::testing::confined(*f, {TRACKER, OWN_TRACKERISH}); }

  std::unique_ptr<farm::Farm> f;
  std::string port;
};

// Owns what render_one borrows through the pointers in `run`. The loop is declared first because
// the driver, the pacer and the cache are built on it, and members are destroyed in reverse order.
struct InProcess {
  core::Loop loop;
  std::unique_ptr<drv::Driver> driver;
  std::unique_ptr<drv::Context> ctx;
  std::unique_ptr<vekra_render::Limiter> limiter;
  vekra_render::Shared store{loop};
  core::sqlite::Db db;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  vekra_render::RunShared run;
  InProcess(vekra_browser::LaunchOptions lo, const std::string& root, double rps = 3) {
    driver = std::make_unique<drv::Driver>(loop, lo);
    ctx = loop.run(driver->new_context({}));
    limiter = std::make_unique<vekra_render::Limiter>(loop, rps);
    db = core::sqlite::open_rw((vekra_test::fresh_dir("render-db") / "crawl.sqlite").string(), true);
    // render_one also writes a ledger event, so a bare database needs this table besides the
    // rendered one.
    db.exec("CREATE TABLE ledger_events(ts REAL, url TEXT, state TEXT, reason TEXT)");
    vekra_render::ensure_table(db);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 10);
    run.loop = &loop;
    run.context = ctx.get();
    run.root_host = root;
    run.limiter = limiter.get();
    run.store = &store;
    run.timeout = 20;
    run.cctx = cctx;
    run.db = &db;
    // Short enough for quick tests, yet well above the 100 ms between the changes on /busy.
    run.limits.settle_ms = 1500;
  }
  ~InProcess() {
    // The context goes before the driver that made it. Both go while the loop still exists, since
    // members outlive the destructor's body.
    ctx.reset();
    driver.reset();
    ZSTD_freeCCtx(cctx);
  }
  std::string render(const std::string& u) { return loop.run(vekra_render::render_one(run, u)); }
  // Reads one column as text, so counts are compared as "1" or "2". A null and a missing row both
  // read "<null>".
  std::string col(const std::string& c, const std::string& u) {
    return db.scalar<std::string>("SELECT " + c + " FROM rendered WHERE url=?", u).value_or("<null>");
  }
};

// Renders two pages that share their files and then one page for each wait mode, all through one
// browser context, pacer and cache.
TEST_F(RenderFarm, TrackersCacheCookiesPacingAndWaitModes) {
  InProcess r(confined(), "site.test");
  const std::string p1 = url("site.test", "/p1"), p2 = url("site.test", "/p2");
  ASSERT_EQ(r.render(p1), "rendered") << r.col("wait_mode", p1);
  // Let the first page's background reads finish, then the second page is
  // answered from the shared cache.
  r.loop.run([&]() -> core::Task<void> { co_await r.loop.sleep(0.3); }());
  ASSERT_EQ(r.render(p2), "rendered") << r.col("wait_mode", p2);

  EXPECT_TRUE(r.col("wait_mode", p1).starts_with("networkidle+quiet(")) << r.col("wait_mode", p1);
  EXPECT_EQ(f->server().hits("/collect.js"), 0);  // the tracker never reached
  // The page names one tracker file, /collect.js.
  EXPECT_EQ(r.col("blocked_requests", p1), "1");
  EXPECT_EQ(f->server().hits("/style.css"), 1);  // the second page got it from the cache
  EXPECT_EQ(f->server().hits("/lib.js"), 1);
  // The page itself and /style.css. The stylesheet came from the cache but counts all the same,
  // because the handler counts before it looks there.
  EXPECT_EQ(r.col("same_host_requests", p2), "2");
  // The host is named for its SameSite=None cookie.
  EXPECT_EQ(r.col("cookie_hosts", p1), "other.test");
  EXPECT_EQ(r.col("final_url", p1), p1);
  // The list leaves out the site's own stylesheet and the tracker, which is dropped before the
  // list is filled.
  Json ext = core::json::parse(r.col("ext_resources", p1));
  EXPECT_EQ(ext, Json::parse("[[\"http://other.test:" + port + "/lib.js\", \"script\"]]"));

  // The stored body is the rendered DOM, hashed as stored.
  std::string blob = r.db.scalar<std::string>("SELECT body FROM rendered WHERE url=?", p1).value();
  // The size can be read from the frame because a one-pass compression records it there.
  std::string dom(ZSTD_getFrameContentSize(blob.data(), blob.size()), '\0');
  ASSERT_EQ(ZSTD_decompress(dom.data(), dom.size(), blob.data(), blob.size()), dom.size());
  EXPECT_NE(dom.find("<h1>one</h1>"), std::string::npos) << dom;
  EXPECT_EQ(r.col("body_hash", p1), vekra_bodies::sha1_hex(dom));

  // Same-site requests went a third of a second apart. The server's clock
  // sees each one when it arrives, which jitter on a loaded machine moves,
  // so the span of all of them is what is measured (unpaced, they would
  // come milliseconds apart).
  std::vector<double> at;
  // Only requests to the site are paced, so the other hosts' requests are left out of the measure.
  for (const auto& q : f->server().requests())
    if (q.headers.get("Host") && q.headers.get("Host")->starts_with("site.test")) at.push_back(q.at);
  ASSERT_GE(at.size(), 3u);
  // Requests at three a second span a third of a second for each gap: three requests need 0.67 s,
  // and with the allowance at least 0.52 s.
  EXPECT_GE(at.back() - at.front(), (at.size() - 1) / 3.0 - 0.15) << at.size() << " requests";

  const std::string busy = url("site.test", "/busy"), leaves = url("site.test", "/leaves"),
                    old = url("site.test", "/old"), asks = url("site.test", "/asks");
  EXPECT_EQ(r.render(busy), "rendered");
  // The timer makes no requests, so the network part is still "networkidle"; only the settle part
  // reports the changes.
  EXPECT_EQ(r.col("wait_mode", busy), "networkidle+never quiet (1500 ms)");
  // A long settle window, so the page's move (1.8 s after load) always falls
  // inside it, however slow the machine.
  r.run.limits.settle_ms = 8000;
  EXPECT_EQ(r.render(leaves), "rendered");
  r.run.limits.settle_ms = 1500;
  // The move destroys the script's context, which render_one marks with -1 and settle_suffix turns
  // into "+redirected".
  EXPECT_EQ(r.col("wait_mode", leaves), "networkidle+redirected");
  EXPECT_EQ(r.render(old), "rendered");
  // The redirect makes a second navigation, so the browser's address is stored instead of the one
  // asked for.
  EXPECT_EQ(r.col("final_url", old), p1);
  EXPECT_EQ(r.render(asks), "rendered");
  EXPECT_EQ(r.col("asks", asks), "geolocation,notifications");
}

// The handler asks whether a host is the site's own before it asks whether it is a tracker. In the
// other order this site's own page would be dropped and the render would fail.
TEST_F(RenderFarm, ASiteNamedLikeATrackerStillRenders) {
  InProcess r(confined(), OWN_TRACKERISH);
  const std::string p = url(OWN_TRACKERISH, "/p1");
  ASSERT_EQ(r.render(p), "rendered") << r.col("wait_mode", p);
  EXPECT_GE(f->server().hits("/p1"), 1);
  EXPECT_EQ(r.col("blocked_requests", p), "1");  // only the real tracker
}

TEST_F(RenderFarm, TheAuditNeverPostsAFormThroughADialogTrigger) {
  // The dialog trigger is a form's submit button: clicking it would post the
  // form to the live site.
  f->server().on("/form", page(html("", "<form method=post action=/order><input name=q value=1>"
                                        "<button type=submit aria-haspopup=dialog>Order</button></form>")));
  f->server().on("/order", page(html("", "<p>ordered</p>")));
  InProcess r(confined(), "site.test");
  r.run.audit = true;
  // render_one calls the audit through this hook, and it runs with the request handler still in
  // place.
  r.run.audit_page = [](core::Loop& loop, drv::Page& p, const std::optional<std::string>& axe) {
    return vekra_audit::audit_page(loop, p, axe);
  };
  const std::string u = url("site.test", "/form");
  ASSERT_EQ(r.render(u), "rendered") << r.col("wait_mode", u);
  // The handler answers the post itself with 204, so the server must not see it.
  EXPECT_EQ(f->server().hits("/order"), 0);
  Json audit = core::json::parse(r.col("audit", u));
  EXPECT_EQ(audit["v"], 1);
  // A failed audit is stored with "v" 1 as well, so only the absence of "error" shows that it ran
  // to its end.
  EXPECT_FALSE(audit.contains("error")) << audit.dump();
}

// ---- the process ------------------------------------------------------------

fs::path crawl(const std::string& name, const std::string& start, const std::vector<std::string>& pages) {
  // Builds a finished crawl folder for the engine to read, without crawling anything.
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture fx(dir, start);
  for (const auto& u : pages) fx.page({.url = u, .body = "<html><body>x</body></html>"});
  // Not an HTML page, so it must stay out of the page counts: the stop test expects "of 8" with
  // eight pages and this file.
  fx.page({.url = start + "style.css", .ctype = "text/css", .body = "h1{}"});
  fx.finish();
  return dir;
}

// The browser settings as JSON, which Engine hands to the child process in its environment. Naming
// a program lets a test put something else in the browser's place.
Json test_browser(farm::Farm& f, const std::string& program = "") {
  auto lo = vekra_browser::testing::confined(f, {TRACKER});
  Json j = {{"host_resolver_rules", lo.host_resolver_rules}, {"proxy_server", lo.proxy_server}};
  j["proxy_bypass"] = lo.proxy_bypass;
  if (!program.empty()) j["program"] = program;
  return j;
}

// Processes whose command line names `needle` (the run's temporary folder).
int processes_naming(const std::string& needle) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    // In /proc only the folders with all-digit names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and this read, so a file that cannot be read is passed
    // over.
    auto cmd = core::fs::try_read(e.path() / "cmdline");
    if (cmd && cmd->find(needle) != std::string::npos) ++n;
  }
  return n;
}

// Describes one run of the engine with its own temporary folder. The tests then search the command
// lines of running processes for that folder's name, to find a browser left behind by this run and
// not by another.
struct Engine {
  core::process::Options o;
  fs::path tmp = vekra_test::fresh_dir("render-tmp");
  Engine(const Json& browser, const std::vector<std::string>& args) {
    o.argv = {vekra_test::engine_bin(), "vekra_render"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["VEKRA_TEST_BROWSER"] = core::json::dumps(browser);
    o.env["TMPDIR"] = tmp.string();
    // Bounds a run that hangs, in seconds.
    o.timeout = 180;
  }
};

TEST_F(RenderFarm, EndToEndAuditsStoreTheirDocuments) {
  const std::string start = url("site.test", "/"), p1 = url("site.test", "/p1");
  auto dir = crawl("e2e-audit", start, {p1});
  Engine e(test_browser(*f), {dir.string(), "--sample", "1", "--settle", "0.5"});
  auto res = core::process::run(e.o);
  ASSERT_EQ(res.code, 0) << res.out << res.err;
  auto db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  // axe-core may not be installed on the machine, so the test accepts either outcome but requires
  // the stored setting to tell which one it was.
  const bool engine = vekra_audit::axe_source().has_value();
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='audit'").value(),
            engine ? "yes" : "yes, without axe-core (not installed: npm install in tools/)");
  // A missing audit becomes the JSON null, which the next line reports as a plain failure.
  Json audit = core::json::parse(db.scalar<std::string>("SELECT audit FROM rendered WHERE url=?", p1).value_or("null"));
  ASSERT_TRUE(audit.is_object()) << audit.dump();
  EXPECT_EQ(audit["v"], 1);
  EXPECT_FALSE(audit.contains("error")) << audit.dump();
  if (engine) {
    EXPECT_TRUE(audit["axe"].is_object()) << audit.dump();
    EXPECT_EQ(audit["axe_rules"].size(), 16u);
  } else {
    EXPECT_TRUE(audit["axe"].is_null());
  }
  EXPECT_EQ(processes_naming(e.tmp.string()), 0);
}

TEST_F(RenderFarm, EndToEndLinesSummaryRerunAndStoredBodies) {
  const std::string start = url("site.test", "/");
  // Four pages for a sample of three, so one stays out, and the checks below may not assume which.
  std::vector<std::string> pages = {url("site.test", "/p1"), url("site.test", "/p2"), url("site.test", "/busy"),
                                    url("site.test", "/asks")};
  auto dir = crawl("e2e", start, pages);
  Engine e(test_browser(*f), {dir.string(), "--sample", "3", "--workers", "2", "--no-audit", "--settle", "1"});
  auto res = core::process::run(e.o);
  ASSERT_EQ(res.code, 0) << res.out << res.err;
  auto lines = core::text::splitlines(res.out);
  ASSERT_GE(lines.size(), 5u) << res.out;
  EXPECT_EQ(lines[0], "rendering 3 HTML pages at 3 URL/s");
  EXPECT_EQ(lines[1], "  rendered 1 of 3 HTML pages");
  // The progress lines for the three pages stand at 1 to 3, right after the heading.
  EXPECT_EQ(lines[3], "  rendered 3 of 3 HTML pages");
  // The summary is written with single quotes and is no JSON, so it is compared as text.
  EXPECT_TRUE(lines.back().starts_with("{'rendered': 3, 'avg_ms': ")) << lines.back();
  EXPECT_NE(lines.back().find("'states': {'rendered': 3}}"), std::string::npos) << lines.back();
  EXPECT_EQ(processes_naming(e.tmp.string()), 0);

  auto db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='render'").value(), "sample of 3");
  ASSERT_EQ(db.scalar<int64_t>("SELECT COUNT(*) FROM rendered").value(), 3);
  // Exactly one page is missing from the sample. If it is one of those used below, the fourth page
  // must have been rendered and takes its place.
  if (!db.scalar<std::string>("SELECT url FROM rendered WHERE url=?", pages[2])) pages[2] = pages[3];
  if (!db.scalar<std::string>("SELECT url FROM rendered WHERE url=?", pages[0])) pages[0] = pages[3];
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='audit'").value(), "no");
  for (auto& row : db.query("SELECT url, wait_mode FROM rendered")) {
    const std::string u = std::get<std::string>(row[0]), mode = std::get<std::string>(row[1]);
    // Only /busy changes more often than the one-second settle window; the other pages must fall
    // quiet within it.
    EXPECT_TRUE(u.ends_with("/busy") ? mode == "networkidle+never quiet (1000 ms)" : mode.starts_with("networkidle+quiet("))
        << u << " " << mode;
  }
  // The stored body read back by the zstd tool, its hash by sha1sum.
  std::string blob = db.scalar<std::string>("SELECT body FROM rendered WHERE url=?", pages[0]).value();
  std::string hash = db.scalar<std::string>("SELECT body_hash FROM rendered WHERE url=?", pages[0]).value();
  auto zf = e.tmp / "body.zst";
  core::fs::write_atomic(zf, blob);
  core::process::Options z;
  // The path is passed as an argument and not written into the command, so the shell does not
  // interpret it. The second "sh" fills $0.
  z.argv = {"sh", "-c", "zstd -dc \"$1\" | sha1sum", "sh", zf.string()};
  auto zr = core::process::run(z);
  ASSERT_EQ(zr.code, 0) << zr.err;
  // A SHA-1 is 40 hex digits, and sha1sum prints a file name after it.
  EXPECT_EQ(zr.out.substr(0, 40), hash);

  auto again = core::process::run(e.o);  // the same sample, all rendered
  ASSERT_EQ(again.code, 0) << again.err;
  auto l2 = core::text::splitlines(again.out);
  // Pages that already have a row are not rendered again, while the summary still counts all
  // three.
  EXPECT_EQ(l2.front(), "rendering 0 HTML pages at 3 URL/s");
  EXPECT_TRUE(l2.back().starts_with("{'rendered': 3, ")) << again.out;
}

TEST_F(RenderFarm, SigtermStopsAndLeavesNoBrowser) {
  std::vector<std::string> pages;
  f->server().on("/slow", [](Exchange& x) {
    // Slow answers keep pages in progress when the signal comes, and make the start times show how
    // many were rendered at once.
    x.pause(std::chrono::milliseconds(1500));
    x.respond(200, "<html><body>slow</body></html>", {{"Content-Type", "text/html"}});
  });
  // The query makes eight different addresses that one handler answers.
  for (int i = 0; i < 8; ++i) pages.push_back(url("site.test", "/slow?n=" + std::to_string(i)));
  auto dir = crawl("stop", url("site.test", "/"), pages);
  Engine e(test_browser(*f), {dir.string(), "--workers", "2", "--no-audit", "--settle", "0.5"});
  e.o.new_group = true;
  e.o.merge_stderr = true;
  core::process::Child child(e.o);
  std::string line, out;
  bool signalled = false;
  // Reading goes on after the signal until the output ends, so the closing lines are collected
  // too.
  while (child.read_line(line, 60) == core::process::Child::Read::Line) {
    out += line + "\n";
    // Signals once, at a point where some pages are done and others are still to come.
    if (!signalled && line == "  rendered 3 of 8 HTML pages") {
      child.terminate();
      signalled = true;
    }
  }
  // Being told to stop is an orderly end, so the exit code is 0.
  EXPECT_EQ(child.wait(), 0) << out;
  // Without this check, a run that finished before the signal could be taken for a stopped one.
  ASSERT_TRUE(signalled) << out;
  // The first page rendered alone (each answer takes 1.5 s); then two at once.
  auto asked = f->server().requests("/slow");
  ASSERT_GE(asked.size(), 3u);
  // The bounds leave room for jitter: a page that waits for the first must come about 1.5 s later,
  // and two at once come well under that apart.
  EXPECT_GE(asked[1].at - asked[0].at, 1.4);
  EXPECT_LT(asked[2].at - asked[1].at, 1.0);
  auto lines = core::text::splitlines(out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("  stopped: ")) << out;
  // The number of finished pages is left open, since it depends on what was in progress when the
  // signal came.
  EXPECT_TRUE(lines.back().ends_with(" of 8 HTML pages rendered")) << out;
  auto db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  // The stored text is the printed line without its two leading blanks.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='render'").value(), lines.back().substr(2));
  EXPECT_EQ(processes_naming(e.tmp.string()), 0) << "a browser process outlived the renderer";
}

// Pages the browser refuses for the site's certificate (one of a CA it
// does not trust) leave the render skipped with that cause, so the rendered
// checks say why they did not run instead of judging failed renders.
TEST(RenderTrust, AnUntrustedCertificateSkipsTheRenderWithItsCause) {
  // This test does not use the fixture, so it has to ask for the browser itself.
  VEKRA_NEED_BROWSER();
  farm::Farm f(vekra_test::fresh_dir("render-untrusted"));
  const std::string start = f.https_url("site.test", "/");
  auto dir = crawl("untrusted", start, {f.https_url("site.test", "/p1")});
  Engine e(test_browser(f), {dir.string(), "--no-audit"});
  auto res = core::process::run(e.o);
  // A skipped render is a result and not a failure, so the run still exits with 0.
  ASSERT_EQ(res.code, 0) << res.out << res.err;
  // The error name in the brackets has the form cert_error gives it, with "net::" in front and
  // nothing after it.
  const std::string said = std::string(vekra_paths::CHROME_NAME) +
                           " does not trust the site's certificate (net::ERR_CERT_AUTHORITY_INVALID), so no page was "
                           "rendered and the rendered checks were not run: give the site a certificate a browser "
                           "trusts, or crawl its http:// address";
  EXPECT_NE(res.out.find("@RENDER skipped: " + said), std::string::npos) << res.out;
  auto db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  // The setting holds the same sentence as the output, so a later reader of the database learns
  // the cause.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='render'").value(), "skipped: " + said);
  EXPECT_EQ(processes_naming(e.tmp.string()), 0);
}

TEST_F(RenderFarm, ABrowserThatDoesNotStartSkipsAndBadOptionsExitTwo) {
  auto dir = crawl("bogus", url("site.test", "/"), {url("site.test", "/p1")});
  // /bin/false exits at once, which stands for a browser that cannot be started on any machine.
  Engine e(test_browser(*f, "/bin/false"), {dir.string(), "--no-audit"});
  auto res = core::process::run(e.o);
  ASSERT_EQ(res.code, 0) << res.err;
  EXPECT_NE(res.out.find("@RENDER skipped: Google Chrome or Chromium could not be started on this computer "
                         "(is it installed?), so pages were not rendered: "),
            std::string::npos)
      << res.out;
  auto db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  EXPECT_TRUE(db.scalar<std::string>("SELECT value FROM settings WHERE key='render'").value().starts_with("skipped: "));

  // Pages per template group, chosen over the crawl's read object.
  auto groups = vekra_test::fresh_dir("groups");
  {
    vekra_test::CrawlFixture fx(groups, url("site.test", "/"));
    // These three pages share one structure and /other has a different one, which makes two
    // groups.
    for (const char* p : {"/a", "/b", "/c"})
      fx.page({.url = url("site.test", p), .body = "<html><body><div><p>same</p></div></body></html>"});
    fx.page({.url = url("site.test", "/other"), .body = "<html><body><table><tr><td>x</td></tr></table></body></html>"});
    fx.link(url("site.test", "/c"), url("site.test", "/b"));
    fx.finish();
  }
  Engine g(test_browser(*f, "/bin/false"), {groups.string(), "--per-group", "1", "--sample", "3"});
  auto gr = core::process::run(g.o);
  ASSERT_EQ(gr.code, 0) << gr.err;
  // One page from each of the two groups, fewer than the sample of three allows. The heading is
  // printed although the browser does not start, so the choice can be tested without one.
  EXPECT_TRUE(gr.out.starts_with("rendering 2 HTML pages at 3 URL/s\n")) << gr.out;

  // A URL list keeps only web addresses; the sample of a list is no sample.
  auto list = dir / "urls.txt";
  // Holds a blank line, an address with blanks around it and two addresses that are not for the
  // web. Only the trimmed web address may be left.
  core::fs::write_atomic(list, "file:///etc/passwd\n\n  " + url("site.test", "/p1") + "  \nchrome://settings\n");
  Engine l(test_browser(*f, "/bin/false"), {dir.string(), "--urls", list.string(), "--sample", "5"});
  auto lr = core::process::run(l.o);
  ASSERT_EQ(lr.code, 0) << lr.err;
  auto lines = core::text::splitlines(lr.out);
  ASSERT_GE(lines.size(), 3u) << lr.out;
  EXPECT_EQ(lines[0], "  not rendered: file:///etc/passwd (only http and https addresses are rendered)");
  EXPECT_EQ(lines[1], "  not rendered: chrome://settings (only http and https addresses are rendered)");
  // One page, though the sample option asked for five.
  EXPECT_EQ(lines[2], "rendering 1 HTML pages at 3 URL/s");

  // "nan" parses as a number but compares false with everything, so a check like rps <= 0 would
  // let it through. The last, empty list leaves out the folder itself.
  for (auto bad : std::vector<std::vector<std::string>>{{dir.string(), "--rps", "0"},
                                                        {dir.string(), "--rps", "nan"},
                                                        {dir.string(), "--workers", "0"},
                                                        {dir.string(), "--bogus"},
                                                        {}}) {
    Engine b(test_browser(*f), bad);
    auto r = core::process::run(b.o);
    EXPECT_EQ(r.code, 2) << core::text::join(bad, " ") << r.err;
  }
}

}  // namespace
