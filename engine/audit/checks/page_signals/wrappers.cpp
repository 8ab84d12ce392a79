// The wrappers and helpers that the page signals tests share.
#include "checks/page_signals/facts.h"
#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/rules.h"
#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace checks::page_signals {

const Document* seen(const Ctx& x, const std::string& u, const Document* d) {
  const Document* r = rendered(*x.c, u);
  return r ? r : d;
}

std::vector<std::string> fld(const Ctx& x, const std::string& u, std::string_view k) {
  std::vector<std::string> out;
  const auto r = x.c->resp(u);
  if (!r) return out;
  const std::string_view* v = nullptr;
  if (k == "title")
    v = &r->title;
  else if (k == "description")
    v = &r->description;
  else if (k == "h1")
    v = &r->h1;
  if (!v) return out;
  std::string s = core::text::strip(*v);
  if (!s.empty()) out.push_back(std::move(s));
  return out;
}

PageFn shown(const Ctx& x, PageFn test) {
  return [x, test = std::move(test)](const std::string& u, const Document* d) -> Verdict {
    if (!d) return test(u, nullptr);
    return test(u, seen(x, u, d));
  };
}

PageFn counted(const Ctx& x, PageFn test) {
  return [x, test = std::move(test)](const std::string& u, const Document* d) -> Verdict {
    if (d && Facts(*x.c, u, *d).all_unspaced()) return base::NOT_CHECKABLE;
    return test(u, d);
  };
}

PageFn english(const Ctx& x, PageFn test) {
  return [x, test = std::move(test)](const std::string& u, const Document* d) -> Verdict {
    std::string lang = core::text::lower(core::text::strip(x.c->html_attr(u, "lang").value_or("")));
    if (!d) return base::NOT_CHECKABLE;
    Facts f(*x.c, u, *d);
    if (!lang.empty() && lang.rfind("en", 0) != 0) return base::NOT_CHECKABLE;
    if (f.all_unspaced()) return base::NOT_CHECKABLE;
    if (!lang.empty()) return test(u, d);
    if (f.all_english()) return test(u, d);
    return base::NOT_CHECKABLE;
  };
}

namespace {

// Whether t already reads as its words joined by single blanks: no white
// space at either end, and every white space a lone ' ' (true of squashed
// body text, which the rules pass most).
bool joined_already(std::string_view t) {
  bool gap = true;  // at the start, or just after a blank
  for (size_t i = 0, len = 0; i < t.size(); i += len) {
#if defined(__SSE2__)
    // Sixteen bytes from ' ' to 0x7F at once: only their blanks are white
    // space, and no two of them may touch.
    if (i + 16 <= t.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
      // A signed compare: bytes from 0x80 up are negative, so below ' ' too.
      if (_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(' '))) == 0) {
        const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        if ((blanks & (blanks >> 1)) || (gap && (blanks & 1))) return false;
        gap = blanks >> 15;
        len = 16;
        continue;
      }
    }
#endif
    unsigned char b = static_cast<unsigned char>(t[i]);
    char32_t c = b < 0x80 ? (len = 1, b) : core::text::decode_one(t, i, len);
    if (!core::text::is_space(c)) {
      gap = false;
      continue;
    }
    if (c != ' ' || gap) return false;
    gap = true;
  }
  return !gap || t.empty();
}

}  // namespace

std::string join_words(std::string_view t) {
  if (joined_already(t)) return std::string(t);
  std::string out;
  for (const auto& w : core::text::split(t)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::string_view join_words(std::string_view t, std::string& own) {
  if (joined_already(t)) return t;
  own = join_words(t);
  return own;
}

std::string first_or_empty(const std::vector<std::string>& v) { return v.empty() ? std::string() : v[0]; }

bool any_value(const std::vector<std::string>& v) {
  for (const auto& s : v)
    if (!s.empty()) return true;
  return false;
}

}  // namespace checks::page_signals
