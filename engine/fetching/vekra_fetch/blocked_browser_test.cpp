// The re-render without blocked resources on a real headless Chromium
// (skipped when none is installed), confined to the loopback farm: cdn.test's
// robots.txt refuses Googlebot the script that draws the navigation.
#include <gtest/gtest.h>

#include "checks/base/walk.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"
#include "vekra_browser/test_browser.h"
#include "vekra_fetch/vekra_fetch.h"

namespace farm = vekra_test::farm;
using core::Json;

namespace {

farm::FarmOptions no_nginx() {
  farm::FarmOptions o;
  o.nginx = false;
  return o;
}

const std::vector<std::string> HOSTS = {"cdn.test", "down.test", "gone.test", "myhotjar.com"};

// One row of the probes table as the tests compare it. For a rendered page the body is a JSON text
// that record() parses.
struct Row {
  std::string url;
  int64_t status;
  std::string purpose, body;
};

// Each test gets its own farm and a new database. It fills the rendered table, calls run(), which
// hands that database to blocked_resources, and then reads the outcome from the probes table
// through rows() or record().
class Rerender : public ::testing::Test {
 protected:
  void SetUp() override {
    VEKRA_NEED_BROWSER();
    f = std::make_unique<farm::Farm>(vekra_test::fresh_dir("rerender-farm"), no_nginx());
    port = std::to_string(f->server().port());
    auto& s = f->server();
    s.on("/robots.txt", [](farm::Exchange& ex) {
      // One server answers for every host name of the farm, so the handler tells the hosts apart
      // by the Host header. The port is cut off first; a header without a colon stays whole, since
      // substr with npos keeps everything.
      std::string host = ex.request().headers.get("Host").value_or("");
      host = host.substr(0, host.find(':'));
      if (host == "cdn.test")
        ex.respond(200, "User-agent: Googlebot\nDisallow: /nav.js\nDisallow: /x\n", {{"Content-Type", "text/plain"}});
      else if (host == "down.test") ex.respond(503, "busy");
      else ex.respond(404, "none");
    });
    // The navigation and most of the text come from the refused script.
    s.on("/nav.js", farm::handlers::status(
                        200,
                        "document.querySelector('nav').innerHTML = '<a href=\"/a\">A</a><a href=\"/b\">B</a>';"
                        "document.querySelector('main').textContent = 'one two three four five six seven eight';",
                        {{"Content-Type", "text/javascript"}}));
    // No Disallow line of cdn.test matches this path, so it must not turn up in a page's blocked
    // list although it comes from the same host.
    s.on("/ok.js", farm::handlers::status(200, "window.ok = 1;", {{"Content-Type", "text/javascript"}}));
    const std::string page_html =
        "<!DOCTYPE html><html><head><title>p</title></head><body><header><nav></nav></header><main>short</main>"
        "<script src=\"" +
        cdn("/nav.js") + "\"></script><script src=\"" + cdn("/ok.js") + "\"></script></body></html>";
    for (const char* p : {"/p", "/q", "/many", "/down"})
      s.on(p, farm::handlers::status(200, page_html, {{"Content-Type", "text/html"}}));
    // Without its script the page polls for ever, so its network never goes
    // idle.
    s.on("/slow",
         farm::handlers::status(200,
                                "<!DOCTYPE html><html><body><nav></nav><main>x</main><script src=\"" + cdn("/nav.js") +
                                    "\" onerror=\"setInterval(function () { fetch('/tick?' + Math.random()); }, 100)\">"
                                    "</script></body></html>",
                                {{"Content-Type", "text/html"}}));
    // Answers the polls of /slow, which come every 100 ms once its script has failed to load.
    s.on("/tick", farm::handlers::status(200, "t", {{"Content-Type", "text/plain"}}));
    folder = vekra_test::fresh_dir("rerender-crawl");
    db = core::sqlite::open_rw((folder / "crawl.sqlite").string(), true);
    // The tables are made by hand, without a crawl. ext_resources holds a JSON list of pairs, each
    // a URL and a resource type, as rendered() writes it.
    db.exec("CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, ext_resources TEXT)");
    db.exec("CREATE TABLE probes(url TEXT, status INT, redirect_to TEXT, purpose TEXT, content_type TEXT, body BLOB)");
  }
  std::string cdn(const std::string& path) { return "http://cdn.test:" + port + path; }
  std::string at(const std::string& host, const std::string& path) { return "http://" + host + ":" + port + path; }
  // Adds one page as an earlier render would have left it. The url is the primary key, so a test
  // can insert the same page again only after deleting its row.
  void rendered(const std::string& url, const std::vector<std::string>& resources,
                const std::string& state = "rendered") {
    Json ext = Json::array();
    for (const auto& r : resources) ext.push_back(Json::array({r, "script"}));
    auto st = db.prepare("INSERT INTO rendered VALUES(?,?,?)");
    st.bind(1, url).bind(2, state).bind(3, core::json::dumps(ext));
    st.step();
  }
  // Builds the settings of the step under test. A non-empty program replaces the browser's path,
  // which lets a test supply one that cannot start.
  vekra_fetch::Renders renders(const std::string& program = "") {
    vekra_fetch::Renders r;
    auto lo = vekra_browser::testing::confined(*f, HOSTS);
    if (!program.empty()) lo.program = program;
    r.launch = [lo] { return lo; };
    r.words = [](const core::html::Document& d) { return checks::base::word_count(checks::base::body_text(d)); };
    // This bounds the render of /slow, whose network never falls quiet; without a limit the test
    // would hang there.
    r.timeout = 4;
    // Pauses around robots.txt requests take no time here, so the 503 of down.test does not slow
    // the test.
    r.robots_sleep = [](double) {};
    return r;
  }
  void run(const vekra_fetch::Renders& r) {
    vekra_fetch::Client client;
    client.timeout = 5;
    // get() calls prepare just before sending, so each request made through this client passes
    // through the farm first.
    client.prepare = [this](core::http::Request& q) { f->prepare(q); };
    vekra_fetch::Polite p(1000);
    vekra_fetch::blocked_resources(db, client, p, r);
  }
  // Ordering by rowid returns the rows in the order they were stored, which the first test checks
  // position by position.
  std::vector<Row> rows() {
    std::vector<Row> out;
    auto st = db.prepare("SELECT url, status, purpose, CAST(body AS TEXT) FROM probes ORDER BY rowid");
    while (st.step()) out.push_back({st.text(0), st.int64(1), st.text(2), st.text(3)});
    return out;
  }
  // Finds the re-render record of one page. A missing row marks the test as failed but still
  // returns a null value, so the other expectations get their turn.
  Json record(const std::string& url) {
    for (const auto& r : rows())
      if (r.url == url && r.purpose == vekra_fetch::RERENDER) return core::json::parse(r.body);
    ADD_FAILURE() << "no row for " << url;
    return Json();
  }

  std::unique_ptr<farm::Farm> f;
  std::string port;
  std::filesystem::path folder;
  core::sqlite::Db db;
};

}  // namespace

TEST_F(Rerender, BothRendersOfPagesThatLoadRefusedResources) {
  const std::string p = at("site.test", "/p");
  // Pages are taken in the order they are inserted here. This one comes first so that it falls
  // within the ten that are rendered.
  rendered(at("site.test", "/slow"), {cdn("/nav.js")});
  rendered(p, {cdn("/nav.js"), cdn("/ok.js")});
  rendered(at("myhotjar.com", "/p"), {cdn("/nav.js")});  // a site named like a tracker
  std::vector<std::string> many;
  // The rule "Disallow: /x" is a prefix, so it covers /x1.js to /x15.js.
  for (int k = 1; k <= 15; ++k) many.push_back(cdn("/x" + std::to_string(k) + ".js"));
  many.push_back(at("down.test", "/lib.js"));
  rendered(at("site.test", "/many"), many);
  // A robots.txt answering 503 counts as refusing: this page is expected in the results with its
  // resource listed as blocked.
  rendered(at("site.test", "/down"), {at("down.test", "/lib.js")});
  rendered(at("site.test", "/gone"), {at("gone.test", "/lib.js")});  // 404: nothing refused
  rendered(at("site.test", "/failed"), {cdn("/nav.js")}, "render_error");
  rendered(at("site.test", "/none"), {});
  // Five pages above have a refused resource (/slow, /p, the myhotjar.com one, /many and /down).
  // These seven make twelve, so ten are rendered and /q?6 and /q?7 are left over.
  for (int k = 1; k <= 7; ++k) rendered(at("site.test", "/q?" + std::to_string(k)), {cdn("/nav.js")});
  run(renders());

  // The robots.txt rows in origin order, then the two pages past the first
  // ten, then the ten rendered ones.
  std::vector<Row> got = rows();
  // Three resource hosts and twelve pages. The pages /gone, /failed and /none add no row.
  ASSERT_EQ(got.size(), 3u + 12u);
  EXPECT_EQ(got[0].url, cdn("/robots.txt"));
  EXPECT_EQ(got[0].status, 200);
  EXPECT_EQ(got[1].url, at("down.test", "/robots.txt"));
  EXPECT_EQ(got[1].status, 503);
  EXPECT_TRUE(got[1].body.starts_with("unavailable: ")) << got[1].body;
  EXPECT_EQ(got[2].url, at("gone.test", "/robots.txt"));
  EXPECT_EQ(got[2].status, 404);
  EXPECT_EQ(got[2].body, "");
  for (int k : {3, 4}) {
    Json rec = core::json::parse(got[k].body);
    EXPECT_EQ(got[k].url, at("site.test", "/q?" + std::to_string(k + 3)));
    // The whole object is compared, so a page past the limit must carry neither an "allowed" nor a
    // "refused" key.
    EXPECT_EQ(rec, (Json{{"blocked", {cdn("/nav.js")}},
                         {"unreachable", Json::array()},
                         {"error", "only the first 10 such pages are rendered again"}}));
  }
  EXPECT_EQ(f->server().hits("/gone"), 0);

  // The script refused: less text, no navigation.
  Json main = record(p);
  // Asserting the type first prints the whole record, with its error, when a render failed, which
  // says more than a mismatch of numbers.
  ASSERT_TRUE(main["allowed"].is_array()) << main.dump();
  ASSERT_TRUE(main["refused"].is_array()) << main.dump();
  EXPECT_EQ(main["allowed"], Json::parse("[8, 2]"));
  EXPECT_EQ(main["refused"], Json::parse("[1, 0]"));
  EXPECT_FALSE(main.contains("error"));
  EXPECT_EQ(main["blocked"], Json::array({cdn("/nav.js")}));

  // The refused render never goes idle: a time-out, the other render kept.
  Json slow = record(at("site.test", "/slow"));
  EXPECT_TRUE(slow["allowed"].is_array()) << slow.dump();
  EXPECT_TRUE(slow["refused"].is_null());
  EXPECT_EQ(slow["error"], "TimeoutError");

  // A site whose name ends in a tracker's is rendered like any other.
  Json own = record(at("myhotjar.com", "/p"));
  EXPECT_EQ(own["allowed"], Json::parse("[8, 2]")) << own.dump();

  // Fifteen refused URLs list ten; the unreachable origin counts all of them.
  Json m = record(at("site.test", "/many"));
  EXPECT_EQ(m["blocked"].size(), 10u);
  EXPECT_EQ(m["unreachable"], Json::array({"http://down.test:" + port}));
  Json down = record(at("site.test", "/down"));
  EXPECT_EQ(down["blocked"], Json::array({at("down.test", "/lib.js")}));
  EXPECT_EQ(down["unreachable"], Json::array({"http://down.test:" + port}));
  EXPECT_EQ(f->server().hits("/failed"), 0);
}

TEST_F(Rerender, ABrowserThatDoesNotStartAndNothingRefused) {
  rendered(at("site.test", "/p"), {cdn("/nav.js")});
  // /bin/false exits at once, so no browser ever answers. The page must still get a row that says
  // why.
  run(renders("/bin/false"));
  std::vector<Row> got = rows();
  // One row for cdn.test's robots.txt and one for the page.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(core::json::parse(got[1].body)["error"], "Chrome did not start (BrowserStartError)");
  EXPECT_EQ(f->server().hits("/p"), 0);

  // No page loads a refused resource: only the robots.txt rows.
  db.exec("DELETE FROM probes");
  db.exec("DELETE FROM rendered");
  rendered(at("site.test", "/p"), {cdn("/ok.js")});
  run(renders("/bin/false"));
  got = rows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].purpose, vekra_fetch::RESOURCE_HOST);
}

TEST(RerenderParts, OriginsAndMeasures) {
  // Only the scheme is lower-cased; the host's letters and a written port stay as they are, even
  // the default 443.
  EXPECT_EQ(vekra_fetch::host_of("HTTPS://Cdn.Example:443/a.js?x"), "https://Cdn.Example:443");
  EXPECT_EQ(vekra_fetch::host_of("https://cdn.example/a.js"), "https://cdn.example");
  vekra_fetch::Renders r;
  r.words = [](const core::html::Document& d) { return checks::base::word_count(checks::base::body_text(d)); };
  // The three words are those of main, as navigation text is not counted. The two links come from
  // both nav elements, inside and outside the header; the anchor without an href is left out.
  EXPECT_EQ(vekra_fetch::measure("<html><body><header><nav><a href=/a>a</a><a>b</a></nav></header>"
                                 "<nav><a href=/c>c</a></nav><main>three little words</main></body></html>",
                                 r),
            (std::pair<long long, long long>{3, 2}));
  EXPECT_EQ(vekra_fetch::measure("", r), (std::pair<long long, long long>{0, 0}));
}
