#include "core/pool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "core/errors.h"

namespace core::text {

namespace {

constexpr size_t BLOCK = size_t{1} << 20;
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
        blocks_.push_back(std::make_unique<char[]>(BLOCK));
        room_ = BLOCK;
        block_bytes_ += BLOCK;
      }
      char* at = blocks_.back().get() + (BLOCK - room_);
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

size_t Pool::bytes() const { return block_bytes_ + views_.capacity() * sizeof(std::string_view) + index_.bytes(); }

}  // namespace core::text
