// Parsed JSON values written as text for people: the text form (as
// Python's str() writes a parsed value) and the quoted form in which a
// value is named inside a message (as repr() writes it). Pure.
#pragma once

#include <string>

#include "core/json.h"

namespace core::json {

// A text as itself, integers in decimal, reals as float_repr, True, False
// and None, a list or an object in its bracketed or braced form with its
// members (and keys) in the quoted form.
std::string text_form(const Json& v);
// The same, but a text as core::text::literal writes it, in quotes.
std::string literal(const Json& v);

}  // namespace core::json
