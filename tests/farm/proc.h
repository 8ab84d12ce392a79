// Starts the servers the farm runs (nginx) from argv lists, never through a
// shell. Unlike core::process, every server gets SIGTERM when the thread
// that started it ends (a parent-death signal, which posix_spawn cannot
// set), so a crashed test leaves no server behind. Short-lived programs go
// through core::process::run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vekra_test::farm {

using Env = std::map<std::string, std::string>;

// Starts argv[0] (a path) with the environment overlay `env`; standard output
// and error go to `log` (appended), standard input is /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::filesystem::path& log);

// Waits up to `limit` for the child to end: its wait status, or -1 if it
// still runs.
int wait_for(pid_t pid, std::chrono::milliseconds limit);

// Ends a child: SIGTERM, then SIGKILL after `grace`; reaps it.
void stop(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace vekra_test::farm
