/*
 * Checks encoding and the three decoders against fixed pairs of bytes and text. The same malformed
 * texts go to the lenient and the strict reader, which part only over characters outside the
 * alphabet: one skips them, the other refuses.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace b64 = core::base64;
using namespace std::string_literals;

TEST(Base64, EncodesBothAlphabetsWithAndWithoutPadding) {
  struct Case {
    std::string in, standard, url_unpadded;
  };
  // The s suffix keeps the zero bytes, which a plain literal would end at. FB FF BF splits into
  // 62, 63, 62, 63, the two values on which the alphabets differ.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"user:p\xC3\xA4ss", "dXNlcjpww6Rzcw==", "dXNlcjpww6Rzcw"},
      {"\xFB\xFF\xBF"s, "+/+/", "-_-_"},
      {"\0\0\0"s, "AAAA", "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b64::encode(c.in), c.standard) << c.standard;
    EXPECT_EQ(b64::encode(c.in, b64::Alphabet::url, false), c.url_unpadded) << c.standard;
    EXPECT_EQ(b64::decode(c.standard), c.in) << c.standard;
    // decode_url() wants whole groups of four, so "Zg" becomes "Zg==" first.
    std::string padded = c.url_unpadded;
    while (padded.size() % 4) padded += '=';
    EXPECT_EQ(b64::decode_url(padded), c.in) << padded;
  }
  EXPECT_FALSE(b64::decode_url("+/+/"));  // the standard alphabet's own letters
  EXPECT_EQ(b64::encode("fo", b64::Alphabet::url, true), "Zm8=");
}

TEST(Base64, DecodeSkipsNoiseAndInsistsOnPadding) {
  EXPECT_EQ(b64::decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(b64::decode(" Zm 8= "), "fo");
  EXPECT_EQ(b64::decode("Zm-8="), "fo");  // "-" is outside the standard alphabet: skipped
  // Wrong lengths, too much padding, and padding before the end.
  for (const char* bad : {"Zg", "Zm8", "Z===", "Zg=a", "Zg==Zg==", "=Zg=", "A"})
    EXPECT_FALSE(b64::decode(bad)) << bad;
}

TEST(Base64, StrictDecodeRefusesWhatTheLenientOneSkips) {
  struct Case {
    const char* text;
    // An empty text decodes to an empty string, which differs from nullopt.
    std::optional<std::string> want;
  } cases[] = {
      {"Zm9vYmFy", "foobar"}, {"Zm8=", "fo"}, {"Zg==", "f"}, {"", ""},
      {"Zm9v\r\nYmFy", std::nullopt},  // a line break is no base64 character
      {" Zm8=", std::nullopt},          {"Zm-8", std::nullopt}, {"Zm8", std::nullopt},
      {"Zg=a", std::nullopt},           {"Z===", std::nullopt}, {"Zg==Zg==", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(b64::decode_strict(c.text), c.want);
  }
}
