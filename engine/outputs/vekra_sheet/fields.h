// Reading pack records by field name, for the audit workbook's sources:
// a missing field reads as null, a text field as its text ("" for null),
// and a field the build cannot do without as an error naming it.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/json.h"

namespace vekra_sheet::fields {

using core::Json;

inline const Json& member(const Json& o, const char* key) {
  static const Json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}
inline std::string text(const Json& o, const char* key) {
  const Json& v = member(o, key);
  return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : core::json::dumps(v);
}
// Throws core::Error "KeyError": "<what> without <key>".
inline const std::string& need(const Json& o, const char* key, const char* what) {
  const Json& v = member(o, key);
  if (!v.is_string()) throw core::Error("KeyError", std::string(what) + " without " + key);
  return v.get_ref<const std::string&>();
}
// A URL without its trailing slashes, as canonicals are compared.
inline std::string untrail(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}
inline bool is_int(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

}  // namespace vekra_sheet::fields
