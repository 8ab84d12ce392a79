// Title and meta description rules.
#include "checks/page_signals/facts.h"
#include "checks/page_signals/rules.h"
#include "checks/page_signals/tables.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

// The titles (or descriptions) of the document, or the crawl-time value of
// a page without one.
std::vector<std::string> T(const Ctx& x, const std::string& u, const Document* d) {
  // Without a document the list comes from fld, which gives at most one text, stripped and never
  // empty. A page with nothing stored therefore yields an empty list, not a list holding "".
  return d ? Facts(*x.c, u, *d).titles() : fld(x, u, "title");
}
std::vector<std::string> D(const Ctx& x, const std::string& u, const Document* d) {
  return d ? Facts(*x.c, u, *d).descs() : fld(x, u, "description");
}

// A finding when the first text's length in characters is past a limit.
PageFn first_length(const Ctx& x, bool title, std::string label, size_t lo, size_t hi) {
  // Reported when lo <= n <= hi.
  return [x, title, label = std::move(label), lo, hi](const std::string& u, const Document* d) -> Verdict {
    auto t = title ? T(x, u, d) : D(x, u, d);
    // No text at all gives no finding here; no_title and no_desc cover that case.
    if (t.empty()) return "";
    size_t n = core::text::length(t[0]);
    // Both bounds are inclusive. An empty first text has n = 0, and the four rules below all use
    // lo >= 1, so it is never reported as too short.
    if (n >= lo && n <= hi) return label + std::to_string(n) + " characters";
    return "";
  };
}

}  // namespace

PageFn no_title(const Ctx&) {
  return [](const std::string&, const Document* d) -> Verdict {
    // Needs a non-null document, because it looks for the element itself and has no crawl-time
    // value to fall back on.
    return base::xpath(*d, base::TITLE).empty() ? "no title element" : "";
  };
}

PageFn empty_title(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    // A page without the element belongs to no_title, so the two rules never report the same page.
    if (base::xpath(*d, base::TITLE).empty()) return "";
    // One title with text is enough to clear the page, even when others beside it are empty.
    return any_value(Facts(*x.c, u, *d).titles()) ? "" : "title element with no text";
  };
}

// 61 is the first length reported: a title of 60 characters passes and one of 61 gives "title 61
// characters". SIZE_MAX leaves the range open at the top.
PageFn long_title(const Ctx& x) { return first_length(x, true, "title ", 61, SIZE_MAX); }
// The range 1 to 29 leaves an empty title to empty_title and lets a title of 30 characters pass.
PageFn short_title(const Ctx& x) { return first_length(x, true, "title ", 1, 29); }
PageFn long_desc(const Ctx& x) { return first_length(x, false, "meta description ", 156, SIZE_MAX); }
PageFn short_desc(const Ctx& x) { return first_length(x, false, "meta description ", 1, 69); }

PageFn many_titles(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    size_t n = Facts(*x.c, u, *d).titles().size();
    return n >= 2 ? std::to_string(n) + " title elements" : "";
  };
}

PageFn no_desc(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    return Facts(*x.c, u, *d).descs().empty() ? "no meta description" : "";
  };
}

PageFn empty_desc(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    const auto& v = f.descs();
    // The first half leaves a page without any description to no_desc; the second clears the page
    // when at least one description has text.
    return !v.empty() && !any_value(v) ? "meta description tag with empty content" : "";
  };
}

PageFn many_descs(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    size_t n = Facts(*x.c, u, *d).descs().size();
    return n >= 2 ? std::to_string(n) + " meta description elements" : "";
  };
}

PageFn title_is_desc(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    const auto& t = f.titles();
    const auto& ds = f.descs();
    // Without the t[0] check, an empty title and an empty description would compare equal and be
    // reported as the same.
    if (t.empty() || ds.empty() || t[0].empty()) return "";
    if (core::text::lower(core::text::strip(t[0])) == core::text::lower(core::text::strip(ds[0])))
      return "title and meta description are the same";
    return "";
  };
}

PageFn symbol_in_head(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    std::string s;
    bool first = true;
    for (const auto* list : {&f.titles(), &f.descs()})
      for (const auto& v : *list) {
        // The flag, not s.empty(), decides on the blank, so an empty first value still gets its
        // separator. Titles go in before descriptions, so a symbol in a title is the one named.
        if (!first) s += ' ';
        first = false;
        s += v;
      }
    auto m = tables().EMOJI.search(s);
    if (!m) return "";
    // EMOJI is a single character class, so the group is one character, the first that matches.
    return "symbol " + m->group() + " in the title or meta description";
  };
}

PageFn desc_is_h1(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    const auto& ds = f.descs();
    const auto& hs = f.h1s();
    if (ds.empty() || hs.empty()) return "";
    std::string a = core::text::strip(ds[0]);
    if (core::text::casefold(a) != core::text::casefold(core::text::strip(hs[0]))) return "";
    // Two empty texts also compare equal. Testing a alone is enough here, since the H1 has just
    // been found equal to it.
    return a.empty() ? "" : "meta description repeats the H1";
  };
}

}  // namespace checks::page_signals
