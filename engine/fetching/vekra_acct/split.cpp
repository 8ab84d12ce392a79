/*
 * Reduces a URL to its path and query text and tests whether a text consists of digits. split_url
 * copies the cleaned input into a local string and narrows one view over it: scheme and authority
 * go from the front, then fragment and query from the back. The results are copied out because
 * that view ends with the function.
 */
#include "vekra_acct/split.h"

#include <unicode/uchar.h>

#include "core/errors.h"
#include "core/text.h"

namespace vekra_acct {

namespace {
bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}
}  // namespace

Split split_url(std::string_view raw) {
  size_t b = 0;
  while (b < raw.size() && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  std::string url;
  url.reserve(raw.size() - b);
  for (size_t i = b; i < raw.size(); ++i)
    if (raw[i] != '\t' && raw[i] != '\r' && raw[i] != '\n') url += raw[i];
  std::string_view s = url;

  // Only a letter followed by scheme characters up to the first colon counts as a scheme, so
  // "a/b:c" stays whole as a path.
  const size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
    bool ok = true;
    for (size_t i = 0; i < colon && ok; ++i) ok = scheme_char(s[i]);
    if (ok) s.remove_prefix(colon + 1);
  }
  if (s.substr(0, 2) == "//") {
    const size_t end = s.find_first_of("/?#", 2);
    const std::string_view netloc = s.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    const bool open = netloc.find('[') != std::string_view::npos;
    const bool close = netloc.find(']') != std::string_view::npos;
    if (open != close) throw core::Error("ValueError", "Invalid IPv6 URL");
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  Split out;
  // The fragment goes first, since a "?" after "#" belongs to it: "/a#b?c" has the path "/a" and
  // no query.
  const size_t hash = s.find('#');
  if (hash != std::string_view::npos) s = s.substr(0, hash);
  const size_t q = s.find('?');
  if (q != std::string_view::npos) {
    out.query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  out.path = std::string(s);
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const char32_t c = core::text::decode_one(s, i, len);
    i += len;
    if (c >= '0' && c <= '9') continue;
    // The digit type admits characters such as a superscript two, while a fraction such as one
    // half has another numeric type and fails.
    const int nt = u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE);
    if (nt != U_NT_DECIMAL && nt != U_NT_DIGIT) return false;
  }
  return true;
}

}  // namespace vekra_acct
