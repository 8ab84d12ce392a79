// Reading pack records by field name, for the audit workbook's sources:
// a missing field reads as null, a text field as its text ("" for null),
// and a field the build cannot do without as an error naming it.
#pragma once

#include <array>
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

// A page record cut to the fields the sheets read. Each field has its own
// place, null when the page has none, so no page keeps the fields' names:
// one record is kept for every page of the crawl.
struct Page {
  static constexpr const char* NAMES[] = {"url",   "status",      "content_type", "robots",      "canonical",
                                          "title", "description", "h1",           "size",        "render_need",
                                          "depth", "inlinks",     "ms",           "redirect_to", "group"};
  static constexpr size_t N = std::size(NAMES);
  std::array<Json, N> v;

  // The kept fields of a pack's page record (any other is left behind).
  static Page of(const Json& rec) {
    Page p;
    for (size_t i = 0; i < N; ++i) p.v[i] = member(rec, NAMES[i]);
    return p;
  }
  // A field by name; null for a field the page has not or the record keeps not.
  const Json& get(const char* key) const {
    static const Json none;
    for (size_t i = 0; i < N; ++i)
      if (std::strcmp(NAMES[i], key) == 0) return v[i];
    return none;
  }
};

inline const Json& member(const Page& p, const char* key) { return p.get(key); }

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
