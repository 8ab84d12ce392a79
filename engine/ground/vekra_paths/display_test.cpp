/*
 * Checks fmt_time for its four kinds of input (broken-down time, calendar date, seconds, number
 * sequence) and the configuration path on each platform. Expected texts with month or weekday
 * names rely on the C locale.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "vekra_paths/fake_host.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

TEST(FmtTime, UnpaddedForms) {
  const DateTime t{2025, 3, 5, 15, 7, 9};
  EXPECT_EQ(fmt_time(t, "%b %-d, %Y, %-I:%M %p"), "Mar 5, 2025, 3:07 PM");
  EXPECT_EQ(fmt_time(t, "%B %-d, %Y"), "March 5, 2025");
  EXPECT_EQ(fmt_time(t, "%-H:%M"), "15:07");
  // Day 64 is 31 + 28 + 5, padded to three digits; the doubled percent sign must come out as one,
  // with the Y left as text.
  EXPECT_EQ(fmt_time(t, "%A %j %%Y"), "Wednesday 064 %Y");
  EXPECT_EQ(fmt_time(DateTime{2025, 3, 5, 0, 30, 0}, "%-I:%M %p"), "12:30 AM");
  EXPECT_EQ(fmt_time(DateTime{2025, 3, 5, 12, 5, 0}, "%-I:%-M"), "12:5");
  EXPECT_EQ(fmt_time(t, "plain"), "plain");
  // An empty result must come back as such and not be mistaken for a buffer that is too small.
  EXPECT_EQ(fmt_time(t, ""), "");
}

TEST(FmtTime, CalendarDateReplacesOnlyDayAndMonth) {
  EXPECT_EQ(fmt_time(Date{2025, 3, 5}, "%-d/%-m"), "5/3");
  // A date has no time of day, so the ordinary time forms print midnight.
  EXPECT_EQ(fmt_time(Date{2025, 3, 5}, "%d %H:%M"), "05 00:00");
}

TEST(FmtTime, NumbersAreLocalAndZoneless) {
  const double t = 1741208829.75;
  time_t secs = 1741208829;
  std::tm tm{};
  localtime_r(&secs, &tm);
  DateTime local{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  const char* pattern = "%Y-%m-%d %-I:%M:%S %p|%Z|%z|";
  // The expected text is made from localtime_r, so the test holds in any time zone; the .75 second
  // is dropped.
  EXPECT_EQ(fmt_time(t, pattern), fmt_time(local, pattern));
  EXPECT_EQ(fmt_time(local, "%Z%z"), "");
}

TEST(FmtTime, SequencesUseTheirFirstSixItems) {
  // The last three items must have no effect.
  std::vector<long long> nine = {2025, 3, 5, 15, 7, 9, 2, 64, 0};
  EXPECT_EQ(fmt_time(nine, "%c %-I"), fmt_time(DateTime{2025, 3, 5, 15, 7, 9}, "%c %-I"));
  EXPECT_EQ(fmt_time(std::vector<long long>{2025, 3, 5}, "%H:%M %-d"), "00:00 5");
  EXPECT_THROW(fmt_time(std::vector<long long>{2025, 3}, "%Y"), std::invalid_argument);
  // 2025 is no leap year, so the 29th is refused.
  EXPECT_THROW(fmt_time(std::vector<long long>{2025, 2, 29}, "%Y"), std::invalid_argument);
  EXPECT_THROW(fmt_time(DateTime{2025, 13, 1}, "%Y"), std::invalid_argument);
  EXPECT_THROW(fmt_time(DateTime{2025, 1, 1, 24}, "%Y"), std::invalid_argument);
}

TEST(ClaudeConfigPath, EachPlatform) {
  FakeHost win(Os::Windows);
  // Set but empty must act like unset and lead to the folder under the home directory.
  win.setenv("APPDATA", "");
  EXPECT_EQ(claude_config_path(win), "C:\\Users\\u\\AppData\\Roaming\\Claude\\claude_desktop_config.json");
  win.setenv("APPDATA", "D:\\R");
  EXPECT_EQ(claude_config_path(win), "D:\\R\\Claude\\claude_desktop_config.json");
  FakeHost lin(Os::Linux);
  EXPECT_EQ(claude_config_path(lin), "/home/u/.config/Claude/claude_desktop_config.json");
  lin.setenv("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(claude_config_path(lin), "/cfg/Claude/claude_desktop_config.json");
  FakeHost mac(Os::Mac);
  EXPECT_EQ(claude_config_path(mac), "/Users/u/Library/Application Support/Claude/claude_desktop_config.json");
}

}  // namespace
}  // namespace vekra_paths
