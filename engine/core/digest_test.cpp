/*
 * Checks the one-shot, piecewise and keyed digests: the first and last against fixed values, the
 * piecewise one against the one-shot. Raw digests are compared as base64 or by length, since they
 * hold arbitrary bytes; the others as hexadecimal text.
 */
#include "core/digest.h"

#include <gtest/gtest.h>

#include "core/base64.h"

TEST(Digest, Sha256OfKnownTexts) {
  EXPECT_EQ(core::base64::encode(core::digest::sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(core::base64::encode(core::digest::sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(Digest, Sha256InHexDigits) {
  EXPECT_EQ(core::digest::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// 777 is no multiple of SHA-256's 64-byte block, so pieces straddle block edges. 100000 bytes make
// 128 full pieces and a last one of 544, which substr cuts to what is left.
TEST(Digest, Sha256InPiecesEqualsTheWhole) {
  const std::string text(100000, 'x');
  core::digest::Sha256 h;
  for (size_t at = 0; at < text.size(); at += 777) h.update(std::string_view(text).substr(at, 777));
  EXPECT_EQ(h.hex(), core::digest::sha256_hex(text));
}

// RFC 4231 cases 1, 2, 6 (a key longer than the block) and 7, plus an empty key and message.
TEST(Digest, HmacSha256OfKnownVectors) {
  struct Case {
    const char* name;
    std::string key, message, hex;
  };
  const Case cases[] = {
      {"rfc4231 case 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"rfc4231 case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"rfc4231 case 6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"rfc4231 case 7", std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"empty key and message", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::digest::hmac_sha256_hex(c.key, c.message), c.hex);
    // The raw form holds one byte for every two digits compared above, so 64 digits go with 32
    // bytes, whatever the key's length.
    EXPECT_EQ(core::digest::hmac_sha256(c.key, c.message).size(), 32u);
  }
}
