// The views as the interface calls them, through vekra-engine over two farm
// crawls of one site (a title changed, a page gone): the history lists the
// changes the crawl databases hold, the comparison counts their answers, the
// problem report masks a token planted in the log, and the Core Web Vitals
// pull reaches a Chrome UX Report stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using core::Json;

// Runs the engine binary as child processes against a local site and compares its JSON answers
// with the crawl databases and files it leaves behind. One Engine holds the folders and settings
// that its runs share, so the steps build on each other: crawl, edit the site, crawl again, then
// ask for the history, the comparison and the report. The Core Web Vitals part comes last and
// depends on its own order, a check without a key before the key is stored.
std::string page(const std::string& title, const std::string& links) {
  return "<!doctype html><html lang=\"en\"><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" +
         links + "</body></html>\n";
}

// Keeps a reference to the farm, which must outlive it. Entries put into env apply to the runs
// started after that.
struct Engine {
  explicit Engine(farm::Farm& s) : site(s) {}
  farm::Farm& site;
  fs::path runs = vekra_test::fresh_dir("views-farm-runs"), data = vekra_test::fresh_dir("views-farm-data"),
           downloads = vekra_test::fresh_dir("views-farm-downloads");
  std::map<std::string, std::string> env;
  core::process::Result run(std::vector<std::string> args) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // Later assignments win: the farm's variables, then the test's, then the fixed ones below.
    // Neither of the first two can therefore point a run at folders other than the fresh ones.
    for (const auto& [k, v] : site.child_env()) o.env[k] = v;
    for (const auto& [k, v] : env) o.env[k] = v;
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_DOWNLOADS"] = downloads.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_NO_CHAT"] = "1";
    o.env["VEKRA_DISK_STOP_BYTES"] = "0";
    o.timeout = 120;
    o.new_group = true;
    return core::process::run(o);
  }
  // Finds the new crawl by comparing the runs folder before and after, since the engine chooses
  // the folder's name. Folders starting with "_" are not taken for crawls. A failed run or a
  // missing folder is recorded without stopping the test, so callers must assert that the path is
  // not empty.
  fs::path crawl(const std::string& start) {
    std::set<fs::path> before;
    for (const auto& d : fs::directory_iterator(runs)) before.insert(d.path());
    auto r = run({"crawl", start, "--max", "20"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const auto& d : fs::directory_iterator(runs))
      if (d.is_directory() && d.path().filename().string()[0] != '_' && !before.count(d.path())) return d.path();
    ADD_FAILURE() << "no new crawl folder";
    return {};
  }
};

// url -> (status, title) as the crawl database holds them.
std::map<std::string, std::pair<int64_t, std::string>> stored(const fs::path& run) {
  std::map<std::string, std::pair<int64_t, std::string>> out;
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  // A NULL title reads as "", so a page without a title compares equal to one with an empty title.
  auto st = db.prepare("SELECT url, status, coalesce(title, '') FROM responses");
  while (st.step()) out[st.text(0)] = {st.int64(1), st.text(2)};
  return out;
}

TEST(ViewsFarm, HistoryComparisonProblemReportAndFieldDataOverTwoCrawls) {
  farm::Farm site(vekra_test::fresh_dir("views-site"));
  const std::string base = site.https_url("site.test", "");
  const fs::path root = site.site_root("site.test");
  const std::string nav = "<a href=\"/about.html\">about</a> <a href=\"/team.html\">team</a>";
  core::fs::write_atomic(root / "index.html", page("River Farm", nav));
  core::fs::write_atomic(root / "about.html", page("About", nav));
  core::fs::write_atomic(root / "team.html", page("Team", nav));
  Engine e(site);
  const fs::path first = e.crawl(base + "/");
  ASSERT_FALSE(first.empty());
  core::fs::write_atomic(root / "index.html", page("River Farm Shop", nav));
  // The pages still link to /team.html, so the second crawl asks for it and stores a 404 instead
  // of losing the URL. about.html stays as it was.
  fs::remove(root / "team.html");
  const fs::path second = e.crawl(base + "/");
  ASSERT_FALSE(second.empty());

  // The history's changes are exactly the differences the databases hold.
  const std::string host = base.substr(std::string("https://").size());
  auto h = e.run({"history", "x", host});
  ASSERT_EQ(h.code, 0) << h.err;
  const Json a = Json::parse(h.out);
  ASSERT_EQ(a["pairs"].size(), 1u) << h.out;
  const auto before = stored(first), after = stored(second);
  std::set<std::string> want, got;
  // Only URLs stored by both crawls can have a change; one found in a single crawl has no value to
  // compare with.
  for (const auto& [url, v] : after)
    if (auto b = before.find(url); b != before.end()) {
      if (b->second.first != v.first)
        want.insert(url + " status " + std::to_string(b->second.first) + " " + std::to_string(v.first));
      if (b->second.second != v.second) want.insert(url + " title " + b->second.second + " " + v.second);
    }
  // stored() reads just status and title, so changes of other fields are left aside. Strings are
  // taken raw because dump() would put quotes around them, while a status dumps as 200, the form
  // std::to_string gives above.
  for (const auto& c : a["changes"])
    if (c["field"] == "status" || c["field"] == "title")
      got.insert(c["url"].get<std::string>() + " " + c["field"].get<std::string>() + " " +
                 (c["before"].is_string() ? c["before"].get<std::string>() : c["before"].dump()) + " " +
                 (c["after"].is_string() ? c["after"].get<std::string>() : c["after"].dump()));
  EXPECT_EQ(got, want);
  // These two make sure the edits reached the databases; without them, two empty sets would pass
  // as equal.
  EXPECT_TRUE(want.count(base + "/ title River Farm River Farm Shop")) << h.out;
  EXPECT_TRUE(want.count(base + "/team.html status 200 404")) << h.out;

  // The sites come back in the order of the names, so index 0 is the crawl before the edit and
  // index 1 the one after, whose single 4xx answer is the removed team page.
  auto s = e.run({"sitescompare", "x", first.filename().string() + "," + second.filename().string()});
  ASSERT_EQ(s.code, 0) << s.err;
  const Json cmp = Json::parse(s.out);
  EXPECT_EQ(cmp["sites"][0]["urls"], before.size());
  EXPECT_EQ(cmp["sites"][1]["c4"], 1);
  EXPECT_EQ(cmp["sites"][1]["host"], host);

  // The problem report of the later crawl, with a token planted in its log.
  {
    std::string log = core::fs::read_file(second / "crawl.log");
    // The log is written back with the token line at its end, so the report has to mask text the
    // crawl itself did not log.
    core::fs::write_atomic(second / "crawl.log", log + "retry with token=planted0secret0value\n");
  }
  auto p = e.run({"problem", "make", second.filename().string()});
  ASSERT_EQ(p.code, 0) << p.err;
  const Json made = Json::parse(p.out);
  core::process::Options unzip;
  // With -t, unzip tests the archive's entries without extracting them, and exits with 0 when they
  // are intact.
  unzip.argv = {"unzip", "-tq", made["path"].get<std::string>()};
  unzip.timeout = 60;
  EXPECT_EQ(core::process::run(unzip).code, 0);
  core::process::Options py;
  // Prints the first entry's name, whether the token survived, whether a mask is there, and the
  // first seven characters of result.txt. The mask is checked as well because the token would also
  // be absent if its line had been dropped.
  py.argv = {
      "python3", "-c",
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nt = z.read('crawl/crawl.log').decode()\n"
      "print(z.namelist()[0], 'planted0secret0value' in t, '[masked]' in t, z.read('crawl/result.txt').decode()[:7])",
      made["path"].get<std::string>()};
  py.timeout = 60;
  // "RESULT " with its space makes up the seven characters; the newline comes from print.
  EXPECT_EQ(core::process::run(py).out, "about.txt False True RESULT \n");

  // The field data of the property, from a stand-in of the service.
  farm::TestServer crux;
  crux.on("/v1/records:queryRecord", [](farm::Exchange& x) {
    x.respond(200, R"({"record": {"metrics": {"largest_contentful_paint": {"percentiles": {"p75": 1900}}}}})");
  });
  crux.on("/v1/records:queryHistoryRecord", [](farm::Exchange& x) {
    x.respond(200, R"({"record": {"collectionPeriods": [{"lastDate": {"year": 2026, "month": 12, "day": 1}}],
        "metrics": {"largest_contentful_paint": {"percentilesTimeseries": {"p75s": [1900]}}}}})");
  });
  // Only the record query's address is handed over. The engine derives the history address from
  // it, which is why both handlers sit on one server.
  e.env["VEKRA_CRUX_ENDPOINT"] = crux.url("127.0.0.1", "/v1/records:queryRecord");
  // Must run before the key is stored below. It has to stop without sending a query, which the hit
  // count at the end also covers.
  auto no_key = e.run({"cwv", "check", host});
  EXPECT_EQ(no_key.code, 1);
  EXPECT_NE(no_key.err.find("no Chrome UX Report key: add yours in Settings, Connections"), std::string::npos);
  {
    // secret_set runs in this process, not in the engine, so the test's own environment has to
    // point at the engine's data folder for a moment. The old values are copied first, as setenv
    // may invalidate the pointers getenv returned.
    const char* old = std::getenv("VEKRA_DATA");
    const char* old_file = std::getenv("VEKRA_SECRETS_FILE");
    const std::string keep = old ? old : "", keep_file = old_file ? old_file : "";
    ::setenv("VEKRA_DATA", e.data.c_str(), 1);
    ::setenv("VEKRA_SECRETS_FILE", "1", 1);
    const bool kept = vekra_secrets::secret_set("vekra-crux-key", "farm-key-1", "test");
    ::setenv("VEKRA_DATA", keep.c_str(), 1);
    if (old_file) ::setenv("VEKRA_SECRETS_FILE", keep_file.c_str(), 1);
    else ::unsetenv("VEKRA_SECRETS_FILE");
    // Asserted only after the environment is restored: a failing ASSERT returns from the test at
    // once and would leave the changed variables to the tests that follow.
    ASSERT_TRUE(kept);
  }
  auto c = e.run({"cwv", "check", host});
  ASSERT_EQ(c.code, 0) << c.err;
  const Json view = Json::parse(c.out);
  const std::string key = view["host"];
  // The check without a key must have written no snapshot, so this is the first.
  ASSERT_EQ(view["snapshots"].size(), 1u);
  // The catalogue keeps the port after a colon, the key after an
  // underscore, so no crawl is the property's: the origin is made of the key.
  EXPECT_EQ(key, "site.test_" + host.substr(host.find(':') + 1));
  EXPECT_EQ(view["snapshots"][0]["origin"], "https://" + key + "/");
  EXPECT_EQ(view["snapshots"][0]["rows"][0]["metrics"]["largest_contentful_paint"], 1900);
  // The period's last date, given as the numbers 2026, 12 and 1, comes out padded to two digits.
  EXPECT_EQ(view["history"]["series"][0]["ends"], Json::array({"2026-12-01"}));
  EXPECT_TRUE(fs::exists(e.data / "cwv" / key / "history.json"));
  // One query for the origin on phone and one on desktop. No crawl belongs to the key, so there
  // are no pages to ask about.
  EXPECT_EQ(crux.hits("/v1/records:queryRecord"), 2);
  // The key must not show up in what the engine prints to its error stream.
  EXPECT_EQ(c.err.find("farm-key-1"), std::string::npos);
}

}  // namespace
