// Helpers of the share-link module's own files.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace vekra_link::detail {

using core::Json;

// Missing values aside, the empty values: null, false, 0, "", [] and {}.
inline bool empty_value(const Json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0) ||
         (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty()) ||
         (v.is_object() && v.empty());
}

// The member of an object, or null (also for a value that is no object).
inline const Json& member(const Json& o, std::string_view key) {
  static const Json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}

// The member, else `fallback` when the member is empty.
inline Json member_else(const Json& o, std::string_view key, Json fallback) {
  const Json& v = member(o, key);
  return empty_value(v) ? std::move(fallback) : v;
}

// A value in its text form: a text as itself, anything else as JSON.
inline std::string text_of(const Json& v) {
  return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : core::json::dumps(v);
}

// What follows the last slash or backslash.
inline std::string last_component(std::string_view p) {
  const auto at = p.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? p : p.substr(at + 1));
}

}  // namespace vekra_link::detail
