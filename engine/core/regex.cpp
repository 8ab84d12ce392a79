// Runs Python-style regular expressions on PCRE2. The Regex constructor rewrites the pattern with
// translate, compiles it for searching and keeps the result in a Compiled. Single matches go
// through run and repeated ones through each; both borrow a MatchData and call run_once, which
// readies the JIT stack and turns PCRE2's error codes into exceptions. Replacement templates are
// parsed into pieces, cached in the Compiled and filled in from a match's offsets. The functions
// ending in _or_none turn a passed limit into an empty result.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.h"

#include "core/memory.h"
#include "core/text.h"

#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

namespace core::regex {

namespace {

constexpr size_t kUnset = std::numeric_limits<size_t>::max();
// Lets offsets taken from PCRE2's ovector be compared with kUnset directly.
static_assert(PCRE2_UNSET == kUnset);

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  // The result is the message's length, or negative when the code is unknown or the buffer too
  // small; then the number itself is shown.
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buf), n);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Rewrites Python pattern syntax that PCRE2 spells differently. map[j] is
// the byte offset in the Python pattern of output byte j, for error
// positions.
struct Translated {
  std::string text;
  // Has one entry more than text has bytes: the last holds the pattern's length, for errors
  // reported at the end.
  std::vector<size_t> map;
};

// Thrown by translate for what it refuses itself, with pos as a byte offset in the Python pattern.
// The Regex constructor turns it into a PatternError.
struct TranslateError {
  size_t pos;
  std::string why;
};

// Walks the pattern once, keeping track of whether it is inside a character class, where the same
// characters mean other things. Each branch writes through put and moves i past what it read.
// Whatever no branch handles is copied for PCRE2 to judge.
Translated translate(std::string_view p, bool verbose, bool bytes = false) {
  Translated t;
  t.text.reserve(p.size() + 8);
  t.map.reserve(p.size() + 9);
  // Records from as the origin of every byte of s, which keeps map in step with text.
  const auto put = [&](std::string_view s, size_t from) {
    t.text += s;
    t.map.insert(t.map.end(), s.size(), from);
  };
  bool in_class = false;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    // An escape is read as a pair, so that the bracket in \[ does not open a class. A lone
    // backslash at the end of the pattern falls through and is copied, and PCRE2 rejects it.
    if (c == '\\' && i + 1 < p.size()) {
      const char d = p[i + 1];
      if (d == 'Z' && !in_class) {
        put("\\z", i);  // Python's \Z is the very end of the text
      } else if (!bytes && (d == 's' || (d == 'S' && !in_class))) {
        // Python's \s also holds U+001C..U+001F.
        if (in_class) put("\\s\\x1c-\\x1f", i);
        else put(d == 's' ? "[\\s\\x1c-\\x1f]" : "[^\\s\\x1c-\\x1f]", i);
      } else if (d == 'u' || d == 'U') {
        const size_t digits = d == 'u' ? 4 : 8;
        size_t k = 0;
        while (k < digits && i + 2 + k < p.size() && is_hex(p[i + 2 + k])) ++k;
        if (k != digits) throw TranslateError{i, "incomplete escape \\" + std::string(p.substr(i + 1, 1 + k))};
        put("\\x{", i);
        put(p.substr(i + 2, digits), i);
        put("}", i);
        i += 2 + digits;
        continue;
      } else {
        put(p.substr(i, 2), i);
      }
      i += 2;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      put(p.substr(i, 1), i);
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      // For [^]a] j ends at i + 3, past the first ], so the class closes at the second one.
      size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;  // a leading ] is literal
      put(p.substr(i, j - i), i);
      i = j;
      continue;
    }
    // A comment is copied whole, so that a [ or ( in it does not change the state kept here. Its
    // newline is left for the next round.
    if (c == '#' && verbose) {
      const size_t nl = p.find('\n', i);
      const size_t j = nl == std::string_view::npos ? p.size() : nl;
      put(p.substr(i, j - i), i);
      i = j;
      continue;
    }
    if (c == '{' && i + 1 < p.size() && p[i + 1] == ',') {
      // Python's {,n} is {0,n}.
      size_t j = i + 2;
      while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
      // {,3} becomes {0,3}. Both a digit and the closing brace are needed; otherwise the { is
      // copied like any other character.
      if (j > i + 2 && j < p.size() && p[j] == '}') {
        put("{0", i);
        put(p.substr(i + 1, j + 1 - (i + 1)), i + 1);
        i = j + 1;
        continue;
      }
    }
    if (c == '(' && i + 2 < p.size() && p[i + 1] == '?') {
      // Inline flags: (?imsx-imsx) or (?imsx-imsx:...). Python's u (Unicode,
      // always on here) is dropped; a and L cannot be honoured.
      size_t j = i + 2;
      std::string letters;
      // Only a run of flag letters closed by ) or : is a flag group. (?:, (?= and (?P<name> leave
      // letters empty and are copied further down.
      while (j < p.size() && std::string_view("aiLmsux-").find(p[j]) != std::string_view::npos)
        letters += p[j++];
      if (!letters.empty() && j < p.size() && (p[j] == ')' || p[j] == ':')) {
        if (letters.find_first_of("aL") != std::string::npos)
          throw TranslateError{i, "the ASCII and LOCALE flags are not supported"};
        if (letters.find('x') != std::string::npos) verbose = true;
        letters.erase(std::remove(letters.begin(), letters.end(), 'u'), letters.end());
        if (letters.empty() && p[j] == ')') {
          i = j + 1;  // (?u) alone: nothing left to say
          continue;
        }
        // (?iu) comes out as (?i), and (?u:x) as (?:x).
        put("(?", i);
        put(letters, i + 2);
        put(p.substr(j, 1), j);
        i = j + 1;
        continue;
      }
    }
    put(p.substr(i, 1), i);
    ++i;
  }
  t.map.push_back(p.size());
  return t;
}

// JIT stacks per thread, so that shared patterns need no locking. A stack
// reserves its whole size of address space when it is made, so each thread
// starts with a small one and makes the large one (deep patterns get up to
// 64 MiB) only when a match ran out of the small one: that match is run
// again on the large stack, with the same answer it would have had there
// from the start. A thread of a program under an address-space limit thus
// holds 1 MiB, not 64, unless its patterns need more.
constexpr size_t SMALL_JIT_STACK = size_t{1} << 20, LARGE_JIT_STACK = size_t{64} << 20;

struct JitStacks {
  pcre2_jit_stack* small = nullptr;
  pcre2_jit_stack* large = nullptr;
  bool use_large = false;  // set for the one match run again
  // Runs when the thread ends, because jit_stacks holds the object in a thread_local.
  ~JitStacks() {
    if (small) pcre2_jit_stack_free(small);
    if (large) pcre2_jit_stack_free(large);
  }
  // The stack the next match uses, made when first needed; a stack that
  // cannot be made is memory that ran out (matching on the default 32 KiB
  // would give other answers).
  pcre2_jit_stack* get(bool large_one) {
    pcre2_jit_stack*& s = large_one ? large : small;
    // The stack starts at 32 KiB and may grow to 1 MiB or 64 MiB. As s refers to the member, the
    // new stack is kept for later matches.
    if (!s) s = pcre2_jit_stack_create(32 * 1024, large_one ? LARGE_JIT_STACK : SMALL_JIT_STACK, nullptr);
    if (!s) core::out_of_memory();
    return s;
  }
};

JitStacks& jit_stacks() {
  thread_local JitStacks stacks;
  return stacks;
}

// pcre2's callback: the stack made ready by run_once before the match.
pcre2_jit_stack* thread_jit_stack(void*) {
  // Only picks a stack and makes none. On a null result PCRE2 would use its own 32 KiB, so
  // run_once must call get before it matches.
  JitStacks& s = jit_stacks();
  return s.use_large ? s.large : s.small;
}

// Match data reused within a thread; a stack of them, so that a replacement
// function may itself run patterns.
class MatchData {
 public:
  // pairs is the number of groups plus one, for the whole match. A pooled block that is too small
  // is freed and a new one made. New blocks hold at least 16 pairs, so patterns with up to 15
  // groups can reuse each other's.
  explicit MatchData(uint32_t pairs) {
    auto& pool = free_list();
    if (!pool.empty()) {
      md_ = pool.back();
      pool.pop_back();
      if (pcre2_get_ovector_count(md_) < pairs) {
        pcre2_match_data_free(md_);
        md_ = nullptr;
      }
    }
    if (!md_) md_ = pcre2_match_data_create(std::max<uint32_t>(pairs, 16), nullptr);
    if (!md_) throw std::bad_alloc();
  }
  // Hands the block to the next match on this thread, or frees it when eight are already waiting.
  // Offsets needed after this point must have been copied out, because the next user overwrites
  // them.
  ~MatchData() {
    auto& pool = free_list();
    if (pool.size() < 8) pool.push_back(md_);
    else pcre2_match_data_free(md_);
  }
  // Two owners of one block would put it in the pool twice.
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* get() const { return md_; }

 private:
  // Frees the blocks still pooled when the thread ends.
  struct Pool {
    std::vector<pcre2_match_data*> items;
    ~Pool() {
      for (auto* m : items) pcre2_match_data_free(m);
    }
  };
  static std::vector<pcre2_match_data*>& free_list() {
    thread_local Pool pool;
    return pool.items;
  }
  pcre2_match_data* md_ = nullptr;
};

}  // namespace

// How a match is anchored; each mode has its own compiled code, because
// JIT code only honours anchoring given at compile time.
enum Mode { kSearch = 0, kMatch = 1, kFull = 2 };

// One piece of a parsed replacement template (Python's form).
struct Piece {
  std::string literal;
  size_t group = kUnset;  // kUnset: a literal piece
};
using Pieces = std::shared_ptr<const std::vector<Piece>>;

// Everything that belongs to one pattern. Once the Regex constructor has filled it, only the
// mutable members change, the codes under their once_flag and the templates under the mutex, so
// that threads can share a pattern.
struct Compiled {
  std::string pattern;
  // The flags as passed in; inline ones such as (?i) are not added.
  Flags flags = NONE;
  // Kept after the first compile because code compiles it again for the anchored modes.
  std::string translated;
  uint32_t options = 0;
  pcre2_match_context* mctx = nullptr;
  // Does not count group 0, so valid group numbers run from 0 up to and including this one.
  size_t groups = 0;
  std::vector<std::pair<std::string, size_t>> names;

  ~Compiled() {
    pcre2_match_context_free(mctx);
    // Entries for modes that were not used are null, which pcre2_code_free accepts.
    for (auto* c : codes) pcre2_code_free(c);
  }

  // The code for a mode; the anchored ones are compiled on first use.
  const pcre2_code* code(Mode mode) const {
    if (mode != kSearch) {
      // Threads that need the same mode at once wait for one compile. If it throws, the flag stays
      // unset and the next call tries again.
      std::call_once(once[mode], [&] {
        // A full match needs PCRE2_ENDANCHORED and not just a look at where a match ended: a|ab on
        // "ab" first finds "a", and only this option makes PCRE2 go on to the second branch.
        const uint32_t extra = mode == kMatch ? PCRE2_ANCHORED : PCRE2_ANCHORED | PCRE2_ENDANCHORED;
        codes[mode] = compile(options | extra, nullptr, nullptr);
        if (!codes[mode]) throw std::bad_alloc();  // the same text compiled before
      });
    }
    return codes[mode];
  }

  // Returns null when the pattern does not compile. The constructor passes err and err_at to
  // report why; code passes null for both.
  pcre2_code* compile(uint32_t opts, int* err, PCRE2_SIZE* err_at) const {
    int e = 0;
    PCRE2_SIZE at = 0;
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    if (!cctx) throw std::bad_alloc();
    // Fixes the line end to \n however PCRE2 was built. The meaning of ., ^ and $ depends on it,
    // and so does the end of a verbose comment, which translate also puts at \n.
    pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), opts,
                                  &e, &at, cctx);
    pcre2_compile_context_free(cctx);
    if (err) *err = e;
    if (err_at) *err_at = at;
    if (c) pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
    return c;
  }

  size_t index(std::string_view name) const {
    for (const auto& [n, i] : names) {
      if (n == name) return i;
    }
    throw std::out_of_range("no such group: " + std::string(name));
  }

  // Indexed by Mode, and mutable because the const method code fills in the anchored entries.
  mutable pcre2_code* codes[3] = {nullptr, nullptr, nullptr};
  mutable std::once_flag once[3];
  // The last few replacement templates used with this pattern, parsed: a
  // substitution run per finding or per page then parses its template once.
  mutable std::mutex templates_mu;
  mutable std::vector<std::pair<std::string, Pieces>> templates;
};

namespace {

std::string shown(std::string_view pattern) {
  std::string q = "\"";
  q += text::cut(pattern, 200);
  // q also holds the opening quote, so its size less one is the length of the text that was kept.
  if (q.size() - 1 < pattern.size()) q += "...";
  return q + "\"";
}

[[noreturn]] void bad_pattern(std::string_view pattern, size_t byte_pos, const std::string& why) {
  throw PatternError("The regular expression " + shown(pattern) + " is not valid at position " +
                     std::to_string(text::length(pattern.substr(0, byte_pos))) + ": " + why +
                     ". Correct the pattern.");
}


// Splits a template into literal text and group references: a\1b gives "a", group 1 and "b".
// Literal text gathers in lit until a reference or the end flushes it. Group numbers are checked
// here against the pattern, so that expand_into can index the ovector without a check.
std::vector<Piece> parse_template(std::string_view t, const Compiled& re) {
  std::vector<Piece> out;
  std::string lit;
  const auto fail = [&](size_t pos, const std::string& why) {
    throw PatternError("The replacement " + shown(t) + " for the regular expression " +
                       shown(re.pattern) + " is not valid at position " +
                       std::to_string(text::length(t.substr(0, pos))) + ": " + why + ".");
  };
  const auto add_group = [&](size_t g, size_t pos) {
    if (g > re.groups) fail(pos, "invalid group reference " + std::to_string(g));
    if (!lit.empty()) out.push_back({std::move(lit), kUnset});
    // A moved-from string has unspecified content, so it is emptied before it is used again.
    lit.clear();
    out.push_back({{}, g});
  };
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c != '\\') {
      lit += c;
      ++i;
      continue;
    }
    if (i + 1 >= t.size()) fail(i, "bad escape (end of template)");
    const char d = t[i + 1];
    if (d == 'g') {
      if (i + 2 >= t.size() || t[i + 2] != '<') fail(i + 2, "missing <");
      const size_t close = t.find('>', i + 3);
      // \g<> and a template that ends right after \g< lack a name; one with text but no > is
      // unterminated.
      if (close == i + 3 || (close == std::string_view::npos && i + 3 == t.size())) fail(i + 3, "missing group name");
      if (close == std::string_view::npos) fail(i + 3, "missing >, unterminated name");
      const std::string_view name = t.substr(i + 3, close - (i + 3));
      if (name.empty()) fail(i + 3, "missing group name");
      if (std::all_of(name.begin(), name.end(), digit)) {
        size_t g = 0;
        // The cap keeps a long number from overflowing. A million is still far above the number of
        // groups PCRE2 allows, so add_group rejects it.
        for (char ch : name) g = std::min<size_t>(g * 10 + size_t(ch - '0'), 1'000'000);
        add_group(g, i + 3);
      } else {
        size_t g = kUnset;
        for (const auto& [n, k] : re.names) {
          if (n == name) g = k;
        }
        if (g == kUnset) fail(i + 3, "unknown group name '" + std::string(name) + "'");
        add_group(g, i + 3);
      }
      i = close + 1;
    } else if (d == '0') {
      // \0, \0o, \0oo: an octal character.
      size_t j = i + 2;
      // Reads at most two more digits: \012 gives 1 * 8 + 2 = 10, a newline.
      unsigned v = 0;
      while (j < t.size() && j < i + 4 && octal(t[j])) v = v * 8 + unsigned(t[j++] - '0');
      text::append_utf8(lit, v);
      i = j;
    } else if (digit(d)) {
      size_t j = i + 2;
      if (j < t.size() && digit(t[j])) {
        // Three octal digits are a character, not a group: \101 is 1 * 64 + 0 * 8 + 1 = 65, the
        // letter A. \400 would be 256 and fails.
        if (octal(d) && octal(t[j]) && j + 1 < t.size() && octal(t[j + 1])) {
          const unsigned v = unsigned(d - '0') * 64 + unsigned(t[j] - '0') * 8 + unsigned(t[j + 1] - '0');
          if (v > 0377) fail(i, "octal escape value \\" + std::string(t.substr(i + 1, 3)) + " outside of range 0-0o377");
          text::append_utf8(lit, v);
          i = j + 2;
          continue;
        }
        // \10 is group 10, not group 1 and a zero. \189 is group 18 followed by a literal 9, since
        // 8 is no octal digit.
        add_group(size_t(d - '0') * 10 + size_t(t[j] - '0'), i + 1);
        i = j + 1;
      } else {
        add_group(size_t(d - '0'), i + 1);
        i = j;
      }
    } else {
      // A character in kFrom stands for the one at the same index in kTo. Other ASCII letters are
      // errors, while before anything else the backslash stays: \. puts out both characters.
      static constexpr std::string_view kFrom = "abfnrtv\\", kTo = "\a\b\f\n\r\t\v\\";
      const size_t e = kFrom.find(d);
      if (e != std::string_view::npos) {
        lit += kTo[e];
      } else if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
        fail(i, std::string("bad escape \\") + d);
      } else {
        lit += '\\';
        lit += d;
      }
      i += 2;
    }
  }
  if (!lit.empty()) out.push_back({std::move(lit), kUnset});
  return out;
}

// The parsed template, from the pattern's small cache when it was used
// before. A template that does not parse throws each time, as before.
Pieces pieces_of(std::string_view t, const Compiled& re) {
  constexpr size_t kKept = 8;
  {
    std::lock_guard lock(re.templates_mu);
    // The result is a shared pointer, so it stays valid after the lock is released, even when the
    // vector grows.
    for (const auto& [text, pieces] : re.templates)
      if (text == t) return pieces;
  }
  // Parsed outside the lock, so that other threads need not wait for it; two of them may parse the
  // same template at once.
  auto pieces = std::make_shared<const std::vector<Piece>>(parse_template(t, re));
  std::lock_guard lock(re.templates_mu);
  // The first eight templates stay for the pattern's lifetime. Nothing is evicted, so any further
  // one is parsed at each use.
  if (re.templates.size() < kKept) re.templates.emplace_back(std::string(t), pieces);
  return pieces;
}

// ov holds byte offsets in pairs: group g starts at ov[2 * g] and ends at ov[2 * g + 1]. A group
// that took no part in the match adds nothing.
void expand_into(std::string& out, const std::vector<Piece>& pieces, std::string_view s, const size_t* ov) {
  for (const auto& p : pieces) {
    if (p.group == kUnset) {
      out += p.literal;
    } else if (ov[2 * p.group] != kUnset) {
      out.append(s.substr(ov[2 * p.group], ov[2 * p.group + 1] - ov[2 * p.group]));
    }
  }
}

}  // namespace

// ---- Match ----------------------------------------------------------------

void Match::check(size_t i) const {
  // A number equal to groups() is valid, because group 0 is the whole match.
  if (i > groups()) throw std::out_of_range("no such group: " + std::to_string(i));
}
bool Match::matched(size_t i) const {
  check(i);
  return ov_[2 * i] != kUnset;
}
std::string_view Match::view(size_t i) const {
  check(i);
  // Looks the same as a group that matched empty text; matched tells the two apart.
  if (ov_[2 * i] == kUnset) return {};
  return subject_.substr(ov_[2 * i], ov_[2 * i + 1] - ov_[2 * i]);
}
std::ptrdiff_t Match::start(size_t i) const {
  check(i);
  // Offsets count bytes, not characters, and -1 stands for a group that took no part, as in
  // Python.
  return ov_[2 * i] == kUnset ? -1 : static_cast<std::ptrdiff_t>(ov_[2 * i]);
}
std::ptrdiff_t Match::end(size_t i) const {
  check(i);
  return ov_[2 * i] == kUnset ? -1 : static_cast<std::ptrdiff_t>(ov_[2 * i + 1]);
}
size_t Match::index(std::string_view name) const { return re_->index(name); }
std::string Match::expand(std::string_view templ) const {
  std::string out;
  expand_into(out, *pieces_of(templ, *re_), subject_, ov_.data());
  return out;
}

// ---- Regex ----------------------------------------------------------------

Regex::Regex(std::string_view pattern, Flags flags) {
  // Held by a local pointer until the end, so that a throw on the way frees what was already made
  // through Compiled's destructor.
  auto re = std::make_shared<Compiled>();
  re->pattern = std::string(pattern);
  re->flags = flags;
  Translated t;
  try {
    t = translate(pattern, flags & VERBOSE, flags & BYTES);
  } catch (const TranslateError& e) {
    bad_pattern(pattern, e.pos, e.why);
  }
  re->translated = std::move(t.text);
  // With UTF and UCP, a character is a code point and classes such as \w follow Unicode.
  // PCRE2_MATCH_INVALID_UTF lets a text with broken UTF-8 be searched instead of refused. Under
  // BYTES each byte is a character.
  re->options = (flags & BYTES) ? 0u : (PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF);
  if (flags & IGNORECASE) re->options |= PCRE2_CASELESS;
  if (flags & MULTILINE) re->options |= PCRE2_MULTILINE;
  if (flags & DOTALL) re->options |= PCRE2_DOTALL;
  // translate leaves blanks and comments in the text, so PCRE2 has to be told to skip them.
  if (flags & VERBOSE) re->options |= PCRE2_EXTENDED;
  int err = 0;
  PCRE2_SIZE err_at = 0;
  re->codes[kSearch] = re->compile(re->options, &err, &err_at);
  // err_at counts bytes of the translated text, and map leads it back to the caller's pattern.
  // Only t.text was moved away above, so map is still whole.
  if (!re->codes[kSearch]) bad_pattern(pattern, t.map[std::min(err_at, t.map.size() - 1)], pcre2_message(err));

  re->mctx = pcre2_match_context_create(nullptr);
  if (!re->mctx) throw std::bad_alloc();
  // Bounds the work of patterns that backtrack heavily; run_once reports a passed limit as
  // LimitError. The depth and heap limits act on the interpreter, while JIT code is held by the
  // match limit and its stack.
  pcre2_set_match_limit(re->mctx, MATCH_LIMIT);
  pcre2_set_depth_limit(re->mctx, DEPTH_LIMIT);
  pcre2_set_heap_limit(re->mctx, HEAP_LIMIT_KIB);
  pcre2_jit_stack_assign(re->mctx, thread_jit_stack, nullptr);

  uint32_t count = 0, name_count = 0, entry = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(re->codes[kSearch], PCRE2_INFO_CAPTURECOUNT, &count);
  pcre2_pattern_info(re->codes[kSearch], PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(re->codes[kSearch], PCRE2_INFO_NAMEENTRYSIZE, &entry);
  pcre2_pattern_info(re->codes[kSearch], PCRE2_INFO_NAMETABLE, &table);
  re->groups = count;
  for (uint32_t k = 0; k < name_count; ++k) {
    const PCRE2_SPTR e = table + size_t(k) * entry;
    // A table entry is the group number in two bytes, high byte first, then the name ending in a
    // zero byte. Bytes 0 and 3 mean group 3.
    const size_t number = (size_t(e[0]) << 8) | e[1];
    re->names.emplace_back(reinterpret_cast<const char*>(e + 2), number);
  }
  // PCRE2 lists names alphabetically; group_names gives them in the order of their groups.
  std::sort(re->names.begin(), re->names.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  re_ = std::move(re);
}

const std::string& Regex::pattern() const { return re_->pattern; }
Flags Regex::flags() const { return re_->flags; }
size_t Regex::groups() const { return re_->groups; }
const std::vector<std::pair<std::string, size_t>>& Regex::group_names() const { return re_->names; }

namespace {

// One pcre2_match call: true on a match, false on none; limits and other
// failures throw.
bool run_once(const Compiled& re, Mode mode, std::string_view s, size_t pos, uint32_t options,
              pcre2_match_data* md) {
  JitStacks& stacks = jit_stacks();
  stacks.get(false);
  int rc = pcre2_match(re.code(mode), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos, options, md, re.mctx);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    stacks.get(true);
    stacks.use_large = true;
    rc = pcre2_match(re.code(mode), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos, options, md, re.mctx);
    // Cleared at once, so that the next match on this thread starts on the small stack again.
    stacks.use_large = false;
  }
  // A result of 0 would mean too few offset pairs for the groups; callers size their MatchData by
  // the group count.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // The JIT stack error gets here only when the large stack ran out as well.
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY)
    throw LimitError("The regular expression " + shown(re.pattern) + " needed too much work on a text of " +
                     std::to_string(s.size()) + " bytes (" + pcre2_message(rc) +
                     "). Simplify the pattern, for example by removing nested repeats.");
  throw core::Error("RegexError", "Matching the regular expression " + shown(re.pattern) +
                                      " failed: " + pcre2_message(rc) + ".");
}

// Copies the offsets, because the match data goes back to the pool and is overwritten. Two groups
// give six values, the whole match first.
std::vector<size_t> ovector_of(pcre2_match_data* md, size_t groups) {
  const size_t* ov = pcre2_get_ovector_pointer(md);
  return std::vector<size_t>(ov, ov + 2 * (groups + 1));
}

}  // namespace

std::optional<Match> Regex::run(std::string_view s, size_t pos, int mode) const {
  // pos may equal the size, since an empty match at the end of the text is possible.
  if (pos > s.size()) return std::nullopt;
  MatchData md(static_cast<uint32_t>(re_->groups + 1));
  if (!run_once(*re_, static_cast<Mode>(mode), s, pos, 0, md.get())) return std::nullopt;
  return Match(re_, s, ovector_of(md.get(), re_->groups));
}

std::optional<Match> Regex::search(std::string_view s, size_t pos) const { return run(s, pos, kSearch); }
std::optional<Match> Regex::match(std::string_view s, size_t pos) const {
  return run(s, pos, kMatch);
}
std::optional<Match> Regex::fullmatch(std::string_view s) const {
  return run(s, 0, kFull);
}

// Calls fn(ovector) for each match, Python-style: after an empty match the
// next one may not be empty at the same place, after a non-empty match it
// may. limit 0: no limit.
template <class Fn>
void Regex::each(std::string_view s, size_t limit, Fn&& fn) const {
  MatchData md(static_cast<uint32_t>(re_->groups + 1));
  // The address stays the same for the whole loop but each match overwrites the values, so fn must
  // copy what it keeps.
  const size_t* ov = pcre2_get_ovector_pointer(md.get());
  size_t pos = 0, found = 0;
  uint32_t options = 0;
  while (pos <= s.size() && (limit == 0 || found < limit)) {
    if (!run_once(*re_, kSearch, s, pos, options, md.get())) break;
    ++found;
    fn(ov);
    // \K in a lookahead can end a match before its start; never go back.
    const size_t end = std::max(ov[1], pos);
    // For x* on "axb" the matches are [0,0], [1,2], [2,2] and [3,3]. After [0,0] the option
    // forbids another empty match at 0, so the search moves on to the x. After [1,2] it is off,
    // which allows [2,2].
    options = end == ov[0] ? PCRE2_NOTEMPTY_ATSTART : 0;
    pos = end;
  }
}

std::vector<Match> Regex::finditer(std::string_view s) const {
  std::vector<Match> out;
  each(s, 0, [&](const size_t* ov) { out.emplace_back(re_, s, std::vector<size_t>(ov, ov + 2 * (re_->groups + 1))); });
  return out;
}

std::vector<std::pair<size_t, size_t>> Regex::spans(std::string_view s) const {
  std::vector<std::pair<size_t, size_t>> out;
  // Keeps just the offsets of the whole match, without making a Match.
  each(s, 0, [&](const size_t* ov) { out.emplace_back(ov[0], ov[1]); });
  return out;
}

namespace {
std::string_view group_of(std::string_view s, const size_t* ov, size_t g) {
  return ov[2 * g] == kUnset ? std::string_view{} : s.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
}
}  // namespace

std::vector<std::string> Regex::findall(std::string_view s) const {
  if (re_->groups > 1)
    throw std::logic_error("findall on a pattern with several groups: use findall_groups");
  // The count serves as the group number: 0 takes the whole match and 1 the only group.
  const size_t g = re_->groups;
  std::vector<std::string> out;
  each(s, 0, [&](const size_t* ov) { out.emplace_back(group_of(s, ov, g)); });
  return out;
}

std::vector<std::vector<std::string>> Regex::findall_groups(std::string_view s) const {
  std::vector<std::vector<std::string>> out;
  const size_t n = re_->groups;
  each(s, 0, [&](const size_t* ov) {
    std::vector<std::string> row;
    // A pattern without groups gives rows of one item, the whole match.
    if (n == 0) row.emplace_back(group_of(s, ov, 0));
    for (size_t g = 1; g <= n; ++g) row.emplace_back(group_of(s, ov, g));
    out.push_back(std::move(row));
  });
  return out;
}

std::string Regex::sub(std::string_view s, std::string_view templ, size_t count) const {
  // Parsed before the search, so a bad template throws even when nothing matches.
  const Pieces pieces = pieces_of(templ, *re_);
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  each(s, count, [&](const size_t* ov) {
    // Copies the text between the last match and this one. Replacing \d by "-" in "a1b2" moves
    // last from 0 to 2 to 4 and gives "a-b-".
    out.append(s.substr(last, ov[0] - last));
    expand_into(out, *pieces, s, ov);
    last = std::max(last, ov[1]);
  });
  out.append(s.substr(last));
  return out;
}

std::string Regex::sub(std::string_view s, const Replacer& fn, size_t count) const {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  each(s, count, [&](const size_t* ov) {
    out.append(s.substr(last, ov[0] - last));
    // The returned text goes in as it is; a \1 in it is not expanded.
    out += fn(Match(re_, s, std::vector<size_t>(ov, ov + 2 * (re_->groups + 1))));
    last = std::max(last, ov[1]);
  });
  out.append(s.substr(last));
  return out;
}

std::vector<std::string> Regex::split(std::string_view s, size_t maxsplit) const {
  std::vector<std::string> out;
  size_t last = 0;
  each(s, maxsplit, [&](const size_t* ov) {
    out.emplace_back(s.substr(last, ov[0] - last));
    // Groups go between the parts: "a1b" split at (\d) gives "a", "1", "b". A group that took no
    // part gives an empty string.
    for (size_t g = 1; g <= re_->groups; ++g) out.emplace_back(group_of(s, ov, g));
    last = std::max(last, ov[1]);
  });
  // Added even when empty, so there is at least one part: "a," split at a comma gives "a" and "".
  out.emplace_back(s.substr(last));
  return out;
}

std::string escape(std::string_view s) {
  static constexpr std::string_view kSpecial = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char c : s) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

namespace {

// The call's result, or `none` when the match passed the limits.
template <class Fn, class T = std::invoke_result_t<Fn>>
T unless_limit(Fn&& fn) {
  // Only LimitError becomes a result. The RegexError that run_once throws for other failures still
  // reaches the caller.
  try {
    return fn();
  } catch (const LimitError&) {
    // An empty optional or vector, which the caller cannot tell from a search that found nothing.
    return T{};
  }
}

}  // namespace

std::optional<Match> search_or_none(const Regex& re, std::string_view s, size_t pos) {
  return unless_limit([&] { return re.search(s, pos); });
}
std::optional<Match> match_or_none(const Regex& re, std::string_view s, size_t pos) {
  return unless_limit([&] { return re.match(s, pos); });
}
std::optional<Match> fullmatch_or_none(const Regex& re, std::string_view s) {
  return unless_limit([&] { return re.fullmatch(s); });
}
// When a later match passes a limit, the matches found before it are dropped too; the result is
// never a partial list.
std::vector<Match> finditer_or_none(const Regex& re, std::string_view s) {
  return unless_limit([&] { return re.finditer(s); });
}
std::vector<std::pair<size_t, size_t>> spans_or_none(const Regex& re, std::string_view s) {
  return unless_limit([&] { return re.spans(s); });
}

}  // namespace core::regex
