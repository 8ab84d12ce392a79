// Data-file imports: export files of Google Search Console, Google
// Analytics 4, Bing Webmaster Tools and Microsoft Clarity read into source
// rows, kept per site under the data folder and applied to crawls.
//
//   vocabulary  SOURCES, FIELDS, WANT, FAILED_NAME, LABEL, AI_SOURCES; nh
//               (a header's normal form) and find (the column of a field)
//   cells       num, secs, day: numbers, durations and dates as exports
//               write them
//   tables      tables (a file into named grids of cells: CSV, TSV, XLSX,
//               zip, gzip, Clarity's JSON), text_of, csv_rows, xlsx_tables
//   kinds       header_row, gsc_shape, rows_of, what1, what: a table's
//               header, columns, source and kind, or why it is not used
//   one         one table's source rows, its report and its dates
//   read        a whole file: rows by (source, kind), reports, needs, days
//   kept        the kept imports of a site: data_dir, site_key, kept_dir,
//               kept, run_start; host_of, summary, detect, add, forget
//   apply       a site's kept imports written into a crawl's source_rows
//               and settings, in one short write transaction
//   main        the module's command line: detect, add, kept, forget, apply
//
// Configuration (the data folder, the data sources' services) comes in a
// Services value filled at the edge. A cell that cannot be read gives no
// value; a table that cannot be used is no error (its report says why); a
// file or request the module will not take throws Refusal with a sentence
// for the user. Everything is pure or uses the caller's thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/time.h"

namespace vekra_dataimport {

using core::Json;
using sv = std::string_view;
using Opt = std::optional<std::string>;

// A file or request the module will not take: the message is for the user.
class Refusal : public core::Error {
 public:
  explicit Refusal(const std::string& message) : core::Error("DataImportError", message) {}
};

// ---- vocabulary -----------------------------------------------------------------

inline constexpr std::array<std::pair<sv, sv>, 4> SOURCES = {{{"gsc", "Google Search Console"},
                                                              {"ga4", "Google Analytics 4"},
                                                              {"bing", "Bing Webmaster Tools"},
                                                              {"clarity", "Microsoft Clarity"}}};
struct Field {
  sv name;
  std::vector<sv> exact;  // normalised header texts that name the field, earlier first
  std::vector<sv> words;  // texts that name it anywhere inside a header
  sv never;               // a pattern that keeps a header from the word step ("" for none)
};
const std::vector<Field>& FIELDS();
// The index of a field in FIELDS; throws std::out_of_range for another name.
size_t field_index(sv name);
const std::vector<std::pair<sv, std::vector<sv>>>& WANT();
const std::vector<sv>& want_of(sv source);
// The name under which a missing row kind is reported, or "" when it has none.
sv FAILED_NAME(sv kind);
// The label of a (source, row kind) pair, or "" when it has none.
sv LABEL(sv source, sv kind);
// Ten host names of AI assistants, an alternation without anchors or groups.
extern const std::string AI_SOURCES;
bool is_source(sv s);

// A header or other short text in its normal form: byte-order marks out,
// trimmed, outer double quotes out, lower case, runs of white space one space.
std::string nh(sv h);
// The override: the user's column mapping, field -> header text (an object),
// or null.
Opt find(const std::vector<std::string>& headers, sv field, const Json& override = nullptr);

// ---- cells ------------------------------------------------------------------------

// One cell of an export table, a view of the grid that holds it; number
// marks a workbook's number cell, whose text is already in plain decimal
// form.
struct Cell {
  sv text;
  bool number = false;
  bool operator==(const Cell&) const = default;
};
std::optional<double> num(const Cell& v);
std::optional<double> num(sv text);
std::optional<double> secs(const Cell& v);
std::optional<core::time::Date> day(sv text);

// ---- tables -----------------------------------------------------------------------

// The rows of one export table, compact: every cell's text end to end in
// one arena, each cell its end offset, each row the index of its first cell.
// A CSV text becomes its grid in place, its arena the text's own buffer.
class Grid {
 public:
  class Row {
   public:
    Row(const Grid* g, size_t i) : g_(g), i_(i) {}
    size_t size() const { return g_->row_end(i_) - g_->rows_[i_]; }
    bool empty() const { return size() == 0; }
    Cell operator[](size_t c) const { return g_->cell(g_->rows_[i_] + c); }
    struct iterator {
      const Grid* g;
      size_t k;  // the cell's index in the grid
      Cell operator*() const { return g->cell(k); }
      iterator& operator++() {
        ++k;
        return *this;
      }
      bool operator==(const iterator&) const = default;
    };
    iterator begin() const { return {g_, g_->rows_[i_]}; }
    iterator end() const { return {g_, g_->row_end(i_)}; }

   private:
    const Grid* g_;
    size_t i_;
  };
  struct iterator {
    const Grid* g;
    size_t i;
    Row operator*() const { return (*g)[i]; }
    iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator==(const iterator&) const = default;
  };

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  Row operator[](size_t i) const { return Row(this, i); }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // A row of these cells, their texts copied into the arena.
  void add_row(const std::vector<Cell>& cells);
  // The records of a CSV text that hold anything but blanks, read in place:
  // the text becomes the grid's arena.
  static Grid from_csv(std::string text, char delimiter);
  bool operator==(const Grid& o) const;

 private:
  size_t row_end(size_t i) const { return i + 1 < rows_.size() ? rows_[i + 1] : ends_.size(); }
  Cell cell(size_t k) const {
    const size_t from = k ? ends_[k - 1] : 0;
    return Cell{sv(text_).substr(from, ends_[k] - from), !numbers_.empty() && numbers_[k]};
  }
  std::string text_;
  std::vector<size_t> ends_;   // per cell, the end of its text in text_ (its start: the end before)
  std::vector<size_t> rows_;   // per row, the index of its first cell
  std::vector<bool> numbers_;  // per cell, its number mark; empty while no cell has one
};
struct Table {
  std::string name;
  Grid rows;
};
// What unpacking a file may produce at most (gzip, zip, workbook parts).
inline constexpr size_t UNPACK_CAP = size_t{1} << 30;
std::vector<Table> tables(const std::string& path, size_t cap = UNPACK_CAP);
std::string text_of(sv raw);
Grid csv_rows(std::string raw);
std::vector<Table> xlsx_tables(sv data, sv name, size_t cap = UNPACK_CAP);

// ---- header row and table kinds -----------------------------------------------------

std::optional<size_t> header_row(const Grid& rows);
bool gsc_shape(const Grid& rows, size_t hi);

// The rows under a header, in the grid itself: each row read as padded or
// cut to the header's width; a header name that stands twice reads the
// later column.
struct Body {
  std::vector<std::string> headers;
  Grid grid;
  size_t first = 0;                             // the grid's first row under the header
  std::vector<std::string> names;               // the distinct header names, first seen first
  std::unordered_map<std::string, size_t> col;  // header name -> its (last) column
  struct Rows {
    const Grid& grid;
    size_t first;
    Grid::iterator begin() const { return {&grid, first}; }
    Grid::iterator end() const { return grid.end(); }
    size_t size() const { return grid.size() - first; }
  };
  Rows rows() const { return Rows{grid, first}; }
  // The row's cell under the header; empty when the row is short of it or
  // the header is not there.
  Cell get(const Grid::Row& row, const std::string& header) const;
};
Body rows_of(Grid rows, size_t hi);

// Every field of FIELDS, in order, to the header that holds it, or none.
using ColumnMap = std::vector<Opt>;
struct TableKind {
  Opt source;
  Opt kind;
  ColumnMap columns;  // when kind is none: empty, and why says why the table is not used
  std::string why;
};
TableKind what1(const std::string& name, const std::vector<std::string>& headers, const Opt& source = {},
                const Json& override = nullptr);
std::vector<TableKind> what(const std::string& name, const std::vector<std::string>& headers, const Opt& source = {},
                            const Json& override = nullptr, bool shape = false);

// ---- source rows -------------------------------------------------------------------

// Keys in the order they first came, with their data.
class Keyed {
 public:
  Json& operator[](const std::string& key);
  const Json* find(const std::string& key) const;
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<std::string, Json>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, Json>> items_;
  std::unordered_map<std::string, size_t> index_;
};
using Pair = std::pair<std::string, std::string>;  // source id, row kind
// (source, row kind) -> its rows, pairs in the order first written; reading a
// pair that is not there makes it.
class Out {
 public:
  Keyed& operator[](const Pair& p);
  Keyed* find(const Pair& p);
  void erase(const Pair& p);
  std::vector<std::pair<Pair, Keyed>>& items() { return items_; }
  const std::vector<std::pair<Pair, Keyed>>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

  // What the rows keep beside their stored data while a file is read, by
  // row kind and key: the page of a Search Console query-page or
  // page-device key, and the sessions that weigh an Analytics 4 bounce rate.
  std::unordered_map<std::string, std::string> page_of;
  std::unordered_map<std::string, double> bounce_weight;

 private:
  std::vector<std::pair<Pair, Keyed>> items_;
};

using Absu = std::function<std::string(const std::string&)>;
// One table's source rows into out, its report into said, a need into needs;
// returns {"days"?, "dates"?}.
Json one(const std::string& name, const Body& rows, const TableKind& k, const Opt& traffic, const Absu& absu, Out& out,
         Json& said, Json& needs);

// ---- reading a file ----------------------------------------------------------------

struct ReadResult {
  Out rows;
  Json tables = Json::array();
  Json needs = Json::array();
  std::optional<long long> days;
  Json dates = Json::array();  // [first, last] as ISO dates, or empty
};
ReadResult read(const std::string& path, const Opt& source = {}, const Opt& traffic = {},
                const Json& override = nullptr, const std::string& start = "");

// ---- kept imports -------------------------------------------------------------------

// What the module takes from outside, filled at the edge.
struct Services {
  std::string data_dir;             // the data folder (kept imports in its "imports", the monthly archive in "gsc")
  std::function<double()> clock{};  // seconds since 1970; empty: the system clock
  std::string runs{};               // the crawls folder, where the command line finds a crawl by its run name
  double now() const;
};

// The folder name of a site's kept imports: the host lower-cased, one
// leading "www." removed, every character outside a-z, 0-9, "." and "-"
// made "_" (a port's ":" too, so "site.test:8080" is "site.test_8080").
std::string site_key(const Opt& host);
std::string kept_dir(const Services& s, const Opt& host);
Json kept(const Services& s, const Opt& host);
std::string run_start(const std::string& run);
// The host by which the engine names a crawl's site (vekra_paths::host_of:
// lower case, one leading "www." removed, a port other than 80 and 443
// kept), so that imports kept for one server are never applied to another
// on the same host; a text without "//" is read as the authority of an
// https address.
std::string host_of(const std::string& u);
Json summary(const ReadResult& r);
Json detect(const std::string& path, const Opt& source = {}, const Opt& traffic = {}, const Json& override = nullptr,
            const Opt& run = {});
Json add(const Services& s, const Opt& run, const std::string& path, const Opt& source = {}, const Opt& traffic = {},
         std::optional<long long> days = {}, const Json& override = nullptr);
Json forget(const Services& s, const std::string& host, const std::string& id, const Opt& run = {});
Json apply(const Services& s, const std::string& run, const std::set<std::string>& skip = {},
           const std::optional<std::set<std::string>>& only = {});

// ---- command line ---------------------------------------------------------------------

// detect FILE | add RUN FILE | kept HOST | forget HOST ID | apply RUN: one
// JSON line on standard output; 2 on a usage error.
int main(const std::vector<std::string>& args, const Services& s);

}  // namespace vekra_dataimport
