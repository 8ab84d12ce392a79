/*
 * Seals and opens blobs in memory to pin down their layout: a 12-byte nonce, the ciphertext, then
 * a 16-byte GCM tag. Most cases pass a gzip stream through lock and try unlock with the right or a
 * wrong key. Where a test has to choose the associated data, seal builds the blob with OpenSSL
 * directly, and unlock must accept or refuse it. The last test covers the identifiers, which need
 * no blob.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/base64.h"
#include "core/gzip.h"
#include "vekra_pack/vekra_pack.h"

namespace {

using vekra_pack::lock;
using vekra_pack::unlock;

// A blob sealed the way lock does, under any associated data (none: no
// associated data at all), with a fixed key and nonce.
std::string seal(std::string_view plain, std::optional<std::string_view> aad, const std::string& key) {
  const std::string nonce(12, '\x07');
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  // A null output pointer hands the bytes over as associated data: the tag covers them, but they
  // are not stored in the blob. This has to come before any plaintext.
  if (aad) EVP_EncryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>(aad->data()), aad->size());
  std::string out(plain.size() + 16, '\0');
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  // GCM has no bytes left to write here, but the tag can only be fetched after this call.
  EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
  EVP_CIPHER_CTX_free(c);
  return nonce + out;
}

TEST(Blob, OpensIntoThePlainBytesAndNeverTwiceTheSame) {
  const std::string json = R"({"format":"vekra-mirror-1","pages":[]})";
  const std::string gz = core::gzip::gzip(json);
  auto a = lock(gz), b = lock(gz);
  EXPECT_EQ(unlock(a.key, a.blob), json);
  EXPECT_EQ(a.key.size(), 32u);
  // 28 is the 12-byte nonce plus the 16-byte tag; GCM ciphertext is as long as its plaintext.
  EXPECT_EQ(a.blob.size(), gz.size() + 28);
  EXPECT_EQ(b.blob.size(), a.blob.size());
  EXPECT_NE(a.key, b.key);
  EXPECT_NE(a.blob.substr(0, 12), b.blob.substr(0, 12));
  EXPECT_THROW(unlock(b.key, a.blob), core::Error);
  // The empty byte string seals too; what it opens into is no gzip stream.
  EXPECT_EQ(lock("").blob.size(), 28u);
}

TEST(Blob, AnyChangedBitAndAnyWrongFormOfTheKeyFail) {
  const std::string gz = core::gzip::gzip("payload of some length, long enough for several blocks of the cipher");
  auto l = lock(gz);
  // Steps of 7 reach the nonce (bytes 0 and 7), the ciphertext and the 16-byte tag, and the
  // flipped bit varies too: bit 0, then 7, then 6.
  for (size_t byte = 0; byte < l.blob.size(); byte += 7) {
    std::string bad = l.blob;
    bad[byte] = static_cast<char>(bad[byte] ^ (1 << (byte % 8)));
    EXPECT_THROW(unlock(l.key, bad), core::Error) << "bit flipped in byte " << byte;
  }
  // One byte too short to hold even a nonce and a tag.
  EXPECT_THROW(unlock(l.key, l.blob.substr(0, 27)), core::Error);
  EXPECT_THROW(unlock(l.key, ""), core::Error);
  // 32 bytes make 43 base64 characters without padding. unlock wants the raw bytes, so the text
  // form must fail.
  const std::string text = core::base64::encode(l.key, core::base64::Alphabet::url, false);
  ASSERT_EQ(text.size(), 43u);
  EXPECT_THROW(unlock(text, l.blob), core::Error);
  EXPECT_THROW(unlock(l.key.substr(0, 16), l.blob), core::Error);
}

TEST(Blob, TheFormerTagStillOpensAndNoOtherDoes) {
  const std::string key(32, '\x2a');
  const std::string json = "{\"old\":true}";
  const std::string gz = core::gzip::gzip(json);
  EXPECT_EQ(unlock(key, seal(gz, vekra_pack::LEGACY_FORMAT, key)), json);
  EXPECT_EQ(unlock(key, seal(gz, vekra_pack::FORMAT, key)), json);
  EXPECT_THROW(unlock(key, seal(gz, std::string_view("other-mirror-1"), key)), core::Error);
  EXPECT_THROW(unlock(key, seal(gz, std::nullopt, key)), core::Error);
  // A verified plaintext that is no gzip stream is no pack either.
  EXPECT_THROW(unlock(key, seal(json, vekra_pack::FORMAT, key)), core::Error);
}

TEST(Blob, IdentifiersAreStablePerAccountAndCrawl) {
  const std::string id = vekra_pack::blob_id("test", "20240607-1403-shop.test");
  EXPECT_EQ(id.size(), 20u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(vekra_pack::blob_id("test", "20240607-1403-shop.test"), id);
  EXPECT_NE(vekra_pack::blob_id("app", "20240607-1403-shop.test"), id);
  // The order of the two arguments counts.
  EXPECT_NE(vekra_pack::blob_id("20240607-1403-shop.test", "test"), id);
  // SHA-256 of "test:abc" begins with these digits.
  EXPECT_EQ(vekra_pack::blob_id("test", "abc"), "df22f3d63722e9e70996");
}

}  // namespace
