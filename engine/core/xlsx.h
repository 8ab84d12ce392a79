// XLSX and XLSM workbooks read as text cells: every worksheet in workbook
// order with its title, each cell as the text a spreadsheet's reader shows
// for its stored value. A small reader over libarchive (core/zip.h) and
// libxml2's streaming reader, so a large sheet is never held as a tree.
//
// Cell texts:
//   - shared and inline strings as stored (phonetic runs left out), error
//     values as their text ("#N/A");
//   - booleans "True" and "False";
//   - a formula cell gives the value last calculated and stored with it; one
//     stored without a value is empty;
//   - numbers: a whole value as its digits ("12", "1200"), any other in the
//     shortest form that reads back as the same number ("12.5", "1.5e-05");
//     number marks the cell;
//   - numbers under a date or time format (the built-in formats 14 to 22 and
//     45 to 47, and custom codes that show days, months, years, hours,
//     minutes or seconds), counted from 1899-12-30 or, in a workbook with
//     the 1904 flag, from 1904-01-01: date-times "YYYY-MM-DD HH:MM:SS" (a
//     plain date with 00:00:00), times of day below one day "HH:MM:SS",
//     elapsed-time formats ([h], [mm], [ss]) as durations "H:MM:SS" with the
//     whole days before them ("1 day, 2:00:00", "3 days, 0:15:00"); a
//     fraction of a second, read to the millisecond, adds ".ffffff".
// Rows come in sheet order with their row number; a cell's place in its row
// is its column (empty texts fill the gaps), so rows differ in length.
// A sheet's hyperlinks come with it, one per linked cell, in row and column
// order: a link over a range of cells is given to each of its cells that
// the sheet holds (a link of one cell is given whether or not the cell
// holds anything); where two links cover a cell, the later one wins.
//
// read throws core::Error for bytes that are no workbook (kind "BadZipFile"
// or "InvalidFileException", naming label), and "TooLarge" when the
// workbook's parts unpack to more than cap bytes. Pure; safe from any
// thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip.h"

namespace core::xlsx {

struct Cell {
  std::string text;
  bool number = false;  // a number that no date or time format shows
  bool operator==(const Cell&) const = default;
};

struct Row {
  long number = 0;  // the row's number in the sheet, from 1
  std::vector<Cell> cells;
};

// A cell's hyperlink: the place in the workbook it leads to ("'Tab'!A5",
// as stored, without "#") and the outside address of its relationship;
// either may be empty.
struct Link {
  long row = 0;    // from 1
  size_t col = 0;  // from 0, as the cell's place in its row
  std::string location;
  std::string target;
  bool operator==(const Link&) const = default;
};

struct Sheet {
  std::string title;
  std::vector<Row> rows;    // every row element of the sheet, in order
  std::vector<Link> links;  // by row, then column
};

// The worksheets of the workbook bytes; with want, only those whose title it
// accepts are read (the others are left out).
std::vector<Sheet> read(std::string_view bytes, std::string_view label, std::size_t cap = zip::DEFAULT_CAP,
                        const std::function<bool(const std::string& title)>& want = {});

// The text form of a number cell under the number format code (empty: no
// format, "General"), as read gives it; date1904 for a workbook with the flag.
std::string value_text(double v, std::string_view format, bool date1904 = false);
// Whether a number format code shows a date or time, and whether it shows
// elapsed time ([h]:mm:ss).
bool is_date_format(std::string_view format);
bool is_duration_format(std::string_view format);
// The code of a built-in number format id ("" for the ids without one that
// reads as a date or time).
std::string_view builtin_format(int id);

}  // namespace core::xlsx
