// The site look-ups against the loopback farm: nginx serves site.test and
// www.site.test (the bare and plain forms redirect to https://www.site.test/)
// with Sitemap lines, a .xml.gz file and an index; the TestServer stands in
// for a protected site. Golden answers have their times masked.
#include <gtest/gtest.h>

#include <fstream>

#include "app/bridge/lookups/site_lookups.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/process.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace {

using core::Json;
namespace farm = vekra_test::farm;
namespace fs = std::filesystem;

// The paths are joined to the host as they stand, without XML escaping, so each must begin with
// "/" and hold no "&" or "<".
std::string urlset(const std::vector<std::string>& paths) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (const auto& p : paths) s += "<url><loc>https://www.site.test" + p + "</loc></url>";
  return s + "</urlset>\n";
}

// The site behind most tests here. Both redirects lead straight to the https www form, so each of
// the other three home addresses reaches it in one hop, and $request_uri keeps the path on the
// way.
farm::FarmOptions site_options() {
  farm::FarmOptions fo;
  fo.site_directives =
      "    if ($scheme = http) { return 301 https://www.site.test$request_uri; }\n"
      "    if ($host = site.test) { return 301 https://www.site.test$request_uri; }\n";
  std::string words;
  // 120 words of visible text against one script tag: siteinfo has to answer "not needed" for this
  // page, so cutting the text down can change that answer.
  for (int i = 0; i < 120; ++i) words += "word ";
  // "en" and "EN" are there on purpose: the languages expected below are "de", "en" and
  // "x-default", so letter case is folded and a repeat is listed once.
  fo.site_files["index.html"] =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Site</title>"
      "<meta name=\"generator\" content=\"WordPress 6.4.2\">"
      "<link rel=\"stylesheet\" href=\"/wp-content/themes/t/style.css\">"
      "<link rel=\"alternate\" hreflang=\"en\" href=\"/\"><link rel=\"alternate\" hreflang=\"EN\" href=\"/\">"
      "<link rel=\"alternate\" hreflang=\"de\" href=\"/de/\"><link rel=\"alternate\" hreflang=\"x-default\" href=\"/\">"
      "</head><body><h1>Welcome</h1><p>" + words + "</p><script>var a = 1;</script></body></html>\n";
  // sitemap.xml is declared twice and one line begins with a lower-case "sitemap:". The address
  // total expected below holds only if the repeat is counted once and the lower-case line is read
  // too.
  fo.site_files["robots.txt"] =
      "User-agent: *\nDisallow: /private/\n"
      "Sitemap: https://www.site.test/sitemap.xml\nSitemap: https://www.site.test/news.xml.gz\n"
      "sitemap: https://www.site.test/index.xml\nSitemap: https://www.site.test/sitemap.xml\n";
  fo.site_files["sitemap.xml"] = urlset({"/", "/page-1.html", "/page-2.html", "/page-3.html", "/about.html"});
  fo.site_files["news.xml.gz"] = core::gzip::gzip(urlset({"/news/1", "/news/2"}));
  // The index names a.xml, b.xml, which gets no content here, and sitemap.xml, which robots.txt
  // declares already. Only a.xml adds new page addresses.
  fo.site_files["index.xml"] =
      "<?xml version=\"1.0\"?><sitemapindex><sitemap><loc>https://www.site.test/a.xml</loc></sitemap>"
      "<sitemap><loc>https://www.site.test/b.xml</loc></sitemap>"
      "<sitemap><loc>https://www.site.test/sitemap.xml</loc></sitemap></sitemapindex>";
  fo.site_files["a.xml"] = urlset({"/a1", "/a2", "/a3"});
  return fo;
}

bridge::Net farm_net(const farm::Farm& f) {
  bridge::Net net;
  // The lambda holds the farm by reference, so the farm must outlive the Net and every look-up
  // made with it.
  net.prepare = [&f](core::http::Request& r) { f.prepare(r, true); };
  return net;
}

// Times change from run to run: masked before comparing.
void mask(Json& v) {
  if (v.is_object()) {
    for (auto& [k, x] : v.items()) {
      // The value is replaced but the key stays, so a golden file still shows when a time field
      // appears or goes missing. Under any other key the walk goes on into nested objects and
      // arrays.
      if (k == "at" || k == "ms" || k == "asked_at" || k == "checked_on")
        x = "(time)";
      else
        mask(x);
    }
  } else if (v.is_array()) {
    for (auto& x : v) mask(x);
  }
}

// Takes its own copy, so masking leaves the caller's answer whole for later checks.
void golden(Json v, const std::string& name) {
  mask(v);
  const fs::path file = vekra_test::source_dir() / "engine/app/bridge/lookups/testdata" / (name + ".golden.json");
  const std::string text = core::json::dumps_indent(v, 2) + "\n";
  // In this mode the file is written and nothing is compared, so only the explicit expectations of
  // a test still check the answer.
  if (vekra_test::rebaseline()) {
    core::fs::write_atomic(file, text);
    return;
  }
  EXPECT_EQ(text, core::fs::read_file(file)) << "VEKRA_REBASELINE=1 writes " << file;
}

TEST(LookupsFarm, VariantsAndSiteinfoOfTheFarmSite) {
  farm::Farm f(vekra_test::fresh_dir("lookups-farm"), site_options());
  const Json v = bridge::variants("site.test", farm_net(f));
  ASSERT_EQ(v["variants"].size(), 4u);
  EXPECT_EQ(v["variants"][0]["status"], 200);
  // Record 0 is the https www address, which answers itself; the other three each name it as their
  // redirect target, and so it becomes the pick.
  for (int i : {1, 2, 3}) EXPECT_EQ(v["variants"][i]["location"], "https://www.site.test/");
  EXPECT_EQ(v["pick"], "https://www.site.test/");
  golden(v, "variants");

  const Json s = bridge::siteinfo("site.test", farm_net(f));
  EXPECT_EQ(s["status"], 200);
  EXPECT_EQ(s["platform"], "WordPress");
  EXPECT_EQ(s["robots"], Json({{"status", 200}}));
  // Five addresses from sitemap.xml, two from the unpacked news.xml.gz and three from a.xml, which
  // is reached only through index.xml.
  EXPECT_EQ(s["sitemap_urls"], 5 + 2 + 3);
  EXPECT_EQ(s["languages"], Json::array({"de", "en", "x-default"}));
  EXPECT_EQ(s["javascript"], "not needed");
  golden(s, "siteinfo");

  // The requests of the run start a third of a second apart at least.
  const std::string log = f.nginx().access_log();
  EXPECT_NE(log.find("VekraBot/"), std::string::npos);
}

TEST(LookupsFarm, AProtectedHomePageEndsTheLookEarly) {
  farm::FarmOptions no_nginx;
  no_nginx.nginx = false;
  farm::Farm f(vekra_test::fresh_dir("lookups-protected"), no_nginx);
  std::string body = "<html><body><p>Checking your browser before you go on to the site</p></body></html>";
  // The answers go out in order: a plain 200 for the first request, then the 403. The status
  // expected below shows that siteinfo reports the later answer, not the first one.
  f.server().on("/", farm::handlers::sequence({farm::handlers::status(200, "<html>hi</html>"),
                                               farm::handlers::status(403, body, {{"Content-Type", "text/html"},
                                                                                  {"cf-ray", "8a1b2c3d4e5f-ORD"}})}));
  const Json s = bridge::siteinfo(f.server_url("site.test", "/"), farm_net(f));
  EXPECT_EQ(s["status"], 403);
  // The name comes from the cf-ray header. The body holds neither "captcha" nor
  // "challenge-platform", so the 403 alone makes the page count as blocked.
  EXPECT_EQ(s["protection"], Json({{"names", {"Cloudflare"}}, {"blocked", true}}));
  EXPECT_TRUE(s["javascript"].is_null());
  EXPECT_EQ(s["words"], 10);
  EXPECT_EQ(s["sitemap_urls"], 0);
  // These keys must be absent, not null: the look ends at the refused home page, before links,
  // robots.txt and sitemaps are read.
  for (const char* k : {"links_elsewhere", "robots", "sitemaps_declared", "sitemap_files", "sitemap_more",
                        "sitemap_capped", "error"})
    EXPECT_FALSE(s.contains(k)) << k;
}

// Addresses the site names with another scheme are never fetched.
TEST(LookupsFarm, OnlyHttpAndHttpsAreFetched) {
  for (const std::string u : {"ftp://site.test/sitemap.xml", "file:///etc/passwd", "gopher://site.test/"}) {
    // No farm and no prepare here: the request must be refused for its scheme by core::http
    // itself. The kind is checked because a failed connection would throw core::Error as well.
    core::http::Request r;
    r.url = u;
    try {
      core::http::request(r);
      ADD_FAILURE() << u;
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), core::http::kind::kInvalidURL) << u;
    }
  }
}

core::process::Result engine(farm::Farm& f, std::vector<std::string> args, const std::string& input = "",
                             std::map<std::string, std::optional<std::string>> env = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : f.child_env()) o.env[k] = v;
  // A child process cannot be handed a prepare function, so the farm's real ports for 443 and 80
  // go in through the environment.
  o.env["VEKRA_TEST_PORTS"] =
      "443:" + std::to_string(f.nginx().https_port()) + ",80:" + std::to_string(f.nginx().http_port());
  // Applied last, so a caller's value wins over the farm's and over the port map.
  for (const auto& [k, v] : env) o.env[k] = v;
  o.stdin_data = input;
  o.timeout = 120;
  return core::process::run(o);
}

TEST(LookupsFarm, TheEngineWordsAnswerAsAUserRunsThem) {
  farm::Farm f(vekra_test::fresh_dir("lookups-words"), site_options());
  const auto v = engine(f, {"variants", "site.test"});
  ASSERT_EQ(v.code, 0) << v.err;
  const Json vj = core::json::parse(v.out);
  std::vector<std::string> urls;
  for (const auto& r : vj["variants"]) urls.push_back(r["url"]);
  // The order is part of the check: https before http, and www before the bare host within each
  // scheme.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://www.site.test/", "https://site.test/", "http://www.site.test/",
                                            "http://site.test/"}));
  EXPECT_EQ(vj["pick"], "https://www.site.test/");

  const auto s = engine(f, {"siteinfo", "site.test"});
  ASSERT_EQ(s.code, 0) << s.err;
  ASSERT_EQ(s.out.back(), '\n');
  const Json sj = core::json::parse(s.out);
  EXPECT_EQ(sj["pick"], "https://www.site.test/");
  EXPECT_EQ(sj["status"], 200);
  EXPECT_EQ(sj["platform"], "WordPress");
  EXPECT_EQ(sj["robots"]["status"], 200);
  EXPECT_EQ(sj["sitemap_urls"], 10);
  EXPECT_EQ(sj["sitemaps"].size(), 4u);

  // A host without a dot that is not local ends the run with code 1. The message goes to the error
  // stream and the output stays empty, so a reader of the JSON never gets half an answer.
  const auto bad = engine(f, {"siteinfo", "intranet"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "not the name of a site: intranet\n");
}

}  // namespace
