// The client-facing audit report of one crawl: one self-contained HTML
// document (styles inline, the logo embedded) made from the crawl's pack,
// printed to PDF by a headless Chromium over the DevTools client.
//
//   init                  reads the check library's catalogue, once
//   E, category, examples the escape, a check's category, example URLs
//   short_url, fmt, pct,  the text helpers of the document
//   logo_uri
//   build                 the document and its facts (host, issues, agency,
//                         color); it writes nothing
//   to_pdf, count_pages   the print and the page count of the written file
//   main                  `vekra_report RUN [--spec JSON] [--out DIR] [--html]`
//
// Every text taken from the pack or the settings passes through E before
// it is placed in the document; the report's own fragments (classes, bars,
// validated colours, data addresses) go in as they are.
//
// Thread-safety: init belongs to start-up; everything else is pure or
// works on its own browser, and may be called from any thread after it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_report {

using core::Json;
using sv = std::string_view;

// Dates of the report and of its file name are taken in this zone.
inline constexpr sv CT = "America/Chicago";

// ---- catalogue -----------------------------------------------------------------------------

// Reads the check library (vekra_library's data folder) into LIB_ORDER and
// LIB_CAT; an unreadable library leaves both empty, silently. Later changes
// of the file do not reach this process.
void init();
// The library's category names in report order, and check id -> category
// ("" for an entry without one).
const std::vector<std::string>& LIB_ORDER();
const std::vector<std::pair<std::string, std::string>>& LIB_CAT();

inline constexpr std::array<std::pair<sv, sv>, 1> SHOWN = {{{"Links", "Internal & External Links"}}};
inline constexpr std::array<std::pair<sv, sv>, 25> GRP_CAT = {{
    {"indexation", "Indexability"},      {"fetches", "Indexability"},        {"rendering", "Indexability"},
    {"amp", "Indexability"},             {"redirects", "Redirects"},         {"sitemaps", "Sitemaps"},
    {"hreflang", "International"},       {"local", "Local SEO"},             {"links", "Links"},
    {"external", "Links"},               {"page_signals", "Content"},        {"reading", "Content"},
    {"duplicates", "Content"},           {"language", "Content"},            {"markup_outline", "Content"},
    {"images", "Images"},                {"accessibility", "Accessibility"}, {"browser", "Accessibility"},
    {"performance", "Performance"},      {"lighthouse", "Performance"},      {"security", "Security"},
    {"schema_markup", "Structured Data"}, {"validators", "Structured Data"}, {"answer_engines", "AI Search"},
    {"emerging", "AI Search"},
}};
inline constexpr std::array<std::pair<sv, sv>, 26> PREFIX_CAT = {{
    {"ON", "Content"},       {"DU", "Content"},         {"RD", "Content"},         {"HT", "Content"},
    {"CO", "Content"},       {"IM", "Images"},          {"IN", "Indexability"},    {"AM", "Indexability"},
    {"ME", "Indexability"},  {"RO", "Indexability"},    {"RE", "Redirects"},       {"SM", "Sitemaps"},
    {"XM", "Sitemaps"},      {"HL", "International"},   {"HR", "International"},   {"LO", "Local SEO"},
    {"LI", "Links"},         {"EX", "Links"},           {"AC", "Accessibility"},   {"PE", "Performance"},
    {"LH", "Performance"},   {"SE", "Security"},        {"SD", "Structured Data"}, {"RI", "Structured Data"},
    {"AI", "AI Search"},     {"TE", "AI Search"},
}};
// Checks that flag the same problem: a flagged check may be listed with an
// earlier-ranked one of its set.
inline const std::array<std::set<std::string>, 5> SAME = {{
    {"IN-080", "IN-088"},
    {"LI-021", "XM-007"},
    {"IN-036", "IN-095", "IN-097"},
    {"IN-038", "TE-017B"},
    {"HR-015", "HR-036"},
}};

// A value's plain text: a text as it is, a whole number in decimal digits,
// null as "", true/false as "True"/"False", other values as JSON.
std::string text_of(const Json& v);
// Text for HTML: &, <, >, " and ' as character references (null gives "").
std::string E(const Json& s);
std::string E(sv s);
inline std::string E(const std::string& s) { return E(sv(s)); }
inline std::string E(const char* s) { return E(sv(s)); }
// The category of a pack check record: library, group, id prefix, "Other";
// "Links" shown as "Internal & External Links". Never empty.
std::string category(const Json& c);
// At most n URLs, those without a query first, one per page (up to "#" and
// "?"), filled up from the given order when too few pages differ.
std::vector<std::string> examples(const std::vector<std::string>& urls, long n);

// ---- text helpers --------------------------------------------------------------------------

// p unchanged when it has at most `most` characters; else its first most-26
// characters, "…" and its last 24 (code points).
std::string short_url(sv p, long most = 90);
// A whole number with comma groups, a text unchanged, anything else as text.
std::string fmt(const Json& v);
std::string fmt(int64_t v);
// "" for no whole, "<1%" and ">99%" for the near ends, else the share to the
// nearest whole per cent, halves to even.
std::string pct(double a, double b);
// "data:<type>;base64,<bytes>" of an image file of at most 3,000,000 bytes;
// "" for no path, no regular file, no image type or a larger file.
std::string logo_uri(const std::string& path);

// ---- the document --------------------------------------------------------------------------

// The pack of a crawl folder read as a stream (vekra_pack's, handed in by
// the program).
using Packer = std::function<vekra_pack::Stream(const std::string& run)>;

struct Report {
  std::string html;
  Json facts;  // {"host", "issues", "agency", "color"}
};

// The URL without its scheme and host; "/" when nothing is left.
std::string path_of(sv u);
// The small bar: "<span class=\"bar CLS\"><i style=\"width:W%\"></i></span>".
std::string bar(double v, double of, sv cls = "");
// The "Rendering and AI Visibility" section of the AI-visibility summary
// of a pack (vekra_aivis's record).
std::string aivis_section(const Json& a);
// The report of the crawl folder `run` with the settings `spec` (a JSON
// object), dated by the moment `now`. The pack is read in one pass over its
// page records and one over its findings, holding each URL's text once and
// a number a finding, never the records. Throws for a pack that cannot be made
// or lacks what the report needs (site, pages, a page's url, a finding's
// check_id or url, a flagged check's check_id or title, the ledger), and
// for a top or examples setting that is no number.
Report build(const std::string& run, const Json& spec, const Packer& pack, double now);

// ---- printing ------------------------------------------------------------------------------

// Time limits of the browser work, seconds.
inline constexpr double LOAD_TIMEOUT = 30;
inline constexpr double PRINT_TIMEOUT = 120;

// The page objects of a PDF: matches of "/Type\s*/Page[^s]".
int count_pages(sv pdf);
// The footer template of every printed page, around the escaped text.
std::string footer_template(sv footer);
// The start failure message of the browser: the first line of `why`, cut
// to 160 characters, after the sentence that names the browser.
std::string launch_message(sv why);
// Prints doc into the PDF file `path` ("Letter" or "A4" paper, the footer
// text at the left of every page) and returns its page count. `launch` is
// how to start the browser; its program, when empty, is the one the
// platform's browser discovery gives. A browser that does not start ends
// the process (core::ExitRequest with launch_message).
int to_pdf(const std::string& doc, const std::string& path, const std::string& paper, const std::string& footer,
           vekra_browser::LaunchOptions launch);

// ---- the process ---------------------------------------------------------------------------

struct Services {
  Packer pack;
  std::function<vekra_browser::LaunchOptions()> launch;  // none: the browser on the search path
  std::function<double()> now;                           // none: the wall clock
};

// The module's command line: `vekra_report RUN [--spec JSON] [--out DIR]
// [--html]`. to_argv() writes it, from_argv() reads it back and throws
// core::UsageError for a line that does not parse.
struct Args {
  std::string run;
  std::string spec = "{}";         // the report settings as JSON text
  std::optional<std::string> out;  // none: the Downloads folder
  bool html = false;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// "SEO audit HOST DAY" with the slashes and colons of the host as hyphens.
std::string base_name(sv host, sv day);
// `vekra-engine vekra_report RUN [--spec JSON] [--out DIR] [--html]`: one
// JSON line (path, name, [pages,] issues); exit 0, 2 for a command line
// that does not fit, 1 for any other failure with its message last on
// standard error.
int main(const std::vector<std::string>& args, const Services& s);

}  // namespace vekra_report
