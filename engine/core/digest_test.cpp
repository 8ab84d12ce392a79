#include "core/digest.h"

#include <gtest/gtest.h>

#include "core/base64.h"

TEST(Digest, Sha256OfKnownTexts) {
  EXPECT_EQ(core::base64::encode(core::digest::sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(core::base64::encode(core::digest::sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}
