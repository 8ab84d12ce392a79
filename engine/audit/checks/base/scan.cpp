#include "checks/base/scan.h"

#include <initializer_list>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_crawl/vekra_crawl.h"

namespace checks::base {

namespace {

constexpr std::string_view HEAD = "head", AFTER_HEAD = "after-head", BODY = "body";

enum class Mode { initial, before_html, before_head, in_head, in_head_noscript, after_head, in_body };

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
using core::text::ascii_lower;

bool one_of(std::string_view s, std::initializer_list<std::string_view> l) {
  for (auto x : l)
    if (s == x) return true;
  return false;
}

bool all_ws(std::string_view t) {
  for (char c : t)
    if (!is_ws(c)) return false;
  return true;
}

// Elements whose content the tokenizer reads as text up to their own end
// tag. A template's content is a document fragment of its own that never
// ends the head, so it is passed over the same way.
bool raw_text(std::string_view tag) {
  // Asked of every start tag: the names of the tag's length only.
  switch (tag.size()) {
    case 3:
      return tag == "xmp";
    case 5:
      return tag == "style" || tag == "title";
    case 6:
      return tag == "script" || tag == "iframe";
    case 7:
      return tag == "noembed";
    case 8:
      return tag == "textarea" || tag == "noframes" || tag == "template";
    case 9:
      return tag == "plaintext";
    default:
      return false;
  }
}

// The bytes that end a tag's name (white space, "/" and ">"), those that
// end an attribute's name (the same and "="), and those passed over before
// an attribute (white space and "/"): one table look-up a byte.
struct ByteClasses {
  bool ends_tag[256] = {};
  bool ends_attr[256] = {};
  bool before_attr[256] = {};
  constexpr ByteClasses() {
    for (const char c : {' ', '\t', '\n', '\r', '\f'}) {
      const auto b = static_cast<unsigned char>(c);
      ends_tag[b] = ends_attr[b] = before_attr[b] = true;
    }
    ends_tag[unsigned{'/'}] = ends_attr[unsigned{'/'}] = before_attr[unsigned{'/'}] = true;
    ends_tag[unsigned{'>'}] = ends_attr[unsigned{'>'}] = true;
    ends_attr[unsigned{'='}] = true;
  }
};
constexpr ByteClasses BYTES{};

inline unsigned char byte_at(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Where the content of a raw-text element ends: the start of "</tag"
// followed by white space, "/", ">" or the end of the text.
size_t raw_end(std::string_view s, size_t from, std::string_view tag) {
  if (tag == "plaintext") return s.size();
  for (size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 2)) {
    size_t j = i + 2, k = 0;
    while (k < tag.size() && j + k < s.size() && ascii_lower(s[j + k]) == tag[k]) ++k;
    if (k < tag.size()) continue;
    size_t after = j + k;
    if (after >= s.size() || is_ws(s[after]) || s[after] == '/' || s[after] == '>') return i;
  }
  return s.size();
}

struct Token {
  enum Kind { text, start, end } kind;
  std::string_view name;   // tags
  std::string_view chars;  // text
  mutable int blank_ = -1;
  bool blank() const {
    if (blank_ < 0) {
      bool b = all_ws(chars);
      // A character reference may stand for white space ("&#32;").
      if (!b && chars.find('&') != std::string_view::npos) b = all_ws(core::text::html_unescape(chars));
      blank_ = b ? 1 : 0;
    }
    return blank_ == 1;
  }
  bool blank_text() const { return kind == text && blank(); }
};

// The tree-construction side: which mode each token meets, and what it
// changes. Only the modes up to in-body are modelled.
class Builder {
 public:
  explicit Builder(Scan& out) : s_(out) {}

  void doctype(std::string_view text) {
    if (s_.first_thing.empty()) s_.first_thing = "doctype";
    if (s_.doctype.empty()) s_.doctype = std::string(text);
    if (mode_ == Mode::initial) mode_ = Mode::before_html;
  }

  void text(std::string_view chars) {
    bool before = s_.first_thing.empty() || !s_.seen_html;
    if (!before && mode_ == Mode::in_body) return;  // nothing left to learn from body text
    Token t{Token::text, {}, chars};
    if (before && !t.blank()) {
      if (s_.first_thing.empty()) s_.first_thing = "text";
      if (!s_.seen_html) s_.text_before_html = true;
    }
    if (mode_ != Mode::in_body) run(t);
  }

  // Appends the event of one start tag, its attributes left for the
  // caller to set; true when it is foreign content (an element of SVG or
  // MathML, whose content is no raw text).
  bool start(std::string tag, const Attrs& attrs, bool self_closing) {
    const bool foreign = enter_foreign(tag, attrs, self_closing);
    if (foreign) {
      // Inside <svg> or <math> in the body: nothing here changes the modes.
      keep({std::move(tag), {}, BODY, noscript_open_, true});
      return true;
    }
    if (s_.first_thing.empty()) s_.first_thing = tag;
    // Compared as a view: its length first, no length of a C string taken.
    const std::string_view name = tag;
    if (name == "html") {
      s_.seen_html = true;
    } else if (name == "head") {
      ++s_.head_tags;
    } else if (name == "body") {
      ++s_.body_tags;
      s_.seen_body = true;
    }
    if (mode_ == Mode::in_body) {
      // Nothing in the body changes the modes: every start tag lands there.
      keep({std::move(tag), {}, BODY, noscript_open_, false});
      return false;
    }
    bool mark = noscript_open_;
    Mode met = mode_;
    Mode took = run({Token::start, tag, {}});
    std::string_view region;
    if (mark && (met == Mode::in_head || met == Mode::in_head_noscript)) {
      region = HEAD;  // written inside the head's noscript while the head was open
    } else {
      switch (took) {
        case Mode::after_head:
          region = tag == "body" || tag == "frameset" ? BODY : AFTER_HEAD;
          break;
        case Mode::in_body:
          region = BODY;
          break;
        default:
          region = HEAD;
      }
    }
    keep({std::move(tag), {}, region, mark, false});
    return false;
  }

  void end(std::string_view tag) {
    if (s_.first_thing.empty()) s_.first_thing = "/" + std::string(tag);
    if (leave_foreign(tag)) return;
    if (tag == "noscript") noscript_open_ = false;
    if (tag == "head" && !s_.closed_by.empty()) s_.head_end_after_close = true;
    if (mode_ != Mode::in_body) run({Token::end, tag, {}});
  }

 private:
  // An event, while the scan holds fewer than SCAN_EVENTS.
  void keep(ScanEvent e) {
    if (s_.events.size() < SCAN_EVENTS) s_.events.push_back(std::move(e));
  }

  // Processes t until a mode takes it; gives that mode.
  Mode run(const Token& t) {
    // Each reprocessing moves to a later mode, so a handful of steps suffice.
    for (int guard = 0; guard < 8; ++guard) {
      Mode m = mode_;
      if (!step(t)) return m;
    }
    return mode_;
  }

  // Processes t in the current mode; true when it must be processed again
  // in the mode just switched to.
  bool step(const Token& t) {
    const bool start = t.kind == Token::start, end = t.kind == Token::end;
    switch (mode_) {
      case Mode::initial:
        if (t.blank_text()) return false;
        mode_ = Mode::before_html;
        return true;
      case Mode::before_html:
        if (t.blank_text()) return false;
        if (start && t.name == "html") {
          mode_ = Mode::before_head;
          return false;
        }
        if (end && !one_of(t.name, {"head", "body", "html", "br"})) return false;
        mode_ = Mode::before_head;
        return true;
      case Mode::before_head:
        if (t.blank_text()) return false;
        if (start && t.name == "html") return false;
        if (start && t.name == "head") {
          mode_ = Mode::in_head;
          return false;
        }
        if (end && !one_of(t.name, {"head", "body", "html", "br"})) return false;
        mode_ = Mode::in_head;  // the head is implied
        return true;
      case Mode::in_head:
        return in_head(t);
      case Mode::in_head_noscript:
        if (t.blank_text()) return false;
        if (end && t.name == "noscript") {
          mode_ = Mode::in_head;
          return false;
        }
        if (start && one_of(t.name, {"html", "basefont", "bgsound", "link", "meta", "noframes", "style", "head",
                                     "noscript"}))
          return false;
        if (end && t.name != "br") return false;
        // Anything else closes the noscript element and, back in the head,
        // usually the head too.
        mode_ = Mode::in_head;
        return true;
      case Mode::after_head:
        if (t.blank_text()) return false;
        if (start && t.name == "html") return false;
        if (start && (t.name == "body" || t.name == "frameset")) {
          mode_ = Mode::in_body;
          return false;
        }
        if (start && one_of(t.name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
                                     "template", "title", "head"}))
          return false;
        if (end && !one_of(t.name, {"body", "html", "br"})) return false;
        mode_ = Mode::in_body;  // the body is implied
        return true;
      case Mode::in_body:
        return false;
    }
    return false;
  }

  bool in_head(const Token& t) {
    const bool start = t.kind == Token::start, end = t.kind == Token::end;
    if (t.blank_text()) return false;
    if (start && one_of(t.name, {"html", "head"})) return false;
    if (start && one_of(t.name, {"base", "basefont", "bgsound", "link", "meta", "title", "noframes", "style",
                                 "script", "template", "noscript"})) {
      if (t.name == "noscript") {
        mode_ = Mode::in_head_noscript;
        noscript_open_ = true;
      }
      return false;
    }
    if (end && t.name == "head") {
      mode_ = Mode::after_head;
      return false;
    }
    if (end && !one_of(t.name, {"body", "html", "br"})) return false;
    // Anything else ends the head early. Inside a head noscript it would
    // not with scripting on, where the noscript's content is text.
    if (!end && s_.closed_by.empty()) {
      s_.closed_by = start ? "<" + std::string(t.name) + ">" : "text";
      if (noscript_open_) s_.closed_by += " inside <noscript>";
    }
    mode_ = Mode::after_head;
    return true;
  }

  // ---- Foreign content -------------------------------------------------------------
  // The elements open from the outermost <svg> or <math> down, as far as
  // they are SVG or MathML; the HTML inside an integration point (an SVG
  // <foreignObject>, <desc> or <title>, a MathML text element) is not kept.
  struct Open {
    std::string name;
    bool svg;          // in the SVG namespace, else MathML
    bool integration;  // its content is read as HTML
  };
  std::vector<Open> foreign_;

  bool in_foreign() const { return !foreign_.empty() && !foreign_.back().integration; }

  // HTML start tags that end foreign content where they stand.
  static bool breaks_out(std::string_view tag, const Attrs& a) {
    if (tag == "font") return a.count("color") || a.count("face") || a.count("size");
    return one_of(tag, {"b",  "big", "blockquote", "body", "br",     "center", "code",   "dd",    "div",   "dl",
                        "dt", "em",  "embed",      "h1",   "h2",     "h3",     "h4",     "h5",    "h6",    "head",
                        "hr", "i",   "img",        "li",   "listing", "menu",  "meta",   "nobr",  "ol",    "p",
                        "pre", "ruby", "s",        "small", "span",  "strong", "strike", "sub",   "sup",   "table",
                        "tt", "u",   "ul",         "var"});
  }

  static bool integration_point(bool svg, std::string_view tag, const Attrs& a) {
    if (svg) return one_of(tag, {"foreignobject", "desc", "title"});
    if (one_of(tag, {"mi", "mo", "mn", "ms", "mtext"})) return true;
    if (tag != "annotation-xml") return false;
    auto it = a.find("encoding");
    if (it == a.end()) return false;
    const std::string enc = core::text::lower(it->value);
    return enc == "text/html" || enc == "application/xhtml+xml";
  }

  // Opens what a start tag opens; true when the tag is foreign content.
  bool enter_foreign(std::string_view tag, const Attrs& a, bool self_closing) {
    if (in_foreign()) {
      if (breaks_out(tag, a)) {
        while (in_foreign()) foreign_.pop_back();
        return false;
      }
      const bool svg = tag == "svg" || (tag != "math" && foreign_.back().svg);
      if (!self_closing) foreign_.push_back({std::string(tag), svg, integration_point(svg, tag, a)});
      return true;
    }
    if ((tag == "svg" || tag == "math") && !self_closing) foreign_.push_back({std::string(tag), tag == "svg", false});
    return false;
  }

  // Closes what an end tag closes inside foreign content; true when the
  // tag belonged to it.
  bool leave_foreign(std::string_view tag) {
    if (foreign_.empty()) return false;
    if (in_foreign() && (tag == "p" || tag == "br")) {
      while (in_foreign()) foreign_.pop_back();
      return false;
    }
    for (size_t i = foreign_.size(); i-- > 0;)
      if (foreign_[i].name == tag) {
        foreign_.resize(i);
        return true;
      }
    return in_foreign();
  }

  Scan& s_;
  Mode mode_ = Mode::initial;
  bool noscript_open_ = false;     // after a head <noscript>, before </noscript>
};

// The attributes of the start tags read so far: their names and values
// one after the other in one buffer, each attribute as places in it, so a
// page's attributes take a few growing arrays instead of a map with two
// strings an attribute. The views are made once the buffer stops growing.
class AttrStore {
 public:
  // Starts the attributes of the next tag.
  void open() { first_ = places_.size(); }
  // Adds an attribute of the open tag unless it already has the name: the
  // first of a repeated name wins.
  void add(std::string_view raw_name, std::string_view value) {
    const size_t at = chars_.size();
    chars_.append(raw_name);
    for (size_t k = at; k < chars_.size(); ++k) chars_[k] = ascii_lower(chars_[k]);
    const std::string_view name(chars_.data() + at, raw_name.size());
    for (size_t k = first_; k < places_.size(); ++k)
      if (std::string_view(chars_.data() + places_[k].name, places_[k].name_len) == name) {
        chars_.resize(at);
        return;
      }
    const size_t v = chars_.size();
    if (value.find('&') == std::string_view::npos) chars_ += value;
    else chars_ += core::text::html_unescape(value);
    places_.push_back({at, raw_name.size(), v, chars_.size() - v});
  }
  // The open tag's attributes, valid until the next add.
  Attrs current() {
    scratch_.clear();
    for (size_t k = first_; k < places_.size(); ++k) scratch_.push_back(view(chars_.data(), places_[k]));
    return Attrs(scratch_.data(), scratch_.data() + scratch_.size());
  }
  // The open tag's attributes go to the event just appended.
  void close() { spans_.emplace_back(first_, places_.size()); }
  // Moves the texts into the scan and points each event at its attributes.
  void finish(Scan& out) {
    out.attr_text = std::make_unique<char[]>(chars_.size() + 1);
    chars_.copy(out.attr_text.get(), chars_.size());
    out.attr_list.reserve(places_.size());
    for (const Place& p : places_) out.attr_list.push_back(view(out.attr_text.get(), p));
    const Attr* base = out.attr_list.data();
    for (size_t e = 0; e < spans_.size(); ++e)
      out.events[e].attrs = Attrs(base + spans_[e].first, base + spans_[e].second);
  }

 private:
  struct Place {
    size_t name, name_len, value, value_len;
  };
  static Attr view(const char* text, const Place& p) {
    return {std::string_view(text + p.name, p.name_len), std::string_view(text + p.value, p.value_len)};
  }
  std::string chars_;
  std::vector<Place> places_;
  std::vector<std::pair<size_t, size_t>> spans_;  // each event's attributes in places_
  std::vector<Attr> scratch_;
  size_t first_ = 0;
};

// Reads the attributes of a tag from s[i] up to and past its ">" into a
// (when given). False when the text ends first: the tag is no tag then.
bool read_attrs(std::string_view s, size_t& i, AttrStore* a) {
  const size_t n = s.size();
  while (true) {
    while (i < n && BYTES.before_attr[byte_at(s, i)]) ++i;
    if (i >= n) return false;
    if (s[i] == '>') {
      ++i;
      return true;
    }
    size_t n0 = i++;  // a first "=" belongs to the name
    while (i < n && !BYTES.ends_attr[byte_at(s, i)]) ++i;
    size_t n1 = i;
    while (i < n && is_ws(s[i])) ++i;
    std::string_view value;
    if (i < n && s[i] == '=') {
      ++i;
      while (i < n && is_ws(s[i])) ++i;
      if (i >= n) return false;
      if (s[i] == '"' || s[i] == '\'') {
        size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) {
          i = n;
          return false;
        }
        value = s.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        size_t v0 = i;
        while (i < n && !is_ws(s[i]) && s[i] != '>') ++i;
        value = s.substr(v0, i - v0);
      }
    }
    if (a) a->add(s.substr(n0, n1 - n0), value);
  }
}

// The end of a comment that opens at s[i] ("<!--"): past its "-->", "--!>",
// or the abrupt "<!-->" and "<!--->"; the end of the text when unclosed.
size_t comment_end(std::string_view s, size_t i) {
  size_t b = i + 4;
  if (s.compare(b, 1, ">") == 0) return b + 1;
  if (s.compare(b, 2, "->") == 0) return b + 2;
  size_t e1 = s.find("-->", b), e2 = s.find("--!>", b);
  if (e1 == std::string_view::npos && e2 == std::string_view::npos) return s.size();
  if (e2 != std::string_view::npos && (e1 == std::string_view::npos || e2 < e1)) return e2 + 4;
  return e1 + 3;
}

// Past the next ">" from `from`, or the end of the text (bogus comments).
size_t past_gt(std::string_view s, size_t from) {
  size_t e = s.find('>', from);
  return e == std::string_view::npos ? s.size() : e + 1;
}

}  // namespace

bool Places::contains(std::string_view place) const { return count(place) > 0; }

size_t Places::count(std::string_view place) const {
  size_t n = 0;
  for (auto p : *this) n += p == place;
  return n;
}

Places Scan::landed(const Pred& pred) const {
  Places out;
  for (const auto& e : events)
    if (!e.foreign && pred(e.tag, e.attrs)) out.push_back(e.region);
  return out;
}

Scan scan_html(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  Scan out;
  Builder b(out);
  AttrStore store;
  const size_t n = s.size();
  size_t i = 0, text_from = 0;
  auto flush = [&](size_t upto) {
    if (upto > text_from) b.text(s.substr(text_from, upto - text_from));
  };
  while (true) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= n) {
      flush(n);  // a "<" at the very end is text
      break;
    }
    const char c = s[lt + 1];
    if (is_alpha(c)) {
      flush(lt);
      size_t k = lt + 1;
      while (k < n && !BYTES.ends_tag[byte_at(s, k)]) ++k;
      std::string tag(s.substr(lt + 1, k - lt - 1));
      for (char& ch : tag) ch = ascii_lower(ch);
      // Past the bound a start tag still moves the modes, without an event
      // or attributes kept.
      const bool keep = out.events.size() < SCAN_EVENTS;
      if (keep) store.open();
      if (!read_attrs(s, k, keep ? &store : nullptr)) break;  // cut off by the end
      const bool self_closing = s[k - 2] == '/';
      const bool maybe_raw = raw_text(tag);
      std::string name = maybe_raw ? tag : std::string();
      const bool foreign = b.start(std::move(tag), keep ? store.current() : Attrs(), self_closing);
      if (keep) store.close();
      else out.cut_at_bound = true;
      const bool raw = maybe_raw && !foreign;
      i = text_from = raw ? raw_end(s, k, name) : k;
      continue;
    }
    if (c == '/') {
      if (lt + 2 >= n) {
        flush(n);  // "</" at the end is text
        break;
      }
      flush(lt);
      if (s[lt + 2] == '>') {  // "</>" is dropped
        i = text_from = lt + 3;
        continue;
      }
      if (!is_alpha(s[lt + 2])) {
        i = text_from = past_gt(s, lt + 2);
        continue;
      }
      size_t k = lt + 2;
      while (k < n && !BYTES.ends_tag[byte_at(s, k)]) ++k;
      // An end tag's name is only compared: lowered into a small buffer
      // (a long one into a string of its own).
      const std::string_view raw_name = s.substr(lt + 2, k - lt - 2);
      char small[16];
      std::string large;
      char* lowered = raw_name.size() <= sizeof small ? small : (large.resize(raw_name.size()), large.data());
      for (size_t c2 = 0; c2 < raw_name.size(); ++c2) lowered[c2] = ascii_lower(raw_name[c2]);
      const std::string_view tag(lowered, raw_name.size());
      if (!read_attrs(s, k, nullptr)) break;
      b.end(tag);
      i = text_from = k;
      continue;
    }
    if (c == '!') {
      flush(lt);
      if (s.compare(lt + 2, 2, "--") == 0) {
        i = text_from = comment_end(s, lt);
      } else if (core::text::ascii_iequals_at(s, lt + 2, "doctype")) {
        size_t gt = s.find('>', lt + 2);
        size_t e = gt == std::string_view::npos ? n : gt;
        b.doctype(s.substr(lt + 2, e - lt - 2));
        i = text_from = gt == std::string_view::npos ? n : gt + 1;
      } else {
        // Other declarations, "<![CDATA[" included, run to the next ">".
        i = text_from = past_gt(s, lt + 2);
      }
      continue;
    }
    if (c == '?') {
      flush(lt);
      i = text_from = past_gt(s, lt + 2);
      continue;
    }
    i = lt + 1;  // a "<" that opens nothing is text
  }
  store.finish(out);
  return out;
}

Scan scan_page(std::string_view body, std::string_view encoding) {
  const vekra_crawl::Codec* codec = vekra_crawl::find_codec(encoding);
  if (!codec || codec->name == "utf-8") {
    if (vekra_crawl::is_utf8(body)) return scan_html(body);
    return scan_html(core::text::valid_utf8(body));
  }
  std::string text;
  try {
    text = vekra_crawl::decode_text(body, codec->name);
  } catch (const core::Error&) {
    text = core::text::valid_utf8(body);
  }
  return scan_html(text);
}

}  // namespace checks::base
