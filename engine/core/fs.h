// Files: atomic replacement, ".part" outputs, whole-file reads, flock locks
// and owner-only files.
//
//   write_atomic(path, bytes)   bytes go to a temporary of this write's own,
//                               "<path>.<pid>.<n>.tmp" created exclusively
//                               (O_EXCL) beside path, are fsynced, and the
//                               temporary is renamed over path; then the
//                               folder is fsynced. A reader sees the old file
//                               or the new one, never a part of either, even
//                               with two writers at once; on a failure the
//                               old file stays and the temporary is removed.
//                               Temporaries of path left by crashed writers
//                               (their process gone) are cleared afterwards.
//                               The new file keeps the permission bits of
//                               the one it replaces (where they let its
//                               owner read and write it).
//   write_private_atomic        the same, the temporary made with mode 0600
//                               from the start, for secrets.
//   PartFile                    a large output written to path + ".part" and
//                               renamed into place by commit(); removed when
//                               it is destroyed uncommitted.
//   PartDir                     an output put together in "<target>.part/"
//                               and renamed into place whole: a folder of
//                               files, or one file with the temporaries
//                               its writer makes; removed when destroyed
//                               uncommitted, and a killed run's leftover
//                               removed by the next PartDir of the target
//                               (a swap cut short put right first).
//   write_target                what a path given for an output is: a file
//                               to replace (behind its links), or a pipe,
//                               device or descriptor to write through.
//   FileLock                    flock on a lock file: shared or exclusive,
//                               blocking or try; released on destruction.
//                               Locks belong to the open file, so two locks
//                               on one file conflict even in one process.
// Failures throw std::system_error (kind "OSError") naming the path.
// Thread-safety: the functions are safe to call from any thread; a File,
// PartFile or FileLock object belongs to one thread at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace core::fs {

using Path = std::filesystem::path;

// An open file descriptor, closed on destruction.
class File {
 public:
  File() = default;
  explicit File(int fd, Path path = {}) : fd_(fd), path_(std::move(path)) {}
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  const Path& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }
  // Writes all of bytes (retrying short writes); throws on failure.
  void write(std::string_view bytes);
  void sync();   // fsync; throws on failure
  void close();  // throws when close reports a failed write-back
  int release();  // gives up ownership of the descriptor

 private:
  int fd_ = -1;
  Path path_;
};

// Writes a file through a unique temporary and a rename.
void write_atomic(const Path& path, std::string_view bytes);
// As write_atomic, with the content written by fill (which may write in
// pieces, and may throw: the target then stays as it was).
void write_atomic_with(const Path& path, const std::function<void(File&)>& fill);
// As write_atomic for owner-only files: the temporary is created with
// mode 0600.
void write_private_atomic(const Path& path, std::string_view bytes);

// A temporary of one writer beside path, "<path>.<pid>.<n>.tmp" as
// write_atomic makes it (created exclusively, so two writers never share
// one; with the mode of the file at path, if any), for an output that is
// moved into place by other means than a rename (a hard link that must
// not replace). clear_leftover_temps removes the temporaries of path whose
// writer's process is gone, and no other file (a user's "<path>.tmp"
// stays).
File create_temp_beside(const Path& path);
void clear_leftover_temps(const Path& path);

// The ".part" name of a large output: path + ".part".
Path part_path(const Path& path);

// What a path named for an output is, its symbolic links followed:
//   File    a regular file, or a name not there yet: `path` is where the
//           bytes go (the link's target, the link itself kept), replaced
//           through a temporary and a rename;
//   Stream  a pipe, a FIFO, a character device or a process's descriptor
//           (a name in /proc, as /dev/stdout and /dev/fd/N lead to): opened
//           and written through, never replaced (`path` as given);
//   Folder  a folder (`path` is it), no place for a file.
// Throws std::system_error when the path cannot be looked at (a loop of
// links, a file where a folder should be).
struct WriteTarget {
  enum class Kind { File, Stream, Folder };
  Kind kind;
  Path path;
};
WriteTarget write_target(const Path& path);

class PartFile {
 public:
  explicit PartFile(Path target);
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();  // removes the part file unless committed

  void write(std::string_view bytes) { file_.write(bytes); }
  File& file() { return file_; }
  const Path& target() const { return target_; }
  const Path& part() const { return part_; }
  // fsync, close and rename the part over the target.
  void commit();

 private:
  Path target_;
  Path part_;
  File file_;
  bool done_ = false;
};

// Another live run is putting the same output together.
struct PartBusy : std::system_error {
  using std::system_error::system_error;
};

class PartDir {
 public:
  // Makes "<target>.part/" afresh, removing what an earlier run of the
  // target left there (a swap of target cut short is put right first). A
  // part folder that a live run holds (an flock on the folder) is not
  // touched: that throws PartBusy (a std::system_error EBUSY), for the
  // caller's sentence that the output is being made. The part is locked
  // before it takes its name, so runs at once never take one another's
  // for a leftover.
  explicit PartDir(Path target);
  PartDir(const PartDir&) = delete;
  PartDir& operator=(const PartDir&) = delete;
  ~PartDir();  // removes the part folder and all in it unless committed

  const Path& path() const { return part_; }
  const Path& target() const { return target_; }
  // The folder becomes target. Where a folder of that name is there
  // already, its entries that the part has no namesake of (a user's own
  // files, a file the new output does not make) are linked into the part
  // first (copied where the drive has no hard links), folders both have
  // walked into, and the part then takes the folder's place in one
  // exchange (replace_folder): the name holds the old folder or the new
  // one, never a mix of the two. A file both have keeps the earlier one's
  // permission bits.
  void commit();
  // As commit, but the earlier folder's files for which
  // made_by_the_output(path below the folder) is true (the pages of an
  // earlier export) are left behind; the rest (a user's own files) stay.
  void commit_keeping(const std::function<bool(const Path&)>& made_by_the_output);
  // As commit, but the folder under target is replaced whole: nothing of
  // it stays.
  void commit_replacing();
  // A test's seam: called in commit just before the folder takes its name.
  std::function<void()> before_swap;
  // The file `name` in the folder becomes target (replacing a file of that
  // name), and the folder goes with whatever else is in it.
  void commit_file(const Path& name);

 private:
  Path target_;
  Path part_;
  File lock_;
  bool done_ = false;
};

// The whole file as bytes; throws std::system_error naming the path.
std::string read_file(const Path& path);
// The whole file as text, without a leading UTF-8 byte-order mark when
// strip_bom is true (the bytes are otherwise returned as they are).
std::string read_text(const Path& path, bool strip_bom = true);
// The whole file, or std::nullopt when it cannot be read.
std::optional<std::string> try_read(const Path& path);
// Removes a leading UTF-8 byte-order mark.
std::string_view strip_bom(std::string_view text);

// Creates path with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600: fails when the
// path already exists (also as a link).
File create_private_file(const Path& path);

// fsync of a folder, so that the names made, renamed or removed in it
// survive a power loss. Returns 0, or the errno of the open or the fsync
// that failed (some file systems refuse fsync on folders): the caller
// decides whether that matters.
int sync_folder(const Path& dir);

// Puts the folder `fresh` in the place of `target` in one rename (Linux's
// exchange), then removes the old folder: a reader of target sees the old
// folder or the new one whole. Without a folder at target, fresh is renamed
// to it; where the file system cannot exchange (FAT, exFAT, some network
// and FUSE file systems), the old folder is moved aside to
// "<target>.old" first, and a kill between the two renames is put right by
// recover_folder.
void replace_folder(const Path& fresh, const Path& target);
// Puts right a replace_folder of target cut short: with no folder at
// target, its "<target>.old" takes the name back; with one, the ".old" left
// by a swap that was done goes. replace_folder and PartDir call it first;
// a writer that empties its part folder before building (a part it names
// itself) calls it before that.
void recover_folder(const Path& target);
// Test seams of replace_folder, never set outside tests: refuse_exchange
// takes the two renames of a file system without the exchange, and
// between_renames runs between them.
struct ReplaceSeams {
  bool refuse_exchange = false;
  std::function<void()> between_renames;
};
ReplaceSeams& replace_seams();

// Creates the folder and its parents when missing; throws when path exists
// and is not a folder or cannot be made.
void ensure_dir(const Path& path);

// Copies a file, a symbolic link or a whole folder tree to dst, which must
// not exist: files with their contents, permission bits and access and
// modification times, folders with theirs, links as links (never followed,
// so a link to "/" or a loop copies as one small entry). Anything else (a
// socket, a device) throws. On a failure what was copied so far stays; the
// caller removes it.
void copy_tree(const Path& src, const Path& dst);

// The folder for temporary folders that hold a unix socket (a browser's
// single-instance socket): the system's temporary folder, or /tmp where that
// one is longer than max_length bytes (a build's or a user's own TMPDIR), so
// that a socket's address under it fits its 107 bytes.
Path short_temp_base(std::size_t max_length = 40);

// A fresh folder in the system's temporary folder, its name beginning with
// prefix (mkdtemp, mode 0700); removed with everything in it when the
// object goes, whatever the outcome. Throws std::system_error when it
// cannot be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const Path& path() const { return path_; }

 private:
  Path path_;
};

class FileLock {
 public:
  enum class Mode { Shared, Exclusive };
  FileLock() = default;
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  ~FileLock() = default;  // closing the descriptor releases the lock

  // Waits for the lock; the lock file is created (mode 0644) when missing.
  static FileLock acquire(const Path& path, Mode mode = Mode::Exclusive);
  // Takes the lock when it is free, else std::nullopt at once.
  static std::optional<FileLock> try_acquire(const Path& path, Mode mode = Mode::Exclusive);
  // An exclusive lock on a folder itself (nothing is made in it, so a
  // read-only folder is locked too), else std::nullopt at once.
  static std::optional<FileLock> try_acquire_folder(const Path& dir);

  bool held() const { return file_.is_open(); }
  void unlock();

 private:
  explicit FileLock(File f) : file_(std::move(f)) {}
  File file_;
};

}  // namespace core::fs
