// A whole crawl of a generated farm site, run as the crawler process a user
// starts, through every after-step: sitemaps from robots.txt (an index, a
// gzip sitemap, broken ones), the site probes, hreflang alternates, external
// links with a redirect loop, the access report and the finished folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/farm/engine.h"
#include "tests/support/gzip.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"

namespace {

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;

using vekra_test::gzip;

core::process::Result crawl(const farm::Farm& f, const std::string& start, const fs::path& out,
                            const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"vekra_crawl", start, out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return farm::engine(f, argv);
}

int64_t count(core::sqlite::Db& db, const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); }

std::string page(const std::string& title, const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>" + head + "</head><body>" +
         body + "<p>" + std::string(1200, 'w') + " " + title + "</p></body></html>\n";
}

}  // namespace

TEST(AfterStepsFarm, AGeneratedSiteFinishesItsFolder) {
  const fs::path dir = vekra_test::fresh_dir("aftersteps_e2e");
  farm::Farm f(dir / "farm");
  const std::string start = f.https_url("site.test", "/");
  const std::string base = start.substr(0, start.size() - 1);
  auto& srv = f.server();
  srv.on("/loop-a", farm::handlers::redirect(302, "/loop-b"));
  srv.on("/loop-b", farm::handlers::redirect(302, "/loop-a"));

  std::map<std::string, std::string> files;
  std::string links;
  for (int i = 1; i <= 12; ++i) links += "<a href=\"/page-" + std::to_string(i) + ".html\">p</a>";
  links += "<a href=\"" + f.https_url("other.test", "/") + "\">other</a><a href=\"" +
           f.server_url("other.test", "/loop-a") + "\">loop</a>";
  files["index.html"] = page("Home",
                             "<link rel=\"alternate\" hreflang=\"de\" href=\"/de/\">"
                             "<link rel=\"alternate\" hreflang=\"fr\" href=\"/fr/\">"
                             "<link rel=\"alternate\" hreflang=\"x-default\" href=\"/\">",
                             links);
  for (int i = 1; i <= 12; ++i)
    files["page-" + std::to_string(i) + ".html"] = page("Page " + std::to_string(i), "", "<a href=\"/\">home</a>");
  files["de/index.html"] = page("Start", "", "");
  files["fr/index.html"] = page("Accueil", "", "");
  files["only-in-sitemap.html"] = page("Listed", "", "");
  files["llms.txt"] = "# Site\n> A farm site.\n";
  files["robots.txt"] = "User-agent: *\nDisallow: /private/\nSitemap: " + base + "/sitemap_index.xml\nSitemap: " + base +
                        "/missing.xml\n";
  files["sitemap_index.xml"] = "<sitemapindex><sitemap><loc>" + base + "/s1.xml.gz</loc></sitemap><sitemap><loc>" + base +
                               "/broken.xml</loc></sitemap></sitemapindex>";
  files["s1.xml.gz"] = gzip("<urlset><url><loc>" + base + "/page-1.html</loc><lastmod>2024-05-01</lastmod></url><url><loc>" +
                            base + "/only-in-sitemap.html</loc></url></urlset>");
  files["broken.xml"] = "this is no sitemap at all\n";
  farm::write_files(f.site_root("site.test"), files);

  const fs::path out = dir / "crawl";
  const auto r = crawl(f, start, out, {"--rps", "50", "--external"});
  ASSERT_EQ(r.code, 0) << r.out;

  // The finished folder, every body read back through the store.
  for (const char* name : {"ledger.json", "pages.csv", "bodies.zst", "bodies.index", "dict.zst"})
    EXPECT_TRUE(fs::exists(out / name)) << name;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  {
    vekra_bodies::RawBodies rb(out);
    int64_t read = 0;
    for (const auto& row : db.query("SELECT DISTINCT body_hash FROM responses WHERE content_type LIKE 'text/%'")) {
      EXPECT_TRUE(rb.get(std::get<std::string>(row[0])));
      ++read;
    }
    EXPECT_GE(read, 16);
  }
  // The sitemaps: the index, its gzip child with its unpacked size, the
  // broken child, the missing one; one @NOTE for each broken one.
  EXPECT_EQ(db.scalar<std::string>("SELECT kind FROM sitemaps WHERE url=?", base + "/sitemap_index.xml"), "index");
  EXPECT_EQ(db.scalar<std::string>("SELECT kind || ' ' || n_urls FROM sitemaps WHERE url=?", base + "/s1.xml.gz"),
            "urlset 2");
  EXPECT_EQ(db.scalar<std::string>("SELECT error FROM sitemaps WHERE url=?", base + "/missing.xml"), "status 404");
  EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url=?", base + "/only-in-sitemap.html"), "fetched");
  const auto lines = core::text::splitlines(r.out);
  const auto notes = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("@NOTE\tsitemap\t"); });
  EXPECT_EQ(notes, 2) << r.out;
  EXPECT_NE(r.out.find("  sitemap: 1 listed URLs no link reached, fetched now\n"), std::string::npos) << r.out;

  // The probes.
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM probes WHERE purpose='http variant of the start URL'"), 400);
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM probes WHERE purpose='llms.txt'"), 200);
  EXPECT_EQ(count(db, "SELECT count(*) FROM probes WHERE purpose='agent manifest'"), 2);
  EXPECT_EQ(db.scalar<std::string>("SELECT content_type FROM probes WHERE purpose='markdown version'"), "text/html");
  const auto tls = core::json::parse(db.scalar<std::string>("SELECT CAST(body AS TEXT) FROM probes WHERE purpose='tls'").value_or("{}"));
  EXPECT_EQ(tls.value("verify", "?"), "");
  EXPECT_EQ(tls.value("old", "?"), "");
  EXPECT_EQ(count(db, "SELECT count(*) FROM probes WHERE purpose LIKE 'accept-language%'"), 9);
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='accept_language'"),
            "3 pages in 2 languages and with none: 9 requests");

  // The external links, the loop among them; no access report.
  EXPECT_EQ(db.scalar<std::string>("SELECT error FROM external WHERE url=?", f.server_url("other.test", "/loop-a")),
            "redirect loop");
  EXPECT_EQ(db.scalar<int64_t>("SELECT final_status FROM external WHERE url=?", f.https_url("other.test", "/")), 200);
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='external'"), "yes");
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='access'"));
  EXPECT_EQ(r.out.find("@BLOCK"), std::string::npos);

  const auto ledger = core::json::parse(core::fs::read_file(out / "ledger.json"));
  EXPECT_EQ(ledger["sitemap_urls"], 2);
  EXPECT_EQ(ledger["sitemap_only"], core::Json::array());
  EXPECT_TRUE(ledger["dictionary"].get<bool>());
  EXPECT_EQ(ledger["roundtrip_failures"], 0);
}

TEST(AfterStepsFarm, ASiteThatRefusesEverythingGetsItsVerdict) {
  const fs::path dir = vekra_test::fresh_dir("aftersteps_refused");
  farm::FarmOptions o;
  o.nginx = false;
  farm::Farm f(dir / "farm", o);
  f.server().on("/", farm::handlers::status(403, "<html>go away</html>"));
  const fs::path out = dir / "crawl";
  const auto r = crawl(f, f.server_url("site.test", "/"), out, {"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out;
  const auto at = r.out.find("@BLOCK\t");
  ASSERT_NE(at, std::string::npos) << r.out;
  const auto report = core::json::parse(r.out.substr(at + 7, r.out.find('\n', at) - at - 7));
  EXPECT_EQ(report["code"], "refused");
  EXPECT_EQ(report["status"], 403);
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='access'"), core::json::dumps(report));
  EXPECT_TRUE(fs::exists(out / "ledger.json"));
}
