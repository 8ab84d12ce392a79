// Head, body and robots meta: where the raw HTML's parse puts the head's
// elements, the nofollow signals of the meta robots and the X-Robots-Tag,
// and a viewport that forbids zooming.
#include <algorithm>
#include <set>
#include <span>

#include "checks/markup_outline/markup_outline.h"
#include "checks/markup_outline/rules.h"
#include "core/text.h"

namespace checks::markup_outline {

namespace {

using Set = std::span<const std::string_view>;

// Whether the directive names of t share a member with the set.
bool holds(std::string_view t, Set set) {
  auto d = base::robots_directives(t);
  return std::any_of(set.begin(), set.end(), [&](std::string_view w) { return d.count(std::string(w)) > 0; });
}

// In a robots directive, "none" stands for noindex plus nofollow, and "all" for index plus follow,
// so the shorthands sit beside the plain words.
constexpr std::string_view NOFOLLOW[] = {"nofollow", "none"};
constexpr std::string_view FOLLOW[] = {"follow", "all"};
constexpr std::string_view BLOCKING[] = {"noindex", "nofollow", "none"};

// An element between </head> and <body> counts as outside too; a region with another name counts
// as inside.
bool outside(std::string_view region) { return region == "body" || region == "after-head"; }

using core::text::join;

// An attribute written with an empty value counts as absent here, so <meta name=""> alone does not
// make an SEO element.
bool present(const base::ScanEvent& e, std::string_view name) {
  auto v = e.get(name);
  return v && !v->empty();
}

}  // namespace

UrlFn nofollow_mismatch(const Ctx& x) {
  return [x](const std::string& u) -> Verdict {
    const auto r = x.c->resp(u);
    // Without a stored response the meta side is empty, and the header side is still read.
    std::string m = r ? std::string(r->robots) : "";
    std::vector<std::string> xs = x.c->x_robots(u);
    auto any = [&](Set set) {
      return std::any_of(xs.begin(), xs.end(), [&](const std::string& v) { return holds(v, set); });
    };
    // A nofollow in one X-Robots-Tag header settles the header side. With the headers "follow" and
    // "nofollow" and a meta nofollow, h and xh are both true, so neither branch below fires.
    bool h = holds(m, NOFOLLOW), xh = any(NOFOLLOW);
    if (h && !xh && any(FOLLOW)) return "nofollow in the meta robots, follow in the X-Robots-Tag";
    if (xh && !h && holds(m, FOLLOW)) return "nofollow in the X-Robots-Tag, follow in the meta robots";
    return "";
  };
}

ScanFn robots_outside() {
  return [](const std::string&, const Scan& s) -> Verdict {
    // A robots meta must have landed in the body for a finding. Once one has, those after the head
    // also count towards the blocking wording.
    if (!s.landed(base::is_robots_meta).contains("body")) return "";
    bool blocking = std::any_of(s.events.begin(), s.events.end(), [](const base::ScanEvent& e) {
      return base::is_robots_meta(e.tag, e.attrs) && outside(e.region) && holds(e.get("content").value_or(""), BLOCKING);
    });
    return blocking ? "meta robots outside <head> (carries noindex or nofollow)" : "meta robots outside <head>";
  };
}

ScanFn noscript_foreign() {
  return [](const std::string&, const Scan& s) -> Verdict {
    // Link, style and meta are what HTML allows in a head noscript. The first other element ends
    // the search, so the detail names just one.
    for (const auto& e : s.events)
      if (e.noscript && e.tag != "link" && e.tag != "style" && e.tag != "meta")
        return "<noscript> in <head> holds <" + e.tag + ">";
    return "";
  };
}

ScanFn invalid() {
  return [](const std::string&, const Scan& s) -> Verdict {
    // The set sorts the tags and drops repeats: title, meta, title becomes "meta, title".
    std::set<std::string> moved;
    for (const auto& e : s.events)
      if (outside(e.region) && base::SEO_TAG(e.tag, e.attrs)) moved.insert(e.tag);
    // A finding needs an element that ended the head early, a </head> that came after it, and SEO
    // tags pushed out. A head ended by <body> is exempt.
    if (s.closed_by.empty() || !s.head_end_after_close || moved.empty() || s.closed_by == "<body>") return "";
    return "head ended by " + s.closed_by + " before " + join({moved.begin(), moved.end()}, ", ");
  };
}

std::vector<std::string> outside_seo(const Scan& s) {
  if (s.closed_by.ends_with("inside <noscript>")) return {};
  std::set<std::string> labels;
  for (const auto& e : s.events) {
    // An SVG or MathML <title> (an inline icon's name) is no HTML title.
    if (e.foreign || !outside(e.region)) continue;
    const std::string_view tag = e.tag;
    // A meta with none of the three attributes, such as one with just itemprop, is not counted.
    // charset counts even when its value is empty.
    bool seo = tag == "title" ||
               (tag == "meta" && (present(e, "name") || e.has("charset") || present(e, "http-equiv"))) ||
               base::is_canonical(tag, e.attrs);
    if (seo) labels.insert(tag == "link" ? "link[rel=canonical]" : e.tag);
  }
  return {labels.begin(), labels.end()};
}

bool amp_scan(const Scan& s) {
  return std::any_of(s.events.begin(), s.events.end(),
                     [](const base::ScanEvent& e) { return e.tag == "html" && (e.has("amp") || e.has("\u26A1")); });
}

ScanFn missing_head() {
  return [](const std::string&, const Scan& s) -> Verdict {
    // The parser builds a head even without the tag, so a missing tag matters just on AMP pages or
    // when SEO elements fell outside that implied head.
    if (s.head_tags != 0) return "";
    if (amp_scan(s)) return "no <head> tag on an AMP page (the AMP format requires it)";
    auto labels = outside_seo(s);
    if (labels.empty()) return "";
    return "no <head> tag, and " + join(labels, ", ") + " parse outside the head";
  };
}

ScanFn missing_body() {
  return [](const std::string&, const Scan& s) -> Verdict { return s.seen_body ? "" : "no <body> tag"; };
}

PageFn no_zoom() {
  return [](const std::string&, const Document* d) -> Verdict {
    // `own` must outlive `v`, which may refer into it when the page's shared view is not used.
    PageViewport own;
    const auto& v = page_viewport(*d, own).first;
    if (!v || v->empty()) return "";
    auto it = v->find("user-scalable");
    if (it != v->end() && (it->second == "no" || it->second == "0")) return "user-scalable=" + it->second;
    return "";
  };
}

}  // namespace checks::markup_outline
