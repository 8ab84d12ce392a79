// The text measures: text blocks, placeholder text, syllables, Flesch
// reading ease, English text and scripts without spaces.
#include <unicode/uchar.h>

#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/tables.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

using base::Node;

// Joins with one blank between the parts.
std::string join(const std::vector<std::string>& parts, std::string_view sep = " ") {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> text_blocks(const base::Document& d) {
  const Tables& T = tables();
  std::vector<std::string> out;
  std::vector<std::string> cur;
  auto cut = [&] {
    std::string s = join(core::text::split(join(cur)));
    cur.clear();
    if (!s.empty()) out.push_back(std::move(s));
  };
  Node root = d.root();
  if (!root) return out;
  Node body = root.tag() == "body" ? root : root.find(".//body");
  if (!body) body = root;

  // An explicit stack: any nesting depth is safe. A frame is entered once
  // and left once; leaving a block element closes its block.
  struct Frame {
    Node el;
    bool leaving;
    bool block;
  };
  std::vector<Frame> stack{{body, false, false}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.leaving) {
      if (f.block) cut();
      if (!(f.el == body))
        if (auto tail = f.el.tail(); tail && !tail->empty()) cur.push_back(std::move(*tail));
      continue;
    }
    std::string_view tag = f.el.is_element() ? f.el.tag() : std::string_view();
    if (tag.empty() || T.LOREM_SKIP.count(tag)) {
      if (!(f.el == body))
        if (auto tail = f.el.tail(); tail && !tail->empty()) cur.push_back(std::move(*tail));
      continue;
    }
    bool block = T.LOREM_BLOCK.count(tag) > 0;
    if (block) cut();
    if (auto text = f.el.text(); text && !text->empty()) cur.push_back(std::move(*text));
    stack.push_back({f.el, true, block});
    size_t mark = stack.size();
    for (Node ch : f.el.children()) stack.push_back({ch, false, false});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  cut();
  return out;
}

std::string lorem_placeholder(const base::Document& d) {
  const Tables& T = tables();
  if (!T.LOREM.search(*base::visible_text(d))) return "";
  for (const std::string& block : text_blocks(d)) {
    for (const auto& m : T.LOREM.finditer(block)) {
      auto start = static_cast<size_t>(m.start()), end = static_cast<size_t>(m.end());
      std::string_view rest = std::string_view(block).substr(end);
      bool placeholder = T.LOREM_ON.match(rest).has_value();
      if (!placeholder) {
        std::string around = block.substr(0, start);
        around += rest;
        placeholder = !T.WORD.search(around);
      }
      if (!placeholder) continue;
      std::string_view from = std::string_view(block).substr(start);
      std::string snippet = core::text::cut(from, 80);
      if (core::text::length(from) > 80) snippet += "...";
      return snippet;
    }
  }
  return "";
}

namespace {

bool ascii(std::string_view w) {
  for (char ch : w)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// w in lower case into buf: by bytes when w is ASCII (the same result as
// core::text::lower, without its work), else through it.
const std::string& lowered(std::string_view w, std::string& buf) {
  if (!ascii(w)) return buf = core::text::lower(w);
  // In place in buf, whose room is kept from word to word.
  buf.assign(w);
  for (char& ch : buf) ch = core::text::ascii_lower(ch);
  return buf;
}

// The syllables of a word whose bytes read in lower case through `low`:
// vowel runs, less a silent final "e" (not in "le" or "ee").
template <class Low>
int syllables_by(std::string_view w, Low low) {
  auto vowel = [](char ch) {
    return ch == 'a' || ch == 'e' || ch == 'i' || ch == 'o' || ch == 'u' || ch == 'y';
  };
  int n = 0;
  bool in_run = false;
  for (char ch : w) {
    bool v = vowel(low(ch));
    if (v && !in_run) ++n;
    in_run = v;
  }
  const size_t k = w.size();
  const bool e = k >= 1 && low(w[k - 1]) == 'e';
  const bool le_or_ee = k >= 2 && (low(w[k - 2]) == 'l' || low(w[k - 2]) == 'e');
  if (e && !le_or_ee && n > 1) --n;
  return n < 1 ? 1 : n;
}

// The syllables of a word: an ASCII word read in lower case as it is
// scanned, without a lowered copy (nearly every word of an English text),
// any other through core::text::lower.
int syllables_of(std::string_view w, std::string& buf) {
  if (ascii(w)) return syllables_by(w, [](char ch) { return core::text::ascii_lower(ch); });
  return syllables_by(lowered(w, buf), [](char ch) { return ch; });
}

}  // namespace

int syllables(std::string_view w) {
  std::string buf;
  return syllables_of(w, buf);
}

std::optional<double> flesch(std::string_view t) {
  // Words and syllables in one pass over the words; the sentences only for
  // a text long enough to score.
  size_t W = 0;
  double Y = 0;
  std::string buf;
  base::for_each_word(t, [&](std::string_view w) {
    ++W;
    Y += syllables_of(w, buf);
  });
  if (W < 50) return std::nullopt;
  size_t S = 0;
  // A piece has words when it holds a letter, mark or digit (what words()
  // gathers), tested without building the word list. An ASCII byte is one
  // when it is a letter or a digit.
  auto piece_has_words = [](std::string_view piece) {
    for (size_t i = 0; i < piece.size();) {
      const auto b = static_cast<unsigned char>(piece[i]);
      if (b < 0x80) {
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return true;
        ++i;
        continue;
      }
      size_t len = 0;
      char32_t c = core::text::decode_one(piece, i, len);
      i += len;
      if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) return true;
    }
    return false;
  };
  // The pieces between the runs of sentence marks (the matches of
  // SENTENCE_END, "[.!?]+", found by a scan: the marks are ASCII and never
  // part of a longer UTF-8 sequence).
  auto mark = [](char ch) { return ch == '.' || ch == '!' || ch == '?'; };
  size_t pos = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!mark(t[i])) continue;
    if (piece_has_words(t.substr(pos, i - pos))) ++S;
    while (i + 1 < t.size() && mark(t[i + 1])) ++i;
    pos = i + 1;
  }
  if (piece_has_words(t.substr(pos))) ++S;
  if (S < 1) S = 1;
  double Wd = static_cast<double>(W), Sd = static_cast<double>(S);
  double score = 206.835 - 1.015 * (Wd / Sd);
  return score - 84.6 * (Y / Wd);
}

bool english_text(std::string_view t) {
  const std::string_view head = t.substr(0, core::text::cut_offset(t, 20000));
  const auto& E = tables().ENGLISH;
  size_t n = 0, all = 0;
  std::string buf;
  base::for_each_word(head, [&](std::string_view w) {
    ++all;
    if (E.count(lowered(w, buf))) ++n;
  });
  if (all == 0) return false;
  return static_cast<double>(n) >= 0.15 * static_cast<double>(all);
}

bool unspaced_char(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

bool unspaced(std::string_view t) {
  size_t letters = 0, u = 0, chars = 0;
  for (size_t i = 0; i < t.size() && chars < 5000; ++chars) {
    // An ASCII character is a letter only from A to Z, and never of a
    // script written without spaces.
    if (const auto b = static_cast<unsigned char>(t[i]); b < 0x80) {
      letters += (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t c = core::text::decode_one(t, i, len);
    i += len;
    if (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) ++letters;
    if (unspaced_char(c)) ++u;
  }
  if (letters == 0) return false;
  return static_cast<double>(u) > 0.3 * static_cast<double>(letters);
}

std::optional<double> main_flesch(const base::Document& d) {
  return base::per_document<std::optional<double>>(d, "page_signals:flesch-main",
                                                   [&] { return flesch(*base::main_text(d)); });
}

bool visible_unspaced(const base::Document& d) {
  return base::per_document<bool>(d, "page_signals:unspaced-body", [&] { return unspaced(*base::visible_text(d)); });
}

}  // namespace checks::page_signals
