// The all-flags workbook: every flag of a crawl in one XLSX file (build),
// the workbook of its HTML pages alone (build_html), and its upload to
// Google Drive as a Google Sheet (send_drive, vekra_xlsx_drive.h). Also
// the shared ground of the workbooks: row caps, severity types, topics, the
// head-row style and the small helpers every sheet uses (the topic of a
// check, a unique sheet name for a check, a file-name part of a site, a
// tolerant whole number of a cell value), and the HTML Pages and Rendering
// and AI Visibility sheets, which the audit workbook adds too.
//
// Workbooks are built in memory (vekra_xlsx/workbook) and saved once at
// the end; a build that fails writes no file. The pack is read as a stream:
// the sheets take its records in passes and keep only what their rows and
// orders need (sort keys, counts, the listed flags), so the memory of a
// build grows with its rows, not with the whole pack.
//
// The caps come from VEKRA_XLSX_CAP and VEKRA_XLSX_HTML_CAP, handed to init
// by the program's entry; a text that is no whole number is an error on
// first use of that cap, and a negative cap counts as 0. Everything else is
// pure and safe from any thread once init has run.
#pragma once

#include <array>
#include <functional>
#include <vector>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_xlsx/workbook/workbook.h"

namespace vekra_xlsx {

using core::Json;
using sv = std::string_view;

void init(const std::optional<std::string>& cap, const std::optional<std::string>& html_cap);
// The most flags listed on one check sheet (default 1000) and the most
// rows of the HTML Pages sheet (default 200000). Throw core::Error
// "ValueError" when the variable's text is no whole number.
int64_t CAP();
int64_t HTML_CAP();

// A row cap read from its setting's text: the fallback when it is unset or
// empty, an error naming the setting when it is no whole number, 0 when
// negative. The workbooks read their caps through it on first use.
int64_t read_cap(const std::optional<std::string>& text, const char* name, int64_t fallback);

inline constexpr sv AIVIS = "Rendering and AI Visibility";
// The Summary sheet's line for a crawl whose checks never ran.
inline constexpr sv CHECKS_NOT_RUN =
    "The checks did not run on this crawl (it ended before them), so no flag is listed: run them with Run the "
    "Checks on the crawl in Vekra, then make the workbook again.";

struct Type {
  sv severity, label, fill, text;
  int order;
};
inline constexpr std::array<Type, 4> TYPES = {{{"fail", "Must Fix", "F8D7DA", "9B1C1F", 0},
                                               {"review", "Worth a look", "FFF1CC", "8A5A00", 1},
                                               {"advisory", "Advisory", "DCEBFF", "1D4F91", 2},
                                               {"optional", "Optional", "EEEEEE", "555555", 3}}};
// The type of a severity; one outside the table counts as "review".
const Type& type_of(std::string_view severity);

struct Topic {
  sv name;
  std::array<sv, 7> groups;  // unused places are empty
};
inline constexpr std::array<Topic, 8> TOPICS = {{
    {"Indexability", {"indexation", "redirects", "sitemaps", "hreflang", "amp", "rendering", "fetches"}},
    {"Internal & external links", {"links", "external"}},
    {"Content", {"page_signals", "reading", "duplicates", "language", "images", "markup_outline"}},
    {"Accessibility", {"accessibility", "browser"}},
    {"Performance", {"performance", "lighthouse"}},
    {"Security", {"security"}},
    {"Structured Data", {"schema_markup", "validators"}},
    {"AI Search", {"answer_engines", "emerging"}},
}};
inline constexpr std::array<std::pair<sv, sv>, 19> PREFIX = {{{"ON", "Content"},
                                                              {"DU", "Content"},
                                                              {"IM", "Content"},
                                                              {"CO", "Content"},
                                                              {"HT", "Content"},
                                                              {"IN", "Indexability"},
                                                              {"RE", "Indexability"},
                                                              {"XM", "Indexability"},
                                                              {"HR", "Indexability"},
                                                              {"AM", "Indexability"},
                                                              {"LI", "Internal & external links"},
                                                              {"AC", "Accessibility"},
                                                              {"PE", "Performance"},
                                                              {"SE", "Security"},
                                                              {"UR", "Security"},
                                                              {"RI", "Structured Data"},
                                                              {"TE", "Other"},
                                                              {"OR", "Google Search Console"},
                                                              {"MO", "Mobile"}}};

// The topic of a check record: by its "grp", else by its identifier's
// prefix, else "Other". Throws core::Error "KeyError" for a record whose
// group matches no topic and that has no "check_id".
std::string category(const Json& c);
// A sheet name for a check, unique (without regard to case) among `used`,
// to which its lower-case form is added.
std::string sheet_name(std::string_view cid, std::string_view title, std::set<std::string>& used);
// A site's text made safe inside a file name; "crawl" for nothing left.
std::string fname(const Json& site);
// A cell value as a whole number; null for "" and null; any other value
// that does not read as one comes back as it is.
Json whole(const Json& v);

// ---- sheets -----------------------------------------------------------------------------------

using vekra_workbook::Sheet;
using vekra_workbook::Workbook;

// Head-row fill and font, and the font of hyperlink cells.
inline constexpr sv HEAD = "2B2350";
const vekra_workbook::Font& HFONT();
const vekra_workbook::Font& LINK();

// A JSON value as a cell value (null: an empty cell).
vekra_workbook::Value cell(const Json& v);

// The head row of a new sheet, its widths, page setup and frozen panes.
void header(Sheet& ws, const std::vector<std::string>& cols, const std::vector<double>& widths);
// Green, amber and bold red status numbers over col2:col<last>.
void status_colors(Sheet& ws, const std::string& col, int64_t last);
// Appends "HTML Pages"; returns how many HTML pages answered 200. Reads
// the pack's records in passes, holding the sort keys of the HTML pages and
// the flag counts per URL, never the records.
int64_t html_sheet(Workbook& wb, const vekra_pack::Stream& d);
// Appends the sheet titled AIVIS and returns it.
Sheet& aivis_sheet(Workbook& wb, const vekra_pack::Stream& d);

// ---- builds -----------------------------------------------------------------------------------

// The pack of a crawl folder read as a stream (vekra_pack's, handed in by
// the program, which stands above this module).
using Packer = std::function<vekra_pack::Stream(const std::string& run)>;

struct BuildOptions {
  std::string out{};   // folder of the workbook; empty: the Downloads folder
  std::string pack{};  // folder beside the workbook with copies of the ticket files
  std::string name{};  // file name, used unchanged; empty: the usual name
  bool brief = false;  // keep the overview sheets only
};

// The all-flags workbook of the crawl folder `run`, saved; returns file,
// flags (the checks that flagged), rows (their flags), listed and left_out
// (the flags on the All flags sheet and those its cap left out of it),
// html_pages, compared_with, site and links.
Json build(const std::string& run, const BuildOptions& o, const Packer& pack);
// The workbook of the HTML Pages sheet alone; returns file, html_pages, site.
Json build_html(const std::string& run, const std::string& out, const std::string& name, const Packer& pack);

}  // namespace vekra_xlsx

// Exported with the module: it includes this header itself, so it comes last.
#include "vekra_xlsx/vekra_xlsx_drive.h"
