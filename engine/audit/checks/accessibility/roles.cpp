// The text helpers of the model and the ARIA role model.
#include <unicode/uchar.h>

#include <cstring>

#include "checks/accessibility/model.h"

namespace checks::accessibility {

std::string_view attr(Node e, std::string_view name) { return e.attr(name).value_or(std::string_view()); }

namespace {

bool ascii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// An ASCII text with the white space at both ends left out: each byte is
// one character.
std::string_view trim_ascii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && core::text::is_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && core::text::is_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string trim(std::string_view s) {
  // Attribute values and names are mostly ASCII: trimmed in place without
  // decoding each character.
  if (ascii(s)) return std::string(trim_ascii(s));
  return core::text::strip(s);
}

std::string trim_lower(std::string_view s) {
  if (ascii(s)) return core::text::ascii_lower(trim_ascii(s));
  return core::text::lower(core::text::strip(s));
}

void collapse_in_place(std::string& s) {
  // The words of s (split at runs of white space) joined with single
  // blanks, in one pass: ASCII bytes are tested as they are, the others
  // decoded first; each word is moved whole to where the text so far ends,
  // which is never after where the word is.
  size_t kept = 0;
  size_t word = std::string_view::npos;  // where the current word began
  auto end_word = [&](size_t at) {
    if (word == std::string_view::npos) return;
    if (kept) s[kept++] = ' ';
    if (kept != word) std::memmove(s.data() + kept, s.data() + word, at - word);
    kept += at - word;
    word = std::string_view::npos;
  };
  const std::string_view v(s);
  for (size_t i = 0; i < v.size();) {
    const auto b = static_cast<unsigned char>(v[i]);
    size_t len = 1;
    const char32_t c = b < 0x80 ? b : core::text::decode_one(v, i, len);
    if (core::text::is_space(c)) end_word(i);
    else if (word == std::string_view::npos) word = i;
    i += len;
  }
  end_word(v.size());
  s.resize(kept);
}

std::string collapse(std::string_view s) {
  std::string out(s);
  collapse_in_place(out);
  return out;
}

bool blank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    if (!core::text::is_space(b < 0x80 ? b : core::text::decode_one(s, i, len))) return false;
    i += len;
  }
  return true;
}

namespace {

// The type attribute lower-cased, not trimmed ("" when absent).
std::string type_of(Node e) { return core::text::lower(attr(e, "type")); }

const StrSet& row(std::string_view key) { return tables().ALLOWED_ROLES.find(key)->second; }

// Whether s is, as a whole, an optional minus sign and decimal digits of any
// script (with a fraction when `fraction`); value gets the integer part.
bool decimal(std::string_view s, bool fraction, long long* value) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  bool neg = i == 1;
  size_t digits = 0;
  long long v = 0;
  bool point = false;
  size_t frac = 0;
  while (i < s.size()) {
    size_t len;
    char32_t c = core::text::decode_one(s, i, len);
    if (c == '.' && fraction && !point && digits > 0) {
      point = true;
      i += len;
      continue;
    }
    if (!u_isdigit(static_cast<UChar32>(c))) return false;
    if (point) {
      ++frac;
    } else {
      ++digits;
      if (v < 100000000000000000LL) v = v * 10 + u_charDigitValue(static_cast<UChar32>(c));
    }
    i += len;
  }
  if (digits == 0 || (point && frac == 0)) return false;
  if (value) *value = neg ? -v : v;
  return true;
}

}  // namespace

std::vector<std::string> roles(Node e) { return core::text::split(core::text::lower(attr(e, "role"))); }

std::string role_attr(Node e) {
  // Only the first token is read: lower-case it alone, as a view of the
  // value (asked of most elements, most of which have no role).
  const std::string_view v = attr(e, "role");
  if (v.empty()) return "";
  const auto t = core::text::split_views(v, 1);
  return t.empty() ? "" : core::text::lower(t[0]);
}

std::string role_now(Node e) {
  std::string r = role_attr(e);
  if (!r.empty()) return r;
  std::string_view tag = e.tag();
  const Tables& T = tables();
  if (tag == "input") {
    auto it = T.INPUT_ROLE.find(type_of(e));
    return it == T.INPUT_ROLE.end() ? "generic" : it->second;
  }
  if (heading_tag(tag)) return "heading";
  if (tag == "a") return e.has("href") ? "link" : "generic";
  if (tag == "select") return e.has("multiple") ? "listbox" : "combobox";
  if (tag == "img") {
    auto alt = e.attr("alt");
    return alt && alt->empty() ? "presentation" : "img";
  }
  if (tag == "td") {
    for (Node p = e.parent(); p; p = p.parent())
      if (p.tag() == "table") {
        std::string t = role_attr(p);
        return t == "grid" || t == "treegrid" ? "gridcell" : "cell";
      }
    return "cell";
  }
  static const StrMap<std::string> by_tag = [] {
    StrMap<std::string> m;
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
             {"button", "button"},
             {"textarea", "textbox"},
             {"progress", "progressbar"},
             {"meter", "meter"},
             {"hr", "separator"},
             {"dialog", "dialog"},
             {"option", "option"},
             {"li", "listitem"},
             {"tr", "row"},
             {"th", "columnheader"},
             {"table", "table"},
             {"ul", "list"},
             {"ol", "list"},
             {"article", "article"}})
      m.emplace(k, v);
    return m;
  }();
  auto it = by_tag.find(tag);
  return it == by_tag.end() ? "generic" : it->second;
}

const StrSet* allowed_roles(Node e) {
  static const StrSet none;
  static const StrSet menu_only = {"menu"};
  static const StrSet input_button = [] {
    StrSet s = tables().BUTTONISH;
    s.insert("button");
    return s;
  }();
  const Tables& T = tables();
  std::string_view tag = e.tag();
  if (T.NO_ROLE.count(tag)) return &none;
  if (tag == "a" && e.has("href")) return &row("a[href]");
  if (heading_tag(tag)) return &row("h");
  if (tag == "ul" || tag == "ol") return &row("list");
  if (tag == "img") {
    auto alt = e.attr("alt");
    if (alt && alt->empty()) return &row("img[alt='']");
  }
  if (tag == "input") {
    std::string ty = type_of(e);
    if (ty == "checkbox" || ty == "radio") return &row(ty);
    if (ty == "button" || ty == "submit" || ty == "reset" || ty == "image") return &input_button;
  }
  if (tag == "select") {
    std::string size = trim(attr(e, "size"));
    if (!e.has("multiple") && (size.empty() || size == "1")) return &menu_only;
    return &none;
  }
  auto it = T.ALLOWED_ROLES.find(tag);
  if (it == T.ALLOWED_ROLES.end()) return nullptr;
  return &it->second;
}

std::string role_of(Node e) {
  std::string r = role_attr(e);
  if (!r.empty()) return r;
  const Tables& T = tables();
  if (e.tag() == "input") {
    auto it = T.INPUT_ROLE.find(type_of(e));
    return it == T.INPUT_ROLE.end() ? "" : it->second;
  }
  auto it = T.IMPLICIT.find(e.tag());
  return it == T.IMPLICIT.end() ? "" : it->second;
}

bool bad_value(std::string_view k, std::string_view v) {
  std::string s = trim_lower(v);
  if (s.empty() || k == "aria-current") return false;
  const Tables& T = tables();
  if (auto it = T.TOKENS.find(k); it != T.TOKENS.end()) {
    // Sets per row are made once: the rows never change.
    static const StrMap<StrSet> sets = [] {
      StrMap<StrSet> m;
      for (const auto& [name, text] : tables().TOKENS) m.emplace(name, token_set(text));
      return m;
    }();
    return sets.find(k)->second.count(s) == 0;
  }
  if (auto it = T.TOKEN_LISTS.find(k); it != T.TOKEN_LISTS.end()) {
    for (const auto& t : core::text::split(s))
      if (!it->second.count(t)) return true;
    return false;
  }
  if (T.INTS.count(k)) {
    long long n = 0;
    if (!decimal(s, false, &n)) return true;
    return T.MIN1.count(k) && n < 1;
  }
  if (T.NUMS.count(k)) return !decimal(s, true, nullptr);
  return false;
}

}  // namespace checks::accessibility
