// The value forms of the group: blank and empty values, short type names,
// the plain text of a value, the six address parts, telephone digits and
// their comparison, street words and coordinate decimals.
#include <unicode/uchar.h>

#include <algorithm>

#include "checks/local/rules.h"
#include "checks/validators/validators.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"

namespace checks::local {

namespace tx = core::text;

bool blank(const Json& v) { return !core::json::truthy(v); }

bool empty_value(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  // Numbers and booleans count as present values, so 0 and false are not empty here.
  return false;
}

std::string short_type(std::string_view t) {
  std::string s = tx::rstrip(t, "/");
  if (size_t slash = s.rfind('/'); slash != std::string::npos) s.erase(0, slash + 1);
  if (size_t hash = s.rfind('#'); hash != std::string::npos) s.erase(0, hash + 1);
  return s;
}

std::vector<std::string> types_of(const Json& n) {
  const Json& t = member(n, "@type");
  std::vector<std::string> out;
  auto take = [&](const Json& v) {
    // Order and duplicates are kept; anything but a non-empty string is dropped.
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) out.push_back(short_type(v.get_ref<const std::string&>()));
  };
  if (t.is_array()) {
    for (const auto& v : t) take(v);
  } else {
    take(t);
  }
  return out;
}

bool is_local(const Json& n) {
  const auto& T = tables();
  for (const auto& t : types_of(n))
    if (T.LOCAL_TYPES.contains(t)) return true;
  return false;
}

std::string text_of(const Json& v) {
  if (v.is_string()) return tx::strip(v.get_ref<const std::string&>());
  if (v.is_number() || v.is_boolean()) return core::json::text_form(v);
  if (v.is_object()) {
    for (const char* key : {"name", "@value"}) {
      const Json& m = member(v, key);
      // The first member that is not blank decides, even when its own text comes out empty. The
      // recursion turns a name of {"@value": " Y "} into "Y".
      if (!blank(m)) return text_of(m);
    }
    return "";
  }
  if (v.is_array() && !v.empty()) return text_of(v[0]);
  return "";
}

std::vector<std::string> address_of(const Json& n) {
  const Json* a = &member(n, "address");
  static const Json null_value;
  if (a->is_array()) {
    const Json* pick = a->empty() ? &null_value : &(*a)[0];
    // The first object wins over earlier text entries; without one, the first element stands.
    for (const auto& e : *a)
      if (e.is_object()) {
        pick = &e;
        break;
      }
    a = pick;
  }
  if (a->is_object()) {
    std::vector<std::string> parts;
    std::vector<std::string> given;
    for (const char* key : {"streetAddress", "addressLocality", "addressRegion", "postalCode", "addressCountry"}) {
      // A missing part still takes its place, so the index of a part is fixed; only the joined
      // sixth entry skips empty ones.
      parts.push_back(text_of(member(*a, key)));
      if (!parts.back().empty()) given.push_back(parts.back());
    }
    parts.push_back(tx::join(given, ", "));
    return parts;
  }
  const std::string s = text_of(*a);
  // An address that is not an object fills both the street and the whole-address places; a missing
  // one gives six empty strings.
  return {s, "", "", "", "", s};
}

namespace {

bool decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

}  // namespace

std::string digits(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const char32_t c = tx::decode_one(s, i, len);
    // Decimal digits of other scripts are kept in their own bytes, not turned into ASCII ones.
    if (c < 0x80 ? (c >= '0' && c <= '9') : decimal_digit(c)) out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool same_phone(std::string_view a, std::string_view b) {
  // Decoded so that the lengths below count digits, not bytes; a non-ASCII digit takes several
  // bytes in UTF-8.
  const std::u32string x = tx::decode(digits(a)), y = tx::decode(digits(b));
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  auto ends = [](const std::u32string& s, const std::u32string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  // 15551234567 and 25551234567 agree in their last ten digits although neither ends with the
  // other.
  if (x.size() >= 10 && y.size() >= 10 && x.substr(x.size() - 10) == y.substr(y.size() - 10)) return true;
  if (std::min(x.size(), y.size()) < 7) return false;
  // The shorter number must be the tail of the longer, hence both directions.
  return ends(x, y) || ends(y, x);
}

std::set<std::string> abbreviated(const std::set<std::string>& words) {
  const auto& street = tables().STREET;
  std::set<std::string> out;
  for (const auto& w : words) {
    auto it = street.find(w);
    // Words without a short form pass unchanged, and words that share one merge in the set.
    out.insert(it == street.end() ? w : std::string(it->second));
  }
  return out;
}

std::set<std::string> street_words(std::string_view s) { return abbreviated(validators::word_set(s)); }

std::optional<int> decimals(const Json& v) {
  std::string s;
  // A number is judged by its text form, so 40.712800 gives 4 places while the string "40.712800"
  // gives 6. Null, arrays and objects leave s empty.
  if (v.is_string() || v.is_number() || v.is_boolean()) s = core::json::text_form(v);
  s = tx::strip(s);
  if (!tables().DECIMAL.fullmatch(s)) return std::nullopt;
  const size_t point = s.find('.');
  if (point == std::string::npos) return 0;
  return static_cast<int>(tx::length(std::string_view(s).substr(point + 1)));
}

}  // namespace checks::local
