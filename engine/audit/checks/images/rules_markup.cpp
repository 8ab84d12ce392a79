// IM-001 to IM-008: image-map links, images without alt, areas and image
// buttons without alternative text, server-side maps, videos without
// captions, and alt texts that repeat the link text or name a file.
#include "checks/base/base.h"
#include "checks/images/rules.h"
#include "core/text.h"

namespace checks::images {

namespace tx = core::text;

namespace {

// A missing attribute and an empty one look the same here; a test that must tell them apart has to
// do so in its XPath.
std::string attr(const base::Node& n, std::string_view name) { return n.get(name).value_or(std::string()); }

// Whether an alt may be a camera or placeholder name (CAMERA): the pattern's
// words all open with i, d, p, s or u in either case, and a first byte
// outside ASCII may be a letter whose case folds to one of them (the long
// s), so only those alts are tried.
bool may_be_camera(std::string_view alt) {
  // True only means that the pattern must be tried, so doubtful input answers true.
  if (alt.empty()) return true;
  const auto b = static_cast<unsigned char>(alt[0]);
  if (b >= 0x80) return true;
  // Setting this bit turns an ASCII capital into its small letter: 'D' (0x44) becomes 'd' (0x64).
  const char c = static_cast<char>(b | 0x20);
  return c == 'i' || c == 'd' || c == 'p' || c == 's' || c == 'u';
}

// No hits give the empty verdict, which the page tests use for a page without a finding.
base::Verdict count(size_t n, std::string_view text) {
  if (n == 0) return "";
  return std::to_string(n) + std::string(text);
}

}  // namespace

// Compares map links with the page's anchors as normalised URLs, so a relative area href matches
// an absolute anchor. The returned function keeps a reference to the crawl, which must outlive it.
PageFn area_links(Crawl& c) {
  return [&c](const std::string& u, const Document* d) -> base::Verdict {
    // The page's links and base are read only for a page with map areas.
    const std::vector<std::string> hrefs = base::xpath_strings(*d, "//map//area/@href");
    if (hrefs.empty()) return "";
    const std::string base_url = c.base_of(u, *d);
    std::set<std::string> targets;
    for (const auto& a : c.anchors(u, *d)) targets.insert(a.target);
    std::vector<std::string> bad;
    for (const auto& v : hrefs) {
      std::string t = tx::strip(v);
      if (t.empty()) continue;
      // The lower-case copy serves the prefix test alone; the finding quotes the address as
      // written.
      const std::string low = tx::lower(t);
      bool skip = false;
      for (const char* p : {"mailto:", "tel:", "javascript:", "#", "data:"})
        if (low.rfind(p, 0) == 0) skip = true;
      if (skip) continue;
      std::string n = base::normalize(t, base_url);
      // An address that cannot be normalised is compared in its raw form, so it is still reported
      // unless an anchor has the same target.
      if (n.empty()) n = t;
      // Each area counts, so two areas with one unmatched address count as two.
      if (!targets.count(n)) bad.push_back(t);
    }
    if (bad.empty()) return "";
    return std::to_string(bad.size()) + " image map links with no <a href> to the same URL, first " + tx::cut(bad[0], 80);
  };
}

PageFn no_alt() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    // An empty alt passes, since only a missing attribute is sought. The presentation and none
    // roles, images inside noscript and images named by ARIA or a title are left out too; a label
    // or title of white space alone names nothing.
    return count(base::xpath(*d,
                             "//img[not(@alt) and not(@role='presentation') and not(@role='none')][not(ancestor::noscript)]"
                             "[not(normalize-space(@aria-label)) and not(@aria-labelledby) and not(normalize-space(@title))]")
                     .size(),
                 " images without alt attribute");
  };
}

bool named(const base::Node& el) {
  if (!tx::strip(attr(el, "alt")).empty()) return true;
  if (!tx::strip(attr(el, "aria-label")).empty()) return true;
  // The ids are not looked up: a non-empty value is enough.
  if (!attr(el, "aria-labelledby").empty()) return true;
  return !tx::strip(attr(el, "title")).empty();
}

PageFn nameless_areas() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    size_t n = 0;
    for (const auto& a : base::xpath(*d, "//area[@href]"))
      if (!named(a)) ++n;
    return count(n, " <area href> without alternative text");
  };
}

PageFn nameless_buttons() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    size_t n = 0;
    // XPath 1.0 has no lower-case function, so translate folds just the letters needed and
    // type="Image" matches.
    for (const auto& b : base::xpath(*d, "//input[translate(@type,'IMAGE','image')='image']")) {
      if (named(b)) continue;
      const std::string id = attr(b, "id");
      // A label that points at the button's id also names it. The id is passed as a variable, so
      // quotes in it cannot break the expression.
      if (!id.empty() && !base::xpath(*d, "//label[@for=$i]", {{"i", id}}).empty()) continue;
      ++n;
    }
    return count(n, " image buttons without alternative text");
  };
}

PageFn server_maps() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    return count(base::xpath(*d, "//img[@ismap]").size(), " server-side image maps (img ismap)");
  };
}

PageFn uncaptioned() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    size_t n = 0;
    // Subtitles do not count: a video whose tracks are all of another kind, or have no kind, is
    // reported.
    for (const auto& v : base::xpath(*d, "//video"))
      if (base::xpath(v, ".//track[translate(@kind,'CAPTIONS','captions')='captions']").empty()) ++n;
    return count(n, " videos without a captions track");
  };
}

PageFn redundant() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    for (const auto& img : base::xpath(*d, "//a//img[@alt] | //button//img[@alt]")) {
      const std::string raw_alt = attr(img, "alt");
      const std::string alt = tx::lower(base::squash(raw_alt));
      // Climbs to the nearest enclosing link or button, whose text is the one compared.
      base::Node up = img.parent();
      while (up && up.tag() != "a" && up.tag() != "button") up = up.parent();
      if (!up || alt.empty()) continue;
      const std::string text = tx::lower(base::squash(up.text_content()));
      // Both sides are folded first, so alt "Shop" beside the text "shop" is a repeat. The first
      // hit ends the search, and the page reports that one alone.
      if (!text.empty() && text == alt)
        return "alt \"" + tx::cut(raw_alt, 60) + "\" repeats the link or button text";
    }
    return "";
  };
}

std::pair<std::string, std::string> file_and_stem(const std::string& src) {
  // The path: after scheme and host, before query and fragment.
  std::string path = src.substr(0, src.find_first_of("?#"));
  if (auto p = path.find("://"); p != std::string::npos) {
    // The search starts after "://"; an address with a host and no path gives an empty file and
    // stem.
    const auto slash = path.find('/', p + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  } else if (path.rfind("//", 0) == 0) {
    const auto slash = path.find('/', 2);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  const auto cut = path.find_last_of("/\\");
  std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  const size_t lead = file.find_first_not_of('.');
  const size_t dot = file.rfind('.');
  // The last dot splits the name if something other than dots comes before it: "photo.v2.jpg"
  // gives "photo.v2", while ".jpg" and "..." stay whole.
  std::string stem = lead != std::string::npos && dot != std::string::npos && dot > lead ? file.substr(0, dot) : file;
  return {std::move(file), std::move(stem)};
}

// Tests each image with both alt and src and stops at the first hit. An empty alt is skipped, as
// it names no file.
PageFn filename() {
  return [](const std::string&, const Document* d) -> base::Verdict {
    const Tables& t = tables();
    for (const auto& img : base::xpath(*d, "//img[@alt][@src]")) {
      const std::string alt = tx::strip(attr(img, "alt"));
      if (alt.empty()) continue;
      const auto [file, stem] = file_and_stem(attr(img, "src"));
      // An alt equal to the stem counts only if the stem holds a mark: "red-shoe" for red-shoe.jpg
      // is reported, "sunset" for sunset.jpg is not, because a plain word can be a fair
      // description.
      const std::string la = tx::lower(alt), lf = tx::lower(file), ls = tx::lower(stem);
      // FILE_ALT needs a point in the alt.
      if ((!lf.empty() && la == lf) || (!ls.empty() && la == ls && t.STEM_MARK.search(stem)) ||
          (alt.find('.') != std::string::npos && t.FILE_ALT.fullmatch(alt)))
        return "alt \"" + tx::cut(alt, 60) + "\" is a file name";
      // Tried last, so an alt that also equals its marked stem, such as "DSC_1" for dsc_1.jpg, is
      // reported as a file name.
      if (may_be_camera(alt) && t.CAMERA.fullmatch(alt))
        return "alt \"" + tx::cut(alt, 60) + "\" is a camera or placeholder name";
    }
    return "";
  };
}

}  // namespace checks::images
