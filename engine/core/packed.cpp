/*
 * Encodes and decodes the length prefix before each packed text. A length of 300 is stored as 0xAC
 * 0x02: the low seven bits (44) with the high bit set, then 300 >> 7 = 2.
 */
#include "core/packed.h"

namespace core::text {

void PackedTexts::push_back(std::string_view t) {
  for (size_t n = t.size();; n >>= 7) {
    const unsigned char low = n & 0x7f;
    if (n < 0x80) {
      bytes_.push_back(static_cast<char>(low));
      break;
    }
    bytes_.push_back(static_cast<char>(low | 0x80));
  }
  bytes_.append(t);
}

void PackedTexts::iterator::read() {
  head_ = len_ = 0;
  // At the end there is no prefix to read, so both lengths stay zero.
  if (at_ == end_) return;
  for (unsigned shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(at_[head_++]);
    len_ |= static_cast<size_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) break;
  }
}

}  // namespace core::text
