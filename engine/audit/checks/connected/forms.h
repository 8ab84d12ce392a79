// The key-events rule's form test. Only this folder includes it.
#pragma once

#include <string_view>

#include "core/html.h"

namespace checks::connected {

// Whether the page's document holds a form a visitor fills in: a form that
// is no search form, stands outside the footer, header, navigation and
// asides, and has a field other than a hidden or search input.
bool holds_form(const core::html::Document& d);

// False only when the page's UTF-8 text, as the HTML parser reads it,
// cannot hold such a form: it has no <form> start, or neither a <textarea>
// start nor an <input> start other than one of type "hidden" or "search"
// written in a plain form. True means the document has to be asked.
bool may_hold_form(std::string_view html);

}  // namespace checks::connected
