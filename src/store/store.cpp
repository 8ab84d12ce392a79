/*
 * Packs interface files into one blob and answers URL paths from that blob or from a folder.
 * build_blob and BlobStore are two halves of one format: both place keys with key_hash and count
 * the table's words alike, so a change to either must be made on both sides and blobs rebuilt. A
 * request passes through request_path into lookup, which tries candidate keys on the virtual get
 * and labels the hit with content_type. An absent key gives nothing, while a damaged blob throws.
 */
#include "src/store/store.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "core/base64.h"
#include "core/digest.h"
#include "core/text.h"
#include "core/url.h"

namespace shell::store {

namespace fs = std::filesystem;

// The seed only alters the start value, and seed 0 leaves it as it is. Arithmetic wraps at 32
// bits, and bytes are read unsigned so that non-ASCII keys hash alike where char is signed.
uint32_t key_hash(std::string_view key, uint32_t seed) {
  uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  // Final mix so that nearby seeds give unrelated slots.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

std::string script_hash(std::string_view bytes) {
  std::string lf;
  lf.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Drops a CR only directly before an LF; a lone CR stays. One pass only, so CR CR LF becomes
    // CR LF.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    lf += bytes[i];
  }
  return "'sha256-" + core::base64::encode(core::digest::sha256(lf)) + "'";
}

std::string content_type(std::string_view key, std::string_view bytes) {
  // Leading bytes win over the name, so a PNG stored as "/x.bin" is still image/png.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("wOF2")) return "font/woff2";
  size_t slash = key.rfind('/');
  // Only the last path part is searched for a dot: "/v1.2/LICENSE" has no extension and is matched
  // by its name.
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : core::text::ascii_lower(name.substr(dot + 1));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "woff2") return "font/woff2";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "txt" || ext == "md" || name == "LICENSE") return "text/plain";
  return "application/octet-stream";
}

std::string request_path(std::string_view url_path) {
  // The slash goes before decoding, so an encoded %2F at the end is kept as part of the name.
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  std::string p = core::text::valid_utf8(core::url::unquote(url_path));
  if (p.empty()) return "index.html";
  if (p[0] == '/') p.erase(0, 1);
  return p;
}

std::optional<Asset> Store::lookup(std::string_view url_path) const {
  std::string key = "/" + request_path(url_path);
  // "/pet" misses as it stands and hits as "/pet.html". The last candidate answers unknown paths
  // with the main page, so nothing is returned only when "/index.html" itself is absent.
  for (const std::string& k : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = get(k)) {
      Asset a;
      a.key = k;
      // Must come before the move below, since it reads the leading bytes.
      a.type = content_type(k, *bytes);
      a.bytes = std::move(*bytes);
      return a;
    }
  }
  return std::nullopt;
}

// ---- blob ----

namespace {

constexpr uint32_t HEADER_WORDS = 6;

// Overwrites four bytes already in the string, so the caller sizes it first. Shifting keeps the
// order little-endian on any host.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string brotli(std::string_view raw) {
  size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
  // The bound is 0 when it would overflow size_t; a guess takes its place and a buffer too small
  // then fails the compression.
  if (cap == 0) cap = raw.size() + 1024;
  std::string out(cap, '\0');
  // Holds the room available going in and the compressed length coming out.
  size_t n = cap;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &n,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(n);
  return out;
}

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

}  // namespace

// Keys must be distinct: two equal keys share a slot under every seed, so no seed could ever place
// them.
std::string build_blob(const std::vector<std::pair<std::string, std::string>>& files) {
  const uint32_t n = static_cast<uint32_t>(files.size());
  const uint32_t buckets = std::max<uint32_t>(1, n);
  // About a quarter more slots than files makes free slots easier to find: 8 files get 8 + 2 + 1 =
  // 11. No files still give one bucket and one slot, so no modulo divides by zero.
  const uint32_t slots = std::max<uint32_t>(1, n + n / 4 + 1);

  // Hash and displace: the fullest buckets first, each with the first seed
  // that puts all its keys on free slots.
  std::vector<std::vector<uint32_t>> in_bucket(buckets);
  for (uint32_t i = 0; i < n; ++i) in_bucket[key_hash(files[i].first, 0) % buckets].push_back(i);
  std::vector<uint32_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  // Large buckets are hardest to place and go while the table is emptiest. The stable sort keeps
  // equal ones in index order, so the same input gives the same table.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return in_bucket[a].size() > in_bucket[b].size(); });
  std::vector<uint32_t> seed(buckets, 0);
  std::vector<int64_t> slot_of(slots, -1);
  for (uint32_t b : order) {
    if (in_bucket[b].empty()) break;
    for (uint32_t s = 1;; ++s) {
      // Seeds start at 1, so 0 here means that the counter wrapped after trying all of them.
      if (s == 0) throw std::runtime_error("no perfect hash found");
      // Slots are claimed in slot_of only once the whole bucket fits, so a failed seed leaves
      // nothing to undo.
      std::vector<uint32_t> taken;
      bool fits = true;
      for (uint32_t i : in_bucket[b]) {
        uint32_t at = key_hash(files[i].first, s) % slots;
        if (slot_of[at] >= 0 || std::find(taken.begin(), taken.end(), at) != taken.end()) {
          fits = false;
          break;
        }
        taken.push_back(at);
      }
      if (!fits) continue;
      for (size_t k = 0; k < taken.size(); ++k) slot_of[taken[k]] = in_bucket[b][k];
      seed[b] = s;
      break;
    }
  }

  std::vector<std::string> hashes;
  for (const auto& [key, raw] : files)
    if (is_script(key)) hashes.push_back(script_hash(raw));

  // Compression at the highest quality is the slow part: a few threads
  // share the files.
  std::vector<std::string> packed(n);
  std::atomic<size_t> next{0};
  std::exception_ptr failed;
  std::mutex fail_mu;
  auto work = [&] {
    // Each index is handed out once and its thread writes only packed[i], so the results need no
    // lock.
    for (size_t i; (i = next++) < n;) {
      try {
        packed[i] = brotli(files[i].second);
      } catch (...) {
        // An exception leaving a thread would end the program, so it is kept for the caller. If
        // several files fail, the last one recorded is reported.
        std::lock_guard lk(fail_mu);
        failed = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  // hardware_concurrency may return 0, which becomes 1. The calling thread works too, so the pool
  // has one thread fewer.
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  for (size_t t = 1; t < std::min<size_t>(threads, n); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed) std::rethrow_exception(failed);

  // With 8 files, 8 buckets, 11 slots and 2 hashes: (6 + 8 + 55 + 1 + 4) * 4 = 296, the offset of
  // the first key. The single word after the slots stays zero, and readers skip it too.
  const size_t table = (HEADER_WORDS + buckets + 5ull * slots + 1 + 2ull * hashes.size()) * 4;
  std::string blob(table, '\0');
  std::memcpy(blob.data(), "VKUI", 4);
  put32(blob, 4, 1);
  put32(blob, 8, n);
  put32(blob, 12, buckets);
  put32(blob, 16, slots);
  put32(blob, 20, static_cast<uint32_t>(hashes.size()));
  size_t at = HEADER_WORDS * 4;
  for (uint32_t b = 0; b < buckets; ++b, at += 4) put32(blob, at, seed[b]);
  const size_t slot_at = at;
  const size_t hash_at = slot_at + 5ull * slots * 4 + 4;
  // Appending may move the buffer, so positions are kept as offsets and never as pointers.
  auto append = [&](std::string_view bytes) {
    uint32_t off = static_cast<uint32_t>(blob.size());
    blob.append(bytes);
    return off;
  };
  for (uint32_t s = 0; s < slots; ++s) {
    // An unused slot keeps its zeros, and its key length of 0 marks it empty for get and keys.
    if (slot_of[s] < 0) continue;
    const size_t f = static_cast<size_t>(slot_of[s]);
    const auto& [key, raw] = files[f];
    uint32_t koff = append(key);
    uint32_t doff = append(packed[f]);
    size_t e = slot_at + 20ull * s;
    put32(blob, e, koff);
    put32(blob, e + 4, static_cast<uint32_t>(key.size()));
    put32(blob, e + 8, doff);
    put32(blob, e + 12, static_cast<uint32_t>(packed[f].size()));
    put32(blob, e + 16, static_cast<uint32_t>(raw.size()));
  }
  for (size_t i = 0; i < hashes.size(); ++i) {
    uint32_t off = append(hashes[i]);
    put32(blob, hash_at + 8 * i, off);
    put32(blob, hash_at + 8 * i + 4, static_cast<uint32_t>(hashes[i].size()));
  }
  // Offsets only grow, so a final size within 32 bits proves that none of those written above was
  // cut.
  if (blob.size() > 0xffffffffULL) throw std::runtime_error("the interface is too large for one blob");
  return blob;
}

BlobStore::BlobStore(const unsigned char* data, size_t size) : d_(data), n_(size) {
  // The size test comes first because the two after it read the header.
  if (n_ < HEADER_WORDS * 4 || std::memcmp(d_, "VKUI", 4) != 0 || word(4) != 1)
    throw std::runtime_error("not an asset blob");
  entries_ = word(8);
  buckets_ = word(12);
  slots_ = word(16);
  hashes_ = word(20);
  // Counted in 64 bits so that large header counts cannot wrap to a small need. Nonzero buckets
  // and slots keep the modulos in get valid.
  size_t need = (HEADER_WORDS + size_t{buckets_} + 5ull * slots_ + 1 + 2ull * hashes_) * 4;
  if (buckets_ == 0 || slots_ == 0 || need > n_) throw std::runtime_error("asset blob cut short");
}

uint32_t BlobStore::word(size_t at) const {
  if (at + 4 > n_) throw std::runtime_error("asset blob cut short");
  return uint32_t{d_[at]} | uint32_t{d_[at + 1]} << 8 | uint32_t{d_[at + 2]} << 16 | uint32_t{d_[at + 3]} << 24;
}

std::string_view BlobStore::span(uint32_t off, uint32_t len) const {
  if (size_t{off} + len > n_) throw std::runtime_error("asset blob cut short");
  return {reinterpret_cast<const char*>(d_) + off, len};
}

std::optional<std::string> BlobStore::get(const std::string& key) const {
  uint32_t b = key_hash(key, 0) % buckets_;
  // Any key lands on some slot, even one never packed, so the stored key must be compared before
  // the data is used.
  uint32_t s = key_hash(key, word((HEADER_WORDS + b) * 4)) % slots_;
  size_t e = (HEADER_WORDS + size_t{buckets_}) * 4 + 20ull * s;
  uint32_t klen = word(e + 4);
  if (klen == 0 || span(word(e), klen) != key) return std::nullopt;
  std::string_view packed = span(word(e + 8), word(e + 12));
  std::string out(word(e + 16), '\0');
  size_t got = out.size();
  if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &got,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      got != out.size())
    throw std::runtime_error("asset " + key + " does not decompress");
  return out;
}

std::vector<std::string> BlobStore::script_hashes() const {
  std::vector<std::string> out;
  size_t at = (HEADER_WORDS + size_t{buckets_} + 5ull * slots_ + 1) * 4;
  for (uint32_t i = 0; i < hashes_; ++i) out.emplace_back(span(word(at + 8 * i), word(at + 8 * i + 4)));
  return out;
}

std::vector<std::string> BlobStore::keys() const {
  std::vector<std::string> out;
  size_t at = (HEADER_WORDS + size_t{buckets_}) * 4;
  for (uint32_t s = 0; s < slots_; ++s) {
    size_t e = at + 20ull * s;
    if (word(e + 4)) out.emplace_back(span(word(e), word(e + 4)));
  }
  // Slots are in hash order, so sorting gives callers a stable list.
  std::sort(out.begin(), out.end());
  return out;
}

// ---- folder ----

FolderStore::FolderStore(std::string dir) : dir_(std::move(dir)) {}

std::optional<std::string> FolderStore::get(const std::string& key) const {
  // Joining an absolute path would replace dir_, so the leading slash is removed first.
  fs::path rel = fs::path(key).relative_path();
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;  // never leave the folder
  fs::path p = fs::path(dir_) / rel;
  std::error_code ec;
  // A folder is not a match: "/lang" gives nothing here, so lookup goes on to "/lang.html". The
  // error code keeps a missing path from throwing.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> FolderStore::script_hashes() const {
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list instead of an exception.
  for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || !is_script(it->path().string())) continue;
    std::ifstream f(it->path(), std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    out.push_back(script_hash(ss.str()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace shell::store
