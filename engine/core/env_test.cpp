/*
 * Puts one variable into each case's state and checks both readings: an empty value is where get
 * and given differ, and surrounding spaces are kept. The variable is unset again at the end.
 */
#include "core/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Env, AnUnsetAnEmptyAndASetVariable) {
  const char* name = "VEKRA_ENV_TEST_VALUE";
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> get, given;
  } cases[] = {
      {nullptr, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {" x=1 ", " x=1 ", " x=1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) ::setenv(name, c.value, 1);
    else ::unsetenv(name);
    EXPECT_EQ(core::env::get(name), c.get);
    EXPECT_EQ(core::env::given(name), c.given);
  }
  ::unsetenv(name);
}

}  // namespace
