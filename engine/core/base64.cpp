/*
 * Turns each three bytes into four characters of six bits, and back. The decoding loop exists
 * once, in decode(), and knows the standard alphabet only: decode_strict() checks the text first
 * so that nothing is left to skip, and decode_url() translates its letters first. Text that breaks
 * the rules gives nullopt.
 */
#include "core/base64.h"

namespace core::base64 {
namespace {

constexpr const char* STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* URL_SAFE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The six bits a standard-alphabet character stands for, or -1. "=" gives -1 too, so callers test
// for padding separately.
int value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode(std::string_view bytes, Alphabet alphabet, bool pad) {
  const char* abc = alphabet == Alphabet::url ? URL_SAFE : STANDARD;
  // Read as unsigned: a negative char would be sign-extended and spill ones into the neighbouring
  // bytes of the group.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // "foo" is 0x666F6F, which splits into 25, 38, 61 and 47: "Zm9v".
    const unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8) | p[i + 2];
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  // One byte left over fills two characters, its missing low bits zero: "f" gives 25 and 32, "Zg".
  if (n - i == 1) {
    const unsigned v = unsigned{p[i]} << 16;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (n - i == 2) {
    const unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (value(c) >= 0 || c == '=') chars += c;
  // Counted after the skipping, so line breaks do not disturb the groups of four.
  if (chars.size() % 4 != 0) return std::nullopt;
  const size_t pad = chars.find('=');
  if (pad != std::string::npos) {
    if (chars.size() - pad > 2) return std::nullopt;
    // "Zg=a" passes the length checks but has a letter after its padding.
    for (size_t i = pad; i < chars.size(); ++i)
      if (chars[i] != '=') return std::nullopt;
  }
  std::string out;
  out.reserve(chars.size() / 4 * 3);
  for (size_t i = 0; i < chars.size(); i += 4) {
    unsigned v = 0;
    int n = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = chars[i + k];
      if (c == '=') break;
      // The first character takes the highest six bits; places left by padding stay zero.
      v |= static_cast<unsigned>(value(c)) << (18 - 6 * k);
      ++n;
    }
    if (n < 2) return std::nullopt;
    out += static_cast<char>((v >> 16) & 0xff);
    // n characters carry n - 1 bytes: "Zm8=" has three and gives "fo".
    if (n > 2) out += static_cast<char>((v >> 8) & 0xff);
    if (n > 3) out += static_cast<char>(v & 0xff);
  }
  return out;
}

std::optional<std::string> decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (char c : text) {
    if (c == '=') {
      ++pad;
    } else if (pad > 0 || value(c) < 0) {
      return std::nullopt;
    }
  }
  // Catches "====", whose length and order pass the checks above.
  if (pad > 2) return std::nullopt;
  return decode(text);
}

std::optional<std::string> decode_url(std::string_view text) {
  // A copy, because decode() reads "-" and "_" as characters to skip.
  std::string t(text);
  for (char& c : t) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (c == '+' || c == '/') return std::nullopt;  // not of this alphabet
  }
  return decode(t);
}

}  // namespace core::base64
