/*
 * Reads a command's standard input to its end and parses it as JSON; a second read would find the
 * stream already used up.
 */
#include "app/bridge/base/body.h"

#include <unistd.h>

#include <iostream>
#include <iterator>

namespace bridge {

namespace {

bool is_space_only(const std::string& s) {
  // Empty text passes too, and a lone form feed yields {} without reaching the parser.
  for (unsigned char c : s)
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return false;
  return true;
}

}  // namespace

std::string body_text() {
  // Reading a terminal would block until the user ended the input.
  if (isatty(STDIN_FILENO)) return "";
  std::string s((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return s;
}

core::Json parse_body_json(const std::string& text) { return core::json::parse(text.empty() ? "{}" : text); }

core::Json parse_body_json_or_empty(const std::string& text) {
  return is_space_only(text) ? core::Json::object() : core::json::parse(text);
}

core::Json body_json_or_empty() { return parse_body_json_or_empty(body_text()); }

}  // namespace bridge
