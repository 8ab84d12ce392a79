// The store's format, shared by the reader and the writer: index
// lines, frame compression and checked decompression, the walk over the
// frames of bodies.zst, and positional reads of the file. Private to the
// module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vekra_bodies/vekra_bodies.h"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;
typedef struct ZSTD_DCtx_s ZSTD_DCtx;
typedef struct ZSTD_CDict_s ZSTD_CDict;
typedef struct ZSTD_DDict_s ZSTD_DDict;

namespace vekra_bodies::detail {

// The line end of the platform's text files.
std::string_view line_end_for(bool windows);
#ifdef _WIN32
inline constexpr bool WINDOWS = true;
#else
inline constexpr bool WINDOWS = false;
#endif
inline const std::string_view LINE_END = line_end_for(WINDOWS);

// "hash<TAB>offset<TAB>length" plus LINE_END.
std::string index_line(std::string_view hash, uint64_t offset, uint64_t length);

// One line of the index without its line end (a final "\r" is removed).
struct IndexLine {
  std::string hash;
  uint64_t offset = 0;
  uint64_t length = 0;
};
enum class LineForm { Ok, Malformed, TooLarge };
// Exactly three fields, offset and length one or more ASCII digits. A digit
// field too large for 64 bits gives TooLarge (it can point nowhere).
LineForm parse_index_line(std::string_view line, IndexLine& out);

// Splits text at "\n"; each line without a final "\r". A final line after
// the last "\n" is given too when it is not empty.
template <class F> void for_each_line(std::string_view text, F&& f) {
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line, j != std::string_view::npos);
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
}

bool is_utf8(std::string_view s);

// Compression with or without a dictionary, one frame per call.
class Compressor {
 public:
  Compressor(int level, const std::optional<std::string>& dict);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  // One whole frame of the body (size recorded, no checksum).
  std::string frame(std::string_view body);

 private:
  int level_;
  ZSTD_CCtx* cctx_ = nullptr;
  ZSTD_CDict* cdict_ = nullptr;
};

// Decompression of single frames, the context reused for every frame.
class Decompressor {
 public:
  explicit Decompressor(const std::optional<std::string>& dict);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  // The body of exactly one frame that fills `frame`. Throws core::Error
  // ("ZstdError") when the header does not state the size, the bytes are
  // not exactly one frame, or decoding fails, and ("TooLarge") when the
  // header states more than `limit`. The decoder writes into room for the
  // stated size only, so a frame that holds more fails as damaged instead
  // of growing past it.
  std::string decode(std::string_view frame, size_t limit = MAX_BODY);

 private:
  ZSTD_DCtx* dctx_ = nullptr;
  ZSTD_DDict* ddict_ = nullptr;
};

// A file read at positions (no shared offset moves between reads).
class ReadFile {
 public:
  ReadFile() = default;
  // Throws std::system_error naming the path when it cannot be opened.
  explicit ReadFile(const Path& path);
  ReadFile(ReadFile&& o) noexcept;
  ReadFile& operator=(ReadFile&& o) noexcept;
  ~ReadFile();
  bool is_open() const { return fd_ >= 0; }
  void close();
  uint64_t size() const;
  // Exactly n bytes at offset; throws core::Error ("ZstdError") when the
  // file is closed or shorter.
  std::string read_at(uint64_t offset, uint64_t n) const;
  // As many of n bytes as the file holds at offset.
  std::string read_some(uint64_t offset, uint64_t n) const;

 private:
  int fd_ = -1;
  Path path_;
};

// The longest frame header: magic number, descriptor, window, dictionary
// ID and content size.
inline constexpr uint64_t FRAME_HEADER_MAX = 18;
// The content size a frame's header states, from its first bytes (at
// least FRAME_HEADER_MAX of them, or the whole frame); nullopt when
// they are no frame header or state no size.
std::optional<uint64_t> claimed_size(std::string_view head);

// The length of the whole frame that begins at `pos`, from its header and
// block headers; nullopt when no well-formed frame starts there or it runs
// past `end`.
std::optional<uint64_t> frame_length_at(const ReadFile& f, uint64_t pos, uint64_t end);
// The first position at or after `pos` where the frame magic number begins,
// or nullopt.
std::optional<uint64_t> next_magic(const ReadFile& f, uint64_t pos, uint64_t end);

// The trainer's signature (ZDICT_trainFromBuffer's): a size or an error code.
using Trainer = size_t (*)(void* dict, size_t capacity, const void* samples, const size_t* sizes, unsigned n);
// A dictionary trained on the first MAX_SAMPLES bodies of bodies_raw over
// SAMPLE_OVER bytes (each cut to SAMPLE_BYTES), or none when there are fewer
// than MIN_SAMPLES or the trainer fails: the same samples would fail on every
// later finish too, and a crawl must be able to finish without one.
std::optional<std::string> train_dictionary(core::sqlite::Db& db, Trainer trainer);

}  // namespace vekra_bodies::detail
