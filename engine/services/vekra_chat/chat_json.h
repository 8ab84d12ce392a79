// Private to vekra_chat: the JSON truth value and text form its readers share.
#pragma once

#include <string>

#include "core/json.h"
#include "core/json_members.h"
#include "core/json_text.h"

namespace vekra_chat::detail {

// False for missing, null, false, 0, empty text, [] and {}; true otherwise.
inline bool truthy(const core::Json* v) { return v && core::json::truthy(*v); }
inline bool truthy(const core::Json& v) { return core::json::truthy(v); }
// A member, or null when absent (or when `o` is no object).
inline const core::Json* member(const core::Json& o, const char* name) { return core::json::find_member(o, name); }
// A value as text: a text itself, anything else in its written form.
inline std::string as_text(const core::Json& v) { return core::json::text_form(v); }

}  // namespace vekra_chat::detail
