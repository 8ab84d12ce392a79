#include "app/bridge/base/names.h"

#include <gtest/gtest.h>

#include "app/bridge/base/base.h"

// A run name reaches the crawls folder of the context, its last component only.
TEST(RunNames, RunFolderIsInTheContextsCrawlsFolder) {
  EXPECT_EQ(bridge::run_folder("/elsewhere/r1").value_or(""), bridge::ctx().RUNS + "/r1");
  EXPECT_EQ(bridge::run_folder("C:\\crawls\\r2").value_or(""), bridge::ctx().RUNS + "/r2");
  EXPECT_FALSE(bridge::run_folder("x/..").has_value());
}
