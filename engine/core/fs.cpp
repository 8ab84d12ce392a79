#include "core/fs.h"
#include "core/aside.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace core::fs {

namespace {

[[noreturn]] void fail(const char* what, const Path& p, int err) {
  throw std::system_error(err, std::generic_category(), std::string(what) + " " + p.string());
}

int open_or_fail(const char* what, const Path& p, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(what, p, errno);
  return fd;
}

// Makes a rename in the folder durable. Best effort: some file systems
// refuse fsync on folders, and the rename has happened either way.
void sync_parent(const Path& p) {
  Path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  sync_folder(dir);
}

void rename_or_fail(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail("Cannot replace", to, errno);
}

// Whether a new file takes the permission bits of the file it replaces: a
// report kept at 0600 stays 0600, an executable stays one; bits that leave
// the owner unable to read or write it (a file made unreadable) are not
// passed on.
bool mode_passes_on(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0600) == 0600; }

// Gives the new file of path the permission bits of the file it replaces;
// a new name keeps the mode it was made with. Best effort: the write goes
// on either way.
void keep_mode(int fd, const Path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && mode_passes_on(st)) ::fchmod(fd, st.st_mode & 07777);
}

// A fresh name beside path for one writer: "<path>.<pid>.<n>.tmp".
Path unique_name(const Path& path) {
  static std::atomic<uint64_t> seq{0};
  const auto pid = static_cast<unsigned long>(::getpid());
  const uint64_t n = seq.fetch_add(1, std::memory_order_relaxed);
  return Path(path.string() + "." + std::to_string(pid) + "." + std::to_string(n) + ".tmp");
}

// The temporary of one write: "<name>.<pid>.<n>.tmp" beside the target,
// created exclusively, so two writers (threads or processes) never share
// one and a planted file or link is never written through. It has the
// mode of the file it is to replace (owner-only ones are always 0600).
File create_unique_tmp(const Path& path, bool owner_only) {
  for (int attempt = 0;; ++attempt) {
    const Path tmp = unique_name(path);
    int fd;
    do {
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  owner_only ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      // The umask can only narrow 0600; fchmod makes the mode exact anyway.
      if (owner_only) ::fchmod(fd, 0600);
      else keep_mode(fd, path);
      return File(fd, tmp);
    }
    // A leftover of an earlier process with this pid holds the name: next one.
    if (errno != EEXIST || attempt >= 1000) fail("Cannot write", tmp, errno);
  }
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Removes the temporaries that crashed writers of path left behind: the
// "<name>.<pid>.<n>.tmp" files (or part folders) this program makes, whose
// process is gone. Every other name stays, a user's own "<name>.tmp"
// among them. Best effort; a temporary that is being written is kept.
void clear_leftover_tmps(const Path& path) {
  Path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string base = path.filename().string();
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < base.size() + 4 || name.compare(0, base.size(), base) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    if (name.size() == base.size() + 4 || name[base.size()] != '.') continue;
    std::string_view mid(name);
    mid = mid.substr(base.size() + 1, name.size() - base.size() - 5);
    auto dot = mid.find('.');
    if (dot == std::string_view::npos || !all_digits(mid.substr(0, dot)) || !all_digits(mid.substr(dot + 1)))
      continue;
    long pid = 0;
    for (char c : mid.substr(0, dot)) pid = pid * 10 + (c - '0');
    if (pid <= 0 || pid > 0x3fffffff || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code gone;
      std::filesystem::remove_all(it->path(), gone);
    }
  }
}

void write_through_tmp(const Path& path, const std::function<void(File&)>& fill, bool owner_only) {
  File f = create_unique_tmp(path, owner_only);
  const Path tmp = f.path();
  try {
    fill(f);
    f.sync();
    f.close();
    rename_or_fail(tmp, path);
  } catch (...) {
    f = File();
    ::unlink(tmp.c_str());
    throw;
  }
  sync_parent(path);
  clear_leftover_tmps(path);
}

}  // namespace

// ---- File ----

File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

void File::write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write", path_, errno);
    }
    if (n == 0) fail("Cannot write", path_, EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void File::sync() {
  if (::fsync(fd_) != 0) fail("Cannot sync", path_, errno);
}

void File::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) fail("Cannot write", path_, errno);
}

int File::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// ---- atomic writes ----

File create_temp_beside(const Path& path) { return create_unique_tmp(path, false); }
void clear_leftover_temps(const Path& path) { clear_leftover_tmps(path); }

Path part_path(const Path& path) { return Path(path.string() + ".part"); }

Path move_aside(const Path& path, std::string_view suffix) {
  const std::string base = path.string() + std::string(suffix);
  for (int n = 1; n <= 100000; ++n) {
    const Path to(n == 1 ? base : base + "-" + std::to_string(n));
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) continue;
    if (errno != ENOENT) fail("Cannot move aside to", to, errno);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      sync_parent(to);
      return to;
    }
    const int err = errno;
    if (err == EEXIST) continue;  // taken since it was looked at
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) fail("Cannot move aside", path, err);
#endif
    // A file system that cannot rename without replacing: the name was free
    // a moment ago.
    if (::rename(path.c_str(), to.c_str()) != 0) fail("Cannot move aside", path, errno);
    sync_parent(to);
    return to;
  }
  fail("Cannot move aside", path, EEXIST);
}

void write_atomic(const Path& path, std::string_view bytes) {
  write_through_tmp(path, [&](File& f) { f.write(bytes); }, false);
}

void write_atomic_with(const Path& path, const std::function<void(File&)>& fill) {
  write_through_tmp(path, fill, false);
}

void write_private_atomic(const Path& path, std::string_view bytes) {
  write_through_tmp(path, [&](File& f) { f.write(bytes); }, true);
}

// ---- PartFile ----

PartFile::PartFile(Path target) : target_(std::move(target)), part_(part_path(target_)) {
  file_ = File(open_or_fail("Cannot write", part_, O_WRONLY | O_CREAT | O_TRUNC, 0666), part_);
}

PartFile::~PartFile() {
  if (done_) return;
  file_ = File();
  ::unlink(part_.c_str());
}

void PartFile::commit() {
  keep_mode(file_.fd(), target_);
  file_.sync();
  file_.close();
  rename_or_fail(part_, target_);
  done_ = true;
  sync_parent(target_);
}

// ---- PartDir ----

namespace {

// The part folder opened and flock'ed, so that another run sees it in use.
File hold_folder(const Path& dir) {
  File f(open_or_fail("Cannot open", dir, O_RDONLY | O_DIRECTORY, 0), dir);
  if (::flock(f.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw PartBusy(EBUSY, std::generic_category(), "Cannot write " + dir.string());
    fail("Cannot write", dir, errno);
  }
  return f;
}

// Removes what an earlier run of the target left under the part's name: a
// folder no live run holds, or an older writer's ".part" file.
void clear_part(const Path& part) {
  struct stat st {};
  if (::lstat(part.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(part.c_str());
    return;
  }
  File held;
  try {
    held = hold_folder(part);  // throws EBUSY while a live run builds it
  } catch (const PartBusy&) {
    throw;
  } catch (const std::system_error& e) {
    if (e.code().value() == ENOENT) return;  // its run has just put it away
    throw;
  }
  // The lock may be on a folder its run has just removed, the name now
  // another run's: only the folder still under the name is removed.
  struct stat locked {};
  if (::fstat(held.fd(), &locked) != 0 || ::lstat(part.c_str(), &st) != 0 || locked.st_ino != st.st_ino ||
      locked.st_dev != st.st_dev)
    return;
  std::error_code ec;
  std::filesystem::remove_all(part, ec);
  if (ec) fail("Cannot remove", part, ec.value());
}

// Puts `from` (an entry of the folder being replaced) at `to` without
// moving it: a file or link as a second hard link, a folder as a fresh one
// whose entries are carried the same way. Where the drive has no hard
// links, a copy.
void carry(const Path& from, const Path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) fail("Cannot read", from, errno);
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) fail("Cannot create folder", to, errno);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
      carry(it->path(), to / it->path().filename());
    if (ec) fail("Cannot read", from, ec.value());
    return;
  }
  if (::link(from.c_str(), to.c_str()) == 0) return;
  if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK) fail("Cannot write", to, errno);
  copy_tree(from, to);
}

// Carries the entries of the folder `from` (at `rel` below the folder being
// replaced) into the part's folder `to`: an entry the part has no namesake
// of comes along, unless it is a file of the earlier output
// (made_by_the_output); a folder both have is walked into; a file both
// have keeps the earlier one's permission bits in its new form.
void carry_into(const Path& from, const Path& to, const Path& rel,
                const std::function<bool(const Path&)>& made_by_the_output) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const Path name = it->path().filename(), mine = to / name;
    struct stat old {};
    struct stat st {};
    if (::lstat(it->path().c_str(), &old) != 0) continue;
    const bool there = ::lstat(mine.c_str(), &st) == 0;
    if (S_ISDIR(old.st_mode)) {
      if (!there) {
        if (::mkdir(mine.c_str(), old.st_mode & 07777) != 0) fail("Cannot create folder", mine, errno);
      } else if (!S_ISDIR(st.st_mode)) {
        continue;
      }
      carry_into(it->path(), mine, rel / name, made_by_the_output);
      // A folder of the earlier output that keeps nothing goes with it.
      if (!there && std::filesystem::is_empty(mine, ec) && !std::filesystem::is_empty(it->path(), ec))
        ::rmdir(mine.c_str());
      continue;
    }
    if (there) {
      if (S_ISREG(st.st_mode) && mode_passes_on(old)) ::chmod(mine.c_str(), old.st_mode & 07777);
      continue;
    }
    if (!made_by_the_output(rel / name)) carry(it->path(), mine);
  }
  if (ec) fail("Cannot read", from, ec.value());
}

}  // namespace

PartDir::PartDir(Path target) : target_(std::move(target)), part_(part_path(target_)) {
  recover_folder(target_);
  clear_leftover_tmps(part_);
  for (int attempt = 0;; ++attempt) {
    if (attempt >= 100) fail("Cannot create folder", part_, EEXIST);
    // The part is made under a name of this run's own and locked there
    // before it takes the part's name, and it takes it only where no other
    // part holds it: another run never meets this part unlocked (between
    // its mkdir and its lock) and so never removes it.
    const Path mine = unique_name(part_);
    if (::mkdir(mine.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      fail("Cannot create folder", part_, errno);
    }
    File held;
    try {
      held = hold_folder(mine);
    } catch (...) {
      ::rmdir(mine.c_str());
      throw;
    }
    int err = 0;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, part_.c_str(), RENAME_NOREPLACE) == 0) {
      lock_ = std::move(held);
      return;
    }
    err = errno;
#else
    err = EINVAL;
#endif
    held = File();
    ::rmdir(mine.c_str());
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) break;  // a file system without it: below
    if (err != EEXIST) fail("Cannot create folder", part_, err);
    clear_part(part_);  // throws PartBusy while a live run builds it
  }
  // Where the file system cannot rename without replacing, the part is
  // made under its name and locked at once.
  for (int attempt = 0;; ++attempt) {
    if (::mkdir(part_.c_str(), 0777) == 0) break;
    if (errno != EEXIST || attempt >= 100) fail("Cannot create folder", part_, errno);
    clear_part(part_);
  }
  try {
    lock_ = hold_folder(part_);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(part_, ec);
    throw;
  }
}

PartDir::~PartDir() {
  if (done_) return;
  std::error_code ec;
  std::filesystem::remove_all(part_, ec);
  lock_ = File();
}

void PartDir::commit() {
  commit_keeping([](const Path&) { return false; });
}

void PartDir::commit_keeping(const std::function<bool(const Path&)>& made_by_the_output) {
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // The folder is there already and may hold files of the user's own:
    // they come along into the part, which then replaces the folder whole.
    carry_into(target_, part_, Path(), made_by_the_output);
  }
  commit_replacing();
}

void PartDir::commit_replacing() {
  sync_folder(part_);
  if (before_swap) before_swap();
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) fail("Cannot replace", target_, ENOTDIR);
  replace_folder(part_, target_);
  done_ = true;
  lock_ = File();
}

void PartDir::commit_file(const Path& name) {
  rename_or_fail(part_ / name, target_);
  sync_parent(target_);
  std::error_code ec;
  std::filesystem::remove_all(part_, ec);
  done_ = true;
  lock_ = File();
}

// ---- reading ----

std::string read_file(const Path& path) {
  File f(open_or_fail("Cannot read", path, O_RDONLY, 0), path);
  std::string out;
  struct stat st {};
  if (::fstat(f.fd(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string_view strip_bom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

std::string read_text(const Path& path, bool strip) {
  std::string s = read_file(path);
  if (strip && strip_bom(s).size() != s.size()) s.erase(0, 3);
  return s;
}

std::optional<std::string> try_read(const Path& path) {
  try {
    return read_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// ---- owner-only files and folders ----

File create_private_file(const Path& path) {
  int fd = open_or_fail("Cannot create", path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  // The umask can only narrow 0600; fchmod makes the mode exact anyway.
  ::fchmod(fd, 0600);
  return File(fd, path);
}

int sync_folder(const Path& dir) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

Path short_temp_base(std::size_t max_length) {
  std::error_code ec;
  Path base = std::filesystem::temp_directory_path(ec);
  if (ec || base.string().size() > max_length) {
    std::error_code tec;
    if (std::filesystem::is_directory("/tmp", tec) && ::access("/tmp", W_OK | X_OK) == 0) return "/tmp";
  }
  return ec ? Path("/tmp") : base;
}

TempDir::TempDir(std::string_view prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data()))
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ReplaceSeams& replace_seams() {
  static ReplaceSeams seams;
  return seams;
}

Path old_path(const Path& target) { return Path(target.string() + ".old"); }

void recover_folder(const Path& target) {
  const Path old = old_path(target);
  struct stat st {};
  if (::lstat(old.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  if (::lstat(target.c_str(), &st) == 0) {
    // The swap was done; only the old folder's removal was cut short.
    std::filesystem::remove_all(old, ec);
    return;
  }
  // Cut between the two renames: the earlier folder, whole, takes its
  // name back (the new one is made again by the run that finds it).
  rename_or_fail(old, target);
  sync_parent(target);
}

void replace_folder(const Path& fresh, const Path& target) {
  recover_folder(target);
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    rename_or_fail(fresh, target);
    sync_parent(target);
    return;
  }
  std::error_code ec;
  const ReplaceSeams& seams = replace_seams();
#ifdef RENAME_EXCHANGE
  if (!seams.refuse_exchange) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      sync_parent(target);
      std::filesystem::remove_all(fresh, ec);  // the old folder, under the fresh one's name now
      return;
    }
    if (errno != EINVAL && errno != ENOSYS) fail("Cannot replace", target, errno);
  }
#endif
  // Two renames where the file system cannot exchange: a kill between them
  // leaves the earlier folder as "<target>.old", which recover_folder puts
  // back first thing in the next run.
  const Path old = old_path(target);
  rename_or_fail(target, old);
  sync_parent(target);
  if (seams.between_renames) seams.between_renames();
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::rename(old.c_str(), target.c_str());
    fail("Cannot replace", target, err);
  }
  sync_parent(target);
  std::filesystem::remove_all(old, ec);
}

namespace {
// A name in /proc (a process's descriptor, where /dev/stdout and /dev/fd/N
// lead): its folder, links resolved, is /proc or below it.
bool in_proc(const Path& p) {
  Path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return false;
  const std::string r(real);
  std::free(real);
  return r == "/proc" || r.starts_with("/proc/");
}
}  // namespace

WriteTarget write_target(const Path& path) {
  Path p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return {WriteTarget::Kind::File, p};
      fail("Cannot write", path, errno);
    }
    if (in_proc(p)) return {WriteTarget::Kind::Stream, path};
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const Path to = std::filesystem::read_symlink(p, ec);
      if (ec) fail("Cannot read the link", p, ec.value());
      p = to.is_absolute() ? to : p.parent_path() / to;
      continue;
    }
    if (S_ISREG(st.st_mode)) return {WriteTarget::Kind::File, p};
    if (S_ISDIR(st.st_mode)) return {WriteTarget::Kind::Folder, p};
    return {WriteTarget::Kind::Stream, path};
  }
  fail("Cannot write", path, ELOOP);
}

void ensure_dir(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw std::system_error(ec, "Cannot create folder " + path.string());
  if (!std::filesystem::is_directory(path, ec)) fail("Cannot create folder", path, ENOTDIR);
}

// ---- locks ----

namespace {
File open_lock_file(const Path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("Cannot open lock file", path, errno);
  return File(fd, path);
}

int lock_op(FileLock::Mode mode) { return mode == FileLock::Mode::Shared ? LOCK_SH : LOCK_EX; }
}  // namespace

FileLock FileLock::acquire(const Path& path, Mode mode) {
  File f = open_lock_file(path);
  while (::flock(f.fd(), lock_op(mode)) != 0) {
    if (errno != EINTR) fail("Cannot lock", path, errno);
  }
  return FileLock(std::move(f));
}

std::optional<FileLock> FileLock::try_acquire(const Path& path, Mode mode) {
  File f = open_lock_file(path);
  while (::flock(f.fd(), lock_op(mode) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) fail("Cannot lock", path, errno);
  }
  return FileLock(std::move(f));
}

std::optional<FileLock> FileLock::try_acquire_folder(const Path& dir) {
  File f(open_or_fail("Cannot open", dir, O_RDONLY | O_DIRECTORY, 0), dir);
  while (::flock(f.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) fail("Cannot lock", dir, errno);
  }
  return FileLock(std::move(f));
}

void FileLock::unlock() {
  if (!file_.is_open()) return;
  ::flock(file_.fd(), LOCK_UN);
  file_ = File();
}

namespace {

void copy_times(int fd, const Path& p, const struct stat& st) {
  const struct timespec ts[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, ts) != 0) fail("Cannot set the times of", p, errno);
}

void copy_file_bytes(const Path& src, const Path& dst, const struct stat& st) {
  File in(open_or_fail("Cannot open", src, O_RDONLY | O_NOFOLLOW, 0), src);
  File out(open_or_fail("Cannot create", dst, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600), dst);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot read", src, errno);
    }
    if (n == 0) break;
    out.write(std::string_view(buf, static_cast<size_t>(n)));
  }
  if (::fchmod(out.fd(), st.st_mode & 07777) != 0) fail("Cannot set the permissions of", dst, errno);
  copy_times(out.fd(), dst, st);
  out.close();
}

}  // namespace

void copy_tree(const Path& src, const Path& dst) {
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) fail("Cannot read", src, errno);
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(src.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
      target.resize(target.size() * 2);
    if (n < 0) fail("Cannot read the link", src, errno);
    target.resize(static_cast<size_t>(n));
    if (::symlink(target.c_str(), dst.c_str()) != 0) fail("Cannot create the link", dst, errno);
    return;
  }
  if (S_ISREG(st.st_mode)) return copy_file_bytes(src, dst, st);
  if (!S_ISDIR(st.st_mode)) fail("Cannot copy (not a file, folder or link)", src, ENOTSUP);
  if (::mkdir(dst.c_str(), 0700) != 0) fail("Cannot create", dst, errno);
  std::vector<std::string> names;
  {
    DIR* d = ::opendir(src.c_str());
    if (!d) fail("Cannot list", src, errno);
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) fail("Cannot list", src, err);
  }
  for (const auto& n : names) copy_tree(src / n, dst / n);
  File dir(open_or_fail("Cannot open", dst, O_RDONLY | O_DIRECTORY, 0), dst);
  if (::fchmod(dir.fd(), st.st_mode & 07777) != 0) fail("Cannot set the permissions of", dst, errno);
  copy_times(dir.fd(), dst, st);
}

}  // namespace core::fs
