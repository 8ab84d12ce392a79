/*
 * Tests the AEAD functions against fixed expected outputs, against each other and with inputs that
 * must fail. The whole-input result of seal() serves as the reference for the piecewise and
 * in-place runs of Sealer, and damaged copies of it are given to open().
 */
#include "core/aead.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace {

std::string hex(std::string_view b) {
  static constexpr char D[] = "0123456789abcdef";
  std::string out;
  // Taken as unsigned char, since a negative char would index before the start of D.
  for (unsigned char c : b) {
    out += D[c >> 4];
    out += D[c & 15];
  }
  return out;
}

TEST(Aead, PublishedVectorsForEachKeyLength) {
  // want is the ciphertext and then the tag in hex: the 3 bytes of "abc" give 6 digits, followed
  // by 32 for the tag.
  struct Case {
    const char* name;
    std::string key, plain, aad, want;
  };
  const std::string zero_nonce(12, '\0');
  const Case cases[] = {
      {"AES-128, one zero block", std::string(16, '\0'), std::string(16, '\0'), "",
       "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"},
      {"AES-256, empty plaintext: the tag alone", std::string(32, '\0'), "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"AES-256, one zero block", std::string(32, '\0'), std::string(16, '\0'), "",
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"AES-192 with associated data", std::string(24, '\0'), "abc", "vekra-file-1",
       "f98547e3d40a4f0ec0945ba435c26632518b2b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sealed = core::aead::seal(c.key, zero_nonce, c.aad, c.plain);
    EXPECT_EQ(hex(sealed), c.want);
    EXPECT_EQ(core::aead::open(c.key, zero_nonce, c.aad, sealed), c.plain);
  }
}

TEST(Aead, PiecesGiveTheWholeCiphertextAndAnyChangeFailsTheTag) {
  const std::string key(32, 'k'), nonce(12, 'n');
  std::string plain;
  // The cast keeps the low byte, so the values wrap: i = 37 gives 259, stored as 3.
  for (int i = 0; i < 1000; ++i) plain += static_cast<char>(i * 7);
  const std::string whole = core::aead::seal(key, nonce, "tag", plain);
  // The cuts lie on and around the 16-byte AES block, where a wrongly carried counter would show;
  // 999 leaves a last piece of one byte.
  for (size_t cut : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{999}}) {
    SCOPED_TRACE(cut);
    core::aead::Sealer s(key, nonce, "tag");
    std::string joined;
    for (size_t at = 0; at < plain.size(); at += cut) joined += s.update(std::string_view(plain).substr(at, cut));
    joined += s.tag();
    EXPECT_EQ(joined, whole);
  }
  {  // In place: out is the input buffer itself.
    core::aead::Sealer s(key, nonce, "tag");
    std::string buf = plain;
    s.update(buf.data(), buf.size(), buf.data());
    EXPECT_EQ(buf + s.tag(), whole);
  }
  // Offsets 0 and 500 fall in the ciphertext; the last one, 1015, falls in the tag.
  for (size_t at : {size_t{0}, size_t{500}, whole.size() - 1}) {
    std::string bad = whole;
    bad[at] ^= 1;
    EXPECT_FALSE(core::aead::open(key, nonce, "tag", bad)) << at;
  }
  EXPECT_FALSE(core::aead::open(key, nonce, "other", whole));
  EXPECT_FALSE(core::aead::open(std::string(32, 'j'), nonce, "tag", whole));
  // One byte shorter than a tag, so it is turned away before any decryption.
  EXPECT_FALSE(core::aead::open(key, nonce, "tag", whole.substr(0, 15)));
}

TEST(Aead, KeysAndNoncesOfOtherLengthsAreRefused) {
  for (size_t n : {size_t{0}, size_t{15}, size_t{31}, size_t{33}})
    EXPECT_THROW(core::aead::seal(std::string(n, 'k'), std::string(12, 'n'), "", "x"), core::Error) << n;
  EXPECT_THROW(core::aead::seal(std::string(32, 'k'), std::string(11, 'n'), "", "x"), core::Error);
  // The sealed text has 20 bytes on purpose: under 16, open() would return nullopt before it
  // looked at the key.
  EXPECT_THROW(core::aead::open(std::string(20, 'k'), std::string(12, 'n'), "", std::string(20, 'x')), core::Error);
  EXPECT_EQ(core::aead::fresh_nonce().size(), 12u);
  // Two draws of 12 random bytes are equal with a chance of 1 in 2^96, so this does not fail by
  // accident in practice.
  EXPECT_NE(core::aead::fresh_nonce(), core::aead::fresh_nonce());
}

}  // namespace
