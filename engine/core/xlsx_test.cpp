/*
 * Packs hand-written workbook parts into zips in memory and checks what core::xlsx reads from
 * them. book() joins the shared parts, whose ids tie them together: the workbook names its sheets
 * by relationship id, cells point into the shared strings by index and into the styles by
 * position. The expectations index rows and cells by place, so a change to one of the XML
 * constants must be matched in the tests that count on it. The hyperlink test brings its own first
 * sheet and relationships, and the refusal test looks only at the kind of the error.
 */
#include "core/xlsx.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/support/zip.h"

namespace {

// The two targets are written differently on purpose of coverage: the first is relative to the xl
// folder, the second starts at the package root. Both must resolve to parts under xl/worksheets.
const char* RELS = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="worksheet" Target="/xl/worksheets/sheet2.xml"/>
</Relationships>)";

// The r:id values must match the Ids in RELS. Without the flag an empty workbookPr is still
// written, so the 1900 count is tested with the element present.
std::string workbook_xml(bool date1904) {
  return std::string(R"(<?xml version="1.0"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)") +
         (date1904 ? R"(<workbookPr date1904="1"/>)" : "<workbookPr/>") +
         R"(<sheets><sheet name="Pages" sheetId="1" r:id="rId1"/><sheet name="Empty" sheetId="2" r:id="rId2"/></sheets></workbook>)";
}

// Styles: 0 General, 1 date (14), 2 date-time (22), 3 elapsed (46), 4 time
// (21), 5 custom yyyy-mm-dd, 6 custom with a literal "d" only, 7 percent.
const char* STYLES = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="0&quot;d&quot;"/></numFmts>
<cellXfs count="8"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="22"/><xf numFmtId="46"/><xf numFmtId="21"/>
<xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="10"/></cellXfs></styleSheet>)";

// Cells refer to these by position: 0 is "Page", 1 is two runs that join to "Clicks" without the
// phonetic text, and 2 keeps its outer spaces.
const char* SHARED = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>Page</t></si><si><r><t>Cl</t></r><r><t>icks</t></r><rPh><t>ignored</t></rPh></si><si><t xml:space="preserve">  spaced  </t></si></sst>)";

// Row 2 and cell C1 are left out and row 6 has no cells, to show how gaps are handled. An s
// attribute is a position in cellXfs, not a format id: s="3" leads to format 46.
const char* SHEET1 = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="D1" t="inlineStr"><is><t>inline</t></is></c></row>
<row r="3"><c r="A3"><v>12.0</v></c><c r="B3"><v>0.125</v></c><c r="C3"><v>1.5E-05</v></c><c r="D3" t="b"><v>1</v></c>
 <c r="E3" t="b"><v>0</v></c><c r="F3" t="s"><v>2</v></c><c r="G3" t="e"><v>#N/A</v></c></row>
<row r="4"><c r="A4"><f>1+1</f><v>2</v></c><c r="B4"><f>NOW()</f></c><c r="C4" t="str"><f>"a"&amp;"b"</f><v>ab</v></c></row>
<row r="5"><c r="A5" s="1"><v>45322</v></c><c r="B5" s="2"><v>45322.5</v></c><c r="C5" s="3"><v>1.0833333333333333</v></c>
 <c r="D5" s="4"><v>0.5</v></c><c r="E5" s="5"><v>45322</v></c><c r="F5" s="6"><v>3</v></c><c r="G5" s="7"><v>0.25</v></c>
 <c r="H5" s="3"><v>3.0104166666666665</v></c><c r="I5" s="2"><v>45322.0000115741</v></c></row>
<row r="6"/>
</sheetData></worksheet>)";

const char* SHEET2 =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";

std::string book(bool date1904 = false) {
  return vekra_test::zip_of({{"[Content_Types].xml", "<Types/>"},
                             {"xl/workbook.xml", workbook_xml(date1904)},
                             {"xl/_rels/workbook.xml.rels", RELS},
                             {"xl/styles.xml", STYLES},
                             {"xl/sharedStrings.xml", SHARED},
                             {"xl/worksheets/sheet1.xml", SHEET1},
                             {"xl/worksheets/sheet2.xml", SHEET2}});
}

// Drops the number flags so that a whole row can be compared with a list of strings.
std::vector<std::string> texts(const core::xlsx::Row& r) {
  std::vector<std::string> out;
  for (const auto& c : r.cells) out.push_back(c.text);
  return out;
}

}  // namespace

TEST(Xlsx, SheetsCellsAndTheirTextForms) {
  const auto sheets = core::xlsx::read(book(), "book.xlsx");
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].title, "Pages");
  EXPECT_EQ(sheets[1].title, "Empty");
  EXPECT_TRUE(sheets[1].rows.empty());
  const auto& rows = sheets[0].rows;
  // Rows 1, 3, 4, 5 and 6: the absent row 2 gets no entry, while the empty row 6 does. The index
  // is therefore not the row number.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].number, 1);
  // C1 is absent from the sheet, so an empty text holds its place and "inline" stays at index 3,
  // column D.
  EXPECT_EQ(texts(rows[0]), (std::vector<std::string>{"Page", "Clicks", "", "inline"}));
  EXPECT_EQ(rows[1].number, 3);
  EXPECT_EQ(texts(rows[1]),
            (std::vector<std::string>{"12", "0.125", "1.5e-05", "True", "False", "  spaced  ", "#N/A"}));
  EXPECT_TRUE(rows[1].cells[1].number);
  // F3 stores the digit 2, but as an index into the shared strings, so the cell is text.
  EXPECT_FALSE(rows[1].cells[5].number);
  // The stored result of a formula; none stored: empty.
  EXPECT_EQ(texts(rows[2]), (std::vector<std::string>{"2", "", "ab"}));
  // Worked values: 1.08333 days is one day and 0.08333 * 24 = 2 hours; 3.0104167 is three days and
  // 15 minutes. The fraction 0.0000115741 * 86400 is 1.000002 seconds, which to the millisecond is
  // exactly 1, so no fraction is shown.
  EXPECT_EQ(texts(rows[3]),
            (std::vector<std::string>{"2024-01-31 00:00:00", "2024-01-31 12:00:00", "1 day, 2:00:00", "12:00:00",
                                      "2024-01-31 00:00:00", "3", "0.25", "3 days, 0:15:00", "2024-01-31 00:00:01"}));
  EXPECT_FALSE(rows[3].cells[0].number);
  EXPECT_TRUE(rows[3].cells[5].number);  // "0\"d\"" shows no date, only a literal d
  EXPECT_TRUE(rows[4].cells.empty());
}

TEST(Xlsx, TheDateFlagAndTheFormatRules) {
  // auto copies the rows here, which is needed because the vector returned by read is gone at the
  // end of the statement.
  const auto rows = core::xlsx::read(book(true), "mac.xlsx").at(0).rows;
  EXPECT_EQ(rows[3].cells[0].text, "2028-02-01 00:00:00");  // 45322 days after 1904-01-01
  struct Case {
    double v;
    const char* format;
    const char* text;
  };
  // Serials 1 and 59 fall one day later than a plain count from 1899-12-30, and 61 agrees with it,
  // because spreadsheets count a 29 February 1900 that never was. 0.0000001 of a day is 0.00864
  // seconds, read as 0.009. Letters inside brackets, such as the d of [Red], do not make a date.
  const Case cases[] = {
      {1, "mm-dd-yy", "1900-01-01 00:00:00"},
      {59, "mm-dd-yy", "1900-02-28 00:00:00"},
      {61, "mm-dd-yy", "1900-03-01 00:00:00"},
      {0.75, "h:mm", "18:00:00"},
      {0.5000001, "h:mm:ss", "12:00:00.009000"},
      {0.25, "[mm]:ss", "6:00:00"},
      {1200.0, "", "1200"},
      {0.1, "General", "0.1"},
      {2.5, "0.00%", "2.5"},
      {45322, "[$-409]d/m/yyyy", "2024-01-31 00:00:00"},
      {7, "[Red]0", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.v));
    EXPECT_EQ(core::xlsx::value_text(c.v, c.format), c.text);
  }
}

TEST(Xlsx, RefusesWhatIsNoWorkbook) {
  // Gives "none" when nothing is thrown, so a workbook wrongly accepted fails the comparison
  // instead of passing unnoticed.
  auto kind = [](const std::string& bytes) {
    try {
      core::xlsx::read(bytes, "x.xlsx");
    } catch (const core::Error& e) {
      return e.kind();
    }
    return std::string("none");
  };
  // The first two are readable zips, one without a workbook part and one whose workbook XML breaks
  // off; the last fails already as a zip.
  EXPECT_EQ(kind(vekra_test::zip_of({{"a.csv", "x"}})), "InvalidFileException");
  EXPECT_EQ(kind(vekra_test::zip_of({{"xl/workbook.xml", "<workbook"}})), "InvalidFileException");
  EXPECT_EQ(kind("not a zip"), "BadZipFile");
}

TEST(Xlsx, HyperlinksComeWithTheirCells) {
  // In-workbook places, outside addresses through the sheet's
  // relationships, a range given to the cells it covers, a later link over
  // an earlier one, a link on an empty cell, and references that do not read.
  const std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>to plan</t></is></c><c r="B1" t="inlineStr"><is><t>web</t></is></c></row>
<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c><c r="C2"><v>3</v></c></row>
</sheetData><hyperlinks>
<hyperlink ref="A1" location="'Action Plan'!A5" display="to plan"/>
<hyperlink ref="B1" r:id="rId1"/>
<hyperlink ref="A2:C3" location="Flags!B2"/>
<hyperlink ref="B2" r:id="rId9" location="Issues!A1"/>
<hyperlink ref="D9" location="About!A1"/>
<hyperlink ref="9Z" location="x"/><hyperlink ref="" location="y"/>
</hyperlinks></worksheet>)";
  const std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="hyperlink" Target="https://e.test/?a=1&amp;b=2" TargetMode="External"/></Relationships>)";
  const std::string bytes = vekra_test::zip_of({{"[Content_Types].xml", "<Types/>"},
                                                {"xl/workbook.xml", workbook_xml(false)},
                                                {"xl/_rels/workbook.xml.rels", RELS},
                                                {"xl/worksheets/sheet1.xml", sheet},
                                                {"xl/worksheets/_rels/sheet1.xml.rels", rels},
                                                {"xl/worksheets/sheet2.xml", SHEET2}});
  const auto sheets = core::xlsx::read(bytes, "links.xlsx");
  using L = core::xlsx::Link;
  // A2:C3 reaches only A2, B2 and C2, since the sheet holds no row 3. B2 then takes the later
  // link, whose rId9 has no relationship, so its target stays empty. D9 is linked though no such
  // cell exists, and the references "9Z" and "" give nothing.
  EXPECT_EQ(sheets.at(0).links, (std::vector<L>{{1, 0, "'Action Plan'!A5", ""},
                                                {1, 1, "", "https://e.test/?a=1&b=2"},
                                                {2, 0, "Flags!B2", ""},
                                                {2, 1, "Issues!A1", ""},
                                                {2, 2, "Flags!B2", ""},
                                                {9, 3, "About!A1", ""}}));
  EXPECT_TRUE(sheets.at(1).links.empty());
  EXPECT_EQ(texts(sheets[0].rows[0]), (std::vector<std::string>{"to plan", "web"}));
}
