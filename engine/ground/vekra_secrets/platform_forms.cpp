// The forms secrets take on their way to Windows and macOS: UTF-16 for the
// Credential Manager, quoted arguments for the keychain tool's line parser.
#include <string>

#include "core/text.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_secrets {

std::u16string to_utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t cp = core::text::decode_one(s, i, len);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16le_bytes(const std::u16string& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

std::string from_utf16le(const std::string& bytes) {
  std::string out;
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char16_t {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  for (size_t k = 0; k < units; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      core::text::append_utf8(out, cp);
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      core::text::append_utf8(out, 0xFFFD);
    } else {
      core::text::append_utf8(out, u);
    }
  }
  if (bytes.size() % 2) core::text::append_utf8(out, 0xFFFD);  // an odd last byte
  return out;
}

std::string security_quote(const std::string& s) {
  // Inside double quotes the parser takes a backslash as escaping the next
  // character, so only the quote and the backslash need one.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::string> security_add_line(const std::string& item, const std::string& label,
                                             const std::string& value) {
  for (const std::string* part : {&item, &label, &value})
    if (part->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
  return "add-generic-password -U -s " + security_quote(item) + " -a " + security_quote("vekra") + " -l " +
         security_quote(label) + " -w " + security_quote(value) + "\n";
}

}  // namespace vekra_secrets
