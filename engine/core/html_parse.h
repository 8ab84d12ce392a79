// Parsing a crawled page's bytes in their encoding into a document.
// Pure and thread-safe.
#pragma once

#include <string_view>

#include "core/html.h"
#include "core/html_elements.h"

namespace core::html {

// Parses HTML bytes in the given encoding (a codec name or label, see
// core/charset.h). Undecodable bytes become U+FFFD; a leading XML declaration of a
// page in another encoding than UTF-8 is dropped with the conversion. Throws
// core::Error("LookupError", ...) for an unknown encoding and
// ("ParserError", ...) when the bytes hold no document.
core::html::Document parse_html(std::string_view body, std::string_view encoding = "utf-8");

// The element tree (core/html_elements.h) of the document parse_html makes of
// the same bytes, keeping the attributes of the elements tagged
// attributes_of. nullopt where parse_html must be asked instead: an unknown
// encoding, or a document element_tree leaves to the whole parse.
std::optional<ElementTree> parse_html_elements(std::string_view body, std::string_view encoding,
                                               std::string_view attributes_of);

}  // namespace core::html
