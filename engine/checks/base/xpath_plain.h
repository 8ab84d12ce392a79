// Which expressions xpath(d, expr) of xpath.h reads from the page's
// element list (walk.h) on an HTML document instead of evaluating them: the
// same nodes in the same order, without a walk of the tree of their own.
#pragma once

#include <string_view>

namespace checks::base {

// A union of "//tag" steps whose predicates only test attributes ([@a],
// [@a='v'], a translate() that folds the ASCII case of the compared value,
// compared with '=' or contains()), and the title expression (text.h).
bool from_element_list(std::string_view expr);

}  // namespace checks::base
