// A crawl of a loopback farm site with deliberate markup faults, as a user
// starts it: the checks stage stores the markup outline findings and runs
// every one of its rules.
#include <gtest/gtest.h>

#include <set>

#include "app/bridge/orchestration/farm_crawl_test_support.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"

namespace {

using namespace orch_test;
namespace farm = vekra_test::farm;

std::string page(const std::string& head, const std::string& body, const std::string& doctype = "<!DOCTYPE html>") {
  return doctype + "\n<html lang=\"en\"><head><meta charset=\"utf-8\">" + head + "</head>\n<body>" + body +
         "<p>Hand thrown mugs and bowls from the harbour pottery.</p></body></html>\n";
}

const std::string VP = "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";

TEST(MarkupFarm, TheCrawlStoresTheMarkupFindings) {
  Folders folders("markup-farm");
  farm::FarmOptions fo;
  fo.site_files["index.html"] = page(
      VP + "<title>Harbour Pottery</title><link rel=\"icon\" href=\"/favicon.ico\">",
      "<h1>Harbour Pottery</h1><img src=\"/favicon.ico\" alt=\"Logo\">\n<a href=\"/noscript.html\">Shop</a> "
      "<a href=\"/quirks.html\">Old</a> <a href=\"/zoom.html\">Phones</a> <a href=\"/list.html\">List</a>\n");
  fo.site_files["noscript.html"] = page(
      VP + "<noscript><img src=\"/px.gif\" alt=\"\"></noscript><title>Shop</title>"
           "<meta name=\"description\" content=\"Mugs and bowls\">",
      "<h1>Shop</h1>");
  fo.site_files["quirks.html"] = page(VP + "<title>Old page</title>", "<h1>Old</h1>",
                                      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  fo.site_files["zoom.html"] = page(
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, user-scalable=no\"><title>Zoom</title>",
      "<h1>Zoom</h1>");
  fo.site_files["list.html"] = page(VP + "<title>List</title>", "<h1>List</h1><div><li>Mugs</li></div>");
  fo.site_files["robots.txt"] = "User-agent: *\nAllow: /\n";
  farm::Farm site(vekra_test::fresh_dir("markup-farm-site"), fo);

  auto [r, run] = crawl_farm(site, site.https_url("site.test"), "30", 180);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_FALSE(run.empty());
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());

  std::set<std::pair<std::string, std::string>> found;  // (check, path and detail)
  const std::string origin = site.https_url("site.test", "");
  auto q = db.prepare("SELECT check_id, url, evidence FROM findings WHERE check_id LIKE 'HT-%'");
  while (q.step()) {
    std::string url = q.text(1);
    if (url.rfind(origin, 0) == 0) url = url.substr(origin.size());
    found.emplace(q.text(0), url + " " + q.text(2));
  }
  auto has = [&](const std::string& id, const std::string& what) {
    return found.count({id, what}) > 0;
  };
  EXPECT_TRUE(has("HT-003", "/noscript.html <noscript> in <head> holds <img>")) << r.out;
  EXPECT_TRUE(has("HT-004", "/noscript.html head ended by <img> inside <noscript> before meta, title"));
  EXPECT_TRUE(has("HT-036", "/quirks.html doctype puts the page in quirks mode: <!DOCTYPE HTML PUBLIC "
                            "\"-//W3C//DTD HTML 4.01 Transitional//EN\">"));
  EXPECT_TRUE(has("HT-007", "/zoom.html user-scalable=no"));
  EXPECT_TRUE(has("HT-018", "/list.html 1 <li> outside ul, ol or menu"));
  EXPECT_TRUE(has("HT-041", "/ favicon " + origin + "/favicon.ico returns 404"));

  std::set<std::string> ran;
  // The HT- rules of the page-markup groups: HT-027 belongs to the
  // accessibility group, HT-031 and HT-032 to the AMP group, HT-016 and
  // HT-029 to the browser group, HT-038 to the Lighthouse group, HT-028 to
  // the reading group.
  auto c = db.prepare(
      "SELECT check_id FROM checks_run WHERE check_id LIKE 'HT-%' AND check_id NOT IN ('HT-027', 'HT-031', 'HT-032', "
      "'HT-016', 'HT-029', 'HT-038', 'HT-028')");
  while (c.step()) ran.insert(c.text(0));
  EXPECT_EQ(ran.size(), 33u);
}

}  // namespace
