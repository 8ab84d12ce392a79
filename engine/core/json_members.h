// A JSON object read as a look-up table. An ordered object (core::json's
// Json) checks every member it already holds at each new one, so an object
// of 100,000 members (a score per URL) takes minutes to parse that way;
// parse_members takes well under a second.
#pragma once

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

}  // namespace core::json
