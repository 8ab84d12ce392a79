#include "core/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "core/text.h"

namespace core::charset {

namespace {

struct Entry {
  Codec codec;
  // Labels in their folded form (see fold()), the codec's own name included.
  std::initializer_list<std::string_view> labels;
};

// Every codec the crawler decodes, with the labels that name it: the usual
// codec aliases and the labels browsers accept. Where a legacy label has a
// common superset (Shift_JIS and windows-31j, GB2312 and GBK, EUC-KR and
// windows-949, Big5 and windows-950), the superset decodes it, so text using
// the vendor extensions is not lost.
const Entry kCodecs[] = {
    {{"utf-8", "UTF-8"},
     {"utf_8", "utf8", "u8", "utf", "utf8_ucs2", "utf8_ucs4", "cp65001", "unicode_1_1_utf_8",
      "unicode11utf8", "unicode20utf8", "x_unicode20utf8"}},
    {{"utf-16", "UTF-16"}, {"utf_16", "utf16", "u16", "unicode", "csunicode", "ucs_2",
                            "iso_10646_ucs_2", "unicodefeff"}},
    {{"utf-16-le", "UTF-16LE"}, {"utf_16_le", "utf_16le", "utf16le", "unicodelittleunmarked"}},
    {{"utf-16-be", "UTF-16BE"},
     {"utf_16_be", "utf_16be", "utf16be", "unicodebigunmarked", "unicodefffe"}},
    {{"utf-32", "UTF-32"}, {"utf_32", "utf32", "u32"}},
    {{"utf-32-le", "UTF-32LE"}, {"utf_32_le", "utf_32le", "utf32le"}},
    {{"utf-32-be", "UTF-32BE"}, {"utf_32_be", "utf_32be", "utf32be"}},
    {{"ascii", "US-ASCII"},
     {"ascii", "us_ascii", "646", "ansi_x3.4_1968", "ansi_x3_4_1968", "ansi_x3.4_1986", "cp367",
      "ibm367", "iso646_us", "us", "iso_ir_6", "csascii"}},
    {{"iso-8859-1", "ISO-8859-1"},
     {"iso_8859_1", "iso8859_1", "iso88591", "8859", "cp819", "ibm819", "l1", "latin", "latin1",
      "latin_1", "iso_ir_100", "iso_8859_1_1987", "csisolatin1"}},
    {{"iso-8859-2", "ISO-8859-2"},
     {"iso_8859_2", "iso8859_2", "iso88592", "l2", "latin2", "latin_2", "iso_ir_101",
      "iso_8859_2_1987", "csisolatin2"}},
    {{"iso-8859-3", "ISO-8859-3"},
     {"iso_8859_3", "iso8859_3", "iso88593", "l3", "latin3", "latin_3", "iso_ir_109",
      "csisolatin3"}},
    {{"iso-8859-4", "ISO-8859-4"},
     {"iso_8859_4", "iso8859_4", "iso88594", "l4", "latin4", "latin_4", "iso_ir_110",
      "csisolatin4"}},
    {{"iso-8859-5", "ISO-8859-5"},
     {"iso_8859_5", "iso8859_5", "iso88595", "cyrillic", "iso_ir_144", "csisolatincyrillic"}},
    {{"iso-8859-6", "ISO-8859-6"},
     {"iso_8859_6", "iso8859_6", "iso88596", "arabic", "asmo_708", "ecma_114", "iso_ir_127",
      "csisolatinarabic", "iso_8859_6_i", "iso_8859_6_e"}},
    {{"iso-8859-7", "ISO-8859-7"},
     {"iso_8859_7", "iso8859_7", "iso88597", "greek", "greek8", "ecma_118", "elot_928",
      "iso_ir_126", "csisolatingreek", "sun_eu_greek"}},
    {{"iso-8859-8", "ISO-8859-8"},
     {"iso_8859_8", "iso8859_8", "iso88598", "hebrew", "iso_ir_138", "csisolatinhebrew",
      "iso_8859_8_i", "iso_8859_8_e", "visual", "logical", "csiso88598i"}},
    {{"iso-8859-9", "ISO-8859-9"},
     {"iso_8859_9", "iso8859_9", "iso88599", "l5", "latin5", "latin_5", "iso_ir_148",
      "csisolatin5"}},
    {{"iso-8859-10", "ISO-8859-10"},
     {"iso_8859_10", "iso8859_10", "iso885910", "l6", "latin6", "latin_6", "iso_ir_157",
      "csisolatin6"}},
    {{"iso-8859-11", "ISO-8859-11"}, {"iso_8859_11", "iso8859_11", "iso885911", "thai"}},
    {{"iso-8859-13", "ISO-8859-13"},
     {"iso_8859_13", "iso8859_13", "iso885913", "l7", "latin7", "latin_7"}},
    {{"iso-8859-14", "ISO-8859-14"},
     {"iso_8859_14", "iso8859_14", "iso885914", "l8", "latin8", "latin_8", "iso_celtic"}},
    {{"iso-8859-15", "ISO-8859-15"},
     {"iso_8859_15", "iso8859_15", "iso885915", "l9", "latin9", "latin_9", "csisolatin9"}},
    {{"cp1250", "windows-1250"}, {"cp1250", "windows_1250", "x_cp1250", "ms1250"}},
    {{"cp1251", "windows-1251"}, {"cp1251", "windows_1251", "x_cp1251", "ms1251"}},
    {{"cp1252", "windows-1252"}, {"cp1252", "windows_1252", "x_cp1252", "ms1252"}},
    {{"cp1253", "windows-1253"}, {"cp1253", "windows_1253", "x_cp1253", "ms1253"}},
    {{"cp1254", "windows-1254"}, {"cp1254", "windows_1254", "x_cp1254", "ms1254"}},
    {{"cp1255", "windows-1255"}, {"cp1255", "windows_1255", "x_cp1255", "ms1255"}},
    {{"cp1256", "windows-1256"}, {"cp1256", "windows_1256", "x_cp1256", "ms1256"}},
    {{"cp1257", "windows-1257"}, {"cp1257", "windows_1257", "x_cp1257", "ms1257"}},
    {{"cp1258", "windows-1258"}, {"cp1258", "windows_1258", "x_cp1258", "ms1258"}},
    {{"cp874", "windows-874-2000"}, {"cp874", "windows_874", "dos_874", "ms874"}},
    {{"tis-620", "windows-874-2000"},
     {"tis_620", "tis620", "tis_620_0", "tis_620_2529_0", "tis_620_2529_1", "iso_ir_166"}},
    {{"cp866", "ibm-866"}, {"cp866", "866", "ibm866", "csibm866"}},
    {{"cp437", "ibm-437"}, {"cp437", "437", "ibm437", "cspc8codepage437"}},
    {{"cp850", "ibm-850"}, {"cp850", "850", "ibm850", "cspc850multilingual"}},
    {{"koi8-r", "KOI8-R"}, {"koi8_r", "koi8", "koi", "cskoi8r"}},
    {{"koi8-u", "KOI8-U"}, {"koi8_u", "koi8_ru"}},
    {{"mac-roman", "macintosh"},
     {"mac_roman", "macroman", "macintosh", "mac", "x_mac_roman", "csmacintosh"}},
    {{"mac-cyrillic", "x-mac-cyrillic"},
     {"mac_cyrillic", "maccyrillic", "x_mac_cyrillic", "x_mac_ukrainian"}},
    {{"shift_jis", "ibm-943_P15A-2003"},
     {"shift_jis", "shiftjis", "sjis", "s_jis", "csshiftjis", "x_sjis", "shift_jis_2004"}},
    {{"cp932", "ibm-943_P15A-2003"},
     {"cp932", "932", "ms932", "mskanji", "ms_kanji", "windows_31j", "x_ms_cp932"}},
    {{"euc_jp", "EUC-JP"}, {"euc_jp", "eucjp", "ujis", "u_jis", "x_euc_jp",
                            "cseucpkdfmtjapanese"}},
    {{"iso2022_jp", "ISO-2022-JP"}, {"iso2022_jp", "iso_2022_jp", "csiso2022jp"}},
    {{"euc_kr", "windows-949-2000"},
     {"euc_kr", "euckr", "korean", "ksc5601", "ks_c_5601", "ks_c_5601_1987", "ksx1001",
      "ks_x_1001", "cseuckr", "csksc56011987", "iso_ir_149", "ks_c_5601_1989"}},
    {{"cp949", "windows-949-2000"}, {"cp949", "949", "ms949", "uhc", "windows_949"}},
    {{"gb2312", "GBK"},
     {"gb2312", "chinese", "csiso58gb231280", "euc_cn", "euccn", "eucgb2312_cn", "gb2312_1980",
      "gb2312_80", "iso_ir_58", "csgb2312"}},
    {{"gbk", "GBK"}, {"gbk", "cp936", "936", "ms936", "windows_936", "x_gbk"}},
    {{"gb18030", "GB18030"}, {"gb18030", "gb18030_2000"}},
    {{"big5", "windows-950-2000"}, {"big5", "big5_tw", "csbig5", "x_x_big5", "cn_big5", "cp950"}},
    {{"big5hkscs", "ibm-1375_P100-2008"}, {"big5hkscs", "big5_hkscs", "hkscs"}},
};

// A label in the form the table holds: lower case, every run of characters
// other than letters, digits and "." as one "_", none at either end.
std::string fold(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  bool gap = false;
  for (char ch : label) {
    char c = core::text::ascii_lower(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += c;
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

using core::text::ascii_iequals_at;

// The first place at or after `from` where `word` (ASCII, either case) ends
// by `to`. Only the places holding the word's first character are compared
// (found with memchr when that character has no case, as '<').
size_t ifind(std::string_view s, std::string_view word, size_t from, size_t to) {
  if (word.empty()) return from <= to ? from : std::string_view::npos;
  const char lo = core::text::ascii_lower(word.front());
  const char up = lo >= 'a' && lo <= 'z' ? static_cast<char>(lo - 'a' + 'A') : lo;
  to = std::min(to, s.size());
  for (size_t i = from; i + word.size() <= to; ++i) {
    if (lo == up) {
      i = s.find(lo, i);
      if (i == std::string_view::npos) break;
    } else {
      while (i < to && s[i] != lo && s[i] != up) ++i;
    }
    if (i + word.size() > to) break;
    if (ascii_iequals_at(s, i, word)) return i;
  }
  return std::string_view::npos;
}

// The charset parameter of a Content-Type value, quotes removed.
std::string_view content_type_charset(std::string_view ct) {
  size_t i = 0;
  while (i < ct.size()) {
    size_t semi = ct.find(';', i);
    if (semi == std::string_view::npos) semi = ct.size();
    std::string_view part = ct.substr(i, semi - i);
    i = semi + 1;
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = part.substr(0, eq);
    while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
    while (!key.empty() && is_space(key.back())) key.remove_suffix(1);
    if (key.size() != 7 || !ascii_iequals_at(key, 0, "charset")) continue;
    std::string_view v = part.substr(eq + 1);
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    return v;
  }
  return {};
}

bool label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

// The charset that the first meta element declaring one names, in either of
// its forms: <meta charset=x> or <meta http-equiv=... content="...; charset=x">.
std::string_view meta_charset(std::string_view head) {
  size_t i = 0;
  while ((i = ifind(head, "<meta", i, head.size())) != std::string_view::npos) {
    size_t end = head.find('>', i);
    if (end == std::string_view::npos) end = head.size();
    size_t at = ifind(head, "charset", i + 5, end);
    if (at != std::string_view::npos) {
      size_t k = at + 7;
      while (k < end && is_space(head[k])) ++k;
      if (k < end && head[k] == '=') {
        ++k;
        while (k < end && is_space(head[k])) ++k;
        if (k < end && (head[k] == '"' || head[k] == '\'')) ++k;
        while (k < end && is_space(head[k])) ++k;
        size_t start = k;
        while (k < end && label_char(head[k])) ++k;
        if (k > start) return head.substr(start, k - start);
      }
    }
    i = end;
  }
  return {};
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterClose>;

// Every undecodable sequence becomes one U+FFFD.
void replace_bad(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                 UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  static const UChar fffd = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

ConverterPtr open_converter(std::string_view name) {
  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr c(ucnv_open(std::string(name).c_str(), &err));
  if (U_FAILURE(err) || !c) {
    throw core::Error("LookupError", "no converter for the encoding " + std::string(name));
  }
  return c;
}

}  // namespace

const Codec* find_codec(std::string_view label) {
  std::string f = fold(label);
  if (f.empty()) return nullptr;
  for (const Entry& e : kCodecs) {
    if (fold(e.codec.name) == f) return &e.codec;
    if (std::find(e.labels.begin(), e.labels.end(), f) != e.labels.end()) return &e.codec;
  }
  return nullptr;
}

bool is_utf8(std::string_view s, bool allow_cut_end) { return core::text::is_utf8(s, allow_cut_end); }

const Codec* content_type_codec(std::string_view content_type) {
  return find_codec(content_type_charset(content_type));
}

std::string html_encoding(std::string_view body, std::string_view content_type) {
  return html_encoding(body, content_type_codec(content_type));
}

std::string html_encoding(std::string_view body, const Codec* declared) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return "utf-8";
  if (body.substr(0, 2) == "\xFF\xFE") return "utf-16-le";
  if (body.substr(0, 2) == "\xFE\xFF") return "utf-16-be";
  if (declared) return std::string(declared->name);
  if (const Codec* c = find_codec(meta_charset(body.substr(0, 1024)))) {
    // The body has no byte-order mark, and a page that can declare its
    // encoding in ASCII is not in UTF-16.
    if (c->name.substr(0, 6) == "utf-16") return "utf-8";
    return std::string(c->name);
  }
  if (is_utf8(body.substr(0, 65536), true)) return "utf-8";
  return "cp1252";
}

namespace {

// The bytes through the codec's ICU converter into UTF-8. Undecodable
// sequences become U+FFFD, or, when strict, end the decoding with nullopt.
std::optional<std::string> convert(std::string_view bytes, std::string_view name, bool strict) {
  const Codec* c = find_codec(name);
  if (!c) throw core::Error("LookupError", "unknown encoding: " + std::string(name));
  if (c->name == "utf-8") {
    if (strict) return core::text::is_utf8(bytes) ? std::optional<std::string>(std::string(bytes)) : std::nullopt;
    return core::text::valid_utf8(bytes);
  }
  std::string_view conv = c->converter;
  // Without a byte-order mark, UTF-16 and UTF-32 are read little-endian.
  if (c->name == "utf-16" || c->name == "utf-32") {
    bool has_bom = c->name == "utf-16"
                       ? (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
                       : (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ||
                          bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4));
    if (!has_bom) conv = c->name == "utf-16" ? "UTF-16LE" : "UTF-32LE";
  }
  // Windows-1252 leaves five bytes without a character; a strict reading
  // refuses them whatever the converter's fallback would make of them.
  if (strict && c->name == "cp1252" && bytes.find_first_of("\x81\x8D\x8F\x90\x9D") != std::string_view::npos)
    return std::nullopt;
  ConverterPtr src = open_converter(conv);
  ConverterPtr utf8 = open_converter("UTF-8");
  UErrorCode err = U_ZERO_ERROR;
  if (strict) ucnv_setToUCallBack(src.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  else ucnv_setToUCallBack(src.get(), replace_bad, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) throw core::Error("LookupError", "cannot set up the decoder for " + std::string(name));

  std::string out;
  out.resize(bytes.size() * 2 + 16);
  const char* in = bytes.data();
  const char* in_end = bytes.data() + bytes.size();
  char* target = out.data();
  UChar pivot[1024];
  UChar* ps = pivot;
  UChar* pt = pivot;
  bool reset = true;
  for (;;) {
    err = U_ZERO_ERROR;
    char* tlimit = out.data() + out.size();
    ucnv_convertEx(utf8.get(), src.get(), &target, tlimit, &in, in_end, pivot, &ps, &pt,
                   pivot + 1024, reset, true, &err);
    reset = false;
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      size_t used = static_cast<size_t>(target - out.data());
      out.resize(out.size() * 2);
      target = out.data() + used;
      continue;
    }
    if (strict && (err == U_ILLEGAL_CHAR_FOUND || err == U_INVALID_CHAR_FOUND || err == U_TRUNCATED_CHAR_FOUND))
      return std::nullopt;
    if (U_FAILURE(err)) throw core::Error("UnicodeDecodeError", u_errorName(err));
    break;
  }
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view name) { return *convert(bytes, name, false); }

std::optional<std::string> decode_strict(std::string_view bytes, std::string_view name) {
  return convert(bytes, name, true);
}

namespace {

// Whether bytes that are not wholly UTF-8 are UTF-8 none the less, a few
// sequences broken: more well-formed characters of two bytes or more than
// broken sequences. Text of a single-byte code page seldom forms even one
// ("caf\xE9" none), while UTF-8 text with one bad byte has its accents.
bool mostly_utf8(std::string_view s) {
  size_t good = 0, bad = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = 1;
    const char32_t c = core::text::decode_one(s, i, len);
    if (c == 0xFFFD && s.substr(i, 3) != "\xEF\xBF\xBD") ++bad;
    else ++good;
    i += len;
  }
  return good > bad;
}

}  // namespace

std::string file_text(std::string_view raw) {
  if (raw.substr(0, 2) == "\xFF\xFE" || raw.substr(0, 2) == "\xFE\xFF") {
    auto t = decode_strict(raw, "utf-16");
    if (!t) throw core::Error("UnicodeDecodeError", "the file begins like UTF-16 text but is not valid UTF-16");
    return *t;
  }
  // A UTF-8 byte-order mark says the file is UTF-8: a broken sequence in it
  // is one U+FFFD, never a reason to read the whole file (and the mark, as
  // "\u00ef\u00bb\u00bf" before its first column's name) in a code page.
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") return core::text::valid_utf8(raw.substr(3));
  if (is_utf8(raw)) return std::string(raw);
  if (mostly_utf8(raw)) return core::text::valid_utf8(raw);
  if (auto t = decode_strict(raw, "cp1252")) return *t;
  return core::text::valid_utf8(raw);
}

void to_file_text(std::string& bytes) {
  const std::string_view raw = bytes;
  const bool mark = raw.substr(0, 3) == "\xEF\xBB\xBF";
  if (raw.substr(0, 2) != "\xFF\xFE" && raw.substr(0, 2) != "\xFE\xFF" && is_utf8(raw.substr(mark ? 3 : 0))) {
    if (mark) bytes.erase(0, 3);
    return;
  }
  bytes = file_text(raw);
}

}  // namespace core::charset
