#include "core/pool.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/errors.h"

namespace core::text {

namespace {

constexpr size_t BLOCK = size_t{1} << 20;
constexpr uint32_t FREE = UINT32_MAX;

}  // namespace

size_t Pool::slot_of(std::string_view s) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = std::hash<std::string_view>()(s) & mask;; i = (i + 1) & mask)
    if (slots_[i] == FREE || views_[slots_[i]] == s) return i;
}

std::optional<uint32_t> Pool::find(std::string_view s) const {
  if (slots_.empty()) return std::nullopt;
  const uint32_t n = slots_[slot_of(s)];
  if (n == FREE) return std::nullopt;
  return n;
}

uint32_t Pool::add(std::string_view s) {
  size_t slot = 0;
  if (!slots_.empty()) {
    slot = slot_of(s);
    if (slots_[slot] != FREE) return slots_[slot];
  }
  // FREE marks an empty slot, so it is no text's number.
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
  if ((views_.size() + 1) * 2 > slots_.size()) {
    // Kept at most half full, so probes stay short: grown, every text is
    // placed again.
    std::vector<uint32_t>(std::max<size_t>(16, slots_.size() * 2), FREE).swap(slots_);
    for (uint32_t i = 0; i < views_.size(); ++i) slots_[slot_of(views_[i])] = i;
  } else {
    slots_[slot] = n;
  }
  return n;
}

size_t Pool::bytes() const {
  return block_bytes_ + views_.capacity() * sizeof(std::string_view) + slots_.capacity() * sizeof(uint32_t);
}

}  // namespace core::text
