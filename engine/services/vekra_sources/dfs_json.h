// Lenient readers of the members of the paid services' answers, as the
// DataForSEO run and its facts read them: a missing member, null or a value
// of another type reads as absent, the empty text, false or an empty list.
// This folder's own header.
#pragma once

#include "core/json.h"
#include "core/json_members.h"

namespace vekra_sources::dfs {

using core::Json;

// The member, or nullptr when it is missing or j is no object.
inline const Json* member(const Json& j, const char* name) { return core::json::find_member(j, name); }

using core::json::text_member;

inline bool true_member(const Json& j, const char* name) {
  const Json* v = member(j, name);
  return v && v->is_boolean() && v->get<bool>();
}

// A list member, or an empty list when it is missing, null or no list.
inline const Json& list_member(const Json& j, const char* name) {
  static const Json empty = Json::array();
  const Json* v = member(j, name);
  return v && v->is_array() ? *v : empty;
}

// The value itself when it is a list, else an empty list.
inline const Json& as_list(const Json& v) {
  static const Json empty = Json::array();
  return v.is_array() ? v : empty;
}

}  // namespace vekra_sources::dfs
