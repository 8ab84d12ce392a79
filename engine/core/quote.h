// Page text quoted in a finding's evidence: cut to a length at a word, with
// an ellipsis that says the text goes on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::text {

// s when it has at most n characters; else its first n characters cut back
// to the end of the last whole word among them (a single word longer than n
// is cut at n), blanks at the end dropped, and "…" after them.
std::string quote_cut(std::string_view s, size_t n);

}  // namespace core::text
