// The engine run as a user runs it: exit statuses, what goes to stdout and
// what goes to stderr.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/process.h"
#include "tests/support/test_env.h"

namespace {

// Starts the built engine as a child process, with the program path first and the given arguments
// after it, so the tests below see real exit statuses and both output streams instead of calling
// handlers directly.
core::process::Result engine(std::vector<std::string> args) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.timeout = 60;
  return core::process::run(o);
}

// Line ends at the close are stripped first; otherwise rfind would stop at the final one and
// return "". So "a\nb\n" is cut to "a\nb" and gives "b", and text without a line end comes back
// whole.
std::string last_line(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

}  // namespace

TEST(EngineProcess, UsageHelpAndRefusals) {
  auto none = engine({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("usage:"), std::string::npos);

  auto help = engine({"--help"});
  EXPECT_EQ(help.code, 0);
  // The space before each word keeps it from matching in the middle of a longer word.
  for (const char* w : {"sites", "crawl-data", "sharefile", "migrate", "international"})
    EXPECT_NE(help.out.find(std::string(" ") + w), std::string::npos) << w;

  auto tool = engine({"import", "AB", "f"});
  EXPECT_EQ(tool.code, 1);
  EXPECT_EQ(tool.out, "");
  EXPECT_EQ(tool.err, "not a tool name: AB\n");

  // The crawler IP-range lists answer with one status row per list, on one line.
  auto ranges = engine({"ranges", "status"});
  EXPECT_EQ(ranges.code, 0) << ranges.err;
  ASSERT_FALSE(ranges.out.empty());
  // The first line end must also be the last character, which proves the answer is a single, ended
  // line.
  EXPECT_EQ(ranges.out.find('\n'), ranges.out.size() - 1);
  EXPECT_EQ(core::json::parse(ranges.out)["lists"].size(), 12u);

  auto bad = engine({"crawl", "https://a.test/", "--order", "breadth"});
  EXPECT_EQ(bad.code, 2);
  // Only the last line counts, so text printed before the refusal does not matter.
  EXPECT_NE(last_line(bad.err).find("invalid choice"), std::string::npos) << bad.err;
}

TEST(EngineProcess, ChromeAnswersWhetherTheBrowserIsInstalled) {
  auto r = engine({"chrome"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The expected answer comes from the machine running the test, so it passes with or without a
  // browser; either program name is enough.
  bool have = core::process::which("chromium").has_value() || core::process::which("google-chrome").has_value();
  EXPECT_EQ(r.out, have ? "{\"installed\": true}\n" : "{\"installed\": false}\n");
}
