// Numbers read from text the way Python's float() reads them, independent
// of the C locale. Pure and thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace core::number {

// The number a decimal text stands for: surrounding white space, then an
// optional sign ("+" or "-"), then digits with an optional fraction and an
// optional exponent ("1", "-.5", "2.", "1e-3"), or one of the words "inf",
// "infinity" and "nan" in any ASCII case. None for anything else (hex
// forms, "1,5", digit separators, an empty text). A value beyond the range
// of a double reads as an infinity, one too small as zero, as float() does.
std::optional<double> parse_float(std::string_view s);

}  // namespace core::number
