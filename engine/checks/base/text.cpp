#include "checks/base/text.h"

#include <unicode/uchar.h>

#include <vector>

#include "checks/base/crawl.h"
#include "checks/base/walk.h"
#include "checks/base/xpath.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::base {

namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> l) {
  for (auto x : l)
    if (s == x) return true;
  return false;
}

bool rel_has(std::string_view rel, std::string_view word) {
  for (const auto& t : core::text::split(core::text::lower(rel)))
    if (t == word) return true;
  return false;
}

// is_robots_meta over a meta element's name.
bool robots_name(std::string_view name) {
  auto n = core::text::lower(name);
  return n == "robots" || n.rfind("googlebot", 0) == 0;
}

// squash() of a text given in pieces: the words of all the pieces so far,
// one blank between each two, made as the pieces come without the text
// they join to. A piece's characters are read within the piece (a text
// node's content holds whole UTF-8 characters).
class Squashed {
 public:
  explicit Squashed(size_t room = 0) { out_.reserve(room); }
  void add(std::string_view s);
  // A blank between the pieces before and after.
  void blank() { gap_ = true; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool gap_ = false;  // white space since the last word
};

constexpr bool ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x1F); }

// The ASCII bytes that are no white space: the bulk of most texts, passed
// over by a table look-up each.
struct PlainBytes {
  bool is[256] = {};
  constexpr PlainBytes() {
    for (unsigned b = 0; b < 0x80; ++b) is[b] = !ascii_space(static_cast<unsigned char>(b));
  }
};
constexpr PlainBytes PLAIN{};

void Squashed::add(std::string_view s) {
  const size_t n = s.size();
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Whether the character at i, which is not ASCII, is white space; len is
  // its length.
  const auto wide_space = [&](size_t i, size_t& len) {
    return core::text::is_space(core::text::decode_one(s, i, len));
  };
  size_t i = 0, len = 0;
  while (i < n) {
    if (const unsigned char b = byte(i); b < 0x80 ? ascii_space(b) : wide_space(i, len)) {
      gap_ = true;
      i += b < 0x80 ? 1 : len;
      continue;
    }
    // A run that reads as its own squashed text: characters outside white
    // space with single ' ' between them. It goes in with one copy.
    const size_t from = i;
    while (i < n) {
      if (PLAIN.is[byte(i)]) {
        ++i;
        continue;
      }
      if (byte(i) >= 0x80) {
        if (wide_space(i, len)) break;
        i += len;
        continue;
      }
      // ASCII white space: a lone ' ' before a character that is none
      // stays in the run.
      if (byte(i) != ' ' || i + 1 >= n) break;
      const unsigned char after = byte(i + 1);
      if (after < 0x80 ? !PLAIN.is[after] : wide_space(i + 1, len)) break;
      ++i;
    }
    if (gap_ && !out_.empty()) out_ += ' ';
    gap_ = false;
    out_.append(s.data() + from, i - from);
  }
}

// Adds the text below `root` to out, skipping subtrees `skip` refuses;
// `space` says which elements mark a boundary that gives a blank.
template <class Skip, class Space>
void gather(Node root, Squashed& out, Skip skip, Space space) {
  std::vector<std::pair<Node, bool>> stack;  // node, closing
  for (Node c = root.first(); c; c = c.next()) stack.emplace_back(c, false);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    auto [n, closing] = stack.back();
    stack.pop_back();
    if (closing) {
      out.blank();
      continue;
    }
    if (n.is_text()) {
      out.add(n.content());
      continue;
    }
    if (!n.is_element() || skip(n)) continue;
    bool sp = space(n);
    if (sp) {
      out.blank();
      stack.emplace_back(n, true);
    }
    size_t mark = stack.size();
    for (Node c = n.first(); c; c = c.next()) stack.emplace_back(c, false);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

bool inline_tag(std::string_view t) {
  return one_of(t, {"a", "abbr", "b", "bdi", "bdo", "cite", "code", "data", "dfn", "em", "i", "kbd",
                    "mark", "q", "s", "samp", "small", "span", "strong", "sub", "sup", "time", "u",
                    "var", "wbr", "font", "label", "del", "ins"});
}

bool invisible(Node n) {
  auto t = n.tag();
  if (one_of(t, {"script", "style", "template", "noscript", "svg"})) return true;
  if (n.has("hidden")) return true;
  auto ah = n.attr("aria-hidden");
  return ah && core::text::lower(core::text::strip(*ah)) == "true";
}

std::vector<std::string> meta_by(const Document& d, std::string_view attr, std::string_view name) {
  std::vector<std::string> out;
  auto want = core::text::lower(name);
  for (Node m : xpath(d, "//meta")) {
    auto v = m.attr(attr);
    if (!v || core::text::lower(core::text::strip(*v)) != want) continue;
    out.push_back(core::text::strip(m.attr("content").value_or("")));
  }
  return out;
}

}  // namespace

std::string squash(std::string_view s) {
  Squashed out(s.size());
  out.add(s);
  return out.take();
}

std::string text(Node el) {
  if (el.is_text()) return squash(el.content());
  Squashed out;
  gather(
      el, out, [](Node n) { return one_of(n.tag(), {"script", "style", "template"}); },
      [](Node) { return false; });
  return out.take();
}

std::vector<std::string> titles(const Document& d) {
  std::vector<std::string> out;
  for (Node n : xpath(d, TITLE)) out.push_back(text(n));
  return out;
}

std::vector<std::string> descs(const Document& d) { return meta_by(d, "name", "description"); }

std::vector<std::string> h1s(const Document& d) {
  std::vector<std::string> out;
  for (Node n : xpath(d, "//h1")) out.push_back(text(n));
  return out;
}

std::vector<std::string> meta(const Document& d, std::string_view name) { return meta_by(d, "name", name); }
std::vector<std::string> prop(const Document& d, std::string_view p) { return meta_by(d, "property", p); }

std::vector<std::string> canon_raw(const Document& d) {
  std::vector<std::string> out;
  for (Node l : xpath(d, "//link[@rel]"))
    if (rel_has(l.get("rel").value_or(""), "canonical") && l.has("href")) out.push_back(*l.get("href"));
  return out;
}

std::vector<std::string> robots_metas(const Document& d) {
  std::vector<std::string> out;
  for (Node m : xpath(d, "//meta[@name]"))
    if (robots_name(m.attr("name").value_or(""))) out.push_back(m.get("content").value_or(""));
  return out;
}

bool word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  int8_t k = u_charType(static_cast<UChar32>(c));
  return u_isalpha(static_cast<UChar32>(c)) || k == U_NON_SPACING_MARK || k == U_ENCLOSING_MARK ||
         k == U_COMBINING_SPACING_MARK || k == U_DECIMAL_DIGIT_NUMBER;
}

std::vector<std::string> words(std::string_view t) {
  std::vector<std::string> out;
  for_each_word(t, [&](std::string_view w) { out.emplace_back(w); });
  return out;
}

size_t word_count(std::string_view t) {
  // The words for_each_word gives, counted where each starts; ASCII letters
  // and digits by a table look-up.
  static constexpr struct WordBytes {
    bool is[256] = {};
    constexpr WordBytes() {
      for (unsigned b = 0; b < 0x80; ++b)
        is[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    }
  } WORD{};
  const size_t size = t.size();
  auto word_at = [&](size_t i) {
    const auto b = static_cast<unsigned char>(t[i]);
    size_t len = 1;
    return b < 0x80 ? WORD.is[b] : word_char(core::text::decode_one(t, i, len));
  };
  size_t n = 0;
  bool in = false;  // inside a word
  for (size_t i = 0; i < size;) {
    const auto b = static_cast<unsigned char>(t[i]);
    size_t len = 1;
    const char32_t c = b < 0x80 ? b : core::text::decode_one(t, i, len);
    if (b < 0x80 ? WORD.is[b] : word_char(c)) {
      n += !in;
      in = true;
    } else if (in) {
      // An apostrophe or hyphen with a word character after it joins.
      const bool joiner = (c == '\'' || c == U'\u2019' || c == '-') && i + len < size;
      in = joiner && word_at(i + len);
    }
    i += len;
  }
  return n;
}

namespace {

// The element body_text(root, main_only) reads and whether it leaves out
// the nav, header, footer and aside children of that element.
std::pair<Node, bool> text_scope(Node root, bool main_only) {
  Node body = root;
  if (root.tag() != "body") {
    if (auto b = root.find(".//body")) body = b;
  }
  if (main_only) {
    if (auto m = body.find(".//main")) return {m, false};
    if (auto r = body.xpath(".//*[@role='main']"); !r.empty()) return {r[0], false};
    if (auto a = body.xpath(".//article"); a.size() == 1) return {a[0], false};
    return {body, true};
  }
  return {body, false};
}

}  // namespace

std::string body_text(Node root, bool main_only) {
  const auto sc = text_scope(root, main_only);
  const Node scope = sc.first;
  const bool strip_chrome = sc.second;
  Squashed out;
  Node top = scope;
  gather(
      scope, out,
      [&](Node n) {
        if (invisible(n)) return true;
        return strip_chrome && n.parent() == top && one_of(n.tag(), {"nav", "header", "footer", "aside"});
      },
      [](Node n) { return !inline_tag(n.tag()); });
  return out.take();
}

// The texts of a document are made once per page (walk.h).
std::string body_text(const Document& d, bool main_only) { return main_only ? *main_text(d) : *visible_text(d); }

bool main_text_is_of(const Document& d, Node el) {
  Node r = d.root();
  if (!r || !el) return false;
  const auto [main, strip_chrome] = text_scope(r, true);
  return !strip_chrome && main == text_scope(el, false).first;
}

namespace {
std::string_view attr_or(const Attrs& a, std::string_view k) {
  auto it = a.find(k);
  return it == a.end() ? std::string_view() : it->value;
}

}  // namespace

bool is_title(std::string_view tag, const Attrs&) { return tag == "title"; }

bool is_desc(std::string_view tag, const Attrs& a) {
  return tag == "meta" && core::text::lower(core::text::strip(attr_or(a, "name"))) == "description";
}

bool is_robots_meta(std::string_view tag, const Attrs& a) { return tag == "meta" && robots_name(attr_or(a, "name")); }

bool is_canonical(std::string_view tag, const Attrs& a) {
  return tag == "link" && rel_has(attr_or(a, "rel"), "canonical");
}

bool is_hreflang(std::string_view tag, const Attrs& a) {
  return tag == "link" && rel_has(attr_or(a, "rel"), "alternate") && a.count("hreflang");
}

bool SEO_TAG(std::string_view tag, const Attrs& a) {
  if (tag == "title" || tag == "base") return true;
  if (tag == "meta") {
    if (a.count("charset") || !attr_or(a, "http-equiv").empty()) return true;
    auto n = core::text::lower(attr_or(a, "name"));
    return n == "description" || n == "robots" || n == "viewport" || n.rfind("googlebot", 0) == 0;
  }
  return is_canonical(tag, a) || is_hreflang(tag, a);
}

bool lang_ok(std::string_view t) {
  static const core::regex::Regex re(
      R"(^(?:(?:[a-z]{2,3}(?:-[a-z]{3}){0,3}|[a-z]{4}|[a-z]{5,8})(?:-[a-z]{4})?(?:-(?:[a-z]{2}|[0-9]{3}))?)"
      R"((?:-(?:[a-z0-9]{5,8}|[0-9][a-z0-9]{3}))*(?:-[0-9a-wy-z](?:-[a-z0-9]{2,8})+)*(?:-x(?:-[a-z0-9]{1,8})+)?)"
      R"(|x(?:-[a-z0-9]{1,8})+)"
      R"(|en-gb-oed|i-ami|i-bnn|i-default|i-enochian|i-hak|i-klingon|i-lux|i-mingo|i-navajo|i-pwn|i-tao)"
      R"(|i-tay|i-tsu|sgn-be-fr|sgn-be-nl|sgn-ch-de)$)",
      core::regex::IGNORECASE);
  return re.search(t).has_value();
}

}  // namespace checks::base
