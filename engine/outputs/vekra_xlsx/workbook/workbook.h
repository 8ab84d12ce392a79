// An XLSX workbook held whole in memory and written once, through
// libxlsxwriter, when it is saved.
//
// The writer itself cannot reorder, retitle, remove or read back sheets, so
// builders work on this model instead: sheets are inserted, retitled, moved
// and removed at will; every cell keeps its value, its style (an id into
// the workbook's table of distinct styles) and its hyperlink, all of which
// can be read back and changed until the save. save() writes each sheet in
// row order and treats every refused write as an error, except for two
// limits of the file format that a crawl can exceed and that must never
// cost the file or a row:
//   - a text longer than 32,767 characters is cut to that length;
//   - past the 65,530th hyperlink of a sheet (and for a link target the
//     format cannot hold), the cell is written as plain text.
// The Normal font is given to every written cell's format.
//
// The writer keeps a record of every link it takes until the file is
// closed, and at the close makes two more of each outside link, one with a
// 2 KB buffer for the link's type: about 2.5 KB a link at the most. A
// sheet of more links than Workbook::writer_links
// has the records of its links written by the save itself: the writer
// still takes every link, so that each is read and refused as it would be,
// but what it keeps of them is taken from it row by row and written beside
// it, then put into the file in the writer's place, byte for byte as the
// writer would have written it.
//
// A sheet of many rows keeps only the rows last written in memory: once
// its cells in memory pass SPILL_CELLS, the other rows go to a temporary
// file of the sheet's own (removed when the sheet goes) and come back when
// a cell of theirs is read or changed, or when the sheet is saved. Builders
// see no difference; the memory of a build no longer grows with its rows.
//
// Thread-safety: none; one builder owns one workbook.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vekra_workbook {

// Most characters a cell's text may hold, and most hyperlinks on one sheet.
inline constexpr size_t MAX_TEXT = 32767;
inline constexpr size_t MAX_LINKS = 65530;
// Cells a sheet holds in memory before its earlier rows go to its file.
inline constexpr size_t SPILL_CELLS = 65536;

// A cell value: nothing, a truth value, a whole number, a number or a text.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct Font {
  std::string name{};  // empty: the workbook's Normal font
  double size = 0;     // 0: the Normal size
  bool bold = false, italic = false, underline = false;
  std::string color{};  // "RRGGBB"; empty: automatic
  bool operator==(const Font&) const = default;
};
struct Alignment {
  std::string horizontal{};  // "", "left", "center", "right"
  std::string vertical{};    // "", "top", "center", "bottom"
  std::optional<bool> wrap{};
  int indent = 0;  // indent level of the text
  bool operator==(const Alignment&) const = default;
};
struct Border {
  std::string style{};  // "", "thin", "medium"
  std::string color{};
  std::string side{};  // "": every side; "top" or "bottom": that side alone
  bool operator==(const Border&) const = default;
};
struct Style {
  Font font{};
  std::string fill{};  // solid fill colour; empty: none
  Border border{};
  Alignment align{};
  std::string number_format{};
  bool operator==(const Style&) const = default;
};

// A hyperlink: an outside address, or a place in the workbook ("'Sheet'!A1").
// A target written "#'Sheet'!A1" is taken as that place. Outside addresses
// come from crawled sites, and a spreadsheet opens whatever a link names
// (a local file, a script), so only http and https addresses are taken;
// beside them, a file the workbook's own maker put next to it (a client
// pack's ticket) is linked by its relative path when `local` says so.
struct Link {
  std::string target{};
  std::string location{};
  std::string tooltip{};
  bool local = false;
};

struct Comment {
  std::string text{}, author{};
  int width = 0, height = 0;  // box size in pixels; 0: the writer's default
};

struct Validation {
  std::string range{};            // "F2:F40"
  std::string kind = "list";      // "list" or "date"
  std::vector<std::string> list{};  // the choices of a list
  std::string source{};           // or a range formula holding them
  double min_date = 0, max_date = 0;  // a date between these serial days
  // or a date compared by `op` ("greaterThan", ...) with a formula ("DATE(2020,1,1)")
  std::string op{}, formula{};
  bool allow_blank = true;
  bool error_alert = true;  // false: a value outside the rule is still taken
};

struct CondFormat {
  std::string range{};
  // "cellIs", "expression", "dataBar", "colorScale"
  std::string kind{};
  std::string op{};  // cellIs: "between", "greaterThan", "lessThan", "greaterThanOrEqual", "lessThanOrEqual", "equal", "notEqual"
  std::vector<std::string> formulas{};
  Style style{};  // font and fill of a cellIs or expression rule
  // dataBar and colorScale ends: type "num", "min", "max", "percent", "percentile"
  std::string min_type = "min", max_type = "max";
  double min_value = 0, max_value = 0;
  std::string color{};                  // bar colour
  std::string min_color{}, max_color{};  // two-colour scale
};

struct Series {
  std::string name{};
  std::string categories{}, values{};  // "='Sheet'!$A$2:$A$5"
  std::string color{};              // one colour for a bar series
  std::vector<std::string> points{};  // per-point colours of a pie
  std::string line{};               // outline colour of the series, or of each pie point
};
struct Chart {
  std::string kind = "pie";  // "pie" or "bar_stacked"
  std::string title{};
  std::vector<Series> series{};
  int row = 0, col = 0;                 // anchor cell, from 0
  double width_cm = 12, height_cm = 7.5;
  int overlap = 100, gap = 50;
  std::string legend = "right";  // "right", "bottom", "top", "left", "none"
};

class Workbook;

class Sheet {
 public:
  std::string title;
  std::string tab_color{};
  bool hide_gridlines = false;
  int zoom = 100;
  std::string freeze{};      // the top-left cell of the unfrozen part ("B2"); empty: none
  std::string autofilter{};  // "A1:L6"; empty: none
  bool landscape = false;
  int fit_width = -1, fit_height = -1;  // -1: no fit to pages
  std::string print_rows{};              // rows repeated on every page ("1:1")

  // Appends a row after the last used row; returns its number (from 1).
  int64_t append(const std::vector<Value>& values = {});
  // Writes values into row `row` as append writes them into a new row (the
  // empty ones left unset), making the rows up to it: a sheet whose rows
  // come in another order than the one they are read in fills them in place.
  void put(int64_t row, const std::vector<Value>& values);
  int64_t last_row() const { return static_cast<int64_t>(rows_.size()); }
  // The cells that hold a hyperlink.
  size_t links() const { return linked_; }
  // The number of the last column that holds a cell on a row (0: none).
  int last_col(int64_t row) const;
  int64_t cells() const;

  // Cells by row and column, both from 1.
  void set(int64_t row, int col, const Value& v);
  Value value(int64_t row, int col) const;
  Style style(int64_t row, int col) const;
  void set_style(int64_t row, int col, const Style& s);
  void set_font(int64_t row, int col, const Font& f);
  void set_fill(int64_t row, int col, const std::string& color);
  void set_alignment(int64_t row, int col, const Alignment& a);
  void set_number_format(int64_t row, int col, const std::string& fmt);
  void set_border(int64_t row, int col, const Border& b);
  // Gives the cell the link; false, and the cell left as it was, for a
  // target that is neither an http or https address, a place in the
  // workbook nor a local file of the maker's own.
  bool set_link(int64_t row, int col, const Link& l);
  std::optional<Link> link(int64_t row, int col) const;
  void remove_link(int64_t row, int col);

  void set_width(int col, double width);
  void set_height(int64_t row, double height);
  void merge(const std::string& range);
  void comment(int64_t row, int col, const Comment& c);
  void validate(const Validation& v) { validations_.push_back(v); }
  void add_format(const CondFormat& f) { formats_.push_back(f); }
  void add_chart(const Chart& c) { charts_.push_back(c); }

  const std::vector<CondFormat>& formats() const { return formats_; }
  const std::vector<std::string>& merges() const { return merges_; }
  const std::map<int, double>& widths() const { return widths_; }

 private:
  friend class Workbook;
  friend struct SheetWriter;
  explicit Sheet(Workbook* wb, std::string t) : title(std::move(t)), wb_(wb) {}

  struct Cell {
    uint64_t data = 0;  // a number's bits, or a text's offset in chars_
    uint32_t len = 0;
    uint32_t style = 0;
    uint32_t link = 0;  // 1 + index in links_; 0: none
    uint8_t kind = 0;   // index of the Value alternative
  };
  struct Row {
    std::vector<Cell> cells;
    double height = -1;
    uint64_t off = 0;    // where the row's cells stand in the sheet's file
    uint32_t bytes = 0;  // and how many bytes they take there
    uint32_t away = 0;   // cells of the row in the file; 0: none, the row is in memory
  };
  // A row's cells as the writer reads them: in memory, or read back from
  // the file into `cells`, `chars` and `links` without keeping them.
  struct RowView {
    const std::vector<Cell>* cells;
    const std::string* chars;
    const std::vector<Link>* links;
    std::vector<Cell> own_cells;
    std::string own_chars;
    std::vector<Link> own_links;
  };
  class Spill;
  Cell* at(int64_t row, int col, bool grow);
  const Cell* find(int64_t row, int col) const;
  Value read(const Cell& c) const;
  static Value read(const Cell& c, const std::string& chars);
  void restyle(int64_t row, int col, const std::function<void(Style&)>& change);
  // The row's cells into memory again, when they are in the file.
  void bring_back(size_t r) const;
  // Every row in memory but `keep` to the file, when the cells in memory
  // have passed SPILL_CELLS.
  void spill_but(size_t keep);
  void view(size_t r, RowView& v) const;
  // Lets every cell, text and link go, with the row file.
  void clear_cells();

  Workbook* wb_;
  mutable std::vector<Row> rows_;
  mutable std::string chars_;
  mutable std::vector<Link> links_;
  mutable std::vector<uint32_t> live_;  // the rows whose cells are in memory
  mutable size_t live_cells_ = 0;
  mutable std::shared_ptr<Spill> spill_;
  size_t linked_ = 0;
  std::map<int, double> widths_;
  std::vector<std::string> merges_;
  std::vector<std::pair<std::pair<int64_t, int>, Comment>> comments_;
  std::vector<Validation> validations_;
  std::vector<CondFormat> formats_;
  std::vector<Chart> charts_;
};

class Workbook {
 public:
  // A new workbook holds one sheet, "Sheet".
  Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  Font normal{"Calibri", 11};
  // The sheet shown when the file opens, by position.
  size_t active = 0;
  // The most hyperlinks a sheet leaves to the writer's own records; a
  // sheet of more has them written by the save (see above).
  size_t writer_links = 1000;

  // A new sheet at `pos` (the end when past it). Throws for a title that is
  // taken (without regard to case) or that no sheet may bear.
  Sheet& add_sheet(const std::string& title, size_t pos = SIZE_MAX);
  Sheet* sheet(std::string_view title);
  Sheet& at(size_t pos) { return *sheets_.at(pos); }
  size_t size() const { return sheets_.size(); }
  std::vector<std::string> titles() const;
  void remove(std::string_view title);
  void move(std::string_view title, size_t pos);

  uint32_t style_id(const Style& s);
  const Style& style(uint32_t id) const { return styles_.at(id); }
  size_t styles() const { return styles_.size(); }

  // Writes the file, replacing one of that name once the whole file is
  // written (a failed save leaves it as it was). Throws core::Error
  // "OSError" when the writer refuses anything, with its reason.
  void save(const std::string& path) const;
  // As save(), but each sheet's cells go as soon as the writer has taken
  // them, so that they are not held beside the writer's own memory while it
  // puts the file together. The workbook is left without cells: it is to
  // be dropped, not read or saved again.
  void save_and_clear(const std::string& path);

  // Why a sheet title is not valid, or nothing when it is.
  static std::optional<std::string> title_fault(std::string_view title);

 private:
  void write(const std::string& path, bool clear) const;

  std::vector<std::unique_ptr<Sheet>> sheets_;
  std::vector<Style> styles_;
  std::unordered_map<std::string, uint32_t> style_ids_;
};

// "A" for 1, "AA" for 27.
std::string column_letter(int col);
// "B2" for (2, 2).
std::string cell_name(int64_t row, int col);
// A place in the workbook for a sheet: "'O''Brien'!A1".
std::string sheet_ref(std::string_view title, std::string_view cell = "A1");

}  // namespace vekra_workbook
