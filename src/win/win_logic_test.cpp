// The Windows branch's decisions.
#include "src/win/win_logic.h"

#include <gtest/gtest.h>

// Pins the pid limit at the 32-bit edge: 4294967295 is 2^32 - 1 and parses, while 4294967296 no
// longer fits and gives nullopt, as do a sign without digits and digits split by a blank.
TEST(Windows, TreeKillAndProcessNumbers) {
  EXPECT_EQ(shell::win::taskkill_argv(4242), (std::vector<std::string>{"taskkill", "/T", "/F", "/PID", "4242"}));
  EXPECT_EQ(shell::win::engine_creation_flags(), 0x08000000u);
  EXPECT_TRUE(shell::win::tree_kill_succeeded(true, 0));
  EXPECT_FALSE(shell::win::tree_kill_succeeded(true, 128));
  // An exit code of 0 counts for nothing when taskkill never started.
  EXPECT_FALSE(shell::win::tree_kill_succeeded(false, 0));
  struct Case {
    const char* text;
    std::optional<uint32_t> pid;
  } cases[] = {{"12", 12u}, {"+12", 12u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
               {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"1 2", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(shell::win::parse_pid_text(c.text), c.pid) << c.text;
}

TEST(Windows, MessagesOnlyFromTheAppOrigin) {
  using shell::win::message_allowed;
  EXPECT_TRUE(message_allowed("vekra://app/index.html", "main", "run_job"));
  EXPECT_FALSE(message_allowed("https://crawled.example/", "main", "run_job"));
  // The origin is right here; the refusal comes from the pet window asking for a command outside
  // its own.
  EXPECT_FALSE(message_allowed("vekra://app/pet.html", "pet", "run_job"));
  EXPECT_TRUE(message_allowed("vekra://app/pet.html", "pet", "pet_fit"));
}
