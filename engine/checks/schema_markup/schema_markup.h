// The structured-data check group: seven rules over the JSON-LD, microdata
// and RDFa of each HTML page (presence, well-formedness, organisation
// markup, template gaps, dates, offer prices and their validity), and the
// extraction functions that the image group shares.
//
// The extraction functions never fail on a page's content and keep no
// state; every walk over a JSON value or an element tree uses an explicit
// stack, so a page nesting tens of thousands of levels deep is read like
// any other.
//
// Thread-safety: the tables are immutable once built; the extraction
// functions may be called from any thread, each document being used by one
// thread at a time. run() is called on the runner's main thread; the page
// tests it registers run on the page-pass workers.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"

namespace checks::schema_markup {

using core::Json;

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

base::GroupResults run(base::Crawl& c);
// The same, with the date rules judging against `today` instead of the
// local clock's date.
struct Today {
  int year, month, day;
};
base::GroupResults run_on(base::Crawl& c, Today today);

// The note of a JSON-LD block that reads only with raw control characters
// allowed inside strings.
inline constexpr std::string_view CONTROL =
    "raw newline or tab inside a JSON-LD string (JSON forbids it; lenient readers accept it, and Google does not "
    "say whether it does)";
// Type names that describe a page's own content; never expected of a
// template's pages.
const std::unordered_set<std::string>& CONTENT_TYPES();

// One JSON-LD script: its value (null when it does not read) and its note
// ("" for standard JSON, CONTROL, or "JSON-LD does not parse: " and the
// reader's error cut to 80 characters).
struct Block {
  Json value;
  std::string note;
};
// The document's JSON-LD blocks in document order.
std::vector<Block> jsonld(const base::Document& d);

// Calls fn with every object inside x, depth first, each parent before its
// children, members in written order; @context values are not walked unless
// with_context. Stops when fn returns false; returns false then.
using NodeFn = std::function<bool(const Json&)>;
bool nodes(const Json& x, const NodeFn& fn, bool with_context = false);
std::vector<const Json*> nodes(const Json& x);
// The top-level items of x: the objects of each item's @graph, then the
// item itself when it has an @type or no @graph.
bool top(const Json& x, const NodeFn& fn);
std::vector<const Json*> top(const Json& x);

// The type names the document declares in JSON-LD, microdata and RDFa; with
// top_only, only those of top-level items.
std::set<std::string> types(const base::Document& d, bool top_only = false);

// TE-022 over the page families (template identifier -> pages, in order),
// the page type sets and the pages to judge.
using Families = std::vector<std::pair<std::string, std::vector<std::string>>>;
base::CheckResult template_gaps(const Families& fam, const std::map<std::string, std::set<std::string>>& tps,
                                const std::vector<std::string>& pages);

}  // namespace checks::schema_markup
