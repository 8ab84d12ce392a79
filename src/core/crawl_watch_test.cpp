// The watch on the crawls folder: a crawl's job record appearing, its
// process ending, a new crawl folder, and looks that see no change.
#include "src/core/crawl_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fs.h"
#include "core/json.h"
#include "src/core/test_support.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

// A child process that waits until the test ends it (a crawl's job).
struct Child {
  pid_t pid = -1;
  Child() {
    pid = ::fork();
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  void end() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ~Child() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) end();
  }
};

void job_record(const fs::path& run, pid_t pid, const std::string& by) {
  fs::create_directories(run);
  core::fs::write_atomic((run / "job.json").string(),
                         core::json::dumps(Json{{"pid", pid}, {"pgid", pid}, {"by", by}, {"kind", "crawl"}}));
}

Json last_payload(shell_test::Recorder& r) {
  auto ev = r.events();
  return ev.empty() ? Json() : ev.back().payload;
}

}  // namespace

TEST(CrawlWatch, EveryCrawlsStartAndEndWhoeverRanIt) {
  const fs::path runs = vekra_test::fresh_dir("crawl_watch") / "runs";
  fs::create_directories(runs / "old.test-20270101-0900");
  shell_test::Recorder sink;
  shell::CrawlWatch watch(runs.string(), sink);
  EXPECT_FALSE(watch.look());  // the first look takes note
  EXPECT_FALSE(watch.look());

  // A crawl started in a terminal: its folder and job record appear.
  Child terminal;
  const fs::path run = runs / "site.test-20270103-0600";
  job_record(run, terminal.pid, "cli");
  EXPECT_TRUE(watch.look());
  EXPECT_EQ(last_payload(sink), (Json{{"running", Json::array({"site.test-20270103-0600"})}}));
  EXPECT_FALSE(watch.look());  // nothing moved: nothing said

  // A scheduled crawl of another site starts beside it.
  Child scheduled;
  job_record(runs / "other.test-20270103-0601", scheduled.pid, "scheduler");
  EXPECT_TRUE(watch.look());
  EXPECT_EQ(last_payload(sink),
            (Json{{"running", Json::array({"other.test-20270103-0601", "site.test-20270103-0600"})}}));

  // The terminal's crawl ends (its record stays, as a killed job's does).
  terminal.end();
  EXPECT_TRUE(watch.look());
  EXPECT_EQ(last_payload(sink), (Json{{"running", Json::array({"other.test-20270103-0601"})}}));
  // The scheduled one ends and its record goes.
  scheduled.end();
  fs::remove(runs / "other.test-20270103-0601" / "job.json");
  EXPECT_TRUE(watch.look());
  EXPECT_EQ(last_payload(sink), (Json{{"running", Json::array()}}));
  EXPECT_EQ(sink.count("crawls-changed"), 4u);

  // A crawls folder that is not there looks empty, and its making is seen.
  shell_test::Recorder none;
  shell::CrawlWatch later((runs.parent_path() / "none").string(), none);
  EXPECT_FALSE(later.look());
  fs::create_directories(runs.parent_path() / "none" / "new.test-20270103-0602");
  EXPECT_TRUE(later.look());
}
