// JSON values and their text forms.
//
// Values are nlohmann::ordered_json: members keep insertion order, which is
// the order they are written in. Every JSON text the engine prints or writes
// in a fixed format goes through dumps/dumps_compact/dumps_indent, never
// through Json::dump(), so that all outputs share one spelling:
//   - dumps:        ", " and ": " separators, all non-ASCII as \u escapes
//                   (surrogate pairs above U+FFFF), floats in the shortest
//                   round-trip form spelled as 1.0, 0.0001, 1e-05, 1e+16.
//   - dumps_compact: the same with "," and ":".
//   - dumps_indent: n spaces per level, "," at line ends and ": ".
// Invalid UTF-8 inside strings is written as U+FFFD. Control characters
// (C0, DEL and C1) and the bidirectional controls of core::text::file_text
// are always \u escapes, in the forms that keep other characters as UTF-8
// too. Thread-safe (pure).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

using Json = nlohmann::ordered_json;

namespace json {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string dumps(const Json& v);
std::string dumps_compact(const Json& v);
// dumps with non-ASCII characters kept as UTF-8 (answers read by people and
// by programs that take UTF-8), on one line.
std::string dumps_utf8(const Json& v);
// dumps_compact's text handed out in order, in pieces of about `piece`
// bytes (a piece ends after an array item or object member), so that a
// reader (a compressor on another thread) can start before the end.
void dumps_compact_pieces(const Json& v, std::size_t piece, const std::function<void(std::string&&)>& emit);
// ensure_ascii false keeps non-ASCII characters as UTF-8 (files made for
// people to read); the answer form always escapes them.
std::string dumps_indent(const Json& v, int indent, bool ensure_ascii = true);
// Python-compatible spelling of a double (repr), e.g. "1.0", "1e-05", "NaN".
std::string float_repr(double d);
// Appends s as a JSON string literal (quotes included) with \u escapes.
void append_string(std::string& out, std::string_view s, bool ascii_only = true);

// How deeply arrays and objects may nest in a text any reader here takes.
// A deeper text is refused with a ParseError ("... nested more than 512
// levels deep", with its line and column) before a value is built, so no
// walk over a value read (writing it, copying it, visiting its nodes) ever
// goes deeper than this, whatever the text came from.
inline constexpr size_t MAX_DEPTH = 512;

// Parses one JSON text. Invalid UTF-8 becomes U+FFFD first; a byte-order mark
// at the start is skipped. Throws ParseError with line and column on bad input
// and on nesting deeper than MAX_DEPTH.
Json parse(std::string_view text);
// As parse, with a tighter bound for texts whose readers want one:
// arrays and objects nested deeper than max_depth are refused with a
// ParseError before parsing.
Json parse_nested(std::string_view text, size_t max_depth);
// How deeply arrays and objects nest in a JSON text (0 for a scalar);
// brackets inside strings do not count.
size_t nesting(std::string_view text);
// The bytes of a JSON document from outside as UTF-8 text, their encoding
// told from the first bytes as JSON readers do: UTF-8 (with or without a
// byte-order mark), UTF-16 or UTF-32 (by a byte-order mark, else by where
// the zero bytes of the first character lie). Throws ParseError for bytes
// that are not valid in that encoding.
std::string decode_bytes(std::string_view bytes);
// parse(decode_bytes(bytes)).
Json parse_bytes(std::string_view bytes);
// As parse, but returns a discarded value (is_discarded()) instead of throwing
// (a text nested too deep included).
Json try_parse(std::string_view text) noexcept;
// As parse, but raw control characters (U+0000..U+001F, such as a tab or a
// line feed) inside strings are read as themselves, as lenient readers do.
// Error positions count in the text as given. The same MAX_DEPTH bound.
Json parse_lenient(std::string_view text);

// The strict reader of stored documents that must read back exactly as
// written: text that is not UTF-8 is an error (no U+FFFD), a whole number
// beyond 64 bits is an error (never rounded into a double), NaN, Infinity
// and -Infinity are read as doubles, a byte-order mark at the start is
// skipped. A repeated member name keeps its first place and the later value.
// Throws ParseError with line and column (nesting past MAX_DEPTH included).
Json parse_strict(std::string_view text);

// Reads and parses a JSON file. Throws ParseError (bad JSON) or
// std::runtime_error (unreadable file) with the path in the message.
Json load_file(const std::string& path);

}  // namespace json
}  // namespace core
