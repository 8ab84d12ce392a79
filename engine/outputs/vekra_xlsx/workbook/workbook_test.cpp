#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/xlsx.h"
#include "tests/support/small_drive.h"
#include "tests/support/test_env.h"
#include "vekra_xlsx/workbook/compare_test.h"
#include "vekra_xlsx/workbook/saved_test.h"
#include "vekra_xlsx/workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace vekra_workbook;

TEST(Workbook, SheetsAreInsertedRetitledMovedAndRemovedBeforeTheSave) {
  Workbook wb;
  wb.at(0).title = "Summary";
  wb.add_sheet("Checks");
  wb.add_sheet("Tickets", 1);
  wb.add_sheet("Later");
  EXPECT_THROW(wb.add_sheet("tickets"), core::Error);  // titles differ without regard to case
  EXPECT_THROW(wb.add_sheet("Ends'"), core::Error);
  EXPECT_THROW(wb.add_sheet("a/b"), core::Error);
  EXPECT_THROW(wb.add_sheet(std::string(32, 'x')), core::Error);
  wb.move("Later", 0);
  wb.remove("Later");
  EXPECT_EQ(wb.titles(), (std::vector<std::string>{"Summary", "Tickets", "Checks"}));
  EXPECT_THROW(wb.remove("Nowhere"), core::Error);

  // Cells keep value, style and link until the save, and give them back.
  Sheet& s = *wb.sheet("summary");
  EXPECT_EQ(s.append({std::string("Flag"), int64_t{3}, 0.25, true, std::monostate{}, std::string("x")}), 1);
  EXPECT_EQ(s.append(), 2);
  s.set(4, 2, std::string("far"));
  EXPECT_EQ(s.last_row(), 4);
  EXPECT_EQ(std::get<int64_t>(s.value(1, 2)), 3);
  EXPECT_EQ(std::get<double>(s.value(1, 3)), 0.25);
  EXPECT_EQ(std::get<std::string>(s.value(4, 2)), "far");
  EXPECT_EQ(s.value(9, 9).index(), 0u);
  s.set_font(1, 1, {.bold = true, .color = "FFFFFF"});
  s.set_fill(1, 1, "2B2350");
  s.set_font(1, 6, {.bold = true, .color = "FFFFFF"});
  s.set_fill(1, 6, "2B2350");
  EXPECT_EQ(s.style(1, 1), s.style(1, 6));
  EXPECT_EQ(wb.styles(), 3u);  // the default, and two steps to the same header style
  s.set_link(1, 1, {.target = "#'Checks'!A1"});
  EXPECT_EQ(s.link(1, 1)->location, "'Checks'!A1");
  s.remove_link(1, 1);
  EXPECT_FALSE(s.link(1, 1));
  EXPECT_EQ(sheet_ref("O'Brien"), "'O''Brien'!A1");
  EXPECT_EQ(column_letter(1) + column_letter(26) + column_letter(27) + column_letter(702), "AZAAZZ");
}

TEST(Workbook, TheSavedFileHoldsWhatTheModelHeld) {
  Workbook wb;
  wb.normal = {"Arial", 10};
  Sheet& a = wb.at(0);
  a.title = "Summary";
  a.tab_color = "2B2350";
  a.freeze = "B2";
  a.hide_gridlines = true;
  a.zoom = 90;
  a.landscape = true;
  a.fit_width = 1;
  a.fit_height = 0;
  a.print_rows = "1:1";
  a.append({std::string("Check"), std::string("Share"), std::string("Status")});
  a.set_font(1, 1, {.bold = true, .color = "FFFFFF"});
  a.set_fill(1, 1, "2B2350");
  a.set_alignment(1, 1, {.vertical = "center", .wrap = true});
  a.set_width(1, 40);
  a.set_height(1, 30);
  const int64_t r = a.append({std::string("O'Brien check"), 0.25, int64_t{404}});
  a.set_link(r, 1, {.target = "#" + sheet_ref("O'Brien")});
  a.set_font(r, 1, {.underline = true, .color = "1A56DB"});
  a.set_number_format(r, 2, "0.0%");
  a.set_border(r, 3, {.style = "thin", .color = "CCCCCC"});
  a.append({std::string("https://site.test/a b")});
  a.set_link(3, 1, {.target = "https://site.test/a b"});
  a.autofilter = "A1:C3";
  a.add_format({.range = "C2:C3", .kind = "cellIs", .op = "greaterThanOrEqual", .formulas = {"400"},
                .style = {.font = {.bold = true, .color = "B42318"}}});
  a.add_format({.range = "B2:B3", .kind = "dataBar", .min_type = "num", .max_type = "num", .max_value = 1,
                .color = "7C6CF2"});
  a.add_format({.range = "A2:C3", .kind = "expression", .formulas = {"$C2>=400"}, .style = {.fill = "FFF7E0"}});
  a.comment(1, 2, {.text = "Flagged URLs over pages judged", .author = "Vekra", .width = 240, .height = 80});
  a.validate({.range = "C2:C3", .kind = "list", .list = {"Open", "Done"}});
  a.add_chart({.kind = "pie", .title = "Status", .series = {{.categories = "='Summary'!$A$2:$A$3",
                                                               .values = "='Summary'!$C$2:$C$3",
                                                               .points = {"1E7B45", "B42318"}}}});
  Sheet& b = wb.add_sheet("O'Brien");
  b.append({std::string("Merged title")});
  b.merge("A1:C1");
  b.set_font(1, 1, {.size = 13, .bold = true});
  wb.active = 1;

  const fs::path file = vekra_test::fresh_dir("wb_full") / "full.xlsx";
  wb.save(file.string());
  auto back = vekra_test::read_back(file, "model_full.json");
  EXPECT_EQ(back.code, 0) << back.problems;
}

// The comparer of the workbook tests sees every kind of difference, and none
// between two saves of one model.
TEST(Workbook, TheComparerSeesEachKindOfDifference) {
  auto make = [](int change) {
    Workbook wb;
    Sheet& a = wb.at(0);
    a.title = "Summary";
    a.append({std::string("URL"), std::string("Count")});
    a.set_font(1, 1, {.bold = true});
    a.append({std::string("https://s.test/"), change == 1 ? Value(int64_t{4}) : Value(int64_t{3})});
    if (change == 2) a.set(2, 2, std::string("3"));
    a.set_link(2, 1, {.target = change == 3 ? "https://s.test/x" : "https://s.test/"});
    a.set_number_format(2, 2, change == 4 ? "0.0" : "0");
    if (change == 5) a.set_font(2, 2, {.italic = true});
    a.autofilter = change == 6 ? "A1:A2" : "A1:B2";
    if (change == 7) wb.add_sheet("More");
    if (change == 8) a.merge("A3:B3");
    const fs::path file = vekra_test::fresh_dir("wb_cmp") / "w.xlsx";
    wb.save(file.string());
    return file;
  };
  const fs::path base = make(0);
  EXPECT_EQ(vekra_test::workbook_difference(base, make(0)), "");
  // A value, a type, a link, a number format, a font, the filter, a sheet, a merge.
  for (int change = 1; change <= 8; ++change)
    EXPECT_NE(vekra_test::workbook_difference(base, make(change)), "") << change;
}

// A sheet without merges or charts, and whose cells no chart shows, is
// written row by row (its texts inline) and reads back as the same sheet
// written whole: the same cells, links, heights and note boxes in the same
// places. Whether a chart shows its cells decides which way it is written.
TEST(Workbook, ASheetWrittenRowByRowReadsAsTheSameSheetWrittenWhole) {
  auto make = [](bool charted, const std::string& tag) {
    Workbook wb;
    Sheet& d = wb.at(0);
    d.title = "Data Sheet";
    d.append({std::string("URL"), std::string("Count"), std::string("Share")});
    d.set_height(1, 30);
    d.set_style(1, 1, {.font = {.bold = true}, .fill = "2B2350", .align = {.vertical = "center", .wrap = true}});
    d.comment(1, 2, {.text = "URLs the check flagged.", .author = "Vekra", .width = 320, .height = 110});
    d.comment(1, 3, {.text = "Flagged URLs against the pages checked.", .author = "Vekra", .width = 320, .height = 110});
    for (int i = 0; i < 40; ++i) {
      const std::string u = "https://s.test/p" + std::to_string(i % 7);
      const int64_t r = d.append({u, int64_t{i}, i / 40.0});
      d.set_link(r, 1, {.target = u});
      d.set_number_format(r, 3, "0.0%");
    }
    d.set_height(3, 6);
    d.set_height(5, 48);
    d.set_width(1, 58);
    d.freeze = "B2";
    d.autofilter = "A1:C41";
    d.add_format({.range = "B2:B41", .kind = "cellIs", .op = "greaterThan", .formulas = {"30"},
                  .style = {.font = {.bold = true}}});
    Sheet& c = wb.add_sheet("Chart");
    c.append({std::string("a"), int64_t{1}});
    c.append({std::string("b"), int64_t{2}});
    const std::string src = charted ? "='Data Sheet'!$B$2:$B$3" : "='Chart'!$B$1:$B$2";
    c.add_chart({.kind = "pie", .title = "Shares", .series = {{.categories = "='Chart'!$A$1:$A$2", .values = src}}});
    const fs::path file = vekra_test::fresh_dir("wb_rows_" + tag) / "w.xlsx";
    wb.save(file.string());
    return file;
  };
  const fs::path whole = make(true, "whole"), rows = make(false, "rows");
  const std::string wbytes = core::fs::read_file(whole), rbytes = core::fs::read_file(rows);
  const auto wp = vekra_test::compare_detail::parts(wbytes), rp = vekra_test::compare_detail::parts(rbytes);
  const std::string sheet = "xl/worksheets/sheet1.xml";
  ASSERT_TRUE(wp.count(sheet) && rp.count(sheet));
  EXPECT_EQ(wp.at(sheet).find("inlineStr"), std::string::npos);
  EXPECT_NE(rp.at(sheet).find("inlineStr"), std::string::npos);
  EXPECT_EQ(vekra_test::compare_detail::without_cells(wp.at(sheet)), vekra_test::compare_detail::without_cells(rp.at(sheet)));
  const auto ws = core::xlsx::read(wbytes, "whole"), rs = core::xlsx::read(rbytes, "rows");
  ASSERT_EQ(ws.size(), 2u);
  ASSERT_EQ(rs.size(), 2u);
  ASSERT_EQ(ws[0].rows.size(), rs[0].rows.size());
  for (size_t r = 0; r < ws[0].rows.size(); ++r) {
    EXPECT_EQ(ws[0].rows[r].number, rs[0].rows[r].number);
    EXPECT_EQ(ws[0].rows[r].cells, rs[0].rows[r].cells) << r;
  }
  EXPECT_EQ(ws[0].links, rs[0].links);
  // The note boxes, their texts and the sheet's own links.
  for (const std::string part : {"xl/drawings/vmlDrawing1.vml", "xl/comments1.xml", "xl/worksheets/_rels/sheet1.xml.rels"}) {
    ASSERT_TRUE(wp.count(part) && rp.count(part)) << part;
    EXPECT_EQ(wp.at(part), rp.at(part)) << part;
  }
  // The row heights stand on the rows themselves too.
  for (const std::string row : {"<row r=\"1\"", "<row r=\"3\"", "<row r=\"5\""}) {
    const std::string& x = rp.at(sheet);
    const size_t at = x.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_NE(x.substr(at, x.find('>', at) - at).find("customHeight=\"1\""), std::string::npos) << row;
  }
}

// A sheet of more cells than it keeps in memory gives back every cell, in
// the model and in the saved file, whatever the order its rows were written
// in and when a row that went to its file is read or changed again.
TEST(Workbook, ASheetOfManyRowsKeepsEveryCellWhileItsRowsGoAside) {
  Workbook wb;
  Sheet& s = wb.at(0);
  s.title = "Rows";
  s.append({std::string("URL"), std::string("Row"), std::string("Quarter"), std::string("Even")});
  const int64_t n = 3 * static_cast<int64_t>(SPILL_CELLS) / 4 + 7;  // four cells a row: three times the limit
  auto url = [](int64_t r) { return "https://s.test/" + std::to_string(r); };
  // In a scattered order, as a sorted sheet puts its rows.
  for (int64_t i = 0; i < n; ++i) {
    const int64_t r = 2 + (i * 7919) % n;
    s.put(r, {url(r), r, static_cast<double>(r) / 4, r % 2 == 0});
    s.set_link(r, 1, {.target = url(r)});
    s.set_font(r, 1, {.underline = true});
  }
  ASSERT_GT(s.cells(), static_cast<int64_t>(SPILL_CELLS));
  // Rows written long before, changed and read again.
  s.set(2, 5, std::string("late"));
  s.set_number_format(3, 3, "0.0%");
  s.remove_link(4, 1);
  EXPECT_EQ(std::get<std::string>(s.value(2, 1)), url(2));
  EXPECT_EQ(std::get<double>(s.value(6, 3)), 1.5);
  EXPECT_EQ(s.last_col(2), 5);
  EXPECT_EQ(s.last_col(7), 4);
  EXPECT_EQ(s.cells(), 4 * (n + 1) + 1);
  EXPECT_EQ(s.link(5, 1)->target, url(5));
  EXPECT_FALSE(s.link(4, 1));
  EXPECT_EQ(s.style(3, 3).number_format, "0.0%");
  EXPECT_TRUE(s.style(9, 1).font.underline);

  const fs::path file = vekra_test::fresh_dir("wb_aside") / "rows.xlsx";
  wb.save(file.string());
  const auto back = core::xlsx::read(core::fs::read_file(file), "rows");
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].rows.size(), static_cast<size_t>(n + 1));
  for (int64_t r = 2; r <= n + 1; ++r) {
    const auto& cells = back[0].rows[static_cast<size_t>(r - 1)].cells;
    ASSERT_GE(cells.size(), 4u) << r;
    ASSERT_EQ(cells[0].text, url(r));
    ASSERT_EQ(cells[1].text, std::to_string(r));
    ASSERT_EQ(cells[3].text, r % 2 == 0 ? "True" : "False");
  }
  EXPECT_EQ(back[0].rows[1].cells.at(4).text, "late");
  EXPECT_EQ(back[0].links.size(), static_cast<size_t>(n - 1));
}

TEST(Workbook, LimitsOfTheFormatNeverCostTheFileOrARow) {
  Workbook wb;
  Sheet& s = wb.at(0);
  s.title = "Pages";
  const int64_t n = static_cast<int64_t>(MAX_LINKS) + 40;
  for (int64_t i = 1; i <= n; ++i) {
    const std::string url = "https://site.test/p" + std::to_string(i);
    s.append({url});
    s.set_link(i, 1, {.target = url});
  }
  // A title far past what one cell holds, and an address longer than a
  // link target may be.
  std::string title = "T";
  while (core::text::length(title) < 40000) title += "é title ";
  s.set(1, 2, title);
  const std::string long_url = "https://site.test/" + std::string(2100, 'x');
  s.set(2, 1, long_url);
  s.set_link(2, 1, {.target = long_url});

  // Ranges and notes on a sheet written row by row (no merge), set after its rows.
  s.autofilter = "A1:B" + std::to_string(n);
  s.comment(2, 2, {.text = "note", .author = "Vekra"});
  s.validate({.range = "C2:C9", .kind = "date", .min_date = 45000, .max_date = 46000});
  s.add_format({.range = "B2:B" + std::to_string(n), .kind = "colorScale", .min_color = "FFFFFF", .max_color = "2FA66A"});
  // Bytes that are no UTF-8 and control characters, which XML cannot carry,
  // and a site's bidirectional override and C1 controls (CSI), which would
  // show a title reversed or reach a terminal: written as every text file
  // writes them (core::text::file_text).
  s.set(3, 2, std::string("Caf\xc3 \x01 x\ty \u202Egnp.exe\u2069 \u2066i\xc2\x9b[31m\xc2\x85"));
  const fs::path file = vekra_test::fresh_dir("wb_limits") / "limits.xlsx";
  wb.save(file.string());
  auto back = vekra_test::read_back(file, "", 3);
  ASSERT_EQ(back.code, 0) << back.problems;
  const Json& p = back.dump["sheet"]["Pages"];
  EXPECT_EQ(p["links"], MAX_LINKS);
  EXPECT_EQ(p["more_rows"], n - 3);
  EXPECT_EQ(core::text::length(p["rows"][0][1].get<std::string>()), MAX_TEXT);
  EXPECT_EQ(p["rows"][1], Json::array({long_url}));  // kept, as plain text
  EXPECT_EQ(p["rows"][2][0]["link"], "https://site.test/p3");
  EXPECT_EQ(p["filter"], "A1:B" + std::to_string(n));
  EXPECT_EQ(p["comments"], Json::parse(R"({"B2": ["Vekra", "note"]})"));
  EXPECT_EQ(p["validations"][0][1], "date");
  EXPECT_EQ(p["cf"][0]["type"], "colorScale");
  EXPECT_EQ(p["rows"][2][1], "Caf\ufffd \u2401 x\ty \ufffdgnp.exe\ufffd \ufffdi\ufffd[31m\ufffd");
}

// A sheet of more links than the writer is left writes their records
// itself, and the file is the writer's own part for part, byte for byte
// (the creation time aside): the sheet's XML with its <hyperlinks> element
// in the writer's place, and its relationships part, numbered as the
// writer numbers them with the note boxes' and the chart's after the links.
// The links are of every kind a sheet holds: outside addresses with a place
// after "#", characters the format escapes, a tip, a mail address (which
// stays plain text), a relative file of the maker's own, a link on an empty cell and on a number, places in the
// workbook, and targets the writer refuses (too long, a place past 255
// characters), which stay plain text; on a sheet written row by row with
// notes, one written whole for its merge and chart, one of places alone
// (no relationships part), one of outside links alone (whose relationships
// part the save adds, after the writer's parts) and one under the limit,
// left to the writer.
TEST(Workbook, LinksWrittenBesideTheWriterGiveTheWritersOwnFile) {
  auto make = [](size_t writer_links, const std::string& tag) {
    Workbook wb;
    wb.writer_links = writer_links;
    Sheet& a = wb.at(0);
    a.title = "Pages";
    const std::vector<std::string> targets = {
        "https://s.test/a",
        "https://s.test/b#part",
        "https://s.test/c d?x=\"1\"&y=<2>",
        "https://s.test/%41%zz {x}|^`",
        "mailto:someone@s.test",
        "tickets/IN-001 a.md",
        "https://s.test/\xc3\xa9t\xc3\xa9",
        "https://s.test/" + std::string(2100, 'x'),
        "https://s.test/long#" + std::string(300, 'p'),
        "#'Notes'!A1",
        "#" + sheet_ref("O'Brien", "B2"),
    };
    a.append({std::string("Target"), std::string("Count")});
    a.comment(1, 2, {.text = "a note", .author = "Vekra"});
    for (int i = 0; i < 40; ++i) {
      const std::string& t = targets[static_cast<size_t>(i) % targets.size()];
      const int64_t r = a.append({i % 13 == 5 ? Value() : Value(t), int64_t{i}});
      a.set_link(
          r, 1,
          {.target = t, .tooltip = i % 3 ? "" : "tip & \"" + std::to_string(i) + "\"", .local = t.ends_with(".md")});
      if (i % 4 == 0) a.set_link(r, 2, {.target = "https://s.test/n" + std::to_string(i)});
    }
    a.autofilter = "A1:B41";
    a.validate({.range = "B2:B41", .kind = "list", .list = {"1", "2"}});
    a.add_format({.range = "B2:B41", .kind = "cellIs", .op = "greaterThan", .formulas = {"30"},
                  .style = {.font = {.bold = true}}});
    Sheet& w = wb.add_sheet("Kinds");
    w.append({std::string("Kind"), std::string("Count")});
    w.merge("D1:E1");
    for (int i = 0; i < 12; ++i) {
      w.append({"https://s.test/k" + std::to_string(i), int64_t{i}});
      w.set_link(i + 2, 1, {.target = "https://s.test/k" + std::to_string(i)});
    }
    w.add_chart({.kind = "pie", .series = {{.categories = "='Kinds'!$A$2:$A$5", .values = "='Kinds'!$B$2:$B$5"}}});
    Sheet& n = wb.add_sheet("Notes");
    for (int i = 0; i < 10; ++i) {
      n.append({std::string("back ") + std::to_string(i)});
      n.set_link(i + 1, 1, {.location = "'Pages'!A" + std::to_string(i + 2), .tooltip = i % 2 ? "up" : ""});
    }
    Sheet& m = wb.add_sheet("Outside");
    for (int i = 1; i <= 8; ++i) {
      m.append({"https://s.test/o" + std::to_string(i)});
      m.set_link(i, 1, {.target = "https://s.test/o" + std::to_string(i)});
    }
    Sheet& f = wb.add_sheet("Few");
    f.append({std::string("https://s.test/few")});
    f.set_link(1, 1, {.target = "https://s.test/few"});
    const fs::path file = vekra_test::fresh_dir("wb_own_links_" + tag) / "w.xlsx";
    wb.save(file.string());
    return file;
  };
  const fs::path writer = make(SIZE_MAX, "writer"), own = make(5, "own");
  const std::string wbytes = core::fs::read_file(writer), obytes = core::fs::read_file(own);
  // The save wrote the links of the sheets past the limit: the part it added comes last.
  const std::string added = "xl/worksheets/_rels/sheet4.xml.rels";
  EXPECT_EQ(core::zip::names(obytes, "own").back(), added);
  EXPECT_NE(core::zip::names(wbytes, "writer").back(), added);
  auto a = vekra_test::compare_detail::parts(wbytes);
  auto b = vekra_test::compare_detail::parts(obytes);
  a.erase("docProps/core.xml");
  b.erase("docProps/core.xml");
  EXPECT_EQ(a.size(), b.size());
  for (const auto& [name, data] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_EQ(b.at(name), data) << name;
  }
  // What was compared holds what it should: links of both kinds, refused
  // ones as text, and the notes' relationships after the links'.
  const std::string& rels = a.at("xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("Target=\"https://s.test/c%20d?x=%22"), std::string::npos) << rels;
  EXPECT_NE(a.at("xl/worksheets/sheet1.xml").find("location=\"part\""), std::string::npos);
  EXPECT_NE(a.at("xl/worksheets/sheet3.xml").find("<hyperlink ref=\"A2\" location=\"'Pages'!A3\" tooltip=\"up\""),
            std::string::npos);
  EXPECT_FALSE(a.count("xl/worksheets/_rels/sheet3.xml.rels"));
  EXPECT_NE(rels.find("vmlDrawing"), std::string::npos);
  EXPECT_LT(rels.find("hyperlink"), rels.find("vmlDrawing"));
  EXPECT_EQ(rels.find(std::string(2100, 'x')), std::string::npos);
  EXPECT_NE(a.at("xl/worksheets/_rels/sheet2.xml.rels").find("drawing"), std::string::npos);
  EXPECT_EQ(vekra_test::workbook_difference(writer, own), "");
}

// A crawled site names what its links point at: a cell links only to the
// web, to a place in the workbook, or to a file the maker put beside it.
TEST(Workbook, OnlyWebAddressesAndPlacesInTheWorkbookBecomeLinks) {
  const struct {
    const char* name;
    std::string target;
    bool local, linked;
  } cases[] = {
      {"https", "https://site.test/a", false, true},
      {"http in capitals", "HTTP://site.test/b", false, true},
      {"a place in the workbook", "#'Links'!A1", false, true},
      {"a script", "javascript:alert(1)", false, false},
      {"a script in capitals behind blanks", "  JavaScript:alert(1)", false, false},
      {"a local file", "file:///etc/passwd", false, false},
      {"a mail address", "mailto:a@site.test", false, false},
      {"data", "data:text/html,<script>alert(1)</script>", false, false},
      {"a path from a site", "../../etc/passwd", false, false},
      {"a UNC share", "\\\\host\\share\\x.exe", false, false},
      {"the maker's own file beside the workbook", "pack/IN-001.md", true, true},
  };
  Workbook wb;
  Sheet& s = wb.at(0);
  s.title = "Links";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t r = s.append({c.target});
    EXPECT_EQ(s.set_link(r, 1, {.target = c.target, .local = c.local}), c.linked);
    EXPECT_EQ(s.link(r, 1).has_value(), c.linked);
  }
  const fs::path file = vekra_test::fresh_dir("wb_web_links") / "w.xlsx";
  wb.save(file.string());
  const auto back = core::xlsx::read(core::fs::read_file(file), "w.xlsx");
  ASSERT_EQ(back.size(), 1u);
  std::set<long> linked_rows;
  for (const auto& l : back[0].links) linked_rows.insert(l.row);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(linked_rows.count(static_cast<long>(i + 1)), cases[i].linked ? 1u : 0u);
    // The text stays in its cell either way.
    EXPECT_EQ(back[0].rows[i].cells.at(0).text, cases[i].target);
  }
}

// A save onto a full drive says so in one sentence and leaves nothing on it:
// no workbook cut short, no part, none of the writer's temporaries.
TEST(Workbook, ASaveOntoAFullDriveSaysSoAndLeavesNothing) {
  const fs::path drive = vekra_test::fresh_dir("wb_full_drive") / "Downloads";
  const fs::path said = drive.parent_path() / "stderr";
  const int rc = vekra_test::on_small_drive(drive, 256 * 1024, [&] {
    const int to = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(to, 2);
    ::close(to);
    Workbook wb;
    Sheet& s = wb.at(0);
    uint64_t x = 88172645463325252ull;
    for (int r = 0; r < 4000; ++r) {
      std::string text;
      for (int i = 0; i < 24; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;  // text that does not compress
        text += std::to_string(x % 1000000007);
      }
      s.append({text, int64_t{r}});
    }
    try {
      wb.save((drive / "audit.xlsx").string());
      return 1;
    } catch (const core::Error& e) {
      if (e.what() != std::string("The drive is full: free some room on it, or save the workbook somewhere else.") ||
          !e.told()) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
      }
    }
    return fs::is_empty(drive) ? 0 : 3;
  });
  if (rc == vekra_test::SMALL_DRIVE_UNAVAILABLE) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0) << core::fs::read_file(said);
  // The writer library's own report of the failed close stays out of what
  // the user reads.
  EXPECT_EQ(core::fs::read_file(said), "");
}

// A second save of one workbook while the first is still being written
// is refused in a sentence, and the first one's work is not touched.
TEST(Workbook, ASaveWhileAnotherWritesTheSameFileIsRefusedInASentence) {
  const fs::path file = vekra_test::fresh_dir("wb_busy") / "audit.xlsx";
  core::fs::PartDir first(file);
  core::fs::write_atomic(first.path() / "workbook.xlsx", "being written");
  Workbook wb;
  wb.at(0).append({std::string("x")});
  try {
    wb.save(file.string());
    ADD_FAILURE() << "saved";
  } catch (const core::Error& e) {
    EXPECT_EQ(std::string(e.what()), "This workbook is already being written: wait for it to end, then try again.");
    EXPECT_TRUE(e.told());
  }
  EXPECT_EQ(core::fs::read_file(first.path() / "workbook.xlsx"), "being written");
  EXPECT_FALSE(fs::exists(file));
}

TEST(Workbook, ARefusedSaveIsAnErrorAndLeavesNoFile) {
  const fs::path dir = vekra_test::fresh_dir("wb_refused");
  {
    Workbook wb;
    wb.at(0).title = "Ends'";  // retitled past the insert's own check
    EXPECT_THROW(wb.save((dir / "a.xlsx").string()), core::Error);
  }
  {
    Workbook wb;
    wb.add_sheet("Two");
    wb.at(1).title = "sheet";
    EXPECT_THROW(wb.save((dir / "b.xlsx").string()), core::Error);
  }
  {
    Workbook wb;
    wb.at(0).add_format({.range = "A1:A2", .kind = "cellIs", .op = "between", .formulas = {"1"}});
    EXPECT_THROW(wb.save((dir / "c.xlsx").string()), core::Error);
  }
  Workbook wb;
  EXPECT_THROW(wb.save((dir / "no/such/folder/d.xlsx").string()), core::Error);
  for (const char* f : {"a.xlsx", "b.xlsx", "c.xlsx", "c.xlsx.part"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
  // A save that fails keeps an earlier file of that name; one that works replaces it.
  core::fs::write_atomic(dir / "c.xlsx", "earlier");
  wb.at(0).add_format({.range = "A1:A2", .kind = "cellIs", .op = "between", .formulas = {"1"}});
  EXPECT_THROW(wb.save((dir / "c.xlsx").string()), core::Error);
  EXPECT_EQ(core::fs::read_file(dir / "c.xlsx"), "earlier");
  Workbook good;
  good.save((dir / "c.xlsx").string());
  EXPECT_EQ(core::fs::read_file(dir / "c.xlsx").substr(0, 2), "PK");
  // A save killed midway leaves one name, its part folder with the cut file
  // and the writer's temporaries in it; the next save of the name clears it.
  fs::create_directories(dir / "c.xlsx.part");
  core::fs::write_atomic(dir / "c.xlsx.part" / "workbook.xlsx", "PK cut short");
  core::fs::write_atomic(dir / "c.xlsx.part" / "tmp.Ab12Cd", "");
  good.save((dir / "c.xlsx").string());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"c.xlsx"});
  EXPECT_NO_THROW(core::xlsx::read(core::fs::read_file(dir / "c.xlsx"), "c.xlsx"));
}

}  // namespace

// Saved while letting each sheet's cells go, a workbook gives the same file
// part for part as one saved whole (the creation time aside): a sheet
// written row by row whose rows went to its file, one written whole for its
// merge and chart, and one whose note box is placed over rows of set heights.
TEST(Workbook, ASaveThatLetsTheCellsGoWritesTheSameFile) {
  auto make = [](Workbook& wb) {
    Sheet& rows = wb.at(0);
    rows.title = "Rows";
    const int64_t n = static_cast<int64_t>(SPILL_CELLS) / 2 + 11;  // two cells a row: past the limit
    for (int64_t r = 1; r <= n; ++r) {
      const std::string url = "https://s.test/" + std::to_string(r) + "?a=\"q\"&b=<" + std::to_string(r % 7) + ">";
      rows.append({url, r});
      rows.set_link(r, 1, {.target = url, .tooltip = r % 3 ? "" : "see " + std::to_string(r)});
    }
    rows.set_link(2, 2, {.location = "'Whole'!A1"});
    Sheet& whole = wb.add_sheet("Whole");
    whole.append({std::string("Kind"), std::string("Count")});
    whole.append({std::string("a"), int64_t{3}});
    whole.append({std::string("b"), int64_t{5}});
    whole.merge("D1:E1");
    whole.set(1, 4, std::string("merged"));
    whole.add_chart({.kind = "pie",
                     .title = "Kinds",
                     .series = {{.categories = "='Whole'!$A$2:$A$3", .values = "='Whole'!$B$2:$B$3"}},
                     .row = 4,
                     .col = 4});
    Sheet& notes = wb.add_sheet("Notes");
    for (int64_t r = 1; r <= 40; ++r) notes.append({std::string("row ") + std::to_string(r)});
    notes.set_height(3, 42);
    notes.comment(2, 1, {.text = "a note", .author = "Vekra", .width = 300, .height = 120});
  };
  const fs::path dir = vekra_test::fresh_dir("wb_clear");
  Workbook kept, cleared;
  make(kept);
  make(cleared);
  kept.save((dir / "kept.xlsx").string());
  cleared.save_and_clear((dir / "cleared.xlsx").string());
  for (size_t i = 0; i < cleared.size(); ++i) EXPECT_EQ(cleared.at(i).cells(), 0) << cleared.at(i).title;
  auto a = vekra_test::compare_detail::parts(core::fs::read_file(dir / "kept.xlsx"));
  auto b = vekra_test::compare_detail::parts(core::fs::read_file(dir / "cleared.xlsx"));
  a.erase("docProps/core.xml");
  b.erase("docProps/core.xml");
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, data] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_TRUE(b.at(name) == data) << name << " differs";
  }
  EXPECT_TRUE(a.count("xl/worksheets/_rels/sheet1.xml.rels"));
  EXPECT_TRUE(a.count("xl/comments1.xml"));
}
