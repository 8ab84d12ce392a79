/*
 * Turns export files of many shapes into text, rows and named tables, and pins the result of each
 * step. Test data goes into a fresh directory, mostly through write(), whose returned path feeds
 * straight into raw_rows, open_table or unpack. Two kinds of failure are kept apart: a refusal is
 * a core::ExitRequest whose message refusal() hands back, while a damaged, locked or oversized
 * input is a core::Error, checked by kind where that matters. The archive tests run python3 and
 * zip as child processes, so both must be installed.
 */
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR, NUL and invalid bytes as given, and the parent folders are made first so
// that a name like "secret/pages.csv" works. The stream is a temporary that closes at the end of
// its statement, so the bytes are written out before the caller gets the path.
fs::path write(const fs::path& dir, const std::string& name, std::string_view bytes) {
  fs::path p = dir / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

// python3's zipfile writes the archive the script describes into OUT.
void python_zip(const fs::path& out, const std::string& script) {
  core::process::Options o;
  // The output path travels as sys.argv[1] and is bound to `out` in the prelude, so it needs no
  // quoting inside the Python source.
  o.argv = {"python3", "-c", "import sys, zipfile\nout = sys.argv[1]\n" + script, out.string()};
  // A Python traceback goes to stderr; merged into r.out, it shows up in the assertion message
  // below.
  o.merge_stderr = true;
  const auto r = core::process::run(o);
  // ASSERT_EQ needs a function returning void, and it leaves just this helper: the calling test
  // goes on to its own checks.
  ASSERT_EQ(r.code, 0) << r.out;
}

// Runs f and turns the outcome into a string to compare. The fixed text "(no refusal)" tells a
// normal return from a refusal without a message, which gives "". An exception that is not an
// ExitRequest passes through and fails the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no refusal)";
}

TEST(Files, TextDecoding) {
  struct Case {
    const char* name;
    // A std::string with an explicit length where the data holds NULs: the little-endian sample is
    // 2 mark bytes and 5 two-byte units, 12 in all, and a plain literal would end at the first
    // NUL.
    std::string bytes;
    std::string want;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\xBF"
  // followed directly by "Address" would swallow the A. The unmarked cases show that the whole
  // text decides: the pair C3 A9 is one é where the rest is almost all UTF-8, and two cp1252
  // characters where several other bytes are not.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"UTF-8 with its mark", "\xEF\xBB\xBFURL,caf\xC3\xA9", "URL,caf\xC3\xA9"},
      {"UTF-16 little-endian",
       std::string("\xFF\xFE"
                   "U\0R\0L\0,\0\xE9\0",
                   12),
       "URL,\xC3\xA9"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0U\0R\0L", 8), "URL"},
      {"cp1252 0xE9", "caf\xE9", "caf\xC3\xA9"},
      // A UTF-8 mark says UTF-8: a bad byte after it is one U+FFFD, and the
      // first column keeps its name.
      {"a UTF-8 mark before a bad byte", "\xEF\xBB\xBF\xE9", "\xEF\xBF\xBD"},
      {"a UTF-8 mark, a bad byte among accents",
       "\xEF\xBB\xBF"
       "Address,Title\nhttps://a.test/,Caf\xC3\xA9 \xFF",
       "Address,Title\nhttps://a.test/,Caf\xC3\xA9 \xEF\xBF\xBD"},
      // Without the mark, UTF-8 with one bad byte is still UTF-8, not every
      // accent read as two cp1252 characters ("Caf\u00c3\u00a9").
      {"UTF-8 with a bad byte, no mark", "Caf\xC3\xA9 5,na\xC3\xAFve,\xFF", "Caf\xC3\xA9 5,na\xC3\xAFve,\xEF\xBF\xBD"},
      {"cp1252 with a pair that looks like UTF-8", "Caf\xE9 \xC3\xA9t\xE9 \xE0",
       "Caf\xC3\xA9 \xC3\x83\xC2\xA9t\xC3\xA9 \xC3\xA0"},
      {"neither: 0x81 in bad UTF-8",
       "a\x81"
       "b\xE9",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table_text(c.bytes), c.want);
  }
  // The last unit, 00 D8, is U+D800 in little-endian order, a high surrogate with nothing after
  // it. Broken UTF-16 throws, where a bad byte in UTF-8 is replaced and reading goes on.
  EXPECT_THROW(table_text(std::string("\xFF\xFE"
                                      "U\0\0\xD8",
                                      6)),
               core::Error);  // an unpaired surrogate
}

TEST(Files, DelimitersFromTheFirstTwoLines) {
  const auto dir = vekra_test::fresh_dir("delims");
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    RawRows want;
  };
  // The first two lines vote together. In c.csv, 2 tabs meet 2 semicolons, tab wins, and "d;e;f"
  // stays one cell. In e.tsv, 2 commas beat 1 tab whatever the extension says. In g.csv the line "
  // , " goes too, since all its cells are blank. Rows keep their own length here; padding is the
  // work of table_of.
  const std::vector<Case> cases = {
      {"semicolon", "a.csv", "URL;Status\nhttps://a.test/;200\n", {{"URL", "Status"}, {"https://a.test/", "200"}}},
      {"none of the three: comma", "b.csv", "URL\nx\n", {{"URL"}, {"x"}}},
      {"tab over semicolon on a tie", "c.csv", "a\tb\tc\nd;e;f\n", {{"a", "b", "c"}, {"d;e;f"}}},
      {"later lines keep the first lines' delimiter", "d.csv", "a,b\nc,d\ne;f\n", {{"a", "b"}, {"c", "d"}, {"e;f"}}},
      {"a .tsv with more commas", "e.tsv", "a,b,c\td\n", {{"a", "b", "c\td"}}},
      {"blanks kept in text cells", "f.csv", "  abc ,def\n", {{"  abc ", "def"}}},
      {"blank lines dropped", "g.csv", "a,b\n\n , \nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"CR line ends", "h.csv", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw_rows(write(dir, c.file, c.text).string()), c.want);
  }
  // Files without a single filled line give no rows and an empty table, not an error.
  EXPECT_TRUE(raw_rows(write(dir, "empty.csv", "").string()).empty());
  EXPECT_TRUE(raw_rows(write(dir, "blank.csv", "\n  \n\n").string()).empty());
  EXPECT_TRUE(open_table(write(dir, "blank2.csv", "\n\n").string()).empty());
}

TEST(Files, HeaderRowNamesAndWidths) {
  // Repeated and empty titles, short and long rows.
  Table t = table_of({{"URL", "", "Title", "Title"}, {"https://a.test/", "x", "y", "z", "extra"}, {"u"}});
  // An empty title is named after its position, counted from 1, and the second "Title" gets a
  // number, so that no two columns share a name.
  EXPECT_EQ(t.names, (std::vector<std::string>{"URL", "Column 2", "Title", "Title (2)"}));
  // Rows are fitted to the four header columns: "extra" is cut off here, and the one-cell row
  // below is filled up with empty strings.
  EXPECT_EQ(t.rows[0], (std::vector<std::string>{"https://a.test/", "x", "y", "z"}));
  EXPECT_EQ(t.rows[1], (std::vector<std::string>{"u", "", "", ""}));
  // A first row of addresses is no header.
  t = table_of({{"https://a.test/", "200"}, {"https://a.test/b", "404"}});
  // With made-up names the first row stays in the data, hence two rows.
  EXPECT_EQ(t.names, (std::vector<std::string>{"Column 1", "Column 2"}));
  EXPECT_EQ(t.rows.size(), 2u);
  // A leading blank does not hide the address.
  EXPECT_EQ(table_of({{" http://a.test/", "200"}}).names.front(), "Column 1");
  // The scheme is matched in lower case, so this row is taken as a header.
  EXPECT_EQ(table_of({{"HTTP://a.test/", "200"}, {"x", "y"}}).names.front(), "HTTP://a.test/");
  // Title lines above a header a preset knows; past the 15th row, row 0 is the header.
  const RawRow ahrefs = {"PR", "URL", "HTTP status code", "Is indexable page"};
  t = table_of({{"Site audit"}, {"exported today"}, ahrefs, {"1", "https://a.test/", "200", "yes"}});
  EXPECT_EQ(t.names, (std::vector<std::string>(ahrefs.begin(), ahrefs.end())));
  EXPECT_EQ(t.rows.size(), 1u);
  // Fifteen note rows push the known header to index 15, the 16th row, just outside the rows
  // searched.
  RawRows deep(15, RawRow{"note"});
  deep.push_back(ahrefs);
  EXPECT_EQ(table_of(deep).names, (std::vector<std::string>{"note"}));
  // Only a header; or a header read as data.
  EXPECT_TRUE(table_of({ahrefs}).empty());
  // With false as second argument the titles are data, even though a preset knows them.
  EXPECT_EQ(table_of({ahrefs}, false).rows.front().front(), "PR");

  // Three answers: nothing when the options or the key are missing or null, otherwise the truth of
  // the value. The string "no" is true because it is not empty.
  EXPECT_EQ(header_of(nullptr), std::nullopt);
  EXPECT_EQ(header_of(Json{{"_header", true}}), std::optional<bool>(true));
  EXPECT_EQ(header_of(Json{{"_header", 0}}), std::optional<bool>(false));
  EXPECT_EQ(header_of(Json{{"_header", "no"}}), std::optional<bool>(true));
  EXPECT_EQ(header_of(Json{{"_header", nullptr}}), std::nullopt);
  EXPECT_EQ(header_of(Json::object()), std::nullopt);
}

TEST(Files, WorkbooksTakeTheLongestSheet) {
  const auto dir = vekra_test::fresh_dir("books");
  const std::string path = (dir / "export.xlsx").string();
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* summary = workbook_add_worksheet(wb, "Summary");
  // Three rows in the first sheet against 500 in the second: taking the first sheet would fail
  // below.
  for (int r = 0; r < 3; ++r) worksheet_write_string(summary, static_cast<lxw_row_t>(r), 0, "summary", nullptr);
  lxw_worksheet* pages = workbook_add_worksheet(wb, "Pages");
  worksheet_write_string(pages, 0, 0, "  URL ", nullptr);
  // Column 1 is left unwritten. The reader must put an empty cell there, or the status would slide
  // under the wrong title.
  worksheet_write_string(pages, 0, 2, "Status Code", nullptr);
  for (int r = 1; r < 500; ++r) {
    worksheet_write_string(pages, static_cast<lxw_row_t>(r), 0, ("https://a.test/" + std::to_string(r)).c_str(),
                           nullptr);
    worksheet_write_number(pages, static_cast<lxw_row_t>(r), 2, 404.0, nullptr);
  }
  // The formula is stored with its result 2, and that result is what the row must show.
  worksheet_write_formula_num(pages, 1, 3, "=1+1", nullptr, 2);
  // workbook_close writes the file, so nothing can read it earlier.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const RawRows rows = raw_rows(path);
  ASSERT_EQ(rows.size(), 500u);
  // Blanks around "  URL " are trimmed in a workbook, unlike the text cells of a CSV.
  EXPECT_EQ(rows[0], (RawRow{"URL", "", "Status Code"}));
  EXPECT_EQ(rows[1], (RawRow{"https://a.test/1", "", "404", "2"}));

  const std::string twins = (dir / "twins.xlsm").string();
  wb = workbook_new(twins.c_str());
  for (const char* name : {"First", "Second"}) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, name);
    for (int r = 0; r < 40; ++r) worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, name, nullptr);
  }
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const RawRows first = raw_rows(twins);
  ASSERT_EQ(first.size(), 40u);
  // With 40 rows in both sheets, the earlier one wins.
  EXPECT_EQ(first[0][0], "First");

  const std::string old = write(dir, "Old.XLS", "\xD0\xCF\x11\xE0").string();
  EXPECT_EQ(refusal([&] { raw_rows(old); }),
            "Old.XLS is an Excel 97 workbook (.xls), which Vekra does not read: open it in Excel, Numbers or "
            "LibreOffice and save it as .xlsx or CSV");
  // The content is just "x", so the name alone, seen through .gz, brings the refusal, and the
  // message names the outer file.
  const std::string gz = write(dir, "old.xls.gz", core::gzip::gzip("x")).string();
  EXPECT_TRUE(refusal([&] { raw_rows(gz); }).starts_with("old.xls.gz is an Excel 97 workbook"));
}

TEST(Files, ZipArchivesByTheLargestCandidate) {
  const auto dir = vekra_test::fresh_dir("zips");
  struct Case {
    const char* name;
    std::string script;  // writes the archive `out`
    std::string want_name;
    std::string want_content;
  };
  // The code page case swaps cafX for a name of equal length in the finished archive, so its
  // offsets still hold; 0x82 is é in code page 437. That member has 12 bytes against 8 for
  // Pages.CSV. In the last case zipfile sets the UTF-8 flag itself, because the name is not ASCII.
  const std::vector<Case> cases = {
      {"the top-level twin of a __MACOSX entry, whichever is larger",
       "z = zipfile.ZipFile(out, 'w')\nz.writestr('__MACOSX/pages.csv', 'x' * 500)\n"
       "z.writestr('pages.csv', 'url\\n')\nz.close()",
       "pages.csv", "url\n"},
      {"equal sizes: the first in the directory",
       "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\nz.writestr('b.xlsx', 'abcd')\n"
       "z.writestr('a.csv', 'efgh')\nz.close()",
       "b.xlsx", "abcd"},
      {"a folder entry whose name ends in .CSV, and a name in code page 437",
       "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\nz.writestr('Export/Pages.CSV', 'a,b\\n1,2\\n')\n"
       "z.writestr('dir.csv/', '')\nz.writestr('cafX.csv', 'a,b\\n1,2\\n3,4\\n')\nz.close()\n"
       "data = open(out, 'rb').read().replace(b'cafX', b'caf\\x82')\nopen(out, 'wb').write(data)",
       "caf\xC3\xA9.csv", "a,b\n1,2\n3,4\n"},
      {"a name marked UTF-8",
       "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\nz.writestr('\\u00fcbersicht.tsv', 'a\\tb\\n')\nz.close()",
       "\xC3\xBC"
       "bersicht.tsv",
       "a\tb\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / ("a" + std::to_string(n++) + ".zip");
    python_zip(p, c.script);
    const Unpacked u = unpack(p.string());
    EXPECT_EQ(u.name, c.want_name);
    EXPECT_EQ(u.content, Opt(c.want_content));
  }
  const fs::path none = dir / "Only Old.zip";
  // An .xls inside an archive is no candidate, so nothing is left to pick.
  python_zip(none, "z = zipfile.ZipFile(out, 'w')\nz.writestr('a.xls', 'x')\nz.writestr('b.pdf', 'y')\nz.close()");
  EXPECT_EQ(refusal([&] { unpack(none.string()); }), "Only Old.zip holds no CSV, TSV or Excel file");

  // A member locked with a password is an error of the archive, not a table.
  write(dir, "secret/pages.csv", "url,status\n");
  core::process::Options o;
  o.argv = {"zip", "-q", "-P", "pw", (dir / "locked.zip").string(), "pages.csv"};
  // Run from inside the folder, zip stores the member as plain "pages.csv".
  o.cwd = (dir / "secret").string();
  ASSERT_EQ(core::process::run(o).code, 0);
  try {
    unpack((dir / "locked.zip").string());
    ADD_FAILURE() << "an encrypted member was read";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "BadZipFile");
    EXPECT_NE(std::string(e.what()).find("encrypted"), std::string::npos);
  }
  EXPECT_THROW(unpack(write(dir, "not.zip", "plain text").string()), core::Error);
}

TEST(Files, GzipMembersAndTheUnpackingCap) {
  const auto dir = vekra_test::fresh_dir("gz");
  // Gzip allows several members in one file; the contents must come out joined, not cut after the
  // first.
  const std::string two = core::gzip::gzip("url,status\n") + core::gzip::gzip("https://a.test/,200\n");
  const Unpacked u = unpack(write(dir, "Pages.CSV.GZ", two).string());
  // The .GZ ending is removed, while the folder and the case of the rest stay.
  EXPECT_EQ(u.name, (dir / "Pages.CSV").string());
  EXPECT_EQ(u.content, Opt("url,status\nhttps://a.test/,200\n"));
  EXPECT_EQ(raw_rows((dir / "Pages.CSV.GZ").string()).size(), 2u);
  // plain.csv is not written by this test: a name that is no archive gives no content, and the
  // file need not exist.
  EXPECT_EQ(unpack((dir / "plain.csv").string()).content, std::nullopt);

  // About 64 KB that inflate to 64 MB, against a cap of 1 MB: stopped at the
  // cap, never held whole (deflate packs at most about 1,000 to 1).
  core::gzip::Writer w(9);
  const std::string zeros(1 << 20, '\0');
  for (int i = 0; i < 64; ++i) w.add(zeros);
  const std::string bomb = w.finish();
  // Keeps the compressed file under 100 KB, far below the cap, so that it is the inflated size
  // that trips the limit.
  ASSERT_LT(bomb.size(), 100u << 10);
  const std::string path = write(dir, "bomb.csv.gz", bomb).string();
  try {
    unpack(path, 1 << 20);
    ADD_FAILURE() << "the bomb was inflated";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "TooLarge");
    EXPECT_NE(std::string(e.what()).find("bomb.csv.gz"), std::string::npos);
  }
  // A zip member that claims less than it holds is stopped at the cap too.
  python_zip(dir / "big.zip",
             "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\nz.writestr('big.csv', 'a' * (3 << 20))\nz.close()");
  try {
    // 3 << 20 letters, 3 MB, against a cap of 1 MB.
    unpack((dir / "big.zip").string(), 1 << 20);
    ADD_FAILURE() << "the member was inflated past the cap";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "TooLarge");
  }
}

}  // namespace
}  // namespace vekra_import
