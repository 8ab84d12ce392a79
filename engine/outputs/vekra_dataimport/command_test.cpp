/*
 * Runs the engine binary as a child process and checks the import commands from outside: exit
 * code, stdout, stderr, and the rows and settings left in a crawl's crawl.sqlite. engine() starts
 * the program and answer() reads its stdout as JSON, so a test sees what a caller of the program
 * sees. Most tests import into small fixture crawls; the last one lets the engine crawl a farm
 * site that already has a kept import. The first and last tests share the folder named by
 * VEKRA_RUNS, so the last must pass over the crawl the first leaves there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_dataimport/vekra_dataimport.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

// Hands back the result unchecked, so tests of failing calls can look at the exit code themselves.
// Standard input is set only when a value is given; an empty string counts as given.
core::process::Result engine(const std::vector<std::string>& args, const std::optional<std::string>& in = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  if (in) o.stdin_data = *in;
  o.timeout = 120;
  o.new_group = true;
  return core::process::run(o);
}

// A refused import also exits with 0 and tells its refusal in the JSON, as the .xls cases below
// show, so this helper serves those calls too.
Json answer(const core::process::Result& r) {
  EXPECT_EQ(r.code, 0) << r.err;
  return core::json::parse(r.out);
}

// VEKRA_RUNS must be set before this is called: getenv gives null for an unset variable, and no
// std::string can be built from null.
std::string runs() { return std::getenv("VEKRA_RUNS"); }

}  // namespace

// Takes one import through its whole life: detected, added, listed, then forgotten, with the
// database read after adding and after forgetting.
TEST(DataImportCommand, DetectAddKeptForget) {
  const fs::path run = fs::path(runs()) / "cli-crawl";
  {
    // The inner block ends the fixture's life before the engine process opens the same crawl.
    vekra_test::CrawlFixture f(run, "https://www.cli.test/");
    f.finish();
  }
  const fs::path in = vekra_test::fresh_dir("cli-in");
  // One page is a full address and the other only a path, so the import has to complete "/b" from
  // the crawl's start address; the key looked up after adding proves it.
  core::fs::write_atomic(in / "pages.csv", "Page,Clicks,Impressions\nhttps://www.cli.test/,3,30\n/b,1,10\n");
  core::fs::write_atomic(in / "old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "x");

  const Json d = answer(engine({"vekra_dataimport", "detect", (in / "pages.csv").string(), "--run", run.string()}));
  EXPECT_EQ(d["found"], (Json::array({Json{{"source", "gsc"}, {"kind", "page"}, {"rows", 2},
                                           {"what", "pages with clicks and impressions"}}})));
  EXPECT_EQ(d["tables"][0].value("columns", Json()),
            (Json{{"url", "Page"}, {"clicks", "Clicks"}, {"impressions", "Impressions"}}));
  const Json xls = answer(engine({"vekra_dataimport", "detect", (in / "old.xls").string()}));
  EXPECT_EQ(xls.value("error", ""),
            "old.xls is an Excel 97 workbook (.xls), which Vekra does not read: save it as .xlsx or CSV, or export "
            "CSV");

  const Json a = answer(engine({"vekra_dataimport", "add", run.string(), (in / "pages.csv").string()}));
  // A fatal check, since the id in this answer is used by the steps that follow.
  ASSERT_EQ(a.value("ok", false), true) << a;
  {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<long long>("SELECT count(*) FROM source_rows WHERE source='gsc' AND kind='page'"), 2);
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='source_gsc'"),
              "imported from pages.csv: 2 pages with clicks and impressions (no URL Inspection: Search Console has "
              "no export of it)");
    EXPECT_EQ(db.scalar<long long>("SELECT count(*) FROM source_rows WHERE key='https://www.cli.test/b'"), 1);
  }
  const Json k = answer(engine({"vekra_dataimport", "kept", "www.cli.test"}));
  ASSERT_EQ(k["files"].size(), 1u);
  EXPECT_EQ(k["files"][0].value("id", ""), a.value("id", ""));
  // The dataimport word lists the same, and forgets with the run named by its name only.
  const Json w = answer(engine({"dataimport", "list", "www.cli.test"}, ""));
  EXPECT_EQ(w.value("ok", false), true);
  EXPECT_EQ(w["files"].size(), 1u);
  // Only the last part of "run" counts: the path points elsewhere, yet the rows vanish from the
  // cli-crawl in the crawls folder, as the next block checks.
  const Json gone = answer(engine({"dataimport", "forget", a.value("id", "")},
                                  R"({"host": "www.cli.test", "run": "../../elsewhere/cli-crawl"})"));
  EXPECT_EQ(gone, (Json{{"ok", true}, {"applied", Json{{"gsc", "removed"}}}}));
  {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<long long>("SELECT count(*) FROM source_rows"), 0);
    // The setting's row must be gone, not merely blank: scalar gives no value here.
    EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='source_gsc'"));
  }
  const Json none = answer(engine({"dataimport", "add", (in / "old.xls").string()}, R"({"run": "cli-crawl"})"));
  EXPECT_EQ(none.value("ok", true), false);
  const Json missing = answer(engine({"dataimport", "detect", (in / "nope.csv").string()}, ""));
  EXPECT_EQ(missing.value("ok", true), false);
  // The request on standard input must be a JSON object; for an array nothing is printed to
  // stdout.
  EXPECT_EQ(engine({"dataimport", "add", "x"}, "[1]").out, "");
}

// Wrong arguments exit with 2, leave stdout empty and explain themselves on stderr, unlike a
// refused file, which is answered in JSON.
TEST(DataImportCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each case pairs the arguments with a piece of the expected message, not the whole of it, so
  // the usage text around it may change.
  const Case cases[] = {
      {{"vekra_dataimport"}, "required"},
      {{"vekra_dataimport", "nope"}, "invalid choice"},
      {{"vekra_dataimport", "detect", "f.csv", "--source", "ga3"}, "invalid choice"},
      {{"vekra_dataimport", "add", "run", "f.csv", "--days", "28.5"}, "invalid int value: '28.5'"},
      {{"vekra_dataimport", "kept"}, "required"},
  };
  for (const auto& c : cases) {
    const auto r = engine(c.args);
    EXPECT_EQ(r.code, 2) << core::text::join(c.args, " ");
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// "add" names its crawl by the positional RUN; a "--run" naming another crawl
// beside it is refused, and neither crawl receives the file's rows.
TEST(DataImportCommand, AddRefusesARunOptionBesideItsRun) {
  // Crawl folders of their own, named by their paths, outside the crawls
  // folder the other tests list.
  const fs::path mine = vekra_test::fresh_dir("cli-add-runs") / "mine";
  const fs::path other = mine.parent_path() / "other";
  for (const auto& [run, start] : {std::pair{mine, "https://www.mine.test/"}, {other, "https://www.other.test/"}}) {
    vekra_test::CrawlFixture f(run, start);
    f.finish();
  }
  const fs::path in = vekra_test::fresh_dir("cli-add-in");
  core::fs::write_atomic(in / "pages.csv", "Page,Clicks,Impressions\n/,3,30\n/b,1,10\n");
  const auto r =
      engine({"vekra_dataimport", "add", mine.string(), (in / "pages.csv").string(), "--run", other.string()});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("argument --run: not allowed with argument run"), std::string::npos) << r.err;
  for (const auto& run : {mine, other}) {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    // Asks for the table and not for its rows: counting rows in a table that does not exist would
    // be an SQL error.
    EXPECT_EQ(db.scalar<long long>("SELECT count(*) FROM sqlite_master WHERE name='source_rows'"), 0) << run;
  }
  // The help still names the option's value RUN.
  const auto help = engine({"vekra_dataimport", "add", "--help"});
  EXPECT_NE(help.out.find("--run RUN"), std::string::npos) << help.out;
}

// The import is laid down by hand before any crawl exists, so its rows can only reach the database
// through the crawl command itself.
TEST(DataImportCommand, AFarmCrawlOfTheSiteCarriesItsKeptImport) {
  vekra_test::farm::Farm site(vekra_test::fresh_dir("dataimport-farm"));
  const fs::path root = site.site_root("site.test");
  core::fs::write_atomic(root / "index.html",
                         "<!doctype html><html lang=\"en\"><head><title>Home</title></head><body><h1>Home</h1>"
                         "<a href=\"/p1\">one</a></body></html>\n");
  core::fs::write_atomic(root / "p1", "<!doctype html><html><head><title>One</title></head><body>1</body></html>\n");
  // A kept import of the site, as adding one leaves it: filed by the host
  // and the farm's port, as the crawl names its site.
  const std::string start = site.https_url("site.test", "/");
  // The folder must be spelled as the engine spells it: a port joins the host with an underscore,
  // so site.test:8443 becomes site.test_8443.
  const fs::path kept = fs::path(std::getenv("VEKRA_DATA")) / "imports" /
                        vekra_dataimport::site_key(vekra_dataimport::host_of(start)) / "20240101-000000-landing.csv";
  fs::create_directories(kept);
  core::fs::write_atomic(kept / "file.csv", "Landing page,Session default channel group,Sessions\n/,Organic Search,9\n/p1,Organic Search,4\n");
  // "found" is empty here, so the two landing pages expected below must come from reading file.csv
  // again. Without "seq" the entry counts as 0 in the order of adding.
  core::fs::write_atomic(kept / "meta.json",
                         core::json::dumps(Json{{"id", "20240101-000000-landing.csv"}, {"file", "landing.csv"},
                                                {"added", 1704067200}, {"sources", {"ga4"}}, {"found", Json::array()},
                                                {"source", nullptr}, {"traffic", nullptr}, {"days", nullptr},
                                                {"dates", Json::array()}, {"map", Json::object()}}));
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", start, "--max", "5"};
  for (const auto& [k, v] : site.child_env()) o.env[k] = v;
  o.timeout = 180;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  fs::path run;
  // The crawl picks its own folder name, so it is searched for: a folder with a crawl.sqlite, no
  // leading underscore, and not the first test's. Another test that leaves a crawl here would make
  // the choice ambiguous.
  for (const auto& d : fs::directory_iterator(runs()))
    if (d.is_directory() && d.path().filename().string()[0] != '_' && fs::exists(d.path() / "crawl.sqlite") &&
        d.path().filename() != "cli-crawl")
      run = d.path();
  ASSERT_FALSE(run.empty());
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<long long>("SELECT count(*) FROM source_rows WHERE source='ga4' AND kind='landing_organic'"), 2)
      << r.out;
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='source_ga4'"),
            "imported from landing.csv: 2 organic landing pages");
  EXPECT_NE(r.out.find("Google Analytics 4 imported from landing.csv: 2 organic landing pages"), std::string::npos)
      << r.out;
}
