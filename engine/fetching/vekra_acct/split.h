// Private to the accounting module: a URL split by the generic syntax, as the
// classes and shapes read it (nothing percent-decoded; tab, CR and LF
// removed and leading controls and blanks dropped, while blanks inside or at
// the end of the path stay).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vekra_acct {

struct Split {
  std::string path;
  std::string query;  // empty for none and for a lone "?"
};

// Throws core::Error kind "ValueError" when the authority has an unbalanced
// "[" or "]".
Split split_url(std::string_view u);

// Whether the text is one or more digits (Unicode decimal digits included).
bool all_digits(std::string_view s);

}  // namespace vekra_acct
