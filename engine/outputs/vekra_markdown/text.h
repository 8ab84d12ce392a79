// Whitespace folding of the converter (this folder's own).
#pragma once

#include <string>
#include <string_view>

namespace vekra_markdown::detail {

// Every run of white space (Python's str.isspace set: U+0009-000D,
// U+001C-001F, space, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029,
// U+202F, U+205F, U+3000) replaced by one space.
std::string fold(std::string_view s);
// fold, then white space removed at both ends.
std::string fold_trim(std::string_view s);
// Whether the text holds anything but white space.
bool has_text(std::string_view s);

}  // namespace vekra_markdown::detail
