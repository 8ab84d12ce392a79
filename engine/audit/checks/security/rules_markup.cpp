// The eight markup rules: opener links, integrity of version-pinned outside
// scripts and style sheets, mixed content, http links to the own site,
// password fields and forms on http, and protocol-relative resources.
#include <cstring>

#include "checks/base/base.h"
#include "checks/redirects/redirects.h"
#include "checks/security/rules.h"
#include "checks/security/tables.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::security {

namespace tx = core::text;

namespace {

std::string attr_of(const base::Node& n, std::string_view name) { return n.get(name).value_or(std::string()); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "<count><text><first cut to 80>", or a pass when nothing was collected.
base::Verdict counted(const std::vector<std::string>& hits, std::string_view text) {
  if (hits.empty()) return "";
  return std::to_string(hits.size()) + std::string(text) + tx::cut(hits[0], 80);
}

}  // namespace

PageFn opener(Crawl& c) {
  return [&c](const std::string& u, const Document* d) -> base::Verdict {
    // Each a element with an href, resolved against the page itself: the
    // page's anchors hold these targets already when the page's base is
    // the page.
    const bool own_base = c.base_of(u, *d) == u;
    for (const auto& a : c.anchors(u, *d)) {
      if (!a.href) continue;
      const std::string resolved = own_base ? std::string() : base::normalize(*a.href, u);
      const std::string& target = own_base ? a.target : resolved;
      // The rel words first: most links have none, and the site test is dear.
      if (a.rel.empty() || target.empty()) continue;
      bool opens = false;
      for (const auto& tok : tx::split(tx::lower(a.rel))) opens = opens || tok == "opener";
      if (opens && !c.internal(target)) return "external link with rel=opener: " + tx::cut(target, 80);
    }
    // Every match opens with "window.open(", ASCII that the UTF-8 repair
    // keeps as it is: a body without it has none, and is read in place
    // rather than copied twice.
    std::optional<std::string> own;
    const std::string* raw = nullptr;
    if (base::PageView* v = base::ViewScope::active(); v && &v->crawl() == &c && v->url() == u) {
      if (v->raw()) raw = &*v->raw();
    } else if ((own = c.raw(u))) {
      raw = &*own;
    }
    constexpr std::string_view OPENS = "window.open(";
    if (!raw || !memmem(raw->data(), raw->size(), OPENS.data(), OPENS.size())) return "";
    const std::string text = tx::valid_utf8(*raw);
    for (const auto& m : tables().WINDOW_OPEN.finditer(text)) {
      const std::string addr = m.group(1);
      if (c.internal(addr)) continue;
      std::string_view rest = m.view(2);
      if (rest.find("noopener") != std::string_view::npos || rest.find("noreferrer") != std::string_view::npos)
        continue;
      return "window.open to " + tx::cut(addr, 80) + " without noopener";
    }
    return "";
  };
}

PageFn sri(Crawl& c, std::string xpath, std::string attr, std::string label) {
  return [&c, xpath = std::move(xpath), attr = std::move(attr), label = std::move(label)](
             const std::string& u, const Document* d) -> base::Verdict {
    const Tables& t = tables();
    std::vector<std::string> hits;
    for (const auto& el : base::xpath(*d, xpath)) {
      const std::string v = attr_of(el, attr);
      if (v.empty()) continue;
      const std::string abs = base::normalize(v, u);
      if (!starts_with(abs, "http") || c.internal(abs)) continue;
      if (!t.PINNED.search(v) || t.VARIES.search(v)) continue;
      if (!attr_of(el, "integrity").empty()) continue;
      hits.push_back(v);
    }
    return counted(hits, " " + label + " from another host without integrity, first ");
  };
}

PageFn mixed() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    // //img/@src | //script/@src | //iframe/@src | //source/@src |
    // //video/@src | //audio/@src | //embed/@src | //object/@data |
    // //link[contains(translate(@rel,'STYLESHEET','stylesheet'),'stylesheet') or
    // translate(@rel,'ICON','icon')='icon' or
    // translate(@rel,'PRELOAD','preload')='preload']/@href, from the element
    // list in document order (each translate() folds the ASCII case of its
    // word).
    std::vector<std::string> hits;
    for (const base::Node el :
         base::tagged_any(*d, {"img", "script", "iframe", "source", "video", "audio", "embed", "object", "link"})) {
      const std::string_view tag = el.tag();
      std::optional<std::string_view> v;
      if (tag == "object") {
        v = el.attr("data");
      } else if (tag == "link") {
        const std::string_view rel = el.attr("rel").value_or("");
        if (tx::ascii_lower(rel).find("stylesheet") != std::string::npos || tx::ascii_iequals(rel, "icon") ||
            tx::ascii_iequals(rel, "preload"))
          v = el.attr("href");
      } else {
        v = el.attr("src");
      }
      if (!v) continue;
      std::string t = tx::strip(*v);
      if (starts_with(tx::lower(t), "http://")) hits.push_back(std::move(t));
    }
    return counted(hits, " http:// subresources, first ");
  };
}

PageFn http_links(Crawl& c, std::string own) {
  return [&c, own = std::move(own)](const std::string& u, const Document* d) -> base::Verdict {
    std::vector<std::string> hits;
    for (const auto& a : c.anchors(u, *d)) {
      const std::string& h = a.target;
      if (h.empty() || !starts_with(h, "http://")) continue;
      if (redirects::site_of(core::url::hostname(h)) == own) hits.push_back(h);
    }
    return counted(hits, " internal links to http://, first ");
  };
}

PageFn password() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    return base::xpath(*d, "//input[translate(@type,'PASSWORD','password')='password']").empty()
               ? ""
               : "password field on an http page";
  };
}

PageFn http_form() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    for (const auto& f : base::xpath(*d, "//form[@action]")) {
      std::string a = tx::strip(attr_of(f, "action"));
      if (starts_with(tx::lower(a), "http://")) return "form posts to " + tx::cut(a, 80);
    }
    return "";
  };
}

PageFn protocol_relative() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    // //img/@src | //script/@src | //iframe/@src | //link/@href, from the
    // element list in document order.
    std::vector<std::string> hits;
    for (const base::Node el : base::tagged_any(*d, {"img", "script", "iframe", "link"})) {
      const std::optional<std::string_view> v = el.attr(el.tag() == "link" ? "href" : "src");
      if (v && starts_with(tx::strip(*v), "//")) hits.emplace_back(*v);
    }
    return counted(hits, " protocol-relative resources on an http page, first ");
  };
}

}  // namespace checks::security
