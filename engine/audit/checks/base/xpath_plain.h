// Which expressions xpath(d, expr) and xpath_strings(d, expr) of xpath.h
// read from the page's element list (walk.h) on an HTML document instead of
// evaluating them: the same nodes (or strings) in the same order, without a
// walk of the tree of their own.
#pragma once

#include <string_view>

namespace checks::base {

// A union of paths "//a//b..." (a tag or "*" each) whose predicates are
// tests joined by " and ", each maybe inside not(): [@a], [@a='v'], a
// translate() that folds the ASCII case of the compared value, compared
// with '=' or contains(), normalize-space(@a), ancestor::t and .//t; the
// paths all end the same way: in the elements (what xpath() reads), or in
// "/@a", "/text()" or "//text()" (what xpath_strings() reads).
bool from_element_list(std::string_view expr);

}  // namespace checks::base
