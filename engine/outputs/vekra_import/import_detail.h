// What the import's own files share and nobody outside reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vekra_import {

// How many first rows the header search and the preset scan look at.
inline constexpr std::size_t HEADER_ROWS = 15;
// How many rows the column guess by values looks at.
inline constexpr std::size_t LOOK_ROWS = 50;

// The last component of a path.
std::string base_name(std::string_view path);
// The delimiter of a text table: the most frequent of comma, tab and
// semicolon in its first two lines, the earlier on a tie, comma for none.
char delimiter_of(std::string_view text);
// The text before the first ";", trimmed and lower-cased.
std::string media_of(std::string_view ctype);

}  // namespace vekra_import
