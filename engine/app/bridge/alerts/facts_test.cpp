// Core Web Vitals grading and words, and a site's facts over a fixture of
// stored views, Search Console days, tracked searches and crawls.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/bridge/alerts/alerts.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge::alerts::Json;

TEST(CwvGrading, LimitsBelongToTheBetterGrade) {
  struct Case {
    const char* m;
    Json v;
    std::optional<int> grade;
  } cases[] = {
      {"lcp", 2500, 0}, {"lcp", 2501, 1},   {"lcp", 4000, 1},     {"lcp", 4000.5, 2},    {"lcp", "3000", 1},
      {"inp", 200, 0},  {"inp", 500, 1},    {"inp", 501, 2},      {"cls", 0.1, 0},       {"cls", "0.1", 0},
      {"cls", 0.25, 1}, {"cls", "0.26", 2}, {"lcp", nullptr, {}}, {"ttfb", nullptr, {}}, {"cls", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m) + " " + c.v.dump());
    EXPECT_EQ(bridge::alerts::cwv_grade(c.m, c.v), c.grade);
  }
  EXPECT_THROW(bridge::alerts::cwv_grade("ttfb", 100), core::Error);
  EXPECT_THROW(bridge::alerts::cwv_grade("lcp", "fast"), core::Error);
  EXPECT_THROW(bridge::alerts::cwv_grade("lcp", true), core::Error);
}

TEST(CwvGrading, WordsRoundTheStoredValueHalfToEven) {
  struct Case {
    const char* m;
    Json v;
    const char* text;
  } cases[] = {
      {"lcp", 2500, "2.5 s"},     {"lcp", 980, "1.0 s"},  {"lcp", 0, "0.0 s"},         {"lcp", 2250, "2.2 s"},
      {"lcp", 2350, "2.4 s"},     {"inp", 180, "180 ms"}, {"inp", 180.5, "180 ms"},    {"inp", 181.5, "182 ms"},
      {"inp", "199.5", "200 ms"}, {"cls", 0.1, "0.10"},   {"cls", "0.05", "0.05"},     {"cls", 0.125, "0.12"},
      {"cls", 0.135, "0.14"},     {"fid", 0.5, "0.50"},   {"lcp", nullptr, "no data"}, {"nonsense", nullptr, "no data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m) + " " + c.v.dump());
    EXPECT_EQ(bridge::alerts::cwv_say(c.m, c.v), c.text);
  }
  EXPECT_THROW(bridge::alerts::cwv_say("inp", "soon"), core::Error);
}

// The fixture's views, each one file; a missing name reads as a view that
// stops with a message.
struct Fixture {
  fs::path dir = vekra_test::source_dir() / "engine/app/bridge/alerts/testdata/facts";
  std::string cwv = "cwv.json", gsc = "gsc-14.json", tracked = "tracked.json", crawls = "crawls.json";

  Json file(const std::string& name) const {
    if (name.empty()) throw core::ExitRequest("connect Google in Settings, Connections");
    return core::json::parse(core::fs::read_text(dir / name));
  }
  bridge::alerts::Sources sources() const {
    bridge::alerts::Sources s;
    s.cwv = [this](const std::string&) { return file(cwv); };
    s.gsc_archive = [this](const std::string&) { return file(gsc); };
    s.tracked = [this](const std::string&) { return file(tracked); };
    s.crawls = [this] {
      std::vector<Json> out;
      for (const auto& r : file(crawls)) out.push_back(r);
      return out;
    };
    s.flags = [](const std::string& folder) { return bridge::schedule::flags_of(folder); };
    s.runs = (dir / "runs").string();
    return s;
  }
};

TEST(AlertFacts, ReadsEachFactFromItsNewestData) {
  Fixture f;
  const Json facts = bridge::alerts::alert_facts("shop.test", f.sources());
  // The first phone origin row of the newest snapshot, values as stored;
  // INP is missing from it.
  EXPECT_EQ(facts["cwv"].dump(), R"({"at":1700090000.25,"lcp":2600,"inp":null,"cls":"0.12"})");
  // 14 days out of order: sorted, clicks 1..7 before and 8..14 after.
  EXPECT_EQ(facts["gsc"].dump(), R"({"to":"2024-10-14","last7":77,"prev7":28})");
  // 5.0 weighs 1 (no impressions), 7.0 weighs 3; the newest seven of ten
  // rows; a search without rows has no position. `to` is the newest of the
  // last rows as stored.
  EXPECT_EQ(facts["tracked"].dump(), R"({"to":"2024-10-09","pos":{"blue shoes":6.5,"red shoes":7.0}})");
  // Running, interrupted, list and other-host crawls are passed over; one
  // check newly flagged and one flagged after zero findings are new.
  EXPECT_EQ(facts["crawl"].dump(), R"({"run":"shop.test-2","new":2})");
  std::vector<std::string> keys;
  for (const auto& [k, v] : facts.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cwv", "gsc", "tracked", "crawl"}));
}

TEST(AlertFacts, LeavesOutWhatIsMissingOrFails) {
  {
    SCOPED_TRACE("no phone origin row in the newest snapshot, 13 days, tracked searches stop");
    Fixture f;
    f.cwv = "cwv-newest-no-phone.json";
    f.gsc = "gsc-13.json";
    f.tracked = "";
    const Json facts = bridge::alerts::alert_facts("shop.test", f.sources());
    EXPECT_EQ(facts.dump(), R"({"crawl":{"run":"shop.test-2","new":2}})");
  }
  {
    SCOPED_TRACE("the host is compared exactly; one finished crawl has no count");
    Fixture f;
    f.cwv = f.gsc = f.tracked = "";
    EXPECT_EQ(bridge::alerts::alert_facts("www.shop.test", f.sources()).dump(),
              R"({"crawl":{"run":"www.shop.test-3"}})");
    EXPECT_EQ(bridge::alerts::alert_facts("SHOP.test", f.sources()).dump(), "{}");
  }
  {
    SCOPED_TRACE("nothing stored at all, and views not in the build");
    EXPECT_EQ(bridge::alerts::alert_facts("shop.test", bridge::alerts::Sources{}).dump(), "{}");
  }
  {
    SCOPED_TRACE("the earlier crawl without a summary; the same flags give 0");
    const fs::path runs = vekra_test::fresh_dir("facts-runs");
    Fixture f;
    f.cwv = f.gsc = f.tracked = "";
    auto s = f.sources();
    s.runs = runs.string();
    fs::create_directories(runs / "shop.test-2");
    fs::copy_file(f.dir / "runs/shop.test-2/checks_summary.json", runs / "shop.test-2/checks_summary.json");
    EXPECT_EQ(bridge::alerts::alert_facts("shop.test", s).dump(), R"({"crawl":{"run":"shop.test-2"}})");
    fs::create_directories(runs / "shop.test-1");
    fs::copy_file(f.dir / "runs/shop.test-2/checks_summary.json", runs / "shop.test-1/checks_summary.json");
    EXPECT_EQ(bridge::alerts::alert_facts("shop.test", s).dump(), R"({"crawl":{"run":"shop.test-2","new":0}})");
    // A damaged summary keeps the run without its count.
    core::fs::write_atomic(runs / "shop.test-1/checks_summary.json", "{not json");
    EXPECT_EQ(bridge::alerts::alert_facts("shop.test", s).dump(), R"({"crawl":{"run":"shop.test-2"}})");
  }
  {
    SCOPED_TRACE("tracked searches that all lack rows, and an empty metrics map");
    Fixture f;
    f.gsc = "";
    auto s = f.sources();
    s.tracked = [](const std::string&) { return Json::parse(R"({"queries":["a","b"],"days":{"a":[]}})"); };
    s.cwv = [](const std::string&) {
      return Json::parse(R"({"snapshots":[{"at":1,"rows":[{"kind":"origin","form":"PHONE","metrics":{}}]}]})");
    };
    const Json facts = bridge::alerts::alert_facts("shop.test", s);
    EXPECT_FALSE(facts.contains("tracked"));
    EXPECT_FALSE(facts.contains("cwv"));
  }
}

}  // namespace
