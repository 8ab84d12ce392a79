#include "core/pool.h"

#include <cstring>

#include "core/errors.h"

namespace core::text {

namespace {

constexpr size_t BLOCK = size_t{1} << 20;

}  // namespace

uint32_t Pool::add(std::string_view s) {
  if (auto it = index_.find(s); it != index_.end()) return it->second;
  if (views_.size() >= UINT32_MAX) throw core::Error("RuntimeError", "too many distinct texts to keep");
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
  index_.emplace(kept, n);
  return n;
}

size_t Pool::bytes() const {
  return block_bytes_ + views_.capacity() * sizeof(std::string_view) +
         index_.size() * (sizeof(std::string_view) + sizeof(uint32_t) + 2 * sizeof(void*)) +
         index_.bucket_count() * sizeof(void*);
}

}  // namespace core::text
