// Viewport rules: zoom limits, several or width-less declarations, a fixed
// width and the initial and minimum scales.
#include <cmath>

#include "checks/markup_outline/markup_outline.h"
#include "checks/markup_outline/rules.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::markup_outline {

namespace {

// The value under key, or none.
const std::string* value_of(const std::optional<Viewport>& v, std::string_view key) {
  // A page without a viewport tag and a tag without this key both come back as nullptr. The
  // pointer aims into the map inside v, so v has to outlive it.
  if (!v) return nullptr;
  auto it = v->find(key);
  return it == v->end() ? nullptr : &it->second;
}

// Searches the raw content strings of the whole list, so a width in a second or later tag counts
// too, while rules that read first see one tag.
bool any_width(const std::vector<std::string>& contents) {
  for (const auto& c : contents)
    if (c.find("width=") != std::string::npos) return true;
  return false;
}

PageViewport read_viewport(const Document& d) {
  PageViewport p;
  p.all = viewports(d);
  p.first = vp_of(p.all);
  return p;
}

}  // namespace

// The cache serves only when the active view holds this very document, compared by address.
// Otherwise the result is read into own and returned by reference, so each rule declares own
// before the call and keeps it alive while it uses the result.
const PageViewport& page_viewport(const Document& d, PageViewport& own) {
  base::PageView* v = base::ViewScope::active();
  if (v && v->doc().get() == &d)
    return v->cache<PageViewport>("markup_outline:viewport", [&] { return read_viewport(d); });
  own = read_viewport(d);
  return own;
}

PageFn maxscale() {
  return [](const std::string&, const Document* d) -> Verdict {
    PageViewport own;
    const std::string* v = value_of(page_viewport(*d, own).first, "maximum-scale");
    if (!v) return "";
    // For example 1.5 gives a plain finding, 3 gives one marked review, and 5 gives an empty
    // verdict.
    auto n = core::text::parse_number(*v, true);
    if (!n) return "maximum-scale=" + *v + " is not a number";
    if (*n < 2) return "maximum-scale=" + *v;
    if (*n < 5) return Verdict("maximum-scale=" + *v + " (zoom limited below 5x: axe best practice)", "review");
    return "";
  };
}

PageFn many_viewports() {
  return [](const std::string&, const Document* d) -> Verdict {
    PageViewport own;
    size_t n = page_viewport(*d, own).all.size();
    return n < 2 ? "" : std::to_string(n) + " viewport meta tags";
  };
}

// A page with no viewport tag is reported here, because an empty list has no width. no_width
// returns early for that page and reports only tags that are present.
PageFn no_width_meta() {
  return [](const std::string&, const Document* d) -> Verdict {
    PageViewport own;
    return any_width(page_viewport(*d, own).all) ? "" : "no viewport meta with width=";
  };
}

PageFn no_width() {
  return [](const std::string&, const Document* d) -> Verdict {
    PageViewport own;
    const auto& v = page_viewport(*d, own).all;
    return v.empty() || any_width(v) ? "" : "viewport without width=";
  };
}

PageFn fixed_width() {
  return [](const std::string&, const Document* d) -> Verdict {
    static const core::regex::Regex FIXED(R"(\d+(\.\d+)?(px)?)");
    PageViewport own;
    const auto& v = page_viewport(*d, own).first;
    if (!v || v->empty()) return "";
    const std::string* w = value_of(v, "width");
    // A missing width becomes an empty string, which FIXED cannot match because it needs a digit.
    // So 1024 and 1024px are reported and device-width is not.
    std::string width = w ? *w : "";
    return FIXED.fullmatch(width) ? "viewport width=" + width : "";
  };
}

PageFn no_initial() {
  return [](const std::string&, const Document* d) -> Verdict {
    PageViewport own;
    const auto& v = page_viewport(*d, own).first;
    // A tag with empty content yields an empty map, not an absent one, so it is reported here; a
    // page without a tag is not.
    if (!v || v->count("initial-scale")) return "";
    return "viewport without initial-scale";
  };
}

PageFn init() {
  return [](const std::string&, const Document* d) -> Verdict {
    PageViewport own;
    const std::string* v = value_of(page_viewport(*d, own).first, "initial-scale");
    if (!v) return "";
    auto n = core::text::parse_number(*v, true);
    if (!n) return "initial-scale=" + *v + " is not a number";
    // 0.5 gives a plain finding, 1.0 an empty verdict and 2 one marked review.
    if (*n < 1) return "initial-scale=" + *v + " (below 1)";
    if (*n > 1) return Verdict("initial-scale=" + *v + " (above 1: the page opens zoomed in)", "review");
    return "";
  };
}

PageFn min_scale(const Ctx& x) {
  // x is captured by value, but the copy still points at the crawl, which must outlive the
  // returned function.
  return [x](const std::string& u, const Document* d) -> Verdict {
    PageViewport own;
    const auto& v = page_viewport(*d, own).first;
    if (!v || v->empty()) return "";
    const std::string* m = value_of(v, "minimum-scale");
    // libxml2's parser drops the "⚡" attribute name, so the html element's
    // attributes are also read as the raw HTML gives them.
    if (!m || is_amp(*d) || x.c->html_attr(u, "amp") || x.c->html_attr(u, "\u26A1")) return "";
    return "minimum-scale=" + *m + " on a page that is not AMP";
  };
}

}  // namespace checks::markup_outline
