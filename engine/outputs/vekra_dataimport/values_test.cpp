/*
 * Checks how export texts are understood: header names brought to a normal form and matched to
 * fields, and cell texts read as numbers, durations and dates. Each test runs a table of inputs
 * against expected results through nh, find, num, secs or day, with no files involved. An input
 * that cannot be read is expected to give no value, not an error, so the tables hold refused
 * spellings next to accepted ones.
 */
#include <gtest/gtest.h>

#include "vekra_dataimport/vekra_dataimport.h"

using namespace vekra_dataimport;

TEST(Vocabulary, HeadersNormalised) {
  // The last case fixes the order of steps: trimming comes before the outer quotes are removed, so
  // spaces inside the quotes survive as " clicks ".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"12", "12"},
      {"\xEF\xBB\xBF\"Page\"", "page"},
      {"  Top   Pages ", "top pages"},
      {"a\tb", "a b"},
      {"\" Clicks \"", " clicks "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nh(in), out) << in;
}

TEST(Vocabulary, ColumnsFoundByField) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    const char* field;
    // A null here stands for no mapping at all, unlike an object that maps the field to null; both
    // leave the search to the headers.
    Json override;
    Opt found;
  };
  // In the first case "Top pages" wins although "URL" stands earlier, so the field's own order of
  // names decides, not the file's. A mapping is returned as given, even when no header has that
  // text ("Klicks"), and an empty one means the field has no column.
  const Case cases[] = {
      {"exact order wins", {"URL", "Top pages"}, "url", nullptr, "Top pages"},
      {"the later of equal headers", {"Clicks", "clicks"}, "clicks", nullptr, "clicks"},
      {"never refuses a word match", {"Clicks %", "Clicks (28 days)"}, "clicks", nullptr, "Clicks (28 days)"},
      {"quoted header through the word step", {"\" Clicks \""}, "clicks", nullptr, "\" Clicks \""},
      {"engaged is no sessions", {"Engaged sessions"}, "sessions", nullptr, std::nullopt},
      {"engaged", {"Engaged sessions"}, "engaged", nullptr, "Engaged sessions"},
      {"views per user", {"Views per user"}, "views", nullptr, std::nullopt},
      {"prefix step", {"GA4 - Page path"}, "url", nullptr, "GA4 - Page path"},
      {"prefix with one space", {"Organic Landing page"}, "url", nullptr, "Organic Landing page"},
      {"no separator after the source", {"GA4x Page path"}, "url", nullptr, std::nullopt},
      {"mapping names a column", {"Page"}, "clicks", Json{{"clicks", "Klicks"}}, "Klicks"},
      {"mapping says none", {"Clicks"}, "clicks", Json{{"clicks", ""}}, std::nullopt},
      {"mapping of null", {"Clicks"}, "clicks", Json{{"clicks", nullptr}}, "Clicks"},
      {"mapping of other fields", {"Clicks"}, "clicks", Json{{"url", "x"}}, "Clicks"},
      {"no headers", {}, "url", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find(c.headers, c.field, c.override), c.found);
  }
}

TEST(Cells, Numbers) {
  struct Case {
    std::string text;
    std::optional<double> value;
    // False stands for a cell of a text export, where the separator rules apply; only the workbook
    // cases set it.
    bool number = false;
  };
  // One separator followed by exactly three digits is a thousands mark, so "1.234" is 1234 while
  // "1.2345" keeps its decimals. A percent sign divides by 100, so "12.5%" is 0.125. A lone "-" or
  // "~" reads as 0, but an empty text has no value.
  const Case cases[] = {
      {"1,234.5", 1234.5},
      {"1.234,5", 1234.5},
      {"12,5", 12.5},
      {"1,234", 1234},
      {"1.234", 1234},
      {"1.5", 1.5},
      {"1.2345", 1.2345},
      {"1.000.000", 1000000},
      {"12,345,678.9", 12345678.9},
      {"12.5%", 0.125},
      {"12,5 %", 0.125},
      {"50%%", 0.5},
      {"%", std::nullopt},
      {"1 234", 1234},
      {"1\xC2\xA0"
       "234",
       1234},
      {"1\t234", std::nullopt},
      {"-", 0},
      {"~", 0},
      {"--", std::nullopt},
      {"(not set)", std::nullopt},
      {"", std::nullopt},
      {"-12.5", -12.5},
      {"+7", 7},
      {"-1,234", std::nullopt},
      {"1,2,3", std::nullopt},
      {"1e3", 1000},
      // Three decimals after a leading zero are decimals, not a thousands group.
      {"0.125", 0.125},
      {"0,125", 0.125},
      // A workbook's number cell is read as written, without separator rules.
      {"1.234", 1.234, true},
      {"0.125", 0.125, true},
      // Values without a JSON form read as none.
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"-Infinity", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(num(Cell{c.text, c.number}), c.value);
  }
}

TEST(Cells, Durations) {
  // Units must come in the order h, m, s, and only seconds may have a fraction: "1h 2m 3.5s" is
  // 3600 + 120 + 3.5. The colon form needs three parts, so "1:30" has no value, while minutes
  // above 59 are accepted, as 75 * 60 = 4500 shows.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"1h 2m 3.5s", 3723.5},
      {"1h30m", 5400},
      {"2m", 120},
      {"0.5s", 0.5},
      {"45", 45},
      {"12,5", 12.5},
      {"00:01:30", 90},
      {"1:02:03.25", 3723.25},
      {"0:75:00", 4500},
      {"1:30", std::nullopt},
      {"1.5h", std::nullopt},
      {"3 m", std::nullopt},
      {"1H", std::nullopt},
      {"30s 1m", std::nullopt},
      {"", std::nullopt},
      {"0", 0},
      {".s", std::nullopt},
      {"1.2.3s", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(secs(Cell{text}), value);
  }
}

TEST(Cells, Days) {
  auto text = [](const std::string& s) -> std::string {
    auto d = day(s);
    // A missing date becomes a word, so refused texts can stand in the same table as dates.
    if (!d) return "none";
    return std::to_string(d->year) + "-" + std::to_string(d->month) + "-" + std::to_string(d->day);
  };
  // With slashes the month is tried first, so "01/02/2024" is 2 January, while 13 cannot be a
  // month and "13/02/2024" is read day first. A well-formed text for a day that does not exist,
  // such as 30 February, gives none.
  const std::pair<std::string, std::string> cases[] = {
      {"20240131", "2024-1-31"},
      {"2024-01-31", "2024-1-31"},
      {"01/31/2024", "2024-1-31"},
      {"31/01/2024", "2024-1-31"},
      {"Jan 31, 2024", "2024-1-31"},
      {"31 jan 2024", "2024-1-31"},
      {"2024-01-31T10:20:30", "2024-1-31"},
      {"2024-01-31T10:20:30+02:00", "2024-1-31"},
      {"01/02/2024", "2024-1-2"},
      {"13/02/2024", "2024-2-13"},
      {"2024-1-5", "2024-1-5"},
      {"2024131", "2024-1-31"},
      // The date-time text the workbook reader writes.
      {"2024-01-31 00:00:00", "2024-1-31"},
      {"2024-01-31 10:20:30", "2024-1-31"},
      {"2024-01-31T10:20", "none"},
      {"January 31, 2024", "none"},
      {"31.01.2024", "none"},
      {"2024/01/31", "none"},
      {"2024-02-30", "none"},
      {"", "none"},
      {"0000-01-01", "none"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text(in), out) << in;
}
