// XPath over check documents with bound variables and EXSLT re:test.
//
// xpath(node, expr, vars) evaluates expr with `node` as context; "$name" in
// the expression reads vars["name"] (text or number). The prefix "re" names
// the EXSLT regular-expression functions, of which re:test(value, pattern,
// flags) is offered, matched by PCRE2 with UTF and UCP ("i": ignore case,
// "g" is accepted and has no effect on a test; a match that passes the
// regular-expression limits fails the evaluation with
// core::regex::LimitError). Compiled expressions are
// kept per thread. Thread-safety: as the document's.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/html.h"

namespace checks::base {

using XVar = std::variant<std::string, double>;
using XVars = std::map<std::string, XVar, std::less<>>;

// The nodes of a node-set result in document order (an error otherwise).
std::vector<core::html::Node> xpath(core::html::Node context, std::string_view expr, const XVars& vars = {});
std::vector<core::html::Node> xpath(const core::html::Document& d, std::string_view expr,
                                    const XVars& vars = {});
// The string value of each node of a node-set, or the one string of a
// scalar result (booleans as "true"/"false", numbers as XPath writes them).
std::vector<std::string> xpath_strings(core::html::Node context, std::string_view expr,
                                       const XVars& vars = {});
// The same with the document node as context; none for a document without
// a root element.
std::vector<std::string> xpath_strings(const core::html::Document& d, std::string_view expr, const XVars& vars = {});

// Evaluates an expression that comes from outside (a page's own markup):
// compiled afresh and never kept, with no variable and no function beyond
// XPath's own and re:test, stopped after op_limit XPath operations (a
// core::Error of kind "XPathLimitError", as is an expression of more than
// max_length characters). A regular-expression limit met by re:test throws
// core::regex::LimitError; other failures throw core::Error.
core::html::XPathValue xpath_outside(core::html::Node context, std::string_view expr, size_t max_length,
                                     unsigned long op_limit);
// The same with the document node as context.
core::html::XPathValue xpath_outside(const core::html::Document& d, std::string_view expr, size_t max_length,
                                     unsigned long op_limit);

}  // namespace checks::base
