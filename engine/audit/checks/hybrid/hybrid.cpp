/*
 * Normalises a country's text and looks it up in one hash map, merged on first use from the
 * alpha-3 and name arrays.
 */
#include "checks/hybrid/hybrid.h"

#include <unordered_map>

#include "checks/hybrid/countries.h"
#include "core/text.h"

namespace checks::hybrid {

namespace {

// The map is never freed, so no destructor runs at exit. Its views point into the arrays' strings,
// and emplace keeps the first entry for a repeated key, so an alpha-3 code wins over a name.
const std::unordered_map<std::string_view, std::string_view>& table() {
  static const auto* t = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    for (size_t i = 0; i < detail::ALPHA3_COUNT; ++i) m->emplace(detail::ALPHA3[i].key, detail::ALPHA3[i].code);
    for (size_t i = 0; i < detail::NAMES_COUNT; ++i) m->emplace(detail::NAMES[i].key, detail::NAMES[i].code);
    return m;
  }();
  return *t;
}

}  // namespace

std::string country2(std::string_view t) {
  std::string k = core::text::lower(core::text::strip(t));
  // The length tests keep a bare "the" from becoming an empty key.
  if (k.size() > 4 && k.compare(0, 4, "the ") == 0) k.erase(0, 4);
  if (constexpr std::string_view the = " (the)"; k.size() > the.size() && k.ends_with(the))
    k.resize(k.size() - the.size());
  auto it = table().find(k);
  return it == table().end() ? std::string() : std::string(it->second);
}

}  // namespace checks::hybrid
