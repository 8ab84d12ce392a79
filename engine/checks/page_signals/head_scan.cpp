/*
 * Splits raw HTML into text, start-tag and end-tag tokens and runs them through a state machine
 * that notes the region where elements land and what cut the head short. scan_head cuts the tokens
 * and passes over comments, declarations and the content of raw-text elements, while Scanner keeps
 * the current mode and writes into the HeadScan it was given. read_attrs and raw_end find where a
 * tag and such content stop. Tokens must arrive in document order, because the mode left by one
 * token decides the region of the next.
 */
#include "checks/page_signals/head_scan.h"

#include "core/text.h"

namespace checks::page_signals {

namespace {

// The modes run forward in this order, except that in_head_noscript returns to in_head; in_body is
// final. The doctype needs no mode because scan_head skips it.
enum class Mode { before_html, before_head, in_head, in_head_noscript, after_head, in_body };

// The white space of HTML; unlike isspace in the C locale, it leaves out the vertical tab.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool one_of(std::string_view s, std::initializer_list<std::string_view> l) {
  for (auto x : l)
    if (s == x) return true;
  return false;
}

bool blank(std::string_view t) {
  for (char c : t)
    if (!is_ws(c)) return false;
  return true;
}

// Elements whose content is text up to their own end tag.
bool raw_text(std::string_view tag) {
  // A template's content is a document fragment of its own: it never ends
  // the head, so it is passed over like text.
  return one_of(tag, {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes", "plaintext",
                      "template"});
}

// Where the content of a raw-text element ends: the start of "</tag" followed
// by white space, "/" or ">", or the end of the input.
size_t raw_end(std::string_view s, size_t from, std::string_view tag) {
  // No end tag closes plaintext, so the rest of the input is its content.
  if (tag == "plaintext") return s.size();
  for (size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 2)) {
    size_t j = i + 2, k = 0;
    while (k < tag.size() && j + k < s.size() && lower(s[j + k]) == tag[k]) ++k;
    if (k < tag.size()) continue;
    size_t after = j + k;
    // The name must end here: for "script", the text "</scripts" matches six letters but goes on
    // with "s", so the search continues. A name cut off by the end of the input counts as an end
    // tag.
    if (after >= s.size() || is_ws(s[after]) || s[after] == '/' || s[after] == '>') return i;
  }
  return s.size();
}

// chars is set for text tokens and views the scanned input, so it is valid only as long as that
// input; tag and attrs serve the tags.
struct Token {
  enum Kind { text, start, end } kind;
  std::string tag;
  base::Attrs attrs;
  std::string_view chars;
};

class Scanner {
 public:
  explicit Scanner(HeadScan& out) : out_(out) {}

  void token(const Token& t) {
    // The longest chain takes five steps: a p start tag as the first token passes before_html,
    // before_head, in_head and after_head and is recorded in in_body. The bound of 8 leaves room
    // for that and still stops a loop between modes.
    for (int guard = 0; guard < 8; ++guard)
      if (!step(t)) return;
  }

 private:
  // Processes t in the current mode; true when it must be processed again
  // in the mode just switched to.
  bool step(const Token& t) {
    switch (mode_) {
      case Mode::before_html:
        if (t.kind == Token::text && blank(t.chars)) return false;
        if (t.kind == Token::start && t.tag == "html") {
          mode_ = Mode::before_head;
          return false;
        }
        // Stray end tags are dropped, but these four act as if the missing html element had been
        // opened, and the token is then tried in the next mode.
        if (t.kind == Token::end && !one_of(t.tag, {"head", "body", "html", "br"})) return false;
        mode_ = Mode::before_head;
        return true;
      case Mode::before_head:
        if (t.kind == Token::text && blank(t.chars)) return false;
        if (t.kind == Token::start && t.tag == "html") return false;
        if (t.kind == Token::start && t.tag == "head") {
          record(t, "head");
          mode_ = Mode::in_head;
          return false;
        }
        if (t.kind == Token::end && !one_of(t.tag, {"head", "body", "html", "br"})) return false;
        // The head is opened without a tag of its own, so no "head" event is recorded; a meta as
        // the first tag of the page still lands in "head".
        mode_ = Mode::in_head;
        return true;
      case Mode::in_head:
        return in_head(t);
      case Mode::in_head_noscript:
        if (t.kind == Token::text && blank(t.chars)) return false;
        if (t.kind == Token::end && t.tag == "noscript") {
          mode_ = Mode::in_head;
          return false;
        }
        // These may stand in a noscript of the head and leave it open. A script is not among them:
        // it closes the noscript and is then taken by in_head.
        if (t.kind == Token::start && one_of(t.tag, {"basefont", "bgsound", "link", "meta", "noframes", "style"})) {
          record(t, "head");
          return false;
        }
        if (t.kind == Token::start && one_of(t.tag, {"head", "noscript"})) return false;
        if (t.kind == Token::end && t.tag != "br") return false;
        // Anything else closes the noscript element and, back in the head,
        // usually the head too.
        noscript_pending_ = true;
        mode_ = Mode::in_head;
        return true;
      case Mode::after_head:
        if (t.kind == Token::text && blank(t.chars)) return false;
        if (t.kind == Token::start && t.tag == "html") return false;
        if (t.kind == Token::start && t.tag == "body") {
          record(t, "body");
          mode_ = Mode::in_body;
          return false;
        }
        if (t.kind == Token::start && one_of(t.tag, {"base", "basefont", "bgsound", "link", "meta", "noframes",
                                                      "script", "style", "template", "title"})) {
          // The mode stays after_head, so several such elements between the end of the head and
          // the body are all given this region.
          record(t, "after-head");
          return false;
        }
        if (t.kind == Token::start && t.tag == "head") return false;
        if (t.kind == Token::end && !one_of(t.tag, {"body", "html", "br"})) return false;
        // Other content opens the body without a tag. From then on even a meta or link is recorded
        // as "body".
        mode_ = Mode::in_body;
        return true;
      case Mode::in_body:
        if (t.kind == Token::start) record(t, "body");
        return false;
    }
    return false;
  }

  bool in_head(const Token& t) {
    if (t.kind == Token::text && blank(t.chars)) {
      noscript_pending_ = false;
      return false;
    }
    if (t.kind == Token::start && one_of(t.tag, {"base", "basefont", "bgsound", "link", "meta", "title", "noframes",
                                                  "style", "script", "template", "noscript"})) {
      // Reached with the flag set when, for example, a script closed a noscript: the head goes on,
      // so the flag must not colour a later cause.
      noscript_pending_ = false;
      record(t, "head");
      if (t.tag == "noscript") mode_ = Mode::in_head_noscript;
      return false;
    }
    if (t.kind == Token::start && t.tag == "head") return false;
    if (t.kind == Token::end && t.tag == "head") {
      mode_ = Mode::after_head;
      return false;
    }
    if (t.kind == Token::end && !one_of(t.tag, {"body", "html", "br"})) return false;
    // Anything else ends the head early.
    if (t.kind != Token::end && out_.closed_by.empty()) {
      // Holds the first cause only. End tags such as that of body also end the head but are not
      // named, so closed_by stays empty for them.
      out_.closed_by = t.kind == Token::text ? "text" : "<" + t.tag + ">";
      if (noscript_pending_) out_.closed_by += " inside <noscript>";
    }
    noscript_pending_ = false;
    mode_ = Mode::after_head;
    // The same token runs again in after_head. A div therefore ends the head and opens the body at
    // once, and a meta after it lands in "body".
    return true;
  }

  void record(const Token& t, const char* region) { out_.events.push_back({t.tag, t.attrs, region}); }

  HeadScan& out_;
  Mode mode_ = Mode::before_html;
  // Carries one fact from in_head_noscript to the in_head step of the same token: that it broke
  // out of a noscript.
  bool noscript_pending_ = false;
};

// Reads the attributes of a start tag from s[i] up to its ">"; i ends after it.
base::Attrs read_attrs(std::string_view s, size_t& i) {
  base::Attrs a;
  while (i < s.size()) {
    while (i < s.size() && (is_ws(s[i]) || s[i] == '/')) ++i;
    if (i >= s.size()) break;
    if (s[i] == '>') {
      ++i;
      break;
    }
    // An "=" in first place is part of the name and ends it only later on, so "=x" is read as a
    // name without a value.
    size_t n0 = i;
    while (i < s.size() && !is_ws(s[i]) && s[i] != '/' && s[i] != '>' && (s[i] != '=' || i == n0)) ++i;
    std::string name;
    for (size_t k = n0; k < i; ++k) name += lower(s[k]);
    while (i < s.size() && is_ws(s[i])) ++i;
    std::string value;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && is_ws(s[i])) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char q = s[i++];
        size_t v0 = i;
        while (i < s.size() && s[i] != q) ++i;
        // Character references are decoded here, so predicates compare the real text. Without a
        // closing quote the value runs to the end of the input.
        value = core::text::html_unescape(s.substr(v0, i - v0));
        if (i < s.size()) ++i;
      } else {
        // Only white space or ">" ends an unquoted value; a "/" stays in it, as in href=a/b.
        size_t v0 = i;
        while (i < s.size() && !is_ws(s[i]) && s[i] != '>') ++i;
        value = core::text::html_unescape(s.substr(v0, i - v0));
      }
    }
    if (!name.empty()) a.emplace(std::move(name), std::move(value));  // the first of a repeated name wins
  }
  return a;
}

}  // namespace

std::set<std::string> HeadScan::landed(bool (*pred)(std::string_view, const base::Attrs&)) const {
  std::set<std::string> out;
  for (const auto& e : events)
    if (pred(e.tag, e.attrs)) out.insert(e.region);
  return out;
}

HeadScan scan_head(std::string_view s) {
  HeadScan out;
  Scanner sc(out);
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    size_t text_end = lt == std::string_view::npos ? s.size() : lt;
    // Text runs until a "<" that opens markup.
    while (lt != std::string_view::npos && lt + 1 < s.size() && !is_alpha(s[lt + 1]) && s[lt + 1] != '/' &&
           s[lt + 1] != '!' && s[lt + 1] != '?') {
      lt = s.find('<', lt + 1);
      text_end = lt == std::string_view::npos ? s.size() : lt;
    }
    // A "<" as the last character is text. This also ensures that s[i + 1] exists in the tests
    // below.
    if (lt != std::string_view::npos && lt + 1 >= s.size()) {
      lt = std::string_view::npos;
      text_end = s.size();
    }
    // The text goes out before the markup that ends it, since it may change the mode in which that
    // markup is judged.
    if (text_end > i) sc.token({Token::text, "", {}, s.substr(i, text_end - i)});
    if (lt == std::string_view::npos) break;
    i = lt;
    if (s.compare(i, 4, "<!--") == 0) {
      size_t e = s.find("-->", i + 4);
      i = e == std::string_view::npos ? s.size() : e + 3;
      continue;
    }
    // Takes the doctype, other declarations, "<?" and a "</" without a letter after it. They end
    // at the next ">" and make no token.
    if (s[i + 1] == '!' || s[i + 1] == '?' || (s[i + 1] == '/' && (i + 2 >= s.size() || !is_alpha(s[i + 2])))) {
      size_t e = s.find('>', i + 1);
      i = e == std::string_view::npos ? s.size() : e + 1;
      continue;
    }
    bool end = s[i + 1] == '/';
    size_t n0 = i + (end ? 2 : 1), n = n0;
    while (n < s.size() && !is_ws(s[n]) && s[n] != '/' && s[n] != '>') ++n;
    std::string tag;
    for (size_t k = n0; k < n; ++k) tag += lower(s[k]);
    i = n;
    // Runs for end tags too, to move i past the ">"; their attributes are dropped.
    base::Attrs attrs = read_attrs(s, i);
    if (end) {
      sc.token({Token::end, tag, {}, {}});
      continue;
    }
    sc.token({Token::start, tag, std::move(attrs), {}});
    // Skipping the content keeps markup inside it away from the scanner: a div written in a script
    // string would otherwise end the head.
    if (raw_text(tag)) {
      size_t e = raw_end(s, i, tag);
      i = e;  // the end tag is read as a token next
    }
  }
  return out;
}

}  // namespace checks::page_signals
