/*
 * Writes small export files into a scratch folder, reads them back through tables, and compares
 * table names and cell texts with what is expected. The helpers build the input, such as a minimal
 * workbook zipped in memory, and turn grids into plain string vectors that can be compared with
 * literals. Text decoding and the choice of delimiter are tested on csv_rows directly, without a
 * file. The last two tests go further: one reads a workbook saved by openpyxl, and one measures
 * the process's peak memory while an oversized gzip stream is refused.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs.h"
#include "core/gzip.h"
#include "tests/support/test_env.h"
#include "tests/support/zip.h"
#include "vekra_dataimport/vekra_dataimport.h"

using namespace vekra_dataimport;

namespace {

std::string write(const std::string& name, const std::string& bytes) {
  // The folder is made on the first call and shared by later ones, so writing the same name again
  // replaces the earlier file.
  static const auto dir = vekra_test::fresh_dir("tables");
  const auto p = dir / name;
  core::fs::write_atomic(p, bytes);
  return p.string();
}

// Copies the texts out of the grid's views and drops the number marks, which therefore need a
// check of their own.
std::vector<std::vector<std::string>> texts(const Grid& g) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : g) {
    out.emplace_back();
    for (const Cell c : r) out.back().emplace_back(c.text);
  }
  return out;
}

std::vector<std::string> names(const std::vector<Table>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.name);
  return out;
}

// A workbook with one sheet of the given XML rows (inline strings and numbers).
std::string workbook(const std::string& title, const std::string& rows) {
  // The title and rows are pasted into the XML unescaped, so callers must pass text that is
  // already valid there. The sheet is found through the rId1 relationship, so that id has to be
  // the same in both parts.
  return vekra_test::zip_of(
      {{"xl/workbook.xml",
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name=")" +
            title + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
       {"xl/worksheets/sheet1.xml",
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
            "</sheetData></worksheet>"}});
}

// Row 2 has a padded address and a formula whose stored value, 12.0, differs from what 1+1 would
// give, so reading 12 shows that the stored value is used. Row 3 holds only spaces and must
// disappear.
const std::string PAGES_ROWS =
    R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Page</t></is></c><c r="B1" t="inlineStr"><is><t>Clicks</t></is></c></row>)"
    R"(<row r="2"><c r="A2" t="inlineStr"><is><t> https://s.test/ </t></is></c><c r="B2"><f>1+1</f><v>12.0</v></c></row>)"
    R"(<row r="3"><c r="A3" t="inlineStr"><is><t>  </t></is></c></row>)";

}  // namespace

TEST(Tables, FormatsToldByTheirBytes) {
  // A gzip-compressed CSV loses its ".gz".
  auto gz = tables(write("export.csv.gz", core::gzip::gzip("Page,Clicks\nhttps://s.test/,3\n")));
  EXPECT_EQ(names(gz), (std::vector<std::string>{"export.csv"}));
  EXPECT_EQ(texts(gz[0].rows), (std::vector<std::vector<std::string>>{{"Page", "Clicks"}, {"https://s.test/", "3"}}));
  // A gzip stream that is not named .gz keeps its name.
  EXPECT_EQ(names(tables(write("plain", core::gzip::gzip("a,b\n")))), (std::vector<std::string>{"plain"}));
  // A workbook named .zip is a workbook: cells trimmed, formulas by their stored value, blank rows out.
  auto wb = tables(write("book.zip", workbook("Pages", PAGES_ROWS)));
  ASSERT_EQ(names(wb), (std::vector<std::string>{"book.zip \xE2\x80\xBA Pages"}));
  EXPECT_EQ(texts(wb[0].rows), (std::vector<std::vector<std::string>>{{"Page", "Clicks"}, {"https://s.test/", "12"}}));
  // The mark is checked here because texts leaves it out.
  EXPECT_TRUE(wb[0].rows[1][1].number);
  // An archive of exports: folder entries, __MACOSX and hidden members left out, members by name.
  auto z = tables(write("all.zip", vekra_test::zip_of({{"exports/", ""},
                                                       {"exports/Pages.csv", "Page;Clicks\n/a;1\n"},
                                                       {"__MACOSX/exports/._Pages.csv", "junk"},
                                                       {"exports/.hidden.csv", "x,y\n"},
                                                       {"notes.json", "[]"},
                                                       {"Report.xlsx", workbook("Queries", PAGES_ROWS)}})));
  // "Report.xlsx" leads because an upper-case R sorts before the lower-case e of
  // "exports/Pages.csv". The table name then loses the folder, and notes.json gives no table.
  EXPECT_EQ(names(z), (std::vector<std::string>{"Report.xlsx \xE2\x80\xBA Queries", "Pages.csv"}));
  EXPECT_EQ(texts(z[1].rows), (std::vector<std::vector<std::string>>{{"Page", "Clicks"}, {"/a", "1"}}));
  // An archive with nothing readable in it gives an empty list, not an error.
  EXPECT_TRUE(tables(write("none.zip", vekra_test::zip_of({{"a.json", "{}"}}))).empty());
}

TEST(Tables, ClaritysJsonAndWhatIsReadAsCsv) {
  // The space before the bracket checks that leading white space is skipped when looking for JSON.
  // The columns are the union of the objects' keys in the order first seen, and a key an object
  // lacks gives an empty cell.
  auto j = tables(write("clarity.json",
                        R"( [{"URL": "https://s.test/", "Sessions": 3}, {"URL": "https://s.test/b", "Extra": true}])"));
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(texts(j[0].rows),
            (std::vector<std::vector<std::string>>{
                {"URL", "Sessions", "Extra"}, {"https://s.test/", "3", ""}, {"https://s.test/b", "", "True"}}));
  // A byte-order mark before "[" is no JSON; nor an array of numbers or broken JSON.
  for (const std::string body : {"\xEF\xBB\xBF[{\"a\": 1}]", "[1, 2]", "{not json", "[]"}) {
    auto t = tables(write("x.json", body));
    ASSERT_EQ(t.size(), 1u) << body;
    // Compared as grids, number marks included, with what csv_rows makes of the same bytes. "[1,
    // 2]" and "[]" do parse as JSON but give no usable table, so they land here too.
    EXPECT_EQ(t[0].rows, csv_rows(body)) << body;
  }
  // An Excel 97 workbook is refused with its sentence, whatever its name.
  try {
    tables(write("old.csv", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest"));
    // Reached only if nothing was thrown. The catch form is used because the whole sentence is
    // compared, not just the error's type.
    FAIL();
  } catch (const Refusal& e) {
    EXPECT_STREQ(e.what(),
                 "old.csv is an Excel 97 workbook (.xls), which Vekra does not read: save it as .xlsx or CSV, or "
                 "export CSV");
  }
  EXPECT_TRUE(tables(write("empty.csv", ""))[0].rows.empty());
}

TEST(Tables, TextEncodingsAndDelimiters) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::vector<std::string>> rows;
  };
  // The UTF-16 texts pass their length, 2 bytes of mark and 4 characters of 2 bytes each, because
  // the zero bytes would otherwise end the string early. The first literal is split after \xFE, or
  // the letter a would be read as another hex digit.
  const Case cases[] = {
      {"UTF-16LE",
       std::string("\xFF\xFE"
                   "a\0,\0\xE9\0\n\0",
                   10),
       {{"a", "\xC3\xA9"}}},
      {"UTF-16BE", std::string("\xFE\xFF\0a\0,\0\xE9\0\n", 10), {{"a", "\xC3\xA9"}}},
      {"cp1252", "caf\xE9,\x80\n", {{"caf\xC3\xA9", "\xE2\x82\xAC"}}},
      {"0x81 and broken UTF-8", "a\x81,\xC3\n", {{"a\xEF\xBF\xBD", "\xEF\xBF\xBD"}}},
      {"sep=; counts and stays", "sep=;\na;b\n", {{"sep=", ""}, {"a", "b"}}},
      {"one semicolon and one comma", "a;b,c\n", {{"a;b", "c"}}},
      {"three semicolons beat one comma", "a;b;c\nd;e,f\n", {{"a", "b", "c"}, {"d", "e,f"}}},
      {"comment lines only", "# a, b\n# c\n", {{"# a", " b"}, {"# c"}}},
      {"quoted comma and doubled quote", "\"x, \"\"y\"\"\",z\n", {{"x, \"y\"", "z"}}},
      {"quoted line break", "\"a\nb\",c\n", {{"a\nb", "c"}}},
      {"blank record dropped, others untrimmed", " , \n a ,\n", {{" a ", ""}}},
      {"tabs after the sample lines", "a,b\nc,d\ne,f\ng\th\n", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g\th"}}},
  };
  // The delimiter cases follow the three-line sample. "a;b;c" and "d;e,f" hold three semicolons
  // against one comma, so "e,f" stays one cell. In the tab case the sample has three commas and
  // the tab stands on the fourth line, so it is not counted and "g\th" stays whole. With comment
  // lines only, the sample is empty and the comma is used, yet the lines are kept as rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(texts(csv_rows(c.bytes)), c.rows);
  }
  // Five bytes are the mark, one whole character and half of another, which must throw and not be
  // read as a shortened text.
  EXPECT_THROW(csv_rows(std::string("\xFF\xFE"
                                    "a\0b",
                                    5)),
               core::Error);
}

TEST(Tables, AWorkbookSavedByASpreadsheetLibrary) {
  // The import's exit status tells whether the library is there; without it the test is skipped,
  // not failed.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "python3-openpyxl";
  const auto dir = vekra_test::fresh_dir("openpyxl");
  const std::string path = (dir / "ga4.xlsx").string();
  // The formula in D3 is saved without a computed value, since openpyxl does not evaluate
  // formulas, so that cell is expected to be empty. The script writes to the path given as its
  // first argument.
  const std::string script = R"(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Daily"
ws.append(["Date", "Sessions", "Share", "Time"])
ws.append([datetime.date(2024, 1, 31), 12, 0.125, datetime.timedelta(minutes=90)])
ws.append([datetime.datetime(2024, 2, 1, 10, 20, 30), 1.5, 1.234, None])
ws["D3"] = "=D2*2"
wb.save(sys.argv[1])
)";
  core::fs::write_atomic(dir / "make.py", script);
  ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir / "make.py").string() + " " + path).c_str()), 0);
  auto t = tables(path);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].name, "ga4.xlsx \xE2\x80\xBA Daily");
  EXPECT_EQ(texts(t[0].rows), (std::vector<std::vector<std::string>>{{"Date", "Sessions", "Share", "Time"},
                                                                     {"2024-01-31 00:00:00", "12", "0.125", "1:30:00"},
                                                                     {"2024-02-01 10:20:30", "1.5", "1.234", ""}}));
  // The workbook's own texts read back: its days and its decimals.
  EXPECT_TRUE(day(t[0].rows[1][0].text));
  EXPECT_EQ(num(t[0].rows[1][2]), 0.125);
  // The number mark matters here: the same text in a CSV cell would read as 1234, its point taken
  // for a thousands separator.
  EXPECT_EQ(num(t[0].rows[2][2]), 1.234);
  // The 90 minutes come back as "1:30:00", which is 3600 + 1800 seconds.
  EXPECT_EQ(secs(t[0].rows[1][3]), 5400);
}

TEST(Tables, AGzipBombIsRefusedWithoutHoldingIt) {
  // 10 MB of gzip members that inflate to 10 GB as one stream: refused at
  // the 1 GiB cap, naming the file, before any of it is held.
  const std::string member = core::gzip::gzip(std::string(1 << 20, '\0'));
  // Each member unpacks to 1 MiB of zero bytes, and gzip members set end to end count as one
  // stream, so 10240 of them make 10 GiB.
  std::string bomb;
  // Reserved in full so that growing the string does not raise the peak that is measured later.
  bomb.reserve(member.size() * 10240);
  for (int i = 0; i < 10240; ++i) bomb += member;
  ASSERT_LT(bomb.size(), 12u << 20);
  const std::string path = write("bomb.csv.gz", bomb);
  // ru_maxrss is the highest resident size so far and never falls, so this reading already covers
  // the building of the stream.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  try {
    tables(path);
    FAIL();
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "TooLarge");
    // The name still has its ".gz", since the ending is cut only after a successful unpacking.
    EXPECT_NE(std::string(e.what()).find("bomb.csv.gz"), std::string::npos) << e.what();
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // AddressSanitizer's own memory would blur the figure, so the limit is checked only without it.
  if (!vekra_test::address_sanitizer) {
    // Linux counts ru_maxrss in KiB, so this allows 48 MiB: enough for the compressed file to be
    // read back, far below the 1 GiB cap.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 48 * 1024) << "KiB more at the peak";
  }
}
