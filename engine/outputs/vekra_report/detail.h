// Shared by the report's own files: what counts as an unset value.
#pragma once

#include "core/json.h"

namespace vekra_report::detail {

// Unset: absent (null), false, zero, or an empty text, list or mapping.
inline bool unset(const core::Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

}  // namespace vekra_report::detail
