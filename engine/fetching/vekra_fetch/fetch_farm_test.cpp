// `vekra-engine vekra_fetch` as a child process against the loopback farm
// (the farm's names through nss_wrapper, its test CA): host variants with a
// www twin answering 301, a TLS variant on nginx and a dead host, mobile
// alternates on another host (one a compression bomb), the IndexNow key
// file served and disallowed, the image sample, the refused rates, a crawl
// without its start address, and a second run replacing the rows.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/engine.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_fetch/vekra_fetch.h"

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using core::Json;

namespace {

// A row of the probes table. null_body records whether the stored body was NULL, which the text of
// the body alone would not show.
struct Probe {
  std::string url;
  int64_t status;
  std::string redirect_to, purpose, content_type, body;
  bool null_body;
};

// Opens the database anew and read-only on each call, so it sees what a finished child process
// wrote. The rows come in the order they were stored.
std::vector<Probe> probes(const fs::path& folder) {
  auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
  std::vector<Probe> out;
  auto st = db.prepare(
      "SELECT url, status, redirect_to, purpose, content_type, CAST(body AS TEXT), body IS NULL FROM probes ORDER BY rowid");
  while (st.step())
    out.push_back({st.text(0), st.int64(1), st.text(2), st.text(3), st.text(4), st.text(5), st.int64(6) != 0});
  return out;
}

std::string setting(const fs::path& folder, const std::string& key) {
  auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key).value_or("<none>");
}

// Used twice: as the file the site serves and as the robots_txt setting of the prepared crawl. The
// rule is a prefix, so it also covers /secret9.txt.
const std::string ROBOTS = "User-agent: *\nDisallow: /secret\n";

std::string base_port(const std::string& base) { return base.substr(base.rfind(':') + 1); }

// The road test later searches for the exact text "<p>text</p>" in order to replace it, so this
// body must keep that wording.
std::string page(const std::string& head) {
  return "<!DOCTYPE html><html><head><title>p</title>" + head + "</head><body><p>text</p></body></html>";
}

farm::FarmOptions site_options() {
  farm::FarmOptions o;
  // The www twin answers 301 to the bare name, robots.txt included.
  o.site_directives = "if ($host = www.site.test) { return 301 https://site.test:@HTTPS_PORT@$request_uri; }";
  // The second file is the key file for "k123", the key that fetch() passes by default.
  o.site_files = {{"robots.txt", ROBOTS}, {"k123.txt", "k123\n"}, {"img/a.png", "PNG-a"}, {"img/b.jpg", "JPG-b"}};
  return o;
}

// A running farm with a crawl folder filled by hand, as though the crawler had already visited the
// site. fetch() then runs the extra requests on that folder in a child process, and the tests read
// its database.
struct Site {
  explicit Site(const std::string& name) : dir(vekra_test::fresh_dir(name)), f(dir / "farm", site_options()) {
    auto& s = f.server();
    const std::string start = f.https_url("site.test", "/");
    // Drops the closing slash of the start address, so paths can be appended to base.
    base = start.substr(0, start.size() - 1);
    // The mobile pages live under another host name on the plain HTTP server, since only
    // alternates on a different host are expected to be fetched.
    other = "http://other.test:" + std::to_string(s.port());
    s.on("/m/home", farm::handlers::status(200, page("<link rel=\"canonical\" href=\"" + base + "/\">"),
                                           {{"Content-Type", "Text/HTML; charset=UTF-8"}}));
    // 20u << 20 is 20,971,520 bytes, well past what may be stored of one body.
    s.on("/bomb", farm::handlers::gzip_bomb(20u << 20));
    crawl = dir / "crawl";
    vekra_test::CrawlFixture c(crawl, start);
    c.setting("robots_txt", ROBOTS);
    const std::string media = " media=\"only screen and (max-width: 640px)\"";
    c.page({.url = base + "/", .body = page("<link rel=\"alternate\"" + media + " href=\"" + other + "/m/home\">")});
    // Three links, of which one counts. The first has upper-case names and an unquoted rel and
    // must still be found; the second carries an hreflang, and the third stays on the site's own
    // host.
    c.page({.url = base + "/b",
            .body = page("<LINK REL=alternate" + media + " href='" + other + "/bomb'>"
                         "<link rel=\"alternate\" hreflang=\"de\"" + media + " href=\"" + other + "/de\">"
                         "<link rel=\"alternate\"" + media + " href=\"/m/b\">")});
    // Names the same mobile page as the start page does, and must not lead to a second row.
    c.page({.url = base + "/c", .body = page("<link rel=\"alternate\"" + media + " href=\"" + other + "/m/home\">")});
    c.resource(base + "/", base + "/img/a.png");
    c.resource(base + "/b", base + "/img/b.jpg");
    // An inline image has no address to request, so it must not enter the sample.
    c.resource(base + "/b", "data:image/png;base64,AAAA");
    // A probe under a purpose that the extra requests do not own. It has to survive both runs.
    c.probe(base + "/llms.txt", 404, "", "llms.txt");
    c.finish();
    // None of these pages has licence markup, so the images are fetched on the strength of this
    // decision alone.
    core::fs::write_atomic(crawl / "decisions.json", R"({"licenses_images": true})");
  }

  // Puts the command and the folder in front of the given arguments. Standard error is kept apart,
  // so the output can be compared with the summary exactly.
  core::process::Result fetch(std::vector<std::string> args, const std::string& key = "k123") {
    args.insert(args.begin(), {"vekra_fetch", crawl.string()});
    return farm::engine(f, args,
                        {.env = {{"VEKRA_INDEXNOW_KEY", key},
                                 {"VEKRA_HOSTS", f.http_url("site.test", "/") + ",http://site.test:1"}},
                         .timeout = 120,
                         .merge_stderr = false});
  }

  fs::path dir;
  // Must stay below dir: members are built in the order of declaration, and the farm is built from
  // dir.
  farm::Farm f;
  std::string base, other;
  fs::path crawl;
};

TEST(FetchFarm, ExtraRequestsOfACrawledSite) {
  Site site("fetch_farm");
  auto r = site.fetch({"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Five hosts are the three variants of the start address plus the two from VEKRA_HOSTS. The
  // purposes appear in alphabetical order.
  EXPECT_EQ(r.out,
            "{\"host variant robots.txt\": 5, \"image license metadata\": 2, \"indexnow key file\": 1, "
            "\"mobile alternate\": 2}\n");
  auto rows = probes(site.crawl);
  std::map<std::string, std::vector<Probe>> by;
  // Rows keep their stored order within each purpose, so the index into a group is also the order
  // of the requests.
  for (const auto& p : rows) by[p.purpose].push_back(p);
  ASSERT_EQ(by["llms.txt"].size(), 1u);  // the crawler's own probe stays

  const auto& hv = by["host variant robots.txt"];
  ASSERT_EQ(hv.size(), 5u);
  const std::string port = base_port(site.base);
  // The first three rows follow the order of variants(): the start's scheme first, then the other
  // one, with the start itself left out.
  EXPECT_EQ(hv[0].url, "https://www.site.test:" + port + "/robots.txt");
  EXPECT_EQ(hv[0].status, 301);  // over TLS, the test CA trusted
  EXPECT_EQ(hv[0].redirect_to, site.base + "/robots.txt");
  EXPECT_EQ(hv[1].url, "http://site.test:" + port + "/robots.txt");
  EXPECT_EQ(hv[1].status, 400);  // plain http to the TLS port
  EXPECT_EQ(hv[2].url, "http://www.site.test:" + port + "/robots.txt");
  EXPECT_EQ(hv[3].url, site.f.http_url("site.test", "/robots.txt"));
  EXPECT_EQ(hv[3].status, 200);
  EXPECT_EQ(hv[3].body, ROBOTS);
  EXPECT_EQ(hv[4].url, "http://site.test:1/robots.txt");
  // A failed connection is still stored, with status 0 and the error's kind at the head of the
  // body.
  EXPECT_EQ(hv[4].status, 0);
  EXPECT_EQ(hv[4].body.rfind("ConnectError: ", 0), 0u) << hv[4].body;
  // The setting lists all hosts tried, the dead one included, in request order and without closing
  // slashes.
  EXPECT_EQ(setting(site.crawl, "host_variants"),
            "https://www.site.test:" + port + ",http://site.test:" + port + ",http://www.site.test:" + port + "," +
                site.f.http_url("site.test", "") + ",http://site.test:1");

  const auto& mob = by["mobile alternate"];
  ASSERT_EQ(mob.size(), 2u);
  EXPECT_EQ(mob[0].url, site.other + "/m/home");
  EXPECT_EQ(mob[0].status, 200);
  EXPECT_EQ(mob[0].content_type, "text/html");
  // A mobile body starts with one line of JSON that ties the page to its desktop address; the page
  // itself follows after the line break.
  const std::string head = mob[0].body.substr(0, mob[0].body.find('\n'));
  EXPECT_EQ(head, "{\"desktop\": \"" + site.base + "/\", \"href\": \"" + site.other +
                      "/m/home\", \"content_type\": \"Text/HTML; charset=UTF-8\"}");
  EXPECT_NE(mob[0].body.find("<link rel=\"canonical\""), std::string::npos);
  EXPECT_EQ(mob[1].url, site.other + "/bomb");
  EXPECT_EQ(mob[1].status, 200);
  EXPECT_EQ(mob[1].body.size(), vekra_fetch::CAP);  // the bomb stopped at the cap
  EXPECT_EQ(setting(site.crawl, "mobile_alternates"), "2");

  ASSERT_EQ(by["indexnow key file"].size(), 1u);
  EXPECT_EQ(by["indexnow key file"][0].url, site.base + "/k123.txt");
  EXPECT_EQ(by["indexnow key file"][0].status, 200);
  EXPECT_EQ(by["indexnow key file"][0].body, "k123\n");
  EXPECT_EQ(setting(site.crawl, "indexnow_key"), "k123");

  const auto& img = by["image license metadata"];
  ASSERT_EQ(img.size(), 2u);
  EXPECT_EQ(img[0].url, site.base + "/img/a.png");
  EXPECT_EQ(img[0].body, "PNG-a");
  EXPECT_EQ(img[1].body, "JPG-b");
  EXPECT_EQ(setting(site.crawl, "image_license_sample"), "2");

  // The phone agent and the HTML Accept went with the mobile request.
  auto asked = site.f.server().requests("/m/home");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].headers.get("User-Agent").value_or(""), vekra_fetch::MOBILE_UA());

  // A second run replaces the rows of its purposes; a key that robots.txt
  // disallows is not asked for.
  auto again = site.fetch({"--rps", "50"}, "secret9");
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  auto rows2 = probes(site.crawl);
  std::map<std::string, std::vector<Probe>> by2;
  for (const auto& p : rows2) by2[p.purpose].push_back(p);
  // The same counts as after the first run: had the old rows stayed, these would be ten, four and
  // four.
  EXPECT_EQ(by2["host variant robots.txt"].size(), 5u);
  EXPECT_EQ(by2["mobile alternate"].size(), 2u);
  EXPECT_EQ(by2["image license metadata"].size(), 2u);
  EXPECT_EQ(by2["llms.txt"].size(), 1u);
  ASSERT_EQ(by2["indexnow key file"].size(), 1u);
  EXPECT_EQ(by2["indexnow key file"][0].status, -1);
  EXPECT_EQ(by2["indexnow key file"][0].body, "disallowed by robots.txt");

}

TEST(FetchFarm, RefusedRatesAndAMissingStartLeaveTheRows) {
  Site site("fetch_farm_refused");
  auto first = site.fetch({"--rps", "50"});
  ASSERT_EQ(first.code, 0) << first.err;
  const auto before = probes(site.crawl).size();
  // The raw file is kept for comparison, so any write by a refused run would show, even one that
  // leaves the row count alone.
  const std::string bytes = core::fs::read_text(site.crawl / "crawl.sqlite", false);
  // "-1" and "0" fail the test for a rate above 0, and "nan" fails the test for a finite number.
  // Each must end with code 2 and the usage text.
  for (const std::string rate : {"-1", "0", "nan"}) {
    auto r = site.fetch({"--rps", rate});
    EXPECT_EQ(r.code, 2) << rate;
    EXPECT_NE(r.err.find("usage: vekra_fetch"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(core::fs::read_text(site.crawl / "crawl.sqlite", false), bytes);
  {
    // The inner block closes this connection before the child process opens the same file.
    auto db = core::sqlite::open_rw((site.crawl / "crawl.sqlite").string());
    db.run("DELETE FROM settings WHERE key='start'");
  }
  auto r = site.fetch({"--rps", "50"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("start"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  // The run has to notice the missing start before it replaces anything, so the rows of the first
  // run are all still there.
  EXPECT_EQ(probes(site.crawl).size(), before);
  // A folder without a crawl database says so and creates none.
  site.crawl = site.dir / "empty";
  fs::create_directories(site.crawl);
  auto none = site.fetch({});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("holds no crawl database"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(site.crawl / "crawl.sqlite"));
}

}  // namespace

namespace {

// The whole road: the crawler crawls the farm site, the extra requests run
// after it, and the check runner stores the four fetch follow-up groups.
TEST(FetchFarm, CrawlThenExtraRequestsThenChecks) {
  const fs::path dir = vekra_test::fresh_dir("fetch_farm_road");
  farm::FarmOptions o = site_options();
  // This test writes no decisions.json, so the licence in this markup is what gets the image
  // sample taken.
  const std::string json_ld =
      "<script type=\"application/ld+json\">{\"@type\": \"ImageObject\", \"contentUrl\": \"/img/a.png\", "
      "\"license\": \"https://site.test/license\"}</script>";
  o.site_files["index.html"] =
      page("<link rel=\"alternate\" media=\"only screen and (max-width: 640px)\" href=\"http://other.test:" +
           std::string("@SERVER@") + "/m/home\">" + json_ld) ;
  // The farm takes its files when it is built, before its ports can be read, which is why the
  // index page first goes in with a placeholder.
  farm::Farm f(dir / "farm", o);
  const std::string sport = std::to_string(f.server().port());
  // The index page names the scriptable server's port, known only now.
  {
    std::string idx = o.site_files["index.html"];
    // The lengths are those of the replaced texts: "@SERVER@" has 8 characters and "<p>text</p>"
    // has 11.
    idx.replace(idx.find("@SERVER@"), 8, sport);
    // The image gives the crawler a resource to record, which the image sample later draws on; the
    // link leads it to a second page.
    idx.replace(idx.find("<p>text</p>"), 11, "<p>text</p><img src=\"/img/a.png\"><a href=\"/about.html\">about</a>");
    core::fs::write_atomic(f.site_root("site.test") / "index.html", idx);
  }
  const std::string start = f.https_url("site.test", "/");
  // The canonical link points back to the start page. The last expectation, that two of the checks
  // find nothing, depends on it.
  f.server().on("/m/home", farm::handlers::status(200, page("<link rel=\"canonical\" href=\"" + start + "\">")));
  // All three commands run with the same key in the environment. VEKRA_HOSTS is not set here, so
  // only the start's own three variants are asked for.
  auto engine = [&](const std::vector<std::string>& args) {
    return farm::engine(f, args, {.env = {{"VEKRA_INDEXNOW_KEY", "k123"}}, .merge_stderr = false});
  };
  const fs::path out = dir / "crawl";
  auto crawled = engine({"vekra_crawl", start, out.string(), "--rps", "50"});
  ASSERT_EQ(crawled.code, 0) << crawled.out << crawled.err;
  // At 5 requests per second, two requests to the same host and port lie 0.2 seconds apart.
  auto fetched = engine({"vekra_fetch", out.string(), "--rps", "5"});
  ASSERT_EQ(fetched.code, 0) << fetched.out << fetched.err;
  Json summary = core::json::parse(fetched.out);
  EXPECT_EQ(summary["host variant robots.txt"], 3) << fetched.out;
  EXPECT_EQ(summary["mobile alternate"], 1) << fetched.out;
  EXPECT_EQ(summary["indexnow key file"], 1) << fetched.out;
  EXPECT_EQ(summary["image license metadata"], 1) << fetched.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  // The printed summary must agree with the table: each purpose has as many rows as it reports.
  for (const auto& [purpose, n] : summary.items())
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM probes WHERE purpose=?", purpose), n.get<int64_t>()) << purpose;

  auto checked = engine({"vekra_checks", out.string()});
  ASSERT_EQ(checked.code, 0) << checked.out << checked.err;
  auto ran = core::sqlite::open_ro((out / "crawl.sqlite").string());
  // Each of these ids must be recorded exactly once, whether or not the check found something.
  for (const char* id : {"IN-033B", "RE-003", "IN-112", "IN-087", "TE-039", "XM-001", "XM-018", "HT-031", "AM-011"})
    EXPECT_EQ(ran.scalar<int64_t>("SELECT count(*) FROM checks_run WHERE check_id=?", std::string(id)), 1) << id;
  // The mobile page points back and the key file holds the key.
  EXPECT_EQ(ran.scalar<int64_t>("SELECT count(*) FROM findings WHERE check_id IN ('IN-087', 'TE-039')"), 0);
}

}  // namespace

namespace {

// In-process runs against the scriptable server alone, for the limits.
struct Small {
  explicit Small(const std::string& name) : dir(vekra_test::fresh_dir(name)), f(dir / "farm", no_nginx()) {
    other = "http://other.test:" + std::to_string(f.server().port());
    // The hook keeps a pointer to this object, so it must not be moved or copied while the client
    // is in use.
    client.prepare = [this](core::http::Request& r) { f.prepare(r); };
  }
  static farm::FarmOptions no_nginx() {
    farm::FarmOptions o;
    o.nginx = false;
    return o;
  }
  fs::path dir;
  farm::Farm f;
  std::string other;
  vekra_fetch::Client client;
};

TEST(FetchLimits, AlternatesStopAfterThePageThatReaches50) {
  Small s("fetch_alt_limit");
  const fs::path crawl = s.dir / "crawl";
  {
    vekra_test::CrawlFixture c(crawl, "https://site.test/");
    // Makes a page with n mobile links, numbered from "from" upwards, so that no two pages share
    // an address.
    auto links = [&](int from, int n) {
      std::string h;
      for (int i = from; i < from + n; ++i)
        h += "<link rel=\"alternate\" media=\"handheld\" href=\"" + s.other + "/m" + std::to_string(i) + "\">";
      return page(h);
    };
    c.page({.url = "https://site.test/p0", .body = links(0, 49)});
    // The count stands at 49 after the first page, below the limit, so this page is taken whole
    // and brings it to 52. The third page is then skipped, and /m60 is never requested.
    c.page({.url = "https://site.test/p1", .body = links(49, 3)});
    c.page({.url = "https://site.test/p2", .body = links(60, 1)});
    c.finish();
  }
  vekra_fetch::Options o;
  o.run = crawl.string();
  // A gap of one millisecond keeps the 52 requests to one host quick.
  o.rps = 1000;
  vekra_fetch::run(o, s.client);
  EXPECT_EQ(setting(crawl, "mobile_alternates"), "52");
  EXPECT_EQ(s.f.server().hits("/m60"), 0);
}

TEST(FetchLimits, ImageSampleDecisionsAndTheCap) {
  Small s("fetch_images");
  const fs::path crawl = s.dir / "crawl";
  const std::string sign = "{\"@type\": \"ImageObject\", \"license\": \"https://site.test/l\"}";
  {
    vekra_test::CrawlFixture c(crawl, "https://site.test/");
    c.page({.url = "https://site.test/", .body = page("<script type=\"application/ld+json\">" + sign + "</script>")});
    // 31 page groups with an image each; the first image also heads the
    // second group, which then takes its next one.
    for (int i = 0; i < 31; ++i) {
      // The two letters give each i its own first path segment: 0 is "aa", 25 is "az", 26 is "ba"
      // and 30 is "be". That makes 31 groups, one more than the sample takes.
      const std::string group = "https://site.test/" + std::string(1, char('a' + i / 26)) + char('a' + i % 26);
      c.resource(group + "/x", s.other + "/img/" + std::to_string(i) + ".png");
      if (i == 1) c.resource(group + "/x", s.other + "/img/0.png");
    }
    c.resource("https://site.test/zz/x", "//cdn.test/proto.png");
    c.finish();
  }
  // Runs the sample once from a clean state: the decisions file is rewritten or removed and the
  // old probes are deleted, so the result depends on the two arguments.
  auto sample = [&](const std::optional<std::string>& decisions, bool with_sign) {
    fs::remove(crawl / "decisions.json");
    if (decisions) core::fs::write_atomic(crawl / "decisions.json", *decisions);
    auto db = core::sqlite::open_rw((crawl / "crawl.sqlite").string());
    db.run("DELETE FROM probes");
    // This overwrites the stored pages for good, so every run that needs the markup has to come
    // before the first one without it.
    if (!with_sign) db.run("UPDATE bodies_raw SET body=X'3C68746D6C3E'");  // "<html>"
    vekra_fetch::Pages pages(crawl, db);
    vekra_fetch::Polite p(1000);
    // The rules are those of the crawled site, yet they are applied to an image on other.test.
    auto rp = vekra_robots::Robots::from_setting("User-agent: *\nDisallow: /img/3.png\n");
    return vekra_fetch::image_sample(db, pages, crawl, s.client, p, rp);
  };
  // A decisions text, absent when empty, with the number of images expected when the pages carry
  // licence markup and when they do not.
  struct Case {
    std::optional<std::string> decisions;
    int with_sign, without_sign;
  };
  // Only a real JSON true or false settles the matter. The number 1, the string "true", broken
  // JSON and a missing file all leave it to the markup: 30 with it, 0 without.
  const std::vector<Case> cases = {
      {R"({"licenses_images": true})", 30, 30}, {R"({"licenses_images": false})", 0, 0},
      {R"({"licenses_images": 1})", 30, 0},     {R"({"licenses_images": "true"})", 30, 0},
      {"{broken", 30, 0},                       {std::nullopt, 30, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sample(c.decisions, true), c.with_sign) << c.decisions.value_or("absent");
  auto rows = probes(crawl);
  // These are the rows of the last case of the loop above, since each call deletes those of the
  // one before.
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[1].url, s.other + "/img/1.png");  // the second group's own image
  // Image 3 is refused by robots.txt but still takes one of the 30 places and gets its row.
  EXPECT_EQ(rows[3].status, -1);                   // robots.txt of the crawled site decides
  EXPECT_EQ(rows[3].body, "disallowed by robots.txt");
  for (const auto& c : cases) EXPECT_EQ(sample(c.decisions, false), c.without_sign) << c.decisions.value_or("absent");
}

}  // namespace
