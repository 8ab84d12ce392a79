// The asset store: the web interface's files, Brotli-compressed inside the
// program in one blob with a perfect-hash table, or (for tests) a folder on
// disk answered with the same lookup.
//
// Blob layout (little-endian 32-bit words, offsets from the blob's start):
//   "VKUI", version 1, entries, buckets, slots, hashes
//   seed[buckets]
//   slot[slots]: key offset, key length (0: empty), data offset, data length, size
//   hash[hashes]: offset, length    (the script files' policy sources)
//   then the keys, the hash texts and the compressed data
// A key's bucket is hash(key, 0) % buckets; its slot hash(key, seed) % slots.
//
// Thread-safe once built (read-only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::store {

uint32_t key_hash(std::string_view key, uint32_t seed);

// "'sha256-" + base64(SHA-256 of the bytes with CR LF turned into LF) + "'".
std::string script_hash(std::string_view bytes);

// Content type from the leading bytes (PNG, WOFF2), else the last extension.
std::string content_type(std::string_view key, std::string_view bytes);

// Steps 1 and 2 of the lookup: the path without one trailing slash,
// percent-decoded (bad UTF-8 becomes U+FFFD), empty -> "index.html",
// otherwise without its leading slash.
std::string request_path(std::string_view url_path);

struct Asset {
  std::string key;  // the entry that answered
  std::string bytes;
  std::string type;
};

class Store {
 public:
  virtual ~Store() = default;
  // The decompressed bytes of an exact key ("/index.html"), or nothing.
  virtual std::optional<std::string> get(const std::string& key) const = 0;
  virtual std::vector<std::string> script_hashes() const = 0;
  // The whole lookup: exact key, then ".html", then "/index.html", then the
  // main page.
  std::optional<Asset> lookup(std::string_view url_path) const;
};

class BlobStore : public Store {
 public:
  // The blob must outlive the store. Throws std::runtime_error on a bad blob.
  BlobStore(const unsigned char* data, size_t size);
  std::optional<std::string> get(const std::string& key) const override;
  std::vector<std::string> script_hashes() const override;
  std::vector<std::string> keys() const;

 private:
  uint32_t word(size_t at) const;
  std::string_view span(uint32_t off, uint32_t len) const;
  const unsigned char* d_;
  size_t n_;
  uint32_t entries_ = 0, buckets_ = 0, slots_ = 0, hashes_ = 0;
};

class FolderStore : public Store {
 public:
  explicit FolderStore(std::string dir);
  std::optional<std::string> get(const std::string& key) const override;
  std::vector<std::string> script_hashes() const override;

 private:
  std::string dir_;
};

// Builds a blob from (key, raw bytes) pairs: compresses, hashes the scripts,
// lays out the perfect-hash table.
std::string build_blob(const std::vector<std::pair<std::string, std::string>>& files);

// The store linked into the program (empty blob: none).
const Store* embedded();

}  // namespace shell::store
