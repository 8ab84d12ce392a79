/*
 * Runs tables of byte strings through html_encoding, find_codec, decode_text and decode_strict and
 * compares the answers with fixed names and UTF-8 text. The first table checks which rule picks an
 * encoding, mostly by giving a body on which a later rule would answer differently. The second
 * takes each label through lookup, header detection and decoding, so a codec entry is checked from
 * label to text. The remaining tests set the two decoders apart: one replaces bad bytes with
 * U+FFFD, the other refuses the whole input. The tests share no state and can run in any order.
 */
#include "core/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"

using core::charset::decode_text;
using core::charset::find_codec;
using core::charset::html_encoding;

namespace {

struct EncodingCase {
  const char* what;
  // A plain literal converted to std::string ends at its first NUL, so a body that must keep NUL
  // bytes needs the constructor with an explicit length.
  std::string body;
  std::string content_type;
  std::string expected;
};

}  // namespace

TEST(HtmlEncoding, RulesInOrder) {
  // 0xE9 opens a three-byte sequence in UTF-8 and '<' cannot continue it, so this body fails the
  // UTF-8 check and falls to cp1252 unless an earlier rule answers.
  const std::string latin = "<p>caf\xE9</p>";
  const std::string utf8 = "<p>caf\xC3\xA9</p>";
  // 0xC3 sits at offset 65,535, the last byte examined, and 0xA9 falls outside. The answer stays
  // "utf-8" only because a sequence cut at that end is allowed.
  const std::string big_ok = std::string(65535, 'a') + "\xC3\xA9";  // cut after its first byte
  // The bad byte is at offset 65,536, the first one not examined, so "utf-8" is expected although
  // the body as a whole is malformed.
  const std::string late_bad = std::string(65536, 'a') + "\xE9";
  // The padding in the meta rows is exact. With 1010 blanks, the 14 characters of "<meta charset="
  // end at byte 1024 and leave no label; with 1016, the head ends in "<meta ch". The Latin body
  // after them makes the fallback cp1252, so neither euc_jp nor "utf-8" can pass by accident.
  const EncodingCase cases[] = {
      {"utf-8 mark", "\xEF\xBB\xBF" + latin, "text/html; charset=cp1252", "utf-8"},
      {"utf-16-le mark", "\xFF\xFE<\0p\0", "text/html; charset=utf-8", "utf-16-le"},
      {"utf-16-be mark", std::string("\xFE\xFF\0<", 4), "", "utf-16-be"},
      {"content type", utf8, "text/html; charset=ISO-8859-1", "iso-8859-1"},
      {"content type quoted", utf8, "text/html;charset=\"Windows-1251\"", "cp1251"},
      {"content type spaced", utf8, "text/html ; Charset = shift_jis ", "shift_jis"},
      {"content type over meta", "<meta charset=koi8-r>", "text/html; charset=latin1", "iso-8859-1"},
      {"unknown content type label passed over", "<meta charset=koi8-r>", "text/html; charset=bogus", "koi8-r"},
      {"empty content type label passed over", latin, "text/html; charset=", "cp1252"},
      {"meta charset", "<html><head><meta charset=\"windows-1252\">" + utf8, "", "cp1252"},
      {"meta http-equiv", "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; CHARSET=EUC-JP'>", "text/html",
       "euc_jp"},
      {"meta utf-16 without mark", "<meta charset=utf-16>" + latin, "", "utf-8"},
      {"meta utf-16le without mark", "<meta charset='UTF-16LE'>", "", "utf-8"},
      {"meta past 1024 bytes", std::string(1024, ' ') + "<meta charset=koi8-r>" + latin, "", "cp1252"},
      {"the second meta declares, after stray '<'",
       "<p>a < b <<meta name=x>< meta charset=koi8-r><META Content='text/html; ChArSeT=EUC-JP'>" + latin, "", "euc_jp"},
      {"meta whose label the 1024-byte head cuts off", std::string(1010, ' ') + "<meta charset=euc-jp>" + latin, "",
       "cp1252"},
      {"meta whose name the head cuts", std::string(1016, ' ') + "<meta charset=euc-jp>" + latin, "", "cp1252"},
      {"unknown meta label passed over", "<meta charset=x-bogus>" + utf8, "", "utf-8"},
      {"valid utf-8", utf8, "text/html", "utf-8"},
      {"ascii only", "<p>plain</p>", "", "utf-8"},
      {"empty body", "", "", "utf-8"},
      {"sequence cut at 65,536 bytes", big_ok, "", "utf-8"},
      {"bad byte past 65,536 bytes", late_bad, "", "utf-8"},
      {"bad byte", latin, "", "cp1252"},
      {"surrogate is not utf-8", "<p>\xED\xA0\x80</p>", "", "cp1252"},
      {"overlong is not utf-8", "<p>\xC0\xAF</p>", "", "cp1252"},
      {"cut sequence before the end",
       "a\xC3"
       "b",
       "", "cp1252"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(html_encoding(c.body, c.content_type), c.expected) << c.what;
  }
}

// Every codec name html_encoding can answer, each reached through one of its
// labels, with a decoding of its own.
TEST(HtmlEncoding, EveryCodecOfTheTable) {
  struct Row {
    const char* label;
    const char* name;
    std::string bytes;
    const char* text;
  };
  // Rows with NUL bytes state their length. The "utf-16" and "utf-32" rows carry no mark and
  // expect little-endian reading: E9 00 gives U+00E9, which is C3 A9 in UTF-8.
  const Row rows[] = {
      {"UTF8", "utf-8", "\xC3\xA9", "\xC3\xA9"},
      {"utf_16", "utf-16", std::string("\xE9\0", 2), "\xC3\xA9"},
      {"UTF-16LE", "utf-16-le", std::string("\xE9\0", 2), "\xC3\xA9"},
      {"utf-16be", "utf-16-be", std::string("\0\xE9", 2), "\xC3\xA9"},
      {"utf32", "utf-32", std::string("\xE9\0\0\0", 4), "\xC3\xA9"},
      {"UTF-32LE", "utf-32-le", std::string("\xE9\0\0\0", 4), "\xC3\xA9"},
      {"utf-32be", "utf-32-be", std::string("\0\0\0\xE9", 4), "\xC3\xA9"},
      {"US-ASCII", "ascii", "a\xE9", "a\xEF\xBF\xBD"},
      {"Latin-1", "iso-8859-1", "\xE9", "\xC3\xA9"},
      {"latin2", "iso-8859-2", "\xB1", "\xC4\x85"},
      {"ISO_8859-3", "iso-8859-3", "\xB1", "\xC4\xA7"},
      {"iso8859-4", "iso-8859-4", "\xB1", "\xC4\x85"},
      {"cyrillic", "iso-8859-5", "\xD0", "\xD0\xB0"},
      {"arabic", "iso-8859-6", "\xC7", "\xD8\xA7"},
      {"greek", "iso-8859-7", "\xE1", "\xCE\xB1"},
      {"ISO-8859-8-I", "iso-8859-8", "\xE0", "\xD7\x90"},
      {"latin5", "iso-8859-9", "\xFD", "\xC4\xB1"},
      {"latin6", "iso-8859-10", "\xB1", "\xC4\x85"},
      {"thai", "iso-8859-11", "\xA1", "\xE0\xB8\x81"},
      {"latin7", "iso-8859-13", "\xE0", "\xC4\x85"},
      {"latin8", "iso-8859-14", "\xA1", "\xE1\xB8\x82"},
      {"latin-9", "iso-8859-15", "\xA4", "\xE2\x82\xAC"},
      {"windows-1250", "cp1250", "\xB9", "\xC4\x85"},
      {"x-cp1251", "cp1251", "\xE0", "\xD0\xB0"},
      {"Windows-1252", "cp1252", "\x80", "\xE2\x82\xAC"},
      {"windows-1253", "cp1253", "\xE1", "\xCE\xB1"},
      {"windows-1254", "cp1254", "\xFD", "\xC4\xB1"},
      {"windows-1255", "cp1255", "\xE0", "\xD7\x90"},
      {"windows-1256", "cp1256", "\xC7", "\xD8\xA7"},
      {"windows-1257", "cp1257", "\xE0", "\xC4\x85"},
      {"windows-1258", "cp1258", "\xE0", "\xC3\xA0"},
      {"windows-874", "cp874", "\xA1", "\xE0\xB8\x81"},
      {"TIS-620", "tis-620", "\xA1", "\xE0\xB8\x81"},
      {"IBM866", "cp866", "\xA0", "\xD0\xB0"},
      {"ibm437", "cp437", "\x82", "\xC3\xA9"},
      {"IBM850", "cp850", "\x82", "\xC3\xA9"},
      {"KOI8-R", "koi8-r", "\xC1", "\xD0\xB0"},
      {"koi8-ru", "koi8-u", "\xA4", "\xD1\x94"},
      {"macintosh", "mac-roman", "\x8E", "\xC3\xA9"},
      {"x-mac-cyrillic", "mac-cyrillic", "\xE0", "\xD0\xB0"},
      {"Shift_JIS", "shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"Windows-31J", "cp932", "\x82\xA0", "\xE3\x81\x82"},
      {"EUC-JP", "euc_jp", "\xA4\xA2", "\xE3\x81\x82"},
      {"ISO-2022-JP", "iso2022_jp", "\x1B$B$\"\x1B(B", "\xE3\x81\x82"},
      {"EUC-KR", "euc_kr", "\xB0\xA1", "\xEA\xB0\x80"},
      {"ks_c_5601-1987", "euc_kr", "\xB0\xA1", "\xEA\xB0\x80"},
      {"cp949", "cp949", "\xB0\xA1", "\xEA\xB0\x80"},
      {"GB2312", "gb2312", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"GBK", "gbk", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"GB18030", "gb18030", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"Big5", "big5", "\xA4\x40", "\xE4\xB8\x80"},
      {"Big5-HKSCS", "big5hkscs", "\xA4\x40", "\xE4\xB8\x80"},
  };
  for (const Row& r : rows) {
    const auto* codec = find_codec(r.label);
    // ASSERT ends the test here on an unknown label, because the next line dereferences the
    // pointer.
    ASSERT_NE(codec, nullptr) << r.label;
    EXPECT_EQ(codec->name, r.name) << r.label;
    // Compares pointers: a codec's own name must also be a label and lead to the same table entry.
    EXPECT_EQ(find_codec(r.name), codec) << r.name;
    // The body is plain ASCII, which would be answered "utf-8" by itself, so any other name must
    // come from the header. UTF-16 labels are kept here, unlike in a meta element.
    EXPECT_EQ(html_encoding("<p>x</p>", std::string("text/html; charset=") + r.label), r.name);
    EXPECT_EQ(decode_text(r.bytes, r.name), r.text) << r.name;
  }
  EXPECT_EQ(find_codec("no-such-thing"), nullptr);
  EXPECT_EQ(find_codec(""), nullptr);
  // Blanks around the label and between its parts are ignored. The loop has already found "utf-8",
  // so this cannot pass as two null pointers.
  EXPECT_EQ(find_codec("  UTF 8 "), find_codec("utf-8"));
}

TEST(DecodeText, ReplacesBadBytesAndKeepsTheRest) {
  // The literal is split because a hex escape takes every hex digit that follows: "\xFFb" would be
  // read as one escape.
  EXPECT_EQ(decode_text("a\xFF" "b\xC3\xA9", "utf-8"), "a\xEF\xBF\xBD" "b\xC3\xA9");
  // A lone lead byte of a double-byte code in the middle and at the end.
  EXPECT_EQ(decode_text("\x82\xA0" "a\x82", "shift_jis"), "\xE3\x81\x82" "a\xEF\xBF\xBD");
  EXPECT_EQ(decode_text(std::string("\xFE\xFF\0a", 4), "utf-16"), "a");  // mark read, dropped
  // 61 00 decodes to "a"; the leftover 62 is half a code unit and becomes one U+FFFD, not the
  // letter "b".
  EXPECT_EQ(decode_text(std::string("a\0b", 3), "utf-16-le"), "a\xEF\xBF\xBD");  // odd byte
  // A long input grows the output buffer more than once.
  std::string big(300000, '\x80');
  std::string out = decode_text(big, "cp1252");
  // Each 0x80 is the euro sign, three bytes in UTF-8, so 300,000 bytes become 900,000.
  EXPECT_EQ(out.size(), 900000u);
  // The last three bytes must form a whole euro sign, which shows that the tail survives the
  // buffer's growth.
  EXPECT_EQ(out.substr(899997), "\xE2\x82\xAC");
  try {
    decode_text("x", "klingon");
    // Reached only when nothing was thrown; without it a silent return would pass.
    FAIL();
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "LookupError");
  }
}

TEST(DecodeText, StrictDecodingRefusesWhatItCannotRead) {
  using core::charset::decode_strict;
  struct Case {
    const char* what;
    std::string bytes, name;
    // nullopt means the input was refused, which differs from decoding to an empty string.
    std::optional<std::string> text;
  };
  // In the surrogate row, 00 D8 reads little-endian as D800, a high surrogate, and the next unit
  // 0061 is no low surrogate, so the whole input is refused. The odd-byte row has 61 00 and then a
  // single 62 after its mark.
  const Case cases[] = {
      {"cp1252 euro and e-acute", "\x80 \xE9", "cp1252", "\xE2\x82\xAC \xC3\xA9"},
      {"cp1252 hole 0x81", "a\x81", "cp1252", std::nullopt},
      {"cp1252 hole 0x9D", "\x9D", "cp1252", std::nullopt},
      {"broken UTF-8", "a\xC3", "utf-8", std::nullopt},
      {"UTF-8", "\xC3\xA9", "utf-8", "\xC3\xA9"},
      {"UTF-16LE by its mark", std::string("\xFF\xFE" "a\0\xE9\0", 6), "utf-16", "a\xC3\xA9"},
      {"UTF-16BE by its mark", std::string("\xFE\xFF\0a\0\xE9", 6), "utf-16", "a\xC3\xA9"},
      {"UTF-16 odd byte", std::string("\xFF\xFE" "a\0b", 5), "utf-16", std::nullopt},
      {"UTF-16 unpaired surrogate", std::string("\xFF\xFE\x00\xD8" "a\0", 6), "utf-16", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the optionals themselves, so a wrong refusal and a wrongly accepted input both
    // fail.
    EXPECT_EQ(decode_strict(c.bytes, c.name), c.text);
  }
}
