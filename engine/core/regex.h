// Regular expressions with Python's syntax and semantics, over PCRE2 (UTF,
// UCP, JIT). std::regex is not used anywhere.
//
// Patterns accept what Python's re accepts for the features the system uses:
// (?P<name>...), (?P=name), inline flags such as (?i) and (?im), \Z (end of
// text), \uXXXX and \UXXXXXXXX escapes, {,n}, and \s with Python's white
// space set. Replacement templates take \1, \g<1>, \g<name>, \n, \t, \\ and
// the other escapes Python allows. Empty matches follow Python 3.7 and later
// (findall("x*", "axb") gives "", "x", "", "").
//
// Offsets are byte offsets into the UTF-8 subject. A subject with invalid
// UTF-8 is searched as it is; its bad bytes never match.
//
// A Regex is compiled once and is immutable: one Regex may be used from many
// threads at once (each call has its own match data). Match keeps a view of
// the subject, which must outlive it; passing a temporary std::string to
// search/match/fullmatch/finditer does not compile.
//
// Errors: a pattern or template that does not compile throws PatternError
// (kind "PatternError") naming the pattern and the position; a match that
// passes the match, depth or memory limit (runaway backtracking) throws
// LimitError (kind "RegexLimitError") instead of running on.
#pragma once

#include "core/errors.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace core::regex {

enum Flags : unsigned {
  NONE = 0,
  IGNORECASE = 1u << 0,
  MULTILINE = 1u << 1,
  DOTALL = 1u << 2,
  VERBOSE = 1u << 3,
  // Byte mode: the subject is raw bytes, not UTF-8 text. Every byte is one
  // character, classes (\w, \d, \s, \b) and case folding are ASCII only,
  // and a byte that is not valid UTF-8 matches like any other (for patterns
  // over raw page bodies).
  BYTES = 1u << 4,
};
constexpr Flags operator|(Flags a, Flags b) { return static_cast<Flags>(unsigned(a) | unsigned(b)); }

// Bounds on one match attempt: backtracking steps, backtracking depth, and
// the interpreter's memory for backtracking (KiB).
inline constexpr uint32_t MATCH_LIMIT = 10'000'000;
inline constexpr uint32_t DEPTH_LIMIT = 10'000'000;
inline constexpr uint32_t HEAP_LIMIT_KIB = 256 * 1024;

class PatternError : public core::Error {
 public:
  explicit PatternError(const std::string& message) : core::Error("PatternError", message) {}
};

class LimitError : public core::Error {
 public:
  explicit LimitError(const std::string& message) : core::Error("RegexLimitError", message) {}
};

struct Compiled;  // the compiled pattern, shared by a Regex and its matches

class Match {
 public:
  // Number of capture groups of the pattern (group 0 not counted).
  size_t groups() const { return ov_.size() / 2 - 1; }
  // Whether group i (0 = whole match) took part in the match.
  bool matched(size_t i = 0) const;
  bool matched(std::string_view name) const { return matched(index(name)); }
  // The text of group i; empty when the group did not take part.
  std::string group(size_t i = 0) const { return std::string(view(i)); }
  std::string group(std::string_view name) const { return std::string(view(name)); }
  std::string_view view(size_t i = 0) const;
  std::string_view view(std::string_view name) const { return view(index(name)); }
  // Byte offsets of group i in the subject; -1 when it did not take part.
  std::ptrdiff_t start(size_t i = 0) const;
  std::ptrdiff_t end(size_t i = 0) const;
  // The group number of a named group; std::out_of_range if there is none.
  size_t index(std::string_view name) const;
  // The replacement template filled in from this match (Python's expand).
  std::string expand(std::string_view templ) const;

  Match(std::shared_ptr<const Compiled> re, std::string_view subject, std::vector<size_t> ov)
      : re_(std::move(re)), subject_(subject), ov_(std::move(ov)) {}

 private:
  void check(size_t i) const;
  std::shared_ptr<const Compiled> re_;
  std::string_view subject_;
  std::vector<size_t> ov_;  // start/end pairs, SIZE_MAX when unset
};

using Replacer = std::function<std::string(const Match&)>;

template <class S>
concept TemporaryString =
    std::same_as<std::remove_cvref_t<S>, std::string> && !std::is_lvalue_reference_v<S>;

class Regex {
 public:
  // Compiles the pattern; throws PatternError.
  explicit Regex(std::string_view pattern, Flags flags = NONE);

  const std::string& pattern() const;
  Flags flags() const;
  // Number of capture groups, and the named ones with their numbers.
  size_t groups() const;
  const std::vector<std::pair<std::string, size_t>>& group_names() const;

  // The first match at or after byte offset pos.
  std::optional<Match> search(std::string_view s, size_t pos = 0) const;
  // A match that starts exactly at pos.
  std::optional<Match> match(std::string_view s, size_t pos = 0) const;
  // A match of the whole of s.
  std::optional<Match> fullmatch(std::string_view s) const;
  // Every non-overlapping match, left to right.
  std::vector<Match> finditer(std::string_view s) const;
  // The (start, end) byte offsets of the matches finditer gives, without
  // making a Match for each (for counting and cutting long texts).
  std::vector<std::pair<size_t, size_t>> spans(std::string_view s) const;

  // Python's findall for a pattern with no group (whole matches) or one group
  // (that group's text); for more groups use findall_groups (std::logic_error).
  std::vector<std::string> findall(std::string_view s) const;
  // One row per match: groups 1..n (unmatched groups empty), or the whole
  // match as the only field when the pattern has no group.
  std::vector<std::vector<std::string>> findall_groups(std::string_view s) const;

  // Replaces the first count matches (0: all) by the template (see expand)
  // or by what the function returns for each match.
  std::string sub(std::string_view s, std::string_view templ, size_t count = 0) const;
  std::string sub(std::string_view s, const Replacer& fn, size_t count = 0) const;

  // Python's re.split: the pieces between matches, with the text of every
  // group after each separator (empty when a group did not take part); at
  // most maxsplit splits when maxsplit > 0.
  std::vector<std::string> split(std::string_view s, size_t maxsplit = 0) const;

  // A Match views its subject: a temporary std::string would leave it
  // dangling, so these calls do not compile.
  template <class S>
    requires TemporaryString<S>
  std::optional<Match> search(S&&, size_t = 0) const = delete;
  template <class S>
    requires TemporaryString<S>
  std::optional<Match> match(S&&, size_t = 0) const = delete;
  template <class S>
    requires TemporaryString<S>
  std::optional<Match> fullmatch(S&&) const = delete;
  template <class S>
    requires TemporaryString<S>
  std::vector<Match> finditer(S&&) const = delete;

 private:
  template <class Fn>
  void each(std::string_view s, size_t limit, Fn&& fn) const;
  std::optional<Match> run(std::string_view s, size_t pos, int mode) const;
  std::shared_ptr<const Compiled> re_;
};

// The text with every character that has a meaning in a pattern escaped
// (Python's re.escape), so that it matches itself.
std::string escape(std::string_view s);

// The searches for a caller to whom a match that passes the limits says
// nothing (a pattern over page text, a user's pattern over addresses): no
// match, or no matches, where the Regex call throws LimitError. Every other
// error still throws.
std::optional<Match> search_or_none(const Regex& re, std::string_view s, size_t pos = 0);
std::optional<Match> match_or_none(const Regex& re, std::string_view s, size_t pos = 0);
std::optional<Match> fullmatch_or_none(const Regex& re, std::string_view s);
std::vector<Match> finditer_or_none(const Regex& re, std::string_view s);
std::vector<std::pair<size_t, size_t>> spans_or_none(const Regex& re, std::string_view s);
// A Match views its subject: no temporary std::string here either.
template <class S>
  requires TemporaryString<S>
std::optional<Match> search_or_none(const Regex&, S&&, size_t = 0) = delete;
template <class S>
  requires TemporaryString<S>
std::optional<Match> match_or_none(const Regex&, S&&, size_t = 0) = delete;
template <class S>
  requires TemporaryString<S>
std::optional<Match> fullmatch_or_none(const Regex&, S&&) = delete;
template <class S>
  requires TemporaryString<S>
std::vector<Match> finditer_or_none(const Regex&, S&&) = delete;

}  // namespace core::regex
