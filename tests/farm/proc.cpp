/*
 * Starts child processes, waits for them with a time limit and stops them. spawn returns once fork
 * succeeds, so a program that cannot be executed shows up later, as exit code 127 from wait_for.
 * wait_for also reaps the child, after which its pid must not be used again.
 */
#include "tests/farm/proc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vekra_test::farm {

pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::filesystem::path& log) {
  if (argv.empty()) throw std::invalid_argument("spawn: empty argv");
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are made.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // The split is at the first equals sign, so A=b=c sets A to "b=c".
    std::size_t eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // The pointers refer into env_strings, which must not grow from here on.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  // Appending keeps the output of earlier runs. The descriptors close on exec, while their dup2
  // copies on 0, 1 and 2 stay open.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("cannot open " + log.string() + ": " + std::strerror(errno));
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(out);
    close(in);
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come, so the changed parent pid
    // is checked.
    if (getppid() != parent) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // An ignored SIGPIPE would be inherited through execve.
    signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(in);
  return pid;
}

// Returns the raw wait status (exit code 1 is 256), -1 if the child still runs at the limit, or 0
// when there is no such child to wait for.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void stop(pid_t pid, std::chrono::milliseconds grace) {
  // kill treats zero and negative numbers as groups of processes, and -1 is how callers say they
  // have none.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_for(pid, grace) == -1) {
    kill(pid, SIGKILL);
    // This wait reaps the killed child so that no zombie remains.
    wait_for(pid, std::chrono::seconds(5));
  }
}

}  // namespace vekra_test::farm
