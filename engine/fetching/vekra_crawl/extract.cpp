#include "vekra_crawl/extract.h"
#include "vekra_crawl/urls.h"

#include <algorithm>
#include <array>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_crawl/charset.h"
#include "vekra_crawl/html.h"

namespace vekra_crawl {

namespace {

using core::html::Node;

// ---- text helpers ----

using core::text::cut;
using core::text::strip;

// The white space character (as Python's str.isspace) starting at s[i] and
// its length, or 0 when none.
size_t space_at(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return core::text::is_space(c) ? 1 : 0;
  if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;
  size_t len;
  char32_t cp = core::text::decode_one(s, i, len);
  return core::text::is_space(cp) ? len : 0;
}

using core::text::ascii_lower;

bool icontains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && ascii_lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Whether a whitespace-separated token list holds the token (ASCII case
// folded), as rel attributes are read.
bool has_token(std::string_view list, std::string_view token) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && static_cast<unsigned char>(list[i]) <= ' ') ++i;
    size_t j = i;
    while (j < list.size() && static_cast<unsigned char>(list[j]) > ' ') ++j;
    if (j > i && j - i == token.size()) {
      size_t k = 0;
      while (k < token.size() && ascii_lower(list[i + k]) == token[k]) ++k;
      if (k == token.size()) return true;
    }
    i = j;
  }
  return false;
}

// The anchor text the crawler keeps: the link's text, stripped, cut to 200
// characters. The link's text is read only as far as those need (a
// non-blank character past the 200th after the leading blanks fixes them):
// each of a page's links nested hundreds deep inside one another reads its
// own first words, not all the links below it.
constexpr size_t ANCHOR_CHARS = 200;

bool anchor_fixed(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (size_t sp = space_at(s, i)) i += sp;
    else break;
  s.remove_prefix(i);
  for (size_t j = core::text::cut_offset(s, ANCHOR_CHARS); j < s.size();)
    if (size_t sp = space_at(s, j)) j += sp;
    else return true;
  return false;
}

std::string anchor_text(Node a) {
  std::string got;
  size_t check_at = 4 * ANCHOR_CHARS;
  for (Node n = a.first(); n;) {
    if (n.is_text()) {
      got += n.content();
      if (got.size() >= check_at) {
        if (anchor_fixed(got)) break;
        check_at = 2 * got.size();
      }
    } else if (n.is_element() && n.first()) {
      n = n.first();
      continue;
    }
    while (n && !n.next()) {
      n = n.parent();
      if (n == a) n = Node();
    }
    if (n) n = n.next();
  }
  return cut(strip(got), ANCHOR_CHARS);
}

// ---- addresses ----
//
// Every reference is resolved and normalised by the crawl's URL rules.

std::optional<std::string> absolute(std::string_view ref, std::string_view base) { return normalize(ref, base); }

// ---- the walk ----

// Visits every element (enter returns whether to go inside; leave follows
// each enter) and every text node below root, in document order.
template <class Enter, class Leave, class Text>
void walk(Node root, Enter&& enter, Leave&& leave, Text&& text) {
  if (!root) return;
  std::vector<Node> stack;
  Node n = root;
  for (;;) {
    bool entered = false, descend = false;
    if (n.is_element()) {
      entered = true;
      descend = enter(n);
    } else if (n.is_text()) {
      text(n);
    }
    if (descend && n.first()) {
      stack.push_back(n);
      n = n.first();
      continue;
    }
    if (entered) leave(n);
    for (;;) {
      if (n == root) return;
      if (Node nx = n.next()) {
        n = nx;
        break;
      }
      if (stack.empty()) return;
      n = stack.back();
      stack.pop_back();
      leave(n);
    }
  }
}

// The render verdict of a page, judged by what its scripts do: "javascript"
// when a script runs and the body has fewer than 50 words (scripts, styles
// and templates left out) while it holds an application root for the
// script to fill, a noscript asking for JavaScript, or no word at all (a
// body the script builds); "partial" when a script runs and an application
// root holds more text (the script takes it over); else "server". A page
// without a script is "server" whatever its ids and notices say: an id
// "app" on a heading or a stock noscript notice is no application.
struct RenderVerdict {
  std::string need;
  std::string why;
};

// Word counting, scripts and application-root markers for the render
// verdict.
struct RenderScan {
  static constexpr int kEnough = 50;
  int words = 0;
  bool in_word = false;
  bool marker = false;
  bool noscript_js = false;
  bool script = false;

  // Whether a script element runs: no type, a JavaScript type or a module
  // (a data block such as JSON-LD or a template does not).
  static bool runs(Node e) {
    const auto type = e.attr("type");
    if (!type) return true;
    const std::string t = core::text::ascii_lower(core::text::strip(*type));
    return t.empty() || t == "module" || t.find("javascript") != std::string::npos ||
           t.find("ecmascript") != std::string::npos || t == "text/jscript" || t == "text/livescript";
  }
  // Whether the element can be the box an application is mounted in: a
  // division, a section, the body or a custom element, not a heading, a
  // link or a paragraph whose id happens to be "app".
  static bool container(std::string_view tag) {
    return tag == "div" || tag == "main" || tag == "section" || tag == "article" || tag == "span" ||
           tag == "body" || tag.find('-') != std::string_view::npos;
  }

  void element(Node e) {
    const std::string_view tag = e.tag();
    if (!script && tag == "script" && runs(e)) script = true;
    if (!marker) {
      if (auto id = e.attr("id");
          id && container(tag) && (*id == "root" || *id == "app" || *id == "__next" || *id == "__nuxt")) {
        marker = true;
      } else if (e.has("ng-app") || e.has("data-reactroot")) {
        marker = true;
      }
    }
    if (!noscript_js && tag == "noscript" && icontains(e.text_content(), "javascript")) {
      noscript_js = true;
    }
  }
  // Counts whitespace-separated words across text nodes, as the text of the
  // body would be split once scripts, styles and templates are removed.
  void text(std::string_view s) {
    if (words >= kEnough) return;
    for (size_t i = 0; i < s.size();) {
      size_t sp = space_at(s, i);
      if (sp) {
        in_word = false;
        i += sp;
      } else {
        if (!in_word) {
          in_word = true;
          if (++words >= kEnough) return;
        }
        ++i;
      }
    }
  }
  RenderVerdict verdict() const {
    if (script && words < kEnough && (marker || noscript_js || words == 0)) {
      return {"javascript", std::to_string(words) +
                                " words of text in the HTML; the page builds its content with "
                                "JavaScript"};
    }
    if (script && marker) return {"partial", "the content is in the HTML and scripts take it over (hydration)"};
    return {"server", "the content is in the HTML"};
  }
};

bool excluded_from_words(std::string_view tag) {
  return tag == "script" || tag == "style" || tag == "template";
}

struct State {
  std::string_view pos = "body";
  bool inside_main = false;
  bool svg_math = false;
  bool excluded = false;
  bool body = false;
};

struct RawLink {
  std::string href;
  std::string anchor;
  bool nofollow;
  std::string_view pos;
};

void add_srcset(std::vector<std::string>& out, std::optional<std::string_view> v) {
  if (!v) return;
  for (std::string& u : srcset_urls(*v)) out.push_back(std::move(u));
}

bool is_html_type(std::string_view ctype) {
  return ctype.substr(0, 9) == "text/html" || ctype.substr(0, 21) == "application/xhtml+xml";
}

}  // namespace

std::vector<std::string> srcset_urls(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && (ws(s[i]) || s[i] == ',')) ++i;
    if (i >= s.size()) break;
    size_t start = i;
    while (i < s.size() && !ws(s[i])) ++i;
    std::string_view url = s.substr(start, i - start);
    if (!url.empty() && url.back() == ',') {
      while (!url.empty() && url.back() == ',') url.remove_suffix(1);
    } else {
      // Skip the descriptors up to the next comma outside parentheses.
      int depth = 0;
      while (i < s.size()) {
        char c = s[i];
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c == ',' && depth == 0) break;
        ++i;
      }
    }
    if (!url.empty()) out.emplace_back(url);
  }
  return out;
}

PageFacts extract_document(std::string_view url, const core::html::Document& doc, int status) {
  PageFacts f;
  RenderScan scan;
  std::vector<State> st{State{}};
  bool title_seen = false, description_seen = false, canonical_seen = false, h1_seen = false;
  std::optional<std::string> base_href, canonical_href;
  std::vector<std::string> robots;
  std::vector<RawLink> links;
  std::vector<std::string> alternates, resources;

  auto src = [&](Node e, std::string_view name) {
    if (auto v = e.attr(name)) resources.emplace_back(*v);
  };

  walk(
      doc.root(),
      [&](Node e) {
        State s = st.back();
        std::string_view tag = e.tag();
        std::string_view decision = position_decision(e, s.inside_main);
        State child = s;
        if (!decision.empty()) child.pos = decision;
        if (is_main_content(e)) child.inside_main = true;
        if (tag == "svg" || tag == "math") child.svg_math = true;
        if (tag == "body") child.body = true;
        if (excluded_from_words(tag)) child.excluded = true;
        scan.element(e);

        if (tag == "a") {
          if (auto href = e.attr("href")) {
            auto rel = e.attr("rel");
            links.push_back({std::string(*href), anchor_text(e), rel && icontains(*rel, "nofollow"), s.pos});
          }
        } else if (tag == "title") {
          if (!title_seen && !s.svg_math) {
            title_seen = true;
            f.title = std::string(strip(e.text_content()));
          }
        } else if (tag == "meta") {
          auto name = e.attr("name");
          if (name) {
            std::string n = ascii_lower(strip(*name));
            auto content = e.attr("content");
            if (n == "description" && !description_seen) {
              description_seen = true;
              f.description = std::string(strip(content.value_or("")));
            } else if ((n == "robots" || n == "googlebot") && content) {
              std::string c = strip(*content);
              if (!c.empty()) robots.push_back(std::move(c));
            }
          }
        } else if (tag == "link") {
          std::string_view rel = e.attr("rel").value_or("");
          auto href = e.attr("href");
          if (has_token(rel, "canonical") && !canonical_seen) {
            canonical_seen = true;
            if (href) canonical_href = std::string(*href);
          }
          if (href && (has_token(rel, "amphtml") ||
                       (has_token(rel, "alternate") && e.has("hreflang")))) {
            alternates.emplace_back(*href);
          }
          if (has_token(rel, "stylesheet") || has_token(rel, "preload")) {
            if (href) resources.emplace_back(*href);
            add_srcset(resources, e.attr("imagesrcset"));
          } else if (href && (has_token(rel, "icon") || has_token(rel, "apple-touch-icon") ||
                              has_token(rel, "apple-touch-icon-precomposed"))) {
            resources.emplace_back(*href);  // the site icon ("icon", "shortcut icon") and touch icons
          }
        } else if (tag == "base") {
          if (!base_href) {
            if (auto href = e.attr("href")) base_href = std::string(*href);
          }
        } else if (tag == "h1") {
          if (!h1_seen) {
            h1_seen = true;
            f.h1 = std::string(strip(e.text_content()));
          }
        } else if (tag == "img" || tag == "source") {
          src(e, "src");
          add_srcset(resources, e.attr("srcset"));
        } else if (tag == "script" || tag == "video" || tag == "audio" || tag == "iframe") {
          src(e, "src");
        } else if (tag == "object") {
          src(e, "data");  // an embedded diagram or document
        }
        st.push_back(child);
        return true;
      },
      [&](Node) { st.pop_back(); },
      [&](Node t) {
        if (st.back().body && !st.back().excluded) scan.text(t.content());
      });

  std::string base(url);
  if (base_href) {
    if (auto b = absolute(*base_href, url)) base = *b;
  }
  f.robots.clear();
  for (size_t i = 0; i < robots.size(); ++i) {
    if (i) f.robots += ", ";
    f.robots += robots[i];
  }
  // A target that is no http(s) address (file:, a typo'd scheme) is kept
  // as the page wrote it: the page has a canonical, and an unusable one.
  if (canonical_href) f.canonical = absolute(*canonical_href, base).value_or(std::string(strip(*canonical_href)));
  f.links.reserve(links.size());
  for (RawLink& l : links) {
    if (auto u = absolute(l.href, base)) {
      f.links.push_back({std::move(*u), std::move(l.anchor), l.nofollow ? "nofollow" : "",
                         std::string(l.pos)});
    }
  }
  for (const std::string& a : alternates) {
    if (auto u = absolute(a, base)) f.alternates.push_back(std::move(*u));
  }
  f.resources.reserve(resources.size());
  for (const std::string& r : resources) {
    if (auto u = absolute(r, base)) f.resources.push_back(std::move(*u));
  }
  if (status == 200) {
    RenderVerdict v = scan.verdict();
    f.render_need = std::move(v.need);
    f.render_why = std::move(v.why);
  }
  return f;
}

PageFacts extract(std::string_view url, std::string_view body, std::string_view ctype,
                  std::string_view content_type, int status) {
  if (body.empty() || !is_html_type(ctype)) return {};
  try {
    core::html::Document doc = parse_html(body, html_encoding(body, content_type));
    return extract_document(url, doc, status);
  } catch (const core::Error&) {
    return {};  // no document: no facts
  }
}

std::vector<std::string> css_refs(std::string_view url, std::string_view css) {
  std::vector<std::string> out;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  auto push = [&](std::string_view raw) {
    std::string ref = strip(raw);
    if (ref.empty()) return;
    if (auto u = absolute(ref, url)) out.push_back(std::move(*u));
  };
  size_t i = 0;
  while (i < css.size()) {
    char c = css[i];
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      // A string outside url() and @import is no reference: skip it whole.
      size_t end = i + 1;
      while (end < css.size() && css[end] != c && css[end] != '\n') {
        end += css[end] == '\\' ? 2 : 1;
      }
      i = end + 1;
    } else if ((c == 'u' || c == 'U') && i + 4 <= css.size() && ascii_lower(css.substr(i, 4)) == "url(" &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(css[i - 1])) ||
                            css[i - 1] == '-' || css[i - 1] == '_'))) {
      size_t k = i + 4;
      while (k < css.size() && ws(css[k])) ++k;
      if (k < css.size() && (css[k] == '"' || css[k] == '\'')) {
        char q = css[k];
        size_t end = css.find(q, k + 1);
        if (end == std::string_view::npos) break;
        push(css.substr(k + 1, end - k - 1));
        size_t close = css.find(')', end);
        i = close == std::string_view::npos ? css.size() : close + 1;
      } else {
        size_t close = css.find(')', k);
        if (close == std::string_view::npos) break;
        push(css.substr(k, close - k));
        i = close + 1;
      }
    } else if (c == '@' && ascii_lower(css.substr(i, 7)) == "@import") {
      size_t k = i + 7;
      while (k < css.size() && ws(css[k])) ++k;
      if (k < css.size() && (css[k] == '"' || css[k] == '\'')) {
        char q = css[k];
        size_t end = css.find(q, k + 1);
        if (end == std::string_view::npos) break;
        push(css.substr(k + 1, end - k - 1));
        i = end + 1;
      } else {
        i = k;  // "@import url(...)": the url() branch takes it
      }
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace vekra_crawl
