#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/errors.h"
#include "core/fs.h"
#include "core/regex.h"
#include "core/text.h"
#include "tests/support/test_env.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> log_lines(const fs::path& dir, const char* name = "crawl.log") {
  return tail((dir / name).string(), 100000, 1 << 30);
}

struct Env {
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~Env() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Header, ShapeVersionAndWhoStarted) {
  Env a("VEKRA_STARTED_BY", nullptr), b("VEKRA_ONLINE", nullptr);
  RunLog log("crawl", {"https://site.test/", "--max", "10"}, "");
  const core::regex::Regex shape(
      "=== \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d crawl started by window \xC2\xB7 Vekra unknown "
      "\xC2\xB7 GCC [^\u00b7]+ \xC2\xB7 Linux [^ ]+ \xC2\xB7 https://site.test/ --max 10");
  std::string h = log.header();
  EXPECT_TRUE(shape.fullmatch(h)) << h;
  EXPECT_NE(RunLog("crawl", {}, "2.1").header().find(" Vekra 2.1 "), std::string::npos);

  struct Case {
    const char* by;
    const char* online;
    std::string want;
  };
  const Case cases[] = {
      {nullptr, "1", " started by Vekra Online "},
      {"", "1", " started by Vekra Online "},
      {nullptr, "true", " started by window "},
      {"schedule", "1", " started by schedule "},
  };
  for (const auto& c : cases) {
    Env x("VEKRA_STARTED_BY", c.by), y("VEKRA_ONLINE", c.online);
    EXPECT_NE(RunLog("crawl", {}).header().find(c.want), std::string::npos) << c.want;
  }
}

TEST(Header, CommandLineIsQuotedMaskedThenCut) {
  RunLog quoted("crawl", {"https://site.test/a b", "it's", "", "--x=1"});
  std::string h = quoted.header();
  EXPECT_EQ(h.substr(h.rfind(" \xC2\xB7 ") + 4), "'https://site.test/a b' 'it'\"'\"'s' '' --x=1");
  EXPECT_EQ(crawl_args(h + "\n"), (std::vector<std::string>{"https://site.test/a b", "it's", "", "--x=1"}));

  // 700 characters: masked first, then cut, so the marker may be cut short.
  std::vector<std::string> argv = {std::string(588, 'a'), "password=" + std::string(111, 'p')};
  std::string cut = RunLog("crawl", argv).header();
  EXPECT_EQ(cut.substr(cut.rfind(" \xC2\xB7 ") + 4), std::string(588, 'a') + " password=[m");
  // The cut counts code points, not bytes.
  std::string wide;
  for (int i = 0; i < 700; ++i) wide += "\xC3\xA9";
  std::string h2 = RunLog("crawl", {wide}).header();
  std::string cmdline = h2.substr(h2.rfind(" \xC2\xB7 ") + 4);
  EXPECT_EQ(core::text::length(cmdline), 600u);
  EXPECT_EQ(cmdline.size(), 1u + 599u * 2);
}

TEST(Header, ReaderToleratesMaskedAndCutHeaders) {
  const std::string dot = " \xC2\xB7 ";
  std::string log = "noise\n=== 2026-01-01T00:00:00+00:00 crawl started by window" + dot + "Vekra 1" + dot + "r" +
                    dot + "Linux 6" + dot + "https://u:[masked]@site.test/ 'Authorization: [masked]\n"
                    "=== later crawl started by window" + dot + "other\n";
  EXPECT_EQ(crawl_args(log),
            (std::vector<std::string>{"https://u:[masked]@site.test/", "Authorization: [masked]"}));
  EXPECT_EQ(split_args("a 'b c"), (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(split_args("a \"b \\\" c"), (std::vector<std::string>{"a", "b \" c"}));
  EXPECT_EQ(split_args("x\\"), (std::vector<std::string>{"x\\"}));
  EXPECT_EQ(crawl_args("=== x check started by y\n"), std::nullopt);
}

TEST(RunLog, WaitingLinesFollowTheHeaderInOrder) {
  RunLog log("crawl", {"a"}, "1", 1 << 20);
  for (int i = 0; i <= 5000; ++i) log.line("line " + std::to_string(i));
  log.note("a note");
  log.attach("");
  fs::path base = vekra_test::fresh_dir("rl");
  std::ofstream(base / "file") << "x";
  log.attach((base / "file" / "run").string());  // cannot be created
  EXPECT_EQ(log.path(), "");
  fs::path dir = base / "new" / "run";
  log.attach(dir.string());
  log.attach(dir.string());  // twice: harmless
  log.line("after");
  auto lines = log_lines(dir);
  ASSERT_EQ(lines.size(), 1u + 5000u + 2u);
  EXPECT_EQ(lines[0], log.header());
  EXPECT_EQ(lines[1], "line 1") << "the first of 5001 waiting lines is gone";
  EXPECT_EQ(lines[5000], "line 5000");
  EXPECT_EQ(lines[5001], "a note");
  EXPECT_EQ(lines[5002], "after");
}

TEST(RunLog, WhatIsLoggedOfEachStream) {
  RunLog log("crawl", {}, "1", 1 << 20);
  fs::path dir = vekra_test::fresh_dir("rl");
  log.attach(dir.string());
  log.line("   ");
  log.line("\r\r");
  log.line("@Q\tx");
  log.line("@URL\t200\tt\t5\t0\t0\thttps://a.test/");
  log.line("   ", true);
  log.line("\r\r", true);
  log.line("@Q\tx\r", true);
  log.line("Cookie: abc", true);
  log.note("");
  auto lines = log_lines(dir);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"URL 200 5 ms https://a.test/", "   ", "", "stderr: @Q\tx",
                                      "stderr: Cookie: [masked]", ""}));
}

TEST(RunLog, ExistingLogIsAppendedAndCounts) {
  fs::path dir = vekra_test::fresh_dir("rl");
  std::ofstream(dir / "crawl.log") << std::string(99, 'o') << "\n";
  RunLog probe("crawl", {}, "1");
  const long long header = static_cast<long long>(probe.header().size()) + 1;
  RunLog log("crawl", {}, "1", 100 + header + 5);
  log.attach(dir.string());
  log.note("abcd");  // exactly at the cap
  EXPECT_FALSE(fs::exists(dir / "crawl.log.1"));
  log.note("e");
  ASSERT_TRUE(fs::exists(dir / "crawl.log.1"));
  auto old = log_lines(dir, "crawl.log.1");
  ASSERT_EQ(old.size(), 3u);
  EXPECT_EQ(old[0], std::string(99, 'o'));
  EXPECT_EQ(old[2], "abcd");
}

TEST(RunLog, RotationAtTheCapReplacesTheOlderGeneration) {
  fs::path dir = vekra_test::fresh_dir("rl");
  RunLog probe("crawl", {}, "1");
  const long long header = static_cast<long long>(probe.header().size()) + 1;
  RunLog log("crawl", {}, "1", header + 11);
  log.attach(dir.string());
  log.note("0123456789");  // header + 11 == cap: no rotation
  EXPECT_FALSE(fs::exists(dir / "crawl.log.1"));
  log.note("x");  // one byte past
  auto now = log_lines(dir);
  ASSERT_EQ(now.size(), 2u);
  const core::regex::Regex notice(
      "=== \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d the log went past 0 MB: the lines before are "
      "in crawl\\.log\\.1");
  EXPECT_TRUE(notice.fullmatch(now[0])) << now[0];
  EXPECT_EQ(now[1], "x");
  EXPECT_EQ(log_lines(dir, "crawl.log.1").back(), "0123456789");

  // A record longer than the cap is written whole after a rotation; the
  // next record rotates again, replacing the first older generation.
  std::string big(static_cast<size_t>(header) + 50, 'B');
  log.note(big);
  EXPECT_EQ(log_lines(dir).back(), big);
  EXPECT_EQ(log_lines(dir, "crawl.log.1").back(), "x");
  log.note("y");
  EXPECT_EQ(log_lines(dir, "crawl.log.1").back(), big);
  EXPECT_EQ(log_lines(dir).back(), "y");
}

TEST(RunLog, NoticeShowsWholeMebibytes) {
  fs::path dir = vekra_test::fresh_dir("rl");
  RunLog log("crawl", {}, "1", 1500000);
  log.attach(dir.string());
  log.note(std::string(1500000, 'z'));
  EXPECT_NE(log_lines(dir)[0].find(" went past 1 MB: "), std::string::npos);
}

TEST(RunLog, Endings) {
  fs::path dir = vekra_test::fresh_dir("rl");
  RunLog log("crawl", {}, "1", 1 << 20);
  log.attach(dir.string());
  log.failed(core::ExitRequest(std::nullopt, 0));
  log.failed(core::ExitRequest(std::nullopt, 2));
  log.failed(core::ExitRequest(std::string("the site refused the crawl")));
  log.failed(Interrupted());
  try {
    try {
      throw std::runtime_error("store failed");
    } catch (...) {
      std::throw_with_nested(core::Error("OSError", "cannot save token=abcdef1234 \n"));
    }
  } catch (...) {
    log.failed(std::current_exception());
  }
  std::string text = core::fs::read_file(dir / "crawl.log");
  std::string body = text.substr(text.find('\n') + 1);
  EXPECT_EQ(body,
            "=== stopped: 2\n=== stopped: the site refused the crawl\n=== interrupted\n"
            "=== crashed:\nfailure in crawl\nRuntimeError: store failed\nwhich led to:\n"
            "OSError: cannot save token=[masked]\n");
}

TEST(Tail, LastLinesFromTheEnd) {
  fs::path dir = vekra_test::fresh_dir("tail");
  EXPECT_TRUE(tail((dir / "missing").string()).empty());
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "l" + std::to_string(i) + "\n";
  std::ofstream(dir / "ten") << ten;
  EXPECT_EQ(tail((dir / "ten").string()).size(), 10u);
  EXPECT_EQ(tail((dir / "ten").string(), 2), (std::vector<std::string>{"l8", "l9"}));
  EXPECT_EQ(tail((dir / "ten").string(), 500, 8), (std::vector<std::string>{"7", "l8", "l9"}));
  std::ofstream(dir / "mixed", std::ios::binary) << "a\xffz\r\nb\rc\x0b" "d\xE2\x80\xA8" "e";
  EXPECT_EQ(tail((dir / "mixed").string()),
            (std::vector<std::string>{"a\xEF\xBF\xBDz", "b", "c", "d", "e"}));
  std::ofstream(dir / "cut", std::ios::binary) << "\xC3\xA9x\n";
  EXPECT_EQ(tail((dir / "cut").string(), 500, 3), (std::vector<std::string>{"\xEF\xBF\xBDx"}));
}

}  // namespace
}  // namespace vekra_runlog
