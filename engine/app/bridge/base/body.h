// The input body of a command word: what the caller sent on standard input
// (unless a test passes its own text), as text or as a JSON value.
//
// Thread-safety: body_text reads standard input and belongs to the calling
// thread; the parsers are pure.
#pragma once

#include <string>

#include "core/json.h"

namespace bridge {

// text: all of stdin ("" on a terminal); json: "" counts as "{}", white
// space alone does not parse; json_or_empty: {} unless a non-space char.
std::string body_text();
core::Json body_json_or_empty();
core::Json parse_body_json(const std::string& text);
core::Json parse_body_json_or_empty(const std::string& text);

}  // namespace bridge
