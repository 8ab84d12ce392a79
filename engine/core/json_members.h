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
//   required_member throws KeyError          the null     the text   the value
//
// `required_member` is for records whose members are all expected (the
// shipped check library, an alert event): a missing one is a fault, named
// as "the WHOSE has no "KEY"" and the NOUN after it when one is given.
const Json& member(const Json& o, std::string_view key);
const Json* find_member(const Json& o, std::string_view key);
std::string text_member(const Json& o, std::string_view key);
std::optional<std::string> text_member_if(const Json& o, std::string_view key);
const Json& required_member(const Json& o, std::string_view key, std::string_view whose, std::string_view noun = {});

// A value's truth as Python's bool() gives it: false for null, false, 0,
// 0.0, "", [] and {}; true for every other value.
bool truthy(const Json& v);

// ---- Values written as text ----
//   writer        a text   null           true     1.0     a list or object
//   as_text       itself   as NullText    "true"   "1.0"   dumps
//   scalar_text   itself   as NullText    "True"   "1.0"   dumps
//   compact_text  itself   "null"         "true"   "1.0"   dumps_compact
//
// scalar_text writes a scalar as Python's str() does (True, False, reals as
// float_repr); text_form (core/json_text.h) does so for lists and objects too.
enum class NullText { Json, Empty, None };  // null as "null", "" or "None"
std::string as_text(const Json& v, NullText null = NullText::Json);
std::string scalar_text(const Json& v, NullText null = NullText::None);
std::string compact_text(const Json& v);

}  // namespace core::json
