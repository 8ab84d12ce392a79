// Probes of content that is not plain text: images with empty alt text,
// pictures set as CSS backgrounds, audio and charts; and the pixel lengths
// and SVG labels they read.
#include <cstdlib>

#include "checks/reading/probes.h"

namespace checks::reading {

namespace {

// The first 1500 characters of the page text, with the fact line before it.
std::string page_start(const Document& d) { return head(*main_text(d), 1500); }

// The expression is evaluated from `n`, so it must start with "." to stay below it; a leading "//"
// would search the whole document.
std::string joined_texts(Node n, std::string_view expr, std::string_view sep) {
  return tx::join(base::xpath_strings(n, expr), sep);
}

}  // namespace

// Reads a plain number with an optional "px": "24" and "24.5 px" give a length, "50%" and "2em"
// give none. A missing attribute becomes "", which the pattern refuses because it needs a digit.
std::optional<double> _px(std::optional<std::string_view> v) {
  static const Regex PX(R"(\s*(\d+(?:\.\d+)?)\s*(px)?\s*$)");
  const std::string s(v.value_or(""));
  const std::optional<core::regex::Match> m = core::regex::match_or_none(PX, s);
  if (!m) return std::nullopt;
  // strtod reads ASCII digits only, so the matched digits are brought to that form first.
  const std::string ascii = ascii_digits(m->view(1));
  return std::strtod(ascii.c_str(), nullptr);
}

// The first test that decides wins: small size, icon words, drawn text, then chart words. An SVG
// with nothing to tell it by ends as an icon. For example, 600 wide with only "Q1" drawn in it is
// an icon, but with the title "Sales chart" it is not.
bool icon_svg(Node svg) {
  static const Regex ICON_WORDS("icon|logo|star|rating|social|arrow|chevron|close|menu|burger|spinner", IGNORECASE);
  static const Regex CHART_WORDS("chart|graph|diagram|figure|plot", IGNORECASE);
  // One small side is enough, so 48 by 600 is an icon. A side that is missing or not in pixels
  // decides nothing.
  for (const char* side : {"width", "height"}) {
    if (auto px = _px(svg.attr(side)); px && *px <= 48) return true;
  }
  const std::string label = svg.get("aria-label").value_or("");
  if (found(ICON_WORDS, svg.get("class").value_or("") + " " + label)) return true;
  // local-name() finds the elements whatever namespace they carry. Up to two characters of text,
  // such as a badge number, do not make a drawing a chart.
  if (tx::length(tx::strip(joined_texts(svg, ".//*[local-name()='text']//text()", ""))) > 2) return false;
  return !found(CHART_WORDS, joined_texts(svg, ".//*[local-name()='title']//text()", " ") + " " + label);
}

// The name is the aria-label or, if that is missing or empty, the SVG's own title child. Titles
// deeper down belong to single shapes and are not used here, although icon_svg reads them for
// chart words.
std::string svg_label(Node svg) {
  std::optional<std::string> name = svg.get("aria-label");
  if (!name || name->empty()) {
    name = tx::strip(joined_texts(svg, "./*[local-name()='title']//text()", " "));
    if (name->empty()) name.reset();
  }
  // White space is squashed before the cut, so indentation between labels does not use up the 160
  // characters.
  const std::string drawn = tx::cut(base::squash(joined_texts(svg, ".//*[local-name()='text']//text()", " ")), 160);
  return "<svg name=" + lit(name) + " role=" + lit(svg.get("role")) + " words drawn in it: " + tx::literal(drawn) +
         ">";
}

Result p_img_alt_empty(base::Crawl&, const std::string&, const Document& d) {
  std::vector<Node> imgs;
  for (const Node& img : tagged_in(d, main_el(d), "img")) {
    // An image with no alt attribute at all is skipped too: an absent value is not equal to "".
    if (img.attr("alt") != "") continue;
    // A width that is no whole number ("100%", "300px", "auto") is no
    // declared width: the image counts as the default 100 wide.
    long long width = 100;
    if (auto w = img.get("width"); w && !w->empty())
      if (auto n = tx::parse_int(*w)) width = *n;
    // Strictly more than 40, so a declared width of 40 is left out and 41 is kept.
    if (width > 40) imgs.push_back(img);
  }
  if (imgs.empty()) return std::nullopt;
  std::vector<std::string> items;
  // Six images are described, while the title counts all of them.
  for (size_t i = 0; i < imgs.size() && i < 6; ++i) {
    const Node parent = imgs[i].parent();
    items.push_back("<img src=" + lit(imgs[i].get("src")) + " width=" + imgs[i].get("width").value_or("None") +
                    "> near: " + (parent ? tx::cut(base::text(parent), 120) : std::string()));
  }
  return Finding{counted(imgs.size(), "image") + " with alt=\"\" in the main content", clip(tx::join(items, " | "))};
}

// Both parts of the test are needed: "background: #fff" names no picture and is passed over.
Result p_css_bg(base::Crawl&, const std::string&, const Document& d) {
  // //*[contains(@style,'background-image') or contains(@style,'background:')][contains(@style,'url(')],
  // read from the page's kept element list.
  std::vector<Node> els;
  // Held in a local so that the list outlives the loop over its member.
  const auto kept = elements(d);
  for (const Node& el : kept->all) {
    const auto style = el.attr("style");
    if (style && style->find("url(") != std::string_view::npos &&
        (style->find("background-image") != std::string_view::npos ||
         style->find("background:") != std::string_view::npos))
      els.push_back(el);
  }
  if (els.empty()) return std::nullopt;
  std::vector<std::string> items;
  // Each listed element passed the style test above, which is why its style is read without a
  // check.
  for (size_t i = 0; i < els.size() && i < 6; ++i)
    items.push_back("<" + std::string(els[i].tag()) + " style=" + tx::literal(tx::cut(*els[i].get("style"), 120)) +
                    "> " + tx::cut(base::text(els[i]), 80));
  return Finding{counted(els.size(), "element") + " with a CSS background picture", clip(tx::join(items, " | "))};
}

Result p_audio(base::Crawl&, const std::string&, const Document& d) {
  // //audio | //iframe[contains(@src,'soundcloud') or contains(@src,'spotify') or contains(@src,'podcast')]
  const auto els = tag_or_frames(d, "audio", {"soundcloud", "spotify", "podcast"});
  if (els.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (size_t i = 0; i < els.size() && i < 4; ++i)
    items.push_back("<" + std::string(els[i].tag()) + " src=" + lit(els[i].get("src")) + ">");
  const auto kept_text = visible_text(d);
  const std::string& whole = *kept_text;
  std::vector<std::string> links;
  for (const Node& a : tagged(d, "a")) {
    // Stops at five transcript links, in page order.
    if (links.size() == 5) break;
    if (!a.has("href")) continue;
    const std::string t = base::text(a), href = *a.get("href");
    // Text and address are searched as one lowercased string, so a link reading "Read it" that
    // leads to /transcript.html counts.
    if (tx::lower(t + " " + href).find("transcript") != std::string::npos)
      links.push_back(tx::cut(t, 60) + " -> " + href);
  }
  // Looks at visible text only, so it can say "no" while a link known by its address alone is
  // still listed.
  const bool word = tx::lower(whole).find("transcript") != std::string::npos;
  return Finding{counted(els.size(), "audio item"),
                 clip(tx::join(items, " | ") + "\nTHE WORD 'TRANSCRIPT' ANYWHERE ON THE PAGE: " + (word ? "yes" : "no") +
                      "\nTRANSCRIPT LINKS: " + lit(links) + "\nPAGE TEXT (" +
                      tx::group_thousands(static_cast<int64_t>(tx::length(whole))) +
                      " characters in all): " + page_start(d))};
}

Result p_chart(base::Crawl&, const std::string&, const Document& d) {
  std::vector<Node> charts;
  // //canvas | //svg[@role='img' or .//text][not(ancestor::svg)] |
  // //img[re:test(@alt, '\b(chart|graph|diagram|figure)s?\b', 'i') or
  //      re:test(@src, '(^|[/_.-])(chart|graph)s?([/_.-]|$)', 'i')]
  // A pattern past the match limits fails the probe, as it fails the expression.
  static const Regex ALT(R"(\b(chart|graph|diagram|figure)s?\b)", IGNORECASE);
  // The word must stand between separators or at an end: "/img/sales-chart.png" matches,
  // "/charter.png" does not.
  static const Regex SRC(R"((^|[/_.-])(chart|graph)s?([/_.-]|$))", IGNORECASE);
  // A missing attribute counts as no match.
  auto tests = [](const Regex& re, std::optional<std::string_view> v) { return v && re.search(*v).has_value(); };
  for (const Node& el : tagged_any(d, {"canvas", "svg", "img"})) {
    const auto tag = el.tag();
    // An SVG inside another is skipped so that one drawing counts once. The outer one needs
    // role="img" or a text element below it to be considered.
    if (tag == "svg" && ((el.attr("role") != "img" && !has_tagged_in(d, el, "text")) || has_ancestor(el, "svg")))
      continue;
    if (tag == "img" && !tests(ALT, el.attr("alt")) && !tests(SRC, el.attr("src"))) continue;
    if (in_chrome(el) || (tag == "svg" && icon_svg(el))) continue;
    charts.push_back(el);
  }
  if (charts.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (size_t i = 0; i < charts.size() && i < 5; ++i) {
    const Node& el = charts[i];
    // An SVG is described by its name and drawn words, the other two kinds by alt and src.
    items.push_back(el.tag() == "svg" ? svg_label(el)
                                      : "<" + std::string(el.tag()) + " alt=" + lit(el.get("alt")) +
                                            " src=" + lit(el.get("src")) + ">");
  }
  std::vector<std::string> captions;
  for (const Node& f : tagged(d, "figcaption")) {
    if (captions.size() == 3) break;
    captions.push_back(tx::cut(base::text(f), 150));
  }
  size_t tables = 0;  // //table[.//th]
  // Adds 1 for each table with a header cell at any depth, so a table around such a table counts
  // as well.
  for (const Node& t : tagged(d, "table")) tables += has_tagged_in(d, t, "th");
  const size_t n = charts.size();
  const std::string s = n >= 2 ? "s" : "";
  return Finding{std::to_string(n) + " chart" + s + " or graph" + s,
                 clip(tx::join(items, " | ") + "\nDATA TABLES ON THE PAGE: " + std::to_string(tables) +
                      "\nFIGURE CAPTIONS: " + lit(captions) + "\nTEXT NEAR: " + page_start(d))};
}

}  // namespace checks::reading
