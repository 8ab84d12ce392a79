/*
 * Reduces text to two comparable forms: a set of lower-cased words, and a single run of
 * case-folded letters and digits. visible_words passes the body text through word_set, while flat
 * works separately on ICU's UTF-16 strings. No state is kept between calls.
 */
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "checks/base/base.h"
#include "checks/validators/validators.h"
#include "core/errors.h"
#include "core/text.h"

namespace checks::validators {

namespace {

bool word_char(char32_t c) {
  // ASCII's alphabetic and numeric characters are its letters and digits.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::set<std::string> word_set(std::string_view t) {
  std::set<std::string> out;
  const std::string low = core::text::lower(t);
  std::string word;
  for (size_t i = 0; i < low.size();) {
    size_t len = 1;
    const char32_t c = core::text::decode_one(low, i, len);
    if (word_char(c)) {
      word.append(low, i, len);
    } else {
      if (!word.empty()) out.insert(std::move(word));
      // A moved-from string has unspecified content, so it must be cleared before the next word is
      // built in it.
      word.clear();
      if (c == U'#') out.insert("#");
    }
    i += len;
  }
  // A word that runs to the end of the text has no separator after it to store it.
  if (!word.empty()) out.insert(std::move(word));
  return out;
}

VisibleWords visible_words(const core::html::Document& d) {
  VisibleWords v;
  v.text = checks::base::body_text(d, false);
  v.words = word_set(v.text);
  return v;
}

std::string flat(std::string_view t) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(err);
  if (U_FAILURE(err)) throw core::Error("RuntimeError", std::string("no NFKD normaliser: ") + u_errorName(err));
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
  icu::UnicodeString n = nfkd->normalize(s, err);
  if (U_FAILURE(err)) throw core::Error("RuntimeError", std::string("NFKD failed: ") + u_errorName(err));
  // Folding follows decomposition because decomposing can bring out capitals: the trademark sign
  // becomes "TM" and only then "tm".
  n.foldCase(U_FOLD_CASE_DEFAULT);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < n.length();) {
    const UChar32 c = n.char32At(i);
    // Decomposition has split "é" into "e" and a combining accent; the accent is a mark, neither
    // letter nor number, so it drops out here.
    if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) kept.append(c);
    i += U16_LENGTH(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

}  // namespace checks::validators
