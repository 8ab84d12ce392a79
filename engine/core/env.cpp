/*
 * Reads environment variables as copied strings; given builds on get and turns an empty value into
 * none too.
 */
#include "core/env.h"

#include <cstdlib>

namespace core::env {

std::optional<std::string> get(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> given(const std::string& name) {
  auto v = get(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

}  // namespace core::env
