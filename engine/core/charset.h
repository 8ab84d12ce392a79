// Character encodings of crawled pages and files from outside: which
// encoding a body is in, and its text as UTF-8.
//
// Encoding names are lower-case codec names ("utf-8", "cp1252", "utf-16-le",
// "iso-8859-1", "shift_jis" ...). A table maps every known label (as written
// in a Content-Type or a meta element, in any letter case and with "-", "_"
// or blanks between its parts) to one codec and its converter. All functions
// are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::charset {

struct Codec {
  std::string_view name;       // the name html_encoding answers
  std::string_view converter;  // the ICU converter that decodes it
};

// The codec a label names, or nullptr when it names none.
const Codec* find_codec(std::string_view label);

// The encoding to decode an HTML body with; always a name find_codec knows.
// The first rule that applies wins: a byte-order mark; the charset of the
// Content-Type; a charset declared by a meta element within the first 1024
// bytes (a declared UTF-16 is read as "utf-8", since the body has no mark);
// "utf-8" when the first 65,536 bytes are UTF-8 (a sequence cut at that end
// allowed); else "cp1252". A label that names no codec is passed over.
std::string html_encoding(std::string_view body, std::string_view content_type = "");
// The same with the Content-Type's part already read: the codec its charset
// names (content_type_codec), or nullptr when it names none.
std::string html_encoding(std::string_view body, const Codec* declared);
// The codec the charset parameter of a Content-Type value names, or nullptr.
const Codec* content_type_codec(std::string_view content_type);

// The bytes decoded as UTF-8 text; undecodable bytes become U+FFFD.
// Throws core::Error("LookupError", ...) for a name that is no codec.
std::string decode_text(std::string_view bytes, std::string_view name);
// The bytes decoded as UTF-8 text, or nullopt when any byte sequence does
// not decode: a byte the code page leaves without a character (0x81, 0x8D,
// 0x8F, 0x90 and 0x9D in cp1252), malformed UTF-8, an odd byte or an
// unpaired surrogate in UTF-16. A byte-order mark of UTF-16 or UTF-32 is
// read and dropped. Throws like decode_text for a name that is no codec.
std::optional<std::string> decode_strict(std::string_view bytes, std::string_view name);

// The text of a file handed over from another program (an export): bytes
// after a UTF-16 byte-order mark as UTF-16, with no fallback (throws
// core::Error "UnicodeDecodeError" when they do not decode); bytes after a
// UTF-8 byte-order mark as UTF-8 (the mark dropped, U+FFFD for each bad
// sequence); any other bytes as the first of strict UTF-8, UTF-8 with U+FFFD
// for each bad sequence when its well-formed characters of two bytes or more
// outnumber the bad sequences (a UTF-8 export with a broken byte), strict
// Windows-1252 and UTF-8 with U+FFFD that reads them whole. So UTF-8 always
// wins over Windows-1252.
std::string file_text(std::string_view raw);
// The same text in place of the bytes, without a copy when they are UTF-8
// already (a byte-order mark is dropped): a large file is never held twice.
void to_file_text(std::string& bytes);

// Whether the bytes are well-formed UTF-8; with allow_cut_end, a sequence
// that the end of the bytes cuts short counts as well-formed.
bool is_utf8(std::string_view bytes, bool allow_cut_end = false);

}  // namespace core::charset
