// The body store of a crawl folder: every distinct page body once, as one
// Zstandard frame in "bodies.zst", found through "bodies.index" and, when
// the crawl had enough large bodies, compressed with the crawl's own
// dictionary "dict.zst". The marker "saving" lies beside them while the
// crawl's finish writes them.
//
//   bodies.zst    independent frames laid end to end; each holds one body,
//                 records its size and (with a dictionary) the dictionary ID;
//                 no checksum. Bytes no index line points to are never read.
//   bodies.index  UTF-8 lines "hash<TAB>offset<TAB>length" plus the
//                 platform's line end; readers also take a bare line feed.
//                 A hash on two lines: the later line counts.
//   dict.zst      a dictionary of DICT_SIZE bytes as the trainer returns it.
//
// Reading: RawBodies loads the index once, then each get() is one read of
// the frame's bytes and one decompression with a reused context. Readers of
// the same store files alive at the same time share one loaded index and
// dictionary (a page pass opens one reader per worker thread); a store
// rewritten since is loaded afresh. A frame
// whose header does not give its size, or that lies past the end of
// bodies.zst, is a damaged frame; one whose header claims more than
// BODY_CAP is refused before anything is decoded, and no frame is decoded
// into more bytes than its header claims.
//
// Writing: store_bodies moves the rows of bodies_raw into the store at the
// end of a crawl (appending to the existing store of a resumed crawl) and
// reads the new frames back; retire_raw drops bodies_raw afterwards. A store
// that an interrupted finish left half-written is recovered by the next
// finish without losing a body that is still in bodies_raw or bodies.zst.
//
// Thread-safety: a RawBodies belongs to one thread at a time; readers on
// different threads may share an index (it is immutable once loaded).
// store_bodies runs once at a time per crawl folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/sqlite.h"
#include "vekra_bodies/stream.h"

namespace vekra_bodies {

using Path = std::filesystem::path;

inline constexpr std::string_view BODIES = "bodies.zst";
inline constexpr std::string_view INDEX = "bodies.index";
inline constexpr std::string_view DICT = "dict.zst";
inline constexpr std::string_view SAVING = "saving";

inline constexpr size_t DICT_SIZE = 112'640;  // 110 KiB asked of the trainer
inline constexpr size_t SAMPLE_OVER = 1'000;  // a sample is longer than this
inline constexpr int MIN_SAMPLES = 10;
inline constexpr int MAX_SAMPLES = 300;
// Bytes of one sample given to the trainer: a page's template lies at its
// start, and 300 samples then stay within 75 MiB whatever the bodies weigh.
inline constexpr size_t SAMPLE_BYTES = 256 * 1024;
// The largest value a single frame may claim (the crawl database's
// compressed columns, rendered pages among them).
inline constexpr size_t MAX_BODY = size_t{64} << 20;
// The largest page body the store gives back: the crawl's body cap, past
// which its fetch keeps no body (vekra_crawl::TEXT_CAP). A store that holds
// a larger one was not made by a crawl here, and the page is not read.
inline constexpr size_t BODY_CAP = size_t{50} << 20;

// The SHA-1 of the bytes as 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

// ---- Single frames ----

// One Zstandard frame of the bytes without a dictionary, its size recorded:
// the form of the store's frames and of the crawl database's compressed
// columns. Throws core::Error ("ZstdError") when compression fails.
std::string pack_frame(std::string_view bytes, int level);
// The same with one compression context kept for every frame it packs (a
// process that stores many values makes one). Not thread-safe.
class FramePacker {
 public:
  explicit FramePacker(int level);
  ~FramePacker();
  FramePacker(const FramePacker&) = delete;
  FramePacker& operator=(const FramePacker&) = delete;
  std::string pack(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The bytes of exactly one such frame, checked as the store checks its own
// (size stated, at most MAX_BODY, nothing after the frame); none when the
// bytes are damaged. Thread-safe (one decompressor per thread).
std::optional<std::string> unpack_frame(std::string_view frame);

// ---- Reading ----

class RawBodies {
 public:
  // Loads bodies.index of the crawl folder `run` (none: an empty store) and
  // dict.zst when present. Throws core::Error ("ValueError") for a line that
  // is not three tab-separated fields with whole-number offset and length
  // or is not UTF-8, and std::system_error when the index has lines but
  // bodies.zst cannot be opened.
  explicit RawBodies(const Path& run);
  RawBodies(RawBodies&&) noexcept;
  RawBodies& operator=(RawBodies&&) noexcept;
  RawBodies(const RawBodies&) = delete;
  RawBodies& operator=(const RawBodies&) = delete;
  ~RawBodies();

  // The body of that hash (compared exactly as stored), or nullopt when the
  // store holds none. Throws core::Error ("ZstdError") for a frame that
  // cannot be read or decoded, also after close(), and ("TooLarge") for one
  // whose header claims more than BODY_CAP; later calls are unaffected.
  std::optional<std::string> get(std::string_view body_hash);
  // The size the frame of that hash claims for its body, read from the
  // frame's header alone (nothing is decoded); nullopt when the store holds
  // no such hash or the header cannot be read.
  std::optional<uint64_t> claimed_size(std::string_view body_hash);
  // Closes bodies.zst; harmless twice.
  void close();

  const Path& run() const { return run_; }
  // The number of distinct hashes in the index.
  size_t size() const;

  // The loaded index and dictionary of one store (shared, immutable).
  struct Index;

 private:
  struct Impl;
  Path run_;
  std::shared_ptr<const Index> index_;
  std::unique_ptr<Impl> impl_;
};

// One body read without loading the index: the body under the first line
// of bodies.index that carries this hash, the index read line by line only
// up to that line; none when no line carries it or bodies.index or
// bodies.zst is missing. Throws core::Error ("ValueError") for a line before
// it that is not a hash, an offset and a length (or is not UTF-8), and
// ("ZstdError") for a frame that cannot be read; lines after it are never
// read.
std::optional<std::string> first_body(const Path& run, std::string_view body_hash);

// crawl.sqlite of the folder opened read-only, without URI parsing of the
// path; throws core::sqlite::Error when it cannot be opened (nothing is
// created).
core::sqlite::Db ro(const Path& run);

// ---- Writing ----

// The progress function of the crawl finish: step, done, of, force.
using SaveFn = std::function<void(std::string_view step, long long done, long long of, bool force)>;

struct Entry {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The index after a finish, in the order of its lines.
struct Packed {
  std::vector<std::string> order;  // each hash once, first position kept
  std::unordered_map<std::string, Entry> by_hash;
  void set(const std::string& hash, Entry e);
  bool has(const std::string& hash) const { return by_hash.count(hash) != 0; }
  size_t size() const { return order.size(); }
};

struct Stored {
  Packed packed;          // every entry of the store after this finish
  bool appended = false;  // this finish extended an existing store
  bool dictionary = false;
  std::vector<std::string> new_hashes;  // appended by this finish, in order
  long long raw = 0;                    // uncompressed bytes appended
  long long bad = 0;                    // appended bodies that did not read back
  long long recovered = 0;              // entries found again by walking the frames
  std::vector<Path> set_aside;          // old store files moved out of the way
};

// Moves the rows of db's bodies_raw into the store of `run` at `level`.
// `total` is the row count of bodies_raw taken by the caller. Progress goes
// through `save` only ("html" and "check"). When the existing index cannot
// be read (an I/O failure, text that is not UTF-8) it throws core::ExitRequest
// with "the stored page bodies could not be read back (<kind>): the store was
// left as it was" and has changed nothing. Later failures throw as they come;
// bodies_raw is never touched here.
Stored store_bodies(core::sqlite::Db& db, const Path& run, long long total, const SaveFn& save, int level);

// "DROP TABLE bodies_raw" and a commit.
void retire_raw(core::sqlite::Db& db);

// The marker: created or rewritten with the process ID (no line end), and
// removed. Both ignore failures, as the finish does.
void mark_saving(const Path& run, long pid);
void clear_saving(const Path& run);

}  // namespace vekra_bodies
