// The audit workbook's command line, run as a user runs it: the argv table,
// and the send to the Drive stand-in with an account stored the way the
// Google sign-in stores it and its token refreshed at the token stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/fs.h"
#include "core/process.h"
#include "tests/fakes/drive.h"
#include "tests/fakes/google_bing.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"
#include "vekra_sheet/vekra_sheet.h"
#include "vekra_sources/vekra_sources.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Runs the built program with the vekra_sheet command in front of the given arguments. Standard
// output and standard error stay apart, because the tests expect the first to hold the JSON record
// alone, or nothing after a failure.
core::process::Result engine(std::vector<std::string> args,
                             std::map<std::string, std::optional<std::string>> env = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_sheet"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = std::move(env);
  o.timeout = 120;
  return core::process::run(o);
}

// runs/NAME: a crawl of one page of a site with a non-ASCII name.
fs::path small_crawl(const fs::path& runs, const std::string& name) {
  // The host is "sé.test" in UTF-8. With a plain ASCII host, the check that the output is ASCII
  // only would prove nothing.
  const fs::path run = runs / name;
  fs::create_directories(run);
  vekra_test::CrawlFixture f(run, "https://s\xC3\xA9.test/");
  f.page({.url = "https://s\xC3\xA9.test/", .body = "<html><head><title>t</title></head></html>"});
  f.finish();
  return run;
}

// A folder that does not exist gives an empty list instead of an exception, which is needed as
// _exports is absent until the first workbook is written. The paths are collected first, so a
// caller can delete the files while looping over the result.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (fs::is_directory(dir, ec))
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// Trailing newlines go first, or the last line of "a\nb\n" would come out empty instead of as "b".
// Text without a newline is returned whole.
std::string last_line(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(SheetCommand, ArgvTable) {
  const fs::path runs = vekra_test::fresh_dir("sheet-cmd");
  const fs::path run = small_crawl(runs, "20261228-0101-site");
  const fs::path exports = runs / "_exports";
  const fs::path out = vekra_test::fresh_dir("sheet-cmd-out");
  // Begins with a space because the account's name goes in front, and in the case that uses this
  // text the account is empty.
  const std::string not_in =
      " is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account.";
  // Exit code 2 stands for a wrong command line and 1 for a run that failed. An empty said skips
  // the check of the message. In the --to cases only the lower-case "gdrive:" leads to Drive; a
  // folder or "GDRIVE:" still leaves a local file in _exports.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    fs::path lands;    // where the workbook is after a run; empty: nowhere new
    std::string said;  // the last line of standard error
  } cases[] = {
      {"only the crawl", {run.string()}, 0, exports, ""},
      {"empty --out", {"--out", "", run.string()}, 0, exports, ""},
      {"--out after the crawl", {run.string(), "--out=" + out.string()}, 0, out, ""},
      {"a folder as --to", {run.string(), "--to", out.string()}, 0, exports, ""},
      {"capital GDRIVE:", {run.string(), "--to", "GDRIVE:a@example.test"}, 0, exports, ""},
      {"--version", {run.string(), "--version", "1.4.0"}, 0, exports, ""},
      {"gdrive: without an account", {run.string(), "--to", "gdrive:", "--out", out.string()}, 1, "", not_in},
      {"--version without its value", {run.string(), "--version"}, 2, "", ""},
      {"unknown option", {run.string(), "--bogus", "1"}, 2, "", ""},
      {"a prefix is no option", {run.string(), "--ver", "1"}, 2, "", ""},
      {"second positional", {run.string(), "b"}, 2, "", ""},
      {"no crawl", {}, 2, "", ""},
      {"no crawl database", {(runs / "nothing").string()}, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are emptied before each case. Otherwise a workbook from an earlier case could
    // satisfy a case that wrote none, or make a failing case look as if it had written one.
    for (const auto& f : files_in(exports)) fs::remove(f);
    for (const auto& f : files_in(out)) fs::remove(f);
    const auto r = engine(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code) {
      EXPECT_EQ(r.out, "");
      // Both folders are checked, so the failed gdrive: case, which also names --out, must not
      // fall back to a local file.
      EXPECT_TRUE(files_in(exports).empty());
      EXPECT_TRUE(files_in(out).empty());
      if (c.code == 2) {
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
      }
      if (!c.said.empty()) {
        EXPECT_EQ(last_line(r.err), c.said);
      }
      continue;
    }
    // One JSON line, ASCII only, naming the file it left.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // unsigned char matters: where char is signed, bytes from 0x80 up are negative and would pass
    // this test.
    for (unsigned char ch : r.out) EXPECT_LT(ch, 0x80);
    // Searched in the raw text, because parsing turns the escape back into the letter.
    EXPECT_NE(r.out.find("\"host\": \"s\\u00e9.test\""), std::string::npos) << r.out;
    const Json j = core::json::parse(r.out);
    EXPECT_EQ(fs::path(j["path"].get<std::string>()).parent_path(), c.lands);
    EXPECT_EQ(files_in(c.lands).size(), 1u);
  }
  const auto help = engine({"-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--to"), std::string::npos);
}

TEST(SheetCommand, SendsToDriveAndLeavesOtherWorkbooksAlone) {
  ::setenv("VEKRA_SECRETS_FILE", "1", 1);
  vekra_test::fakes::GoogleBing google;
  vekra_sources::Services sv;
  sv.secrets = vekra_sources::system_secrets();
  sv.data_dir = std::getenv("VEKRA_DATA");
  Json store = {{"accounts", Json{{"a@example.test", Json{{"client_id", "cid"},
                                                          {"client_secret", "cs"},
                                                          {"refresh_token", "rt-a"},
                                                          {"email", "a@example.test"}}}}}};
  vekra_sources::google_store_write(sv.secrets, store);
  google.allow_refresh("rt-a");
  vekra_test::fakes::Drive drive;

  const fs::path runs = vekra_test::fresh_dir("sheet-send-cmd");
  const fs::path run = small_crawl(runs, "20261228-0102-site");
  // Today's workbook of the site, already in _exports.
  const auto built = engine({run.string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const fs::path kept = core::json::parse(built.out)["path"].get<std::string>();
  // Same site and same day give the same file name, so a send that wrote its workbook here would
  // replace this marker text.
  core::fs::write_atomic(kept, "an older workbook");

  std::map<std::string, std::optional<std::string>> env;
  for (const auto& [k, v] : google.env()) env[k] = v;
  for (const char* k : {"VEKRA_GOOGLE_DRIVE_API", "VEKRA_GOOGLE_UPLOAD_API", "VEKRA_GOOGLE_SHEETS_API"})
    env[k] = drive.local();
  env["VEKRA_GOOGLE_DOCS"] = "https://docs.test";
  env["SSL_CERT_FILE"] = drive.ca().string();
  const auto r = engine({run.string(), "--to", "gdrive:a@example.test"}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json j = core::json::parse(r.out);
  // A workbook that was sent has a url in its record and no local path.
  EXPECT_FALSE(j.contains("path"));
  EXPECT_EQ(j["links_fixed"], true);
  EXPECT_EQ(j["account"], "a@example.test");
  const auto sheet = drive.find(j["name"].get<std::string>());
  ASSERT_FALSE(sheet.id.empty());
  EXPECT_EQ(j["url"], "https://docs.test/put/" + sheet.id);
  EXPECT_EQ(sheet.parent, drive.find("Vekra exports", true).id);
  for (const auto& q : drive.requests())
    EXPECT_TRUE(q.headers.get("Authorization").value_or("").starts_with("Bearer at-")) << q.path;
  EXPECT_EQ(core::fs::read_file(kept), "an older workbook");
  EXPECT_EQ(files_in(runs / "_exports").size(), 1u);

  // A crawl of the sample site: its workbook's links between tabs are
  // written again for the Sheet's own tab ids.
  vekra_test::farm::FarmOptions fo;
  const fs::path sample = vekra_test::source_dir() / "tests/sites/sample";
  for (const auto& e : fs::recursive_directory_iterator(sample))
    if (e.is_regular_file())
      fo.site_files[fs::relative(e.path(), sample).generic_string()] = core::fs::read_file(e.path());
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("sheet-send-farm"), fo);
  const fs::path crawled = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "sheet-send-sample");
  ASSERT_FALSE(crawled.empty());
  const auto sent = engine({crawled.string(), "--to", "gdrive:a@example.test"}, env);
  ASSERT_EQ(sent.code, 0) << sent.err;
  const Json k = core::json::parse(sent.out);
  EXPECT_EQ(k["links_fixed"], true);
  EXPECT_FALSE(k.contains("path"));
  // Without this, the loop over the batches could pass with no link looked at.
  ASSERT_FALSE(drive.batches().empty());
  const auto tabs = drive.find(k["name"].get<std::string>()).tabs;
  ASSERT_FALSE(tabs.empty());
  for (const auto& b : drive.batches())
    for (const auto& e : b["data"]) {
      // Links inside the workbook name a tab, as in #'Action Plan'!A2, while a Google Sheet
      // addresses its tabs by gid.
      const std::string formula = e["values"][0][0];
      EXPECT_TRUE(formula.starts_with("=HYPERLINK(\"#gid=")) << formula;
    }
  // Holds if _exports was never made, and also if a file written for the upload was removed again.
  EXPECT_TRUE(files_in(crawled.parent_path() / "_exports").empty());
}

}  // namespace
