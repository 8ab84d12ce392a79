/*
 * Forwards to core::regex. Searches use its _or_none calls, while a replacement has to catch
 * LimitError itself.
 */
#include "vekra_crawl/pattern.h"

namespace vekra_crawl {

// re_ is compiled from text_, since the parameter has been moved from; text_ must therefore stay
// declared before re_.
Pattern::Pattern(std::string text, bool ignore_case)
    : text_(std::move(text)),
      icase_(ignore_case),
      re_(std::make_shared<const core::regex::Regex>(text_, ignore_case ? core::regex::IGNORECASE
                                                                         : core::regex::NONE)) {}

bool Pattern::search(std::string_view s) const { return core::regex::search_or_none(*re_, s).has_value(); }

std::string Pattern::sub(std::string_view repl, std::string_view s) const {
  try {
    return re_->sub(s, repl);
  } catch (const core::regex::LimitError&) {
    return std::string(s);
  }
}

std::vector<std::string> Pattern::findall(std::string_view s) const {
  std::vector<std::string> out;
  // Group 0 is the whole match, so capture groups don't change the result as in Python's findall.
  for (const auto& m : core::regex::finditer_or_none(*re_, s)) out.push_back(m.group(0));
  return out;
}

std::string pattern_error(const std::string& text) {
  try {
    core::regex::Regex re(text);
  } catch (const core::regex::PatternError& e) {
    return e.what();
  }
  return "";
}

}  // namespace vekra_crawl
