// Deleting crawls and properties on fixture crawl folders: refusals, the
// trash names, a trash folder on another volume, the macOS Trash step over
// a fake machine, and a property's schedules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "app/bridge/schedule/word.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/app_state_test_support.h"
#include "core/json.h"
#include "core/time.h"
#include "tests/support/crawl_folders.h"
#include "vekra_paths/fake_host.h"

namespace {

using app_state_test::Folders;
using core::Json;
using vekra_test::Preset;
namespace fs = std::filesystem;

// Passed to all the preset calls here, so no fixture takes its time from the clock.
constexpr double T = 1716500000;

// Takes the host apart from the folder name because the two can differ: the folder
// site.test_8080-20240525-1126-ef56 goes with the host site.test:8080.
void done(const fs::path& runs, const std::string& name, const std::string& host) {
  vekra_test::preset(runs, name, Preset::Done, host, T);
}

TEST(CrawlDelete, RefusalsChangeNothing) {
  Folders f;
  done(f.runs, "a.test-20240524-1126-ab12", "a.test");
  vekra_test::preset(f.runs, "b.test-20240524-1126-cd34", Preset::Running, "b.test", T);
  // A folder without crawl.sqlite is no crawl: it must get the same answer as a name that does not
  // exist at all.
  fs::create_directories(f.runs / "half-20240524-1126-ef56");
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"", "no such crawl: "},
      {"..", "no such crawl: .."},
      {"half-20240524-1126-ef56", "no such crawl: half-20240524-1126-ef56"},
      {"gone-20240524-1126-0000", "no such crawl: gone-20240524-1126-0000"},
      {"b.test-20240524-1126-cd34", "this crawl is still running: stop it first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole objects are compared, so a refusal that also carried a member such as run or where
    // would fail.
    EXPECT_EQ(bridge::crawl_delete(c.name, {}), (Json{{"ok", false}, {"error", c.error}}));
  }
  EXPECT_TRUE(fs::exists(f.runs / "b.test-20240524-1126-cd34" / "crawl.sqlite"));
  // The trash folder must not even be created, so a deletion has to pass its checks before it
  // prepares the place to move to.
  EXPECT_FALSE(fs::exists(f.data / "trash"));
}

// Deletes a crawl of the same name twice. The second move would collide with the first if the
// trash kept the bare run name, so the two folders must end up with different names.
TEST(CrawlDelete, MovesIntoTheTrashFolderUnderDistinctNames) {
  Folders f;
  const std::string run = "a.test-20240524-1126-ab12";
  Json names = Json::array();
  for (int i = 0; i < 2; ++i) {
    done(f.runs, run, "a.test");
    // A name given as a path counts by its last component.
    Json a = bridge::crawl_delete("/anything/" + run, {});
    ASSERT_EQ(a["ok"], true) << a;
    EXPECT_EQ(a["run"], run);
    fs::path where = a["where"].get<std::string>();
    EXPECT_EQ(where.parent_path(), f.data / "trash");
    EXPECT_TRUE(fs::exists(where / "crawl.sqlite"));
    names.push_back(where.filename().string());
    // The next deletion of the same name comes in a later second.
    const double second = std::floor(core::time::now());
    while (std::floor(core::time::now()) == second) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_FALSE(fs::exists(f.runs / run));
}

// A rename can't cross file systems, so with the trash in /dev/shm the folder has to be copied
// there and then removed from the crawls folder. The test checks both halves: the contents that
// arrive and the source that goes.
TEST(CrawlDelete, ATrashFolderOnAnotherVolumeTakesTheWholeFolder) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  Folders f;
  // The process id keeps test programs running at the same time apart.
  const fs::path shm = fs::path("/dev/shm") / ("vekra-trash-" + std::to_string(::getpid()));
  fs::remove_all(shm);
  const std::string run = "a.test-20240524-1126-ab12";
  done(f.runs, run, "a.test");
  fs::create_directories(f.runs / run / "tickets");
  core::fs::write_atomic(f.runs / run / "tickets" / "t.md", "ticket");
  // A copy that followed links would walk the whole file system from here, so the link has to be
  // recreated as a link.
  fs::create_symlink("/", f.runs / run / "root-link");
  Json a = bridge::crawl_delete(run, {shm.string(), nullptr});
  ASSERT_EQ(a["ok"], true) << a;
  fs::path where = a["where"].get<std::string>();
  EXPECT_EQ(where.parent_path(), shm);
  EXPECT_EQ(core::fs::read_file(where / "tickets" / "t.md"), "ticket");
  EXPECT_TRUE(fs::is_symlink(where / "root-link")) << "a link stays a link";
  EXPECT_FALSE(fs::exists(f.runs / run));
  EXPECT_FALSE(fs::exists(f.data / "trash"));
  // An entry whose name starts with a dot fails the test, so a half-finished copy under a hidden
  // name can't stay behind unnoticed.
  for (const auto& e : fs::directory_iterator(shm)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  fs::remove_all(shm);
}

// Three ways through one deletion: the system Trash accepts, it declines and the data folder's
// trash takes over, or a folder is named and the system Trash is not asked at all.
TEST(CrawlDelete, OnMacTheSystemTrashComesFirstUnlessATrashFolderIsNamed) {
  Folders f;
  const std::string run = "a.test-20240524-1126-ab12";
  const std::string folder = (f.runs / run).string();
  struct Case {
    const char* name;
    bool takes;       // the Trash takes the folder
    const char* env;  // VEKRA_TRASH
    bool asked;
    const char* where;  // "the Trash", or "" for the trash folder
  } cases[] = {{"the Trash takes it", true, "", true, "the Trash"},
               {"the Trash says no", false, "", true, ""},
               {"a trash folder named", true, "named", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(f.runs / run);
    done(f.runs, run, "a.test");
    vekra_paths::FakeHost mac(vekra_paths::Os::Mac);
    // The fake machine has its own list of folders, while the crawl is a real folder on disk. Both
    // must know it, and the runner below removes it from both.
    mac.dirs.insert(folder);
    mac.runner = [&](const vekra_paths::FakeRun& r) {
      if (c.takes) {
        fs::remove_all(r.argv.back());
        mac.dirs.erase(r.argv.back());
      }
      // Accepting and declining both return 0 as the first member, so only the text ok or no tells
      // the deletion which one happened.
      return vekra_paths::Ran{0, c.takes ? "ok" : "no", "", false};
    };
    const std::string named = (f.data / "named").string();
    Json a = bridge::crawl_delete(run, {*c.env ? named : "", &mac});
    ASSERT_EQ(a["ok"], true) << a;
    ASSERT_EQ(mac.runs.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(mac.runs[0].argv[0], "/usr/bin/osascript");
      EXPECT_EQ(mac.runs[0].argv.back(), folder);
      EXPECT_EQ(mac.runs[0].timeout, 60);
    }
    if (*c.where) {
      EXPECT_EQ(a["where"], c.where);
    } else {
      EXPECT_EQ(fs::path(a["where"].get<std::string>()).parent_path(), *c.env ? fs::path(named) : f.data / "trash");
    }
    EXPECT_FALSE(fs::exists(f.runs / run));
  }
}

TEST(PropertyDelete, DeletesEveryCrawlOfTheHostAndItsSchedules) {
  Folders f;
  // The schedules left are saved without installing this machine's job.
  struct NoJob {
    NoJob() { setenv("VEKRA_NO_LAUNCHD", "1", 1); }
    // Runs when the test returns early from a failed ASSERT too, so the variable doesn't leak into
    // the tests that follow in this process.
    ~NoJob() { unsetenv("VEKRA_NO_LAUNCHD"); }
  } no_job;
  done(f.runs, "site.test-20240524-1126-ab12", "site.test");
  done(f.runs, "www.site.test-20240525-1126-cd34", "www.site.test");
  done(f.runs, "site.test_8080-20240525-1126-ef56", "site.test:8080");
  done(f.runs, "other.test-20240525-1126-0000", "other.test");
  core::fs::write_atomic(f.data / "schedules.json",
                         core::json::dumps_indent(Json::array({
                                                      {{"id", "s1"}, {"url", "https://www.site.test/"}},
                                                      {{"id", "s2"}, {"url", "https://other.test/"}},
                                                      {{"id", "s3"}, {"url", "http://SITE.test:80/blog"}},
                                                      {{"id", "s4"}, {"url", "https://site.test:8080/"}},
                                                  }),
                                                  1));

  Json a = bridge::property_delete("  WWW.Site.Test ", {}, bridge::schedule::schedules_file());
  EXPECT_EQ(a, (Json{{"ok", true}, {"error", ""}, {"host", "site.test"}, {"crawls", 2}, {"schedules", 2}}));
  EXPECT_TRUE(fs::exists(f.runs / "site.test_8080-20240525-1126-ef56")) << "another port is another property";
  EXPECT_TRUE(fs::exists(f.runs / "other.test-20240525-1126-0000"));
  Json left = core::json::parse(core::fs::read_file(f.data / "schedules.json"));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["id"], "s2");
  EXPECT_EQ(left[1]["id"], "s4");

  a = bridge::property_delete("site.test:8080", {}, bridge::schedule::schedules_file());
  EXPECT_EQ(a["crawls"], 1);
  EXPECT_EQ(a["schedules"], 1);
}

TEST(PropertyDelete, RefusalsQuoteTheHostAndDeleteNothing) {
  Folders f;
  done(f.runs, "site.test-20240524-1126-ab12", "site.test");
  vekra_test::preset(f.runs, "site.test-20240525-1126-cd34", Preset::Running, "site.test", T);
  // The host is quoted as typed, not in its folded form: an empty one leaves two spaces in a row,
  // and the next case keeps its blanks and capitals.
  EXPECT_EQ(bridge::property_delete("", {}, bridge::schedule::schedules_file()),
            (Json{{"ok", false}, {"error", "no crawl of  on this computer"}}));
  EXPECT_EQ(bridge::property_delete(" Nowhere.TEST ", {}, bridge::schedule::schedules_file()),
            (Json{{"ok", false}, {"error", "no crawl of  Nowhere.TEST  on this computer"}}));
  // One running crawl blocks the whole property, and the finished one must still be there
  // afterwards, so the check has to come before the first move.
  EXPECT_EQ(bridge::property_delete("site.test", {}, bridge::schedule::schedules_file()),
            (Json{{"ok", false}, {"error", "a crawl of site.test is running: stop it first"}}));
  EXPECT_TRUE(fs::exists(f.runs / "site.test-20240524-1126-ab12"));
}

// Schedules kept in memory, to see what the deletion asks of the store.
class MemorySchedules final : public bridge::Schedules {
 public:
  Json all = Json::array();
  std::vector<std::string> removed;
  Json list() override { return all; }
  void remove(const std::string& id) override { removed.push_back(id); }
};

TEST(PropertyDelete, AMoveThatFailsEndsTheDeletionBeforeTheSchedules) {
  Folders f;
  // The trash folder is a file, so the move fails with an error that ends
  // the deletion at once.
  done(f.runs, "site.test-20240524-1126-ab12", "site.test");
  core::fs::write_atomic(f.data / "trash", "a file, not a folder");
  MemorySchedules s;
  // This schedule matches the host, so it would be removed if the deletion got that far; an empty
  // removed list therefore shows that it stopped earlier.
  s.all = Json::array({{{"id", "x"}, {"url", "https://site.test/"}}});
  EXPECT_ANY_THROW(bridge::property_delete("site.test", {}, s));
  EXPECT_TRUE(s.removed.empty()) << "a failure that ends the deletion leaves the schedules";
}

TEST(PropertyDelete, EngineMovesTheCrawlsOfTwoFarmLikeCrawlsIntoTheTrash) {
  Folders f;
  done(f.runs, "site.test-20240524-1126-ab12", "site.test");
  done(f.runs, "site.test-20240525-0900-cd34", "site.test");
  auto r = f.engine({"crawldelete", "property", "site.test"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json a = core::json::parse(r.out);
  EXPECT_EQ(a["crawls"], 2);
  EXPECT_EQ(a["ok"], true);
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(f.data / "trash")) n += fs::exists(e.path() / "crawl.sqlite");
  EXPECT_EQ(n, 2u);
  // With no run name the word behaves as for an empty one. The refusal is an answer in the JSON,
  // so the exit code is still 0.
  r = f.engine({"crawldelete", "run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\": false, \"error\": \"no such crawl: \"}\n");
}

}  // namespace
