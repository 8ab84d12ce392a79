// UTF-8 text helpers. All functions are pure and thread-safe.
//
// Invalid UTF-8 (stray continuation bytes, overlong forms, surrogates, code
// points above U+10FFFF, truncated sequences) decodes to U+FFFD, one
// replacement per maximal bad subsequence as the Unicode standard recommends.
#pragma once

#include <string>
#include <string_view>

namespace core::text {

// Decodes the character that starts at s[i]; len receives the bytes consumed
// (at least 1). Returns U+FFFD for an invalid sequence.
char32_t decode_one(std::string_view s, size_t i, size_t& len);

// The text with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view s);

// Appends the UTF-8 form of a code point (U+FFFD for surrogates/out of range).
void append_utf8(std::string& out, char32_t cp);

}  // namespace core::text
