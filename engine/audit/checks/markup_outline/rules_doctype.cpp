// Parse outcome, content before html, the doctype and its rendering mode,
// frames, obsolete elements and empty src attributes.
#include <algorithm>
#include <set>

#include "checks/markup_outline/markup_outline.h"
#include "checks/markup_outline/rules.h"
#include "core/html_memory.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::markup_outline {

namespace {

using base::Node;

std::string join(const std::set<std::string>& v, std::string_view sep) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

// A URL's host in lower case without one leading "www.".
std::string site(std::string_view u) {
  std::string h = core::text::lower(core::url::hostname(u));
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

bool pixel(const std::optional<std::string>& v) {
  if (!v) return false;
  std::string t = core::text::strip(*v);
  return t == "0" || t == "1" || t == "0px" || t == "1px";
}

// Whether an iframe carries the page's content: shown, larger than a
// pixel, and on the page's site or a subdomain of it.
bool content_frame(Node f, const std::string& u, const std::string& page_site) {
  std::string style = core::text::lower(f.get("style").value_or(""));
  style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
  if (!base::xpath(f, "ancestor::noscript").empty() || f.has("hidden") ||
      style.find("display:none") != std::string::npos || style.find("visibility:hidden") != std::string::npos)
    return false;
  if (pixel(f.get("width")) || pixel(f.get("height"))) return false;
  // An empty src shows about:blank, not the page it would resolve to.
  std::string src = f.get("src").value_or("");
  if (core::text::strip(src).empty()) return false;
  std::string target = base::normalize(src, u);
  if (target.empty()) return false;
  std::string s = site(target);
  return s == page_site || s.ends_with("." + page_site);
}

}  // namespace

ScanFn parse_outcome(const Ctx& x) {
  return [c = x.c](const std::string& u, const Scan& s) -> Verdict {
    std::string out;
    if (auto labels = outside_seo(s); !labels.empty()) {
      out = "title, meta or canonical parse outside <head>: ";
      for (size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
    } else if (s.events.empty()) {
      return "no <html>, <head> or <body> could be built";
    }
    // A page nested deeper than the tree holds is built otherwise than its
    // markup says, whatever its size: its evidence says where the deeper
    // elements went. The document is the page's own in the page pass.
    if (const base::DocPtr d = c->doc(u); d && core::html::depth_capped(*d))
      out += (out.empty() ? "" : "; ") + base::depth_capped_note();
    return out;
  };
}

ScanFn before_html() {
  return [](const std::string&, const Scan& s) -> Verdict {
    return s.text_before_html && s.seen_html ? "content before <html>" : "";
  };
}

ScanFn doctype() {
  return [](const std::string&, const Scan& s) -> Verdict {
    if (!s.doctype.empty() && s.first_thing != "doctype")
      return "doctype after " + (s.first_thing == "text" ? std::string("text") : "<" + s.first_thing + ">") +
             ", which the browser ignores: quirks mode";
    std::string_view mode = doctype_mode(s.doctype);
    if (mode == "no-quirks") return "";
    if (s.doctype.empty()) return "no doctype";
    // The quote keeps 60 characters; a longer declaration ends in an
    // ellipsis, so a cut system identifier (which is what selects
    // limited-quirks mode) is not read as missing.
    std::string quote = core::text::cut(s.doctype, 60);
    if (quote.size() < s.doctype.size()) quote += "\u2026";
    return "doctype puts the page in " + std::string(mode) + " mode: <!" + quote + ">";
  };
}

PageFn frames(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    std::set<std::string> tags;
    for (Node f : base::xpath(*d, "//frame | //frameset | //noframes")) tags.emplace(f.tag());
    if (!tags.empty()) return "uses " + join(tags, ", ");
    base::DocPtr r = x.c->rendered_here(u);
    const Document* w = r ? r.get() : d;
    // The iframes first: most pages have none, and then their text need
    // not be read.
    auto iframes = base::xpath(*w, "//body//iframe[@src]");
    if (iframes.empty() || base::visible_word_count(*w) > 0) return "";
    const std::string page_site = site(u);
    for (Node f : iframes) {
      if (!content_frame(f, u, page_site)) continue;
      return "no text of its own: the page's content is only in an iframe of the same site (" +
             core::text::cut(f.get("src").value_or(""), 80) + ")" + (r ? " after rendering" : "");
    }
    return "";
  };
}

PageFn obsolete_elements() {
  return [](const std::string&, const Document* d) -> Verdict {
    // The document element's subtree, from the document's element list: its
    // distinct tags are looked up, not its every element.
    std::set<std::string> found;
    if (!d->root()) return "";
    const auto e = base::elements(*d);
    const uint32_t end = e->end.empty() ? 0 : e->end[0];  // all[0] is the document element
    for (const auto& [tag, at] : e->by_tag)
      if (!at.empty() && at.front() < end && obsolete(tag)) found.emplace(tag);
    return found.empty() ? "" : "obsolete elements: " + join(found, ", ");
  };
}

PageFn empty_src() {
  return [](const std::string&, const Document* d) -> Verdict {
    size_t n = 0;
    std::string first;
    for (Node e : base::xpath(*d,
                              "//img[@src] | //script[@src] | //iframe[@src] | //source[@src] | //video[@src] | "
                              "//audio[@src] | //embed[@src] | //track[@src] | //input[@src]")) {
      if (!core::text::strip(e.get("src").value_or("")).empty()) continue;
      if (n++ == 0) first = e.tag();
    }
    return n == 0 ? "" : std::to_string(n) + " empty src attributes, first on <" + first + ">";
  };
}

}  // namespace checks::markup_outline
