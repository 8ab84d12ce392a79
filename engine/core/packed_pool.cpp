#include "core/packed_pool.h"

#include <zstd.h>

#include <algorithm>

#include "core/errors.h"

namespace core::text {

namespace {

constexpr uint32_t FREE = UINT32_MAX;
// Fast to pack; these texts repeat words and addresses, so even the fastest
// level takes most of their bytes.
constexpr int LEVEL = 1;

}  // namespace

uint32_t PackedPool::add(std::string_view s) {
  const uint32_t h = TextIndex::hash(s);
  if (auto n = index_.find(s, h, [this](uint32_t k) { return (*this)[k]; })) return *n;
  // UINT32_MAX marks an empty slot of the index, so it is no text's number.
  if (size() >= FREE) throw core::Error("RuntimeError", "too many distinct texts to keep");
  if (!open_.empty() && open_.size() + s.size() > BLOCK) seal();
  open_.append(s);
  // A text longer than a block is a block of its own.
  if (open_.size() >= BLOCK) seal();
  const auto n = static_cast<uint32_t>(size());
  starts_.push_back(starts_.back() + s.size());
  index_.insert(n, h);
  return n;
}

void PackedPool::seal() {
  Block b;
  b.start = open_start_;
  b.packed.resize(ZSTD_compressBound(open_.size()));
  const size_t got = ZSTD_compress(b.packed.data(), b.packed.size(), open_.data(), open_.size(), LEVEL);
  if (ZSTD_isError(got)) throw core::Error("RuntimeError", std::string("cannot pack texts: ") + ZSTD_getErrorName(got));
  b.packed.resize(got);
  b.packed.shrink_to_fit();
  open_start_ += open_.size();
  blocks_.push_back(std::move(b));
  open_.clear();
}

std::string_view PackedPool::operator[](uint32_t n) const {
  // The empty text keeps a real (empty) buffer: a null view binds as NULL.
  if (starts_[n] == starts_[n + 1]) return std::string_view("", 0);
  return bytes_of(starts_[n], starts_[n + 1]);
}

std::string_view PackedPool::bytes_of(uint64_t from, uint64_t to) const {
  if (from >= open_start_) return std::string_view(open_).substr(from - open_start_, to - from);
  // The block holding `from`: a text never spans two.
  const auto it =
      std::upper_bound(blocks_.begin(), blocks_.end(), from, [](uint64_t at, const Block& b) { return at < b.start; });
  const size_t k = static_cast<size_t>(it - blocks_.begin()) - 1;
  const uint64_t start = blocks_[k].start;
  const uint64_t end = k + 1 < blocks_.size() ? blocks_[k + 1].start : open_start_;
  ++tick_;
  Copy* copy = &copies_[0];
  for (Copy& c : copies_) {
    if (c.block == k) {
      copy = &c;
      break;
    }
    if (c.used < copy->used) copy = &c;
  }
  if (copy->block != k) {
    copy->block = SIZE_MAX;
    copy->bytes.resize(end - start);
    const Block& b = blocks_[k];
    const size_t got = ZSTD_decompress(copy->bytes.data(), copy->bytes.size(), b.packed.data(), b.packed.size());
    if (ZSTD_isError(got) || got != copy->bytes.size())
      throw core::Error("RuntimeError", "cannot unpack kept texts: the block is damaged");
    copy->block = k;
  }
  copy->used = tick_;
  return std::string_view(copy->bytes).substr(from - start, to - from);
}

size_t PackedPool::bytes() const {
  size_t n =
      open_.capacity() + starts_.capacity() * sizeof(uint64_t) + blocks_.capacity() * sizeof(Block) + index_.bytes();
  for (const Block& b : blocks_) n += b.packed.capacity();
  for (const Copy& c : copies_) n += c.bytes.capacity();
  return n;
}

}  // namespace core::text
