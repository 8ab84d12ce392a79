// The page facts packed a record a page: the layout, its packing and its
// reading in place.
//
// A record: a flags byte (FactsRow's flags, the owned heads' bits above
// them); each owned head as its length (7 bits a byte, low first) and its
// bytes; for a parsed page the comparison text's 20-byte SHA-1; for a page
// with shingles its shingle count (7 bits a byte), its sketch's size and the
// sketch's Rice parameter (a byte each); for a parsed page its H2 count (7
// bits a byte) and each occurrence: a first sighting's key and state (8
// bytes, low first, the state in the first byte's low 2 bits) and CRC-32 (4
// bytes), another's key number in the book times 4 plus its state (7 bits a
// byte, so again the state in the first byte's low 2 bits); last the
// sketch's Rice code.
//
// The sketch's values v0 < v1 < ... are coded as the steps v0 and
// v[i] - v[i-1] - 1, each as its quotient by 2^k in unary (that many 0
// bits, then a 1 bit) and its k low bits, bits read low first. A record is
// followed in its block by 8 bytes that can be read (the next record, or
// the block's spare end), so the code is read 8 bytes at a time.
#include <bit>
#include <cstring>
#include <stdexcept>

#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

namespace {

static_assert(K <= 255, "a record keeps its sketch's size in a byte");

constexpr size_t BLOCK = size_t{1} << 16;
constexpr size_t READ_AHEAD = 8;  // readable bytes after every record

void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

uint64_t read_varint(const uint8_t*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

uint64_t read_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// Bits appended low first.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // The low `bits` bits of v (bits <= 32, v below 2^bits).
  void put(uint64_t v, unsigned bits) {
    acc_ |= v << n_;
    n_ += bits;
    while (n_ >= 8) {
      out_.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      n_ -= 8;
    }
  }
  void zeros(uint64_t n) {
    for (; n >= 32; n -= 32) put(0, 32);
    put(0, static_cast<unsigned>(n));
  }
  void flush() {
    if (n_) out_.push_back(static_cast<char>(acc_));
    acc_ = 0;
    n_ = 0;
  }

 private:
  std::string& out_;
  uint64_t acc_ = 0;
  unsigned n_ = 0;
};

// The steps of a strictly ascending list: v0, then v[i] - v[i-1] - 1.
uint32_t step(const std::vector<uint32_t>& v, size_t i) { return i ? v[i] - v[i - 1] - 1 : v[0]; }

// The Rice parameter that codes the steps in the fewest bits (the least such
// among those near the mean step's bit length, where the best one lies).
unsigned best_k(const std::vector<uint32_t>& v, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += step(v, i);
  const auto mean_bits = static_cast<unsigned>(std::bit_width(sum / n));
  unsigned best = 0;
  uint64_t best_bits = UINT64_MAX;
  for (unsigned k = mean_bits > 2 ? mean_bits - 2 : 0; k < 32 && k <= mean_bits + 1; ++k) {
    uint64_t bits = uint64_t(n) * (k + 1);
    for (size_t i = 0; i < n; ++i) bits += step(v, i) >> k;
    if (bits < best_bits) {
      best_bits = bits;
      best = k;
    }
  }
  return best;
}

}  // namespace

core::text::Sha1 FactsRow::text() const {
  core::text::Sha1 s{};
  if (text_) std::memcpy(s.data(), text_, s.size());
  return s;
}

void FactsRow::h2(std::vector<H2Book::Seen>& out, const H2Book* book) const {
  out.clear();
  if (!parsed()) return;
  const uint8_t* p = rest_;
  const uint64_t n = read_varint(p);
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    H2Book::Seen o;
    if ((p[0] & 3u) == H2Book::Seen::FIRST) {
      o.lo = static_cast<uint32_t>(read_le(p, 4));
      o.hi = static_cast<uint32_t>(read_le(p + 4, 4));
      o.crc = static_cast<uint32_t>(read_le(p + 8, 4));
      p += 12;
    } else {
      const uint64_t v = read_varint(p);
      if (!book) throw std::logic_error("a page's compared H2 headings are read through their book");
      o.crc = static_cast<uint32_t>(v >> 2);
      const uint64_t code = (book->key_of(o.crc) << 2) | (v & 3u);
      o.hi = static_cast<uint32_t>(code >> 32);
      o.lo = static_cast<uint32_t>(code);
    }
    out.push_back(o);
  }
}

void FactsRow::sketch(std::vector<uint32_t>& out) const {
  out.resize(sketch_n_);
  out.resize(sketch(out.data()));
}

size_t FactsRow::sketch(uint32_t* out) const {
  if (!has_shingles() || !sketch_n_) return 0;
  // The code follows the H2 occurrences.
  const uint8_t* p = rest_;
  if (parsed()) {
    const uint64_t n = read_varint(p);
    for (uint64_t i = 0; i < n; ++i) {
      if ((p[0] & 3u) == H2Book::Seen::FIRST) {
        p += 12;
      } else {
        read_varint(p);
      }
    }
  }
  const unsigned k = rice_k_;
  const uint64_t low_mask = (uint64_t(1) << k) - 1;
  uint64_t bit = 0;  // from p
  // The 8 bytes from the byte holding bit `bit`, shifted so that bit is bit
  // 0: at least 57 bits of the code.
  auto window = [p](uint64_t at) {
    uint64_t w;
    std::memcpy(&w, p + (at >> 3), sizeof w);
    return w >> (at & 7);
  };
  uint64_t value = 0;
  for (unsigned i = 0; i < sketch_n_; ++i) {
    uint64_t w = window(bit), q = 0;
    while (!w) {
      q += 56;
      bit += 56;
      w = window(bit);
    }
    const auto z = static_cast<unsigned>(std::countr_zero(w));
    q += z;
    bit += z + 1;
    // The k low bits: in the same window when they fit after the 1 bit.
    const uint64_t low = z + 1 + k <= 57 ? (w >> (z + 1)) & low_mask : window(bit) & low_mask;
    bit += k;
    const uint64_t d = (q << k) | low;
    value = i ? value + 1 + d : d;
    out[i] = static_cast<uint32_t>(value);
  }
  return sketch_n_;
}

Heads FactsRow::heads(const base::Resp* rec) const {
  const uint8_t* p = heads_;
  std::string_view v[3];
  for (size_t i = 0; i < 3; ++i) {
    if ((flags_ >> (OWNED_SHIFT + i)) & 1u) {
      const uint64_t len = read_varint(p);
      v[i] = std::string_view(reinterpret_cast<const char*>(p), len);
      p += len;
    } else {
      v[i] = record_head(rec, i);
    }
  }
  return {v[0], v[1], v[2]};
}

FactsTable::FactsTable(size_t places) : at_(places, nullptr) {}

FactsTable::~FactsTable() = default;

std::string FactsTable::pack(const Facts& f) {
  const size_t n = f.has_shingles ? std::min(K, f.sketch.size()) : 0;
  for (size_t i = 1; i < n; ++i)
    if (f.sketch[i] <= f.sketch[i - 1]) throw std::logic_error("a page's sketch does not ascend");
  std::string out;
  out.push_back(static_cast<char>((f.parsed ? FactsRow::PARSED : 0) | (f.words ? FactsRow::WORDS : 0) |
                                  (f.has_shingles ? FactsRow::SHINGLES : 0) |
                                  ((f.owned & 7u) << FactsRow::OWNED_SHIFT)));
  for (std::string_view t : f.own) {
    put_varint(out, t.size());
    out.append(t);
  }
  if (f.parsed) out.append(reinterpret_cast<const char*>(f.text.data()), f.text.size());
  const unsigned k = n ? best_k(f.sketch, n) : 0;
  if (f.has_shingles) {
    put_varint(out, f.shingle_count);
    out.push_back(static_cast<char>(n));
    out.push_back(static_cast<char>(k));
  }
  if (f.parsed) {
    put_varint(out, f.h2.size());
    for (const auto& o : f.h2) {
      if (o.state() == H2Book::Seen::FIRST) {
        put_le(out, o.lo, 4);
        put_le(out, o.hi, 4);
        put_le(out, o.crc, 4);
      } else {
        put_varint(out, (uint64_t(o.crc) << 2) | o.state());
      }
    }
  }
  BitWriter bits(out);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t d = step(f.sketch, i);
    bits.zeros(d >> k);
    bits.put(1, 1);
    if (k) bits.put(d & ((uint64_t(1) << k) - 1), k);
  }
  bits.flush();
  return out;
}

void FactsTable::put(size_t i, std::string_view record) {
  if (record.empty()) throw std::logic_error("an empty facts record");
  if (i >= at_.size()) at_.resize(i + 1, nullptr);
  const size_t need = record.size() + READ_AHEAD;
  if (need > room_) {
    // A new block (a record longer than a block gets one of its own size);
    // the rest of the last one stays as its last record's read-ahead.
    const size_t size = std::max(BLOCK, need);
    blocks_.push_back(std::make_unique<uint8_t[]>(size));
    block_bytes_ += size;
    free_ = blocks_.back().get();
    room_ = size;
  }
  std::memcpy(free_, record.data(), record.size());
  at_[i] = free_;
  free_ += record.size();
  room_ -= record.size();
}

std::optional<FactsRow> FactsTable::get(size_t i) const {
  if (i >= at_.size() || !at_[i]) return std::nullopt;
  FactsRow r;
  const uint8_t* p = at_[i];
  r.flags_ = *p++;
  r.heads_ = p;
  for (unsigned h = 0; h < 3; ++h)
    if ((r.flags_ >> (FactsRow::OWNED_SHIFT + h)) & 1u) p += read_varint(p);
  if (r.parsed()) {
    r.text_ = p;
    p += 20;
  }
  if (r.has_shingles()) {
    r.shingle_count_ = static_cast<uint32_t>(read_varint(p));
    r.sketch_n_ = p[0];
    r.rice_k_ = p[1];
    p += 2;
  }
  r.rest_ = p;
  return r;
}

size_t FactsTable::bytes() const {
  return block_bytes_ + blocks_.capacity() * sizeof(blocks_[0]) + at_.capacity() * sizeof(at_[0]);
}

}  // namespace checks::duplicates
