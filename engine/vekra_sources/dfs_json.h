// Lenient readers of the members of the paid services' answers, as the
// DataForSEO run and its facts read them: a missing member, null or a value
// of another type reads as absent, the empty text, false or an empty list.
// This folder's own header.
#pragma once

#include "core/json.h"

namespace vekra_sources::dfs {

using core::Json;

inline const Json* member(const Json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

inline std::string text_member(const Json& j, const char* name) {
  const Json* v = member(j, name);
  return v && v->is_string() ? v->get<std::string>() : "";
}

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
