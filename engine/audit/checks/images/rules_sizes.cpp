// PE-001: images whose size the browser cannot know before the file
// arrives, judged from the attributes, the inline style and the page's own
// style elements.
#include <optional>

#include "checks/base/base.h"
#include "checks/images/rules.h"
#include "core/text.h"

namespace checks::images {

namespace tx = core::text;

namespace {

// Lower case without spaces keeps the patterns simple: "WIDTH: 100%" becomes "width:100%". Only
// the space character goes, so a tab before the colon stays and WIDTH then fails to match.
std::string normalised(std::string_view style) {
  std::string out;
  for (char ch : tx::lower(style))
    if (ch != ' ') out += ch;
  return out;
}

std::string attr(const base::Node& n, std::string_view name) { return n.get(name).value_or(std::string()); }

}  // namespace

// Each dimension may come from its attribute or the inline style, so width=10 with style
// height:20px passes. One dimension is enough with an aspect-ratio, but a ratio alone is not,
// since neither side is then known.
bool sized(const base::Node& img) {
  const Tables& t = tables();
  const std::string s = normalised(attr(img, "style"));
  const bool w = !attr(img, "width").empty() || t.WIDTH.search(s);
  const bool h = !attr(img, "height").empty() || t.HEIGHT.search(s);
  if (w && h) return true;
  if ((w || h) && s.find("aspect-ratio") != std::string::npos) return true;
  // A fixed or absolute image is out of the page flow, so its late size moves nothing around it.
  return static_cast<bool>(t.POSITIONED.search(s));
}

std::set<std::string> css_sized(const Document& d) {
  const Tables& t = tables();
  std::set<std::string> out;
  for (const auto& css : base::xpath_strings(d, "//style/text()")) {
    // The rule pattern allows no brace inside a block, so for a rule nested in @media it matches
    // the inner rule: @media(...){#logo{aspect-ratio:2}} gives #logo.
    for (const auto& m : t.CSS_RULE.finditer(css)) {
      const std::string block = normalised(m.view(2));
      const bool counts =
          (t.WIDTH.search(block) && t.HEIGHT.search(block)) || block.find("aspect-ratio") != std::string::npos;
      if (!counts) continue;
      for (const auto& part : tx::split(m.view(1), ",")) {
        const std::string p = tx::strip(part);
        if (p.empty()) continue;
        auto pieces = t.COMBINATOR.split(p);
        std::string last;
        // The last non-empty piece names the element the rule applies to: ".hero img" gives "img",
        // which holds no token, so .hero is not recorded as sized.
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
          if (!it->empty()) {
            last = *it;
            break;
          }
        for (const auto& tok : t.TOKEN.finditer(last)) out.insert(tok.group());
      }
    }
  }
  return out;
}

PageFn unsized() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    // The page's style elements are read at the first image not sized by
    // its own attributes or style.
    std::optional<std::set<std::string>> sized_by_css;
    std::vector<std::string> bad;
    for (const auto& img : base::xpath(*d, "//img[not(ancestor::noscript)]")) {
      if (sized(img)) continue;
      if (!sized_by_css) sized_by_css = css_sized(*d);
      const std::set<std::string>& css = *sized_by_css;
      const std::string id = attr(img, "id");
      if (!id.empty() && css.count("#" + id)) continue;
      bool by_class = false;
      for (const auto& cls : tx::split(attr(img, "class")))
        if (css.count("." + cls)) by_class = true;
      if (by_class) continue;
      const std::string src = attr(img, "src");
      // An SVG data URI is passed over, while a missing src reads as empty and still counts.
      if (src.rfind("data:image/svg", 0) == 0) continue;
      bad.push_back(src);
    }
    if (bad.empty()) return "";
    return std::to_string(bad.size()) +
           " images without width and height (attributes, inline style or the page's own <style>; outside "
           "stylesheets are not read), first " +
           tx::cut(bad[0], 80);
  };
}

}  // namespace checks::images
