/*
 * Compiles regular expressions with PCRE2 and runs searches, listings and replacements with them.
 * The constructor compiles the text once into a shared Code that holds the pattern and its match
 * limits; each operation then creates its own match data and goes through Code::match. findall and
 * sub walk the subject from match to match and step one character past an empty match, which is
 * what makes them end.
 */
#include "vekra_crawl/pattern.h"

// Must come before the include: it makes the unsuffixed pcre2 names stand for the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <vector>

#include "core/errors.h"

namespace vekra_crawl {
namespace {

// Bounds per search: enough for any sane pattern over an address or a page,
// far below what would stall the crawl's one thread.
constexpr uint32_t MATCH_LIMIT = 1'000'000;
constexpr uint32_t DEPTH_LIMIT = 10'000;

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  pcre2_get_error_message(code, buf, sizeof buf);
  return reinterpret_cast<const char*>(buf);
}

// The caller owns the returned pattern. On failure the result is nullptr and err holds the message
// with the offset; on success err is left alone.
pcre2_code* compile(const std::string& text, bool icase, std::string& err) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (icase) flags |= PCRE2_CASELESS;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), flags, &code,
                                 &offset, nullptr);
  if (!re) {
    err = error_text(code) + " at position " + std::to_string(offset);
    return nullptr;
  }
  pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
  return re;
}

// Length in bytes of the UTF-8 character at i, read from its first byte; i must be below s.size().
// A stray continuation byte counts as 1, and a sequence cut off by the end of s is clipped, so
// 0xE2 as the last byte gives 1 and not 3.
size_t char_len(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (c >= 0x80 && c < 0xC0) n = 1;
  return std::min(n, s.size() - i);
}

}  // namespace

struct Pattern::Code {
  pcre2_code* re = nullptr;
  pcre2_match_context* mctx = nullptr;
  // Both free functions accept null, so a Code whose compilation failed can be destroyed too.
  ~Code() {
    pcre2_match_context_free(mctx);
    pcre2_code_free(re);
  }
  // Runs one match from `start`; returns the ovector or nullptr for no match.
  const PCRE2_SIZE* match(pcre2_match_data* md, std::string_view s, size_t start) const {
    const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start, 0, md, mctx);
    if (rc < 0) return nullptr;  // no match, or a limit reached
    // The offsets live inside md: the next match on it overwrites them and freeing it ends them.
    return pcre2_get_ovector_pointer(md);
  }
};

Pattern::Pattern(std::string text, bool ignore_case) : text_(std::move(text)), icase_(ignore_case) {
  std::string err;
  auto code = std::make_shared<Code>();
  code->re = compile(text_, icase_, err);
  // The half-filled Code is released by its shared_ptr as the exception leaves.
  if (!code->re) throw core::Error("ValueError", err);
  code->mctx = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(code->mctx, MATCH_LIMIT);
  pcre2_set_depth_limit(code->mctx, DEPTH_LIMIT);
  code_ = std::move(code);
}

bool Pattern::search(std::string_view s) const {
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->re, nullptr);
  const bool found = code_->match(md, s, 0) != nullptr;
  pcre2_match_data_free(md);
  return found;
}

std::vector<std::string> Pattern::findall(std::string_view s) const {
  std::vector<std::string> out;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->re, nullptr);
  size_t pos = 0;
  while (pos <= s.size()) {
    const PCRE2_SIZE* ov = code_->match(md, s, pos);
    if (!ov) break;
    out.emplace_back(s.substr(ov[0], ov[1] - ov[0]));
    // Goes on at the end of a match, or one whole character further after an empty one; an empty
    // match at the end of s puts pos past the size and stops the loop. "a*" over "ba" lists "",
    // "a" and "".
    pos = ov[1] > ov[0] ? ov[1] : (ov[1] < s.size() ? ov[1] + char_len(s, ov[1]) : s.size() + 1);
  }
  pcre2_match_data_free(md);
  return out;
}

std::string Pattern::sub(std::string_view repl, std::string_view s) const {
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->re, nullptr);
  uint32_t groups = 0;
  pcre2_pattern_info(code_->re, PCRE2_INFO_CAPTURECOUNT, &groups);
  auto group_text = [&](const PCRE2_SIZE* ov, long n) -> std::string_view {
    // A group the pattern does not have, or one that took no part in the match, expands to
    // nothing.
    if (n < 0 || uint32_t(n) > groups || ov[2 * n] == PCRE2_UNSET) return {};
    return s.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]);
  };
  // Writes repl with its group references filled in. An unknown escape keeps its backslash and the
  // next round copies the character after it; a lone backslash at the end is copied as it is.
  auto expand = [&](const PCRE2_SIZE* ov, std::string& out) {
    for (size_t i = 0; i < repl.size(); ++i) {
      const char c = repl[i];
      if (c != '\\' || i + 1 == repl.size()) {
        out += c;
        continue;
      }
      const char d = repl[i + 1];
      if (d >= '1' && d <= '9') {
        out += group_text(ov, d - '0');
        ++i;
      } else if (d == 'g' && i + 2 < repl.size() && repl[i + 2] == '<') {
        const size_t close = repl.find('>', i + 3);
        if (close == std::string_view::npos) {
          out += c;
          continue;
        }
        const std::string name(repl.substr(i + 3, close - i - 3));
        long n = -1;
        // An all-digit name is a group number, so \g<0> is the whole match, while \0 is not a
        // reference and stays as written. A name the pattern lacks leaves n at -1 and yields
        // nothing.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
          n = std::stol(name);
        } else {
          const int k = pcre2_substring_number_from_name(code_->re, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
          if (k > 0) n = k;
        }
        out += group_text(ov, n);
        // Leaves i on the '>' so that the loop's own increment moves past it.
        i = close;
      } else if (d == '\\') {
        out += '\\';
        ++i;
      } else {
        out += c;
      }
    }
  };
  std::string out;
  // pos is where the next search starts; copied is the end of the subject text already dealt with.
  size_t pos = 0, copied = 0;
  while (pos <= s.size()) {
    const PCRE2_SIZE* ov = code_->match(md, s, pos);
    if (!ov) break;
    out.append(s.substr(copied, ov[0] - copied));
    expand(ov, out);
    copied = ov[1];
    if (ov[1] > ov[0]) {
      pos = ov[1];
    } else if (ov[1] < s.size()) {
      const size_t n = char_len(s, ov[1]);
      // The character stepped over after an empty match has to be copied by hand, or it would be
      // lost. Replacing "a*" by "-" in "ba" gives "-b--".
      out.append(s.substr(ov[1], n));
      copied = pos = ov[1] + n;
    } else {
      break;
    }
  }
  out.append(s.substr(std::min(copied, s.size())));
  pcre2_match_data_free(md);
  return out;
}

std::string pattern_error(const std::string& text) {
  std::string err;
  pcre2_code* re = compile(text, false, err);
  // re is null for a bad pattern, which the free function accepts.
  pcre2_code_free(re);
  return err;
}

}  // namespace vekra_crawl
