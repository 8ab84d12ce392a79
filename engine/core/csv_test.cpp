#include "core/csv.h"
#include "core/errors.h"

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

// A cell keeps its line breaks and tabs (inside quotes) and shows every
// other control as its symbol, so no file cat'ed in a terminal retitles it;
// C1 controls, stray bytes and bidirectional overrides become U+FFFD, the
// right-to-left marks stay.
TEST(Csv, CellsKeepLineBreaksAndShowControlsAsSymbols) {
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb\r\nc\td", "\"a\nb\r\nc\td\""},
      {"tab\tonly", "tab\tonly"},
      {"Disallow: /\x1b]0;owned\x07", "Disallow: /\xE2\x90\x9B]0;owned\xE2\x90\x87"},
      {std::string("nul\0bs\b del\x7f", 12), "nul\xE2\x90\x80" "bs\xE2\x90\x88 del\xE2\x90\xA1"},
      {"csi\xC2\x9B" "2J lone\x9B", "csi" + R + "2J lone" + R},
      {"\xE2\x80\xAE" "exe.txt\xE2\x81\xA9", R + "exe.txt" + R},
      {"\xD7\xA9\xE2\x80\x8F\xE2\x80\x8E", "\xD7\xA9\xE2\x80\x8F\xE2\x80\x8E"},
      {"a,\x1b", "\"a,\xE2\x90\x9B\""},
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
      {"=SUM(A1)", "'=SUM(A1)"}, {"+1", "'+1"},  {"-x", "'-x"},  {"@cmd", "'@cmd"},
      {"plain", "plain"},        {"", ""},       {" =x", " =x"}, {"\t=x", "'\t=x"},
      {"\r=x", "'\r=x"},         {"a\t", "a\t"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(core::csv::guard(in), want) << in;
}

// A spreadsheet row guards the cells from outside only, then quotes as row
// does: a crawled formula with quotes and commas is one inert cell.
TEST(Csv, SheetRowGuardsOutsideTextOnly) {
  const std::string evil = "=HYPERLINK(\"http://evil.invalid/?x\",\"Click\")";
  EXPECT_EQ(core::csv::sheet_row({{"https://site.test/"}, {"-3"}, {evil, true}, {"-1 day", true}, {"plain", true}}),
            "https://site.test/,-3,\"'=HYPERLINK(\"\"http://evil.invalid/?x\"\",\"\"Click\"\")\",'-1 day,plain\r\n");
  EXPECT_EQ(core::csv::sheet_row({{"a,b", true}, {"\t=x", true}}), "\"a,b\",'\t=x\r\n");
  EXPECT_EQ(core::csv::sheet_row({}), "\r\n");
}

TEST(CsvRead, ReadsRecordsAsSpreadsheetsWriteThem) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string text;
    char delimiter;
    Rows want;
  };
  const Case cases[] = {
      {"plain", "a,b\r\n1,2\r\n", ',', {{"a", "b"}, {"1", "2"}}},
      {"quoted delimiter and line break",
       "q,n\n\"x, y\",\"two\r\nlines\"\n",
       ',',
       {{"q", "n"}, {"x, y", "two\r\nlines"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",z\n", ',', {{"say \"hi\"", "z"}}},
      {"byte-order mark", std::string(core::csv::BOM) + "Page,Clicks\n/a,3\n", ',', {{"Page", "Clicks"}, {"/a", "3"}}},
      {"short records stay short", "a,b,c\n1\n1,2\n", ',', {{"a", "b", "c"}, {"1"}, {"1", "2"}}},
      {"empty fields", ",\n\"\"\n", ',', {{"", ""}, {""}}},
      {"blank lines give nothing", "a\n\n\r\nb", ',', {{"a"}, {"b"}}},
      {"tab", "a\tb,c\n1\t\"2\t3\"\n", '\t', {{"a", "b,c"}, {"1", "2\t3"}}},
      {"semicolon", "a;b\n", ';', {{"a", "b"}}},
      {"quote inside an unquoted field is text", "ab\"c,d\n", ',', {{"ab\"c", "d"}}},
      {"unclosed quote runs to the end", "\"open,x\ny", ',', {{"open,x\ny"}}},
      {"old Mac line ends", "a\rb\r", ',', {{"a"}, {"b"}}},
      {"empty text", "", ',', {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::csv::read(c.text, c.delimiter), c.want);
  }
}

TEST(CsvRead, AFieldOverTheLimitEndsTheRead) {
  // At the limit is read, quoted or not; one character more is refused,
  // also in a last record with no line end and in an unclosed quote.
  EXPECT_EQ(core::csv::read("abcd,\"wx\"\"z\"\n", ',', 4), (std::vector<std::vector<std::string>>{{"abcd", "wx\"z"}}));
  for (const char* text : {"abcde,x\n", "x,\"abcde\"\n", "x\nabcde", "\"ab,\ncd"}) {
    try {
      core::csv::read(text, ',', 4);
      ADD_FAILURE() << text;
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "csv.Error");
      EXPECT_STREQ(e.what(), "field larger than field limit (4)");
    }
  }
}

TEST(CsvRead, ReadsBackWhatRowWrites) {
  std::vector<std::vector<std::string>> rows = {{"a,b", "say \"x\"", "two\nlines"}, {"", "plain", "caf\xC3\xA9"}};
  std::string text;
  for (const auto& r : rows) text += core::csv::row(r);
  EXPECT_EQ(core::csv::read(text), rows);
}

TEST(CsvRead, InPlaceKeepsTheRecordsItIsToldToKeep) {
  // Quotes, a doubled quote and a byte-order mark shrink the text as it is
  // read; a dropped record's room goes to the next, and the views of kept
  // records still read right once the whole text is read.
  std::string text = std::string(core::csv::BOM) + "a,\"b,\"\"c\"\"\"\n,\ndrop,me\n\"x\"\ny,z";
  std::vector<std::vector<std::string_view>> kept;
  core::csv::read_in_place(text, ',', [&](const std::vector<std::string_view>& fields) {
    if (fields[0] == "drop") return false;
    kept.push_back(fields);
    return true;
  });
  const std::vector<std::vector<std::string_view>> want = {{"a", "b,\"c\""}, {"", ""}, {"x"}, {"y", "z"}};
  EXPECT_EQ(kept, want);
  EXPECT_EQ(text, "ab,\"c\"xyz");
}
