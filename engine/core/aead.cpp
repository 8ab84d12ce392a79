/*
 * Encrypts and decrypts with AES-GCM through OpenSSL's EVP interface. Both directions begin in
 * started(), which checks the key and nonce lengths and feeds the associated data, so what follows
 * deals with the text and the tag only. Sealing runs through a Sealer, whose tag() ends it, and
 * seal() is one Sealer used for a single input. open() has its own decrypting loop and hands out
 * the plaintext only after the tag has verified.
 */
#include "core/aead.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/errors.h"
#include "core/random.h"

namespace core::aead {

namespace {

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// EVP works on unsigned char and the callers hold char; the bytes are reinterpreted in place, not
// copied.
const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* u(char* p) { return reinterpret_cast<unsigned char*>(p); }

// The key length alone picks the cipher: 24 bytes give AES-192, and 20 bytes throw.
const EVP_CIPHER* cipher_for(std::string_view key) {
  switch (key.size()) {
    case 16:
      return EVP_aes_128_gcm();
    case 24:
      return EVP_aes_192_gcm();
    case 32:
      return EVP_aes_256_gcm();
    default:
      throw core::Error("ValueError", "an AES-GCM key is 16, 24 or 32 bytes, not " + std::to_string(key.size()));
  }
}

// EVP takes the key and nonce as bare pointers without a length, so a shorter string would be read
// past its end.
void check_nonce(std::string_view nonce) {
  if (nonce.size() != NONCE)
    throw core::Error("ValueError", "an AES-GCM nonce here is 12 bytes, not " + std::to_string(nonce.size()));
}

// EVP lengths are ints: long inputs go through in slices of this size.
constexpr std::size_t SLICE = std::size_t{1} << 30;

// A context started for encryption (true) or decryption with key, nonce
// and associated data; nullptr-free or throws.
Ctx started(bool encrypt, std::string_view key, std::string_view nonce, std::string_view aad) {
  const EVP_CIPHER* c = cipher_for(key);
  check_nonce(nonce);
  Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw core::Error("CryptoError", "the cipher could not be set up");
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  int n = 0;
  // The order matters: first the cipher, then the nonce length, and only then the key and the
  // nonce that is read by that length.
  if (init(ctx.get(), c, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE), nullptr) != 1 ||
      init(ctx.get(), nullptr, nullptr, u(key.data()), u(nonce.data())) != 1)
    throw core::Error("CryptoError", "the cipher could not be started");
  // Associated data has to go in before any text. When it is empty the loop makes no call at all.
  for (std::size_t done = 0; done < aad.size();) {
    const std::size_t k = std::min(SLICE, aad.size() - done);
    auto upd = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    // The null output pointer is what marks these bytes as associated data: they count towards the
    // tag but give no ciphertext.
    if (upd(ctx.get(), nullptr, &n, u(aad.data() + done), static_cast<int>(k)) != 1)
      throw core::Error("CryptoError", "the cipher refused the associated data");
    done += k;
  }
  return ctx;
}

}  // namespace

std::string fresh_nonce() { return core::random::bytes(NONCE); }

struct Sealer::State {
  // A unique_ptr with a function pointer as deleter has no default constructor, so the empty
  // context names its deleter here.
  Ctx ctx{nullptr, &EVP_CIPHER_CTX_free};
  bool done = false;
};

Sealer::Sealer(std::string_view key, std::string_view nonce, std::string_view aad) : s_(std::make_unique<State>()) {
  s_->ctx = started(true, key, nonce, aad);
}

// Defined here because State is complete only in this file, and unique_ptr needs the complete type
// to delete it.
Sealer::~Sealer() = default;

void Sealer::update(const char* in, std::size_t n, char* out) {
  if (s_->done) throw core::Error("CryptoError", "the sealer has already given its tag");
  // An input of 2.5 GiB takes three rounds: 1 GiB, 1 GiB and 0.5 GiB.
  for (std::size_t done = 0; done < n;) {
    const std::size_t k = std::min(SLICE, n - done);
    int w = 0;
    if (EVP_EncryptUpdate(s_->ctx.get(), u(out + done), &w, u(in + done), static_cast<int>(k)) != 1)
      throw core::Error("CryptoError", "the cipher failed");
    done += static_cast<std::size_t>(w);  // GCM is a stream mode: all of a slice comes out at once
  }
}

std::string Sealer::update(std::string_view in) {
  std::string out(in.size(), '\0');
  update(in.data(), in.size(), out.data());
  return out;
}

std::string Sealer::tag() {
  if (s_->done) throw core::Error("CryptoError", "the sealer has already given its tag");
  // Set before the library is called, so a sealer whose finish fails is spent too and refuses
  // further calls.
  s_->done = true;
  unsigned char rest[32];
  int n = 0;
  std::string t(TAG, '\0');
  // The tag can be read only after the final call. GCM holds back no partial block, so rest just
  // gives that call a place to write.
  if (EVP_EncryptFinal_ex(s_->ctx.get(), rest, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(s_->ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG), t.data()) != 1)
    throw core::Error("CryptoError", "the cipher could not finish");
  return t;
}

std::string seal(std::string_view key, std::string_view nonce, std::string_view aad, std::string_view plain) {
  Sealer s(key, nonce, aad);
  // Room for both parts: 3 bytes of plaintext give 19 bytes, with the tag copied in at offset 3.
  std::string out(plain.size() + TAG, '\0');
  s.update(plain.data(), plain.size(), out.data());
  const std::string t = s.tag();
  std::copy(t.begin(), t.end(), out.begin() + static_cast<std::ptrdiff_t>(plain.size()));
  return out;
}

std::optional<std::string> open(std::string_view key, std::string_view nonce, std::string_view aad,
                                std::string_view sealed) {
  // Tested before the key and nonce, so an input this short gives nullopt even where their lengths
  // would otherwise throw.
  if (sealed.size() < TAG) return std::nullopt;
  Ctx ctx = started(false, key, nonce, aad);
  // A sealed text of exactly 16 bytes has an empty body, and the tag alone decides.
  const std::string_view body = sealed.substr(0, sealed.size() - TAG);
  std::string tag(sealed.substr(sealed.size() - TAG));
  std::string out(body.size(), '\0');
  for (std::size_t done = 0; done < body.size();) {
    const std::size_t k = std::min(SLICE, body.size() - done);
    int w = 0;
    if (EVP_DecryptUpdate(ctx.get(), u(out.data() + done), &w, u(body.data() + done), static_cast<int>(k)) != 1)
      return std::nullopt;
    done += static_cast<std::size_t>(w);
  }
  // The expected tag must be set before the final call, which compares it with the computed one.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG), tag.data()) != 1) return std::nullopt;
  unsigned char rest[32];
  int n = 0;
  // Until this succeeds, out holds unverified plaintext; on failure it is dropped and the caller
  // sees none of it.
  if (EVP_DecryptFinal_ex(ctx.get(), rest, &n) != 1) return std::nullopt;
  return out;
}

}  // namespace core::aead
