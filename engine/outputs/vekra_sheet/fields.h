// Reading pack records by field name, for the audit workbook's sources:
// a missing field reads as null, a text field as its text ("" for null),
// and a field the build cannot do without as an error naming it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/json.h"

namespace vekra_sheet::fields {

using core::Json;

inline const Json& member(const Json& o, const char* key) {
  static const Json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}

// A page record cut to the fields the sheets read, one kept for every page
// of the crawl, so kept small: its numbers as the record holds them, each in
// its own place, and its texts one after another in one buffer (as text()
// gives them), with no field's name. A record of a JSON value a field took
// about 500 bytes a page more.
struct Page {
  static constexpr const char* VALUES[] = {"status", "size", "depth", "inlinks", "ms"};
  static constexpr const char* TEXTS[] = {"url",   "content_type", "robots",      "canonical",   "title",
                                          "description", "h1",       "render_need", "redirect_to", "group"};
  static constexpr size_t NV = std::size(VALUES), NT = std::size(TEXTS);
  std::array<Json, NV> values;
  std::string url;    // the URL alone, where the page's look-ups keep views of it
  std::string texts;  // the other texts
  std::array<uint32_t, NT> ends{};  // where each text ends in `texts` (the URL's entry unused)
  uint16_t held = 0;     // bit i: TEXTS[i] is in the record and not null
  uint16_t strings = 0;  // bit i: TEXTS[i] is a string

  // The kept fields of a pack's page record (any other is left behind).
  static Page of(const Json& rec) {
    Page p;
    for (size_t i = 0; i < NV; ++i) p.values[i] = member(rec, VALUES[i]);
    for (size_t i = 0; i < NT; ++i) {
      const Json& v = member(rec, TEXTS[i]);
      if (!v.is_null()) p.held |= static_cast<uint16_t>(1u << i);
      if (v.is_string()) p.strings |= static_cast<uint16_t>(1u << i);
      const std::string t = v.is_string() ? v.get<std::string>() : v.is_null() ? "" : core::json::dumps(v);
      if (i == 0) p.url = t;
      else p.texts += t;
      p.ends[i] = static_cast<uint32_t>(p.texts.size());
    }
    p.texts.shrink_to_fit();
    return p;
  }
  static int text_at(const char* key) {
    for (size_t i = 0; i < NT; ++i)
      if (std::strcmp(TEXTS[i], key) == 0) return static_cast<int>(i);
    return -1;
  }
  // A number field by name; null for one the page has not. The texts are
  // read through text(), need() and holds().
  const Json& get(const char* key) const {
    for (size_t i = 0; i < NV; ++i)
      if (std::strcmp(VALUES[i], key) == 0) return values[i];
    if (text_at(key) >= 0) throw core::Error("KeyError", std::string("a page's ") + key + " is read as a text");
    static const Json none;
    return none;
  }
  // A text field as text() gives it ("" for a field the page has not).
  std::string text(const char* key) const {
    const int i = text_at(key);
    if (i < 0) {
      const Json& v = get(key);
      return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : core::json::dumps(v);
    }
    if (i == 0) return url;
    return texts.substr(ends[static_cast<size_t>(i - 1)], ends[static_cast<size_t>(i)] - ends[static_cast<size_t>(i - 1)]);
  }
  bool holds(const char* key) const {
    const int i = text_at(key);
    return i >= 0 ? (held >> i) & 1 : !get(key).is_null();
  }
};

inline const Json& member(const Page& p, const char* key) { return p.get(key); }
inline std::string text(const Page& p, const char* key) { return p.text(key); }
// The URL of a page; throws core::Error "KeyError": "<what> without url"
// for a page whose record has none, or a URL that is no text.
inline const std::string& need(const Page& p, const char* key, const char* what) {
  if (std::strcmp(key, "url") != 0) throw core::Error("KeyError", std::string("a page's ") + key + " is not kept whole");
  if (!(p.strings & 1)) throw core::Error("KeyError", std::string(what) + " without " + key);
  return p.url;
}

template <class R>
std::string text(const R& o, const char* key) {
  const Json& v = member(o, key);
  return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : core::json::dumps(v);
}
// Throws core::Error "KeyError": "<what> without <key>".
template <class R>
const std::string& need(const R& o, const char* key, const char* what) {
  const Json& v = member(o, key);
  if (!v.is_string()) throw core::Error("KeyError", std::string(what) + " without " + key);
  return v.get_ref<const std::string&>();
}
// A URL without its trailing slashes, as canonicals are compared.
inline std::string untrail(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}
inline bool is_int(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

}  // namespace vekra_sheet::fields
