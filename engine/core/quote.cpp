#include "core/quote.h"

#include "core/text.h"

namespace core::text {

std::string quote_cut(std::string_view s, size_t n) {
  const size_t end = cut_offset(s, n);
  if (end >= s.size()) return std::string(s);
  std::string_view kept = s.substr(0, end);
  // The cut falls inside a word unless a blank starts what is left out.
  if (!kept.empty() && !is_space(s.substr(end, 1)) && !is_space(kept.substr(kept.size() - 1))) {
    const size_t blank = kept.find_last_of(" \t\n\r\f\v");
    if (blank != std::string_view::npos) kept = kept.substr(0, blank);
  }
  return rstrip(kept) + "\u2026";
}

}  // namespace core::text
