#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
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
  // Bytes that are no UTF-8 and control characters, which XML cannot carry.
  s.set(3, 2, std::string("Caf\xc3 \x01 x\ty"));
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
  EXPECT_EQ(p["rows"][2][1], "Caf\xef\xbf\xbd \xef\xbf\xbd x\ty");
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
}

}  // namespace
