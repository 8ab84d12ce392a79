// A small fork/exec helper private to the farm: starts the servers it runs
// (nginx) and the child programs its own tests run, from argv lists, never
// through a shell. Every child gets SIGTERM when the thread that started it
// ends, so a crashed test leaves no server behind.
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

struct RunResult {
  int code = -1;  // exit code, or -signo
  std::string output;  // standard output and error together
};
// Runs a program to its end (killed after `limit`).
RunResult run(const std::vector<std::string>& argv, const Env& env, const std::filesystem::path& scratch,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace vekra_test::farm
