#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_xlsx/workbook/saved_test.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

core::process::Result engine(const std::vector<std::string>& args, const fs::path& downloads,
                             const std::string& input = "") {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["VEKRA_DOWNLOADS"] = downloads.string();
  o.env["VEKRA_XLSX_CAP"] = std::nullopt;
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.stdin_data = input;
  o.timeout = 300;
  return core::process::run(o);
}

std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> k;
  for (const auto& [name, v] : o.items()) k.push_back(name);
  return k;
}

TEST(XlsxCommand, TheWordAndTheModuleBuildAFarmCrawlsWorkbooks) {
  const char* runs_env = std::getenv("VEKRA_RUNS");
  ASSERT_TRUE(runs_env);
  const fs::path runs = runs_env;
  const std::string name = "20240607-1403-shop.test";
  vekra_test::whole_crawl(runs / name);
  const fs::path downloads = vekra_test::fresh_dir("downloads");

  // The word: the workbook in the Downloads folder, and its record without links.
  auto r = engine({"xlsx", "make", "elsewhere/" + name}, downloads, " \n");
  ASSERT_EQ(r.code, 0) << r.err;
  Json rec = core::json::parse(r.out);
  EXPECT_EQ(keys(rec), (std::vector<std::string>{"file", "flags", "rows", "listed", "left_out", "html_pages",
                                                 "compared_with", "site"}));
  const fs::path file = rec["file"].get<std::string>();
  EXPECT_EQ(file.parent_path(), downloads);
  EXPECT_EQ(file.filename().string().rfind("All flags - shop.test - ", 0), 0u);
  EXPECT_GT(rec["flags"].get<int>(), 0);
  EXPECT_EQ(rec["site"], "shop.test");
  {
    // Its figures are the database's: the checks that flagged, their flags,
    // and the flags on All flags with those its cap left out.
    auto db = core::sqlite::open_ro((runs / name / "crawl.sqlite").string());
    const auto q = [&](const char* sql) { return db.scalar<int64_t>(sql).value_or(-1); };
    EXPECT_EQ(rec["flags"], q("SELECT count(DISTINCT f.check_id) FROM findings f JOIN checks_run c USING (check_id)"));
    EXPECT_EQ(rec["rows"], q("SELECT count(*) FROM findings f WHERE check_id IN (SELECT check_id FROM checks_run)"));
    EXPECT_EQ(rec["listed"].get<int64_t>() + rec["left_out"].get<int64_t>(), rec["rows"].get<int64_t>());
  }
  // openpyxl, gnumeric and xmllint read it, and every link between sheets
  // reaches its sheet.
  auto back = vekra_test::read_back(file, "", 2);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& sheets = back.dump["sheets"];
  EXPECT_EQ(sheets[0], "Summary");
  EXPECT_EQ(sheets.size(), static_cast<size_t>(rec["flags"].get<int>()) + 4 +
                               (sheets[1] == "Tickets" ? 2 : 0));
  EXPECT_EQ(back.dump["sheet"]["Summary"]["links"].get<int>() >= rec["flags"].get<int>(), true);

  // The action's test is case-sensitive: "Drive" builds, as any action but "drive" does.
  r = engine({"xlsx", "Drive", name}, downloads);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(core::json::parse(r.out).contains("html_pages")) << r.out;

  // A folder destination: the workbook is moved there and the record says so.
  const fs::path share = vekra_test::fresh_dir("share") / "Share";
  r = engine({"xlsx", "make", name}, downloads, core::json::dumps(Json{{"to", share.string()}}));
  ASSERT_EQ(r.code, 0) << r.err;
  rec = core::json::parse(r.out);
  EXPECT_EQ(rec["to"], share.string());
  const fs::path delivered = rec["file"].get<std::string>();
  EXPECT_EQ(delivered.parent_path(), share);
  EXPECT_TRUE(fs::is_regular_file(delivered)) << r.out;

  // The module: the HTML pages alone, under a name in a folder of its own.
  const fs::path out = vekra_test::fresh_dir("out") / "new";
  r = engine({"vekra_xlsx", (runs / name).string(), "--html", "--out", out.string(), "--name", "pages.xlsx"}, downloads);
  ASSERT_EQ(r.code, 0) << r.err;
  rec = core::json::parse(r.out);
  EXPECT_EQ(keys(rec), (std::vector<std::string>{"file", "html_pages", "site"}));
  EXPECT_EQ(rec["file"], (out / "pages.xlsx").string());
  back = vekra_test::read_back(out / "pages.xlsx", "", 2);
  ASSERT_EQ(back.code, 0) << back.problems;
  EXPECT_EQ(back.dump["sheets"], Json::array({"HTML Pages"}));

  r = engine({"vekra_xlsx", (runs / name).string(), "--name", "named"}, downloads);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(core::json::parse(r.out)["file"], (downloads / "named").string());
  EXPECT_FALSE(core::json::parse(r.out).contains("links"));

  // Without a Google sign-in the upload stops before it builds anything.
  r = engine({"vekra_xlsx", (runs / name).string(), "--drive", "--html", "--out", out.string()}, downloads);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Connect Google in Settings, Connections first\n");
  EXPECT_FALSE(fs::exists(runs / "_exports"));

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"vekra_xlsx"},
                                              std::vector<std::string>{"vekra_xlsx", "run", "--sheet"}}) {
    r = engine(bad, downloads);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("usage: vekra_xlsx"), std::string::npos) << r.err;
  }
}

}  // namespace
