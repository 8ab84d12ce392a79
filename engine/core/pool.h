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

// An open-addressing index from texts to their numbers, for a store that
// keeps the texts itself (Pool, the crawl's URLs). A slot holds a text's
// number and the text's 32-bit hash, so a probe reads the text only when the
// hashes agree, and growing places the slots again without reading a text.
// 8 bytes a slot, kept at most half full: 16 to 32 bytes a text. Finding is
// safe from several threads while nothing is inserted.
class TextIndex {
 public:
  // The hash the index files a text under; a caller that looks one text up
  // in several indexes computes it once.
  static uint32_t hash(std::string_view s);
  // The number of s (whose hash is h), where text(n) gives text number n of
  // those indexed, or none.
  template <class TextOf>
  std::optional<uint32_t> find(std::string_view s, uint32_t h, const TextOf& text) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      const auto n = static_cast<uint32_t>(slot);
      if (n == FREE) return std::nullopt;
      if (static_cast<uint32_t>(slot >> 32) == h && std::string_view(text(n)) == s) return n;
    }
  }
  // Files number n (no number already filed, and below UINT32_MAX) under h,
  // the hash of a text not filed yet.
  void insert(uint32_t n, uint32_t h);
  // Asks the processor for the slot a lookup of h reads first.
  void prefetch(uint32_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[h & (slots_.size() - 1)]);
  }
  size_t size() const { return count_; }
  size_t bytes() const { return slots_.capacity() * sizeof(uint64_t); }

 private:
  static constexpr uint32_t FREE = UINT32_MAX;  // the number part of an empty slot
  std::vector<uint64_t> slots_;                 // hash << 32 | number; a power of two in size, or empty
  size_t count_ = 0;
};

// Texts kept once each, in blocks that never move: a text's number and view
// stay valid while the pool lives. A distinct text costs its bytes, its view
// (16 bytes) and 16 to 32 bytes of index (a TextIndex). Not safe to share
// between threads while texts are added; LockedPool is.
class Pool {
 public:
  // The text's number (the same number for the same bytes). Throws
  // core::Error when 2^32 - 1 distinct texts are kept already.
  uint32_t add(std::string_view s) { return add(s, TextIndex::hash(s)); }
  // The same, given the text's TextIndex::hash.
  uint32_t add(std::string_view s, uint32_t hash);
  // The number of a text already kept, or none.
  std::optional<uint32_t> find(std::string_view s) const { return find(s, TextIndex::hash(s)); }
  std::optional<uint32_t> find(std::string_view s, uint32_t hash) const {
    return index_.find(s, hash, [this](uint32_t n) { return views_[n]; });
  }
  std::string_view operator[](uint32_t i) const { return views_[i]; }
  size_t size() const { return views_.size(); }
  // Bytes held: the texts' blocks and the index.
  size_t bytes() const;

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t room_ = 0;  // free bytes at the end of the last block
  size_t block_bytes_ = 0;
  std::vector<std::string_view> views_;
  TextIndex index_;
};

// Distinct texts in ascending byte order, kept for reading only: their bytes
// back to back in one array and a 4-byte end a text, so a text costs its
// bytes and 4 bytes, where a Pool keeps a 16-byte view and 16 to 32 bytes of
// index beside them. A text is found by a binary search of the order. Views
// stay valid while the set lives; safe to read from several threads.
class SortedTexts {
 public:
  SortedTexts() = default;
  // The texts of order, which must be ascending and distinct. Throws
  // core::Error when their bytes reach 4 GiB.
  explicit SortedTexts(const std::vector<std::string_view>& order);
  std::string_view operator[](uint32_t i) const {
    const uint32_t from = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.get() + from, ends_[i] - from};
  }
  // The place of s, or none.
  std::optional<uint32_t> find(std::string_view s) const;
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Bytes held: the texts' bytes and their ends.
  size_t bytes() const { return (ends_.empty() ? 0 : ends_.back()) + ends_.capacity() * sizeof(uint32_t); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::vector<uint32_t> ends_;  // by place: where the text's bytes end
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
