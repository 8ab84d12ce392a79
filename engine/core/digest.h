// Message digests of byte strings.
//
//   sha256(bytes)      the 32-byte SHA-256 digest, as raw bytes
//   sha256_hex(bytes)  the same as 64 lower-case hexadecimal digits
//   Sha256             the same over bytes given in pieces
//   hmac_sha256(key, message)      the 32-byte HMAC-SHA-256, as raw bytes
//   hmac_sha256_hex(key, message)  the same as 64 lower-case hexadecimal digits
//
// Thread-safe (pure).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace core::digest {

std::string sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
std::string hmac_sha256(std::string_view key, std::string_view message);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// A running SHA-256: update with each piece, then hex() once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string hex();

 private:
  void* ctx_;
};

}  // namespace core::digest
