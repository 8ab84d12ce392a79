// The alerts word as a user runs it, after real crawls of the farm site: the
// first check stores the baseline, a second crawl with a newly flagged check
// raises one alert, told once, counted in the menu until it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using core::Json;

struct Desk {
  farm::Farm site{vekra_test::fresh_dir("alerts-farm-site")};
  fs::path runs = vekra_test::fresh_dir("alerts-farm-runs");
  fs::path data = vekra_test::fresh_dir("alerts-farm-data");
  fs::path log = data / "notices.log";

  core::process::Result engine(const std::vector<std::string>& args) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : site.child_env()) o.env[k] = v;
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_NO_CHAT"] = "1";
    o.env["VEKRA_DISK_STOP_BYTES"] = "0";
    o.env["VEKRA_NOTIFY_LOG"] = log.string();
    o.timeout = 120;
    o.new_group = true;
    return core::process::run(o);
  }
  // The crawl folder the crawl made (the one not there before).
  fs::path crawl() {
    std::set<fs::path> before;
    for (const auto& e : fs::directory_iterator(runs)) before.insert(e.path());
    const auto r = engine({"crawl", site.https_url("site.test"), "--max", "10"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const auto& e : fs::directory_iterator(runs))
      if (e.is_directory() && !before.count(e.path()) && e.path().filename().string()[0] != '_') return e.path();
    ADD_FAILURE() << "no new crawl folder";
    return {};
  }
  Json answer(const std::vector<std::string>& args) {
    const auto r = engine(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return r.code == 0 ? core::json::parse(r.out) : Json();
  }
};

TEST(AlertsFarm, ANewlyFlaggedCheckIsToldOnceAndReadInTheMenu) {
  Desk d;
  const fs::path first = d.crawl();
  ASSERT_FALSE(first.empty());
  Json st = d.answer({"alerts", "check"});
  EXPECT_EQ(st["alerts"], Json::array());
  EXPECT_TRUE(st["checked"].is_number());
  const Json state = core::json::parse(core::fs::read_text(d.data / "alerts-state.json"));
  // The catalogue's host of the farm site carries its port.
  ASSERT_EQ(state.size(), 1u) << state.dump();
  const std::string host = state.begin().key();
  EXPECT_EQ(host.rfind("site.test:", 0), 0u) << host;
  EXPECT_EQ(state[host]["crawl"]["run"], first.filename().string());
  EXPECT_FALSE(fs::exists(d.log));

  const fs::path second = d.crawl();
  ASSERT_FALSE(second.empty());
  // A check that the first crawl did not flag.
  Json summary = core::json::parse(core::fs::read_text(second / "checks_summary.json"));
  summary.push_back(
      Json{{"check", "alerts_test_new_flag"}, {"title", "New in this crawl"}, {"findings", 2}, {"pages_judged", 5}});
  core::fs::write_atomic(second / "checks_summary.json", core::json::dumps(summary));

  st = d.answer({"alerts", "check"});
  ASSERT_EQ(st["alerts"].size(), 1u) << st.dump();
  EXPECT_EQ(st["alerts"][0]["rule"], "crawl");
  EXPECT_EQ(st["unread"], 1);
  const auto lines = core::text::splitlines(core::fs::read_text(d.log));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(core::json::parse(lines[0])["title"], host + ": alert");
  EXPECT_EQ(d.answer({"alerts", "menu"})["title"], "1");
  d.answer({"alerts", "read"});
  EXPECT_EQ(d.answer({"alerts", "menu"})["title"], "");
  // Checking again tells nothing new.
  EXPECT_EQ(d.answer({"alerts", "check"})["alerts"].size(), 1u);
  EXPECT_EQ(core::text::splitlines(core::fs::read_text(d.log)).size(), 1u);

  // Opening at login is refused on this system and stores nothing.
  const auto login = d.engine({"alerts", "login", "on"});
  EXPECT_NE(login.code, 0);
  EXPECT_NE(login.err.find("open at login is on the Mac first"), std::string::npos) << login.err;
  EXPECT_FALSE(core::json::parse(core::fs::read_text(d.data / "companion.json")).contains("login"));
}

}  // namespace
