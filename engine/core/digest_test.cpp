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

TEST(Digest, Sha256InPiecesEqualsTheWhole) {
  const std::string text(100000, 'x');
  core::digest::Sha256 h;
  for (size_t at = 0; at < text.size(); at += 777) h.update(std::string_view(text).substr(at, 777));
  EXPECT_EQ(h.hex(), core::digest::sha256_hex(text));
}
