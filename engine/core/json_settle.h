// How the JSON readers here fill an object: each member is appended in the
// order read, without a look-up (an ordered object finds a name by a linear
// search, so a look-up each would make a text of many members take
// quadratic time), and the repeated names are settled once the object
// closes. Thread-safe (pure).
#pragma once

#include "core/json.h"

namespace core::json {

// Settles the repeated names of an object filled so: a repeated name keeps
// its first place and takes its last value, as the parser's own builder
// gives them. Linear in the members.
void settle_members(Json::object_t& members);

}  // namespace core::json
