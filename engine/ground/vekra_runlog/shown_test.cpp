#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/test_env.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

TEST(Shown, TaggedLines) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"@URL\t200\ttext/html\t153\t4\t0\thttps://a.test/\tTitle", "URL 200 153 ms https://a.test/"},
      {"@URL\t", "URL "},
      {"@URL\t301\ttext/html\t\t1\t0\thttps://a.test/x", "URL 301 https://a.test/x"},
      {"@URL\t200\ttext/html\t12\t1", "URL 200 12 ms"},
      {"@URL 200", "@URL 200"},
      {"@Q\tqueued", std::nullopt},
      {"@Q queued", std::nullopt},
      {"@Qx", "@Qx"},
      {"@CHG\tx", std::nullopt},
      {"@CHG x", "@CHG x"},
      {"@GROWTH", std::nullopt},
      {"@CHK", std::nullopt},
      {"@ACCT\t1", std::nullopt},
      {"@DIFF", std::nullopt},
      {"@EXT\tx", std::nullopt},
      {"@EXT x", "@EXT x"},
      {"  @Q\tx", "  @Q\tx"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.in), c.want) << c.in;
}

// Collects what the tee hands over by reading the attached log back.
struct LoggedTee : ::testing::Test {
  RunLog log{"t", {}, "1", 1 << 20};
  std::filesystem::path dir = vekra_test::fresh_dir("tee");
  void SetUp() override { log.attach(dir.string()); }
  std::vector<std::string> lines() {
    auto all = tail((dir / "crawl.log").string());
    return std::vector<std::string>(all.begin() + 1, all.end());  // without the header
  }
};

TEST_F(LoggedTee, LinesAreHandedOverWhenTheirLineFeedArrives) {
  _Tee t(&log, nullptr, false);
  EXPECT_EQ(t.write("one\ntwo\nthr"), 11u);
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two"}));
  t.write("ee");
  t.flush();
  EXPECT_EQ(lines().size(), 2u) << "flush hands nothing over";
  t.write("\r\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two", "three"})) << "the log drops the CR";
}

TEST_F(LoggedTee, RealStreamGetsEverythingAndStandardErrorIsPrefixed) {
  std::FILE* real = std::tmpfile();
  _Tee t(&log, real, true);
  t.write("warn\n@Q\tx\n   \npart");
  std::fflush(real);
  std::rewind(real);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf, real);
  EXPECT_EQ(std::string(buf, n), "warn\n@Q\tx\n   \npart");
  EXPECT_EQ(lines(), (std::vector<std::string>{"stderr: warn", "stderr: @Q\tx", "   "}));
  std::fclose(real);
}

}  // namespace
}  // namespace vekra_runlog
