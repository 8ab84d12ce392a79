// Pattern: one compiled user or built-in regular expression of the crawler
// (include, exclude, rewrite rules, the file-kind tables), PCRE2 with UTF and
// UCP, JIT when available, and match and depth limits so that a hostile
// pattern or address cannot hang the crawl: a search that hits a limit counts
// as no match. Subjects may hold invalid UTF-8 (it never matches a literal).
//
// Patterns are immutable after compilation and may be shared across threads;
// each search uses its own match data.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vekra_crawl {

class Pattern {
 public:
  // Throws core::Error("ValueError", compiler message) for a bad pattern.
  explicit Pattern(std::string text, bool ignore_case = false);

  const std::string& text() const { return text_; }
  bool ignore_case() const { return icase_; }

  // True when the pattern is found anywhere in s.
  bool search(std::string_view s) const;
  // Every match replaced by `repl`, in which "\1" to "\9", "\g<n>" and
  // "\g<name>" stand for groups and "\\" for a backslash.
  std::string sub(std::string_view repl, std::string_view s) const;
  // The non-overlapping matches of the whole pattern, in order.
  std::vector<std::string> findall(std::string_view s) const;

 private:
  struct Code;
  std::string text_;
  bool icase_;
  std::shared_ptr<const Code> code_;
};

// The compiler's message for a bad pattern, or the empty text when it compiles.
std::string pattern_error(const std::string& text);

}  // namespace vekra_crawl
