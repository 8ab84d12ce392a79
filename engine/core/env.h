// The process environment, read where a program or a command starts (code
// below the edge is handed the values). vekra_paths::Host::getenv is the
// same reading behind an interface that tests replace.
#pragma once

#include <optional>
#include <string>

namespace core::env {

// The value of the variable; none when it is unset (an empty value is a value).
std::optional<std::string> get(const std::string& name);
// The value of the variable when it is set and not empty.
std::optional<std::string> given(const std::string& name);

}  // namespace core::env
