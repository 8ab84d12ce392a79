// Files saved for the user: cleaned names that never replace a file, the
// encoding of each kind, and names too long for the file system.
#include <gtest/gtest.h>

#include <string>

#include "app/bridge/views/test_support.h"
#include "core/base64.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"

namespace {

namespace fs = std::filesystem;
namespace v = bridge::views;
using core::Json;

// Saves files through v::csv_file into the fixture's Downloads folder and checks the returned name
// and path against the bytes on disk. The cases cover cleaned names, the byte order mark that CSV
// files get, numbering when a name is taken, and cuts by characters and by bytes.
const std::string BOM = "\xEF\xBB\xBF";

TEST(SavedFiles, NamesAreCleanedAndEachKindIsWrittenItsWay) {
  // The .txt test on the name is case-sensitive, but the removal of an extension is not:
  // "notes.TXT" loses its ending and is saved as CSV with the mark. One ending is removed, so
  // "report.csv.txt" keeps its .csv.
  struct Case {
    const char* name;
    std::string content;
    const char* file;
    std::string bytes;
  } cases[] = {
      {"", "a,b\n", "export.csv", BOM + "a,b\n"},
      {"Q3 report.CSV", "x", "Q3-report.csv", BOM + "x"},
      {"notes.txt", "plain\r\n", "notes.txt", "plain\r\n"},
      {"notes.TXT", "x", "notes.csv", BOM + "x"},
      {"report.csv.txt", "x", "report.csv.txt", "x"},
      {"-. .- ", "x", "export.csv", BOM + "x"},
      {"../../x", "x", "x.csv", BOM + "x"},
      {"\xC3\x9C"
       "bersicht Mai",
       "x",
       "\xC3\x9C"
       "bersicht-Mai.csv",
       BOM + "x"},
      {"chart.txt", "data:image/png;base64,iVBORw0K\nGgo=", "chart.png", "\x89PNG\r\n\x1a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    views_test::Views t("csvfile");
    const Json a = v::csv_file(t.env, c.name, c.content);
    EXPECT_EQ(a["name"], c.file);
    EXPECT_EQ(a["path"], (t.root / "Downloads" / c.file).string());
    EXPECT_EQ(core::fs::read_file(a["path"].get<std::string>()), c.bytes);
  }
}

TEST(SavedFiles, ASecondSaveTakesTheNextFreeName) {
  views_test::Views t("csvfile");
  fs::create_directories(t.root / "Downloads" / "export-3.csv");  // a folder takes its name too
  for (const char* want : {"export.csv", "export-2.csv", "export-4.csv"})
    EXPECT_EQ(v::csv_file(t.env, "", "x")["name"], want);
  EXPECT_EQ(core::fs::read_file(t.root / "Downloads" / "export.csv"), BOM + "x");
}

TEST(SavedFiles, LongNamesAreCutToCharactersAndToBytes) {
  views_test::Views t("csvfile");
  const Json a = v::csv_file(t.env, std::string(100, 'a'), "x");
  EXPECT_EQ(a["name"], std::string(80, 'a') + ".csv");
  // 80 letters of four bytes each would pass the file system's 255 bytes.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xF0\x9D\x90\x80";  // U+1D400, a letter
  for (const char* second : {"", "-2"}) {
    // The first pass takes the plain name and the second finds it in use, so the number is added
    // after the cut: 240 + 2 + 4 bytes still fit in 255.
    const Json b = v::csv_file(t.env, wide, "x");
    const std::string name = b["name"];
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4 - std::string(second).size()), std::string(second) + ".csv");
    EXPECT_TRUE(core::text::is_utf8(name));
    EXPECT_EQ(core::fs::read_file(b["path"].get<std::string>()), BOM + "x");
  }
  // The cut to 80 letters leaves 320 bytes, and the byte limit then brings that down to 60 whole
  // letters.
  EXPECT_EQ(v::saved_base(wide).size(), 240u);
}

TEST(SavedFiles, AnImageThatDoesNotDecodeFails) {
  views_test::Views t("csvfile");
  // Three characters are no complete Base64 group. Decoding comes before the file is created, so
  // the failure leaves no empty chart behind.
  EXPECT_THROW(v::csv_file(t.env, "c", "data:image/png;base64,abc"), core::Error);
  EXPECT_FALSE(fs::exists(t.root / "Downloads" / "c.png"));
}

}  // namespace
