// Private to vekra_chat: the JSON truth value and text form its readers share.
#pragma once

#include <string>

#include "core/json.h"

namespace vekra_chat::detail {

// False for missing, null, false, 0, empty text, [] and {}; true otherwise.
bool truthy(const core::Json* v);
inline bool truthy(const core::Json& v) { return truthy(&v); }
// A member, or null when absent (or when `o` is no object).
const core::Json* member(const core::Json& o, const char* name);
// A value as text: a text itself, anything else in its written form.
std::string as_text(const core::Json& v);

}  // namespace vekra_chat::detail
