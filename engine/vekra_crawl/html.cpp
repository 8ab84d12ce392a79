/*
 * Turns a fetched body into an HTML document and tells in which part of a page a link stands.
 * Bodies are brought to UTF-8 before parsing, so the parser is given one encoding whatever the
 * page used. For a link, the ancestors are climbed from the inside out and the first one that
 * decides wins. Its tag, role, class and id are weighed in a fixed order, and whether it lies
 * inside the main content matters for headers and footers only.
 */
#include "vekra_crawl/html.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_crawl/charset.h"

namespace vekra_crawl {

namespace {

// Removes what the pattern "^\s*<\?xml[^>]*\?>" finds at the start.
std::string_view without_xml_declaration(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' ||
                          s[i] == '\f' || s[i] == '\v')) {
    ++i;
  }
  // Empty or all-blank input also ends here, since substr accepts a start equal to the size; the
  // text then comes back whole, leading blanks included.
  if (s.substr(i, 5) != "<?xml") return s;
  size_t gt = s.find('>', i + 5);
  // The '?' must be a character of its own after "<?xml": in "<?xml?>" the '>' is at i + 6 and
  // passes, in "<?xml>" it is at i + 5 and the text stays untouched.
  if (gt == std::string_view::npos || gt < i + 6 || s[gt - 1] != '?') return s;
  return s.substr(gt + 1);
}

constexpr std::array<std::string_view, 12> kMenuTokens = {
    "nav",     "navbar",     "navigation", "menu",       "menubar", "megamenu",
    "topbar",  "breadcrumb", "breadcrumbs", "masthead",  "sitenav", "mainnav"};
constexpr std::array<std::string_view, 3> kFooterTokens = {"footer", "colophon", "sitefooter"};
constexpr std::array<std::string_view, 11> kFilterTokens = {
    "filter", "filters",     "facet",   "facets", "faceted", "refine",
    "refinement", "refinements", "sorting", "sortby", "layered"};

template <size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view t) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) {
  // The size test comes first because the subtraction would wrap around for a shorter s and substr
  // would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Appends the lower-cased text; the only non-ASCII characters whose lower
// case holds an ASCII letter are U+0130 (to "i" and a combining dot) and the
// Kelvin sign U+212A (to "k"), and only letters and digits make tokens.
void append_lower(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (s.substr(i, 2) == "\xC4\xB0") {
      out += "i\xCC\x87";
      // The loop's own ++i passes one byte of the sequence; this skips the other.
      ++i;
    } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += c;
    }
  }
}

struct Tokens {
  bool filters = false;  // a filter token, or one beginning with filter/facet
  bool footer = false;
  bool menu = false;
};

// The matches of "[a-z0-9]+" in the lower-cased class + " " + id.
Tokens tokens_of(core::html::Node e) {
  Tokens t;
  auto cls = e.attr("class");
  auto id = e.attr("id");
  if ((!cls || cls->empty()) && (!id || id->empty())) return t;
  std::string text;
  append_lower(text, cls.value_or(""));
  // The blank keeps the last class word and the id apart: class "foot" and id "er" must not read
  // as "footer".
  text += ' ';
  append_lower(text, id.value_or(""));
  size_t i = 0;
  while (i < text.size()) {
    auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!word(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && word(text[j])) ++j;
    std::string_view tok(text.data() + i, j - i);
    if (in(kFilterTokens, tok) || starts(tok, "filter") || starts(tok, "facet")) t.filters = true;
    if (in(kFooterTokens, tok)) t.footer = true;
    // The suffix tests catch joined words: "subnav" and "dropdownmenu" count as menus, "navigate"
    // does not. "main-nav" is split at the hyphen and matches through "nav".
    if (in(kMenuTokens, tok) || ends(tok, "nav") || ends(tok, "menu") || ends(tok, "navbar")) {
      t.menu = true;
    }
    i = j;
  }
  return t;
}

// The attribute is kept as one string, so a list of several roles equals none of the single names
// it is compared with.
std::string role_of(core::html::Node e) {
  std::string r;
  if (auto v = e.attr("role")) append_lower(r, *v);
  return r;
}

}  // namespace

core::html::Document parse_html(std::string_view body, std::string_view encoding) {
  const Codec* codec = find_codec(encoding);
  if (!codec) throw core::Error("LookupError", "unknown encoding: " + std::string(encoding));
  if (codec->name == "utf-8") {
    if (is_utf8(body)) return core::html::Document::html(body, "UTF-8");
    return core::html::Document::html(core::text::valid_utf8(body), "UTF-8");
  }
  std::string text = decode_text(body, codec->name);
  std::string_view view = text;
  // The byte order mark has to go first, because the declaration is looked for after plain blanks
  // only and would be missed behind it.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return core::html::Document::html(without_xml_declaration(view), "UTF-8");
}

bool is_main_content(core::html::Node e) {
  if (!e.is_element()) return false;
  std::string_view tag = e.tag();
  return tag == "main" || tag == "article" || role_of(e) == "main";
}

// An empty result means that this element decides nothing. The order of the tests is the rule: a
// main element with class "filters" gives "filters", an article with class "footer" gives "body",
// and a header with class "colophon" outside the main content gives "menu".
std::string_view position_decision(core::html::Node e, bool inside_main) {
  std::string_view tag = e.is_element() ? e.tag() : std::string_view();
  std::string role = e.is_element() ? role_of(e) : std::string();
  Tokens t = e.is_element() ? tokens_of(e) : Tokens{};
  if (tag == "form" || t.filters) return "filters";
  if (tag == "main" || tag == "article" || role == "main") return "body";
  if (tag == "footer" || role == "contentinfo") return inside_main ? "body" : "footer";
  if (tag == "header" || role == "banner") return inside_main ? "body" : "menu";
  if (t.footer) return "footer";
  if (tag == "nav" || role == "navigation" || role == "menubar" || role == "menu" || t.menu) {
    return "menu";
  }
  return {};
}

// The climb starts at the parent, so the link's own class and role play no part. For a link in a
// plain list inside a nav inside a header, the list is undecided, the nav gives "menu" and the
// header is not reached.
std::string_view link_position(core::html::Node element) {
  for (core::html::Node a = element.parent(); a; a = a.parent()) {
    // The second climb is made only for elements whose answer depends on inside_main; for others
    // false is passed and not read.
    bool deciding_needs_context = false;
    std::string_view tag = a.tag();
    std::string role = role_of(a);
    if (tag == "footer" || role == "contentinfo" || tag == "header" || role == "banner") {
      deciding_needs_context = true;
    }
    bool inside_main = false;
    if (deciding_needs_context) {
      for (core::html::Node up = a.parent(); up; up = up.parent()) {
        if (is_main_content(up)) {
          inside_main = true;
          break;
        }
      }
    }
    std::string_view d = position_decision(a, inside_main);
    if (!d.empty()) return d;
  }
  return "body";
}

}  // namespace vekra_crawl
