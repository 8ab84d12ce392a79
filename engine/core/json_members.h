// A JSON object read as a look-up table. An ordered object (core::json's
// Json) checks every member it already holds at each new one, so an object
// of 100,000 members (a score per URL) takes minutes to parse that way;
// parse_members takes well under a second.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"

namespace core::json {

// The members of the object `text` by name, their order not kept, a
// repeated name holding its last value. Invalid UTF-8 and a byte-order mark
// are handled as parse does. Throws ParseError as parse does, and for a
// text that is no object.
std::unordered_map<std::string, Json> parse_members(std::string_view text);

// ---- Lenient member reads ----
// Records read from files and other programs may lack a member or hold
// another kind of value than expected. Each reader is one named rule for
// what such a member gives:
//
//   reader          no object or no member   null         a text     another kind
//   member          a null value             null         the text   the value
//   find_member     nullptr                  the null     the text   the value
//   text_member     ""                       ""           the text   ""
//   text_member_if  none                     none         the text   none
//
// `as_text` writes any value as text: a text as itself, null as its
// NullText says, any other value as dumps writes it.
const Json& member(const Json& o, std::string_view key);
const Json* find_member(const Json& o, std::string_view key);
std::string text_member(const Json& o, std::string_view key);
std::optional<std::string> text_member_if(const Json& o, std::string_view key);

enum class NullText { Json, Empty, None };  // null as "null", "" or "None"
std::string as_text(const Json& v, NullText null = NullText::Json);

}  // namespace core::json
