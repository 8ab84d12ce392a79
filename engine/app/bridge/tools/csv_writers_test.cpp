// Every CSV writer of the engine over crawls and imports whose titles,
// descriptions, headings, anchors and evidence are formulas: the files made
// for spreadsheets hold no cell a spreadsheet would run, and the crawled
// text is still there behind its apostrophe. The one file made for a program
// that reads cells as values (Looker Studio) keeps the text as crawled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/bridge/audit/audit.h"
#include "app/bridge/base/base.h"
#include "app/bridge/pages/test_crawl.h"
#include "core/csv.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/finish.h"
#include "vekra_crawl/store.h"
#include "vekra_export/vekra_export.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_reports/vekra_reports.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;

const std::string EVIL = "=HYPERLINK(\"http://evil.invalid/?x\",\"Click\")";

void fill(CrawlFixture& f, bool evil) {
  const std::string t = evil ? EVIL : "Home";
  f.page({.url = "https://ex.test/",
          .body = "<html><head><title>x</title></head><body>x</body></html>",
          .links = {"https://ex.test/a", "https://out.test/gone"},
          .title = t,
          .description = evil ? "+" + EVIL : "About",
          .h1 = evil ? "@" + EVIL : "Welcome"});
  f.page({.url = "https://ex.test/a",
          .body = "<html><body>a</body></html>",
          .title = evil ? "-" + EVIL : "A page",
          .h1 = evil ? "\t" + EVIL : "A"});
  f.exec("UPDATE links SET anchor='" + EVIL + "'");
  f.external({.url = "https://out.test/gone", .status = 404, .final_status = 404});
  f.check_run({.check_id = "title_long", .judged = 2, .findings = 1, .title = "Long title"});
  f.finding("title_long", "https://ex.test/", EVIL);
}

// The cells of a CSV text that a spreadsheet would run as a formula.
std::vector<std::string> live_cells(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& record : core::csv::read(text))
    for (const auto& cell : record)
      if (!cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos) out.push_back(cell);
  return out;
}

// Every CSV file below a folder, by its path relative to it.
std::map<std::string, std::string> csv_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".csv")
      out[e.path().lexically_relative(folder).string()] = core::fs::read_file(e.path());
  return out;
}

core::process::Result engine(const std::vector<std::string>& args, const std::string& input,
                             const fs::path& downloads) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
  o.env["VEKRA_DATA"] = bridge::ctx().DATA;
  o.env["VEKRA_DOWNLOADS"] = downloads.string();
  o.stdin_data = input;
  o.timeout = 120;
  return core::process::run(o);
}

// Sets VEKRA_DOWNLOADS for the test's length.
struct Downloads {
  explicit Downloads(const fs::path& dir) { ::setenv("VEKRA_DOWNLOADS", dir.c_str(), 1); }
  ~Downloads() { ::unsetenv("VEKRA_DOWNLOADS"); }
};

TEST(CsvWriters, NoSpreadsheetFileRunsCrawledText) {
  const fs::path crawl =
      vekra_test::bridge_crawl("csv-evil", "https://ex.test/", [](CrawlFixture& f) { fill(f, true); });
  vekra_test::bridge_crawl("csv-plain", "https://ex.test/", [](CrawlFixture& f) { fill(f, false); });
  const std::string runs = bridge::ctx().RUNS;
  const fs::path downloads = vekra_test::fresh_dir("csv-writers-downloads");
  const Downloads env(downloads);
  // Each writer's files for a spreadsheet, by writer.
  std::map<std::string, std::map<std::string, std::string>> sheets;

  // The export of everything.
  {
    const fs::path to = vekra_test::fresh_dir("csv-writers-all");
    auto r = engine({"exportall", "csv-evil"}, core::json::dumps(Json{{"to", to.string()}}), downloads);
    ASSERT_EQ(r.code, 0) << r.err;
    sheets["exportall"] = csv_files(to);
  }
  // The exports for outside tools: every table file but Looker Studio's.
  const vekra_export::Services services{[](const std::string& run) { return vekra_pack::Stream::open(run); }, nullptr};
  for (const char* id : {"csv", "sheets", "excel", "looker"}) {
    const fs::path out = vekra_test::fresh_dir(std::string("csv-writers-") + id);
    vekra_export::export_run(crawl.string(), id, out.string(), services);
    if (std::string(id) != "looker") {
      sheets[std::string("export ") + id] = csv_files(out);
      continue;
    }
    // Looker Studio reads each cell as a value: the crawled text stays as
    // it is, the formula sign first.
    bool raw = false;
    for (const auto& [name, text] : csv_files(out))
      for (const auto& record : core::csv::read(text))
        for (const auto& cell : record) raw = raw || cell == EVIL;
    EXPECT_TRUE(raw);
  }
  // The client pack's flagged pages.
  {
    const fs::path out = vekra_test::fresh_dir("csv-writers-pack");
    EXPECT_EQ(bridge::audit::clientpack_flagged(crawl.string(), out.string()), 1);
    sheets["client pack"] = csv_files(out);
  }
  // The crawl's page list.
  {
    const fs::path out = vekra_test::fresh_dir("csv-writers-pages");
    vekra_crawl::Store st((crawl / "crawl.sqlite").string());
    vekra_crawl::write_pages_csv(st, (out / "pages.csv").string());
    sheets["crawl pages.csv"] = csv_files(out);
  }
  // The reports: links to other sites, the difference of two crawls and
  // the redirect map.
  {
    const Json ext = vekra_reports::external_report(runs, "csv-evil", Json{{"csv", 1}});
    const Json diff = vekra_reports::site_compare(runs, "compare", "csv-plain", Json{{"other", "csv-evil"}});
    const Json map = vekra_reports::site_compare(runs, "redirects", "csv-plain", Json{{"other", "csv-evil"}});
    const std::pair<const char*, const Json*> files[] = {
        {"external links report", &ext}, {"compare report", &diff}, {"redirect map", &map}};
    for (const auto& [writer, r] : files) {
      const fs::path file = (*r)["file"].get<std::string>();
      sheets[writer][file.filename().string()] = core::fs::read_file(file);
    }
  }
  // An import of another crawler's export: its page list.
  {
    const fs::path dir = vekra_test::fresh_dir("csv-writers-import");
    std::string text = "Address,Status Code,Content Type,Title 1,Meta Description 1,H1-1\r\n";
    text += core::csv::row({"https://im.test/", "200", "text/html", EVIL, "+" + EVIL, "@" + EVIL});
    core::fs::write_atomic(dir / "internal_all.csv", text);
    auto r = engine({"vekra_import", "csv", (dir / "internal_all.csv").string(), (dir / "out").string(), "--map",
                     R"({"_header": true})"},
                    "", downloads);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    sheets["import pages.csv"] = csv_files(dir / "out");
  }

  for (const auto& [writer, files] : sheets) {
    SCOPED_TRACE(writer);
    EXPECT_FALSE(files.empty());
    bool kept = false;  // the crawled text is there, behind its apostrophe
    for (const auto& [name, text] : files) {
      EXPECT_EQ(live_cells(text), std::vector<std::string>()) << name;
      kept = kept || text.find("'=HYPERLINK(") != std::string::npos;
    }
    // The redirect map holds addresses only.
    if (writer != "redirect map") {
      EXPECT_TRUE(kept);
    }
  }
}

}  // namespace
