/*
 * Checks how memory is measured and how the crawl governor turns those measurements into limits.
 * The parsers for ps, meminfo and macOS output get literal text, so every format is covered on any
 * machine, while a few cases measure the live process or machine. The governor cases share one
 * file, memory.json in the data folder: `history` writes it, `mem_estimate` reads it, and
 * `memory_keep` appends to it. The watch case runs the real sampling thread, so its interval has
 * to be set before the watch starts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/test_support.h"

namespace {

using bridge::ProcEntry;
using core::Json;
using namespace orch_test;

// From root 1 the sum is 100 + 20 + 3 + 7 = 130. Id 2 is listed twice but adds its 20 once, and
// the 999 of the entry marked unmeasured is left out while the walk still goes through it to id 5.
TEST(ProcessTree, EachIdOnceLoopsEndAndUnmeasuredChildrenStillCount) {
  // 1 -> 2 -> 3 -> 2 (a loop through reused ids); 4 cannot be opened but
  // its child 5 counts; 9 is another tree.
  std::vector<ProcEntry> t = {{1, 0, 100}, {2, 1, 20}, {3, 2, 3}, {2, 3, 20},
                              {4, 1, 999, false}, {5, 4, 7}, {9, 0, 50000}};
  EXPECT_EQ(bridge::tree_total(t, 1), 100 + 20 + 3 + 7);
  EXPECT_EQ(bridge::tree_total(t, 5), 7);
  EXPECT_EQ(bridge::tree_total(t, 77), std::nullopt);  // gone, no children
}

// The heading and the two-column line are dropped without spoiling the lines around them, so 2048
// + 1024 = 3072 remains under root 10.
TEST(ProcessTree, PsLinesOfOtherShapesAreLeftOut) {
  auto t = bridge::parse_ps("  10     1  2048\nPID PPID RSS\n 11 10 1024\n12 10\n");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(bridge::tree_total(t, 10), 3072);
  EXPECT_TRUE(bridge::parse_ps("10 1 12k\n").empty());  // a size that is no integer: no sample
}

TEST(ProcessTree, ThisProcessIsMeasuredAndAnEndedOneIsNot) {
  auto mb = bridge::ps_tree_mb(static_cast<long>(::getpid()));
  ASSERT_TRUE(mb);
  EXPECT_GT(*mb, 0);
  auto gone = bridge::ps_tree_mb(999999999);
  // Both forms of "no sample" are accepted here, since a caller has to treat 0 like a missing
  // value.
  EXPECT_TRUE(!gone || *gone == 0);
}

TEST(MachineMemory, MeminfoAndMacReadings) {
  auto m = bridge::parse_meminfo("MemTotal:       16384000 kB\nMemFree:   2048000 kB\nBogus line\n");
  // Sizes in kB are divided by 1024: 2048000 gives 2000 and 16384000 gives 16000.
  EXPECT_DOUBLE_EQ(*m.free_mb, 2000.0);  // no MemAvailable: MemFree
  EXPECT_DOUBLE_EQ(*m.total_mb, 16000.0);
  auto a = bridge::parse_meminfo("MemTotal: 1024 kB\nMemFree: 10 kB\nMemAvailable: 512 kB\n");
  // MemAvailable wins over MemFree when both are there: 512 / 1024 = 0.5, not the 10 kB of
  // MemFree.
  EXPECT_DOUBLE_EQ(*a.free_mb, 0.5);

  // Without the page-size header 4096 is used; a failing sysctl leaves
  // the total unset and the pressure normal.
  auto mac = bridge::parse_mac("Pages free: 256.\nPages inactive: 256.\nPages speculative: 0.\n", std::nullopt, "4");
  // Free, inactive and speculative pages are added: (256 + 256 + 0) * 4096 bytes = 2 MB.
  EXPECT_DOUBLE_EQ(*mac.free_mb, 2.0);
  EXPECT_FALSE(mac.total_mb);
  // The pressure text is 4 here too, yet it gives "critical" only in the reading below, where the
  // memory size is known.
  EXPECT_EQ(mac.pressure, "normal");
  auto full = bridge::parse_mac("Mach (page size of 16384 bytes)\nPages free: 64.\n", "17179869184\n", "4\n");
  // The page size comes from the header: 64 * 16384 bytes = 1 MB. With the fallback of 4096 it
  // would be 0.25.
  EXPECT_DOUBLE_EQ(*full.free_mb, 1.0);
  EXPECT_DOUBLE_EQ(*full.total_mb, 16384.0);
  EXPECT_EQ(full.pressure, "critical");
}

// 1536.5 becomes 1536 and a fake 2.5 becomes 2, as ties go to the even number. A total of 0 is
// written as null. A usable fake value replaces the free memory and resets the pressure to normal;
// "abc" and "inf" leave both as measured, but the record is still marked fake.
TEST(MachineMemory, RecordRoundsHalfToEvenAndAppliesTheFakeValue) {
  bridge::MemReading m{1536.5, 0.0, "warn"};
  Json r = bridge::mem_record(m, "");
  EXPECT_EQ(core::json::dumps(r), R"({"free_mb": 1536, "total_mb": null, "pressure": "warn", "fake": false})");
  struct Case {
    const char* fake;
    Json free;
    const char* pressure;
  } cases[] = {{"512", 512, "normal"}, {" 0 ", 0, "normal"}, {"abc", 1536, "warn"},
               {"2.5", 2, "normal"}, {"inf", 1536, "warn"},  {"1e3", 1000, "normal"}};
  for (const auto& c : cases) {
    Json v = bridge::mem_record(m, c.fake);
    EXPECT_EQ(v["free_mb"], c.free) << c.fake;
    EXPECT_EQ(v["pressure"], c.pressure) << c.fake;
    EXPECT_EQ(v["fake"], true) << c.fake;
  }
  EXPECT_EQ(bridge::mem_record({std::nullopt, std::nullopt, "normal"}, "")["free_mb"], nullptr);
}

// The variable may hold a path instead of a number. Rewriting the file between two calls changes
// the answer, so its content must not be cached.
TEST(MachineMemory, FakeValueFromAFileIsReadOnEveryCall) {
  Folders f("fakefile");
  fs::path file = vekra_test::fresh_dir("fake") / "free";
  core::fs::write_atomic(file, "300\n");
  EnvVar fake("VEKRA_FAKE_FREE_MB", file.string());
  EXPECT_EQ(bridge::mem_system()["free_mb"], 300);
  EXPECT_TRUE(bridge::mem_system()["total_mb"].is_number());  // still measured
  core::fs::write_atomic(file, "900");
  EXPECT_EQ(bridge::mem_system()["free_mb"], 900);
}

// The reserve is a tenth of the total, cut to a whole number and held between 768 and 2048: 15999
// gives 1599, 4096 would give 409 and is raised, 32768 would give 3276 and is lowered. An unknown
// total and a total of 0 both give 819.
TEST(MemoryGovernor, Reserve) {
  struct Case {
    std::optional<long> total;
    int want;
  } cases[] = {{16384, 1638}, {16000, 1600}, {15999, 1599}, {4096, 768}, {32768, 2048}, {std::nullopt, 819}, {0, 819}};
  for (const auto& c : cases) EXPECT_EQ(bridge::mem_reserve(c.total), c.want) << c.total.value_or(-1);
}

// Replaces the whole history file; `extra` carries other top-level members that should stand
// beside "crawls".
void history(const Json& crawls, Json extra = Json::object()) {
  extra["crawls"] = crawls;
  core::fs::write_atomic(fs::path(bridge::ctx().DATA) / "memory.json", core::json::dumps(extra));
}

TEST(MemoryGovernor, EstimateFromTheNewestTenPeaksOfEachKind) {
  Folders f("estimate");
  EXPECT_EQ(core::json::dumps(bridge::mem_estimate()),
            R"({"off": 600, "on": 1800, "measured": {"off": 0, "on": 0}})");
  // An entry without "render" counts as "off". The results fit the largest peak times 1.15,
  // brought to a multiple of ten: 510 gives 586.5, then 590. For "on", 700 gives 805, which is
  // raised to 900.
  history(Json::array({{{"peak_mb", 420}, {"render", false}}, {{"peak_mb", 510}}, {{"peak_mb", 700}, {"render", true}}}));
  EXPECT_EQ(core::json::dumps(bridge::mem_estimate()),
            R"({"off": 590, "on": 900, "measured": {"off": 2, "on": 1}})");
  // Twelve entries: the large peak among the two oldest no longer counts;
  // a zero, null or missing peak takes a place with the value 0.
  Json list = Json::array({{{"peak_mb", 9000}}, {{"peak_mb", 9000}}});
  for (int i = 0; i < 9; ++i) list.push_back({{"peak_mb", 500}});
  list.push_back({{"peak_mb", nullptr}});
  history(list);
  EXPECT_EQ(bridge::mem_estimate()["off"], 580);
  EXPECT_EQ(bridge::mem_estimate()["measured"]["off"], 10);
  // One zero peak is enough to leave the 1800 used without any history; the lower bound of 900
  // applies instead.
  history(Json::array({{{"peak_mb", 0}, {"render", true}}}));
  EXPECT_EQ(bridge::mem_estimate()["on"], 900);
  history(Json::array({{{"peak_mb", 3000}}}));
  EXPECT_EQ(bridge::mem_estimate()["off"], 3450);
  core::fs::write_atomic(fs::path(bridge::ctx().DATA) / "memory.json", "{not json");
  EXPECT_EQ(bridge::mem_estimate()["off"], 600);
}

// The history starts with 30 entries, so keeping one more must push out "old-0", leave "old-1"
// first and preserve the unrelated "note" member.
TEST(MemoryGovernor, WatchWritesLiveSamplesAndKeepRecordsThePeakOnce) {
  Folders f("watch");
  EnvVar every("VEKRA_MEM_EVERY", "0.05");
  Json list = Json::array();
  for (int i = 0; i < 30; ++i) list.push_back({{"run", "old-" + std::to_string(i)}, {"peak_mb", 100}});
  history(list, {{"note", "kept"}});
  fs::path run = fs::path(bridge::ctx().RUNS) / "site-20240101-0101";
  fs::create_directories(run);
  bridge::memory_watch(run.string(), true);
  // The first sample comes from another thread, so the wait polls for its file, for about two
  // seconds at the most.
  for (int i = 0; i < 200 && !fs::exists(run / "memory.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Json live = core::json::load_file((run / "memory.json").string());
  EXPECT_EQ(live["render"], true);
  EXPECT_GT(live["now_mb"].get<long>(), 0);
  EXPECT_GE(live["peak_mb"].get<long>(), live["now_mb"].get<long>());
  bridge::memory_keep();
  EXPECT_EQ(bridge::memory_state().run, "");

  Json doc = core::json::load_file((fs::path(bridge::ctx().DATA) / "memory.json").string());
  EXPECT_EQ(doc["note"], "kept");
  ASSERT_EQ(doc["crawls"].size(), 30u);
  EXPECT_EQ(doc["crawls"][0]["run"], "old-1");  // the oldest dropped
  EXPECT_EQ(doc["crawls"][29]["run"], "site-20240101-0101");
  EXPECT_EQ(doc["crawls"][29]["render"], true);
  bridge::memory_keep();  // nothing watched: nothing more recorded
  EXPECT_EQ(core::json::load_file((fs::path(bridge::ctx().DATA) / "memory.json").string())["crawls"].size(), 30u);
}

}  // namespace
