// Private to the access module: the part of a response body that the
// vendor and diagnosis rules read.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "core/text.h"
#include "vekra_access/vekra_access.h"

namespace vekra_access {

// The first BODY_CAP bytes of the body as UTF-8, each invalid sequence (a
// character cut at the end included) replaced by U+FFFD.
inline std::string prepare_body(std::string_view body) {
  return core::text::valid_utf8(body.substr(0, std::min(body.size(), BODY_CAP)));
}

}  // namespace vekra_access
