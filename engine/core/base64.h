// Base64 (RFC 4648): the standard alphabet ("+/", with "=" padding) and the
// URL- and file-name-safe one ("-_"). Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::base64 {

enum class Alphabet { standard, url };

// The base64 text of the bytes; pad=false leaves out the "=" padding (as
// tokens in URLs are written).
std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::standard, bool pad = true);

// The bytes a base64 text of the standard alphabet spells, read as Python's
// base64.b64decode reads it: characters outside the alphabet (line breaks,
// blanks) are skipped; the padding must end the text and complete its last
// group of four. nullopt for a text that is not base64 by that rule.
std::optional<std::string> decode(std::string_view text);

// The bytes a text of the URL-safe alphabet spells ("-" and "_" in place of
// "+" and "/"), read as decode reads the standard one; the caller restores
// any padding left out.
std::optional<std::string> decode_url(std::string_view text);

// The same read strictly: every character must be of the standard alphabet
// or the padding, which may only end the text (at most two "="), and the
// length must be a multiple of four. nullopt otherwise: a login or key
// stored in base64 form is told apart from one that merely looks like it.
std::optional<std::string> decode_strict(std::string_view text);

}  // namespace core::base64
