// A byte test to run before a caseless pattern: whether the pattern may
// match a text at all, judged by words every match of the pattern holds.
// Patterns that most texts cannot match are then run only where one of
// their words is.
#pragma once

#include <string_view>
#include <vector>

namespace core::regex {

// Whether a case-insensitive pattern every match of which holds one of the
// words (ASCII, lower case) may match the text: false only when none of
// them is in it in any ASCII case. A text holding the Kelvin sign or the
// long s, which the pattern's case folding reads as k and s, always may.
// Thread-safe (its buffers are the thread's own).
bool may_match(std::string_view text, const std::vector<std::string_view>& words);

}  // namespace core::regex
