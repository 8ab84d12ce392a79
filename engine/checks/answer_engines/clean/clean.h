// The URL cleaner of the answer-engine checks: a cited or search-result URL
// without its utm_ tracking parameters. A small library of its own, so that
// the step that stores the AI answers can clean their URLs the same way the
// checks compare them.
//
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace checks::answer_engines {

// u with every query parameter whose name, lower-cased, begins with "utm_"
// removed. The other parameters keep their order (repeats too) and come back
// form-encoded (a space as "+", other bytes outside letters, digits and
// "_.-~" as %XX); no "?" is left when none remains. The scheme comes out in
// lower case; the network location, path and fragment as written. A text
// that does not split as a URL (an unmatched "[" or "]" in its network
// location) comes back unchanged.
std::string clean(std::string_view u);

}  // namespace checks::answer_engines
