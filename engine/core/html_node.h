// More of one node of a core::html document: its XPath string value, the
// path libxml2 gives it and its markup. Same thread rules as core/html.h.
#pragma once

#include <functional>
#include <string>

#include "core/html.h"

namespace core::html {

// The XPath string value: an attribute's value, a text's characters, all
// text inside an element.
std::string string_value(Node n);
// The element's path from the root element as libxml2 writes it:
// "/html/body/div[2]/ul/li[3]/a" (a position only where siblings share the
// tag name). Empty for a null node.
std::string node_path(Node n);
// The node written back as HTML markup, without its tail text.
std::string node_markup(Node n);

// Appends the characters of the text nodes below n in document order.
// enter(element) is asked for every element below n: false leaves the
// element out with everything inside it (the text after it stays). Uses
// an explicit stack, so any depth is safe.
void append_text_below(Node n, std::string& out, const std::function<bool(Node element)>& enter);

}  // namespace core::html
