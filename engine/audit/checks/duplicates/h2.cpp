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

// Bits a page in the filter's first layer: about 16 headings a page at 10
// bits each (at the first layer's fill bound, about 7 headings a page).
constexpr size_t FILTER_BITS_A_PAGE = 160;
constexpr int PROBES = 4;
constexpr size_t SHARDS = 64;
// A layer takes keys until it holds one for this many of its bits; then a
// layer twice its size is added. Filled further, a layer would tell more
// and more first sightings for seen ones, and each such key keeps its text
// in the book (a page of thousands of headings would fill a filter sized
// for a dozen and keep every heading's text). At 24 bits a key a full
// layer takes about 1 new key in 1,800 for a seen one, so the layers
// together, each looked at, stay near 1 in 1,000.
constexpr uint64_t BITS_A_KEY = 24;
// Layers at most: the last one doubled 31 times past the first, far more
// keys than a crawl has headings.
constexpr size_t LAYERS = 32;

}  // namespace

struct H2Book::Impl {
  HashFn hash;
  // The filter of the keys seen, in layers: a key whose PROBES bits were all
  // set in one layer (in the newest, before it set them) has (almost surely)
  // been seen. A key seen for the first time sets its bits in the newest
  // layer. Layers are only added, never changed or taken away, so a key's
  // second noting (under the same shard lock as its first) finds its first.
  struct Layer {
    uint64_t nbits = 0;  // a multiple of 64
    std::unique_ptr<std::atomic<uint64_t>[]> bits;
  };
  Layer layers[LAYERS];
  std::atomic<size_t> nlayers{0};
  std::atomic<uint64_t> in_newest{0};  // keys set in the newest layer
  std::mutex grow_lock;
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

  void add_layer(uint64_t words) {
    Layer& l = layers[nlayers.load(std::memory_order_relaxed)];
    l.nbits = words * 64;
    l.bits.reset(new std::atomic<uint64_t>[words]());
    in_newest.store(0, std::memory_order_relaxed);
    nlayers.fetch_add(1, std::memory_order_release);
  }
  // Whether the key's bits are all set in layer l; with set, sets them.
  static bool probe(Layer& l, uint64_t key, bool set) {
    // Double hashing: two values drawn from every bit of the key, probes
    // taken from their high bits (the low bits of a product depend only on
    // the low bits of the key), as the high 64 bits of probe x nbits.
    const uint64_t a = key * 0x9E3779B97F4A7C15ull;
    const uint64_t step = ((key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ull) | 1;
    bool all = true;
    for (int i = 0; i < PROBES; ++i) {
      const auto b = static_cast<size_t>((static_cast<unsigned __int128>(a + uint64_t(i) * step) * l.nbits) >> 64);
      const uint64_t bit = uint64_t(1) << (b & 63);
      const uint64_t was = set ? l.bits[b >> 6].fetch_or(bit, std::memory_order_relaxed)
                               : l.bits[b >> 6].load(std::memory_order_relaxed);
      if (!(was & bit)) {
        all = false;
        if (!set) return false;
      }
    }
    return all;
  }
  bool seen_before(uint64_t key) {
    const size_t n = nlayers.load(std::memory_order_acquire);
    for (size_t i = 0; i + 1 < n; ++i)
      if (probe(layers[i], key, false)) return true;
    Layer& newest = layers[n - 1];
    if (probe(newest, key, true)) return true;
    // A new key in the newest layer: past its share, the next keys go into
    // a layer twice its size.
    if (in_newest.fetch_add(1, std::memory_order_relaxed) + 1 >= newest.nbits / BITS_A_KEY && n < LAYERS) {
      std::lock_guard<std::mutex> g(grow_lock);
      if (nlayers.load(std::memory_order_relaxed) == n) add_layer(newest.nbits / 64 * 2);
    }
    return false;
  }
  Shard& shard(uint64_t key) { return shards[(key ^ (key >> 29)) % SHARDS]; }
  const Shard& shard(uint64_t key) const { return shards[(key ^ (key >> 29)) % SHARDS]; }
};

H2Book::H2Book(size_t pages, HashFn hash) : m_(std::make_unique<Impl>()) {
  m_->hash = hash ? hash : std_hash;
  // The first layer: FILTER_BITS_A_PAGE bits a page in whole words, at
  // least 2^16.
  m_->add_layer(std::max<uint64_t>((uint64_t(pages) * FILTER_BITS_A_PAGE + 63) / 64, (1u << 16) / 64));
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
