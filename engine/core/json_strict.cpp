// The strict JSON reader: stored documents whose every byte and number must
// come back as written (see json.h, parse_strict).
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/json.h"
#include "core/json_settle.h"
#include "core/text.h"

namespace core::json {
namespace {

// Recursive descent over one text with a single cursor, i_. Each reading method starts with the
// cursor on its first character and leaves it just past its last one, so callers go on from there.
// The cursor is never reset, so one Reader reads one document.
class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}

  Json document() {
    Json v = value(0);
    space();
    if (i_ != t_.size()) fail("text after the JSON value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    size_t line = 1, col = 1;
    for (size_t k = 0; k < i_ && k < t_.size(); ++k) {
      if (t_[k] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    throw ParseError("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + why);
  }

  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  // Moves the cursor only on a full match, so value() can try one word after another from the same
  // place. What follows the word is not looked at: "truex" reads as true, and the caller then
  // fails on the "x".
  bool word(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // `depth`: the arrays and objects open around the value.
  Json value(size_t depth) {
    space();
    if (i_ >= t_.size()) fail("unexpected end of text");
    const char c = t_[i_];
    // Checked before descending, so the recursion, and with it the stack, stays bounded whatever
    // the input. Only arrays and objects count: a plain value inside MAX_DEPTH open arrays is
    // still read.
    if ((c == '{' || c == '[') && depth >= MAX_DEPTH)
      fail("nested more than " + std::to_string(MAX_DEPTH) + " levels deep");
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return Json(string());
    if (word("true")) return Json(true);
    if (word("false")) return Json(false);
    if (word("null")) return Json(nullptr);
    if (word("NaN")) return Json(std::numeric_limits<double>::quiet_NaN());
    if (word("Infinity")) return Json(std::numeric_limits<double>::infinity());
    // Has to come before the number branch, which would take the "-" and then fail for want of a
    // digit.
    if (word("-Infinity")) return Json(-std::numeric_limits<double>::infinity());
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    fail(std::string("unexpected character '") + c + "'");
  }

  Json object(size_t depth) {
    ++i_;
    Json o = Json::object();
    space();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return o;
    }
    for (;;) {
      // After a comma the loop comes back here and insists on a quote, so {"a":1,} is refused.
      space();
      if (i_ >= t_.size() || t_[i_] != '"') fail("a member name in quotes expected");
      std::string key = string();
      space();
      if (i_ >= t_.size() || t_[i_] != ':') fail("':' expected");
      ++i_;
      // Appended in the order read; a repeated name keeps its first place
      // and takes the later value once the object closes.
      o.get_ref<Json::object_t&>().emplace_back(std::move(key), value(depth + 1));
      space();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == '}') {
        ++i_;
        // Objects nested in this one were settled when they closed, so only this level's repeated
        // names remain.
        settle_members(o.get_ref<Json::object_t&>());
        return o;
      }
      fail("',' or '}' expected");
    }
  }

  Json array(size_t depth) {
    ++i_;
    Json a = Json::array();
    space();
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return a;
    }
    for (;;) {
      // There is no check for "]" after a comma: in [1,] value() meets the bracket and fails.
      a.push_back(value(depth + 1));
      space();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == ']') {
        ++i_;
        return a;
      }
      fail("',' or ']' expected");
    }
  }

  // Expects the cursor just past the "u" and takes exactly four digits of either case, shifting
  // four bits for each: "00e9" gives 0xE9.
  unsigned hex4() {
    if (i_ + 4 > t_.size()) fail("a \\u escape needs four hexadecimal digits");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = t_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
      else fail("a \\u escape needs four hexadecimal digits");
    }
    return v;
  }

  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      // Plain bytes are copied a run at a time, up to a quote, a backslash or a control character.
      // The cast to unsigned matters: where char is signed, the bytes of "é" would compare as
      // negative and be taken for control characters.
      size_t run = i_;
      while (run < t_.size() && t_[run] != '"' && t_[run] != '\\' && static_cast<unsigned char>(t_[run]) >= 0x20) ++run;
      out.append(t_.substr(i_, run - i_));
      i_ = run;
      if (i_ >= t_.size()) fail("a text without its closing quote");
      const char c = t_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c != '\\') fail("a control character inside a text");
      ++i_;
      if (i_ >= t_.size()) fail("a text without its closing quote");
      const char e = t_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = hex4();
          // Surrogate halves are no characters by themselves and have no valid UTF-8 form, so a
          // half without its partner is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("a lone low surrogate escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!(word("\\u"))) fail("a high surrogate escape without its low half");
            const unsigned lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) fail("a high surrogate escape without its low half");
            // Each half carries ten bits: d83d de00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          core::text::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          fail(std::string("an unknown escape \\") + e);
      }
    }
  }

  Json number() {
    const size_t start = i_;
    if (t_[i_] == '-') ++i_;
    auto digits = [&] {
      const size_t from = i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      return i_ - from;
    };
    // Taken after the sign, so that -01 is refused just as 01 is, while a single 0 passes.
    const size_t lead = i_;
    if (digits() == 0) fail("a digit expected");
    if (t_[lead] == '0' && i_ - lead > 1) fail("a number with a leading zero");
    // A decimal point or an exponent makes the value a double even when it is integral, which
    // keeps 1.0 apart from 1.
    bool whole = true;
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      whole = false;
      if (digits() == 0) fail("a digit expected after the decimal point");
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      whole = false;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (digits() == 0) fail("a digit expected in the exponent");
    }
    const std::string_view tok = t_.substr(start, i_ - start);
    if (whole) {
      // Only a minus sign selects the signed type, so values without one reach
      // 18446744073709551615 and negative ones go down to -9223372036854775808.
      if (tok[0] == '-') {
        std::int64_t v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return Json(v);
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return Json(v);
      }
      // Puts the cursor back so that the error names the number's first character, not its end.
      i_ = start;
      fail("the whole number " + std::string(tok) + " is beyond 64 bits, and would not be kept as written");
    }
    // strtod needs a terminated string, and tok is only a view into the longer text.
    const std::string copy(tok);
    errno = 0;
    const double d = std::strtod(copy.c_str(), nullptr);
    return Json(d);
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

// The whole text is checked as UTF-8 first, because string() copies raw bytes without looking at
// them. Offsets, lines and columns in errors count from after a skipped byte-order mark.
Json parse_strict(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!core::text::is_utf8(text)) {
    size_t at = 0;
    while (at < text.size()) {
      size_t len = 0;
      const char32_t cp = core::text::decode_one(text, at, len);
      // A bad byte decodes to U+FFFD, but so does that character when properly written as EF BF
      // BD. Comparing the bytes tells them apart, so the search stops only at a real error.
      if (cp == 0xFFFD && text.substr(at, 3) != "\xEF\xBF\xBD") break;
      at += len;
    }
    throw ParseError("not UTF-8 text: an invalid byte at offset " + std::to_string(at));
  }
  return Reader(text).document();
}

}  // namespace core::json
