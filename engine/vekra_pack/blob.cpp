// The encrypted blob: AES-256-GCM under a fresh key, with the format tag as
// associated data; the blob identifier.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/digest.h"
#include "core/errors.h"
#include "core/gzip.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_pack {

namespace {

// Encrypts gzip data into a self-contained blob, opens such blobs again and derives blob names.
// The blob is laid out as a 12-byte nonce, the ciphertext and a 16-byte tag, so it is 28 bytes
// longer than its input; lock writes this layout and open_with cuts it apart. The key is not in
// the blob: lock returns it beside the blob, and unlock needs it back. The format tag is
// authenticated but not stored, so both sides must supply the same one.
constexpr size_t KEY = 32, NONCE = 12, TAG = 16;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The smart pointer frees the context on every way out, including the throws and early returns of
// its users.
Ctx new_ctx() {
  Ctx c(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!c) throw core::Error("CryptoError", "the cipher could not be set up");
  return c;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  // A failure throws, since going on would leave the zero-filled string in use as key or nonce.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw core::Error("CryptoError", "the system's random source gave no bytes");
  return out;
}

// EVP lengths are ints: large inputs go through in pieces.
constexpr size_t PIECE = size_t{1} << 30;

// The GCM plaintext of a blob, or nullopt when the tag does not verify.
std::optional<std::string> open_with(std::string_view key, std::string_view blob, std::string_view aad) {
  // Checked before the cuts below: with fewer than 28 bytes the body length would wrap around.
  if (key.size() != KEY || blob.size() < NONCE + TAG) return std::nullopt;
  const std::string_view nonce = blob.substr(0, NONCE);
  const std::string_view body = blob.substr(NONCE, blob.size() - NONCE - TAG);
  std::string tag(blob.substr(blob.size() - TAG));
  Ctx c = new_ctx();
  int n = 0;
  // The order is fixed: cipher first, then the nonce length, then key and nonce, then the
  // associated data, which is marked by a null output pointer.
  if (EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(c.get(), nullptr, &n, bytes(aad), static_cast<int>(aad.size())) != 1)
    return std::nullopt;
  std::string out(body.size(), '\0');
  size_t done = 0;
  while (done < body.size()) {
    // A body of 2.5 GiB takes three rounds: two of 1 GiB and one of half that.
    const size_t k = std::min(PIECE, body.size() - done);
    if (EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(out.data()) + done, &n, bytes(body) + done,
                          static_cast<int>(k)) != 1)
      return std::nullopt;
    done += static_cast<size_t>(n);
  }
  // The expected tag has to be set before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, TAG, tag.data()) != 1) return std::nullopt;
  unsigned char last[16];
  // Until this succeeds the bytes in out are unverified, so a failure returns nothing of them.
  if (EVP_DecryptFinal_ex(c.get(), last, &n) != 1) return std::nullopt;
  return out;
}

}  // namespace

// Each call draws a new key and nonce, so locking the same data twice gives different blobs.
Locked lock(std::string_view gz) {
  Locked r;
  r.key = random_bytes(KEY);
  const std::string nonce = random_bytes(NONCE);
  Ctx c = new_ctx();
  int n = 0;
  if (EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.get(), nullptr, nullptr, bytes(r.key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(c.get(), nullptr, &n, bytes(FORMAT), static_cast<int>(FORMAT.size())) != 1)
    throw core::Error("CryptoError", "the cipher could not be started");
  // Sized once in full, so that the cipher can write in place and the tag lands right behind the
  // ciphertext.
  r.blob.resize(NONCE + gz.size() + TAG);
  std::copy(nonce.begin(), nonce.end(), r.blob.begin());
  auto* out = reinterpret_cast<unsigned char*>(r.blob.data()) + NONCE;
  size_t done = 0;
  while (done < gz.size()) {
    const size_t k = std::min(PIECE, gz.size() - done);
    if (EVP_EncryptUpdate(c.get(), out + done, &n, bytes(gz) + done, static_cast<int>(k)) != 1)
      throw core::Error("CryptoError", "the cipher failed");
    done += static_cast<size_t>(n);
  }
  if (EVP_EncryptFinal_ex(c.get(), out + done, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, TAG, out + gz.size()) != 1)
    throw core::Error("CryptoError", "the cipher could not finish");
  return r;
}

std::string unlock(std::string_view key, std::string_view blob) {
  std::string why;
  // Tries the current format tag first and then the legacy one; the first that both authenticates
  // and unzips returns.
  for (std::string_view tag : {FORMAT, LEGACY_FORMAT}) {
    auto plain = open_with(key, blob, tag);
    if (!plain) {
      why = "the blob does not open with this key (authentication failed)";
      continue;
    }
    try {
      return core::gzip::gunzip(*plain);
    } catch (const core::Error& e) {
      why = std::string("the blob opened but holds no gzip stream: ") + e.what();
    }
  }
  throw core::Error("InvalidTag", why);
}

// The same account and crawl always give the same name: the first 10 bytes of the SHA-256 of
// "account:crawl", written as 20 lower-case hex digits.
std::string blob_id(std::string_view account, std::string_view crawl_id) {
  std::string text(account);
  text += ':';
  text += crawl_id;
  const std::string digest = core::digest::sha256(text);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 10; ++i) {
    // The cast is needed because char may be signed, and a negative value would index outside HEX;
    // a byte of 0xAF gives "af".
    const auto b = static_cast<unsigned char>(digest[i]);
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

}  // namespace vekra_pack
