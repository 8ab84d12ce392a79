// How the market study reads DataForSEO's answers: leniently, every object
// or list on the way that is missing, null or empty taken as empty and every
// value read from it as null. Used by this folder only.
#pragma once

#include <string>

#include "core/json.h"

namespace vekra_market {

// The member of an object; null when o is no object or has no such member.
inline const core::Json& get(const core::Json& o, const char* key) {
  static const core::Json null;
  if (!o.is_object()) return null;
  auto it = o.find(key);
  return it == o.end() ? null : *it;
}

// The first element of a result list when it is an object that holds
// something; else an empty object.
inline core::Json first_of(const core::Json& list) {
  if (list.is_array() && !list.empty() && list[0].is_object()) return list[0];
  return core::Json::object();
}

// An object's `items` when they are a list; else an empty list.
inline core::Json items_of(const core::Json& o) {
  const core::Json& v = get(o, "items");
  return v.is_array() ? v : core::Json::array();
}

// A text value; "" for anything else.
inline std::string text_of(const core::Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace vekra_market
