// Heading and image-text rules.
#include <algorithm>
#include <set>

#include "checks/page_signals/facts.h"
#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/rules.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

using base::Node;

// Whether normalize-space() of the attribute is empty: missing, or only
// XPath white space (space, tab, CR, LF).
bool blank(std::optional<std::string_view> v) {
  // The white space meant here is only these four bytes, so a value made of a no-break space
  // counts as filled.
  return !v || v->find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// An image without alt, not marked decorative, outside noscript and with no
// other accessible name:
//   //img[not(@alt) and not(@role='presentation') and not(@role='none')]
//        [not(ancestor::noscript)][not(normalize-space(@aria-label)) and
//        not(@aria-labelledby) and not(normalize-space(@title))]
bool unnamed_img(Node img) {
  // Presence alone decides here: alt="" passes as an alt, and an aria-labelledby passes even when
  // its value is empty.
  if (img.has("alt") || img.has("aria-labelledby")) return false;
  // The role is compared whole and case-sensitively, so a list of roles such as "none
  // presentation" does not exempt the image.
  if (auto role = img.attr("role"); role && (*role == "presentation" || *role == "none")) return false;
  if (!blank(img.attr("aria-label")) || !blank(img.attr("title"))) return false;
  for (Node up = img.parent(); up; up = up.parent())
    if (up.tag() == "noscript") return false;
  return true;
}

// Lets the H1 length rules work without a parsed document: when d is null they get the crawl-time
// field, which holds at most one text.
std::vector<std::string> H(const Ctx& x, const std::string& u, const Document* d) {
  return d ? Facts(*x.c, u, *d).h1s() : fld(x, u, "h1");
}

// Stops at the first element of the tag that has_name rejects; the empty string is the passing
// verdict, also when the page has no such element.
std::string first_nameless(const Document& d, std::string_view tag, std::string_view detail) {
  for (Node h : base::tagged(d, tag))
    if (!has_name(h)) return std::string(detail);
  return "";
}

}  // namespace

// Tries the heading's own text and attributes first and searches its descendants last. The
// heading's own aria-labelledby must have a value, while on a descendant the attribute alone is
// enough.
bool has_name(Node h) {
  if (!base::text(h).empty()) return true;
  if (auto v = h.get("aria-labelledby"); v && !v->empty()) return true;
  if (!core::text::strip(h.get("aria-label").value_or("")).empty()) return true;
  if (!core::text::strip(h.get("title").value_or("")).empty()) return true;
  return !base::xpath(h, ".//img[normalize-space(@alt)] | .//*[normalize-space(@aria-label)] | .//*[@aria-labelledby]")
              .empty();
}

PageFn no_h1(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    // The rendered document replaces the raw one, so an H1 added by script passes and one that
    // rendering removes is reported.
    const Document* rd = rendered(*x.c, u);
    const Document* r = rd ? rd : d;
    if (!base::xpath(*r, "//h1").empty()) return "";
    // A rendered copy of the body's own bytes is the raw document itself:
    // whether the page was rendered is told by the copy, not by the objects.
    return rd ? "no H1 element after rendering" : "no H1 element";
  };
}

PageFn nameless_h1(const Ctx&) {
  return [](const std::string&, const Document* d) -> Verdict {
    return first_nameless(*d, "h1", "H1 element with no text");
  };
}

PageFn nameless_h2(const Ctx&) {
  return [](const std::string&, const Document* d) -> Verdict {
    return first_nameless(*d, "h2", "H2 element with no text");
  };
}

// Judges only the first H1. Both limits are inclusive: 70 characters and 10 words pass, while
// eleven four-letter words, only 54 characters with their blanks, fail on the word count.
PageFn long_h1(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    auto hs = H(x, u, d);
    if (hs.empty()) return "";
    size_t n = core::text::length(hs[0]);
    size_t w = core::text::split(hs[0]).size();
    if (n > 70 || w > 10) return "H1 " + std::to_string(n) + " characters, " + std::to_string(w) + " words";
    return "";
  };
}

PageFn short_h1(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    auto hs = H(x, u, d);
    // An empty first H1 is not called short; H1 elements without a name are the concern of
    // nameless_h1.
    if (hs.empty() || hs[0].empty()) return "";
    size_t w = core::text::split(hs[0]).size();
    return w <= 2 ? "H1 " + std::to_string(w) + " words" : "";
  };
}

// Runs only with two or more H1s. Each is scored by how much of the title it repeats, and the page
// is reported when a later H1 fits the title better than the first, with a looser test when the
// first looks like a site logo.
PageFn first_not_title(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    std::vector<Node> hs = base::xpath(*d, "//h1");
    if (hs.size() <= 1) return "";
    std::string title;
    Facts f(*x.c, u, *d);
    const auto& ts = f.titles();
    for (size_t i = 0; i < ts.size(); ++i) {
      if (i) title += ' ';
      title += ts[i];
    }
    // A set, so a word repeated in the title weighs once in the scores.
    std::set<std::string> tw;
    for (const auto& w : base::words(title)) tw.insert(core::text::lower(w));
    // An H1 without text is named by its images' alt texts, so a logo image can still match title
    // words.
    auto name = [](Node h) {
      std::string t = base::text(h);
      if (!t.empty()) return t;
      std::string alts;
      bool first = true;
      for (const auto& a : base::xpath_strings(h, ".//img/@alt")) {
        if (!first) alts += ' ';
        first = false;
        alts += a;
      }
      return alts;
    };
    // The share of distinct title words found in the heading, from 0 to 1: two of a four-word
    // title give 0.5, however often the heading repeats them. An empty title divides by 1 and
    // gives 0.
    auto cover = [&](Node h) {
      std::set<std::string> got;
      for (const auto& w : base::words(name(h))) {
        std::string lw = core::text::lower(w);
        if (tw.count(lw)) got.insert(lw);
      }
      return static_cast<double>(got.size()) / static_cast<double>(tw.empty() ? 1 : tw.size());
    };
    Node first = hs[0];
    double cf = cover(first);
    // A header or nav inside an article or main does not count, as it belongs to the content
    // rather than the site's frame.
    bool logo = !base::xpath(first,
                             "ancestor::header[not(ancestor::article or ancestor::main)] | "
                             "ancestor::nav[not(ancestor::article or ancestor::main)]")
                     .empty();
    // H1s in a footer, aside or nav are no candidates for the real title; with none left, best
    // stays 0 and neither title comparison can report.
    double best = 0;
    for (size_t i = 1; i < hs.size(); ++i)
      if (base::xpath(hs[i], "ancestor::footer | ancestor::aside | ancestor::nav").empty())
        best = std::max(best, cover(hs[i]));
    // With a title, a logo H1 loses even on a tie: 0.25 against 0.25 is reported, 0 against 0 is
    // not. Another first H1 must score under 0.5 and a later one at least 0.5, so 0.25 against 0.5
    // is reported but 0.5 against 1 is not. Without title words, only a logo H1 with no text of
    // its own is reported.
    bool bad;
    if (!tw.empty() && logo)
      bad = cf < 1 && best > 0 && best >= cf;
    else if (!tw.empty())
      bad = cf < 0.5 && best >= 0.5 && best > cf;
    else
      bad = logo && base::text(first).empty();
    if (!bad) return "";
    return std::to_string(hs.size()) + " H1 elements; the first, \"" + core::text::cut(name(first), 60) +
           "\", is not the page title";
  };
}

PageFn no_alt(const Ctx&) {
  return [](const std::string&, const Document* d) -> Verdict {
    size_t n = 0;
    // The bool adds 0 or 1 per image.
    for (Node img : base::tagged(*d, "img")) n += unnamed_img(img);
    return n ? std::to_string(n) + " images without alt attribute" : "";
  };
}

PageFn long_h2(const Ctx&) {
  return [](const std::string&, const Document* d) -> Verdict {
    for (Node h : base::tagged(*d, "h2")) {
      size_t n = core::text::length(base::text(h));
      // The first H2 over the limit ends the search, so the length given need not be the longest.
      if (n > 70) return "H2 of " + std::to_string(n) + " characters";
    }
    return "";
  };
}

PageFn long_without_h2(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    size_t n = Facts(*x.c, u, *d).main_words();
    if (n < LONG_PAGE) return "";
    // An H2 counts wherever it stands in the document, although the words counted are those of the
    // main text.
    if (base::elements(*d)->of_tag("h2")) return "";
    return core::text::group_thousands(static_cast<int64_t>(n)) + " words of main text and no H2 (team line: " +
           core::text::group_thousands(static_cast<int64_t>(LONG_PAGE)) + " words)";
  };
}

PageFn long_alts(const Ctx&) {
  return [](const std::string&, const Document* d) -> Verdict {
    size_t count = 0, longest = 0;
    // //img/@alt
    for (Node img : base::tagged(*d, "img")) {
      auto alt = img.get("alt");
      if (!alt) continue;
      // Blanks around the alt are not counted towards the limit, and exactly 100 characters pass.
      size_t n = core::text::length(core::text::strip(*alt));
      if (n > 100) {
        ++count;
        longest = std::max(longest, n);
      }
    }
    if (!count) return "";
    return std::to_string(count) + " alt texts over 100 characters, longest " + std::to_string(longest);
  };
}

PageFn alt_in_h1(const Ctx&) {
  return [](const std::string&, const Document* d) -> Verdict {
    // //h1//img/@alt: the images of each H1 in document order; an image
    // inside nested H1s comes first under the outer one, which is first.
    for (Node h : base::tagged(*d, "h1"))
      for (Node img : base::tagged_in(*d, h, "img"))
        if (auto alt = img.get("alt"))
          if (std::string a = core::text::strip(*alt); !a.empty())
            return "image alt text inside the H1: " + core::text::cut(a, 60);
    // Reached when no H1 holds an image with a non-blank alt; one such alt is reported even if the
    // H1 also has text.
    return "";
  };
}

}  // namespace checks::page_signals
