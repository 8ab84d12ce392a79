#include "core/json.h"
#include "core/json_members.h"
#include "core/json_settle.h"
#include "core/json_stream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/text.h"

namespace core::json {
namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u(std::string& out, unsigned cp) {
  out += "\\u";
  out += HEX[(cp >> 12) & 15];
  out += HEX[(cp >> 8) & 15];
  out += HEX[(cp >> 4) & 15];
  out += HEX[cp & 15];
}

// Whether none of the eight bytes at p needs an escape in a JSON string:
// each is printable ASCII (0x20 to 0x7e) other than '"' and '\\'.
bool plain8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
  // A byte of w below n (n at most 0x80) sets its high bit in below(n);
  // the bytes with their own high bit set are caught apart.
  auto below = [&](uint64_t v, uint64_t n) { return (v - ONES * n) & ~v & HIGH; };
  const uint64_t bad = (w & HIGH) | below(w, 0x20) | below(w ^ (ONES * '"'), 1) | below(w ^ (ONES * '\\'), 1) |
                       below(w ^ (ONES * 0x7f), 1);
  return bad == 0;
}

struct Style {
  std::string_view item_sep;
  std::string_view key_sep;
  int indent;  // < 0: one line
  bool ascii = true;
};

// Where a piecewise writer hands over its text: once `out` holds `piece`
// bytes or more at the end of an item, it goes to emit and `out` restarts.
struct Sink {
  std::size_t piece;
  const std::function<void(std::string&&)>* emit;
  void maybe_emit(std::string& out) const {
    if (out.size() < piece) return;
    (*emit)(std::move(out));
    out = std::string();
    out.reserve(piece + piece / 8);
  }
};

// An integer's decimal digits, as std::to_string spells them, without a
// string of their own.
template <class T>
void append_integer(std::string& out, T n) {
  char buf[24];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

void write(std::string& out, const Json& v, const Style& st, int depth, const Sink* sink = nullptr) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer:
      append_integer(out, v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: out += float_repr(v.get<double>()); return;
    case Json::value_t::string: append_string(out, v.get_ref<const std::string&>(), st.ascii); return;
    case Json::value_t::binary: out += "null"; return;
    case Json::value_t::discarded: out += "null"; return;
    case Json::value_t::array:
    case Json::value_t::object: break;
  }
  const bool obj = v.is_object();
  if (v.empty()) {
    out += obj ? "{}" : "[]";
    return;
  }
  out += obj ? '{' : '[';
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<size_t>(st.indent * d), ' ');
  };
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += st.item_sep;
    first = false;
    if (st.indent >= 0) newline(depth + 1);
    if (obj) {
      append_string(out, it.key(), st.ascii);
      out += st.key_sep;
    }
    write(out, *it, st, depth + 1, sink);
    if (sink) sink->maybe_emit(out);
  }
  if (st.indent >= 0) newline(depth);
  out += obj ? '}' : ']';
}

}  // namespace

std::string float_repr(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form: "d.ddde[+-]x".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp10 = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The value is 0.DIGITS x 10^decpt.
  const int decpt = exp10 + 1;
  const int nd = static_cast<int>(digits.size());
  std::string res = sign;
  if (decpt > -4 && decpt <= 16) {
    if (decpt <= 0) {
      res += "0.";
      res.append(static_cast<size_t>(-decpt), '0');
      res += digits;
    } else if (decpt >= nd) {
      res += digits;
      res.append(static_cast<size_t>(decpt - nd), '0');
      res += ".0";
    } else {
      res += digits.substr(0, static_cast<size_t>(decpt));
      res += '.';
      res += digits.substr(static_cast<size_t>(decpt));
    }
    return res;
  }
  res += digits[0];
  if (nd > 1) {
    res += '.';
    res += digits.substr(1);
  }
  const int x = decpt - 1;
  res += 'e';
  res += x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;
  if (ax < 10) res += '0';
  res += std::to_string(ax);
  return res;
}

void append_string(std::string& out, std::string_view s, bool ascii_only) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // A run of printable ASCII that needs no escape goes over in one piece,
    // found eight bytes at a time while no byte of the eight needs one.
    size_t run = i;
    while (run + 8 <= s.size() && plain8(s.data() + run)) run += 8;
    while (run < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[run]);
      if (b < 0x20 || b >= 0x7f || b == '"' || b == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(s, i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7f) append_u(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = core::text::decode_one(s, i, len);
    if (!ascii_only) {
      // C1 controls and the bidirectional controls are escaped even here,
      // so that no file or answer read in a terminal carries them raw.
      if (cp == 0xFFFD && !(len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) out += "\xEF\xBF\xBD";
      else if (cp <= 0x9F || core::text::bidi_control(cp)) append_u(out, static_cast<unsigned>(cp));
      else out.append(s.substr(i, len));
    } else if (cp >= 0x10000) {
      unsigned v = static_cast<unsigned>(cp) - 0x10000;
      append_u(out, 0xD800 + (v >> 10));
      append_u(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_u(out, static_cast<unsigned>(cp));
    }
    i += len;
  }
  out += '"';
}

std::string dumps(const Json& v) {
  std::string out;
  write(out, v, {", ", ": ", -1}, 0);
  return out;
}

std::string dumps_utf8(const Json& v) {
  std::string out;
  write(out, v, {", ", ": ", -1, false}, 0);
  return out;
}

std::string dumps_compact(const Json& v) {
  std::string out;
  write(out, v, {",", ":", -1}, 0);
  return out;
}

// Declared with the other writers of records as they go, in json_stream.h.
void append_dumps(std::string& out, const Json& v, bool spaced) {
  if (spaced) write(out, v, {", ", ": ", -1}, 0);
  else write(out, v, {",", ":", -1}, 0);
}

void dumps_compact_pieces(const Json& v, std::size_t piece, const std::function<void(std::string&&)>& emit) {
  const Sink sink{piece ? piece : 1, &emit};
  std::string out;
  write(out, v, {",", ":", -1}, 0, &sink);
  if (!out.empty()) emit(std::move(out));
}

std::string dumps_indent(const Json& v, int indent, bool ensure_ascii) {
  std::string out;
  write(out, v, {",", ": ", indent < 0 ? 0 : indent, ensure_ascii}, 0);
  return out;
}

namespace {

// Reads a JSON text (valid UTF-8) into the value the parser builds from it,
// in one pass without the parser's token buffer: the same types (a whole
// number without a minus unsigned, with one signed, any other number a
// double), a repeated member keeping its first place and its last value,
// the same escapes. It gives up, returning false with `out` in any state,
// on anything it does not read the same way for certain: bad JSON, whole
// numbers past 64 bits, a double out of range, nesting deeper than its
// bound. The caller then hands the text to the parser, which reads it or
// says where it fails.
class Reader {
 public:
  explicit Reader(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

  bool whole(Json& out) {
    blank();
    if (!value(out, 0)) return false;
    blank();
    return p_ == end_;
  }

 private:
  static constexpr size_t DEEPEST = MAX_DEPTH;

  void blank() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool word(std::string_view w) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  bool value(Json& out, size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!text(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        if (!word("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!word("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!word("null")) return false;
        out = nullptr;
        return true;
      default:
        return number(out);
    }
  }

  bool object(Json& out, size_t depth) {
    if (depth > DEEPEST) return false;
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    blank();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::string key;
    for (;;) {
      if (p_ == end_ || *p_ != '"' || !text(key)) return false;
      blank();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      blank();
      // Appended without a look-up; a repeated key is settled at the end.
      members.emplace_back(std::move(key), Json());
      if (!value(members.back().second, depth)) return false;
      blank();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        blank();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      settle_members(members);
      return true;
    }
  }

  bool array(Json& out, size_t depth) {
    if (depth > DEEPEST) return false;
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    blank();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      blank();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        blank();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Four hex digits after "\u".
  bool unit(unsigned& u) {
    if (end_ - p_ < 4) return false;
    u = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(p_[k]);
      if (h < 0) return false;
      u = (u << 4) | static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }
  static void put_utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A text from its opening quote; a control character in it is bad JSON.
  bool text(std::string& s) {
    ++p_;
    s.clear();
    for (;;) {
      const char* from = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      s.append(from, p_);
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (++p_ == end_) return false;
      switch (*p_++) {
        case '"':
          s += '"';
          break;
        case '\\':
          s += '\\';
          break;
        case '/':
          s += '/';
          break;
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'n':
          s += '\n';
          break;
        case 'r':
          s += '\r';
          break;
        case 't':
          s += '\t';
          break;
        case 'u': {
          unsigned u;
          if (!unit(u)) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return false;  // a low half alone
          if (u >= 0xD800 && u <= 0xDBFF) {
            unsigned lo;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!unit(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(s, u);
          break;
        }
        default:
          return false;
      }
    }
  }

  size_t digits() {
    const char* from = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return static_cast<size_t>(p_ - from);
  }
  bool number(Json& out) {
    const char* from = p_;
    const bool minus = *p_ == '-';
    if (minus) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (digits() == 0) {
      return false;
    }
    const char* whole_end = p_;
    bool plain = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (digits() == 0) return false;
      plain = false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) return false;
      plain = false;
    }
    if (plain) {
      uint64_t x = 0;
      const char* d = from + (minus ? 1 : 0);
      const auto [end, ec] = std::from_chars(d, whole_end, x);
      if (ec != std::errc() || end != whole_end) return false;  // past 64 bits: the parser's double
      if (!minus) {
        out = x;
      } else {
        if (x > static_cast<uint64_t>(INT64_MAX) + 1) return false;
        out = x == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(x);
      }
      return true;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(from, p_, v);
    if (ec != std::errc() || end != p_ || !std::isfinite(v)) return false;
    out = v;
    return true;
  }

  const char* p_;
  const char* end_;
};

// "invalid JSON at line L, column C: " for byte `pos` of clean, counted in
// the text as given (byte where[pos] of it; where empty: the same byte).
std::string position(size_t pos, std::string_view given, const std::vector<size_t>& where) {
  if (!where.empty()) pos = pos < where.size() ? where[pos] : given.size();
  size_t line = 1, col = 1;
  for (size_t k = 0; k < pos && k < given.size(); ++k) {
    if (given[k] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(col) + ": ";
}

// Calls open(offset, depth) for each bracket of a JSON text that opens a
// level, with the depth it opens (brackets inside strings do not count),
// until open returns true. Exact for valid JSON, which is all a parser reads
// whole.
template <class F>
void each_opening(std::string_view text, F open) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (open(i, ++depth)) return;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

// The offset of the bracket that opens level bound + 1 of a JSON text, or
// none when it nests no deeper than bound.
std::optional<size_t> deeper_than(std::string_view text, size_t bound) {
  std::optional<size_t> at;
  each_opening(text, [&](size_t i, size_t depth) {
    if (depth <= bound) return false;
    at = i;
    return true;
  });
  return at;
}

// Refuses a text nested deeper than MAX_DEPTH before any parser builds it.
void refuse_deep(std::string_view clean, std::string_view given, const std::vector<size_t>& where) {
  if (const auto at = deeper_than(clean, MAX_DEPTH))
    throw ParseError(position(*at, given, where) + "nested more than " + std::to_string(MAX_DEPTH) + " levels deep");
}

// The value of a text the fast reader gave up on, built as the parser's own
// builder does (the same types, a repeated member keeping its first place
// and its last value) but with the members of an object appended and
// settled once it closes, so that no object takes quadratic time. A failure
// is kept, with the parser's byte position and message.
class Builder : public nlohmann::json_sax<Json> {
 public:
  Json root;
  struct Failure {
    std::size_t byte = 0;
    int id = 0;
    std::string what;
  };
  std::optional<Failure> failure;

  bool null() override { return put(Json()); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override {
    settle_members(open_.back()->get_ref<Json::object_t&>());
    open_.pop_back();
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool key(string_t& k) override {
    auto& members = open_.back()->get_ref<Json::object_t&>();
    members.emplace_back(std::move(k), Json());
    slot_ = &members.back().second;
    return true;
  }
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& e) override {
    failure = Failure{byte, e.id, e.what()};
    return false;
  }

 private:
  // Where a value goes: the root, the innermost open array, or the member
  // named last.
  Json* place(Json&& v) {
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    if (open_.back()->is_array()) {
      auto& items = open_.back()->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& v) {
    open_.push_back(place(std::move(v)));
    return true;
  }

  std::vector<Json*> open_;  // the arrays and objects being filled
  Json* slot_ = nullptr;
};

// Parses clean (valid UTF-8); a parse error is reported at its position in
// the text as given, which is where[k] for byte k of clean (where empty: the
// same). The fast reader reads to MAX_DEPTH; what it gives up on goes to the
// parser only once the text is known to nest no deeper.
Json parse_clean(const std::string& clean, std::string_view given, const std::vector<size_t>& where) {
  if (Json out; Reader(clean).whole(out)) return out;
  refuse_deep(clean, given, where);
  Builder b;
  if (Json::sax_parse(clean, &b)) return std::move(b.root);
  if (!b.failure) throw ParseError("invalid JSON");
  const std::string& what = b.failure->what;
  if (b.failure->id == 406) {
    // A number too large for a double ("1e999"): bad input like any other,
    // though the parser says no position for it.
    const auto p = what.find("] ");
    throw ParseError("invalid JSON: " + (p == std::string::npos ? what : what.substr(p + 2)));
  }
  // Report the position as line and column, counted in bytes of the text.
  const auto p = what.rfind(": ");
  const std::string reason = p == std::string::npos ? what : what.substr(p + 2);
  const std::size_t byte = b.failure->byte;
  throw ParseError(position(byte > 0 ? byte - 1 : 0, given, where) + reason);
}

}  // namespace

Json parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string clean = core::text::valid_utf8(text);
  return parse_clean(clean, clean, {});
}

std::unordered_map<std::string, Json> parse_members(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string clean = core::text::valid_utf8(text);
  nlohmann::json doc;  // members in a sorted map: no quadratic insertion
  refuse_deep(clean, clean, {});
  try {
    doc = nlohmann::json::parse(clean);
  } catch (const nlohmann::json::exception&) {
    parse_clean(clean, clean, {});  // throws the ParseError with its position
    throw;
  }
  if (!doc.is_object()) throw ParseError("invalid JSON: the text is no object");
  std::unordered_map<std::string, Json> out;
  out.reserve(doc.size());
  for (auto& [k, v] : doc.items()) out.emplace(k, Json(std::move(v)));
  return out;
}

void settle_members(Json::object_t& members) {
  const size_t n = members.size();
  if (n < 2) return;
  // Most objects repeat no name: that is found first, the object kept as is.
  std::unordered_map<std::string_view, size_t> first;
  first.reserve(n);
  bool repeated = false;
  size_t i = 0;
  for (auto it = members.begin(); it != members.end() && !repeated; ++it, ++i)
    repeated = !first.try_emplace(it->first, i).second;
  if (!repeated) return;
  first.clear();
  Json::object_t settled;
  settled.reserve(n);
  for (auto& [key, value] : members) {
    const auto [at, fresh] = first.try_emplace(key, settled.size());
    if (fresh) settled.emplace_back(key, std::move(value));
    else (settled.begin() + static_cast<std::ptrdiff_t>(at->second))->second = std::move(value);
  }
  members.swap(settled);
}

size_t nesting(std::string_view text) {
  size_t deepest = 0;
  each_opening(text, [&](size_t, size_t depth) {
    deepest = std::max(deepest, depth);
    return false;
  });
  return deepest;
}

Json parse_nested(std::string_view text, size_t max_depth) {
  if (nesting(text) > max_depth)
    throw ParseError("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  return parse(text);
}

Json parse_lenient(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string given = core::text::valid_utf8(text);
  std::string clean;
  std::vector<size_t> where;
  clean.reserve(given.size());
  where.reserve(given.size());
  bool in_string = false;
  for (size_t i = 0; i < given.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(given[i]);
    if (in_string && ch < 0x20) {
      static const char* hex = "0123456789abcdef";
      const char esc[] = {'\\', 'u', '0', '0', hex[ch >> 4], hex[ch & 15]};
      clean.append(esc, sizeof esc);
      where.insert(where.end(), sizeof esc, i);
      continue;
    }
    if (in_string && ch == '\\' && i + 1 < given.size()) {
      clean += given[i];
      where.push_back(i);
      ++i;
      clean += given[i];
      where.push_back(i);
      continue;
    }
    if (ch == '"') in_string = !in_string;
    clean += given[i];
    where.push_back(i);
  }
  return parse_clean(clean, given, where);
}

namespace {

uint32_t unit(std::string_view b, size_t at, size_t size, bool big) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t byte = static_cast<unsigned char>(b[at + (big ? i : size - 1 - i)]);
    v = (v << 8) | byte;
  }
  return v;
}

std::string from_units(std::string_view b, size_t size, bool big) {
  if (b.size() % size != 0) throw ParseError("the text ends inside a character of its encoding");
  std::string out;
  for (size_t at = 0; at < b.size(); at += size) {
    uint32_t cp = unit(b, at, size, big);
    if (size == 2 && cp >= 0xD800 && cp <= 0xDBFF && at + 2 < b.size()) {
      const uint32_t lo = unit(b, at + 2, 2, big);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        at += 2;
      }
    }
    if (cp > 0x10FFFF) throw ParseError("a character past U+10FFFF");
    core::text::append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace

std::string decode_bytes(std::string_view b) {
  auto starts = [&](std::string_view p) { return b.substr(0, p.size()) == p; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) b.remove_prefix(3);
  else if (starts("\xFF\xFE\x00\x00"sv)) return from_units(b.substr(4), 4, false);
  else if (starts("\x00\x00\xFE\xFF"sv)) return from_units(b.substr(4), 4, true);
  else if (starts("\xFF\xFE"sv)) return from_units(b.substr(2), 2, false);
  else if (starts("\xFE\xFF"sv)) return from_units(b.substr(2), 2, true);
  else if (b.size() >= 4) {
    if (b[0] == 0) return b[1] ? from_units(b, 2, true) : from_units(b, 4, true);
    if (b[1] == 0) return b[2] || b[3] ? from_units(b, 2, false) : from_units(b, 4, false);
  } else if (b.size() == 2) {
    if (b[0] == 0) return from_units(b, 2, true);
    if (b[1] == 0) return from_units(b, 2, false);
  }
  if (!core::text::is_utf8(b)) throw ParseError("the text is not valid UTF-8");
  return std::string(b);
}

Json parse_bytes(std::string_view bytes) { return parse(decode_bytes(bytes)); }

Json try_parse(std::string_view text) noexcept {
  try {
    return parse(text);
  } catch (...) {
    return Json(Json::value_t::discarded);
  }
}

Json load_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  try {
    return parse(ss.str());
  } catch (const ParseError& e) {
    throw ParseError(path + ": " + e.what());
  }
}

const Json* find_member(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

const Json& member(const Json& o, std::string_view key) {
  static const Json null_value;
  const Json* m = find_member(o, key);
  return m ? *m : null_value;
}

std::string text_member(const Json& o, std::string_view key) { return text_member_if(o, key).value_or(""); }

std::optional<std::string> text_member_if(const Json& o, std::string_view key) {
  const Json* m = find_member(o, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

const Json& required_member(const Json& o, std::string_view key, std::string_view whose, std::string_view noun) {
  if (const Json* m = find_member(o, key)) return *m;
  std::string why = "the ";
  why.append(whose).append(" has no \"").append(key).append("\"");
  if (!noun.empty()) why.append(" ").append(noun);
  throw core::Error("KeyError", why);
}

bool truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return v.get<uint64_t>() != 0;
    case Json::value_t::number_float:
      return v.get<double>() != 0.0;
    case Json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return !v.empty();
    case Json::value_t::discarded:
      return false;
  }
  return false;
}

std::string scalar_text(const Json& v, NullText null) {
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_float()) return float_repr(v.get<double>());
  return as_text(v, null);
}

std::string compact_text(const Json& v) { return v.is_string() ? v.get<std::string>() : dumps_compact(v); }

std::string as_text(const Json& v, NullText null) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null() && null == NullText::Empty) return "";
  if (v.is_null() && null == NullText::None) return "None";
  return dumps(v);
}

}  // namespace core::json
