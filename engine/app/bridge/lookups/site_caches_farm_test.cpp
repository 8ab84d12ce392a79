// The cached look-ups and the estimate against the loopback farm: the
// subdomains of site.test from a certificate stand-in, DNS guesses through
// the resolver seam and a stored crawl's links, each probed; the icon of
// site.test; the crawl-size estimate over its sitemap; and the cache files'
// ages and damage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <set>

#include "app/bridge/base/base.h"
#include "app/bridge/lookups/site_lookups.h"
#include "app/bridge/state/test_support.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "tests/farm/farm.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"

namespace {

using core::Json;
namespace farm = vekra_test::farm;
namespace fs = std::filesystem;

bridge::Net farm_net(const farm::Farm& f, std::set<std::string> resolving = {}) {
  bridge::Net net;
  net.prepare = [&f](core::http::Request& r) { f.prepare(r, true); };
  net.resolves = [resolving](const std::string& name) { return resolving.count(name) > 0; };
  return net;
}

void set_age(const fs::path& p, double seconds) {
  const double t = core::time::now() - seconds;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(t);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

const char* CT_BODY = R"([{"dns_names": ["*.site.test", "Shop.site.test.", "evilsite.test", "site.test.cdn.net",
  "www.site.test"]}, {"id": 2}, {"dns_names": ["api.site.test"]}])";

Json record_of(const Json& report, const std::string& host) {
  for (const char* list : {"sites", "others"})
    for (const auto& r : report[list])
      if (r["host"] == host) return r;
  return nullptr;
}

TEST(TechnicalNames, WhichNamesAreNotProbed) {
  const std::pair<const char*, bool> cases[] = {
      {"api.d.com", true},          {"api2.d.com", true},        {"dev-eu.d.com", true},
      {"x.dev.d.com", true},        {"rapid.d.com", false},      {"badminton.d.com", true},
      {"customerservice.d.com", true}, {"shop.d.com", false},    {"d.com", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(bridge::technical_name(name, "d.com"), want) << name;
  EXPECT_FALSE(bridge::technical_name("service.com", "service.com"));  // the domain itself is probed
  EXPECT_EQ(bridge::subdomain_domain("WWW.Site.TEST."), "site.test");
  EXPECT_EQ(bridge::subdomain_domain("https://www.site.test/x"), "httpswww.site.testx");
  // Cut to 253 characters before the leading "www." goes.
  EXPECT_EQ(bridge::subdomain_domain("www." + std::string(300, 'a')), std::string(249, 'a'));
}

TEST(SubdomainsFarm, NamesFromEverySourceProbedAndCachedForAWeek) {
  // A crawls folder whose path holds "#", "?" and "%": the stored crawl is
  // opened as the file it is, not read as a URI.
  const fs::path runs = vekra_test::fresh_dir("subdomains") / "c#d?e%20f";
  fs::create_directories(runs);
  const std::string old_runs = bridge::ctx().RUNS;
  bridge::ctx().RUNS = runs.string();
  struct Restore {
    std::string runs;
    ~Restore() { bridge::ctx().RUNS = runs; }
  } restore{old_runs};
  {
    vekra_test::CrawlFolder crawl(runs, "site-20240101-0101-aaa");
    crawl.db().run("INSERT INTO links(src, dst) VALUES('https://site.test/', 'https://news.site.test/a')");
    crawl.db().run("INSERT INTO links(src, dst) VALUES('https://site.test/', 'https://other.test/x')");
  }

  farm::Farm f(vekra_test::fresh_dir("subdomains-farm"));
  f.server().on("/v1/issuances", farm::handlers::status(200, CT_BODY, {{"Content-Type", "application/json"}}));
  const std::string ct = f.server_url("127.0.0.1", "");
  const auto net = farm_net(f, {"www.site.test", "blog.site.test", "dev.site.test"});
  const Json r = bridge::subdomains("WWW.Site.test.", ct, net);
  EXPECT_EQ(r["domain"], "site.test");
  EXPECT_EQ(r["certificates"], true);
  const std::pair<const char*, std::vector<std::string>> from[] = {
      {"www.site.test", {"certificates", "dns"}}, {"shop.site.test", {"certificates"}},
      {"news.site.test", {"links"}},              {"site.test", {"domain"}},
      {"api.site.test", {"certificates"}},        {"blog.site.test", {"dns"}},
      {"dev.site.test", {"dns"}},
  };
  EXPECT_EQ(r["names"], 7);
  for (const auto& [host, labels] : from) EXPECT_EQ(record_of(r, host)["from"], Json(labels)) << host;
  EXPECT_EQ(record_of(r, "api.site.test"), Json({{"host", "api.site.test"}, {"kind", "technical"}, {"from", {"certificates"}}}));
  EXPECT_EQ(record_of(r, "www.site.test")["kind"], "site");
  EXPECT_EQ(record_of(r, "www.site.test")["status"], 200);
  EXPECT_EQ(f.server().requests("/v1/issuances").at(0).query,
            "domain=site.test&include_subdomains=true&expand=dns_names");

  // The second call answers from _subdomains without a request.
  const auto log_lines = f.nginx().access_log().size();
  EXPECT_EQ(bridge::subdomains("site.test", ct, net), r);
  EXPECT_EQ(f.server().hits("/v1/issuances"), 1);
  EXPECT_EQ(f.nginx().access_log().size(), log_lines);

  const fs::path cache = runs / "_subdomains" / "site.test.json";
  Json marked = r;
  marked["domain"] = "kept";
  core::fs::write_atomic(cache, core::json::dumps(marked));
  set_age(cache, 6 * 86400);
  EXPECT_EQ(bridge::subdomains("site.test", ct, net)["domain"], "kept");
  set_age(cache, 8 * 86400);
  EXPECT_EQ(bridge::subdomains("site.test", ct, net)["domain"], "site.test");
  EXPECT_EQ(f.server().hits("/v1/issuances"), 2);

  // A cache file torn by a crash counts as absent and is written anew.
  std::ofstream(cache, std::ios::trunc) << "{\"domain\": \"si";
  EXPECT_EQ(bridge::subdomains("site.test", ct, net)["domain"], "site.test");
  EXPECT_FALSE(core::json::try_parse(core::fs::read_file(cache)).is_discarded());

  // A certificate service that refuses leaves the other sources.
  f.server().on("/v1/issuances", farm::handlers::status(429, "slow down"));
  const Json other = bridge::subdomains("other.test", ct, farm_net(f, {"www.other.test"}));
  EXPECT_EQ(other["certificates"], false);
  // www (dns) and the domain: the stored link to other.test/x has no dot
  // before the domain, so the link scan does not read it.
  EXPECT_EQ(other["names"], 2);
}

// As a user runs it: the engine as a child, its DNS guesses through
// nss_wrapper's hosts file.
TEST(SubdomainsFarm, TheEngineWordUnderNssWrapper) {
  if (farm::nss_wrapper_library().empty()) GTEST_SKIP() << "nss_wrapper is not installed";
  farm::Farm f(vekra_test::fresh_dir("subdomains-word"));
  f.server().on("/v1/issuances", farm::handlers::status(200, R"([{"dns_names": ["shop.site.test"]}])",
                                                        {{"Content-Type", "application/json"}}));
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "subdomains", "site.test"};
  for (const auto& [k, v] : f.child_env()) o.env[k] = v;
  const fs::path runs = vekra_test::fresh_dir("subdomains-word-runs");
  o.env["VEKRA_RUNS"] = runs.string();
  o.env["VEKRA_CT_SEARCH"] = f.server_url("127.0.0.1", "");
  o.env["VEKRA_TEST_PORTS"] = "443:" + std::to_string(f.nginx().https_port());
  o.timeout = 120;
  // nss_wrapper itself fails now and then under the sixteen concurrent
  // getaddrinfo calls, in its own code: it dies by a signal (about one run
  // in forty), misreads its hosts file and says so, or, on a crowded
  // machine, answers a name of its hosts file as unknown without a word.
  // Such a run is made again, with the cache it wrote removed; any other
  // failure stands, and three runs in a row must not all miss.
  auto misses_www = [](const core::process::Result& r) {
    const Json j = core::json::try_parse(r.out);
    if (j.is_discarded() || !j.is_object() || !j.contains("sites") || !j.contains("others")) return true;
    return record_of(j, "www.site.test")["from"] != Json({"dns"});
  };
  core::process::Result first;
  long asked_before = 0;  // the certificate service's hits before the run that stands
  for (int attempt = 0; attempt < 3; ++attempt) {
    fs::remove_all(runs / "_subdomains");
    asked_before = f.server().hits("/v1/issuances");
    first = core::process::run(o);
    if (first.code >= 0 && !farm::nss_wrapper_misread(first.err) && !(first.code == 0 && misses_www(first))) break;
  }
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_FALSE(farm::nss_wrapper_misread(first.err)) << first.err;
  const Json r = core::json::parse(first.out);
  EXPECT_EQ(record_of(r, "www.site.test")["from"], Json({"dns"}));  // in the farm's hosts file
  EXPECT_EQ(record_of(r, "shop.site.test")["from"], Json({"certificates"}));
  EXPECT_EQ(record_of(r, "site.test")["kind"], "site");
  const auto second = core::process::run(o);
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(f.server().hits("/v1/issuances") - asked_before, 1);
}

TEST(Icon, ScoresAndSizes) {
  using A = std::vector<std::pair<std::string, std::string>>;
  const std::pair<A, int> scores[] = {
      {{{"rel", "icon"}, {"href", "a.ico"}}, 0},
      {{{"rel", "shortcut icon"}, {"href", "a.png"}}, 1},
      {{{"rel", "icon"}, {"type", "image/png"}, {"href", "a"}}, 1},
      {{{"rel", "icon"}, {"href", "/ICON.PNG"}}, 0},
      {{{"rel", "icon"}, {"href", "i.svg"}}, 1},
      {{{"rel", "Apple-Touch-Icon"}, {"href", "t.png"}}, 2},
      {{{"rel", "mask-icon"}, {"href", "m.svg"}}, -1},
      {{{"rel", "apple-touch-icon-precomposed"}, {"href", "p.png"}}, -1},
      {{{"rel", "icon"}, {"href", ""}}, -1},
      {{{"rel", "icon"}, {"href", "x.ico"}, {"href", "y.png"}}, 1},  // the last value counts
  };
  for (const auto& [attrs, want] : scores) EXPECT_EQ(bridge::icon_score(attrs), want) << attrs.back().second;
  struct Case {
    int status;
    std::string type;
    size_t size;
    bool ok;
  } cases[] = {{200, "image/png", 0, false},       {200, "image/png", 1, true},
               {200, "image/png", 300000, true},   {200, "image/png", 300001, false},
               {200, "Image/PNG", 10, false},      {200, "text/html", 10, false},
               {404, "image/png", 10, false},      {200, "image/svg+xml; charset=utf-8", 10, true}};
  for (const auto& c : cases) {
    const std::string url = bridge::icon_data_url(c.status, c.type, std::string(c.size, 'x'));
    EXPECT_EQ(!url.empty(), c.ok) << c.type << " " << c.size;
  }
  EXPECT_EQ(bridge::icon_data_url(200, "image/svg+xml; charset=utf-8", "<svg/>"),
            "data:image/svg+xml;base64," + core::base64::encode("<svg/>"));
}

TEST(IconFarm, TheBestLinkFirstThenTheCacheByAge) {
  state_test::Runs runs;
  farm::FarmOptions fo;
  fo.site_files["index.html"] =
      "<html><head><link rel=\"icon\" href=\"a.ico\"><link rel=\"apple-touch-icon\" href=\"/b.png\"></head>"
      "<body>hi</body></html>";
  fo.site_files["b.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');
  farm::Farm f(vekra_test::fresh_dir("icon-farm"), fo);
  const Json a = bridge::icon("Site.TEST", farm_net(f));
  EXPECT_EQ(a["icon"], "data:image/png;base64," + core::base64::encode(fo.site_files["b.png"]));
  const fs::path cache = runs.dir / "_icons" / "site.test.json";
  ASSERT_TRUE(fs::exists(cache));

  auto asked = [&] { return f.nginx().access_log().size(); };
  struct Age {
    const char* name;
    Json stored;
    double age;
    bool fetched;
  } ages[] = {{"an icon 29 days old", Json{{"icon", "data:image/png;base64,AA=="}}, 29 * 86400.0, false},
              {"an icon 31 days old", Json{{"icon", "data:image/png;base64,AA=="}}, 31 * 86400.0, true},
              {"none 23 hours old", Json{{"icon", nullptr}}, 23 * 3600.0, false},
              {"none 25 hours old", Json{{"icon", nullptr}}, 25 * 3600.0, true}};
  for (const auto& c : ages) {
    SCOPED_TRACE(c.name);
    core::fs::write_atomic(cache, core::json::dumps(c.stored));
    set_age(cache, c.age);
    const auto before = asked();
    const Json got = bridge::icon("site.test", farm_net(f));
    EXPECT_EQ(asked() != before, c.fetched);
    EXPECT_EQ(got == c.stored, !c.fetched);
  }
  // A torn cache file is fetched anew instead of failing for ever.
  std::ofstream(cache, std::ios::trunc) << "{\"icon\": \"data:ima";
  EXPECT_EQ(bridge::icon("site.test", farm_net(f)), a);

  // A host that answers nothing: null, cached.
  const Json none = bridge::icon("nothing.test", farm_net(f));
  EXPECT_TRUE(none["icon"].is_null());
  EXPECT_TRUE(fs::exists(runs.dir / "_icons" / "nothing.test.json"));
}

TEST(Estimate, VerdictBoundsAndTheDraw) {
  const long long need = 85'274'750, stop = 3'000'000'000;
  EXPECT_EQ(bridge::verdict(2 * need + stop, need, stop), "tight");
  EXPECT_EQ(bridge::verdict(2 * need + stop + 1, need, stop), "ok");
  EXPECT_EQ(bridge::verdict(need + stop, need, stop), "low");
  EXPECT_EQ(bridge::verdict(need + stop + 1, need, stop), "tight");
  EXPECT_EQ(bridge::verdict(10, need, 1'000'000'000'000'000'000LL), "low");
  // One sitemap gives the same five places on every build: the generator's
  // output is fixed by the standard (its 10000th number below), and the
  // draw reduces it by hand rather than through a library's distribution.
  std::mt19937 standard;
  standard.discard(9999);
  EXPECT_EQ(standard(), 4123659995u);
  EXPECT_EQ(bridge::sample_places(3), (std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(bridge::sample_places(500), (std::vector<size_t>{406, 475, 497, 407, 338}));
  EXPECT_TRUE(bridge::sample_places(0).empty());
  const auto p = bridge::sample_places(7);
  EXPECT_EQ(std::set<size_t>(p.begin(), p.end()).size(), 5u);
}

}  // namespace

namespace {

TEST(EstimateFarm, MeasuresTheStartPageAndTheDrawnPagesPolitely) {
  state_test::Runs runs;
  const fs::path dir = vekra_test::fresh_dir("estimate-farm");
  const fs::path log = dir / "nginx" / "logs" / "estimate.log";
  farm::FarmOptions fo;
  fo.http_directives = "  log_format estimate '$msec|$http_user_agent|$http_accept|$request_uri';\n  access_log " +
                       log.string() + " estimate;\n";
  farm::Farm f(dir, fo);
  const Json req = {{"url", "https://site.test/"},
                    {"listed", 500},
                    {"sitemaps", {"ftp://site.test/x.xml", "https://site.test/sitemap.xml"}}};
  const Json r = bridge::estimate(core::json::dumps(req), 3'000'000'000LL, farm_net(f));
  EXPECT_EQ(r["listed"], 500);
  EXPECT_EQ(r["sample"], 4);  // the start page and the sitemap's three
  for (const char* k : {"free", "ram", "stop", "html_avg", "links_pp", "res_pp", "unique_pp", "mix", "pages", "urls",
                        "need", "verdict"})
    EXPECT_TRUE(r.contains(k)) << k;
  EXPECT_EQ(r["mix"]["pages"], 4);
  EXPECT_GT(r["need"].get<long long>(), 0);

  const auto lines = core::text::splitlines(core::fs::read_file(log));
  EXPECT_LE(lines.size(), 9u);
  std::vector<double> pages_at;
  for (const auto& l : lines) {
    const auto f4 = core::text::split(l, "|");
    ASSERT_EQ(f4.size(), 4u) << l;
    EXPECT_TRUE(f4[1].starts_with("VekraBot/")) << l;
    EXPECT_EQ(f4[2], "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8") << l;
    if (f4[3] != "/sitemap.xml") pages_at.push_back(*core::text::parse_number(f4[0]));
  }
  ASSERT_EQ(pages_at.size(), 4u);
  for (size_t i = 1; i < pages_at.size(); ++i) EXPECT_GE(pages_at[i] - pages_at[i - 1], 0.5);
}

TEST(EstimateFarm, ListedAndStartAddressCases) {
  state_test::Runs runs;
  farm::Farm f(vekra_test::fresh_dir("estimate-listed"));
  auto run = [&](const Json& req) { return bridge::estimate(core::json::dumps(req), 0, farm_net(f)); };
  const Json zero = run({{"url", "https://site.test/about.html"}, {"listed", 0}});
  EXPECT_EQ(zero["verdict"], "unknown");
  EXPECT_TRUE(zero.contains("mix"));
  EXPECT_FALSE(zero.contains("need"));
  EXPECT_EQ(run({{"url", "https://site.test/about.html"}, {"listed", 1200.9}})["pages"], 1200);
  EXPECT_EQ(run({{"url", "https://site.test/about.html"}, {"listed", "40"}})["pages"], 40);
  for (const Json& bad : {Json(-5), Json("-5"), Json("12 pages"), Json(true)})
    EXPECT_THROW(run({{"url", "https://site.test/"}, {"listed", bad}}), core::ExitRequest) << bad;
  for (const Json& req : {Json::object(), Json{{"url", "HTTPS://site.test/"}}, Json{{"url", "ftp://site.test/"}}}) {
    try {
      run(req);
      ADD_FAILURE() << req;
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(std::string(e.what()), "the start URL must begin with http:// or https://");
    }
  }
  // A page that is not HTML, and no sitemap: nothing measured.
  const Json pdf = run({{"url", "https://site.test/style.css"}, {"listed", 10}});
  EXPECT_EQ(pdf, Json({{"listed", 10}, {"sample", 0}, {"free", pdf["free"]}, {"ram", pdf["ram"]}, {"stop", 0},
                       {"verdict", "unknown"}}));
}

TEST(EstimateFarm, TheFloorFromTheEnvironmentFlipsTheVerdict) {
  farm::Farm f(vekra_test::fresh_dir("estimate-word"));
  auto verdict_with = [&](const std::string& stop) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "estimate", "x"};
    for (const auto& [k, v] : f.child_env()) o.env[k] = v;
    o.env["VEKRA_TEST_PORTS"] = "443:" + std::to_string(f.nginx().https_port());
    o.env["VEKRA_DISK_STOP_BYTES"] = stop;
    o.stdin_data = R"({"url": "https://site.test/about.html", "listed": 500, "sitemaps": []})";
    o.timeout = 60;
    const auto r = core::process::run(o);
    EXPECT_EQ(r.code, 0) << r.err;
    const Json j = core::json::try_parse(r.out);
    return j.is_object() ? j.value("verdict", "") : "(no answer) " + r.err;
  };
  EXPECT_EQ(verdict_with("0"), "ok");
  EXPECT_EQ(verdict_with("1000000000000000000"), "low");
}

}  // namespace
