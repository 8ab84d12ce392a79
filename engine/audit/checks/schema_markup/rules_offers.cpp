// RI-005: the first readable offer price must be visible in the page's
// text; the offers of a page's Product nodes.
#include <cmath>
#include <cstdlib>

#include "checks/base/base.h"
#include "checks/schema_markup/rules.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::schema_markup {

namespace tx = core::text;

namespace {

// Checks that a price stated in structured data can be seen on the page. offers() collects the
// offer objects under Product nodes, text_form and read_number turn a price member into a number,
// and forms() spells that number in the ways a page may write it. price_shown then searches the
// page's text for any of those spellings. The first price that can be read settles the verdict,
// and offers after it are not looked at.
bool is_product(const Json& o) {
  auto t = o.find("@type");
  if (t == o.end()) return false;
  if (t->is_string()) return *t == "Product";
  if (t->is_array())
    for (const auto& e : *t)
      if (e.is_string() && e == "Product") return true;
  return false;
}

// A member's text form: a text as it is, a number in decimal, "" for
// missing, null, false, zero, "" and empty containers.
std::string text_form(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return "";
  const Json& v = *it;
  if (v.is_string()) return v.get<std::string>();
  // Zero gives an empty text, which read_number refuses, so a price of 0 lets lowPrice or the next
  // offer be tried.
  if (v.is_number_float()) return v.get<double>() == 0 ? "" : core::json::float_repr(v.get<double>());
  if (v.is_number_unsigned()) return v.get<uint64_t>() == 0 ? "" : std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return v.get<int64_t>() == 0 ? "" : std::to_string(v.get<int64_t>());
  if (v.is_null() || (v.is_boolean() && !v.get<bool>())) return "";
  if ((v.is_array() || v.is_object()) && v.empty()) return "";
  return core::json::dumps(v);
}

// Commas are dropped as thousands separators: "1,234.50" reads as 1234.5 and "12,50" as 1250. Text
// around the number, as in "EUR 5", makes it unreadable.
std::optional<double> read_number(std::string t) {
  std::string s;
  for (char c : t)
    if (c != ',') s += c;
  static const core::regex::Regex NUMBER(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
  if (!NUMBER.fullmatch(s)) return std::nullopt;
  // Only ASCII digits reach strtod (\d alone would also take other scripts' digits).
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  const auto v = core::text::parse_number(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string grouped(const std::string& digits, std::string_view sep) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A separator goes in where the digits left are a multiple of three, but not at the start:
    // 1234567 becomes 1,234,567.
    if (i && (n - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

}  // namespace

// The pointers lead into the given blocks, so the blocks must outlive the result.
std::vector<const Json*> offers(const std::vector<Block>& blocks) {
  std::vector<const Json*> out;
  for (const auto& b : blocks)
    nodes(
        b.value,
        [&](const Json& o) {
          if (!is_product(o)) return true;
          auto it = o.find("offers");
          if (it == o.end()) return true;
          nodes(
              *it,
              [&](const Json& offer) {
                out.push_back(&offer);
                return true;
              },
              true);
          return true;
        },
        true);
  return out;
}

std::set<std::string> forms(double price) {
  std::set<std::string> out;
  // The limit keeps the cast to int64_t below in range.
  if (!std::isfinite(price) || std::fabs(price) >= 1e15) return out;
  double whole = std::trunc(price);
  // Cents of the dropped fraction, a tie going to the even neighbour (the
  // default rounding mode); a fraction that rounds to 100 cents carries.
  double cents = std::nearbyint(std::fabs(price - whole) * 100);
  // For 19.999 the fraction rounds to 100 cents, so the whole part becomes 20 and the cents 0.
  if (cents >= 100) {
    whole += price < 0 ? -1 : 1;
    cents = 0;
  }
  const bool negative = whole < 0;
  const std::string digits = std::to_string(static_cast<int64_t>(std::fabs(whole)));
  // A set, because under four digits all separators give the same text.
  std::set<std::string> wholes;
  for (std::string_view sep : {"", ",", ".", " ", "\u00a0"})
    wholes.insert((negative ? "-" : "") + (sep.empty() ? digits : grouped(digits, sep)));
  char two[8];
  std::snprintf(two, sizeof two, "%02d", static_cast<int>(cents));
  for (const auto& w : wholes) {
    // The bare whole number is a valid form only without cents, so a page showing 19 does not
    // satisfy a price of 19.50.
    if (cents == 0) out.insert(w);
    out.insert(w + "." + two);
    out.insert(w + "," + two);
  }
  return out;
}

PageFn price_shown(const CtxPtr& x) {
  return [x](const std::string& u, const Document* d) -> base::Verdict {
    const auto kept_blocks = jsonld_blocks(*d);
    const auto& blocks = *kept_blocks;
    const auto list = offers(blocks);
    if (list.empty()) return "";
    // The rendered copy is preferred, since scripts may have written the price; without one the
    // server's document is searched.
    base::DocPtr rendered = x->c->rendered_here(u);
    const Document* doc = rendered ? rendered.get() : d;
    std::string joined;
    for (const auto& t : base::xpath_strings(
             doc->root(), "//body//text()[not(ancestor::script) and not(ancestor::style) and not(ancestor::noscript)]")) {
      if (!joined.empty()) joined += ' ';
      joined += t;
    }
    // Rejoining the words with single spaces lets a form that contains a space match text broken
    // across lines.
    std::string shown;
    for (const auto& w : tx::split(joined)) {
      if (!shown.empty()) shown += ' ';
      shown += w;
    }
    for (const Json* o : list)
      for (const char* key : {"price", "lowPrice"}) {
        const std::string text = tx::strip(text_form(*o, key));
        auto n = read_number(text);
        if (!n) continue;
        for (const auto& f : forms(*n)) {
          // The form must stand alone as a number: 20 is not found in 120 or 20.5, but it is found
          // in "20." at the end of a sentence.
          const core::regex::Regex re(R"((?<![\d.,]))" + core::regex::escape(f) + R"((?![\d]|[.,]\d))");
          if (re.search(shown)) return "";
        }
        std::string out = "structured data price " + text + " " + text_form(*o, "priceCurrency") +
                          " is not in the page's text";
        // Without a rendered copy the absence is not conclusive, so the severity is review and not
        // fail.
        if (!rendered) return base::Verdict(out + " (server HTML; a script may add it)", "review");
        return base::Verdict(out, "fail");
      }
    return "";
  };
}

}  // namespace checks::schema_markup
