// The all-flags workbook's shared ground: row caps, severity types, topics,
// and the small helpers every sheet uses (the topic of a check, a unique
// sheet name for a check, a file-name part of a site, a tolerant whole
// number of a cell value).
//
// The caps come from VEKRA_XLSX_CAP and VEKRA_XLSX_HTML_CAP, handed to init
// by the program's entry; a text that is no whole number is an error on
// first use of that cap, and a negative cap counts as 0. Everything else is
// pure and safe from any thread once init has run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace vekra_xlsx {

using core::Json;
using sv = std::string_view;

void init(const std::optional<std::string>& cap, const std::optional<std::string>& html_cap);
// The most flags listed on one check sheet (default 1000) and the most
// rows of the HTML Pages sheet (default 200000). Throw core::Error
// "ValueError" when the variable's text is no whole number.
int64_t CAP();
int64_t HTML_CAP();

inline constexpr sv AIVIS = "Rendering and AI Visibility";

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

}  // namespace vekra_xlsx
