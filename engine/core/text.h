// UTF-8 text helpers that behave like the corresponding Python str functions.
// All functions are pure and thread-safe; strings are UTF-8 bytes.
//
// Invalid UTF-8 (stray continuation bytes, overlong forms, surrogates, code
// points above U+10FFFF, truncated sequences) decodes to U+FFFD, one
// replacement per maximal bad subsequence as the Unicode standard recommends.
// Functions that count or cut characters count such a bad subsequence as one
// character; functions that build new text (case mapping, unescaping,
// decoding) give valid UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <functional>
#include <optional>

namespace core::text {

// The hash of std::string keys for unordered containers that are looked up
// by std::string_view without making a string (with std::equal_to<>).
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Decodes the character that starts at s[i]; len receives the bytes consumed
// (at least 1). Returns U+FFFD for an invalid sequence.
char32_t decode_one(std::string_view s, size_t i, size_t& len);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF); allow_cut_end accepts a sequence cut off by the end
// of the text (a prefix of a longer text).
bool is_utf8(std::string_view s, bool allow_cut_end = false);

// The text with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view s);

// A text from outside (a crawled page, a site's robots.txt) as it may be
// shown on a terminal or written into a file a person opens: every control
// character (C0 but the ones in `keep`, DEL and C1), every byte that forms
// no UTF-8 character (a lone 0x9B is a terminal's CSI) and, with bidi, the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069, which reorder what a reader sees) become U+FFFD; with
// symbols, a C0 control and DEL become instead the visible symbol of their
// code (U+2400-U+241F, U+2421: ESC as "\u241B"). Nothing else changes.
struct Printable {
  std::string_view keep{};  // C0 controls that stay ("\t", "\t\r\n")
  bool bidi = true;
  bool symbols = false;
};
std::string printable(std::string_view s, const Printable& how = {});
// The one rule of every text file the program writes (CSV, Markdown, plain
// text): tab, CR and LF stay, every other control shows as its symbol (C1
// and bytes outside UTF-8 as U+FFFD), and with bidi the bidirectional
// controls become U+FFFD (the marks U+200E and U+200F stay: right-to-left
// text needs them). JSON writes the same characters as \u escapes instead
// (core::json::append_string). Returns s unchanged when nothing is replaced.
std::string file_text(std::string_view s, bool bidi = true);
// Whether file_text(s, bidi) would change s; a quick scan for plain text.
bool file_text_changes(std::string_view s, bool bidi = true);
// Whether a code point is one of the bidirectional controls printable() replaces.
constexpr bool bidi_control(char32_t cp) noexcept {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Appends the UTF-8 form of a code point (U+FFFD for surrogates/out of range).
void append_utf8(std::string& out, char32_t cp);

// The text decoded to code points (U+FFFD for bad sequences).
std::u32string decode(std::string_view s);

// Number of characters (code points) in s.
size_t length(std::string_view s);

// The first n characters of s (Python's s[:n]); never splits a character.
std::string cut(std::string_view s, size_t n);

// Byte offset at which the (n+1)-th character starts (s.size() if s is
// shorter): where cut(s, n) ends.
size_t cut_offset(std::string_view s, size_t n);

// White space exactly as Python's str.isspace: U+0009-000D, U+001C-001F,
// U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. (U+200B ZERO WIDTH SPACE is not white space.)
constexpr bool is_space(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  if (c < 0x85) return false;
  if (c == 0x85 || c == 0xA0) return true;
  if (c < 0x1680) return false;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when s is not empty and every character is white space (str.isspace).
bool is_space(std::string_view s);

// Python's str.strip/lstrip/rstrip: without chars, Unicode white space is
// removed; with chars, every character (code point) listed in chars.
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
std::string strip(std::string_view s, std::string_view chars);
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);

// Python's s.split(): runs of white space separate, no empty fields; at most
// maxsplit splits when maxsplit >= 0 (the rest, left-stripped, is the last).
std::vector<std::string> split(std::string_view s, int maxsplit = -1);

// The first `most` fields of Python's s.split() as views into s, for
// callers that only look at or count the leading words.
std::vector<std::string_view> split_views(std::string_view s, size_t most = SIZE_MAX);

// The length in characters of Python's " ".join(s.split()), counted without
// making it (for texts of megabytes, whose words would each be a string).
size_t joined_words_length(std::string_view s);

// Python's s.split(sep, maxsplit): every occurrence separates, empty fields
// kept. An empty sep throws std::invalid_argument.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit = -1);

// Python's sep.join(parts).
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Python's s.splitlines(keepends): line boundaries are \n, \r, \r\n, \v, \f,
// \x1c, \x1d, \x1e, U+0085, U+2028 and U+2029. No empty last line for a
// final boundary.
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
// One line of splitlines(s) read from offset `at`, without its boundary;
// `at` moves past the boundary. Reads the first lines of a big text without
// splitting all of it: loop while at < s.size().
std::string_view next_line(std::string_view s, size_t& at);

// Unicode full case mapping (locale-independent, like Python's str.lower,
// str.upper and str.casefold): upper("ß") == "SS", casefold("ß") == "ss".
std::string lower(std::string_view s);
std::string upper(std::string_view s);
std::string casefold(std::string_view s);
// Python's str.isdigit(): not empty, and every code point a digit (decimal
// digits of any script and the other digits, such as superscripts).
bool is_digits(std::string_view s);

// ASCII case: only the letters A-Z and a-z change or compare case-blind;
// every other byte, UTF-8 included, stays as it is. For protocol words
// (header names, tag and attribute names, schemes, charsets), where the
// Unicode rules of lower() would be wrong or slow.
constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);
constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
// Whether s holds word, compared case-blind, at byte offset at.
constexpr bool ascii_iequals_at(std::string_view s, size_t at, std::string_view word) noexcept {
  return at <= s.size() && s.size() - at >= word.size() && ascii_iequals(s.substr(at, word.size()), word);
}

// Whole-text numbers, as Python's int(s) and float(s) read a decimal text:
// white space around the number is allowed (the rule of strip()), then an
// optional sign and digits, single underscores allowed between digits
// ("1_000"). Anything else in the text, an empty text or a number out of
// range gives nullopt: nothing is read from a prefix.
//
// parse_int: a whole number in the range of long long.
std::optional<long long> parse_int(std::string_view s);
// parse_number: digits with an optional point and fraction and an optional
// exponent ("12", "-1.5", ".5", "5.", "1e-3"); no hexadecimal forms. A value
// past the range of double gives nullopt, one too small for it gives 0.
// With python_specials, also what Python's float() takes beyond that:
// "inf", "infinity" and "nan" in any case and with a sign, and a value past
// the range as an infinity.
std::optional<double> parse_number(std::string_view s, bool python_specials = false);

// x rounded to n decimal places as Python's round(x, n): the double's exact
// value decides, and an exact half goes to the even neighbour (7.25 gives
// 7.2, 2.675 gives 2.67 since its stored value lies below 2.675, 3.35 gives
// 3.4 since its stored value lies above). Infinities and NaN stay as they are.
double round_to(double x, int n);

// Decodes HTML5 character references like Python's html.unescape: named
// references (with the semicolon, and the legacy ones without it, longest
// match first), decimal and hex references with the HTML5 replacements
// (&#0; and surrogates and values past U+10FFFF give U+FFFD, &#128;-&#159;
// the Windows-1252 characters, other non-characters and controls nothing).
std::string html_unescape(std::string_view s);
// The five markup characters as entities: &, <, >, " and ' (the apostrophe
// as given: "&#x27;" as Python's html.escape writes it, "&apos;" for XML).
std::string markup_escape(std::string_view s, std::string_view apostrophe = "&#x27;");

// Python's urllib.parse.quote(s, safe): every byte except ASCII letters,
// digits, "_.-~" and the ASCII characters in safe becomes %XX (upper case).
std::string percent_encode(std::string_view s, std::string_view safe = "/");

// Python's urllib.parse.unquote(s): %XX escapes become bytes, malformed
// escapes stay as they are, and the result is UTF-8 with U+FFFD for bytes
// that do not form characters.
std::string percent_decode(std::string_view s);

// An integer with commas between groups of three digits: f"{n:,}".
std::string group_thousands(int64_t n);

// Python's "%.<precision>g" % x (f"{x:.<precision>g}"): "1e+06", "0.0001",
// "1e-05", "inf", "-inf", "nan", "-0". Precision 0 is taken as 1.
std::string format_g(double x, int precision = 6);

// A text in the form Python's repr() writes it: between single quotes, or
// double quotes when it holds a single quote and no double quote; a
// backslash and the enclosing quote escaped with a backslash; tab, line feed
// and carriage return as \t, \n and \r; every other character that is not
// printable (general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other
// than the plain space, from ICU's character data) as \xhh, \uhhhh or
// \Uhhhhhhhh, the shortest that holds it; everything else as it is.
std::string literal(std::string_view s);

// The CRC-32 of bytes (the zlib polynomial).
uint32_t crc32(std::string_view bytes);

// The SHA-1 digest of bytes (OpenSSL), as its 20 bytes and as 40 lower-case
// hexadecimal digits.
using Sha1 = std::array<unsigned char, 20>;
Sha1 sha1(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
std::string hex(const Sha1& digest);
// n bytes as 2 * n lower-case hexadecimal digits, written at out.
void hex_into(const unsigned char* bytes, size_t n, char* out);
// The bytes a text of lower-case hexadecimal digits spells (two digits a
// byte), written at out: text.size() / 2 of them. False for any other text
// (odd length, another character, an upper-case digit), out then unread.
bool lower_hex_bytes(std::string_view text, unsigned char* out);

}  // namespace core::text
