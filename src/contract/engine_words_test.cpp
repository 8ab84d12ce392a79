// The shell lets a page reach the engine through fixed word lists: the store
// allow-list (a word and one of its actions) and the job kinds. Each must be a
// word of the engine's command table that takes the call as the shell makes
// it, or a page's call passes the shell and then fails in the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bridge/dispatch/command_table.h"
#include "core/errors.h"
#include "src/core/words.h"

namespace {

// The engine parser's refusal of a command line, empty when it takes it.
std::string refusal(const std::vector<std::string>& words) {
  try {
    (void)bridge::dispatch::parse(words);
    return {};
  } catch (const core::UsageError& e) {
    return e.what();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("exit");
  }
}

}  // namespace

TEST(EngineWords, EveryStoreWordAndActionIsACommandLineTheEngineTakes) {
  size_t pairs = 0;
  for (const auto& w : shell::store_list()) {
    const std::string word(w.word);
    SCOPED_TRACE(word);
    const auto* entry = bridge::dispatch::find_word(word);
    ASSERT_NE(entry, nullptr) << "not a word of the engine";
    EXPECT_EQ(entry->kind, bridge::dispatch::WordKind::Answer);
    for (auto a : w.actions) {
      const std::string action(a);
      // The shell adds the page's argument only when it is not empty.
      std::string with = refusal({word, action, "x"}), without = refusal({word, action});
      EXPECT_TRUE(with.empty() || without.empty()) << action << "\n" << with << "\n" << without;
      ++pairs;
    }
  }
  EXPECT_EQ(shell::store_list().size(), shell::store_words());
  EXPECT_GT(pairs, shell::store_words());
  // The check itself tells a refused line from a taken one.
  EXPECT_FALSE(refusal({"no-such-word", "get"}).empty());
  EXPECT_FALSE(refusal({"prefs", "no-such-action"}).empty());
  EXPECT_TRUE(refusal({"prefs", "get"}).empty());
}

TEST(EngineWords, EveryJobKindIsAWordOfTheEngine) {
  for (auto k : shell::job_kinds()) {
    SCOPED_TRACE(std::string(k));
    EXPECT_NE(bridge::dispatch::find_word(std::string(k)), nullptr);
  }
}
