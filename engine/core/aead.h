// AES-GCM authenticated encryption (OpenSSL), whole or piece by piece.
//
//   seal(key, nonce, aad, plain)   ciphertext followed by the 16-byte tag
//   open(key, nonce, aad, sealed)  the plaintext, or nullopt when the tag
//                                  does not verify (wrong key, nonce, aad,
//                                  or any changed byte)
//   Sealer                         the same encryption over input given in
//                                  pieces: update() gives each piece's
//                                  ciphertext (as long as the piece), tag()
//                                  the tag after the last
//   fresh_nonce()                  12 bytes from the system's random source
//
// The key is 16, 24 or 32 bytes (AES-128, -192, -256); the nonce is 12
// bytes. Any other length throws core::Error kind "ValueError"; a failure
// inside the library throws kind "CryptoError". The ciphertext of a whole
// input and the ciphertexts of its pieces joined are the same bytes however
// the input is cut.
//
// Thread-safety: the free functions are pure; one Sealer belongs to one
// thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core::aead {

inline constexpr std::size_t NONCE = 12;
inline constexpr std::size_t TAG = 16;

std::string fresh_nonce();
std::string seal(std::string_view key, std::string_view nonce, std::string_view aad, std::string_view plain);
std::optional<std::string> open(std::string_view key, std::string_view nonce, std::string_view aad,
                                std::string_view sealed);

class Sealer {
 public:
  Sealer(std::string_view key, std::string_view nonce, std::string_view aad);
  ~Sealer();
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;
  // Encrypts n bytes of in into out (n bytes; out may be in itself).
  void update(const char* in, std::size_t n, char* out);
  std::string update(std::string_view in);
  // Ends the encryption and returns the tag; the sealer is done.
  std::string tag();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace core::aead
