// End to end: a small command starts the run log as the engine's command
// entry does, prints through core::out with a small VEKRA_RUNLOG_CAP, and
// ends in each way a run can end.
#include <gtest/gtest.h>

#include <csignal>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/test_env.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

namespace fs = std::filesystem;

struct Probe {
  core::process::Result result;
  std::string log, older;
};

Probe run_probe(const std::string& ending, const std::string& lines = "120") {
  fs::path run = vekra_test::fresh_dir("probe") / "runs" / "site.test";
  core::process::Options o;
  o.argv = {VEKRA_RUNLOG_PROBE, run.string(), lines, ending, "https://site.test/?token=abcdef123456",
            "--note", "two words"};
  o.env["VEKRA_RUNLOG_CAP"] = "3000";
  o.env["VEKRA_STARTED_BY"] = "the test";
  o.timeout = 30;
  Probe p;
  p.result = core::process::run(o);
  p.log = core::fs::try_read(run / "crawl.log").value_or("");
  p.older = core::fs::try_read(run / "crawl.log.1").value_or("");
  return p;
}

std::vector<std::string> lines_of(const std::string& s) { return core::text::splitlines(s); }

TEST(ProbeRun, HeaderMaskedSecretsRotationAndStop) {
  Probe p = run_probe("exit2");
  EXPECT_EQ(p.result.code, 2);
  // Standard output itself is not masked: the log is.
  EXPECT_NE(p.result.out.find("hunter2pass"), std::string::npos);

  ASSERT_FALSE(p.older.empty()) << "the log went past its cap";
  auto older = lines_of(p.older);
  EXPECT_EQ(older[0].substr(0, 4), "=== ");
  EXPECT_NE(older[0].find(" crawl started by the test \xC2\xB7 Vekra 0.1.0 \xC2\xB7 "), std::string::npos);
  EXPECT_EQ(crawl_args(p.older).value_or(std::vector<std::string>{}).at(3), "https://site.test/?token=[masked]");
  EXPECT_EQ(crawl_args(p.older)->back(), "two words");
  EXPECT_EQ(older[1], "waiting before attach: https://crawler:[masked]@site.test/login");
  EXPECT_EQ(older[2], "Authorization: [masked]");
  EXPECT_EQ(older[3], "  fetch https://site.test/search?q=shoes&api_key=[masked]&page=2");
  EXPECT_EQ(older[4], "URL 200 900 ms https://site.test/");
  EXPECT_EQ(older[5], "stderr: warning: slow host");
  EXPECT_EQ(older[6], "STEP 1/120 crawling page 0");
  for (const std::string& text : {p.log, p.older}) {
    for (const char* secret : {"hunter2pass", "abcdefghijklmnop", "SECRETKEY123", "abcdef123456", "@Q"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_LE(text.size(), 3000u);
  }

  auto now = lines_of(p.log);
  ASSERT_GE(now.size(), 2u);
  EXPECT_NE(now[0].find(" the log went past 0 MB: the lines before are in crawl.log.1"), std::string::npos);
  EXPECT_EQ(now.back(), "=== stopped: 2");
  EXPECT_EQ(now[now.size() - 2], "STEP 120/120 crawling page 119");
}

TEST(ProbeRun, InterruptAndCrashStillEndTheLog) {
  Probe i = run_probe("interrupt", "3");
  EXPECT_EQ(i.result.code, -SIGINT);
  EXPECT_EQ(lines_of(i.log).back(), "=== interrupted");

  Probe c = run_probe("crash", "3");
  EXPECT_EQ(c.result.code, -SIGSEGV);
  auto crash = lines_of(c.log);
  auto at = std::find(crash.begin(), crash.end(), "=== crashed:");
  ASSERT_NE(at, crash.end()) << c.log;
  EXPECT_EQ(*(at - 1), "STEP 3/3 crawling page 2");
  EXPECT_EQ(crash.back(), "FatalSignal: SIGSEGV (invalid memory access)");

  Probe d = run_probe("done", "3");
  EXPECT_EQ(d.result.code, 0);
  EXPECT_EQ(lines_of(d.log).back(), "=== done");
  EXPECT_TRUE(d.older.empty());
}

}  // namespace
}  // namespace vekra_runlog
