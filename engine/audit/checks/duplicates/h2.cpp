// The H2 headings of the page pass as hashes and CRC-32s, with the texts of
// those seen more than once.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

namespace tx = core::text;

namespace {

uint64_t std_hash(std::string_view t) { return std::hash<std::string_view>{}(t); }

// An occurrence with its last field: a first sighting's CRC-32 or the
// number of a compared one's key.
H2Book::Seen seen(uint64_t key, H2Book::Seen::State state, uint32_t last) {
  const uint64_t code = (key << 2) | state;
  return {static_cast<uint32_t>(code >> 32), static_cast<uint32_t>(code), last};
}

// Bits a page in the filter: about 16 headings a page at 10 bits each.
constexpr size_t FILTER_BITS_A_PAGE = 160;
constexpr int PROBES = 4;
constexpr size_t SHARDS = 64;

}  // namespace

struct H2Book::Impl {
  HashFn hash;
  // The Bloom filter of the keys seen: a key whose PROBES bits were all set
  // before it set them has (almost surely) been seen.
  uint64_t nbits;  // a multiple of 64
  std::unique_ptr<std::atomic<uint64_t>[]> bits;
  struct Entry {
    std::string text;  // the first text noted after the key's first sighting
    uint32_t id = 0;   // the key's number, in the order the keys came in
  };
  struct Shard {
    mutable std::mutex lock;
    std::unordered_map<uint64_t, Entry> texts;  // by key
  };
  Shard shards[SHARDS];
  std::atomic<uint32_t> next_id{0};
  // By number: the keys, gathered once after the pass.
  mutable std::once_flag keys_once;
  mutable std::vector<uint64_t> keys;

  bool seen_before(uint64_t key) {
    // Double hashing: two values drawn from every bit of the key, probes
    // taken from their high bits (the low bits of a product depend only on
    // the low bits of the key), as the high 64 bits of probe x nbits.
    const uint64_t a = key * 0x9E3779B97F4A7C15ull;
    const uint64_t step = ((key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ull) | 1;
    bool all = true;
    for (int i = 0; i < PROBES; ++i) {
      const auto b = static_cast<size_t>((static_cast<unsigned __int128>(a + uint64_t(i) * step) * nbits) >> 64);
      const uint64_t bit = uint64_t(1) << (b & 63);
      if (!(bits[b >> 6].fetch_or(bit, std::memory_order_relaxed) & bit)) all = false;
    }
    return all;
  }
  Shard& shard(uint64_t key) { return shards[(key ^ (key >> 29)) % SHARDS]; }
  const Shard& shard(uint64_t key) const { return shards[(key ^ (key >> 29)) % SHARDS]; }
};

H2Book::H2Book(size_t pages, HashFn hash) : m_(std::make_unique<Impl>()) {
  m_->hash = hash ? hash : std_hash;
  // FILTER_BITS_A_PAGE bits a page in whole words, at least 2^16.
  const uint64_t words = std::max<uint64_t>((uint64_t(pages) * FILTER_BITS_A_PAGE + 63) / 64, (1u << 16) / 64);
  m_->nbits = words * 64;
  m_->bits.reset(new std::atomic<uint64_t>[words]());
}

H2Book::~H2Book() = default;

H2Book::Seen H2Book::unchecked(std::string_view text, HashFn hash) {
  return seen((hash ? hash : std_hash)(text) >> 2, Seen::FIRST, tx::crc32(text));
}

H2Book::Seen H2Book::note(std::string_view text) {
  const uint64_t key = m_->hash(text) >> 2;
  auto& s = m_->shard(key);
  {
    // The filter is read and set under the key's lock, so of two notings of
    // one key at once the later always finds the earlier.
    std::lock_guard<std::mutex> g(s.lock);
    if (m_->seen_before(key)) {
      auto [it, fresh] = s.texts.try_emplace(key);
      if (fresh) {
        it->second.text = text;
        it->second.id = m_->next_id.fetch_add(1, std::memory_order_relaxed);
      }
      return seen(key, fresh || it->second.text == text ? Seen::SAME : Seen::OTHER, it->second.id);
    }
  }
  return seen(key, Seen::FIRST, tx::crc32(text));
}

std::optional<uint32_t> H2Book::id_of(uint64_t key) const {
  const auto& s = m_->shard(key);
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.texts.find(key);
  if (it == s.texts.end()) return std::nullopt;
  return it->second.id;
}

const std::string* H2Book::text(uint64_t key) const {
  const auto& s = m_->shard(key);
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.texts.find(key);
  return it == s.texts.end() ? nullptr : &it->second.text;
}

uint64_t H2Book::key_of(uint32_t id) const {
  std::call_once(m_->keys_once, [this] {
    m_->keys.assign(m_->next_id.load(), 0);
    for (const auto& s : m_->shards) {
      std::lock_guard<std::mutex> g(s.lock);
      for (const auto& [key, e] : s.texts) m_->keys[e.id] = key;
    }
  });
  if (id >= m_->keys.size()) throw std::logic_error("an H2 key number the book never gave");
  return m_->keys[id];
}

size_t H2Book::size() const {
  size_t n = 0;
  for (const auto& s : m_->shards) {
    std::lock_guard<std::mutex> g(s.lock);
    n += s.texts.size();
  }
  return n;
}

std::vector<std::string> h2_texts(const base::Document& d) {
  std::vector<std::string> out;
  for (const auto& el : base::xpath(d, "//h2")) {
    std::string t = base::text(el);
    if (!t.empty()) out.push_back(tx::lower(t));
  }
  return out;
}

TextsFn body_h2s(base::Crawl& c) {
  return [cp = &c](const std::string& u) {
    std::vector<std::string> t;
    if (base::DocPtr d = cp->doc(u)) t = h2_texts(*d);
    cp->drop(u);
    return t;
  };
}

}  // namespace checks::duplicates
