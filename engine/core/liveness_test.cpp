/*
 * Probes real child processes in known states: ended but unreaped, reaped, and running. Ids
 * outside the accepted range are tried as well, without any child.
 */
#include "core/liveness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

using core::process::Probe;

// A child that ends at once and is left unreaped: a zombie until waited for.
pid_t zombie(bool own_group) {
  // The caller must reap the returned pid with waitpid.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (own_group) ::setpgid(0, 0);
    ::_exit(0);
  }
  if (own_group) ::setpgid(pid, pid);  // either side may set it first
  // Wait for the child to end without reaping it.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  return pid;
}

TEST(Liveness, AnEndedProcessNotYetReapedIsGone) {
  pid_t one = zombie(false);
  // The null signal still succeeds here; Gone comes from the state letter in /proc.
  EXPECT_EQ(core::process::probe_process(one), Probe::Gone);
  ::waitpid(one, nullptr, 0);

  pid_t leader = zombie(true);
  EXPECT_EQ(core::process::probe_group(leader), Probe::Gone);
  ::waitpid(leader, nullptr, 0);
  // Now reaped, the group has no member left and the signal itself fails.
  EXPECT_EQ(core::process::probe_group(leader), Probe::Gone);
}

TEST(Liveness, ARunningProcessAndItsGroupExist) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has written, which it does after setpgid, so its group exists before it
  // is probed.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(core::process::probe_process(pid), Probe::Exists);
  EXPECT_EQ(core::process::probe_group(pid), Probe::Exists);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(core::process::probe_process(pid), Probe::Gone);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(Liveness, IdsThatAddressMoreThanOneProcessAreNeverProbed) {
  // 0x80000000 is one above the largest id accepted.
  for (long long id : {-1LL, 0LL, 1LL, 0x80000000LL}) {
    EXPECT_EQ(core::process::probe_process(id), Probe::Gone) << id;
    EXPECT_EQ(core::process::probe_group(id), Probe::Gone) << id;
  }
}

}  // namespace
