// What a page shows a visitor that it never should: server error and debug
// output, unfilled template code, and adult-content labels or age gates.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "checks/indexation/run_state.h"
#include "core/regex_gate.h"
#include "core/text.h"

namespace checks::indexation {

namespace {

using base::Document;
using core::html::Node;
using core::regex::IGNORECASE;
using core::regex::Regex;

bool in(const NameSet& set, std::string_view name) {
  // Most names are in no set: their first letter tells them apart at once.
  for (const std::string_view s : set)
    if (s.size() == name.size() && s[0] == name[0] && s == name) return true;
  return false;
}

// A set of element names asked about every element of a walk: a name whose
// first byte and length no name of the set has is not in it, told by one
// look-up; only the others are compared with the set's names.
class NameTest {
 public:
  explicit NameTest(const NameSet& set) : set_(set) {
    for (const std::string_view s : set) {
      if (s.empty() || s.size() >= 64) every_ = true;
      else lengths_[static_cast<unsigned char>(s[0])] |= uint64_t{1} << s.size();
    }
  }
  bool holds(std::string_view name) const {
    if (!every_ &&
        (name.empty() || name.size() >= 64 || !(lengths_[static_cast<unsigned char>(name[0])] >> name.size() & 1)))
      return false;
    return in(set_, name);
  }

 private:
  const NameSet& set_;
  // Bit n of a first byte's word: the set has a name of n bytes opening with it.
  std::array<uint64_t, 256> lengths_{};
  bool every_ = false;  // a name the table cannot hold: every name is compared
};

const Regex& TOKENS() {
  static const Regex re(
      R"(\{\{\s*[\w$.\[\]'"|: -]{1,60}?\s*\}\}|\{%-?\s*(?:if|for|end\w*|block|include|else)\b[^%]{0,60}%\}|\$\{[\w.$\[\]]{1,40}\}|\[object Object\]|%%[A-Z_]{3,30}%%)");
  return re;
}
const Regex& FRAMEWORK() {
  static const Regex re(R"(\bng-(?:app|version|controller)\b|\bv-cloak\b|\bdata-v-[0-9a-f]{6,}|\bx-data\b|__NUXT__|ng-cloak)");
  return re;
}
const Regex& RATING() {
  static const Regex re(R"(\badult\b|RTA-5042-1996-1400-1577-RTA|\bmature\b)", IGNORECASE);
  return re;
}
const Regex& AGE_GATE() {
  static const Regex re(
      R"(\b(?:are you (?:18|21)(?: years)?(?: or older| years old| years of age)?|must be (?:at least )?(?:18|21)|(?:18|21)\+ only|age verification|verify your age|enter your (?:date of birth|birth ?date|birthday)|confirm (?:that )?you are (?:of legal age|over (?:18|21)|(?:18|21) or older)|of legal (?:drinking )?age to enter)\b)",
      IGNORECASE);
  return re;
}
// Every match of AGE_GATE holds one of these (the pattern's literal words
// before its choices): a text without any is not searched.
const std::vector<std::string_view> AGE_GATE_WORDS = {"are you ",        "must be ",    "+ only",   "age verification",
                                                      "verify your age", "enter your ", "confirm ", "of legal "};
// Whether TOKENS may match t: every match holds "{", "%%" or "[object Object]".
bool may_hold_token(std::string_view t) {
  return t.find('{') != std::string_view::npos || t.find("%%") != std::string_view::npos ||
         t.find("[object Object]") != std::string_view::npos;
}
// The placeholder words an element may show in place of its value.
constexpr std::string_view BARE[] = {"undefined", "null", "nan", "[object object]", "todo", "fixme", "tbd"};

// The document's whole text and its text shown with the default skip set,
// made once per page while the page's view is the thread's own (else into
// own): the three rules of shown text read them.
const Texts& page_texts(const Document& d, Texts& own) {
  base::PageView* v = base::ViewScope::active();
  if (v && v->doc().get() == &d)
    return v->cache<Texts>("indexation:texts", [&] { return all_and_shown_text(d.root()); });
  own = all_and_shown_text(d.root());
  return own;
}

// The first element (document order) that holds nothing but a placeholder
// word, and that word as written. Code and quoted text (a <pre> listing,
// an inline <code> name, a script) is not shown text, down to its
// innermost element: NULL in a highlighted listing is code, not a gap.
// ASCII white space as strip() reads it (U+0009-000D, U+001C-001F, U+0020).
constexpr bool ascii_space(char ch) { return ch == ' ' || (ch >= 0x09 && ch <= 0x0D) || (ch >= 0x1C && ch <= 0x1F); }

// The placeholder word an element's text is, as written (stripped); none
// when it is none of them. An ASCII text is read in place (strip() and
// lower() change only ASCII there); any other goes through strip() and
// lower() as written.
std::optional<std::string> bare_word(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
    size_t a = 0, b = text.size();
    while (a < b && ascii_space(text[a])) ++a;
    while (b > a && ascii_space(text[b - 1])) --b;
    const std::string_view t = text.substr(a, b - a);
    for (std::string_view w : BARE)
      if (core::text::ascii_iequals(t, w)) return std::string(t);
    return std::nullopt;
  }
  std::string t = core::text::strip(text);
  if (t.empty() || t.size() > 64) return std::nullopt;
  const std::string low = core::text::lower(t);
  if (std::find(std::begin(BARE), std::end(BARE), low) != std::end(BARE)) return t;
  return std::nullopt;
}

std::optional<std::pair<Node, std::string>> bare_element(const Document& d) {
  if (!d.root()) return std::nullopt;
  // The document element's subtree in the page's element list, in document
  // order; a code element's subtree is passed over whole. The code elements
  // come from the list's tag index, so no element's name is read here.
  const auto els = base::elements(d);
  std::vector<uint32_t> quoted;
  for (std::string_view tag : QUOTED())
    if (const auto* at = els->of_tag(tag)) quoted.insert(quoted.end(), at->begin(), at->end());
  std::sort(quoted.begin(), quoted.end());
  auto next_quoted = quoted.begin();
  std::string joined;
  for (uint32_t i = 0, n = els->end[0]; i < n;) {
    while (next_quoted != quoted.end() && *next_quoted < i) ++next_quoted;
    const Node e = els->all[i];
    if (next_quoted != quoted.end() && *next_quoted == i) {
      i = els->end[i];
      continue;
    }
    ++i;
    // A leaf whose first child is text: the first child is asked first, as
    // most elements open with an element or with nothing.
    const Node first = e.first();
    if (!first || !first.is_text()) continue;
    if (e.children().begin() != e.children().end()) continue;
    // Its text (text() without a copy when it is one text node).
    std::string_view text = first.content();
    if (first.next()) {
      joined = e.text().value_or("");
      text = joined;
    }
    if (auto w = bare_word(text)) return std::make_pair(e, std::move(*w));
  }
  return std::nullopt;
}

}  // namespace

const NameSet& QUOTED() {
  static const NameSet s = {"script", "style", "pre", "code", "samp", "kbd", "textarea", "template", "noscript"};
  return s;
}

const NameSet& PROSE() {
  static const NameSet s = [] {
    NameSet v = QUOTED();
    for (std::string_view n : {"h1", "h2", "h3", "h4", "h5", "h6", "p", "li", "a", "title", "blockquote", "q",
                               "figcaption", "dt", "dd", "caption", "summary", "label", "button"})
      v.push_back(n);
    return v;
  }();
  return s;
}

// A walk with an explicit stack, so any nesting depth is safe: the text
// nodes in document order, leaving out the inside of skipped elements,
// comments and processing instructions.
std::string shown_text(const Node& root, const NameSet& skip) {
  std::string out;
  if (!root || !root.is_element()) return out;
  const NameTest skipped(skip);
  if (skipped.holds(root.tag())) return out;
  std::vector<Node> up;  // the elements whose later siblings are still to come
  Node n = root.first();
  while (n) {
    if (n.is_text()) {
      out += n.content();
    } else if (n.is_element() && !skipped.holds(n.tag())) {
      if (Node f = n.first()) {
        up.push_back(n);
        n = f;
        continue;
      }
    }
    while (n) {
      if (Node nx = n.next()) {
        n = nx;
        break;
      }
      if (up.empty()) {
        n = Node();
        break;
      }
      n = up.back();
      up.pop_back();
    }
  }
  return out;
}

std::string shown_text(const Document& d, const NameSet& skip) { return shown_text(d.root(), skip); }

namespace {

// The walk of shown_text that goes into the skipped elements too: calls
// f(text, shown) with each text node's content in document order, shown
// false inside a skipped element, counting the open skipped elements above
// the node it is at.
template <class F>
void each_text(const Node& root, const NameTest& skipped, F&& f) {
  size_t hidden = skipped.holds(root.tag()) ? 1 : 0;  // skipped elements open above n
  struct Open {
    Node n;
    bool skipped;
  };
  std::vector<Open> up;  // the elements whose later siblings are still to come
  Node n = root.first();
  while (n) {
    if (n.is_text()) {
      f(n.content(), hidden == 0);
    } else if (n.is_element()) {
      if (Node child = n.first()) {
        const bool skip = !hidden && skipped.holds(n.tag());
        up.push_back({n, skip});
        hidden += skip;
        n = child;
        continue;
      }
    }
    while (n) {
      if (Node nx = n.next()) {
        n = nx;
        break;
      }
      if (up.empty()) {
        n = Node();
        break;
      }
      n = up.back().n;
      hidden -= up.back().skipped;
      up.pop_back();
    }
  }
}

}  // namespace

// One walk notes the pieces (a few bytes each), which then measure both
// texts, so each is made in one buffer of its exact size. Grown by doubling
// instead, the two texts of a page of megabytes would hold up to twice their
// bytes while the page is checked.
Texts all_and_shown_text(const Node& root) {
  Texts out;
  if (!root) return out;
  if (!root.is_element()) {
    out.all = root.text_content();
    return out;
  }
  const NameTest skipped(QUOTED());
  struct Piece {
    std::string_view text;
    bool shown;
  };
  std::vector<Piece> pieces;
  size_t all = 0, shown = 0;
  each_text(root, skipped, [&](std::string_view t, bool is_shown) {
    if (t.empty()) return;
    pieces.push_back({t, is_shown});
    all += t.size();
    if (is_shown) shown += t.size();
  });
  out.all.reserve(all);
  // The shown texts are a part of the whole, in its order: of its length,
  // they are all of it.
  out.shown_is_all = shown == all;
  if (!out.shown_is_all) out.shown_text.reserve(shown);
  for (const Piece& p : pieces) {
    out.all += p.text;
    if (p.shown && !out.shown_is_all) out.shown_text += p.text;
  }
  return out;
}

// The starts of runs of characters that are not white space, counted up to
// `most`: eight ASCII bytes at a time where they are (a byte is white space
// when it is from U+0009 to U+000D or from U+001C to U+0020, and a run
// starts at a byte that is none after one that is, or after the start), else
// one character, an ASCII byte told by a table and any other one decoded.
size_t words_up_to(std::string_view s, size_t most) {
  static const std::array<uint8_t, 256> KIND = [] {
    std::array<uint8_t, 256> k{};  // 0: ASCII, no space; 1: ASCII space; 2: opens a longer character
    for (int c = 0; c < 256; ++c) k[c] = c >= 0x80 ? 2 : core::text::is_space(static_cast<char32_t>(c)) ? 1 : 0;
    return k;
  }();
  constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x80 * ONES;
  // The high bit of each byte from `low` on (bytes below 0x80: no carry).
  auto from = [&](uint64_t x, uint64_t low) { return x + (0x80 - low) * ONES; };
  size_t n = 0;
  bool in_word = false;
  for (size_t i = 0, len = 1; i < s.size() && n < most; i += len) {
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t x;
      if (i + 8 <= s.size() && (std::memcpy(&x, s.data() + i, 8), (x & HIGH) == 0)) {
        const uint64_t space = ((from(x, 0x09) & ~from(x, 0x0E)) | (from(x, 0x1C) & ~from(x, 0x21))) & HIGH;
        const uint64_t after_space = space << 8 | (in_word ? 0 : 0x80);  // byte k: byte k - 1 is white space
        // The starts are few (a word is some bytes long): counted one by one.
        for (uint64_t starts = ~space & after_space & HIGH; starts; starts &= starts - 1) ++n;
        in_word = !(space >> 63);
        len = 8;
        continue;
      }
    }
    const uint8_t kind = KIND[static_cast<unsigned char>(s[i])];
    bool space = kind == 1;
    len = 1;
    if (kind == 2) space = core::text::is_space(core::text::decode_one(s, i, len));
    if (space) {
      in_word = false;
    } else if (!in_word) {
      ++n;
      in_word = true;
    }
  }
  return std::min(n, most);
}

std::string debug_output(const Document* d) {
  if (!d) return "";
  Texts own;
  const Texts& texts = page_texts(*d, own);
  const std::string& t = texts.all;
  bool marked = t.find(".php on line") != std::string::npos;
  const auto& words = DEBUG_WORDS();
  for (size_t i = 4; !marked && i < words.size(); ++i) marked = t.find(words[i]) != std::string::npos;
  if (!marked) return "";
  std::optional<std::string> m;
  if (tables().DEBUG.search(t)) {
    if (auto hit = tables().DEBUG.search(texts.shown())) m = hit->group();
  }
  if (!m && tables().DEBUG_CODES.search(t)) {
    const std::string shown = shown_text(*d, PROSE());
    if (auto hit = tables().DEBUG_CODES.search(shown)) m = hit->group();
  }
  if (!m) return "";
  return "server error or debug output: " + core::text::cut(base::squash(*m), 120);
}

base::Verdict template_leak(const Document* d) {
  if (!d) return "";
  Texts own;
  const std::string& t = page_texts(*d, own).shown();
  std::optional<std::string> m;
  if (may_hold_token(t))
    if (auto hit = TOKENS().search(t)) m = hit->group();
  std::optional<std::pair<Node, std::string>> bare;
  if (!m) bare = bare_element(*d);
  if (!m && !bare) return "";
  std::string what;
  if (m) {
    what = core::text::cut(base::squash(*m), 80);
  } else {
    std::string name(bare->first.tag());
    what = "<" + name + ">" + bare->second + "</" + name + ">";
  }
  if (m && m->rfind("{{", 0) == 0) {
    const std::string markup = core::text::cut(d->markup(), 200000);
    if (FRAMEWORK().search(markup))
      return base::Verdict("template code in the server HTML, filled in by the browser: " + what, "review");
  }
  return "shown on the page: " + what;
}

std::string explicit_label(const Document& d, const std::vector<std::string>& rating_headers) {
  std::vector<std::string> hits;
  // //meta[translate(@name,'RATING','rating')='rating']/@content
  for (const auto& m : base::tagged(d, "meta")) {
    if (!core::text::ascii_iequals(m.attr("name").value_or(""), "rating")) continue;
    const std::optional<std::string> v = m.get("content");
    if (v && RATING().search(*v))
      hits.push_back("<meta name=\"rating\" content=\"" + core::text::cut(base::squash(*v), 40) + "\">");
  }
  for (const auto& v : rating_headers)
    if (RATING().search(v)) hits.push_back("Rating header: " + core::text::cut(core::text::strip(v), 40));
  if (!hits.empty()) {
    std::string out = "labeled explicit (SafeSearch filters it): " + hits[0];
    if (hits.size() > 1) out += ", " + hits[1];
    return out;
  }
  Texts own;
  const std::string& t = page_texts(d, own).shown();
  // A page of 400 words or more is not read as a gate, whatever it says:
  // its words are counted, up to 400, before anything is searched.
  const size_t words = words_up_to(t, 400);
  if (words >= 400) return "";
  if (!core::regex::may_match(t, AGE_GATE_WORDS)) return "";
  auto m = AGE_GATE().search(t);
  if (!m) return "";
  return "answers with an age gate in place of the page (\"" + core::text::cut(m->view(), 50) + "\", " +
         std::to_string(words) +
         " words of text): Google sees the gate, not the content, and cannot tell the page from an explicit one";
}

void shown_rules(RunState& x) {
  auto& c = x.c;
  x.R["IN-118"] = x.page_check([](const std::string&, const Document* d) -> base::Verdict { return debug_output(d); },
                               "IN-118", "", true);
  x.R["IN-121"] = x.page_check([](const std::string&, const Document* d) { return template_leak(d); }, "IN-121", "",
                               true);
  x.R["IN-123"] = x.page_check(
      [&c](const std::string& u, const Document* d) -> base::Verdict { return explicit_label(*d, c.header(u, "rating")); },
      "IN-123", x.hdr("raw HTML + headers"));
}

}  // namespace checks::indexation
