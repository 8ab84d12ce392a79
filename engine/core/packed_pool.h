// Texts kept once each, by number, packed: for a large set of texts that is
// kept a long while and read back rarely (a check run's finding details,
// held until they are stored), where Pool's plain bytes would be most of
// the memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pool.h"

namespace core::text {

// Texts kept once each, as Pool, with their bytes in zstd-compressed blocks:
// texts are appended to an open block of up to 64 KiB, which is compressed
// once full (a longer text is a block of its own). A distinct text costs its
// compressed bytes, 8 bytes of offset and 16 to 32 of index (a TextIndex);
// equal texts are told apart by their bytes, never by their hash alone.
//
// Reading a text of a compressed block unpacks that block into one of a few
// kept copies, so a view a lookup gives stays valid only until the next
// add() or lookup. Neither add nor lookup is safe to call from two threads
// at once.
class PackedPool {
 public:
  PackedPool() = default;
  PackedPool(const PackedPool&) = delete;
  PackedPool& operator=(const PackedPool&) = delete;

  // The text's number (the same number for the same bytes). Throws
  // core::Error when 2^32 - 1 distinct texts are kept already.
  uint32_t add(std::string_view s);
  // Text number n; valid until the next add() or lookup.
  std::string_view operator[](uint32_t n) const;
  size_t size() const { return starts_.size() - 1; }
  // Bytes held: the compressed blocks, the open block, the offsets, the
  // index and the unpacked copies.
  size_t bytes() const;

 private:
  static constexpr size_t BLOCK = size_t{1} << 16;
  // A compressed block: its texts' bytes back to back, from stream offset
  // `start` (the stream being every text's bytes in number order).
  struct Block {
    uint64_t start = 0;
    std::string packed;
  };
  // An unpacked copy of a compressed block.
  struct Copy {
    size_t block = SIZE_MAX;
    uint64_t used = 0;
    std::string bytes;
  };
  void seal();
  std::string_view bytes_of(uint64_t from, uint64_t to) const;

  std::vector<uint64_t> starts_{0};  // by number: the text's stream offset; the stream's end last
  std::vector<Block> blocks_;
  std::string open_;  // the bytes from open_start_ on, not compressed yet
  uint64_t open_start_ = 0;
  TextIndex index_;
  mutable std::array<Copy, 4> copies_;
  mutable uint64_t tick_ = 0;
};

}  // namespace core::text
