/*
 * Computes SHA-256 and HMAC-SHA-256 through OpenSSL, in one call or over pieces fed to a running
 * context. The raw digest is made first, and the hexadecimal forms only spell it out through one
 * shared helper. A step that OpenSSL reports as failed becomes a std::runtime_error, so no
 * half-filled buffer is returned as a digest.
 */
#include "core/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace core::digest {

std::string sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
  return std::string(reinterpret_cast<const char*>(md), len);
}

namespace {

// Two digits per byte, high half first: 0xba gives 'b' (11), then 'a' (10). Reading each byte as
// unsigned char keeps bytes of 0x80 and up from giving a negative index.
std::string hex(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return hex(sha256(bytes)); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC() with a null key pointer and zero length is valid, but some builds refuse a null pointer.
  static const unsigned char EMPTY = 0;
  const void* k = key.empty() ? &EMPTY : static_cast<const void*>(key.data());
  const unsigned char* m = message.empty() ? &EMPTY : reinterpret_cast<const unsigned char*>(message.data());
  if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), m, message.size(), md, &len))
    throw std::runtime_error("hmac-sha256 failed");
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) { return hex(hmac_sha256(key, message)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("sha256 failed");
}

// Finalising ends the running hash, so neither update nor a second hex() may follow. The digest::
// prefix below is needed because this method's own name hides the helper.
std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), md, &len) != 1) throw std::runtime_error("sha256 failed");
  return digest::hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace core::digest
