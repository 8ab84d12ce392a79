// A crawl of a farm site served over TLS with the test CA, with a handful
// of security, structured-data and image faults: the crawl's check stage
// stores their findings.
#include <gtest/gtest.h>

#include "app/bridge/orchestration/farm_crawl_test_support.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"

namespace {

using namespace orch_test;
namespace farm = vekra_test::farm;

TEST(ChecksFarm, SecuritySchemaAndImageFaultsAreStored) {
  Folders f("farm-checks");
  farm::FarmOptions fo;
  fo.site_files = farm::generated_site("site.test", 2);
  fo.site_files["index.html"] =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Faults</title>"
      "<script src=\"https://cdn.other.test/lib@3.2/lib.min.js\"></script>"
      "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\" \"@type\": \"Organization\"}</script>"
      "</head><body><h1>Faults</h1><img src=\"http://site.test/a.png\" alt=\"a\"><img src=\"/b.png\">"
      "<a href=\"/page-1.html\">one</a></body></html>\n";
  farm::Farm site(vekra_test::fresh_dir("farm-checks-site"), fo);
  auto [r, run] = crawl_farm(site, site.https_url("site.test"), "10", 150);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_FALSE(run.empty());
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  for (const char* id : {"SE-006", "SE-001B", "SE-003", "RI-002", "IM-002", "SE-022"})
    EXPECT_GT(db.scalar<long>("SELECT count(*) FROM findings WHERE check_id=?", std::string(id)).value_or(0), 0)
        << id << "\n" << r.out;
}

}  // namespace
