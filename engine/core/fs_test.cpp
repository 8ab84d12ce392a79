#include "core/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <vector>
#include <chrono>
#include <thread>

#include "tests/support/test_env.h"

namespace stdfs = std::filesystem;
using namespace core::fs;
using namespace std::chrono_literals;

namespace {

mode_t mode_of(const Path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets the umask for one scope, so that modes are checked against the
// widest one a user could have.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

// The names in a folder, sorted.
std::vector<std::string> names_in(const Path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs fn in a child process; returns its exit status (or 128 + signal).
int in_child(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = fn();
    } catch (...) {
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(Fs, WriteAtomicReplacesWholeFilesAndLeavesNoTemporary) {
  Path dir = vekra_test::fresh_dir("atomic");
  Path target = dir / "state.json";
  std::string binary("a\0b\r\n\xff", 6);
  write_atomic(target, "first");
  write_atomic(target, binary);
  EXPECT_EQ(read_file(target), binary);
  write_atomic(target, "");
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"state.json"});

  try {
    write_atomic(dir / "no-such-folder" / "x.json", "x");
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("no-such-folder"), std::string::npos) << e.what();
  }
}

TEST(Fs, FailedWriteKeepsTheOldContent) {
  Path dir = vekra_test::fresh_dir("atomic-fail");
  Path target = dir / "ledger.json";
  write_atomic(target, "old content");

  // The writer fails part way through its output.
  EXPECT_THROW(write_atomic_with(target,
                                 [](File& f) {
                                   f.write("new conte");
                                   throw std::runtime_error("disk went away");
                                 }),
               std::runtime_error);
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"ledger.json"});

  // The rename fails: the target is a non-empty folder.
  Path folder = dir / "busy";
  stdfs::create_directories(folder / "inside");
  EXPECT_THROW(write_atomic(folder, "x"), std::system_error);
  EXPECT_TRUE(stdfs::is_directory(folder / "inside"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"busy", "ledger.json"}));
}

TEST(Fs, WriteCutShortByTheSystemKeepsTheOldContent) {
  Path target = vekra_test::fresh_dir("atomic-fsize") / "big.json";
  write_atomic(target, "old");
  // In a child, a file size limit makes the kernel refuse the write part way.
  int rc = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      write_atomic(target, std::string(1 << 20, 'n'));
    } catch (const std::system_error& e) {
      return e.code().value() == EFBIG ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"big.json"});
}

TEST(Fs, ReaderNeverSeesAHalfWrittenFile) {
  Path target = vekra_test::fresh_dir("atomic-race") / "pages.json";
  const std::string a(300000, 'a'), b(170000, 'b');
  write_atomic(target, a);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!stop) {
      std::string s = read_file(target);
      if (s != a && s != b) ++torn;
      ++reads;
    }
  });
  for (int i = 0; i < 60; ++i) write_atomic(target, i % 2 ? a : b);
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
}

TEST(Fs, TwoProcessesSavingOneFileNeverMixTheirWrites) {
  Path dir = vekra_test::fresh_dir("atomic-two-writers");
  Path target = dir / "jobs.json";
  const std::string a(200000, 'a'), b(90000, 'b');
  write_atomic(target, a);
  auto writer = [&](const std::string& mine) {
    return [&target, &mine] {
      for (int i = 0; i < 150; ++i) write_atomic(target, mine);
      return 0;
    };
  };
  pid_t pa = ::fork();
  if (pa == 0) ::_exit(writer(a)());
  pid_t pb = ::fork();
  if (pb == 0) ::_exit(writer(b)());
  int torn = 0, reads = 0, sa = 0, sb = 0;
  while (::waitpid(pa, &sa, WNOHANG) == 0 || ::waitpid(pb, &sb, WNOHANG) == 0) {
    std::string s = read_file(target);
    if (s != a && s != b) ++torn;
    ++reads;
  }
  ::waitpid(pa, &sa, 0);
  ::waitpid(pb, &sb, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  std::string last = read_file(target);
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"jobs.json"});
}

TEST(Fs, LeftoverTemporariesOfCrashedWritersAreCleared) {
  Path dir = vekra_test::fresh_dir("atomic-leftovers");
  Path target = dir / "settings.json";
  // A process id that is surely gone: a child that has exited and been reaped.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  auto plant = [&](const std::string& name) { std::ofstream(dir / name) << "half"; };
  const std::string dead = "settings.json." + std::to_string(gone) + ".7.tmp";
  const std::string live = "settings.json." + std::to_string(::getppid()) + ".3.tmp";
  plant(dead);
  plant(live);
  plant("settings.json.tmp");             // a user's own file: no name this program makes
  plant("settings.json.fresh.tmp");       // not a temporary of ours
  plant("other.json." + std::to_string(gone) + ".1.tmp");  // another file's
  // A part folder's own temporary (made, then killed before its rename).
  stdfs::create_directories(dir / ("settings.json.part." + std::to_string(gone) + ".2.tmp") / "sub");

  write_atomic(target, "{}");
  EXPECT_EQ(read_file(target), "{}");
  clear_leftover_temps(dir / "settings.json.part");
  std::vector<std::string> kept{"other.json." + std::to_string(gone) + ".1.tmp", "settings.json",
                                "settings.json.fresh.tmp", "settings.json.tmp", live};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir), kept);
}

TEST(Fs, PartFileAppearsOnlyWhenCommitted) {
  Path dir = vekra_test::fresh_dir("part");
  Path target = dir / "export.zip";
  EXPECT_EQ(part_path(target), dir / "export.zip.part");
  {
    PartFile out(target);
    out.write("chunk1 ");
    out.write("chunk2");
    EXPECT_TRUE(stdfs::exists(part_path(target)));
    EXPECT_FALSE(stdfs::exists(target));
    out.commit();
  }
  EXPECT_EQ(read_file(target), "chunk1 chunk2");
  EXPECT_FALSE(stdfs::exists(part_path(target)));

  try {
    PartFile out(target);
    out.write("half");
    throw std::runtime_error("cancelled");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(read_file(target), "chunk1 chunk2");
  EXPECT_FALSE(stdfs::exists(part_path(target)));
}

// A folder of outputs shows under its name only whole: the files go into
// "<name>.part/", which a failure removes and a killed run's next run clears;
// in an earlier folder of the name each file is replaced whole, and a file
// the run does not make stays; a part a live run holds is refused as busy.
TEST(Fs, PartDirAppearsOnlyWholeAndLeavesNothingWhenItFails) {
  const Path dir = vekra_test::fresh_dir("partdir");
  const Path target = dir / "Export site.test run";
  {
    PartDir out(target);
    EXPECT_EQ(out.path(), dir / "Export site.test run.part");
    write_atomic(out.path() / "a.csv", "old a");
    write_atomic(out.path() / "mine.txt", "the user's own");
    EXPECT_FALSE(stdfs::exists(target));
    out.commit();
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Export site.test run"}));
  // A failed run leaves the earlier folder as it was and no part.
  try {
    PartDir out(target);
    write_atomic(out.path() / "a.csv", "half");
    throw std::runtime_error("the disk is full");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Export site.test run"}));
  EXPECT_EQ(read_file(target / "a.csv"), "old a");
  // A run killed midway leaves its part; the next run clears it, and its
  // folder replaces the earlier one whole.
  EXPECT_EQ(in_child([&] {
              PartDir out(target);
              write_atomic(out.path() / "a.csv", "cut sh");
              ::_exit(7);  // no destructor runs, as after a kill
              return 0;
            }),
            7);
  EXPECT_TRUE(stdfs::exists(part_path(target) / "a.csv"));
  {
    PartDir out(target);
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{});
    write_atomic(out.path() / "a.csv", "new a");
    out.commit();
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Export site.test run"}));
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"a.csv", "mine.txt"}));
  EXPECT_EQ(read_file(target / "a.csv"), "new a");
  // A part that a live run is building is left alone.
  {
    PartDir busy(target);
    try {
      PartDir second(target);
      ADD_FAILURE() << "a second run took a part folder in use";
    } catch (const PartBusy& e) {
      EXPECT_EQ(e.code().value(), EBUSY);
    }
    EXPECT_TRUE(stdfs::is_directory(busy.path()));
  }
  EXPECT_FALSE(stdfs::exists(part_path(target)));
  // One file out of the folder: the writer's temporaries go with the folder.
  const Path book = dir / "book.xlsx";
  {
    PartDir work(book);
    write_atomic(work.path() / "tmp.abc123", "");
    write_atomic(work.path() / "book", "PK");
    work.commit_file("book");
  }
  EXPECT_EQ(read_file(book), "PK");
  EXPECT_FALSE(stdfs::exists(part_path(book)));
}

// A file written again keeps the permission bits of the one it replaces (a
// report kept at 0600 stays 0600), by every way of writing one: an atomic
// write, a part file, a temporary beside it, a part folder's namesake.
TEST(Fs, AFileWrittenAgainKeepsItsMode) {
  Umask usual(022);
  const Path dir = vekra_test::fresh_dir("keep-mode");
  struct Case {
    const char* name;
    std::function<void(const Path&)> write;
  } cases[] = {
      {"write_atomic", [](const Path& p) { write_atomic(p, "new"); }},
      {"part file",
       [](const Path& p) {
         PartFile f(p);
         f.write("new");
         f.commit();
       }},
      {"temporary beside",
       [](const Path& p) {
         File f = create_temp_beside(p);
         f.write("new");
         f.close();
         ASSERT_EQ(::rename(f.path().c_str(), p.c_str()), 0);
       }},
      {"part folder",
       [](const Path& p) {
         PartDir d(p.parent_path());
         write_atomic(d.path() / p.filename(), "new");
         d.commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Path folder = dir / c.name, file = folder / "report.csv";
    stdfs::create_directories(folder);
    // Bits that keep the owner from reading or writing it are not passed on.
    for (const auto& [m, want] : std::vector<std::pair<mode_t, mode_t>>{
             {0600, 0600}, {0640, 0640}, {0664, 0664}, {0755, 0755}, {0400, 0644}, {0000, 0644}}) {
      write_atomic(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), m), 0);
      c.write(file);
      EXPECT_EQ(read_file(file), "new");
      EXPECT_EQ(mode_of(file), want) << std::oct << m;
    }
    // A new name gets the usual mode.
    stdfs::remove(file);
    c.write(file);
    EXPECT_EQ(mode_of(file), 0644);
  }
  // A secret stays owner-only whatever the earlier mode.
  write_atomic(dir / "secret", "x");
  write_private_atomic(dir / "secret", "y");
  EXPECT_EQ(mode_of(dir / "secret"), 0600);
}

// Where the file system refuses the exchange of two folders (FAT, exFAT,
// some network and FUSE file systems), the swap takes two renames. A run
// killed between them leaves no folder under the name: the next run of the
// target puts the earlier folder back first, with the user's files, and
// leaves no ".old"; a kill after the swap leaves a ".old" the next run
// removes. Each commit of that way brings the new files and keeps the
// user's.
TEST(Fs, ASwapOfTwoRenamesCutShortIsPutRightByTheNextRun) {
  const Path dir = vekra_test::fresh_dir("swap-fallback");
  const Path target = dir / "Export site.test run";
  {
    PartDir first(target);
    write_atomic(first.path() / "a.csv", "old a");
    first.commit();
  }
  write_atomic(target / "mine.txt", "the user's own");
  replace_seams().refuse_exchange = true;
  EXPECT_EQ(in_child([&] {
              replace_seams().between_renames = [] { ::_exit(9); };
              PartDir out(target);
              write_atomic(out.path() / "a.csv", "new a");
              out.commit();
              return 0;
            }),
            9);
  EXPECT_FALSE(stdfs::exists(target));
  EXPECT_TRUE(stdfs::exists(dir / "Export site.test run.old" / "mine.txt"));
  {
    // Only looking: the earlier folder is back as soon as a run begins.
    PartDir next(target);
    EXPECT_EQ(read_file(target / "a.csv"), "old a");
    EXPECT_EQ(read_file(target / "mine.txt"), "the user's own");
    EXPECT_FALSE(stdfs::exists(dir / "Export site.test run.old"));
    write_atomic(next.path() / "a.csv", "new a");
    next.commit();
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"Export site.test run"});
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"a.csv", "mine.txt"}));
  EXPECT_EQ(read_file(target / "a.csv"), "new a");
  // The ".old" of a swap that was done goes with the next run; a folder
  // written by another writer of its own part (the tickets' way) puts the
  // earlier folder back as well.
  stdfs::create_directories(dir / "Export site.test run.old");
  write_atomic(dir / "Export site.test run.old" / "a.csv", "older");
  { PartDir again(target); }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"Export site.test run"});
  stdfs::rename(target, dir / "Export site.test run.old");
  const Path fresh = dir / "fresh";
  stdfs::create_directories(fresh);
  write_atomic(fresh / "a.csv", "newer a");
  replace_folder(fresh, target);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"Export site.test run"});
  EXPECT_EQ(read_file(target / "a.csv"), "newer a");
  replace_seams() = ReplaceSeams{};
}

// Five runs making one part folder at once: each gets the part or is told
// it is busy, never another failure, and no run's part is removed by
// another while it holds it.
TEST(Fs, PartDirsMadeAtOnceEitherHoldThePartOrAreBusy) {
  const Path dir = vekra_test::fresh_dir("partdir-race");
  const Path target = dir / "Export site.test run";
  std::vector<pid_t> kids;
  for (int k = 0; k < 5; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int held = 0;
      for (int i = 0; i < 1000; ++i) {
        try {
          PartDir out(target);
          ++held;
          const Path mine = out.path() / ("run" + std::to_string(k));
          const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
          if (fd < 0 || ::close(fd) != 0 || !stdfs::exists(mine)) ::_exit(3);  // another run removed this one's part
        } catch (const PartBusy&) {
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          ::_exit(4);
        }
      }
      ::_exit(held > 0 ? 0 : 5);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "a run's part was removed under it";
    EXPECT_NE(WEXITSTATUS(status), 4) << "a run failed other than as busy";
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

// What a path named for an output is: a file to replace behind its links
// (the link kept), or a FIFO, device or descriptor written through.
TEST(Fs, WriteTargetsOfOutputPaths) {
  const Path dir = vekra_test::fresh_dir("write-target");
  write_atomic(dir / "file.csv", "x");
  stdfs::create_directories(dir / "sub");
  stdfs::create_symlink("file.csv", dir / "link.csv");
  stdfs::create_symlink(dir / "link.csv", dir / "link2.csv");
  stdfs::create_symlink("sub/new.csv", dir / "dangling.csv");
  stdfs::create_symlink("sub", dir / "sublink");
  stdfs::create_symlink("/dev/null", dir / "null");
  stdfs::create_symlink("loop", dir / "loop");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  stdfs::create_symlink("fifo", dir / "fifolink");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  using K = WriteTarget::Kind;
  struct Case {
    Path given;
    K kind;
    Path path;
  } cases[] = {
      {dir / "file.csv", K::File, dir / "file.csv"},
      {dir / "new.csv", K::File, dir / "new.csv"},
      {dir / "link.csv", K::File, dir / "file.csv"},
      {dir / "link2.csv", K::File, dir / "file.csv"},
      {dir / "dangling.csv", K::File, dir / "sub/new.csv"},
      {dir / "sublink" / "x.csv", K::File, dir / "sublink" / "x.csv"},
      {dir / "sub", K::Folder, dir / "sub"},
      {dir / "sublink", K::Folder, dir / "sub"},
      {dir / "fifo", K::Stream, dir / "fifo"},
      {dir / "fifolink", K::Stream, dir / "fifolink"},
      {"/dev/null", K::Stream, "/dev/null"},
      {dir / "null", K::Stream, dir / "null"},
      {"/dev/stdout", K::Stream, "/dev/stdout"},
      {"/dev/fd/" + std::to_string(fds[1]), K::Stream, "/dev/fd/" + std::to_string(fds[1])},
      {"/proc/self/fd/" + std::to_string(fds[1]), K::Stream, "/proc/self/fd/" + std::to_string(fds[1])},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.string());
    const WriteTarget t = write_target(c.given);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.path.lexically_normal(), c.path.lexically_normal());
  }
  EXPECT_THROW(write_target(dir / "loop"), std::system_error);
  EXPECT_THROW(write_target(dir / "file.csv" / "x"), std::system_error);
  ::close(fds[0]);
  ::close(fds[1]);
}

// Over an earlier folder of its name, a part takes the folder's place in
// one step: a run killed just before it leaves the earlier folder whole
// (not some files of each run), and the commit brings the new files, keeps
// the user's own ones (a file, a folder of files) and the earlier run's file
// the new run does not make. A commit that replaces keeps nothing of it.
TEST(Fs, PartDirOverAnEarlierFolderIsSwappedWholeEvenWhenKilled) {
  const Path dir = vekra_test::fresh_dir("partdir_swap");
  const Path target = dir / "Export site.test run";
  stdfs::create_directories(target / "notes");
  for (const char* name : {"a.csv", "b.csv", "c.csv", "sitemaps.csv"})
    write_atomic(target / name, std::string("old ") + name);
  write_atomic(target / "mine.txt", "the user's own");
  write_atomic(target / "notes" / "n.txt", "a note");
  const auto fill = [](PartDir& out) {
    for (const char* name : {"a.csv", "b.csv", "c.csv"}) write_atomic(out.path() / name, std::string("new ") + name);
  };
  EXPECT_EQ(in_child([&] {
              PartDir out(target);
              fill(out);
              out.before_swap = [] { ::_exit(9); };
              out.commit();
              return 0;
            }),
            9);
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"a.csv", "b.csv", "c.csv", "mine.txt", "notes", "sitemaps.csv"}));
  for (const char* name : {"a.csv", "b.csv", "c.csv"}) EXPECT_EQ(read_file(target / name), std::string("old ") + name);
  {
    PartDir out(target);
    fill(out);
    out.commit();
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"Export site.test run"});
  EXPECT_EQ(names_in(target), (std::vector<std::string>{"a.csv", "b.csv", "c.csv", "mine.txt", "notes", "sitemaps.csv"}));
  for (const char* name : {"a.csv", "b.csv", "c.csv"}) EXPECT_EQ(read_file(target / name), std::string("new ") + name);
  EXPECT_EQ(read_file(target / "mine.txt"), "the user's own");
  EXPECT_EQ(read_file(target / "notes" / "n.txt"), "a note");
  EXPECT_EQ(read_file(target / "sitemaps.csv"), "old sitemaps.csv");
  {
    PartDir out(target);
    write_atomic(out.path() / "_index.md", "pages");
    out.commit_replacing();
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"Export site.test run"});
  EXPECT_EQ(names_in(target), std::vector<std::string>{"_index.md"});
  // A file of the folder's name is no folder to swap: it stays.
  const Path file = dir / "taken";
  write_atomic(file, "a file");
  {
    PartDir out(file);
    EXPECT_THROW(out.commit(), std::system_error);
  }
  EXPECT_EQ(read_file(file), "a file");
  EXPECT_FALSE(stdfs::exists(part_path(file)));
}

// A folder replaced by another in one step: the new one under the name,
// nothing of the old one left, and no folder of the new one's name.
TEST(Fs, ReplaceFolderPutsTheNewFolderInPlaceWhole) {
  const Path dir = vekra_test::fresh_dir("replace_folder");
  const Path out = dir / "tickets", part = dir / "tickets.part";
  stdfs::create_directories(part);
  write_atomic(part / "a.md", "first");
  replace_folder(part, out);  // no folder there yet
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"tickets"});
  stdfs::create_directories(part);
  write_atomic(part / "b.md", "second");
  replace_folder(part, out);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"tickets"});
  EXPECT_EQ(names_in(out), std::vector<std::string>{"b.md"});
  EXPECT_EQ(read_file(out / "b.md"), "second");
  // A folder being read while it is replaced keeps its own files for its reader.
  stdfs::create_directories(part);
  write_atomic(part / "c.md", "third");
  const int held = ::open((out / "b.md").c_str(), O_RDONLY);
  replace_folder(part, out);
  char buf[16] = {};
  EXPECT_EQ(::read(held, buf, sizeof buf), 6);
  ::close(held);
  EXPECT_EQ(names_in(out), std::vector<std::string>{"c.md"});
}

TEST(Fs, ReadsWithOrWithoutByteOrderMark) {
  Path dir = vekra_test::fresh_dir("bom");
  struct Case {
    std::string bytes, stripped;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBFurl,status\n", "url,status\n"},
      {"url,status\n", "url,status\n"},
      {"\xEF\xBB\xBF", ""},
      {"", ""},
      {"\xEF\xBB", "\xEF\xBB"},                        // a cut-off mark is data
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only one mark is removed
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},              // not at the start
  };
  int n = 0;
  for (const auto& c : cases) {
    Path p = dir / ("f" + std::to_string(++n) + ".csv");
    write_atomic(p, c.bytes);
    EXPECT_EQ(read_text(p), c.stripped) << n;
    EXPECT_EQ(read_text(p, false), c.bytes) << n;
    EXPECT_EQ(read_file(p), c.bytes) << n;
    EXPECT_EQ(strip_bom(c.bytes), c.stripped) << n;
  }
}

TEST(Fs, ReadFailuresNameThePath) {
  Path dir = vekra_test::fresh_dir("read-fail");
  Path missing = dir / "gone.json";
  try {
    read_file(missing);
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(try_read(missing), std::nullopt);
  EXPECT_EQ(try_read(dir), std::nullopt);  // a folder is not a file
  write_atomic(missing, "back");
  EXPECT_EQ(try_read(missing), "back");
}

TEST(Fs, PrivateFilesAreOwnerOnlyAndFresh) {
  Umask wide(0);
  Path dir = vekra_test::fresh_dir("private");
  Path p = dir / "token";
  {
    File f = create_private_file(p);
    f.write("secret");
  }
  EXPECT_EQ(mode_of(p), 0600);
  EXPECT_EQ(read_file(p), "secret");
  try {
    create_private_file(p);
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  // A link in the way is not followed.
  Path victim = dir / "victim";
  stdfs::create_symlink(victim, dir / "link");
  EXPECT_THROW(create_private_file(dir / "link"), std::system_error);
  EXPECT_FALSE(stdfs::exists(victim));
}

TEST(Fs, PrivateAtomicWriteNeverWidensOrFollowsLinks) {
  Umask wide(0);
  Path dir = vekra_test::fresh_dir("private-atomic");
  Path p = dir / "secrets.json";
  write_atomic(p, "was public");
  EXPECT_EQ(mode_of(p), 0666);
  // A stale temporary planted as a link to another file.
  Path victim = dir / "victim";
  write_atomic(victim, "untouched");
  stdfs::create_symlink(victim, p.string() + ".tmp");
  for (int n = 0; n < 64; ++n)
    stdfs::create_symlink(victim, p.string() + "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp");

  write_private_atomic(p, "{\"key\": 1}");
  EXPECT_EQ(mode_of(p), 0600);
  EXPECT_EQ(read_file(p), "{\"key\": 1}");
  EXPECT_EQ(read_file(victim), "untouched");
}

TEST(Fs, LocksExcludeAcrossDescriptorsAndProcesses) {
  Path lock = vekra_test::fresh_dir("lock") / "job.lock";
  using M = FileLock::Mode;
  {
    FileLock held = FileLock::acquire(lock);
    EXPECT_TRUE(held.held());
    EXPECT_FALSE(FileLock::try_acquire(lock));
    EXPECT_FALSE(FileLock::try_acquire(lock, M::Shared));
    held.unlock();
    EXPECT_TRUE(FileLock::try_acquire(lock));
  }
  {
    auto s1 = FileLock::try_acquire(lock, M::Shared);
    auto s2 = FileLock::try_acquire(lock, M::Shared);
    EXPECT_TRUE(s1 && s2);
    EXPECT_FALSE(FileLock::try_acquire(lock, M::Exclusive));
  }
  EXPECT_TRUE(FileLock::try_acquire(lock));  // released by the destructors

  // Another process holding the lock keeps this one out until it lets go.
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    FileLock l = FileLock::acquire(lock);
    char c = 'h';
    if (::write(up[1], &c, 1) != 1) ::_exit(3);
    if (::read(down[0], &c, 1) != 1) ::_exit(4);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(up[0], &c, 1), 1);
  EXPECT_FALSE(FileLock::try_acquire(lock));
  EXPECT_FALSE(FileLock::try_acquire(lock, M::Shared));
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    char r = 'r';
    EXPECT_EQ(::write(down[1], &r, 1), 1);
  });
  FileLock mine = FileLock::acquire(lock);  // waits for the child to let go
  EXPECT_TRUE(mine.held());
  release.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {up[0], up[1], down[0], down[1]}) ::close(fd);
}

TEST(Fs, EnsureDirMakesParentsAndRefusesFiles) {
  Path dir = vekra_test::fresh_dir("dirs");
  ensure_dir(dir / "a" / "b" / "c");
  EXPECT_TRUE(stdfs::is_directory(dir / "a" / "b" / "c"));
  ensure_dir(dir / "a");  // already there
  write_atomic(dir / "file", "x");
  EXPECT_THROW(ensure_dir(dir / "file"), std::system_error);
  EXPECT_THROW(ensure_dir(dir / "file" / "sub"), std::system_error);
}

TEST(Fs, SyncFolderSaysWhyItCouldNot) {
  Path dir = vekra_test::fresh_dir("syncdir");
  EXPECT_EQ(sync_folder(dir), 0);
  EXPECT_EQ(sync_folder(dir / "missing"), ENOENT);
  write_atomic(dir / "file", "x");
  EXPECT_EQ(sync_folder(dir / "file"), ENOTDIR);
}

TEST(FsTempDir, MadeFreshAndRemovedWithItsFiles) {
  std::filesystem::path kept;
  {
    core::fs::TempDir a("vekra-test-"), b("vekra-test-");
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().filename().string().rfind("vekra-test-", 0), 0u);
    EXPECT_EQ(a.path().parent_path(), std::filesystem::temp_directory_path());
    core::fs::ensure_dir(a.path() / "sub");
    core::fs::write_atomic(a.path() / "sub" / "x", "1");
    kept = a.path();
    EXPECT_TRUE(std::filesystem::exists(kept / "sub" / "x"));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(Fs, CopyTreeKeepsModesTimesAndLinksAsLinks) {
  Path dir = vekra_test::fresh_dir("copy-tree");
  Path src = dir / "src";
  stdfs::create_directories(src / "sub");
  write_atomic(src / "sub" / "f.txt", "bytes");
  ::chmod((src / "sub" / "f.txt").c_str(), 0640);
  struct timespec then[2] = {{1500000000, 0}, {1600000000, 0}};
  ::utimensat(AT_FDCWD, (src / "sub" / "f.txt").c_str(), then, 0);
  stdfs::create_symlink("/", src / "root");
  stdfs::create_symlink("loop", src / "loop");
  ::chmod((src / "sub").c_str(), 0550);  // a folder we may not write: copied, then given its mode
  copy_tree(src, dir / "dst");
  ::chmod((src / "sub").c_str(), 0750);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst" / "sub" / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtime, 1600000000);
  EXPECT_EQ(st.st_atime, 1500000000);
  EXPECT_EQ(read_file(dir / "dst" / "sub" / "f.txt"), "bytes");
  ASSERT_EQ(::stat((dir / "dst" / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0550u);
  EXPECT_EQ(stdfs::read_symlink(dir / "dst" / "root"), "/");
  EXPECT_EQ(stdfs::read_symlink(dir / "dst" / "loop"), "loop");
  ::chmod((dir / "dst" / "sub").c_str(), 0750);
  // A target that exists, or an entry that is no file, folder or link, fails.
  EXPECT_THROW(copy_tree(src, dir / "dst"), std::system_error);
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
  EXPECT_THROW(copy_tree(src, dir / "dst2"), std::system_error);
}
