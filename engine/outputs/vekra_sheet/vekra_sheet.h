// The audit workbook: one crawl's pack as the XLSX file a site team works
// from (and that becomes a Google Sheet): Overview, Action Plan, Issues,
// URLs, Flags, Page Groups, Redirects & Errors, Rendering & AI and About.
//
// Here are its look (face, colours, severity table, drop-down choices), its
// size caps, the cell style kit and colour rules every sheet uses, the row
// words and look-ups, the rules by which rows are ordered and counted, and
// the build itself. Workbooks are built in memory (vekra_xlsx/workbook) and
// saved once at the end; a build that fails writes no file.
//
// The caps come from VEKRA_SHEET_CELLS, VEKRA_SHEET_URLS and
// VEKRA_SHEET_FLAGS, handed to init by the program's entry; a text that is
// no whole number is an error on first use of that cap, and a negative cap
// counts as 0. Everything else is pure once init has run.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/http.h"
#include "core/json.h"
#include "vekra_sheet/fields.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace vekra_sheet {

using core::Json;
using fields::Page;
using sv = std::string_view;
using vekra_workbook::Sheet;
using vekra_workbook::Workbook;

// ---- look -------------------------------------------------------------------------------------

inline constexpr sv FACE = "Roboto";
inline constexpr sv INK = "1E1B3A", BODY = "2E2B45", MUTED = "6B6880", ACCENT = "5B4BD5", LINKC = "4338CA";
inline constexpr sv HEADFILL = "EFEDFA", BANDFILL = "FAF9FE", CARDFILL = "F6F5FC";
inline constexpr sv RED = "C0262D", AMBER = "9A5B00", GREEN = "1E7B45", BLUE = "1D4ED8", GREY = "667085";

struct Sev {
  sv key, label, fg, bg;
  int rank;
};
inline constexpr std::array<Sev, 4> SEV = {{{"fail", "Must Fix", RED, "FDE8E8", 0},
                                            {"review", "Review", AMBER, "FEF3C7", 1},
                                            {"advisory", "Advisory", GREY, "F1F2F6", 2},
                                            {"optional", "Optional", GREY, "F1F2F6", 3}}};
// The entry of a severity; a missing one, or one outside the table, is "review".
const Sev& sev(const Json& severity);

inline constexpr std::array<sv, 4> STATUS_OPTS = {"To Do", "In Progress", "Done", "Won't Fix"};
inline constexpr std::array<sv, 5> OWNER_OPTS = {"Development", "Content", "SEO", "Design", "Client"};

// The medium accent rule under head cells and the thin hair line.
vekra_workbook::Border RULE();
vekra_workbook::Border HAIR();

// ---- caps -------------------------------------------------------------------------------------

void init(const std::optional<std::string>& cells, const std::optional<std::string>& urls,
          const std::optional<std::string>& flags);
// Cells of the whole workbook (2,000,000), URL rows (100,000) and flag rows
// (100,000). Throw core::Error "ValueError" naming the text when a
// variable is set to one that is no whole number.
int64_t BUDGET();
int64_t URL_CAP();
int64_t FLAG_CAP();

// ---- cell style kit ---------------------------------------------------------------------------

vekra_workbook::Font F(double size = 10, bool bold = false, sv color = BODY, bool italic = false,
                       bool underline = false);
// A solid fill of a colour (the model keeps a fill as its colour).
std::string fill(sv color);
vekra_workbook::Comment note(const std::string& text);

// A column of a table sheet: its head, its width (0: leave it) and the note on its head.
struct Col {
  std::string head;
  double width = 0;
  std::string note{};
};
void head(Sheet& ws, int64_t row, const std::vector<Col>& cols, int col0 = 1);
void body(Sheet& ws, int64_t first, int64_t last, int ncols, int col0 = 1);
void finish(Sheet& ws, int64_t head_row, int64_t last, int ncols, sv freeze = "B");
// Sets the value to text when given; links url (in the link font) when it
// begins with "http://", "https://" or "#".
void link(Sheet& ws, int64_t row, int col, const std::string& url,
          const std::optional<std::string>& text = std::nullopt);
void row_font(Sheet& ws, int64_t row, int n, int col0 = 1);

struct Chip {
  std::string text;
  sv fg, bg;
};
void chips(Sheet& ws, sv col, int64_t first, int64_t last, const std::vector<Chip>& values);
void sev_chips(Sheet& ws, sv col, int64_t first, int64_t last);
void status_colors(Sheet& ws, sv col, int64_t first, int64_t last);

// ---- row words and look-ups -------------------------------------------------------------------

// The readable label of a page-group record.
std::string group_label(const Json& t);
// ("Indexable", "") or ("Not Indexable", why) of a page record.
std::pair<std::string, std::string> indexability(const Json& p);
std::pair<std::string, std::string> indexability(const Page& p);
// The check library's "checks" object; empty when it cannot be read.
Json library();
// The code of the property of host in the crawl settings of the data folder;
// "" when there is none or anything fails.
std::string prop_code(const std::string& host, const std::string& data);

// ---- rules ------------------------------------------------------------------------------------

// The share a / b as a whole percent, an exact half to the even neighbour;
// "0%" when b is 0.
std::string pct(double a, double b);
// The element at n / 2 of the sorted list (the upper middle); none when empty.
std::optional<double> med(std::vector<double> v);
// Rows the Flags sheet may take once `used` cells are written.
int64_t room(int64_t used);

// What the build derives from the pack once, before the first sheet; the
// sheets read it. It reads the pack's records in one pass each and keeps,
// of each page, a record of only the fields the sheets show or sort by, and
// of the findings only tallies; pointers point into the pack's head and
// into the page records it owns. The pack outlives it.
struct Tallies {
  const Json* d = nullptr;  // the pack's head
  Json L;                   // check library entries by check id
  std::deque<Page> own;     // the page records, cut to the fields the sheets read
  std::vector<const Page*> pages;
  // Keys view the URLs of the page records in `own`.
  std::unordered_map<std::string_view, const Page*> by_url;
  std::string site, host, code;
  std::vector<std::pair<std::string, const Json*>> T;  // templates by name, in pack order
  std::unordered_map<std::string, std::string> gname;
  std::unordered_map<std::string, const Json*> checks;
  struct Found {
    int64_t n = 0;         // findings of the check
    int64_t distinct = 0;  // URLs among them
  };
  int64_t findings = 0;
  std::vector<std::pair<std::string, Found>> fby;  // in order of first finding
  std::unordered_map<std::string, size_t> fby_at;
  // Flags and Must Fix flags on each page, by its URL as by_url holds it.
  std::unordered_map<std::string_view, int64_t> per_url, mf_url;
  std::unordered_map<std::string, int> worst;
  std::unordered_map<std::string, std::string> sev_of;
  // The URL of a check's first finding on a page of a group, by the check's
  // id and the group's name with a line break between them.
  std::unordered_map<std::string, std::string> example;
  // What each check's flags cover of each page group (a ticket's share).
  vekra_templates::GroupShares shares;
  std::vector<const Page*> html, idx;
  std::vector<const Json*> tk;

  std::string G(const Page& page) const;
  std::string cat(const std::string& cid) const;
  std::string title_of(const std::string& cid) const;
  int worst_of(const std::string& cid) const;  // 9 for a check without findings
};
// Throws core::Error "KeyError" for a record without a field the build needs.
Tallies prepare(const vekra_pack::Stream& d, Json L, const std::string& data);

// The row orders.
std::vector<const Json*> fix_order(const std::vector<const Json*>& tickets);
std::vector<std::string> issue_order(const Tallies& t);
std::vector<const Page*> url_order(const Tallies& t);
// The first `limit` findings in the Flags sheet's order, read from the pack
// in two passes that hold only the sort keys of the leading ones: `each` is
// called once for each of them, in pack order, with its place in the order
// (from 0), so the caller writes it where it belongs and keeps none.
void flag_order(const Tallies& t, const vekra_pack::Stream& d, size_t limit,
                const std::function<void(size_t place, const Json& finding)>& each);
std::vector<std::pair<std::string, const Json*>> group_order(const Tallies& t);
std::vector<const Page*> bad_order(const Tallies& t);
// (category, (Must Fix checks, Review-or-lower checks)) in the Overview's order.
std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> category_order(const Tallies& t);

// The Overview's eight key-figure cards, in their order.
struct Card {
  std::string label;
  double value;
  std::string sub;
  sv color;
};
std::vector<Card> cards(const Tallies& t);

// ---- build ------------------------------------------------------------------------------------

struct BuildOptions {
  std::string out{};      // folder of the workbook; empty: _exports beside the crawl folder
  std::string version{};  // the application's version, shown on Overview and About
  std::string data{};     // data folder of the crawl settings (property codes); empty: none
  double now = 0;         // the clock, seconds since 1970; 0: the computer's
};

// The audit workbook of the crawl folder `run`, saved; returns path, name,
// host, crawled, tickets, urls, urls_all, flags, flags_all, cells, sheets.
Json build(const std::string& run, const BuildOptions& o, const vekra_xlsx::Packer& pack);

// ---- Google Sheet -----------------------------------------------------------------------------

// Where Google's interfaces are asked (scheme and host; the paths stay
// Google's): Drive's files, its uploads, the Sheets API and the web editor.
struct GoogleHosts {
  std::string drive = "https://www.googleapis.com";
  std::string upload = "https://www.googleapis.com";
  std::string sheets = "https://sheets.googleapis.com";
  std::string web = "https://docs.google.com";
};

struct SendServices {
  // The Google accounts record ({"accounts": {email: sign-in}, ...}) and a
  // fresh access token of one account (a network failure is a core::Error
  // of one of core::http's connection kinds).
  std::function<Json()> store;
  std::function<std::optional<std::string>(const std::string& email)> token;
  GoogleHosts hosts{};
  std::function<void(double seconds)> sleep;          // the wait before another attempt
  std::function<void(core::http::Request&)> prepare;  // tests: the stand-in's authority and name
};

// Puts the workbook of build's result `r` into the account's "Vekra
// exports" folder as a Google Sheet titled after its file (" (2)", " (3)"
// ... when the name is taken) and writes its links between tabs again.
// Returns r without path and file, with name (the title), to, account, url,
// id, links_fixed and drive. The file is read, never moved or removed.
// Stops (core::ExitRequest with the user's sentence) for an account that is
// not signed in, no answer, and Drive's error answers; once the sheet is
// made, any failure of the link rewrite gives links_fixed false instead.
Json send(const Json& r, const std::string& email, const SendServices& s);

// The module's command line: `vekra_sheet RUN [--out OUT] [--to TO]
// [--version VERSION]`. With TO "gdrive:EMAIL" the workbook is built in a
// private temporary folder, sent, and removed with it, so no file of the
// same name elsewhere is touched.
struct Args {
  std::string run;
  std::string out;  // "": _exports beside the crawl folder
  std::string to;
  std::string version;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};
// Prints the result as one JSON line; `data` is the crawl settings' folder.
int main(const std::vector<std::string>& args, const vekra_xlsx::Packer& pack, const SendServices& s,
         const std::string& data = "");

}  // namespace vekra_sheet
