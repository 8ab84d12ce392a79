// Probes of how a page marks up its structure: structure written with
// styling, speakable markup and its selectors, and responses that vary by
// the request's language.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"

namespace checks::reading {

namespace {

std::vector<std::string> texts_of(const std::vector<Node>& els, size_t n = SIZE_MAX) {
  std::vector<std::string> out;
  for (size_t i = 0; i < els.size() && i < n; ++i) out.push_back(base::text(els[i]));
  return out;
}

}  // namespace

namespace {

// XPath's normalize-space: the XML white space (blank, tab, CR, LF) trimmed
// at both ends and each inner run made one blank.
std::string xml_squash(std::string_view s) {
  std::string out;
  bool gap = false;
  for (char ch : s) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += ch;
  }
  return out;
}

bool xml_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// Whether xml_squash(s) starts with a bullet or with "- ", read from s
// without squashing it: after the leading white space, the bullet, or a
// hyphen, white space and then something other than white space.
bool squashed_starts_bullet(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && xml_space(s[i])) ++i;
  const std::string_view rest = s.substr(i);
  if (rest.starts_with("\u2022")) return true;
  if (rest.size() < 2 || rest[0] != '-' || !xml_space(rest[1])) return false;
  return std::any_of(rest.begin() + 2, rest.end(), [](char ch) { return !xml_space(ch); });
}

}  // namespace

Result p_semantic(base::Crawl&, const std::string&, const Document& d) {
  // Bold lines and bullet paragraphs are the paragraphs of
  //   //p[count(*)=1][b or strong][string-length(normalize-space(.)) < 80]
  //      [normalize-space(.) = normalize-space(b | strong)]
  //   //p[starts-with(normalize-space(.), '•') or starts-with(normalize-space(.), '- ') or
  //      (br and contains(., '•'))]
  // tested in one pass over the page's kept paragraph list, each
  // paragraph's string value read once.
  static constexpr std::string_view BULLET = "\u2022";
  std::vector<Node> bold, bullets;
  for (const Node& p : tagged(d, "p")) {
    Node only;
    size_t children = 0;
    bool br = false;
    for (const Node& k : p.children()) {
      if (!k.is_element()) continue;
      ++children;
      only = k;
      br = br || k.tag() == "br";
    }
    const std::string value = p.text_content();
    if (children == 1 && (only.tag() == "b" || only.tag() == "strong")) {
      const std::string squashed = xml_squash(value);
      if (tx::length(squashed) < 80 && squashed == xml_squash(only.text_content())) bold.push_back(p);
    }
    if (squashed_starts_bullet(value) || (br && value.find(BULLET) != std::string::npos)) bullets.push_back(p);
  }
  if (bullets.size() < 2) bullets.clear();
  std::vector<Node> tables;  // //table[not(.//th)][count(.//tr) <= 2]
  for (const Node& t : tagged(d, "table"))
    if (!has_tagged_in(d, t, "th") && count_tagged_in(d, t, "tr") <= 2) tables.push_back(t);
  if (bold.empty() && bullets.empty() && tables.empty()) return std::nullopt;
  std::vector<std::string> table_texts;
  for (size_t i = 0; i < tables.size() && i < 3; ++i) {
    std::vector<std::string> rows;
    for (const Node& tr : tagged_in(d, tables[i], "tr")) {
      std::vector<std::string> cells;
      for (const Node& td : tr.children())
        if (td.tag() == "td") cells.push_back(tx::cut(base::text(td), 40));
      rows.push_back(tx::join(cells, " | "));
    }
    table_texts.push_back(tx::join(rows, " / "));
  }
  return Finding{"structure written with styling, not HTML",
                 clip("BOLD LINES: " + lit(texts_of(bold, 5)) + "\nBULLET PARAGRAPHS: " + lit(texts_of(bullets, 5)) +
                      "\nTABLES WITH NO HEADER CELL AND 2 ROWS OR FEWER (" + std::to_string(tables.size()) +
                      "): " + lit(table_texts))};
}

std::optional<std::string> css_xpath(std::string_view selector) {
  static const Regex PART(R"(([a-zA-Z][\w-]*|\*)?((?:[.#][\w-]+)*))");
  static const Regex TOKEN(R"([.#][\w-]+)");
  const auto parts = tx::split(selector);
  if (parts.empty()) return std::nullopt;
  std::vector<std::string> steps;
  for (const std::string& part : parts) {
    const std::optional<core::regex::Match> m = core::regex::fullmatch_or_none(PART, part);
    if (!m) return std::nullopt;
    std::string step = m->matched(1) ? m->group(1) : "*";
    const std::string tokens = m->group(2);
    for (const auto& t : find_all(TOKEN, tokens)) {
      const std::string_view name = t.view().substr(1);
      if (t.view()[0] == '.')
        step += "[contains(concat(' ',normalize-space(@class),' '),' " + std::string(name) + " ')]";
      else
        step += "[@id='" + std::string(name) + "']";
    }
    steps.push_back(std::move(step));
  }
  return "//" + tx::join(steps, "//");
}

namespace {

// The text a selector value is shown and tested as: a text as it is, any
// other value in its literal form.
std::string selector_text(const Json& v) { return v.is_string() ? v.get<std::string>() : lit(v); }

// Whether an expression the page supplies matches: a non-empty node set or
// text, a non-zero number (NaN included) or true. None when it cannot be
// tested: it does not compile, calls what is not offered, or passes the
// length, operation or regular-expression limits.
std::optional<bool> matches(const Document& d, std::string_view expr) {
  try {
    const auto v = base::xpath_outside(d, expr, SPEAKABLE_XPATH_MAX, SPEAKABLE_OP_LIMIT);
    switch (v.type) {
      case core::html::XPathValue::Type::nodes: return !v.nodes.empty();
      case core::html::XPathValue::Type::string: return !v.string.empty();
      case core::html::XPathValue::Type::number: return v.number != 0;
      case core::html::XPathValue::Type::boolean: return v.boolean;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

Result p_speakable(base::Crawl&, const std::string&, const Document& d) {
  const auto ld = jsonld(d);
  std::vector<const Json*> nodes;
  for (const Json* o : ld->objects)
    if (o->contains("speakable")) nodes.push_back(o);
  if (nodes.empty()) return std::nullopt;
  const auto langs = base::xpath_strings(d.root(), "//html/@lang");
  const std::string lang = langs.empty() ? "" : tx::lower(langs[0]);
  if (!lang.empty() && lang.rfind("en", 0) != 0)
    return Finding{"speakable markup on a page in " + lang + ": the beta reads English pages only", ""};
  // (member, text) of every selector, in markup order.
  std::vector<std::pair<bool, std::string>> selectors;  // true: cssSelector
  for (const Json* node : nodes) {
    const Json& sp = node->at("speakable");
    std::vector<const Json*> items;
    if (sp.is_array()) {
      for (const auto& e : sp) items.push_back(&e);
    } else {
      items.push_back(&sp);
    }
    for (const Json* item : items) {
      if (!item->is_object()) continue;
      for (const char* member : {"cssSelector", "xpath"}) {
        auto it = item->find(member);
        if (it == item->end()) continue;
        const bool css = member[0] == 'c';
        if (it->is_array()) {
          for (const auto& e : *it) selectors.emplace_back(css, selector_text(e));
        } else if (truthy(*it)) {
          selectors.emplace_back(css, selector_text(*it));
        }
      }
    }
  }
  if (selectors.empty()) return Finding{"speakable markup with neither cssSelector nor xpath", ""};
  std::vector<std::string> shown;
  for (const auto& [css, text] : selectors) {
    std::optional<std::string> expr = css ? css_xpath(text) : std::optional<std::string>(text);
    // A selector that matches, or one that cannot be tested, leaves the
    // page without a finding; the rest need not be evaluated.
    if (!expr) return std::nullopt;
    const auto hit = matches(d, *expr);
    if (!hit || *hit) return std::nullopt;
    shown.push_back(text);
  }
  return Finding{"speakable selectors match nothing on the page: " + tx::cut(tx::join(shown, ", "), 120), ""};
}

Result p_geo(base::Crawl& c, const std::string& u, const Document&) {
  if (!c.has_headers()) return std::nullopt;
  const std::string vary = tx::lower(tx::join(c.header(u, "vary"), " "));
  if (vary.find("accept-language") == std::string::npos) return std::nullopt;
  return Finding{"the page varies by Accept-Language (Vary: " + tx::cut(vary, 60) +
                     "); Googlebot sends no Accept-Language, so other-language versions may not be crawled: give "
                     "each its own URL with hreflang",
                 ""};
}

}  // namespace checks::reading
