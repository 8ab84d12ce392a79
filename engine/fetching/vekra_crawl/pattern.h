// Pattern: one compiled user or built-in regular expression of the crawler
// (include, exclude, rewrite rules, the file-kind tables), over core::regex
// (Python syntax, PCRE2 with UTF, UCP and JIT, match limits). A search that
// passes the match limits counts as no match, and a replacement that does
// leaves the text unchanged, so a hostile pattern or address cannot hang or
// end the crawl. Subjects may hold invalid UTF-8 (bad bytes never match).
//
// Patterns are immutable after compilation and may be shared across threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace vekra_crawl {

class Pattern {
 public:
  // Throws core::regex::PatternError for a bad pattern.
  explicit Pattern(std::string text, bool ignore_case = false);

  const std::string& text() const { return text_; }
  bool ignore_case() const { return icase_; }

  // True when the pattern is found anywhere in s.
  bool search(std::string_view s) const;
  // Every match replaced by the template `repl` ("\1", "\g<n>", "\g<name>"
  // and Python's other template escapes).
  std::string sub(std::string_view repl, std::string_view s) const;
  // The non-overlapping matches of the whole pattern, in order.
  std::vector<std::string> findall(std::string_view s) const;

 private:
  std::string text_;
  bool icase_;
  std::shared_ptr<const core::regex::Regex> re_;
};

// The compiler's message for a bad pattern, or the empty text when it compiles.
std::string pattern_error(const std::string& text);

}  // namespace vekra_crawl
