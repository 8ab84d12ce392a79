// Texts kept once each, by number: a crawl's findings, resource addresses
// and link targets repeat the same few texts on many pages.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace core::text {

// Texts kept once each, in blocks that never move: a text's number and view
// stay valid while the pool lives. A distinct text costs its bytes, its view
// (16 bytes) and 8 to 16 bytes of index: an open-addressing table of numbers,
// kept at most half full. Not safe to share between threads; LockedPool is.
class Pool {
 public:
  // The text's number (the same number for the same bytes). Throws
  // core::Error when 2^32 - 1 distinct texts are kept already.
  uint32_t add(std::string_view s);
  // The number of a text already kept, or none.
  std::optional<uint32_t> find(std::string_view s) const;
  std::string_view operator[](uint32_t i) const { return views_[i]; }
  size_t size() const { return views_.size(); }
  // Bytes held: the texts' blocks and the index.
  size_t bytes() const;

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t room_ = 0;  // free bytes at the end of the last block
  size_t block_bytes_ = 0;
  std::vector<std::string_view> views_;
  // The slot holding s, or the free slot where it would go.
  size_t slot_of(std::string_view s) const;
  std::vector<uint32_t> slots_;  // text numbers, FREE where none; a power of two in size, or empty
};

// A Pool that threads may add to and read from at once.
class LockedPool {
 public:
  uint32_t add(std::string_view s) {
    std::lock_guard<std::mutex> lk(mu_);
    return pool_.add(s);
  }
  // The view stays valid after the lock is let go: blocks never move.
  std::string_view operator[](uint32_t i) const {
    std::lock_guard<std::mutex> lk(mu_);
    return pool_[i];
  }
  size_t size() const {
    std::lock_guard<std::mutex> lk(mu_);
    return pool_.size();
  }

 private:
  mutable std::mutex mu_;
  Pool pool_;
};

}  // namespace core::text
