#include "vekra_crawl/html.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/errors.h"
#include "core/text.h"

namespace vekra_crawl {

namespace {

constexpr std::array<std::string_view, 12> kMenuTokens = {
    "nav",     "navbar",     "navigation", "menu",       "menubar", "megamenu",
    "topbar",  "breadcrumb", "breadcrumbs", "masthead",  "sitenav", "mainnav"};
constexpr std::array<std::string_view, 3> kFooterTokens = {"footer", "colophon", "sitefooter"};
constexpr std::array<std::string_view, 11> kFilterTokens = {
    "filter", "filters",     "facet",   "facets", "faceted", "refine",
    "refinement", "refinements", "sorting", "sortby", "layered"};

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

constexpr bool ieq(std::string_view tok, std::string_view word) { return core::text::ascii_iequals(tok, word); }
bool istarts(std::string_view tok, std::string_view p) {
  return tok.size() >= p.size() && ieq(tok.substr(0, p.size()), p);
}
bool iends(std::string_view tok, std::string_view p) {
  return tok.size() >= p.size() && ieq(tok.substr(tok.size() - p.size()), p);
}
template <size_t N>
bool iin(const std::array<std::string_view, N>& set, std::string_view t) {
  for (std::string_view w : set) {
    if (ieq(t, w)) return true;
  }
  return false;
}

void classify(std::string_view tok, Tokens& t) {
  if (iin(kFilterTokens, tok) || istarts(tok, "filter") || istarts(tok, "facet")) t.filters = true;
  if (iin(kFooterTokens, tok)) t.footer = true;
  if (iin(kMenuTokens, tok) || iends(tok, "nav") || iends(tok, "menu") || iends(tok, "navbar")) {
    t.menu = true;
  }
}

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The matches of "[a-z0-9]+" in the lower-cased text, read in place: ASCII
// letters compare without regard to case.
void scan_tokens(std::string_view text, Tokens& t) {
  size_t i = 0;
  while (i < text.size()) {
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && word_char(text[j])) ++j;
    classify(text.substr(i, j - i), t);
    i = j;
  }
}

// The matches of "[a-z0-9]+" in the lower-cased class + " " + id. The
// space keeps tokens of the two apart, so each is scanned on its own.
Tokens tokens_of(core::html::Node e) {
  Tokens t;
  for (std::string_view attr : {"class", "id"}) {
    auto v = e.attr(attr);
    if (!v || v->empty()) continue;
    // U+0130 and U+212A lower-case to text holding ASCII letters; only text
    // holding their lead bytes needs the lower-cased copy.
    if (v->find('\xC4') != std::string_view::npos || v->find('\xE2') != std::string_view::npos) {
      std::string low;
      append_lower(low, *v);
      scan_tokens(low, t);
    } else {
      scan_tokens(*v, t);
    }
  }
  return t;
}

// The role attribute, to be compared case-insensitively with ieq.
std::string_view role_of(core::html::Node e) { return e.attr("role").value_or(""); }

}  // namespace

bool is_main_content(core::html::Node e) {
  if (!e.is_element()) return false;
  std::string_view tag = e.tag();
  return tag == "main" || tag == "article" || ieq(role_of(e), "main");
}

std::string_view position_decision(core::html::Node e, bool inside_main) {
  std::string_view tag = e.is_element() ? e.tag() : std::string_view();
  std::string_view role = e.is_element() ? role_of(e) : std::string_view();
  Tokens t = e.is_element() ? tokens_of(e) : Tokens{};
  if (tag == "form" || t.filters) return "filters";
  if (tag == "main" || tag == "article" || ieq(role, "main")) return "body";
  if (tag == "footer" || ieq(role, "contentinfo")) return inside_main ? "body" : "footer";
  if (tag == "header" || ieq(role, "banner")) return inside_main ? "body" : "menu";
  if (t.footer) return "footer";
  if (tag == "nav" || ieq(role, "navigation") || ieq(role, "menubar") || ieq(role, "menu") ||
      t.menu) {
    return "menu";
  }
  return {};
}

std::string_view link_position(core::html::Node element) {
  for (core::html::Node a = element.parent(); a; a = a.parent()) {
    bool deciding_needs_context = false;
    std::string_view tag = a.tag();
    std::string_view role = role_of(a);
    if (tag == "footer" || ieq(role, "contentinfo") || tag == "header" || ieq(role, "banner")) {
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
