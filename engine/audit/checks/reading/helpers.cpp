// The page helpers: main content, chrome, language, words, sections,
// JSON-LD, and the cutting and literal writing of evidence texts.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "checks/page_signals/page_signals.h"
#include "checks/reading/probes.h"
#include "checks/validators/validators.h"
#include "core/json_text.h"
#include "core/text.h"

namespace checks::reading {

// ---- matching under the regular-expression limits ----

std::optional<core::regex::Match> find(const core::regex::Regex& re, std::string_view s) {
  return core::regex::search_or_none(re, s);
}

bool found(const core::regex::Regex& re, std::string_view s) { return find(re, s).has_value(); }

std::vector<core::regex::Match> find_all(const core::regex::Regex& re, std::string_view s) {
  return core::regex::finditer_or_none(re, s);
}

std::vector<std::pair<size_t, size_t>> spans(const core::regex::Regex& re, std::string_view s) {
  return core::regex::spans_or_none(re, s);
}

size_t count_digit_led(const Regex& re, std::string_view s, bool (*may_go_on)(std::string_view, size_t)) {
  // Where a match may start: an ASCII digit whose previous character is no
  // ASCII word character (a word character there leaves no boundary), or a
  // character outside ASCII that is a decimal digit or that ICU does not
  // know (the pattern library's tables may be newer). Continuation bytes
  // and bytes that start no character never start one.
  auto may_start = [&](size_t q) {
    const auto b = static_cast<unsigned char>(s[q]);
    if (b < 0x80)
      return b >= '0' && b <= '9' && !core::regex::after_ascii_word(s, q) && (!may_go_on || may_go_on(s, q));
    if (b < 0xC0) return false;
    size_t len = 1;
    const auto type = u_charType(static_cast<UChar32>(tx::decode_one(s, q, len)));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_UNASSIGNED;
  };
  // The pattern is tried where may_start holds, as each_match_at tries it;
  // the bytes where it cannot (ASCII bytes but digits, and bytes that go on
  // a character) are passed over eight at a time.
  constexpr uint64_t HIGH = 0x8080808080808080ULL;
  size_t n = 0;
  try {
    for (size_t q = 0; q < s.size();) {
      while (q + 8 <= s.size()) {
        uint64_t x;
        std::memcpy(&x, s.data() + q, 8);
        // Digits, and bytes that open a character of two bytes or more.
        if (const uint64_t m = in_range8(x, '0', '9') | (x & (x << 1) & HIGH)) {
          q += static_cast<size_t>(std::countr_zero(m)) / 8;
          break;
        }
        q += 8;
      }
      if (q >= s.size()) break;
      if (may_start(q))
        if (auto m = re.match(s, q)) {
          ++n;
          q = std::max(static_cast<size_t>(m->end()), static_cast<size_t>(m->start()) + 1);
          continue;
        }
      ++q;
    }
  } catch (const core::regex::LimitError&) {
    return 0;
  }
  return n;
}

std::string ascii_digits(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const char32_t c = tx::decode_one(s, i, len);
    const int v = c < 0x80 ? -1 : u_charDigitValue(static_cast<UChar32>(c));
    if (v >= 0 && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) out += static_cast<char>('0' + v);
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// ---- literal form ----

std::string lit(const Json& v) { return core::json::literal(v); }

std::string lit(const std::optional<std::string>& v) { return v ? tx::literal(*v) : "None"; }

std::string lit(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += tx::literal(items[i]);
  }
  return out + "]";
}

// ---- page helpers ----

// The check base keeps the page's texts for every group.
std::string body_text(const Document& d, bool main_only) { return base::body_text(d, main_only); }

Node main_el(const Document& d) {
  return base::per_document<Node>(d, "reading:main", [&] {
    // The first of //main | //*[@role='main'], else the elements of
    // //article[not(ancestor::article)], read from the page's kept element list.
    std::vector<Node> arts;
    const auto kept = elements(d);
    for (const Node& el : kept->all) {
      const auto tag = el.tag();
      if (tag == "main" || el.attr("role") == "main") return el;
      if (tag == "article" && !has_ancestor(el, "article")) arts.push_back(el);
    }
    if (arts.size() == 1) return arts[0];
    Node with_h1;
    int n = 0;
    for (const Node& a : arts)
      if (has_tagged_in(d, a, "h1")) {
        with_h1 = a;
        ++n;
      }
    if (n == 1) return with_h1;
    Node root = d.root();
    if (Node b = root.find(".//body")) return b;
    return root;
  });
}

bool has_main(const Document& d) {
  const auto tag = main_el(d).tag();
  return tag != "body" && tag != "html";
}

std::string lang_of(const Document& d) {
  // The first of //html/@lang, from the page's kept element list.
  for (const Node& el : tagged(d, "html"))
    if (auto v = el.attr("lang")) return tx::lower(tx::strip(*v));
  return "";
}

bool english(const Document& d) {
  const std::string lang = lang_of(d);
  if (!lang.empty() && lang.rfind("en", 0) != 0) return false;
  return !page_signals::visible_unspaced(d);
}

namespace {

size_t count_words(std::string_view t, bool unspaced) {
  if (!unspaced) return base::word_count(t);
  size_t letters = 0;
  for (size_t i = 0; i < t.size();) {
    size_t len = 1;
    const char32_t c = tx::decode_one(t, i, len);
    switch (u_charType(static_cast<UChar32>(c))) {
      case U_UPPERCASE_LETTER:
      case U_LOWERCASE_LETTER:
      case U_TITLECASE_LETTER:
      case U_MODIFIER_LETTER:
      case U_OTHER_LETTER: ++letters; break;
      default: break;
    }
    i += len;
  }
  // Half the letters, an exact half going to the even number.
  const size_t half = letters / 2;
  if (letters % 2 == 0) return half;
  return half % 2 == 0 ? half : half + 1;
}

}  // namespace

size_t count_words(std::string_view t) { return count_words(t, page_signals::unspaced(t)); }

MainWords main_words(const Document& d) {
  return base::per_document<MainWords>(d, "reading:words-main", [&] {
    const auto kept_text = main_text(d);
    const bool unspaced = page_signals::unspaced(*kept_text);
    // Spaced text counts its words as the check base does: the page's kept
    // count, shared with the other groups.
    const size_t n = unspaced ? count_words(*kept_text, true) : base::main_word_count(d);
    return MainWords{static_cast<long long>(n), unspaced};
  });
}

namespace {
bool chrome_tag(std::string_view t) {
  return t == "nav" || t == "header" || t == "footer" || t == "aside" || t == "noscript";
}
}  // namespace

bool in_chrome(Node el) {
  for (Node p = el.parent(); p; p = p.parent())
    if (chrome_tag(p.tag())) return true;
  return false;
}

bool has_ancestor(Node el, std::string_view tag) {
  for (Node p = el.parent(); p; p = p.parent())
    if (p.tag() == tag) return true;
  return false;
}

bool is_article(const Document& d) {
  for (const auto& t : types(d))
    if (ARTICLE_TYPES().count(t)) return true;
  // //article[.//h1]: an h1 with an article above it.
  for (const Node& el : tagged(d, "h1"))
    if (has_ancestor(el, "article")) return true;
  return false;
}

namespace {

bool item_or_cell(std::string_view t) { return t == "li" || t == "td"; }

}  // namespace

namespace {

bool pre_or_quote(std::string_view t) { return t == "pre" || t == "blockquote"; }

// A section's text keeps at most this many bytes (ended at a character's
// start): the probes read its first few hundred characters, and a nested
// block's text, which its outer blocks' texts hold too, is not copied again
// for each of them.
constexpr size_t SECTION_TEXT_BYTES = 8192;

std::vector<Section> sections_of(const Document& d) {
  std::vector<Section> out;
  // The section's title and its texts joined by blanks as they come.
  std::string title, body;
  size_t texts = 0;
  auto close = [&] {
    if (!title.empty() || texts) out.emplace_back(std::move(title), std::move(body));
  };
  bool filled = false;  // the section's text reached its bound
  auto full = [&] { return filled; };
  auto add = [&](std::string_view t) {
    if (filled) return;
    size_t take = t.size();
    if (body.size() + take >= SECTION_TEXT_BYTES) {
      take = SECTION_TEXT_BYTES - body.size();
      while (take > 0 && take < t.size() && (static_cast<unsigned char>(t[take]) & 0xC0) == 0x80) --take;
      filled = true;
    }
    body.append(t.substr(0, take));
  };
  const Node root = main_el(d);
  // The p elements below root come in the order of main_paragraphs.
  const auto paras = main_paragraphs(d);
  size_t next_p = 0;
  // li/td elements among the ancestors of the element being visited.
  int inside = 0;
  for (Node p = root.parent(); p; p = p.parent())
    if (item_or_cell(p.tag())) ++inside;
  // The text of the last outermost item or cell, with its items' and cells'.
  base::MarkedText item;
  // The same for the last outermost pre or blockquote and those inside it.
  base::MarkedText block;
  auto visit = [&](Node el) {
    const auto tag = el.tag();
    if (tag == "h1" || tag == "h2" || tag == "h3" || tag == "h4") {
      close();
      title = base::text(el);
      body.clear();
      texts = 0;
      filled = false;
      return;
    }
    if (tag == "p" || tag == "li" || tag == "td" || tag == "pre" || tag == "blockquote") {
      const std::string* kept = tag == "p" && !(el == root) ? &paras->at(next_p++) : nullptr;
      if (inside > 0 && !item_or_cell(tag)) return;
      if (texts++) add(" ");
      // A full text takes no more: what would follow is not gathered.
      if (full()) return;
      if (kept) {
        add(*kept);
      } else if (inside == 0 && item_or_cell(tag)) {
        // An outermost item or cell: the texts of the items and cells below
        // it are found in its own.
        item = base::text_marking(el, item_or_cell);
        add(item.text);
      } else if (const auto t = item.of(el)) {
        add(*t);
      } else if (pre_or_quote(tag)) {
        if (const auto b = block.of(el)) {
          add(*b);
        } else {
          // An outermost pre or blockquote: likewise for those below it.
          block = base::text_marking(el, pre_or_quote);
          add(block.text);
        }
      } else {
        add(base::text(el));
      }
    }
  };
  // A pre-order walk with an explicit path, so any nesting depth is safe.
  visit(root);
  std::vector<Node> path{root};
  if (item_or_cell(root.tag())) ++inside;
  Node c = first_element(root);
  while (!path.empty()) {
    if (c) {
      visit(c);
      if (Node k = first_element(c)) {
        path.push_back(c);
        if (item_or_cell(c.tag())) ++inside;
        c = k;
      } else {
        c = next_element(c);
      }
      continue;
    }
    Node p = path.back();
    path.pop_back();
    if (item_or_cell(p.tag())) --inside;
    if (path.empty()) break;
    c = next_element(p);
  }
  close();
  return out;
}

}  // namespace

// Several probes read the sections of one page: made once per page in the
// page pass.
std::shared_ptr<const std::vector<Section>> sections(const Document& d) {
  return base::per_document<std::shared_ptr<const std::vector<Section>>>(
      d, "reading:sections", [&] { return std::make_shared<const std::vector<Section>>(sections_of(d)); });
}

// The sections and two probes read the paragraphs of the main content.
std::shared_ptr<const std::vector<std::string>> main_paragraphs(const Document& d) {
  return base::per_document<std::shared_ptr<const std::vector<std::string>>>(d, "reading:main-p", [&] {
    auto out = std::make_shared<std::vector<std::string>>();
    for (const Node& p : tagged_in(d, main_el(d), "p")) out->push_back(base::text(p));
    return std::shared_ptr<const std::vector<std::string>>(std::move(out));
  });
}

size_t tail_offset(std::string_view s, size_t n) {
  // A character takes at most four bytes, so the last n start in the last
  // 4n, and the count may begin there: read from a byte inside a character,
  // each byte up to that character's end is one bad character of its own,
  // and the characters from the next on are those the whole text holds.
  const size_t from = s.size() / 4 > n ? s.size() - 4 * n : 0;
  const std::string_view rest = s.substr(from);
  const size_t len = tx::length(rest);
  return len > n ? from + tx::cut_offset(rest, len - n) : from;
}

std::string clip(std::string_view s, size_t n) { return head(s, n); }

std::string head(std::string_view s, size_t n) {
  const size_t at = tx::cut_offset(s, n);
  if (at >= s.size()) return std::string(s);
  return std::string(s.substr(0, at)) + " ...";
}

namespace {

std::shared_ptr<const JsonLd> read_jsonld(const Document& d) {
  auto out = std::make_shared<JsonLd>();
  // //script[translate(@type,'APLICTONJSD','aplictonjsd')='application/ld+json']: the
  // letters translated are all those of the type, so this is an ASCII case-blind match.
  for (const Node& s : tagged(d, "script")) {
    if (!tx::ascii_iequals(s.attr("type").value_or(""), "application/ld+json")) continue;
    const std::string text = tx::strip(s.text_content());
    // A byte-order mark is no JSON; a block nested past the validators'
    // bound is skipped before it is parsed, so no step follows its depth.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) continue;
    if (validators::nesting(text, validators::MAX_BLOCK_DEPTH) > validators::MAX_BLOCK_DEPTH) continue;
    try {
      out->blocks.push_back(core::json::parse(text));
    } catch (const std::exception&) {
    }
  }
  for (const Json& b : out->blocks) {
    std::vector<const Json*> stack{&b};
    while (!stack.empty()) {
      const Json* v = stack.back();
      stack.pop_back();
      if (v->is_array()) {
        for (const auto& e : *v) stack.push_back(&e);
      } else if (v->is_object()) {
        out->objects.push_back(v);
        for (const auto& m : *v)
          if (m.is_array() || m.is_object()) stack.push_back(&m);
      }
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<const JsonLd> jsonld(const Document& d) {
  return base::per_document<std::shared_ptr<const JsonLd>>(d, "reading:jsonld", [&] { return read_jsonld(d); });
}

std::set<std::string> types(const Document& d) {
  return base::per_document<std::set<std::string>>(d, "reading:types", [&] {
    std::set<std::string> out;
    const auto j = jsonld(d);
    auto take = [&](const Json& item) {
      if (!truthy(item)) return;
      std::string t = item.is_string() ? item.get<std::string>() : lit(item);
      const size_t slash = t.rfind('/');
      out.insert(slash == std::string::npos ? t : t.substr(slash + 1));
    };
    for (const Json* o : j->objects) {
      auto it = o->find("@type");
      if (it == o->end()) continue;
      if (it->is_array()) {
        for (const auto& e : *it) take(e);
      } else {
        take(*it);
      }
    }
    return out;
  });
}

}  // namespace checks::reading
