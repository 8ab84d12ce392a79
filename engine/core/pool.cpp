#include "core/pool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "core/errors.h"

namespace core::text {

namespace {

// Blocks grow from FIRST bytes, each twice the one before, up to BLOCK: a
// pool of a few texts (a crawl's content types) holds a few kilobytes, not
// a whole block. A block's first bytes hold its size.
constexpr size_t FIRST = size_t{4} << 10;
constexpr size_t BLOCK = size_t{1} << 20;
constexpr size_t HEAD = sizeof(size_t);
constexpr uint32_t FREE = UINT32_MAX;

}  // namespace

uint32_t TextIndex::hash(std::string_view s) {
  const uint64_t h = std::hash<std::string_view>()(s);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void TextIndex::insert(uint32_t n, uint32_t h) {
  if ((count_ + 1) * 2 > slots_.size()) {
    // Kept at most half full, so probes stay short; grown, every slot is
    // placed again by its stored hash.
    const std::vector<uint64_t> old = std::exchange(slots_, {});
    slots_.assign(std::max<size_t>(16, old.size() * 2), ~uint64_t{0});
    const size_t mask = slots_.size() - 1;
    for (uint64_t slot : old) {
      if (static_cast<uint32_t>(slot) == FREE) continue;
      size_t i = (slot >> 32) & mask;
      while (static_cast<uint32_t>(slots_[i]) != FREE) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (static_cast<uint32_t>(slots_[i]) != FREE) i = (i + 1) & mask;
  slots_[i] = uint64_t{h} << 32 | n;
  ++count_;
}

uint32_t Pool::add(std::string_view s, uint32_t hash) {
  if (auto n = find(s, hash)) return *n;
  // UINT32_MAX marks an empty slot of the index, so it is no text's number.
  if (views_.size() >= FREE) throw core::Error("RuntimeError", "too many distinct texts to keep");
  // The empty text keeps a real (empty) buffer: a null view binds as NULL.
  std::string_view kept("", 0);
  if (!s.empty()) {
    if (s.size() > BLOCK / 4) {
      // A long text takes a block of its own; the last block keeps its room.
      auto b = std::make_unique<char[]>(s.size());
      std::memcpy(b.get(), s.data(), s.size());
      kept = std::string_view(b.get(), s.size());
      blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(b));
      block_bytes_ += s.size();
    } else {
      if (room_ < s.size()) {
        // The blocks so far hold block_bytes_: the next is as large, within
        // FIRST and BLOCK, and large enough for s.
        const size_t size = std::max(std::clamp(block_bytes_, FIRST, BLOCK), s.size() + HEAD);
        blocks_.push_back(std::make_unique<char[]>(size));
        std::memcpy(blocks_.back().get(), &size, HEAD);
        room_ = size - HEAD;
        block_bytes_ += size;
      }
      char* const block = blocks_.back().get();
      size_t size;
      std::memcpy(&size, block, HEAD);
      char* at = block + (size - room_);
      std::memcpy(at, s.data(), s.size());
      room_ -= s.size();
      kept = std::string_view(at, s.size());
    }
  }
  const auto n = static_cast<uint32_t>(views_.size());
  views_.push_back(kept);
  index_.insert(n, hash);
  return n;
}

SortedTexts::SortedTexts(const std::vector<std::string_view>& order) {
  uint64_t all = 0;
  for (std::string_view t : order) all += t.size();
  if (all > UINT32_MAX) throw core::Error("RuntimeError", "too many text bytes to keep in order");
  // A real buffer even for no bytes: an empty text's view is never null.
  bytes_ = std::make_unique<char[]>(std::max<uint64_t>(all, 1));
  ends_.reserve(order.size());
  uint32_t at = 0;
  for (std::string_view t : order) {
    if (!t.empty()) std::memcpy(bytes_.get() + at, t.data(), t.size());
    at += static_cast<uint32_t>(t.size());
    ends_.push_back(at);
  }
}

std::optional<uint32_t> SortedTexts::find(std::string_view s) const {
  uint32_t lo = 0, hi = static_cast<uint32_t>(ends_.size());
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if ((*this)[mid] < s) lo = mid + 1;
    else hi = mid;
  }
  if (lo < ends_.size() && (*this)[lo] == s) return lo;
  return std::nullopt;
}

size_t Pool::bytes() const { return block_bytes_ + views_.capacity() * sizeof(std::string_view) + index_.bytes(); }

}  // namespace core::text
