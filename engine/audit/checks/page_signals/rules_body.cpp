// Body-text rules.
#include <cstdio>
#include <map>

#include "checks/page_signals/facts.h"
#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/rules.h"
#include "checks/page_signals/tables.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

bool may_hold_decor(std::string_view t) {
  // Each symbol is encoded as 0xE2 and a second byte of 0x86, 0x87, 0x96,
  // 0x98, 0x9C, 0x9D, 0x9E or 0xAC, as E2 80 A3 (U+2023), or from F0 9F; the
  // curly quotes and dashes of most texts (E2 80) are none of them.
  if (t.find("\xF0\x9F") != std::string_view::npos) return true;
  static constexpr std::string_view SECOND = "\x86\x87\x96\x98\x9C\x9D\x9E\xAC";
  for (size_t i = t.find('\xE2'); i != std::string_view::npos && i + 1 < t.size(); i = t.find('\xE2', i + 1)) {
    if (SECOND.find(t[i + 1]) != std::string_view::npos) return true;
    if (t[i + 1] == '\x80' && i + 2 < t.size() && t[i + 2] == '\xA3') return true;
  }
  return false;
}

PageFn empty_body(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    const Document* rd = rendered(*x.c, u);
    const Document* r = rd ? rd : d;
    if (Facts(*x.c, u, *r).any_word()) return "";
    // //body//img | //body//video | //body//iframe | //body//object | //body//canvas
    for (base::Node body : base::tagged(*r, "body"))
      for (std::string_view tag : {"img", "video", "iframe", "object", "canvas"})
        if (base::has_tagged_in(*r, body, tag)) return "";
    std::string out = "200 HTML page with no text, image or embed in its body";
    if (rd) out += " after rendering";  // rd may be d itself (a copy of the body's bytes)
    return out;
  };
}

PageFn thin(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    size_t n = Facts(*x.c, u, *d).main_words();
    return n < 200 ? std::to_string(n) + " words of main text" : "";
  };
}

PageFn very_long(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    size_t n = Facts(*x.c, u, *d).main_words();
    if (n <= 5000) return "";
    return core::text::group_thousands(static_cast<int64_t>(n)) +
           " words in the main content (Conductor's line: 5,000)";
  };
}

PageFn band(const Ctx& x, double lo, double hi) {
  return [x, lo, hi](const std::string& u, const Document* d) -> Verdict {
    std::optional<double> s = Facts(*x.c, u, *d).main_flesch();
    if (!s) return "";
    // printf rounds halves to the even neighbour and keeps the sign of -0.
    if (lo <= *s && *s < hi) return "Flesch Reading Ease " + fixed(*s, 0);
    return "";
  };
}

PageFn lorem(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    // The page's shared body text answers for the pages without the words
    // (nearly all), sparing lorem_placeholder its own copy of the text.
    if (!tables().LOREM.search(Facts(*x.c, u, *d).all())) return "";
    std::string q = lorem_placeholder(*d);
    if (q.empty()) return "";
    return "lorem ipsum in the page text: \"" + q + "\"";
  };
}

PageFn ratio(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    const auto r = x.c->resp(u);
    int64_t size = r ? r->size : 0;
    if (size <= 0) return "";
    size_t t = core::text::length(Facts(*x.c, u, *d).all());
    double share = static_cast<double>(t) / static_cast<double>(size);
    if (share > 0.1) return "";
    // The words are counted only for a page whose text is a small share.
    const Document* s = seen(x, u, d);
    size_t n = Facts(*x.c, u, *s).all_words();
    if (n >= 200 && size <= 1572864) return "";
    return "text is " + fixed(100.0 * static_cast<double>(t) / static_cast<double>(size), 1) +
           "% of the HTML, with " + std::to_string(n) + " words";
  };
}

namespace {

// The arrows that join the names of a menu path ("Reports → Income &
// Expense → Cash Flow"), as documentation writes the steps through menus:
// DocBook marks each name (guimenu, guisubmenu, guimenuitem, guilabel,
// guibutton) and sets a bare arrow between two of them. Such an arrow says
// "then", as a path's slash does; it is no decoration. By arrow, how many.
std::map<std::string, std::size_t> menu_arrows(const Document& d) {
  std::map<std::string, std::size_t> out;
  auto gui = [](const core::html::Node& n) {
    const auto c = n.attr("class");
    return n && n.is_element() && c && c->starts_with("gui");
  };
  for (const core::html::Node& n : base::xpath(d, "//*[starts-with(@class, 'gui')]")) {
    core::html::Node after = n.next();
    if (!after || !after.is_text()) continue;
    const std::string between(core::text::strip(after.content()));
    core::html::Node next = after.next();
    if (!gui(next) || between.empty() || !tables().DECOR.fullmatch(between)) continue;
    ++out[between];
  }
  return out;
}

}  // namespace

PageFn decor(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    const Tables& T = tables();
    const std::string& t = Facts(*x.c, u, *d).main();
    // The patterns run only over a text that holds the bytes a match needs.
    std::vector<std::string> sym, bang;
    if (may_hold_decor(t)) sym = T.DECOR.findall(t);
    if (!sym.empty()) {
      // The arrows of menu paths are taken out, the first ones of each kind.
      for (auto [arrow, n] : menu_arrows(*d))
        for (auto it = sym.begin(); n > 0 && it != sym.end();)
          if (*it == arrow) {
            it = sym.erase(it);
            --n;
          } else {
            ++it;
          }
    }
    if (t.find("!!") != std::string::npos) bang = T.BANGS.findall(t);
    if (sym.empty() && bang.empty()) return "";
    std::string out;
    if (!sym.empty()) {
      out += std::to_string(sym.size()) + " decorative symbol" + (sym.size() == 1 ? "" : "s") + " (" + sym[0] +
             ") in body text";
    }
    if (!bang.empty()) {
      if (!out.empty()) out += ", ";
      out += "run of exclamation marks " + bang[0] + " (" + std::to_string(bang.size()) + " in all)";
    }
    return out;
  };
}

}  // namespace checks::page_signals

namespace checks::page_signals {

base::ResultValue outside(base::Crawl& c, base::PageUrls pages, ElementPred pred, std::string label) {
  auto test = [pred, label = std::move(label)](const std::string&, const base::Scan& s) -> Verdict {
    if (!s.landed(pred).contains("body")) return "";
    const std::string& by = s.closed_by;
    static constexpr std::string_view NOSCRIPT = "inside <noscript>";
    if (by.size() >= NOSCRIPT.size() && by.compare(by.size() - NOSCRIPT.size(), NOSCRIPT.size(), NOSCRIPT) == 0)
      return "";
    std::string out = label + " outside <head>";
    if (!by.empty()) out += " (head ended by " + by + ")";
    return out;
  };
  base::PageOpts o;
  o.needs = "raw HTML";
  return base::check_pages(c, pages, base::ScanFn(std::move(test)), o);
}

}  // namespace checks::page_signals
