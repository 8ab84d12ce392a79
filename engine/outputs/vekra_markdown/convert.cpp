// HTML to Markdown: escaping, addresses, inline content, lines, tables,
// lists and blocks.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_markdown/text.h"
#include "vekra_markdown/vekra_markdown.h"

namespace vekra_markdown {

namespace detail {

namespace {

// The length in bytes of the white-space character at s[i], or 0.
size_t space_at(std::string_view s, size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return ((b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x20)) ? 1 : 0;
  size_t len = 0;
  const char32_t cp = core::text::decode_one(s, i, len);
  return core::text::is_space(cp) ? len : 0;
}

}  // namespace

std::string fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t n = space_at(s, i);
    if (!n) {
      out += s[i++];
      continue;
    }
    out += ' ';
    while (i < s.size() && (n = space_at(s, i))) i += n;
  }
  return out;
}

std::string fold_trim(std::string_view s) {
  std::string f = fold(s);
  const size_t a = f.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  const size_t b = f.find_last_not_of(' ');
  return f.substr(a, b - a + 1);
}

bool has_text(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = space_at(s, i);
    if (!n) return true;
    i += n;
  }
  return false;
}

}  // namespace detail

using detail::fold;
using detail::fold_trim;
using detail::has_text;

namespace {

constexpr std::string_view HARD_BREAK = "  \n";
// Stands for a hard break while a line is folded: page text never holds a
// NUL (the parser's strings end at one), and folding leaves it alone.
constexpr char BREAK_MARK = '\0';

bool is_heading(std::string_view tag) { return tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6'; }

// A tag that makes its parent a container of blocks.
bool block_child_tag(std::string_view tag) {
  return in_blocks(tag) || is_heading(tag) || tag == "p" || tag == "ul" || tag == "ol" || tag == "table" ||
         tag == "pre" || tag == "blockquote";
}

std::string text_of(const std::optional<std::string>& s) { return s ? *s : std::string(); }

// A phrase element: read inside the text around it, not as a block of its
// own.
bool phrase_tag(std::string_view tag) {
  static constexpr std::string_view PHRASES[] = {"a",    "abbr", "b",    "bdi",  "bdo",   "br",    "cite",
                                                 "code", "data", "del",  "dfn",  "em",    "font",  "i",
                                                 "ins",  "kbd",  "label", "mark", "q",    "s",     "samp",
                                                 "small", "span", "strong", "sub", "sup",  "time",  "u",
                                                 "var",  "wbr"};
  return std::find(std::begin(PHRASES), std::end(PHRASES), tag) != std::end(PHRASES);
}

size_t longest_backtick_run(std::string_view s) {
  size_t best = 0, run = 0;
  for (char c : s) {
    run = c == '`' ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

bool allowed_scheme(std::string_view scheme) {
  const std::string s = core::text::ascii_lower(scheme);
  return s.empty() || s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// An "&" here would start an entity reference of a link destination.
bool entity_at(std::string_view s, size_t i) {
  size_t j = i + 1;
  while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '#')) ++j;
  return j > i + 1 && j < s.size() && s[j] == ';';
}

// A "|" not already escaped by a backslash gets one: a table row splits at
// every bare bar, code spans and link targets included.
std::string escape_bars(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  size_t backslashes = 0;
  for (char c : cell) {
    if (c == '|' && backslashes % 2 == 0) out += '\\';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

// The text of el's content in one run, for nesting deeper than the
// conversion follows: every text inside but that of chrome (scripts, hidden
// and menu elements), with a space where a block, a list item, a cell or a
// line break starts or ends, and el's own leading text only with `own`. A
// walk without recursion, so any depth reads the same.
std::string flat_text(Node el, bool own) {
  std::string out;
  struct Up {
    Node next;  // where the walk goes on after the element entered
    bool gap;
  };
  std::vector<Up> up;
  auto gap = [](std::string_view tag) {
    return block_child_tag(tag) || tag == "li" || tag == "tr" || tag == "td" || tag == "th" || tag == "br";
  };
  Node n = el.first();
  if (!own)
    while (n && n.is_text()) n = n.next();
  while (n) {
    if (n.is_text()) {
      out += n.content();
    } else if (n.is_element() && !chrome(n)) {
      const bool g = gap(n.tag());
      if (g) out += ' ';
      if (Node child = n.first()) {
        up.push_back({n.next(), g});
        n = child;
        continue;
      }
      if (g) out += ' ';
    }
    n = n.next();
    while (!n && !up.empty()) {
      if (up.back().gap) out += ' ';
      n = up.back().next;
      up.pop_back();
    }
  }
  return out;
}

// An image's alt text as one line, folded like the page's title: a line
// break in it could otherwise start a heading or a table row.
std::string alt_text(Node img) { return esc(fold_trim(text_of(img.get("alt")))); }

}  // namespace

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '|':
      case '<':
      case '&':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

std::string link_target(std::string_view address) {
  bool angle = false;
  for (char c : address) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f || c == '(' || c == ')' || c == '<' || c == '>' || c == '\\') {
      angle = true;
      break;
    }
  }
  std::string out;
  out.reserve(address.size() + 2);
  if (angle) out += '<';
  for (size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    if ((angle && (c == '\\' || c == '<' || c == '>')) || (c == '&' && entity_at(address, i))) out += '\\';
    out += c;
  }
  if (angle) out += '>';
  return out;
}

std::string code_span(std::string_view text) {
  const std::string ticks(longest_backtick_run(text) + 1, '`');
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`' ||
                                     (text.front() == ' ' && text.back() == ' ' && has_text(text)));
  std::string out = ticks;
  if (pad) out += ' ';
  out += text;
  if (pad) out += ' ';
  out += ticks;
  return out;
}

std::string fenced(std::string_view code) {
  const std::string fence(std::max<size_t>(3, longest_backtick_run(code) + 1), '`');
  std::string out = fence;
  out += '\n';
  out += code;
  out += '\n';
  out += fence;
  return out;
}

// One more level of nesting for the length of a call. The converters write
// an element at MAX_DEPTH as its flattened text instead of entering it, so
// the throw past MAX_DEPTH only guards the stack.
struct MD::Deeper {
  MD& md;
  explicit Deeper(MD& m) : md(m) {
    if (++md.depth_ > MAX_DEPTH) {
      --md.depth_;
      throw core::Error("RecursionError",
                        "the page nests elements more than " + std::to_string(MAX_DEPTH) + " levels deep");
    }
  }
  ~Deeper() { --md.depth_; }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;
};

MD::MD(std::string base) : base_(std::move(base)), base_parts_(core::url::split(base_)) {}

void MD::flatten_from_level(Node top, int level) {
  // A walk of the elements above that level, without recursion: the tree
  // may be as deep as its parse allows.
  std::vector<Node> next{top};
  std::vector<int> at{1};
  while (!next.empty()) {
    const Node n = next.back();
    const int l = at.back();
    next.pop_back();
    at.pop_back();
    if (!n || !n.is_element()) continue;
    if (l >= level) {
      flat_.insert(n.raw());
      continue;
    }
    for (Node c = n.first(); c; c = c.next())
      if (c.is_element()) {
        next.push_back(c);
        at.push_back(l + 1);
      }
  }
}

std::string MD::url(const std::optional<std::string>& value) const {
  std::string v;
  if (value) {
    v.reserve(value->size());
    for (char c : *value)
      if (c != '\t' && c != '\r' && c != '\n') v += c;
  }
  v = core::text::strip(v);
  if (v.empty() || !base_parts_) return {};
  const auto ref = core::url::split(v);
  if (!ref) return {};
  const core::url::Parts resolved = core::url::resolve(*base_parts_, *ref);
  if (!allowed_scheme(resolved.scheme)) return {};
  return core::url::join(resolved);
}

std::string MD::inlines(Node el) {
  if (flat(el)) return esc(flat_text(el, !el.tag().empty() && !in_drop(el.tag())));
  Deeper deeper(*this);
  std::string out;
  if (!el.tag().empty() && !in_drop(el.tag())) out += esc(text_of(el.text()));
  for (Node child : el.children()) inline_child(child, out);
  return out;
}

void MD::inline_child(Node child, std::string& out) {
  const std::string_view tag = child.tag();
  if (!tag.empty() && !chrome(child)) {
    if (tag == "br") {
      out += HARD_BREAK;
    } else if (tag == "img") {
      auto src = child.get("src");
      if (!src || src->empty()) src = child.get("data-src");
      const std::string address = url(src);
      if (!address.empty()) out += "![" + alt_text(child) + "](" + link_target(address) + ")";
    } else if (tag == "a") {
      const std::string label = fold_trim(inlines(child));
      const std::string target = url(child.get("href"));
      if (!label.empty() && !target.empty()) out += "[" + label + "](" + link_target(target) + ")";
      else out += label;
    } else if (tag == "strong" || tag == "b" || tag == "em" || tag == "i") {
      const std::string inner = fold_trim(inlines(child));
      const std::string_view mark = tag == "strong" || tag == "b" ? "**" : "*";
      if (!inner.empty()) out += std::string(mark) + inner + std::string(mark);
    } else if (tag == "code") {
      const std::string code = child.text_content();
      if (has_text(code)) out += code_span(code);
    } else {
      out += inlines(child);
    }
  }
  out += esc(text_of(child.tail()));
}

std::string MD::line(Node el) { return one_line(inlines(el)); }

std::string MD::one_line(const std::string& raw) {
  std::string marked;
  marked.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    if (raw.compare(i, HARD_BREAK.size(), HARD_BREAK) == 0) {
      marked += BREAK_MARK;
      i += HARD_BREAK.size();
    } else {
      marked += raw[i++];
    }
  }
  const std::string folded = fold(marked);
  size_t a = 0, b = folded.size();
  while (a < b && (folded[a] == ' ' || folded[a] == BREAK_MARK)) ++a;
  while (b > a && (folded[b - 1] == ' ' || folded[b - 1] == BREAK_MARK)) --b;
  std::string out;
  out.reserve(b - a + 8);
  for (size_t i = a; i < b; ++i) {
    if (folded[i] == BREAK_MARK) out += HARD_BREAK;
    else out += folded[i];
  }
  return out;
}

std::string MD::table(Node el) {
  std::vector<std::vector<std::string>> rows;
  size_t width = 0;
  for (Node tr : el.xpath(".//tr")) {
    std::vector<std::string> cells;
    bool any = false;
    for (Node cell : tr.children()) {
      if (cell.tag() != "th" && cell.tag() != "td") continue;
      cells.push_back(escape_bars(fold_trim(inlines(cell))));
      any = any || !cells.back().empty();
    }
    if (!any) continue;
    width = std::max(width, cells.size());
    rows.push_back(std::move(cells));
  }
  if (rows.empty()) return {};
  auto row_text = [width](std::vector<std::string>& cells) {
    cells.resize(width);
    std::string s = "| ";
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) s += " | ";
      s += cells[i];
    }
    return s + " |";
  };
  std::string out = row_text(rows[0]);
  out += "\n|";
  for (size_t i = 0; i < width; ++i) out += " --- |";
  for (size_t r = 1; r < rows.size(); ++r) out += "\n" + row_text(rows[r]);
  return out;
}

std::string MD::lst(Node el, int depth) {
  if (flat(el)) return esc(fold_trim(flat_text(el, true)));
  Deeper deeper(*this);
  const bool ordered = el.tag() == "ol";
  std::vector<std::string> entries;
  int n = 0;
  for (Node item : el.children()) {
    if (item.tag() != "li" || chrome(item)) continue;
    ++n;
    const auto is_list = [](Node c) { return c.tag() == "ul" || c.tag() == "ol"; };
    bool nests = false;
    for (Node c : item.children()) nests = nests || is_list(c);
    std::string entry(static_cast<size_t>(depth) * 2, ' ');
    entry += ordered ? std::to_string(n) + "." : std::string("-");
    entry += ' ';
    if (!nests || flat(item)) {
      entry += line(item);
      entries.push_back(std::move(entry));
      continue;
    }
    // Every word of the item in its order: the item's line is what comes
    // before its first nested list; each nested list (a direct child)
    // follows as an entry of its own, and what comes after it in the item,
    // up to the next one, as a line indented under the item.
    const std::string under(static_cast<size_t>(depth + 1) * 2, ' ');
    std::string raw = esc(text_of(item.text()));
    bool first_line = true;
    const auto end_line = [&] {
      std::string l = one_line(raw);
      raw.clear();
      if (first_line) {
        entry += l;
        entries.push_back(std::move(entry));
        first_line = false;
      } else if (!l.empty()) {
        entries.push_back(under + l);
      }
    };
    for (Node c : item.children()) {
      if (is_list(c)) {
        end_line();
        entries.push_back(lst(c, depth + 1));
        raw = esc(text_of(c.tail()));
        continue;
      }
      Deeper deeper_item(*this);  // the item's level, as inlines(item) counts it
      inline_child(c, raw);
    }
    end_line();
  }
  std::string out;
  for (const auto& e : entries) {
    if (!has_text(e)) continue;
    if (!out.empty()) out += '\n';
    out += e;
  }
  return out;
}

void MD::blocks(Node el, std::vector<std::string>& out, bool top_body) {
  if (flat(el)) {
    if (std::string flat = fold_trim(flat_text(el, true)); !flat.empty()) out.push_back(esc(flat));
    return;
  }
  Deeper deeper(*this);
  // Text that stands between the blocks (el's own leading text, the text
  // after a child, the phrases around it) is gathered in document order and
  // written as one paragraph where the next block starts, so no loose word
  // is lost.
  std::string run = esc(text_of(el.text()));
  const auto end_run = [&] {
    if (std::string l = one_line(run); !l.empty() && has_text(l)) out.push_back(std::move(l));
    run.clear();
  };
  for (Node child : el.children()) {
    const std::string_view tag = child.tag();
    if (tag.empty() || chrome(child) || (top_body && (tag == "header" || tag == "footer"))) {
      run += esc(text_of(child.tail()));
      continue;
    }
    const auto holds_blocks = [&] {
      for (Node c : child.children())
        if (block_child_tag(c.tag())) return true;
      return false;
    };
    if (phrase_tag(tag) && !holds_blocks()) {
      inline_child(child, run);  // with the text after it
      continue;
    }
    end_run();
    if (is_heading(tag)) {
      const std::string l = line(child);
      out.push_back(l.empty() ? std::string() : std::string(static_cast<size_t>(tag[1] - '0'), '#') + " " + l);
    } else if (tag == "p") {
      out.push_back(line(child));
    } else if (tag == "ul" || tag == "ol") {
      out.push_back(lst(child));
    } else if (tag == "table") {
      out.push_back(table(child));
    } else if (tag == "pre") {
      std::string code = child.text_content();
      while (!code.empty() && code.back() == '\n') code.pop_back();
      out.push_back(fenced(code));
    } else if (tag == "blockquote") {
      std::vector<std::string> inner;
      blocks(child, inner);
      std::string joined;
      for (const auto& b : inner) {
        if (!has_text(b)) continue;
        if (!joined.empty()) joined += "\n\n";
        joined += b;
      }
      if (joined.empty()) joined = line(child);
      std::string quoted;
      size_t start = 0;
      while (true) {
        const size_t nl = joined.find('\n', start);
        if (start) quoted += '\n';
        quoted += "> ";
        quoted.append(joined, start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      out.push_back(std::move(quoted));
    } else if (tag == "hr") {
      out.push_back("---");
    } else if (tag == "img") {
      auto src = child.get("src");
      if (!src || src->empty()) src = child.get("data-src");
      const std::string address = url(src);
      if (!address.empty()) out.push_back("![" + alt_text(child) + "](" + link_target(address) + ")");
    } else if (in_blocks(tag) || holds_blocks()) {
      blocks(child, out);  // its own leading text too
    } else {
      std::string l = line(child);
      if (!l.empty()) out.push_back(std::move(l));
    }
    run = esc(text_of(child.tail()));
  }
  end_run();
}

}  // namespace vekra_markdown
