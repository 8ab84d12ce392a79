// A crawl of a farm site served over TLS with the test CA, with a handful
// of security, structured-data and image faults: the crawl's check stage
// stores their findings.
#include <gtest/gtest.h>

#include "app/bridge/orchestration/test_support.h"
#include "core/process.h"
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
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", site.https_url("site.test"), "--max", "10"};
  for (const auto& [k, v] : site.child_env()) o.env[k] = v;
  o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
  o.env["VEKRA_DATA"] = bridge::ctx().DATA;
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.env["VEKRA_NO_CHAT"] = "1";
  o.env["VEKRA_DISK_STOP_BYTES"] = "0";
  o.timeout = 150;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  fs::path run;
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') run = e.path();
  ASSERT_FALSE(run.empty());
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  for (const char* id : {"SE-006", "SE-001B", "SE-003", "RI-002", "IM-002", "SE-022"})
    EXPECT_GT(db.scalar<long>("SELECT count(*) FROM findings WHERE check_id=?", std::string(id)).value_or(0), 0)
        << id << "\n" << r.out;
}

}  // namespace
