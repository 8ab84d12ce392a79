// The text and price helpers: amounts, terms and stems, street tokens,
// phone digits, hosts and the URLs of a Knowledge Graph panel.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>

#include "checks/services/services.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::services {

namespace tx = core::text;

namespace {

// The number reading of digits with at most one point, rounded to three
// decimals; none when it does not read.
std::optional<double> reading(std::string_view s) {
  // strtod stops at a second point and would read "1.2.3" as 1.2, so such a text is refused before
  // it gets there.
  if (s.empty() || std::count(s.begin(), s.end(), '.') > 1) return std::nullopt;
  bool digit = false;
  for (char c : s) digit = digit || (c >= '0' && c <= '9');
  // strtod gives 0 for a text it cannot read; without this test a lone point would become an
  // amount of 0.
  if (!digit) return std::nullopt;
  // strtod needs a closing zero byte, which a string_view does not promise.
  const std::string text(s);
  return tx::round_to(std::strtod(text.c_str(), nullptr), 3);
}

std::string without(std::string s, char c) {
  s.erase(std::remove(s.begin(), s.end(), c), s.end());
  return s;
}

std::string replaced(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

std::set<double> one(std::optional<double> v) {
  std::set<double> out;
  if (v) out.insert(*v);
  return out;
}

// Runs of Unicode letters and digits (the underscore not counting).
const core::regex::Regex& RUN() {
  // \w counts the underscore as a word character, so the class takes it out again: "it_now" gives
  // "it" and "now". The pattern is built once, on first use.
  static const core::regex::Regex re(R"([^\W_]+)");
  return re;
}

const core::regex::Regex& ADDRESS_TOKEN() {
  // The # is a token of its own so that STREET can map it to "no", as it does "number".
  static const core::regex::Regex re(R"([^\W_]+|#)");
  return re;
}

bool ends(std::string_view w, std::string_view tail) { return w.ends_with(tail); }

}  // namespace

int decimal_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c < 0x80) return -1;
  // Only the decimal type counts. A superscript two has a digit value but not this type, so it
  // gives -1 and does not get into an amount or a phone number.
  if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_DECIMAL) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto one = [](std::string_view s) {
    // The blank is left as it is here and becomes + afterwards. A + in the text is %2B by then, so
    // the two stay apart: "a b" gives a+b and "x+y" gives x%2By.
    std::string e = core::url::quote(s, " _.-~");
    for (char& ch : e)
      if (ch == ' ') ch = '+';
    return e;
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair adds at least its "=", so out is empty only before the first pair, even when a
    // name and its value are both empty.
    if (!out.empty()) out += '&';
    out += one(name) + "=" + one(value);
  }
  return out;
}

// Gives each number the text can mean: none, one, or two when a single mark can be read as a
// thousands or a decimal mark. Digits from separate places run together, so "from 10 to 20" reads
// as 1020.
std::set<double> amounts(std::optional<std::string_view> text) {
  // Digits (any script, at their value), points and commas; the rest goes.
  std::string s;
  const std::string_view t = text.value_or("");
  for (size_t i = 0; i < t.size();) {
    size_t len = 1;
    char32_t c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80) c = tx::decode_one(t, i, len);
    if (c == '.' || c == ',') s += static_cast<char>(c);
    else if (int v = decimal_value(c); v >= 0) s += static_cast<char>('0' + v);
    i += len;
  }
  // Marks at the ends belong to the sentence or have lost their other side: "1.500," becomes
  // "1.500" and ".5" becomes "5".
  s = tx::strip(s, ".,");
  if (s.empty()) return {};
  const size_t point = s.rfind('.'), comma = s.rfind(',');
  if (point != std::string::npos && comma != std::string::npos) {
    // With both marks present the later one is the decimal mark: "1,234.56" drops its comma,
    // "1.234,56" drops its point and then turns the comma into one. "1,2.3,4" ends up as "1.23.4",
    // which reading() refuses.
    if (point > comma) return one(reading(without(s, ',')));
    return one(reading(replaced(without(s, '.'), ',', '.')));
  }
  const char sep = comma != std::string::npos ? ',' : point != std::string::npos ? '.' : '\0';
  if (!sep) return one(reading(s));
  const size_t tail = s.size() - s.rfind(sep) - 1;
  // A mark that occurs more than once can only group thousands: "1.234.567" is 1234567. This has
  // to come before the test of the tail, which is also 3 there.
  if (std::count(s.begin(), s.end(), sep) > 1) return one(reading(without(s, sep)));
  // One mark with three digits after it is open: "1,500" gives 1500 and 1.5. For "0,000" both
  // readings are 0 and the set holds one value.
  if (tail == 3) {
    std::set<double> both = one(reading(without(s, sep)));
    if (auto v = reading(replaced(s, sep, '.'))) both.insert(*v);
    return both;
  }
  return one(reading(replaced(s, sep, '.')));
}

std::optional<double> amount(std::optional<std::string_view> text) {
  const std::set<double> all = amounts(text);
  if (all.empty()) return std::nullopt;
  const std::string_view t = text.value_or("");
  const bool point_only = t.find('.') != std::string_view::npos && t.find(',') == std::string_view::npos;
  // The set is sorted, so the first value is the decimal reading and the last the thousands
  // reading; with one reading they are the same. The marks are looked for in the whole text:
  // "1.500" gives 1.5, but "1.500, free delivery" has a comma and gives 1500.
  return point_only ? *all.begin() : *all.rbegin();
}

std::vector<std::string> terms(std::string_view text) {
  std::vector<std::string> out;
  auto keep = [&](std::string_view w) {
    // The length is taken with tx::length, not in bytes. Order and repeats are kept; stems() is
    // where repeats go.
    if (tx::length(w) >= 3 && !STOP().count(w)) out.emplace_back(w);
  };
  // Both ways must cut the same words, or one accented letter in a text would change its other
  // terms. An empty text takes this way and gives an empty list.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // An ASCII text's runs are its runs of ASCII letters and digits, and its
    // lower case is ASCII's: read by bytes, without the case map and the
    // pattern, which cost most of a page's stems.
    const std::string lower = tx::ascii_lower(text);
    auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (size_t i = 0; i < lower.size();) {
      if (!word(lower[i])) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < lower.size() && word(lower[j])) ++j;
      keep(std::string_view(lower).substr(i, j - i));
      i = j;
    }
    return out;
  }
  const std::string lower = tx::lower(text);
  // The spans are byte offsets into lower, so the views must be cut from lower and not from text.
  for (const auto& [from, to] : RUN().spans(lower)) keep(std::string_view(lower).substr(from, to - from));
  return out;
}

std::string stem(std::string_view word) {
  const size_t n = tx::length(word);
  std::string w(word);
  // The order of the endings matters: "companies" gives "company" here, before the plain s rule
  // could make it "companie". "ties" has four letters, falls through to that rule and gives "tie".
  if (n >= 5 && ends(w, "ies")) return w.substr(0, w.size() - 3) + "y";
  if (n >= 5 && (ends(w, "ches") || ends(w, "shes") || ends(w, "xes") || ends(w, "zes") || ends(w, "sses")))
    return w.substr(0, w.size() - 2);
  // Endings in ss, us and is are not taken for plurals, so "class", "status" and "analysis" stay
  // whole. The length test keeps short words such as "bus" as they are.
  if (n >= 4 && ends(w, "s") && !ends(w, "ss") && !ends(w, "us") && !ends(w, "is")) return w.substr(0, w.size() - 1);
  return w;
}

std::set<std::string> stems(std::string_view text) {
  std::set<std::string> out;
  for (const auto& t : terms(text)) out.insert(stem(t));
  return out;
}

// A set, so word order and repeats do not count when two addresses are compared. A token that is
// not in STREET stands for itself.
std::set<std::string> street(std::optional<std::string_view> text) {
  const std::string lower = tx::lower(text.value_or(""));
  std::set<std::string> out;
  for (const auto& m : ADDRESS_TOKEN().finditer(lower)) {
    std::string_view tok = m.view();
    std::string_view mapped = tok;
    for (const auto& [k, v] : STREET())
      if (k == tok) mapped = v;
    out.emplace(mapped);
  }
  return out;
}

std::string digits(const core::Json& v) {
  std::string text;
  if (v.is_string()) text = v.get<std::string>();
  else if (!v.is_null()) text = core::json::text_form(v);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    char32_t c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) c = tx::decode_one(text, i, len);
    if (int d = decimal_value(c); d >= 0) out += static_cast<char>('0' + d);
    i += len;
  }
  // Keeps the last ten digits, which drops a country code in front: "+1 (555) 123-4567" has eleven
  // and gives 5551234567. Shorter numbers stay whole. out holds ASCII digits, so its size is their
  // count.
  return out.size() > 10 ? out.substr(out.size() - 10) : out;
}

std::string bare_host(std::string_view url) {
  std::string h = core::url::hostname(url);
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

namespace {

// A panel nested deeper than this is not walked further: the record comes
// from outside and the walk must stay bounded.
constexpr int URL_DEPTH = 64;

void walk_urls(const core::Json& v, std::vector<std::string>& out, int depth) {
  if (depth > URL_DEPTH) return;
  if (v.is_array()) {
    for (const auto& e : v) walk_urls(e, out, depth + 1);
    return;
  }
  if (!v.is_object()) return;
  // The keys are taken in this order, whatever the order in the record, and other keys are not
  // entered. A string counts under "url" alone; "link" is followed when it holds an object or a
  // list.
  for (const char* key : {"url", "link", "links", "items"}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    if (std::string_view(key) == "url" && it->is_string()) out.push_back(it->get<std::string>());
    else if (it->is_object() || it->is_array()) walk_urls(*it, out, depth + 1);
  }
}

}  // namespace

// Adds to what out already holds and keeps repeats.
void urls(const core::Json& v, std::vector<std::string>& out) { walk_urls(v, out, 0); }

}  // namespace checks::services
