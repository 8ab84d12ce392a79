// The crawl-job words as the engine program answers them: what reaches the
// operation from the command line and standard input, and how a refusal or
// a missing module ends.
#include <gtest/gtest.h>

#include "app/bridge/orchestration/test_support.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/crawl_folders.h"

namespace {

using namespace orch_test;

// Runs one engine command to its end against the folders this test process uses: RUNS and DATA are
// handed over in the environment, so the child sees the crawl and log file the test has just
// written. `input` becomes its standard input.
core::process::Result engine(std::vector<std::string> args, const std::string& input = "") {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
  o.env["VEKRA_DATA"] = bridge::ctx().DATA;
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.stdin_data = input;
  o.timeout = 60;
  return core::process::run(o);
}

TEST(CrawlWords, AnswersAndRefusals) {
  Folders f("crawl-words");
  // A stored crawl with a start address but no pages, closed before any engine process opens it.
  // It exists, so its rows get past the "no such crawl" answers and reach each command's own
  // reply.
  vekra_test::CrawlFolder(bridge::ctx().RUNS, "site-20240101-0101").set("start", "https://site.test/").close();
  const std::string log = (fs::path(bridge::ctx().DATA) / "access.log").string();
  // One line without a user agent field, which is what the long refusal in the `logs` row
  // describes.
  core::fs::write_atomic(log, "1.2.3.4 - - [x] \"GET / HTTP/1.1\" 200 1\n");
  // Standard output must match `out` in full, while only the last line of standard error is
  // compared. An empty `err_tail` skips that check, so the "{not json" row tests just the exit
  // code and the empty output. Refusals come in two forms: `crawlctl` and `imgsample` answer with
  // a JSON error and code 0, the jobs with a sentence and code 1.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out;
    std::string err_tail;  // the last line of standard error ("" for none)
  } cases[] = {
      {{"running"}, "", 0, "[]\n", ""},
      {{"crawlctl", "exclude", "x/site-20240101-0101"}, "/tag/", 0, "{\"error\": \"this crawl is not running\"}\n", ""},
      {{"crawlctl", "exclude", "nothing"}, "/tag/", 0, "{\"error\": \"no such crawl\"}\n", ""},
      {{"imgsample", "get", "site-20240101-0101"}, "", 0, "", ""},
      {{"imgsample", "get"}, "", 0, "{\"error\": \"no such crawl\"}\n", ""},
      {{"xlsx", "drive", "site-20240101-0101"},
       "{\"to\": \"gdrive:me@x.test\"}",
       1,
       "",
       "me@x.test is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account."},
      {{"xlsx", "drive", "site-20240101-0101"}, "{not json", 1, "", ""},
      {{"xlsx", "drive", "site-20240101-0101"}, " \n", 1, "", "Connect Google in Settings, Connections first"},
      {{"import-preview", "/no/such.csv"}, "", 1, "", "no such file: /no/such.csv"},
      {{"botview", "nothing"}, "", 1, "", "no crawl named nothing in runs/"},
      {{"logs", "site-20240101-0101", log},
       "",
       1,
       "STEP 1/1 reading access.log and checking every bot address against its company's published list, on this "
       "computer only\n  no line of this file is in a log format Vekra reads (Apache or Nginx combined, W3C extended "
       "for IIS or CloudFront, an Amazon load balancer's, JSON or CSV with the address, time, URL, status and user "
       "agent): its lines are in the common format, which has no user agent, so no bot can be told; ask for the "
       "combined format\n",
       "vekra_logs stopped with exit code 1: no line of this file is in a log format Vekra reads (Apache or Nginx "
       "combined, W3C extended for IIS or CloudFront, an Amazon load balancer's, JSON or CSV with the address, time, "
       "URL, status and user agent): its lines are in the common format, which has no user agent, so no bot can be "
       "told; ask for the combined format"},
      {{"logs", "nothing", log}, "", 1, "", "no crawl named nothing in runs/"},
      {{"refetch", "site-20240101-0101"}, "", 1, "", "no URL to re-crawl"},
      {{"resume", "site-20240101-0101", "--agent", "robot"}, "", 1, "", "Unknown user agent: robot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::text::join(c.args, " "));
    auto r = engine(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // Only the row that names a crawl is matched by its beginning, with zero groups and pages;
    // `imgsample get` without a name has two arguments and is compared in full below.
    if (c.args[0] == "imgsample" && c.args.size() == 3) {
      EXPECT_EQ(r.out.rfind("{\"groups\": 0, \"pages\": 0, \"rows\": [{\"n\": 1, \"keep\": 0", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    if (!c.err_tail.empty()) {
      // The trailing newline has to go first, or the last line would be empty. With one line left,
      // rfind gives npos, and npos + 1 wraps to 0, so the whole text is compared.
      std::string err = core::text::rstrip(r.err);
      EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.err_tail) << r.err;
    }
  }
}

}  // namespace
