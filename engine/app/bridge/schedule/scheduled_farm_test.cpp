// The scheduled run as the system job starts it: the real engine program,
// the farm's sample site, a data folder holding due schedules, and notices
// in a log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/base/names.h"
#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/timing.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace {

using core::Json;
namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using bridge::schedule::read_list;
using bridge::schedule::schedules_path;

// The sample site and the folders that a scheduled run works on. Both the run and the test use
// these paths, so a second run finds what the first one stored.
struct Site {
  farm::Farm site{vekra_test::fresh_dir("sched-farm-site")};
  fs::path data = vekra_test::fresh_dir("sched-farm-data");
  fs::path runs = vekra_test::fresh_dir("sched-farm-runs");
  // Built from `data`, so it has to be declared after it. It lies beside the schedules file and
  // ends in .log, apart from the .out files that the test looks for there.
  fs::path log = data / "notices.log";

  // Runs the engine to its end and gives back its exit code and both outputs. The folders and
  // settings go in through the child's environment, and that of the test program stays unchanged.
  core::process::Result scheduled() const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "scheduled", "--data", data.string()};
    // Goes first, so that the settings below win where the farm names the same variable.
    for (const auto& [k, v] : site.child_env()) o.env[k] = v;
    o.env["VEKRA_RUNS"] = runs.string();
    // An empty optional removes the variable from the child.
    o.env["VEKRA_DATA"] = std::nullopt;  // the run takes its data folder from --data
    o.env["VEKRA_SCHED_POLL"] = "0.2";
    o.env["VEKRA_NOTIFY_LOG"] = log.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_NO_CHAT"] = "1";
    o.env["VEKRA_DISK_STOP_BYTES"] = "0";
    o.env["VEKRA_MEM_EVERY"] = "-1";
    o.timeout = 600;
    o.new_group = true;
    return core::process::run(o);
  }
  // Gives the titles in the order of the log, one JSON object a line. A log that does not exist
  // yet gives an empty list, and the empty piece after the last line break is passed over.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    if (auto t = core::fs::try_read(log))
      for (const auto& l : core::text::split(*t, "\n"))
        if (!l.empty()) out.push_back(core::json::parse(l)["title"]);
    return out;
  }
};

// A record as the file holds it, with `next` at 0 so that it is due at once. `args` starts with
// the URL again, and "--max 4" keeps the crawl small. `notify` is on because the test reads the
// notices.
Json crawl(const std::string& id, const std::string& url) {
  return {{"id", id},        {"host", bridge::host_of(url)},
          {"url", url},      {"every", "daily"},
          {"time", "06:00"}, {"args", Json::array({url, "--max", "4"})},
          {"on", true},      {"notify", true},
          {"kind", "crawl"}, {"next", 0}};
}

// Four due records cover the outcomes of one run: a crawl that succeeds, a second one of the same
// site that has to wait, a record that cannot be run and a crawl that fails. The failures must not
// stop the others or change the exit code.
TEST(ScheduledFarm, DueCrawlsOfTheSampleSiteRunDetachedAndTheirOutcomesAreStored) {
  Site s;
  const std::string url = s.site.https_url("site.test");
  const std::string host = bridge::host_of(url);
  // A crawl that ends without a result line: its command line is refused.
  Json bad = crawl("refused", "http://127.0.0.1:9/");
  // "many" is no number, so the command line is refused and nothing has to listen at that address.
  bad["args"] = Json::array({"http://127.0.0.1:9/", "--max", "many"});
  bridge::schedule::write_list(
      schedules_path(s.data.string()),
      Json::array({crawl("first", url), crawl("twin", s.site.https_url("www.site.test")),
                   Json{{"host", "nobody.test"}, {"every", "daily"}},  // a malformed record: no id, no URL
                   bad}));
  auto r = s.scheduled();
  // An ASSERT, since what follows reads the results that a failed run would not have stored.
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The run's lines (for the scheduler log), and no answer of a word.
  EXPECT_NE(r.out.find(" scheduled crawl first of " + url), std::string::npos) << r.out;
  // An answer would be a line of JSON, so no line after the first may begin with a brace.
  EXPECT_EQ(r.out.find("\n{"), std::string::npos) << r.out;
  // Splitting at a text that occurs once gives two pieces. The malformed record stays due
  // throughout the run, yet it is reported a single time.
  EXPECT_EQ(core::text::split(r.out, "a due schedule has no id").size(), 2u) << "said once a run: " << r.out;

  const Json list = read_list(schedules_path(s.data.string()));
  // The malformed record stays in the file and the order is kept, so the indexes below match the
  // list written above.
  ASSERT_EQ(list.size(), 4u);
  const Json& first = list[0];
  ASSERT_EQ(first["last"]["ok"], true) << first.dump();
  const std::string run = first["last"]["run"];
  EXPECT_TRUE(fs::is_directory(s.runs / run));
  EXPECT_GT(first["last"]["urls"].get<long long>(), 0);
  EXPECT_TRUE(first["last"]["flags"].is_number());
  // The stored 0 has been replaced by the next occurrence of the rule, which is what keeps the
  // second run below from crawling again.
  EXPECT_EQ(first["next"], bridge::schedule::next_time(first)) << "06:00 next";
  EXPECT_FALSE(first.contains("waiting"));
  // The crawl knew it was started by the scheduler.
  const std::string crawl_log = core::fs::read_file(s.runs / run / "crawl.log");
  EXPECT_NE(crawl_log.find(" crawl started by scheduler "), std::string::npos) << crawl_log.substr(0, 400);

  // The same site with its www name waited for the first, then ran.
  EXPECT_EQ(list[1]["last"]["ok"], true);
  // The two URLs differ by the www name and still count as one site, so the second crawl finds the
  // first as its predecessor.
  EXPECT_EQ(list[1]["last"]["compared_with"], run) << "compared with the crawl before it";
  EXPECT_FALSE(list[2].contains("last"));
  EXPECT_EQ(list[3]["last"]["ok"], false);
  // The error that the refused crawl printed ends up in the record, so the reason can be read
  // there after its output file is gone.
  EXPECT_NE(list[3]["last"].value("error", "").find("argument --max"), std::string::npos) << list[3].dump();
  for (const auto& e : fs::directory_iterator(s.data))
    EXPECT_NE(e.path().extension(), ".out") << "output files are gone once their outcome is stored";

  // Read after the run has ended, so the log is complete. The checks look for a title anywhere in
  // it and do not depend on the order of the notices.
  const auto t = s.titles();
  auto has = [&](const std::string& title) { return std::find(t.begin(), t.end(), title) != t.end(); };
  EXPECT_TRUE(has("Scheduled crawl of " + host + " started"));
  EXPECT_TRUE(has("Scheduled crawl of " + host + " finished"));
  EXPECT_TRUE(has("Scheduled crawl of " + host + " waits"));
  EXPECT_TRUE(has("Scheduled crawl of 127.0.0.1:9 failed"));

  // Nothing is due any more: a second run leaves the file alone.
  const auto before = fs::last_write_time(schedules_path(s.data.string()));
  // The three records that can run now have a `next` in the future. The malformed one is still
  // there, and it must not cause a write either.
  r = s.scheduled();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::last_write_time(schedules_path(s.data.string())), before);
}

// The words as the interface calls them, in an engine process each.
TEST(ScheduleWords, NotifyScheduleAndIssuediffAnswerFromTheEngine) {
  const fs::path dir = vekra_test::fresh_dir("sched-words");
  const fs::path log = dir / "n.log";
  // Starts a new engine process for the words given, with `in` on its standard input. The words
  // therefore share nothing but the folders and the log.
  auto engine = [&](std::vector<std::string> args, const std::string& in,
                    std::map<std::string, std::optional<std::string>> env = {}) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.stdin_data = in;
    // Removed before the case's own variables are applied, so that the self-test case can set it
    // again. The variables after the loop are fixed: a case cannot point the engine at another
    // folder or log, or have it install a job.
    o.env["VEKRA_SELFTEST"] = std::nullopt;
    for (const auto& [k, v] : env) o.env[k] = v;
    o.env["VEKRA_DATA"] = (dir / "data").string();
    o.env["VEKRA_RUNS"] = (dir / "runs").string();
    o.env["VEKRA_NOTIFY_LOG"] = log.string();
    o.env["VEKRA_NO_LAUNCHD"] = "1";
    o.timeout = 60;
    return core::process::run(o);
  };
  // Gives the exact exit code and both outputs. A refusal exits with 1, leaves the standard output
  // empty and prints the bare message as one line on the error output.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    std::map<std::string, std::optional<std::string>> env;
    int code;
    std::string out, err;
  } cases[] = {
      {"a notice", {"notify", "x"}, R"({"title":"Done","text":"3 pages"})", {}, 0, "{\"ok\": true}\n", ""},
      {"no title, a sound in lower case",
       {"notify", "x"},
       R"({"title":"","sound":"ping"})",
       {},
       0,
       "{\"ok\": true}\n",
       ""},
      {"self-test mode",
       {"notify", "x"},
       R"({"title":"Hidden"})",
       {{"VEKRA_SELFTEST", "1"}},
       0,
       "{\"ok\": true}\n",
       ""},
      {"a refused put",
       {"schedule", "put"},
       R"({"every":"daily","time":"6","url":"http://a.test/"})",
       {},
       1,
       "",
       "choose a time, for example 06:00\n"},
      {"a put with no time of day",
       {"schedule", "put"},
       R"({"every":"daily","time":"25:00","url":"http://a.test/"})",
       {},
       1,
       "",
       "choose a time of day from 00:00 to 23:59, for example 06:00\n"},
      {"no such schedule", {"schedule", "run", "nope"}, "", {}, 1, "", "no such schedule\n"},
      {"no earlier crawl",
       {"issuediff", "x", "a\tb\tc"},
       "",
       {},
       0,
       "{\"compared_with\": \"b\", \"known\": false}\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = engine(c.args, c.in, c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Three cases send a notice and all are answered with ok, but one line is in the log: the notice
  // with an empty title and the one in self-test mode leave none.
  EXPECT_EQ(core::fs::read_file(log), "{\"title\": \"Done\", \"text\": \"3 pages\"}\n") << "one notice was shown";
}

}  // namespace
