// A crawl of a loopback site with one saved extraction: the crawl job ends
// with the link score and the extraction, and the page-store words answer
// for the stored crawl as the interface calls them.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using core::Json;

namespace {

// The shared navigation links all three pages to each other, so the crawler reaches them from the
// home page and each has inlinks. The head and body go in unescaped.
std::string page(const std::string& title, const std::string& head, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><title>" + title + "</title>" + head + "</head><body>" + body +
         "<nav><a href=\"/\">home</a> <a href=\"/about.html\">about</a> <a href=\"/es/\">es</a></nav></body></html>\n";
}

// Runs the engine as a child process. The runs and data folders stay the same between calls, so
// later commands read the crawl that the first one stored. The farm is held by reference and must
// outlive this object.
struct Engine {
  farm::Farm& site;
  fs::path runs, data;
  core::process::Result run(std::vector<std::string> args) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // The farm's variables go in first, so the settings below win where a name occurs twice.
    for (const auto& [k, v] : site.child_env()) o.env[k] = v;
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_NO_CHAT"] = "1";
    o.env["VEKRA_DISK_STOP_BYTES"] = "0";
    o.timeout = 120;
    o.new_group = true;
    return core::process::run(o);
  }
};

TEST(CrawlFarm, SavedExtractionRunsAfterTheCrawlAndThePageWordsAnswer) {
  farm::Farm site(vekra_test::fresh_dir("pages-site"));
  // The base ends without a slash, so page addresses are built as base + "/", and cutting off the
  // scheme leaves just host and port.
  const std::string base = site.https_url("site.test", "");
  const fs::path root = site.site_root("site.test");
  // The home page and the Spanish page both carry this same pair of alternates, so each names the
  // other. The about page has none.
  const std::string alt = "<link rel=\"alternate\" hreflang=\"en\" href=\"" + base +
                          "/\"><link rel=\"alternate\" hreflang=\"es-419\" href=\"" + base + "/es/\">";
  // Each part of the home page feeds a later check: the heading the extraction, the JSON-LD the
  // schema types, and the linked logo the image row among the outlinks.
  core::fs::write_atomic(root / "index.html",
                         page("Home", alt + "<script type=\"application/ld+json\">{\"@type\":\"Organization\"}</script>",
                              "<main><h1>River Farm</h1><p><a href=\"/about.html\"><img src=\"/logo.png\" alt=\"About us\"></a></p></main>"));
  core::fs::write_atomic(root / "about.html", page("About", "", "<h1>About</h1><p>Who we are.</p>"));
  fs::create_directories(root / "es");
  core::fs::write_atomic(root / "es" / "index.html", page("Inicio", alt, "<h1>Granja</h1>"));

  Engine e{site, vekra_test::fresh_dir("pages-runs"), vekra_test::fresh_dir("pages-data")};
  // The saved extraction of the site, keyed by its host (with the port).
  const std::string host = base.substr(std::string("https://").size());
  // This must be written before the crawl starts, since the crawl job itself runs the extraction
  // when it ends.
  core::fs::write_atomic(e.data / "extractors.json",
                         core::json::dumps(Json{{host, Json::array({Json{{"name", "Heads"}, {"kind", "xpath"},
                                                                         {"expr", "//h1"}, {"out", "text"},
                                                                         {"attr", ""}}})}}));
  // The limit of 20 lies well above the three pages, so it does not cut the crawl short.
  auto crawl = e.run({"crawl", base + "/", "--max", "20"});
  ASSERT_EQ(crawl.code, 0) << crawl.out << crawl.err;
  EXPECT_NE(crawl.out.find("  custom extraction: 1 extraction over the HTML pages, "), std::string::npos) << crawl.out;
  fs::path run;
  // The crawl chooses its own folder name, so the test looks for it. The runs folder began empty,
  // and names with a leading underscore are not crawls.
  for (const auto& d : fs::directory_iterator(e.runs))
    if (d.is_directory() && d.path().filename().string()[0] != '_') run = d.path();
  ASSERT_FALSE(run.empty());
  EXPECT_TRUE(fs::exists(run / "link_score.json"));
  Json ex = core::json::parse(core::fs::read_file(run / "extractions.json"));
  // Values are filed under the extraction's name and then under the page URL.
  EXPECT_EQ(ex["values"]["Heads"][base + "/"], "River Farm");

  const std::string name = run.filename().string();
  auto p = e.run({"page", name, base + "/"});
  ASSERT_EQ(p.code, 0) << p.err;
  Json a = core::json::parse(p.out);
  EXPECT_TRUE(a["source"].get<std::string>().find("River Farm") != std::string::npos);
  EXPECT_TRUE(a["headers"].is_array());
  // The link around the logo has no text of its own, so its row is known by the element Image and
  // carries the picture's alt text.
  bool image = false;
  for (const auto& l : a["outlinks"])
    if (l.value("el", "") == "Image") image = l.value("alt", "") == "About us";
  EXPECT_TRUE(image) << a["outlinks"];
  // The other pages link home through the navigation. Only a minimum is asked, so the check does
  // not depend on how repeated links or the page's link to itself are counted.
  EXPECT_GE(a["inlinks_total"].get<int>(), 1);

  auto f = e.run({"pagefacts", "get", name});
  ASSERT_EQ(f.code, 0) << f.err;
  Json facts = core::json::parse(f.out);
  EXPECT_EQ(facts["schema"][base + "/"], Json::array({"Organization"}));
  auto i = e.run({"international", "get", name});
  ASSERT_EQ(i.code, 0) << i.err;
  Json intl = core::json::parse(i.out);
  ASSERT_EQ(intl["versions"].size(), 2u);
  EXPECT_EQ(intl["versions"][0]["code"], "en");
  EXPECT_EQ(intl["versions"][1]["code"], "es-419");

  // A refusal leaves standard output empty and puts the message on standard error, so a caller
  // that parses the output never gets a partial answer.
  auto missing = e.run({"page", "no-such-crawl", base + "/"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("no crawl named no-such-crawl in runs/"), std::string::npos);
}

}  // namespace
