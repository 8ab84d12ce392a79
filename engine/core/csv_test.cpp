#include "core/csv.h"

#include <gtest/gtest.h>

namespace {

TEST(Csv, QuotesOnlyTheCellsThatNeedIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},        {"", ""},
      {"a,b", "\"a,b\""},        {"say \"x\"", "\"say \"\"x\"\"\""},
      {"cr\rhere", "\"cr\rhere\""}, {"two\nlines", "\"two\nlines\""},
      {"caf\xC3\xA9 *bold*", "caf\xC3\xA9 *bold*"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(core::csv::field(in), want) << in;
}

TEST(Csv, RowsEndWithCrLfAndKeepInnerLineFeeds) {
  EXPECT_EQ(core::csv::row({"a", "b,c", "d\ne"}), "a,\"b,c\",\"d\ne\"\r\n");
  EXPECT_EQ(core::csv::row({}), "\r\n");
}

}  // namespace

TEST(Csv, GuardsFormulaText) {
  const std::pair<const char*, const char*> cases[] = {
      {"=SUM(A1)", "'=SUM(A1)"}, {"+1", "'+1"}, {"-x", "'-x"}, {"@cmd", "'@cmd"}, {"plain", "plain"}, {"", ""},
      {" =x", " =x"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(core::csv::guard(in), want) << in;
}
