// Focus, landmark and text functions, the viewport readers and the wording
// of engine evidence.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "checks/accessibility/model.h"
#include "core/errors.h"

namespace checks::accessibility {

namespace {

// Whether s is one or more decimal digits of any script.
bool all_digits(std::string_view s) {
  // An empty text counts as no number, so in tabbable a blank tabindex falls through to the tests
  // by tag.
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    if (!u_isdigit(static_cast<UChar32>(core::text::decode_one(s, i, len)))) return false;
    i += len;
  }
  return true;
}

// The digits of any script written as ASCII digits, for the number reader.
std::string ascii_digits(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t c = core::text::decode_one(s, i, len);
    // Only digits outside ASCII are rewritten; everything else, sign and point included, is copied
    // byte for byte. Arabic-Indic one and two become "12", while "-1.5" comes out unchanged.
    if (c >= 0x80 && u_isdigit(static_cast<UChar32>(c)))
      out += static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c)));
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// The walk starts at the parent, so the element's own tag and role never count. An ancestor
// matches by either its tag or its written role.
bool any_ancestor(Node e, const StrSet& tags, const StrSet& roles_) {
  for (Node p = e.parent(); p; p = p.parent()) {
    if (tags.count(p.tag())) return true;
    if (!roles_.empty() && roles_.count(role_attr(p))) return true;
  }
  return false;
}

std::string nfkd(std::string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(err);
  if (U_FAILURE(err)) throw core::Error("RuntimeError", std::string("no NFKD normaliser: ") + u_errorName(err));
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString d = n->normalize(in, err);
  if (U_FAILURE(err)) throw core::Error("RuntimeError", std::string("NFKD failed: ") + u_errorName(err));
  std::string out;
  d.toUTF8String(out);
  return out;
}

}  // namespace

bool tabbable(Node e, const Vis* V) {
  if (V && V->gone(e)) return false;
  std::string ti = trim(attr(e, "tabindex"));
  // A minus sign followed only by digits takes the element out of the tab order whatever its tag.
  // "-1" stops here, but "-" or "-1a" is treated as if no tabindex were given.
  if (ti.size() > 1 && ti[0] == '-' && all_digits(std::string_view(ti).substr(1))) return false;
  std::string_view tag = e.tag();
  if (tag == "button" || tag == "input" || tag == "select" || tag == "textarea") {
    if (e.has("disabled")) return false;
    if (tag == "input" && core::text::lower(attr(e, "type")) == "hidden") return false;
    for (Node p = e.parent(); p; p = p.parent())
      if (p.tag() == "fieldset" && p.has("disabled")) return false;
    return true;
  }
  // This test comes after the form controls, so tabindex="0" cannot bring a disabled button back,
  // yet it does make a plain div tabbable.
  if (all_digits(ti)) return true;
  if (tag == "a" || tag == "area") return e.has("href");
  if (tag == "summary") {
    Node p = e.parent();
    return p && p.tag() == "details";
  }
  // With no summary anywhere below it, the details element takes the focus itself.
  if (tag == "details") return !e.find(".//summary");
  auto ce = e.attr("contenteditable");
  if (!ce) return false;
  std::string v = trim_lower(*ce);
  return v.empty() || v == "true" || v == "plaintext-only";
}

std::string landmark_role(Node e, const Vis& V) {
  const Tables& T = tables();
  std::string r = role_attr(e);
  // A written role decides alone: a nav with role="list" is no landmark, and a header with
  // role="banner" stays a banner even inside an article.
  if (!r.empty()) return T.LANDMARK_ROLES.count(r) ? r : "";
  auto named = [&] {
    return !labelled(e, V).empty() || !trim(attr(e, "aria-label")).empty() || !trim(attr(e, "title")).empty();
  };
  std::string_view tag = e.tag();
  if (tag == "main") return "main";
  if (tag == "nav") return "navigation";
  if (tag == "search") return "search";
  if (tag == "header" || tag == "footer") {
    static const StrSet tags = {"article", "aside", "main", "nav", "section"};
    static const StrSet rs = {"article", "complementary", "main", "navigation", "region"};
    if (any_ancestor(e, tags, rs)) return "";
    return tag == "header" ? "banner" : "contentinfo";
  }
  if (tag == "aside") {
    static const StrSet tags = {"article", "aside", "nav", "section"};
    static const StrSet rs = {"article", "complementary", "navigation", "region"};
    // A name is looked for only when the aside is nested in sectioning content, where it is a
    // landmark only if named. Being inside main alone does not demand a name, as main is in
    // neither set.
    return !any_ancestor(e, tags, rs) || named() ? "complementary" : "";
  }
  if (tag == "section") return named() ? "region" : "";
  if (tag == "form") return named() ? "form" : "";
  return "";
}

std::vector<std::string> words(std::string_view s) {
  static const core::regex::Regex paren(R"(\([^()]*\))");
  static const core::regex::Regex sep(R"([^\p{L}\p{N}]+)");
  std::string t = nfkd(core::text::lower(s));
  // The pattern matches only innermost parentheses, so it is applied until nothing changes: "a (b
  // (c)) d" becomes "a (b ) d", then "a  d", giving the words a and d. An unpaired parenthesis
  // stays and is later turned into a blank.
  for (;;) {
    std::string u = paren.sub(t, "");
    if (u == t) break;
    t = std::move(u);
  }
  return core::text::split(sep.sub(t, " "));
}

// The result is in em, with nullopt for a value that cannot be read. One em is taken as 16px, so
// "2px" gives 0.125; "12%" gives 0.12, and rem counts the same as em.
std::optional<double> spacing_em(std::string_view prop, std::string_view v) {
  static const core::regex::Regex re(R"((-?\d*\.?\d+)\s*(em|rem|px|%|))");
  std::string s = trim_lower(v);
  if (s == "normal") return prop == "line-height" ? 1.2 : 0.0;
  auto m = re.fullmatch(s);
  if (!m) return std::nullopt;
  auto n = core::text::parse_number(ascii_digits(m->view(1)));
  if (!n) return std::nullopt;
  std::string_view unit = m->view(2);
  if (unit.empty()) {
    // A number without a unit is a valid multiplier for line-height only; for other properties
    // just zero is accepted.
    if (prop == "line-height" || *n == 0) return *n;
    return std::nullopt;
  }
  if (unit == "px") return *n * 0.0625;
  if (unit == "%") return *n / 100;
  return *n;
}

std::vector<ViewportMap> viewports(const Document& d, const Vis& V) {
  static const core::regex::Regex sep("[,;]");
  std::vector<ViewportMap> out;
  (void)d;  // the model holds the tree's elements
  const auto* metas = V.with_tag("meta");
  if (!metas) return out;
  for (uint32_t at : *metas) {
    Node m = V.elements()[at];
    // name "viewport" in any letter case (the XPath translate() of the
    // letters of the word), blanks around it not ignored
    auto n = m.attr("name");
    if (!n || n->size() != 8 || !core::text::ascii_iequals(*n, "viewport")) continue;
    if (V.dead(m)) continue;
    ViewportMap map;
    for (const auto& piece : sep.split(attr(m, "content"))) {
      // A piece without "=" becomes a key with an empty value and is dropped below.
      size_t eq = piece.find('=');
      std::string key = trim_lower(piece.substr(0, eq));
      std::string value = eq == std::string::npos ? "" : trim_lower(piece.substr(eq + 1));
      if (key.empty() || value.empty()) continue;
      if (key == "maximum-scale") {
        if (value == "yes") value = "1";
        auto n = core::text::parse_number(value, true);
        // A negative maximum is skipped before the map is touched, so a value set by an earlier
        // piece stays in force.
        if (n && *n < 0) continue;
      }
      // A repeated key overwrites the earlier one: "maximum-scale=5, maximum-scale=1" keeps 1.
      map[key] = value;
    }
    out.push_back(std::move(map));
  }
  return out;
}

// Unlike spacing_em, this accepts text after the number: "2.0x" gives 2.
std::optional<double> num(std::string_view x) {
  static const core::regex::Regex re(R"(\s*(-?\d*\.?\d+))");
  auto m = re.match(x);
  if (!m) return std::nullopt;
  return core::text::parse_number(ascii_digits(m->view(1)));
}

std::string evidence(const core::Json& o, std::string_view unit) {
  if (!o.is_object() || o.empty()) return "";
  auto n_it = o.find("n");
  if (n_it == o.end() || !n_it->is_number()) return "";
  long long n = n_it->get<long long>();
  if (n == 0) return "";
  std::string first;
  auto items = o.find("items");
  if (items != o.end() && items->is_array() && !items->empty() && (*items)[0].is_string())
    first = core::text::cut((*items)[0].get<std::string>(), 220);
  // The count covers the items beyond the first, and the plural starts at two of them. With unit
  // "link", n = 2 adds " (+1 more link)" and n = 3 adds " (+2 more links)".
  if (n > 1) first += " (+" + std::to_string(n - 1) + " more " + std::string(unit) + (n > 2 ? "s" : "") + ")";
  return first;
}

}  // namespace checks::accessibility
