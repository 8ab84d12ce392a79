// The crawler-export import: another crawler's or audit tool's page export
// (CSV, TSV, text or XLSX; plain, gzip-compressed or inside a zip archive)
// becomes a crawl folder that the checks, tickets and reports read like one
// of the crawler's own, and is graded against the live site on request.
//
//   vocabulary  the page row, the import result, FIELDS, the 16 PRESETS,
//               READERS, YES, XLSX, the tool words, when (a moment as
//               Chicago text)
//   files       key (a column name's compared form), table_text (bytes to
//               text), unpack (gzip and zip, capped), raw_rows, header_at,
//               open_table, header_of
//   match       preset_of, detect_preset, match_columns, domain_column,
//               absolute, status_of, reader_of, by_values
//   readers     read_screamingfrog, read_sitebulb, read_siteone, read_csv
//   preview     what an import would make of a file (shapes A, B and C)
//   store       the import result written as a crawl folder
//   grade       the import compared with the live site's sitemaps and a
//               paced sample of its pages
//   main        the import process: vekra_import TOOL EXPORT [OUT] [options]
//
// A file or request the import will not take throws core::ExitRequest with
// a sentence for the user (the process prints it alone, exit 1). Every
// other failure is the error of the facility that failed. Everything runs
// on the caller's thread; the tables are constants.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/http.h"
#include "core/json.h"

namespace vekra_import {

using core::Json;
using sv = std::string_view;
using Opt = std::optional<std::string>;

// ---- vocabulary ----------------------------------------------------------------------

// One exported URL's record.
struct PageRow {
  std::string url;
  long long status = 0;  // 0 when the export gives none
  std::string ctype;     // lower-case media type without parameters
  long long size = 0;
  std::string redirect_to, title, description, canonical, robots, h1;
  long long depth = 0;
  bool operator==(const PageRow&) const = default;
};

// A hyperlink between two pages as the export gives it.
struct Link {
  std::string src, dst, anchor, rel;  // rel: "nofollow" or ""
  bool operator==(const Link&) const = default;
};

// What every reader returns. meta describes the export: "tool", "export",
// "export_date" (null when the export carries none), "fields", and per
// reader "options", "columns" and "preset".
struct ImportResult {
  std::vector<PageRow> rows;
  std::vector<Link> links;
  Json meta = Json::object();
};

// A field and the column names that stand for it, in order of preference.
struct Names {
  sv field;
  std::vector<sv> names;
};
// The 14 import fields, in matching order.
const std::vector<Names>& FIELDS();
bool is_field(sv name);

struct Preset {
  sv key, name, exp;  // exp: the tool's export the preset reads
  std::vector<sv> detect;
  std::vector<std::vector<sv>> alt;
  std::vector<sv> domain;
  std::vector<Names> fields;
  sv nostatus;
};
// The 16 tool presets in table order (the order breaks detection ties).
const std::vector<Preset>& PRESETS();
const Preset* preset(sv key);

// The tools with a reader of their own that a first row can reveal.
struct Reader {
  sv word, name;
  std::vector<sv> signature;
};
const std::vector<Reader>& READERS();

// The 20 tool words of the import process, in order.
const std::vector<std::string>& TOOL_WORDS();

// The texts that mean yes in a yes/no column, after lower-casing.
inline constexpr std::array<sv, 7> YES = {"true", "yes", "1", "y", "x", "noindex", "\xE2\x9C\x93"};
bool is_yes(sv cell);
// The file-name endings read as workbooks.
inline constexpr std::array<sv, 2> XLSX = {".xlsx", ".xlsm"};
// The most a gzip stream or zip member may unpack to.
inline constexpr std::size_t UNPACK_CAP = std::size_t{1} << 30;
// The longest one CSV field may be, in plain files as in unpacked ones.
inline constexpr std::size_t CSV_FIELD_LIMIT = std::size_t{1} << 30;

// A moment (seconds since 1970) as the user reads it, in America/Chicago:
// "Monday, March 2, 2026, 9:05 AM CST".
std::string when(double ts);

// ---- files and tables ----------------------------------------------------------------------

// A column name's compared form: trimmed, a leading "crawl.DDDDDDDD." dropped,
// lower case, runs of non-word characters and underscores one blank.
std::string key(sv s);
// Bytes as text: UTF-16 after its mark, else strict UTF-8 (mark dropped),
// else strict Windows-1252, else UTF-8 with U+FFFD.
std::string table_text(sv raw);

// A chosen file as a name (whose ending says how to read it) and its bytes;
// content is none for a plain file, which is read later.
struct Unpacked {
  std::string name;
  std::optional<std::string> content;
};
Unpacked unpack(const std::string& path, std::size_t cap = UNPACK_CAP);

using RawRow = std::vector<std::string>;
using RawRows = std::vector<RawRow>;
// The file's one table as rows of cell texts, blank rows dropped.
RawRows raw_rows(const std::string& path, std::size_t cap = UNPACK_CAP);
// Whether a row holds column names: no cell is a web address, and a named
// reader's columns or an address column by the import's column names
// (Address, URL, Page URL...) are among its cells.
bool names_columns(const RawRow& row);
// The index (within the first 15) of the header row: the first row a
// preset recognises, else the first that names_columns; none without one.
std::optional<std::size_t> known_header(const RawRows& rows);
// The index (within the first 15) of the row that a preset recognises (only
// the given one, when given); without a preset given and none recognised,
// the first row that names_columns; else 0.
std::size_t header_at(const RawRows& rows, const Opt& preset = {});

// Rows under unique column names; every row has one cell per name.
struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  std::unordered_map<std::string, std::size_t> col;
  bool empty() const { return rows.empty(); }
  // The row's cell of that column, or nullptr when the table has no such column.
  const std::string* get(const std::vector<std::string>& row, const std::string& name) const;
};
// header: true, false or none (decided from the first row: none holds a URL).
Table open_table(const std::string& path, std::optional<bool> header = {}, const Opt& preset = {});
Table table_of(RawRows raw, std::optional<bool> header = {}, const Opt& preset = {});
// The user's "_header": true, false, or none when absent or null.
std::optional<bool> header_of(const Json& override);

// ---- matching -------------------------------------------------------------------------------

Opt preset_of(const Json& override, const Opt& tool = {});
Opt detect_preset(const std::vector<std::string>& headers, const Opt& only = {});
// Every field of FIELDS, in order, to the column that holds it, or none.
using ColumnMap = std::vector<std::pair<std::string, Opt>>;
const Opt& column(const ColumnMap& m, sv field);
Opt& column(ColumnMap& m, sv field);
Json to_json(const ColumnMap& m);
ColumnMap match_columns(const std::vector<std::string>& headers, const Json& override = nullptr,
                        const Opt& preset = {});
Opt domain_column(const std::vector<std::string>& headers, const Opt& preset);
std::string absolute(const std::string& u, const Table& t, const std::vector<std::string>& row, const Opt& dom);
int status_of(sv v);
Opt reader_of(const std::vector<std::string>& headers);
ColumnMap& by_values(const Table& table, const std::vector<std::string>& headers, ColumnMap& m);

// ---- readers --------------------------------------------------------------------------------

ImportResult read_screamingfrog(const std::string& path, const Opt& inlinks_path = {});
ImportResult read_sitebulb(const std::string& path);
ImportResult read_siteone(const std::string& path);
ImportResult read_csv(const std::string& path, const Json& override = nullptr, const std::string& tool = "",
                      const Opt& preset = {});

// ---- preview --------------------------------------------------------------------------------

Json preview(const std::string& path, const Json& override = nullptr, const Opt& tool = {});

// ---- store ----------------------------------------------------------------------------------

// Writes the crawl folder out (crawl.sqlite built under a temporary name and
// renamed into place, ledger.json, pages.csv, the empty body store) and
// returns the ledger. site is the normalised root. Throws ExitRequest when
// no row lies on the site.
Json store(const ImportResult& r, const std::string& out, const std::string& site, const std::string& src_file,
           double now);

// ---- grade ----------------------------------------------------------------------------------

// One re-fetched sample page.
struct Sample {
  int status = 0;  // 0: the request or the reading failed
  std::string title;
  std::vector<std::pair<std::string, std::string>> links;  // target, rel
  Opt redirect_to;                                         // the Location header; none for a failed fetch
};

// What the grade reaches outside: the site's sitemaps, the clock and the
// waits; tests put loopback stand-ins here.
struct GradeServices {
  // Every URL the site's sitemaps list (not yet normalised), one sitemap at a time.
  std::function<void(const std::string& site, const std::function<void(const std::vector<std::string>&)>& each)>
      sitemaps;
  std::function<double()> clock;                      // seconds since 1970; empty: the system clock
  std::function<double()> monotonic;                  // empty: the steady clock
  std::function<void(double)> sleep;                  // empty: block the thread
  std::function<void(core::http::Request&)> prepare;  // adjusts every sample request (tests)
  double wait = 25;                                   // seconds each network wait may last
  double deadline = 60;                               // seconds one sample fetch may last in all
  std::size_t max_body = std::size_t{5} << 20;        // a sample page over this counts as failed
};
// The live site's own sitemaps (robots.txt, then the usual places) and pages;
// prepare adjusts every request, the sitemaps' included (tests).
GradeServices grade_services(const std::function<void(core::http::Request&)>& prepare = {},
                             const std::function<void(double)>& sleep = {});

std::vector<std::string> pick(const std::vector<std::string>& lst, std::size_t n);
std::map<std::string, Sample> fetch_sample(const std::vector<std::string>& urls, double rps, const GradeServices& s);
Json grade(const std::string& out, const std::string& site, double rps, const GradeServices& s);

// ---- command line ---------------------------------------------------------------------------

struct Args {
  std::string tool, exp;
  Opt out, map;
  std::string tool_name;
  bool preview = false;
  Opt inlinks, site;
  bool grade = false;
  double rps = 2.0;
  Opt export_date;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  // Throws core::UsageError for a command line that does not parse.
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// The import process; exit 0, 1 or 2 (a usage error).
int main(const std::vector<std::string>& args, const GradeServices& s);

}  // namespace vekra_import
