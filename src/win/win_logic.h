// The Windows branch's decisions, kept apart from the system calls so that
// they are tested here: how engine processes are created, how a job's
// process tree is ended, and which web messages are taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::win {

// Process creation flags of every engine process: no console window.
inline constexpr uint32_t CREATE_NO_WINDOW = 0x08000000;
uint32_t engine_creation_flags();

// The tree kill: taskkill /T /F /PID <pid>.
std::vector<std::string> taskkill_argv(uint32_t pid);
// signal_job's form succeeds only when taskkill started and exited with 0.
bool tree_kill_succeeded(bool started, int exit_code);
// The quit form takes the number as text: decimal digits with an optional
// leading '+', within 32 bits; anything else is no process number.
std::optional<uint32_t> parse_pid_text(std::string_view text);

// A web message is taken only from a page of the app's origin, and from the
// pet window only for the pet commands.
bool message_allowed(std::string_view source_uri, std::string_view window, std::string_view command);

}  // namespace shell::win
