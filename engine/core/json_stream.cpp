#include "core/json_stream.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <streambuf>
#include <vector>

#include "core/json_settle.h"
#include "core/text.h"

namespace core::json {

namespace {

// The chunks more() gives as one stream of characters, each made valid UTF-8 up to its
// last ASCII byte: no sequence spans an ASCII byte, so a cut there changes
// nothing, and the bytes after it wait for the next chunk. It counts lines
// for the error position.
class Chunks : public std::streambuf {
 public:
  explicit Chunks(const std::function<std::string()>& more) : more_(more) {}

  // The line and column of the character read last.
  std::pair<size_t, size_t> where() const {
    size_t line = line_, col = col_;
    for (const char* p = eback(); p < gptr(); ++p) {
      if (*p == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    return {line, col};
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const auto [line, col] = where();
    line_ = line;
    col_ = col;
    for (;;) {
      std::string piece = ended_ ? std::string() : more_();
      if (piece.empty()) {
        ended_ = true;
        if (held_.empty()) return traits_type::eof();
        buf_ = core::text::valid_utf8(held_);
        held_.clear();
        break;
      }
      held_ += piece;
      if (first_) {
        if (held_.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(held_)) continue;
        if (held_.compare(0, 3, "\xEF\xBB\xBF") == 0) held_.erase(0, 3);
        first_ = false;
      }
      size_t cut = held_.size();
      while (cut > 0 && static_cast<unsigned char>(held_[cut - 1]) >= 0x80) --cut;
      if (cut == 0) continue;
      buf_ = core::text::valid_utf8(std::string_view(held_).substr(0, cut));
      held_.erase(0, cut);
      break;
    }
    setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  const std::function<std::string()>& more_;
  std::string held_, buf_;
  bool first_ = true, ended_ = false;
  size_t line_ = 1, col_ = 0;
};

// The members of a flat object, read without the parser when the text is
// one: an object whose values are texts without escapes, numbers of at
// most 18 digits or with a fraction or exponent, true, false or null, with
// nothing after it but white space. The text is valid UTF-8 already. Fills
// `out` as the reader below does and returns true; returns false, with
// `out` in any state, for any other text (nested values, escapes, control
// characters, long whole numbers, bad JSON), which the parser then reads.
bool flat_members(std::string_view t, std::span<const std::string_view> names, Json& out) {
  const size_t n = t.size();
  size_t i = 0;
  auto blank = [&] {
    while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  auto text = [&](std::string_view& s) {
    if (i >= n || t[i] != '"') return false;
    const size_t from = ++i;
    for (; i < n && t[i] != '"'; ++i)
      if (t[i] == '\\' || static_cast<unsigned char>(t[i]) < 0x20) return false;
    if (i == n) return false;
    s = t.substr(from, i - from);
    ++i;
    return true;
  };
  auto digits = [&] {
    const size_t from = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  // A number as the parser reads it: a whole number as unsigned, or as
  // signed when it has a minus; one with a fraction or exponent as a double.
  auto number = [&](Json& v, bool keep) {
    const size_t from = i;
    const bool minus = t[i] == '-';
    if (minus) ++i;
    if (i >= n) return false;
    size_t whole;
    if (t[i] == '0') {
      ++i;
      whole = 1;
    } else if ((whole = digits()) == 0) {
      return false;
    }
    bool plain = true;
    if (i < n && t[i] == '.') {
      ++i;
      if (digits() == 0) return false;
      plain = false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
      if (digits() == 0) return false;
      plain = false;
    }
    if (!keep) return true;
    if (plain) {
      if (whole > 18) return false;
      uint64_t x = 0;
      for (size_t j = from + minus; j < i; ++j) x = x * 10 + static_cast<uint64_t>(t[j] - '0');
      if (minus) v = -static_cast<int64_t>(x);
      else v = x;
      return true;
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(t.data() + from, t.data() + i, d);
    if (ec != std::errc() || end != t.data() + i) return false;
    v = d;
    return true;
  };
  auto word = [&](std::string_view w) {
    if (t.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  };
  blank();
  if (i >= n || t[i] != '{') return false;
  ++i;
  blank();
  if (i < n && t[i] == '}') {
    ++i;
    blank();
    return i == n;
  }
  for (;;) {
    std::string_view key;
    if (!text(key)) return false;
    blank();
    if (i >= n || t[i] != ':') return false;
    ++i;
    blank();
    if (i >= n) return false;
    const bool keep = std::find(names.begin(), names.end(), key) != names.end();
    Json v;
    const char ch = t[i];
    if (ch == '"') {
      std::string_view s;
      if (!text(s)) return false;
      if (keep) v = std::string(s);
    } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
      if (!number(v, keep)) return false;
    } else if (ch == 't') {
      if (!word("true")) return false;
      v = true;
    } else if (ch == 'f') {
      if (!word("false")) return false;
      v = false;
    } else if (ch == 'n') {
      if (!word("null")) return false;
    } else {
      return false;
    }
    if (keep) out[std::string(key)] = std::move(v);
    blank();
    if (i >= n) return false;
    if (t[i] == ',') {
      ++i;
      blank();
      continue;
    }
    if (t[i] != '}') return false;
    ++i;
    blank();
    return i == n;
  }
}

// The SAX reader of members_of: it builds the values of the wanted
// top-level members the way the parser's own builder does and counts its
// way past the others. A text whose top value is no object stops it at
// once (`no_object`).
class Members : public nlohmann::json_sax<Json> {
 public:
  Members(std::span<const std::string_view> names, Json& out) : names_(names), out_(out) {}
  bool no_object = false;

  bool null() override { return value(Json()); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(number_integer_t v) override { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
  bool string(string_t& v) override { return value(Json(std::move(v))); }
  bool binary(binary_t& v) override { return value(Json(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::value_t::object); }
  bool start_array(std::size_t) override { return open(Json::value_t::array); }
  bool end_object() override {
    if (depth_ > 1 && keep_) settle_members(open_.back()->get_ref<Json::object_t&>());
    return close();
  }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      keep_ = std::find(names_.begin(), names_.end(), std::string_view(k)) != names_.end();
      if (keep_) slot_ = &out_[k];
    } else if (keep_) {
      // Appended without a look-up, settled as the object closes.
      auto& members = open_.back()->get_ref<Json::object_t&>();
      members.emplace_back(std::move(k), Json());
      slot_ = &members.back().second;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Where a value of a kept member goes: into the innermost open array, or
  // under the key read last.
  Json* put(Json&& v) {
    if (!open_.empty() && open_.back()->is_array()) {
      open_.back()->push_back(std::move(v));
      return &open_.back()->back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool value(Json&& v) {
    if (depth_ == 0) return stop();
    if (keep_) put(std::move(v));
    return true;
  }
  bool open(Json::value_t t) {
    if (depth_ >= MAX_DEPTH) return false;  // nested too deep: no value, as for bad JSON
    if (depth_++ == 0) return t == Json::value_t::object || stop();
    if (keep_) open_.push_back(put(Json(t)));
    return true;
  }
  bool close() {
    if (--depth_ > 0 && keep_) open_.pop_back();
    return true;
  }
  bool stop() {
    no_object = true;
    return false;
  }

  std::span<const std::string_view> names_;
  Json& out_;
  size_t depth_ = 0;
  bool keep_ = false;
  Json* slot_ = nullptr;
  std::vector<Json*> open_;  // the kept member's containers being built
};

}  // namespace

namespace {

// The SAX reader of members_differ. Once a value differs from the first
// one the answer is true unless the name of either of those two members
// comes again (its later value could undo the difference): that, and a
// list or object as a member's value, stops it undecided.
class Differ : public nlohmann::json_sax<Json> {
 public:
  bool differ = false, undecided = false, top_object = false;

  bool null() override { return value(Json()); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(number_integer_t v) override { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
  bool string(string_t& v) override { return value(Json(std::move(v))); }
  bool binary(binary_t& v) override { return value(Json(std::move(v))); }
  bool start_object(std::size_t) override {
    if (depth_ > 0) return give_up();
    top_object = true;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override { return give_up(); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool end_array() override { return true; }
  bool key(string_t& k) override {
    if (differ && (k == first_key_ || k == other_key_)) return give_up();
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value(Json&& v) {
    if (depth_ == 0) return give_up();  // no object
    if (!seen_) {
      seen_ = true;
      first_ = std::move(v);
      first_key_ = key_;
    } else if (!differ && v != first_) {
      if (key_ == first_key_) return give_up();
      differ = true;
      other_key_ = key_;
    }
    return true;
  }
  bool give_up() {
    undecided = true;
    return false;
  }

  size_t depth_ = 0;
  bool seen_ = false;
  Json first_;
  std::string key_, first_key_, other_key_;
};

}  // namespace

std::optional<bool> members_differ(std::string_view text) noexcept {
  try {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string clean;
    if (!core::text::is_utf8(text)) {
      clean = core::text::valid_utf8(text);
      text = clean;
    }
    Differ reader;
    if (Json::sax_parse(text, &reader) && reader.top_object && !reader.undecided) return reader.differ;
  } catch (...) {
  }
  return std::nullopt;
}

Json members_of(std::string_view text, std::span<const std::string_view> names) noexcept {
  try {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string clean;
    if (!core::text::is_utf8(text)) {
      clean = core::text::valid_utf8(text);
      text = clean;
    }
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(names.size());
    if (flat_members(text, names, out)) return out;
    out = Json::object();
    Members reader(names, out);
    if (Json::sax_parse(text, &reader)) return out;
    if (reader.no_object) return try_parse(text);
  } catch (...) {
  }
  return Json(Json::value_t::discarded);
}

void each_item(const std::function<std::string()>& more, const std::function<bool(std::string_view)>& want,
               const std::function<void(const std::string& name, Json&& element)>& item) {
  Chunks stream(more);
  std::istream in(&stream);
  std::string member;  // the top-level member being read
  bool wanted = false;
  const Json::parser_callback_t keep = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    // `depth` counts the arrays and objects open around this one.
    if ((event == E::object_start || event == E::array_start) && depth >= static_cast<int>(MAX_DEPTH)) {
      const auto [line, col] = stream.where();
      throw ParseError("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(col) +
                       ": nested more than " + std::to_string(MAX_DEPTH) + " levels deep");
    }
    if (depth == 1 && event == E::key) {
      member = parsed.get<std::string>();
      wanted = want(member);
      return wanted;
    }
    // A wanted member that is no array is dropped like the others.
    if (depth == 1 && (event == E::value || event == E::object_start)) {
      wanted = false;
      return false;
    }
    if (depth == 2 && wanted && (event == E::object_end || event == E::array_end || event == E::value)) {
      item(member, std::move(parsed));
      return false;
    }
    return true;
  };
  try {
    const Json rest = Json::parse(in, keep);  // the top object, its arrays emptied
    (void)rest;
  } catch (const nlohmann::json::exception& e) {
    // A parse error, or a number too large for a double ("1e999"): bad
    // input like any other, said with where the stream had got to.
    const bool overflow = dynamic_cast<const nlohmann::json::out_of_range*>(&e) && e.id == 406;
    if (!dynamic_cast<const nlohmann::json::parse_error*>(&e) && !overflow) throw;
    const auto [line, col] = stream.where();
    const std::string what = e.what();
    const auto p = overflow ? what.find("] ") : what.rfind(": ");
    throw ParseError("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(col) + ": " +
                     (p == std::string::npos ? what : what.substr(p + 2)));
  }
}

}  // namespace core::json
