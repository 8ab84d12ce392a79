#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_checks/xlsx.h"

namespace {

std::filesystem::path workbook() {
  auto path = vekra_test::fresh_dir("xlsx") / "defs.xlsx";
  lxw_workbook* wb = workbook_new(path.string().c_str());
  workbook_add_worksheet(wb, "other");
  lxw_worksheet* ws = workbook_add_worksheet(wb, "v13-5");
  const char* head[] = {"type", "index", "id", "title"};
  for (int c = 0; c < 4; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), head[c], nullptr);
  // Row 2: a check; row 3: no id (skipped); row 4: retired; row 5: same id again.
  worksheet_write_string(ws, 1, 2, "ON-001", nullptr);
  worksheet_write_string(ws, 1, 3, "Title too long", nullptr);
  worksheet_write_number(ws, 1, 1, 7, nullptr);
  worksheet_write_string(ws, 1, 8, "Fail: over 60.", nullptr);
  worksheet_write_string(ws, 2, 3, "no id here", nullptr);
  worksheet_write_string(ws, 3, 2, "ON-002", nullptr);
  worksheet_write_string(ws, 3, 18, "MERGED into ON-001", nullptr);
  worksheet_write_string(ws, 4, 2, "ON-001", nullptr);
  worksheet_write_formula_num(ws, 4, 3, "=1+1", nullptr, 2);
  worksheet_write_string(ws, 4, 18, "merged later", nullptr);
  workbook_close(wb);
  return path;
}

}  // namespace

TEST(Workbook, DefinitionsFromTheSheet) {
  auto path = workbook();
  auto rows = vekra_checks::read_sheet(path, "v13-5");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][1], "7");
  auto defs = vekra_checks::load_definitions(path);
  ASSERT_EQ(defs.size(), 1u);
  ASSERT_EQ(defs["ON-001"].size(), 2u);
  EXPECT_EQ(defs["ON-001"][0]["accept"], "Fail: over 60.");
  EXPECT_EQ(defs["ON-001"][1]["title"], "2");  // the stored formula result
  EXPECT_EQ(defs["ON-001"][1]["verdict"], "merged later");
  EXPECT_EQ(defs["ON-001"][0].size(), 19u);
  EXPECT_THROW(vekra_checks::read_sheet(path, "v13-6"), core::Error);
  EXPECT_THROW(vekra_checks::load_definitions(path.parent_path() / "none.xlsx"), core::Error);
}
