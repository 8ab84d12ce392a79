// CSS selectors to XPath 1.0: the small subset documented in core/html.h.
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/html.h"
#include "core/text.h"

namespace core::html {

// XPath 1.0 literals have no escapes, so the text is wrapped in whichever quote it lacks. Text
// holding both is cut at each apostrophe and rejoined by concat(): a'b"c becomes concat('a', "'",
// 'b"c').
std::string xpath_literal(std::string_view s) {
  if (s.find('\'') == std::string_view::npos) return "'" + std::string(s) + "'";
  if (s.find('"') == std::string_view::npos) return "\"" + std::string(s) + "\"";
  std::string out = "concat(";
  size_t start = 0;
  bool first = true;
  // Runs while start equals the size too: after a final apostrophe one more pass sees an empty
  // part, adds nothing and breaks.
  while (start <= s.size()) {
    size_t q = s.find('\'', start);
    std::string_view part = s.substr(start, q == std::string_view::npos ? s.npos : q - start);
    if (!part.empty()) {
      if (!first) out += ", ";
      out += "'" + std::string(part) + "'";
      first = false;
    }
    if (q == std::string_view::npos) break;
    if (!first) out += ", ";
    out += "\"'\"";
    first = false;
    start = q + 1;
  }
  return out + ")";
}

namespace {

// XPath counts characters, not bytes.
size_t code_points(std::string_view s) {
  size_t n = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte é counts as one.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Recursive descent in a single pass: each parsing method starts at i_, returns its piece of XPath
// and leaves i_ just past what it consumed, or throws through fail(). s_ is a view, so the
// selector text must outlive the parser.
class Parser {
 public:
  Parser(std::string_view s, bool html) : s_(s), html_(html) {}

  std::string run() {
    std::string out;
    skip_ws();
    if (at_end()) fail("an empty selector");
    // Each comma-separated selector becomes one branch of an XPath union. After a comma another
    // selector is required: "p," fails in compound().
    for (;;) {
      if (!out.empty()) out += " | ";
      out += selector();
      skip_ws();
      if (at_end()) break;
      if (s_[i_] != ',') fail("unexpected character");
      ++i_;
      skip_ws();
    }
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw core::Error("SelectorSyntaxError", what + " at position " + std::to_string(i_) +
                                                 " in the selector " + std::string(s_));
  }
  bool at_end() const { return i_ >= s_.size(); }
  static bool ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
  void skip_ws() {
    while (!at_end() && ws(s_[i_])) ++i_;
  }
  static bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  }
  // A backslash takes the next byte literally, so a\:b reads as a:b. A lone one at the end of the
  // input ends the name.
  std::string ident() {
    std::string out;
    while (!at_end()) {
      char c = s_[i_];
      if (c == '\\' && i_ + 1 < s_.size()) {
        out += s_[i_ + 1];
        i_ += 2;
      } else if (ident_char(c)) {
        out += c;
        ++i_;
      } else {
        break;
      }
    }
    if (out.empty()) fail("a name expected");
    return out;
  }
  // Applied to tag, attribute and pseudo-class names only; ids, classes and attribute values keep
  // their case.
  std::string lower(std::string s) const {
    return html_ ? text::ascii_lower(s) : s;
  }
  std::string value() {
    if (!at_end() && (s_[i_] == '"' || s_[i_] == '\'')) {
      char q = s_[i_++];
      std::string out;
      while (!at_end() && s_[i_] != q) {
        // Steps over the backslash so that an escaped quote is added to the value instead of
        // closing it.
        if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
        out += s_[i_++];
      }
      if (at_end()) fail("an unclosed string");
      ++i_;
      return out;
    }
    return ident();
  }

  // One compound selector: the name test and its predicates.
  std::string compound() {
    std::string name = "*";
    std::string preds;
    bool any = false;
    if (!at_end() && s_[i_] == '*') {
      ++i_;
      any = true;
    } else if (!at_end() && ident_char(s_[i_])) {
      name = lower(ident());
      any = true;
    }
    while (!at_end()) {
      char c = s_[i_];
      if (c == '#') {
        ++i_;
        preds += "[@id = " + xpath_literal(ident()) + "]";
      } else if (c == '.') {
        ++i_;
        // Padding both sides with spaces matches whole words: class='box  main' is normalized to '
        // box main ', which contains ' main ' but not ' mai '.
        preds += "[@class and contains(concat(' ', normalize-space(@class), ' '), " +
                 xpath_literal(" " + ident() + " ") + ")]";
      } else if (c == '[') {
        ++i_;
        preds += attribute();
      } else if (c == ':') {
        ++i_;
        std::string p = lower(ident());
        if (p == "first-child") {
          // Tests for siblings of any tag. A [1] here would count only the elements that passed
          // the name test.
          preds += "[not(preceding-sibling::*)]";
        } else if (p == "last-child") {
          preds += "[not(following-sibling::*)]";
        } else {
          fail("the pseudo-class :" + p + " is not supported");
        }
      } else {
        break;
      }
      any = true;
    }
    // Reached with nothing consumed, as after the combinator in "p >".
    if (!any) fail("a selector expected");
    return name + preds;
  }

  // Entered just past '['; consumes the closing ']'.
  std::string attribute() {
    skip_ws();
    std::string a = "@" + lower(ident());
    skip_ws();
    if (at_end()) fail("an unclosed attribute selector");
    if (s_[i_] == ']') {
      ++i_;
      return "[" + a + "]";
    }
    std::string op;
    if (s_[i_] == '=') {
      op = "=";
      ++i_;
    } else if (i_ + 1 < s_.size() && s_[i_ + 1] == '=' &&
               std::string_view("~|^$*").find(s_[i_]) != std::string_view::npos) {
      op = std::string(1, s_[i_]);
      i_ += 2;
    } else {
      fail("an attribute operator expected");
    }
    skip_ws();
    std::string v = value();
    skip_ws();
    if (at_end() || s_[i_] != ']') fail("an unclosed attribute selector");
    ++i_;
    std::string lit = xpath_literal(v);
    if (op == "=") return "[" + a + " = " + lit + "]";
    // [lang|=en] matches "en" and "en-GB" but not "eng".
    if (op == "|") return "[" + a + " = " + lit + " or starts-with(" + a + ", " +
                          xpath_literal(v + "-") + ")]";
    // ~=, ^=, $= and *= with an empty value match nothing.
    if (v.empty()) return "[false()]";
    if (op == "~") {
      return "[" + a + " and contains(concat(' ', normalize-space(" + a + "), ' '), " +
             xpath_literal(" " + v + " ") + ")]";
    }
    if (op == "^") return "[" + a + " and starts-with(" + a + ", " + lit + ")]";
    if (op == "*") return "[" + a + " and contains(" + a + ", " + lit + ")]";
    // XPath 1.0 has no ends-with(), so the tail is cut out by its 1-based start. For ".pdf" (4
    // characters) on a value of 20, it starts at 20 - 3 = 17. A value shorter than the suffix
    // gives its whole text, which cannot equal it. v is not empty here, so the subtraction cannot
    // wrap.
    return "[" + a + " and substring(" + a + ", string-length(" + a + ") - " +
           std::to_string(code_points(v) - 1) + ") = " + lit + "]";
  }

  // A chain of compound selectors joined by combinators.
  std::string selector() {
    // The "or-self" lets the context element itself match.
    std::string out = "descendant-or-self::" + compound();
    for (;;) {
      // Remembers where the compound ended: whitespace is a descendant combinator only if no '>',
      // '+', '~', ',' or end follows it.
      size_t before = i_;
      skip_ws();
      if (at_end() || s_[i_] == ',') break;
      char c = s_[i_];
      if (c == '>' || c == '+' || c == '~') {
        ++i_;
        skip_ws();
        std::string next = compound();
        if (c == '>') {
          out += "/" + next;
        } else if (c == '~') {
          out += "/following-sibling::" + next;
        } else {
          // Takes the next element sibling first and tests it afterwards; following-sibling::a[1]
          // would skip over other elements to reach an a.
          out += "/following-sibling::*[1]/self::" + next;
        }
      } else if (i_ > before) {
        out += "/descendant::" + compound();
      } else {
        fail("unexpected character");
      }
    }
    return out;
  }

  std::string_view s_;
  bool html_;
  size_t i_ = 0;
};

}  // namespace

std::string css_to_xpath(std::string_view selector, bool html) {
  return Parser(selector, html).run();
}

}  // namespace core::html
