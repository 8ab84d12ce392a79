/*
 * Holds small Windows decisions as functions of their arguments alone: process flags, the command
 * that ends a process tree, pid parsing and which window may send which command.
 */
#include "src/win/win_logic.h"

#include "src/core/policy.h"

namespace shell::win {

uint32_t engine_creation_flags() { return CREATE_NO_WINDOW; }

std::vector<std::string> taskkill_argv(uint32_t pid) {
  return {"taskkill", "/T", "/F", "/PID", std::to_string(pid)};
}

bool tree_kill_succeeded(bool started, int exit_code) { return started && exit_code == 0; }

std::optional<uint32_t> parse_pid_text(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked at each digit, so v never nears the 64-bit limit: 4294967295 passes, 4294967296
    // gives nothing.
    if (v > 0xffffffffULL) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

bool message_allowed(std::string_view source_uri, std::string_view window, std::string_view command) {
  // The origin is tested first, so a window name alone grants nothing.
  if (!from_app_origin(source_uri)) return false;
  if (window == "main") return true;
  return window == "pet" && (command == "pet_window" || command == "pet_fit" || command == "pet_show_main");
}

}  // namespace shell::win
