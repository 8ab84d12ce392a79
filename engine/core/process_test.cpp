#include "core/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/fs.h"
#include "tests/support/test_env.h"

namespace proc = core::process;
namespace fs = std::filesystem;

namespace {

proc::Options sh(const std::string& script) {
  proc::Options o;
  o.argv = {"/bin/sh", "-c", script};
  return o;
}

// A Child reads one stream: stdout with stderr merged into it.
proc::Options merged(proc::Options o) {
  o.merge_stderr = true;
  return o;
}

// True once the process has ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return true;
    size_t close = stat.rfind(')');
    if (close != std::string::npos && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> all_lines(proc::Child& c) {
  std::vector<std::string> lines;
  while (auto l = c.next_line()) lines.push_back(*l);
  return lines;
}

std::string error_kind_of(const proc::Options& o) {
  try {
    proc::run(o);
  } catch (const core::Error& e) {
    return e.kind() + " | " + e.what();
  }
  return "no error";
}

}  // namespace

TEST(Process, ExitCodesAndSignalsAsMinusSigno) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", -SIGTERM},
      {"kill -KILL $$", -SIGKILL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proc::run(sh(c.script)).code, c.code) << c.script;
    proc::Child child(merged(sh(c.script)));
    EXPECT_EQ(child.wait(), c.code) << c.script;
  }
}

TEST(Process, SplitAndMergedOutput) {
  auto o = sh("echo out; echo err >&2; echo out2");
  auto split = proc::run(o);
  EXPECT_EQ(split.out, "out\nout2\n");
  EXPECT_EQ(split.err, "err\n");
  EXPECT_FALSE(split.timed_out);

  o.merge_stderr = true;
  auto merged = proc::run(o);
  EXPECT_EQ(merged.out, "out\nerr\nout2\n");
  EXPECT_EQ(merged.err, "");

  o.merge_stderr = false;
  o.stdout_to = proc::Stream::Null;
  o.stderr_to = proc::Stream::Null;
  auto none = proc::run(o);
  EXPECT_EQ(none.out + none.err, "");
}

TEST(Process, StdinIsClosedWhenNotFed) {
  proc::Options o;
  o.argv = {"cat"};
  auto r = proc::run(o);  // would hang if cat shared our stdin
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

TEST(Process, FeedsTenMegabytesThroughCatWithoutDeadlock) {
  std::string data;
  data.reserve(10 << 20);
  for (int i = 0; data.size() < (10u << 20); ++i) data += "line " + std::to_string(i) + "\n";
  proc::Options o;
  o.argv = {"cat"};
  o.stdin_data = data;
  auto r = proc::run(o);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out == data) << r.out.size() << " bytes back of " << data.size();

  // The same through a Child read line by line: the feeder thread writes
  // while the lines are taken.
  proc::Child child(merged(o));
  size_t n = 0, bytes = 0;
  while (auto l = child.next_line()) {
    ++n;
    bytes += l->size() + 1;
  }
  EXPECT_EQ(bytes, data.size());
  EXPECT_EQ(n, static_cast<size_t>(std::count(data.begin(), data.end(), '\n')));
  EXPECT_EQ(child.wait(), 0);
}

TEST(Process, ChildThatStopsReadingStdinEndsCleanly) {
  // The test program does not ignore SIGPIPE: the writes must not raise it.
  std::string big(4 << 20, 'x');
  proc::Options o = sh("read -r first; exit 4");
  o.stdin_data = "hello\n" + big;
  EXPECT_EQ(proc::run(o).code, 4);
  proc::Child child(merged(o));
  EXPECT_EQ(child.wait(), 4);
}

TEST(Process, TimeLimitKillsTheWholeTree) {
  for (bool group : {false, true}) {
    // The shell starts a grandchild and waits; both must end at the limit.
    proc::Options o = sh("sleep 30 & echo $!; wait");
    o.timeout = 0.5;
    o.new_group = group;
    auto r = proc::run(o);
    EXPECT_TRUE(r.timed_out) << group;
    EXPECT_EQ(r.code, -SIGKILL) << group;
    ASSERT_FALSE(r.out.empty()) << group;
    pid_t grandchild = std::stoi(r.out);
    EXPECT_TRUE(ended(grandchild)) << "grandchild " << grandchild << " still runs, group " << group;
  }
  // Nothing piped: the limit still ends it.
  proc::Options quiet;
  quiet.argv = {"sleep", "30"};
  quiet.stdout_to = quiet.stderr_to = proc::Stream::Null;
  quiet.timeout = 0.3;
  auto r = proc::run(quiet);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.code, -SIGKILL);
}

TEST(Process, KillTreeOfAChildAndItsGroup) {
  for (bool group : {false, true}) {
    proc::Options o = sh("sleep 30 & echo $!; wait");
    o.new_group = group;
    o.stderr_to = proc::Stream::Inherit;
    proc::Child child(o);
    EXPECT_EQ(child.pgid() == child.pid(), group);
    if (group) EXPECT_EQ(getpgid(child.pid()), child.pid());
    else EXPECT_EQ(child.pgid(), getpgrp());
    auto line = child.next_line();
    ASSERT_TRUE(line);
    pid_t grandchild = std::stoi(*line);
    if (group) proc::signal_group(child.pgid(), SIGTERM);
    else child.kill_tree(SIGTERM);
    EXPECT_EQ(child.wait(), -SIGTERM);
    EXPECT_TRUE(ended(grandchild)) << group;
  }
}

// A helper that moved to a session of its own (as a browser's crash
// handler does) is out of reach of the tree and the group, but not of the
// mark in its environment; a process with another mark is left alone.
TEST(Process, KillMarkedReachesAHelperInItsOwnSession) {
  proc::Options o = sh("setsid sleep 30 & echo $!");
  o.env["VEKRA_TEST_MARK"] = "a-" + std::to_string(::getpid());
  o.new_group = true;
  proc::Options other = sh("setsid sleep 30 & echo $!");
  other.env["VEKRA_TEST_MARK"] = "b-" + std::to_string(::getpid());
  pid_t escaped = 0, kept = 0;
  for (auto [opts, out] : {std::pair{&o, &escaped}, std::pair{&other, &kept}}) {
    proc::Child c(*opts);
    auto line = c.next_line();
    ASSERT_TRUE(line);
    *out = std::stoi(*line);
    EXPECT_EQ(c.wait(), 0);
  }
  auto running = [](pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    return std::getline(f, stat) && stat[stat.rfind(')') + 2] != 'Z';
  };
  // The shell has exited, but its background child may still be between
  // fork and the exec of sleep; while a process execs, its environment
  // reads empty. Wait until both are sleep proper.
  auto is_sleep = [](pid_t pid) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
      std::string comm;
      if (std::getline(f, comm) && comm == "sleep") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(is_sleep(escaped));
  ASSERT_TRUE(is_sleep(kept));
  EXPECT_TRUE(running(escaped));
  EXPECT_EQ(proc::kill_marked("VEKRA_TEST_MARK", "a-" + std::to_string(::getpid())), 1);
  EXPECT_TRUE(ended(escaped));
  EXPECT_TRUE(running(kept));
  EXPECT_EQ(proc::kill_marked("VEKRA_TEST_MARK", "b-" + std::to_string(::getpid())), 1);
  EXPECT_TRUE(ended(kept));
  EXPECT_EQ(proc::kill_marked("VEKRA_TEST_MARK", "a-" + std::to_string(::getpid())), 0);
}

TEST(Process, EnvironmentOverlayAndReplacement) {
  setenv("VEKRA_PROC_KEEP", "kept", 1);
  setenv("VEKRA_PROC_DROP", "dropped", 1);
  proc::Options o = sh("echo \"$VEKRA_PROC_KEEP|$VEKRA_PROC_NEW|${VEKRA_PROC_DROP-unset}\"");
  o.env = {{"VEKRA_PROC_NEW", "new value"}, {"VEKRA_PROC_DROP", std::nullopt}};
  EXPECT_EQ(proc::run(o).out, "kept|new value|unset\n");

  proc::Options r;
  r.argv = {"/usr/bin/env"};
  r.env_replace = true;
  r.env = {{"ONLY", "1"}};
  EXPECT_EQ(proc::run(r).out, "ONLY=1\n");
  unsetenv("VEKRA_PROC_KEEP");
  unsetenv("VEKRA_PROC_DROP");
}

TEST(Process, ProgramIsSearchedInTheChildsPath) {
  fs::path bin = vekra_test::fresh_dir("proc-bin");
  {
    std::ofstream f(bin / "vekra-proc-hello");
    f << "#!/bin/sh\necho hello from \"$0\"\n";
  }
  fs::permissions(bin / "vekra-proc-hello", fs::perms::owner_all);
  EXPECT_EQ(proc::which("vekra-proc-hello", bin.string()), (bin / "vekra-proc-hello").string());
  EXPECT_EQ(proc::which("vekra-proc-hello"), std::nullopt);
  EXPECT_EQ(proc::which("sh").value_or("").front(), '/');

  proc::Options o;
  o.argv = {"vekra-proc-hello"};
  o.env = {{"PATH", bin.string() + ":/usr/bin:/bin"}};
  EXPECT_EQ(proc::run(o).out, "hello from " + (bin / "vekra-proc-hello").string() + "\n");
}

TEST(Process, WorkingFolder) {
  fs::path dir = fs::canonical(vekra_test::fresh_dir("proc-cwd"));
  proc::Options o;
  o.argv = {"/bin/pwd", "-P"};
  o.cwd = dir.string();
  EXPECT_EQ(proc::run(o).out, dir.string() + "\n");

  o.cwd = (dir / "missing").string();
  std::string e = error_kind_of(o);
  EXPECT_TRUE(e.starts_with("FileNotFoundError | ")) << e;
  EXPECT_NE(e.find("missing"), std::string::npos) << e;
}

TEST(Process, StartFailuresAreClearErrors) {
  fs::path dir = vekra_test::fresh_dir("proc-fail");
  {
    std::ofstream f(dir / "not-executable");
    f << "#!/bin/sh\n";
  }
  struct Case {
    std::string program;
    std::string expect;
  } cases[] = {
      {"vekra-no-such-program", "FileNotFoundError | No such file or directory: 'vekra-no-such-program'"},
      {(dir / "absent").string(), "FileNotFoundError | No such file or directory: '" + (dir / "absent").string() + "'"},
      {(dir / "not-executable").string(), "PermissionError | Permission denied: '" + (dir / "not-executable").string() + "'"},
  };
  for (const auto& c : cases) {
    proc::Options o;
    o.argv = {c.program, "arg"};
    EXPECT_EQ(error_kind_of(o), c.expect);
    EXPECT_THROW(proc::Child{merged(o)}, core::Error);
    EXPECT_THROW(proc::Child{o}, core::Error);  // its own stderr pipe: the same failure
  }
}

TEST(Process, ChildStderrIsASecondPipeTheCallerReads) {
  proc::Options o;
  o.argv = {"/bin/sh", "-c", "echo out; echo err >&2; echo more-err >&2"};
  proc::Child c(o);
  proc::Fd err = c.take_stderr();
  ASSERT_TRUE(err);
  EXPECT_FALSE(c.take_stderr());
  EXPECT_EQ(c.next_line().value_or("?"), "out");
  EXPECT_FALSE(c.next_line());
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(err.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "err\nmore-err\n");
  EXPECT_EQ(c.wait(), 0);
}

TEST(Process, ChildStdoutTakenIsReadWholeNotAsLines) {
  // One line longer than max_line, without a line end and with a bad byte:
  // taken, it comes as it was written; read_line sees the end at once.
  proc::Options o;
  o.argv = {"/bin/sh", "-c", "head -c 3000 /dev/zero | tr '\\0' x; printf '\\377'"};
  o.max_line = 100;
  proc::Child c(o);
  proc::Fd out = c.take_stdout();
  ASSERT_TRUE(out);
  EXPECT_FALSE(c.next_line());
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(out.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, std::string(3000, 'x') + "\xFF");
  EXPECT_EQ(c.wait(), 0);
}

TEST(Process, LinesEndAtLfCrOrCrlfAndDecodeBadBytes) {
  proc::Options o;
  o.argv = {"cat"};
  o.merge_stderr = true;
  o.stdin_data = std::string("a\nb\r\nc\rd\xff\xfe" "e\n\nlast without end");
  proc::Child child(o);
  EXPECT_EQ(all_lines(child), (std::vector<std::string>{
                                  "a", "b", "c", "d\xEF\xBF\xBD\xEF\xBF\xBD" "e", "", "last without end"}));
  std::string line;
  EXPECT_EQ(child.read_line(line, 0), proc::Child::Read::Eof);
  EXPECT_EQ(child.wait(), 0);
}

TEST(Process, CrlfSplitAcrossWritesIsOneLineEnd) {
  proc::Child child(merged(sh("printf 'one\\r'; sleep 0.2; printf '\\ntwo\\r'; sleep 0.2; printf 'three\\n'")));
  EXPECT_EQ(all_lines(child), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(Process, OverLongLinesAreCutNotBuffered) {
  proc::Options o;
  o.argv = {"cat"};
  o.max_line = 999;
  o.merge_stderr = true;
  std::string accents;
  for (int i = 0; i < 5000; ++i) accents += "\xC3\xA9";  // é, two bytes each
  o.stdin_data = std::string(300000, 'x') + "\nshort\n" + accents + "\n" + std::string(5000, 'y');
  proc::Child child(o);
  auto lines = all_lines(child);
  ASSERT_EQ(lines.size(), 4u);
  // Compared as flags: a failure must not print 300 kB.
  EXPECT_TRUE(lines[0] == std::string(999, 'x')) << lines[0].size();
  EXPECT_EQ(lines[1], "short");
  EXPECT_TRUE(lines[2] == accents.substr(0, 998)) << lines[2].size();  // never inside a character
  EXPECT_TRUE(lines[3] == std::string(999, 'y')) << lines[3].size();
}

TEST(Process, ReadLineReportsSilence) {
  proc::Options o = merged(sh("echo first; sleep 0.5; echo second"));
  proc::Child child(o);
  std::string line;
  ASSERT_EQ(child.read_line(line, 5), proc::Child::Read::Line);
  EXPECT_EQ(line, "first");
  ASSERT_EQ(child.read_line(line, 0.05), proc::Child::Read::Timeout);
  EXPECT_GE(child.silent_for(), 0.05);
  ASSERT_EQ(child.read_line(line, -1), proc::Child::Read::Line);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(child.read_line(line, 5), proc::Child::Read::Eof);
}

TEST(Process, TwoThreadsWaitingSeeTheSameExitCode) {
  // The watchdog pattern: one thread relays and waits, another terminates,
  // waits with a limit and kills when the child ignores the request.
  proc::Options o = merged(sh("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
  proc::Child child(o);
  ASSERT_EQ(child.next_line().value_or(""), "ready");
  EXPECT_EQ(child.poll(), std::nullopt);
  std::optional<int> watched;
  std::thread watch([&] {
    child.terminate();
    watched = child.wait_for(0.3);
    if (!watched) {
      child.kill();
      watched = child.wait_for(10);
    }
  });
  int code = child.wait();
  watch.join();
  EXPECT_EQ(code, -SIGKILL);
  EXPECT_EQ(watched, -SIGKILL);
  EXPECT_EQ(child.poll(), -SIGKILL);
  child.kill();  // reaped: no signal to a pid that may be reused
}

TEST(Process, DestroyingARunningChildEndsIt) {
  pid_t pid;
  {
    proc::Options o;
    o.argv = {"sleep", "30"};
    o.stderr_to = proc::Stream::Null;
    proc::Child child(o);
    pid = child.pid();
  }
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, ExtraFdsAtChosenNumbersAndNothingElseLeaks) {
  int leak = open("/dev/null", O_RDONLY);  // no close-on-exec: must not reach the child
  ASSERT_GE(leak, 0);
  proc::Pipe to_child = proc::make_pipe();
  proc::Pipe from_child = proc::make_pipe();
  // The two pipes the way a browser's debugging pipe uses them: commands
  // in on fd 3, answers out on fd 4.
  proc::Options o = sh("read -r msg <&3; echo \"got $msg\" >&4; exec sleep 30");
  o.extra_fds = {{3, to_child.read.get()}, {4, from_child.write.get()}};
  o.merge_stderr = true;
  proc::Child child(o);
  to_child.read.reset();
  from_child.write.reset();
  ASSERT_EQ(write(to_child.write.get(), "hello\n", 6), 6);
  char buf[64];
  ssize_t n = read(from_child.read.get(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "got hello\n");

  // Nothing but 0-2 and the two chosen fds is open in the child (a start-up
  // file the program opens and closes again may show for a moment).
  const std::set<std::string> expected{"0", "1", "2", "3", "4"};
  std::set<std::string> fds;
  for (int i = 0; i < 200 && fds != expected; ++i) {
    fds.clear();
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd"))
      fds.insert(e.path().filename().string());
    if (fds != expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fds, expected);
  child.kill();
  EXPECT_EQ(child.wait(), -SIGKILL);
  close(leak);
}

TEST(Process, ChildGetsDefaultSignalsAndAnEmptyMask) {
  struct sigaction ign {}, old_usr1 {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ign, &old_usr1);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  // grep reports its own state: it is the spawned program itself.
  proc::Options o;
  o.argv = {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"};
  auto r = proc::run(o);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGUSR1, &old_usr1, nullptr);
  EXPECT_EQ(r.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// A detached start: a session of its own, output appended to (or emptying) a
// file, and a handle that lets go without ending the process.
TEST(Process, DetachedChildOutlivesItsReleasedHandle) {
  const fs::path dir = vekra_test::fresh_dir("proc-detached");
  const fs::path out = dir / "out.txt";
  {
    std::ofstream f(out);
    f << "before\n";
  }
  struct Case {
    const char* name;
    bool append;
    std::string want;
  } cases[] = {{"appended", true, "before\nsid ok\nto stderr\n"}, {"emptied", false, "sid ok\nto stderr\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream f(out);
      f << "before\n";
    }
    auto o = sh("[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo sid ok; echo to stderr >&2");
    o.stdout_to = proc::Stream::File;
    o.stdout_path = out.string();
    o.stdout_append = c.append;
    o.merge_stderr = true;
    o.new_session = true;
    proc::Child child(o);
    EXPECT_EQ(child.pgid(), child.pid());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(core::fs::read_file(out), c.want);
  }

  // Released, the child is neither killed nor waited for.
  const fs::path mark = dir / "mark";
  pid_t pid;
  {
    auto o = sh("sleep 0.3; echo done > '" + mark.string() + "'");
    o.stdout_to = proc::Stream::Null;
    o.new_session = true;
    proc::Child child(o);
    pid = child.pid();
    child.release();
  }
  EXPECT_TRUE(ended(pid));
  EXPECT_TRUE(fs::exists(mark)) << "the released child ran to its end";

  auto bad = sh("true");
  bad.stdout_to = proc::Stream::File;
  bad.stdout_path = (dir / "no" / "such" / "out").string();
  EXPECT_NE(error_kind_of(bad).find("FileNotFoundError"), std::string::npos);
}
