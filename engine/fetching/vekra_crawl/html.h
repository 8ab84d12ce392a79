// Parsing crawled HTML and the position of an element on its page.
//
// parse_html gives a core::html::Document over libxml2's HTML parser; its
// root() is the page's root element. link_position says in which part of a
// page (menu, footer, filters or body) an element sits, from its ancestors'
// tags, roles, classes and ids. Pure and thread-safe.
#pragma once

#include <string_view>

#include "core/html.h"
#include "core/html_parse.h"

namespace vekra_crawl {

// Parses crawled HTML bytes in their encoding (core/html_parse.h).
using core::html::parse_html;

// "filters", "body", "footer" or "menu": the first ancestor (nearest first,
// the element itself excluded) that decides gives the answer; "body" when
// none does. Never fails.
std::string_view link_position(core::html::Node element);

// The decision one element makes for its descendants, given whether it lies
// inside main content (a main or article element or role "main"); empty when
// it decides nothing. Shared by link_position and the page walk of extract.
std::string_view position_decision(core::html::Node element, bool inside_main);
// Whether an element is main content for the rule above.
bool is_main_content(core::html::Node element);

}  // namespace vekra_crawl
