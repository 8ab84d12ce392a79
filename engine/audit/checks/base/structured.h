// Structured data of a page, as the structured-data and image groups read
// it: JSON-LD blocks (strict, then lenient), the objects inside a JSON
// value, the top-level items, and type names from JSON-LD, microdata and
// RDFa. The functions never fail on a page's content; jsonld() and types()
// of a document of the page pass's active view are kept in that view, so
// the rules of one page share one reading;
// every walk over a JSON value uses an explicit stack, so a page nesting
// tens of thousands of levels deep is read like any other.
//
// Thread-safety: pure; a document is used by one thread at a time.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/html.h"
#include "core/json.h"

namespace checks::base {

// The note of a JSON-LD block that reads only with raw control characters
// allowed inside strings.
inline constexpr std::string_view CONTROL =
    "raw newline or tab inside a JSON-LD string (JSON forbids it; lenient readers accept it, and Google does not "
    "say whether it does)";

// One JSON-LD script: its value (null when it does not read) and its note
// ("" for standard JSON, CONTROL, or "JSON-LD does not parse: " and the
// reader's error cut to 80 characters).
struct Block {
  core::Json value;
  std::string note;
};
// The document's JSON-LD blocks in document order.
std::vector<Block> jsonld(const core::html::Document& d);

// Calls fn with every object inside x, depth first, each parent before its
// children, members in written order; @context values are not walked unless
// with_context. Stops when fn returns false; returns false then.
using NodeFn = std::function<bool(const core::Json&)>;
bool nodes(const core::Json& x, const NodeFn& fn, bool with_context = false);
std::vector<const core::Json*> nodes(const core::Json& x);
// The top-level items of x: the objects of each item's @graph, then the
// item itself when it has an @type or no @graph.
bool top(const core::Json& x, const NodeFn& fn);
std::vector<const core::Json*> top(const core::Json& x);

// The type names the document declares in JSON-LD, microdata and RDFa; with
// top_only, only those of top-level items.
std::set<std::string> types(const core::html::Document& d, bool top_only = false);

}  // namespace checks::base
