// Probes of page structure: title rows used as table captions, video
// players, videos that may have no sound, plain elements scripted as
// controls, and preformatted text set in columns with spaces.
#include "checks/reading/probes.h"

#include <algorithm>
#include <bit>

#include "core/html_attrs.h"

namespace checks::reading {

namespace {

size_t cells(Node row) {
  size_t n = 0;
  for (Node k : row.children())
    if (k.tag() == "th" || k.tag() == "td") ++n;
  return n;
}

Node first_cell(Node row) {
  for (Node k : row.children())
    if (k.tag() == "th" || k.tag() == "td") return k;
  return Node();
}

// The video descriptions, a line feed, "PAGE TEXT: " and the page text's
// first 1500 characters, all cut to the excerpt length.
std::string with_page_text(const std::vector<std::string>& items, const Document& d) {
  return clip(tx::join(items, " | ") + "\nPAGE TEXT: " + head(*main_text(d), 1500));
}

}  // namespace

namespace {

// The largest of values[lo, hi) for any lo < hi, from a table of the
// largest over every span of 2^k values: each ask is two look-ups.
class RangeMax {
 public:
  explicit RangeMax(std::vector<size_t> values) {
    levels_.push_back(std::move(values));
    for (size_t w = 1; 2 * w <= levels_[0].size(); w *= 2) {
      const std::vector<size_t>& below = levels_.back();
      std::vector<size_t> up(below.size() - w);
      for (size_t i = 0; i < up.size(); ++i) up[i] = std::max(below[i], below[i + w]);
      levels_.push_back(std::move(up));
    }
  }
  size_t max(size_t lo, size_t hi) const {
    const size_t k = static_cast<size_t>(std::bit_width(hi - lo)) - 1;
    return std::max(levels_[k][lo], levels_[k][hi - (size_t{1} << k)]);
  }

 private:
  std::vector<std::vector<size_t>> levels_;
};

}  // namespace

Result p_table_caption(base::Crawl&, const std::string&, const Document& d) {
  // The rows of a table are every tr below it, those of tables inside it
  // too: their cell counts are taken once, and each table reads the widest
  // of its rows after the first from one table of spans.
  const auto e = base::elements(d);
  const auto* tables = e->of_tag("table");
  const auto* trs = e->of_tag("tr");
  if (!tables || !trs || trs->size() < 2) return std::nullopt;
  std::vector<size_t> widths;
  widths.reserve(trs->size());
  for (uint32_t i : *trs) widths.push_back(cells(e->all[i]));
  const RangeMax widest_of(std::move(widths));
  for (uint32_t t : *tables) {
    const auto lo = static_cast<size_t>(std::upper_bound(trs->begin(), trs->end(), t) - trs->begin());
    const auto hi = static_cast<size_t>(std::lower_bound(trs->begin() + static_cast<std::ptrdiff_t>(lo), trs->end(),
                                                         e->end[t]) -
                                        trs->begin());
    if (hi - lo < 2) continue;
    const Node first = e->all[(*trs)[lo]];
    const size_t widest = widest_of.max(lo + 1, hi);
    if (cells(first) != 1 || widest <= 1) continue;
    // A colspan that does not read as a whole number ("2.5", "all") spans
    // one column, as browsers read it.
    const auto span = first_cell(first).get("colspan");
    long long n = 1;
    if (span && !span->empty())
      if (auto v = tx::parse_int(*span)) n = *v;
    if (n >= static_cast<long long>(widest))
      return Finding{"a table whose first row is one cell across all columns", clip(base::text(e->all[t]), 600)};
  }
  return std::nullopt;
}

Result p_video(base::Crawl&, const std::string&, const Document& d) {
  // //video | //iframe[contains(@src,'youtube') or contains(@src,'vimeo') or contains(@src,'wistia')]
  const auto media = tag_or_frames(d, "video", {"youtube", "vimeo", "wistia"});
  if (media.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (size_t i = 0; i < media.size() && i < 5; ++i) {
    const Node& m = media[i];
    std::vector<std::string> parts;
    for (const char* name : {"src", "title", "muted", "autoplay"})
      if (auto v = m.get(name)) parts.push_back(std::string(name) + "=" + tx::literal(*v));
    std::string item = "<" + std::string(m.tag()) + " " + tx::join(parts, " ") + "> ";
    if (m.tag() == "video") {
      std::vector<std::string> kinds;
      for (const Node& k : tagged_in(d, m, "track")) kinds.push_back(lit(k.get("kind")));
      item += "tracks: [" + tx::join(kinds, ", ") + "]";
    } else {
      item += "tracks: unknown (an embedded player: its captions are kept by the video host, not in this HTML)";
    }
    items.push_back(std::move(item));
  }
  return Finding{counted(media.size(), "video"), with_page_text(items, d)};
}

Result p_video_only(base::Crawl&, const std::string&, const Document& d) {
  std::vector<Node> media;  // //video[@muted or not(.//track)]
  for (const Node& v : tagged(d, "video"))
    if (v.has("muted") || !has_tagged_in(d, v, "track")) media.push_back(v);
  if (media.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (size_t i = 0; i < media.size() && i < 5; ++i)
    items.push_back("<video " + media[i].get("src").value_or("") + " muted=" +
                    (media[i].has("muted") ? "True" : "False") + ">");
  return Finding{"a video that may have no sound (muted, or no captions track): whether it has an audio track is not "
                 "in the HTML",
                 with_page_text(items, d)};
}

Result p_custom_control(base::Crawl&, const std::string&, const Document& d) {
  // //div[@onclick or @tabindex][not(@role)] | //span[@onclick or @tabindex][not(@role)] |
  // //*[@aria-expanded or @aria-pressed or @aria-selected][not(@role)][not(self::button or
  // self::a[@href] or self::input or self::select or self::textarea or self::summary or
  // self::details)], read from the page's kept element list.
  // Each element's attribute names are read once for all the tests.
  std::vector<Node> els;
  const auto kept = elements(d);
  for (const Node& el : kept->all) {
    bool role = false, clicks = false, aria = false, href = false;
    for (const std::string_view name : core::html::attribute_names(el)) {
      if (name == "role") role = true;
      else if (name == "onclick" || name == "tabindex") clicks = true;
      else if (name == "aria-expanded" || name == "aria-pressed" || name == "aria-selected") aria = true;
      else if (name == "href") href = true;
    }
    if (role || (!clicks && !aria)) continue;
    const auto tag = el.tag();
    if ((tag == "div" || tag == "span") && clicks) {
      els.push_back(el);
      continue;
    }
    if (!aria) continue;
    if (tag == "button" || (tag == "a" && href) || tag == "input" || tag == "select" || tag == "textarea" ||
        tag == "summary" || tag == "details")
      continue;
    els.push_back(el);
  }
  if (els.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (size_t i = 0; i < els.size() && i < 6; ++i) {
    std::vector<std::string> pairs;
    for (const auto& [k, v] : els[i].attributes()) pairs.push_back(tx::literal(k) + ": " + tx::literal(v));
    items.push_back("<" + std::string(els[i].tag()) + " {" + tx::join(pairs, ", ") + "}>" +
                    tx::cut(base::text(els[i]), 60));
  }
  return Finding{counted(els.size(), "element") + " acting as controls", clip(tx::join(items, " | "))};
}

Result p_pre(base::Crawl&, const std::string&, const Document& d) {
  static const core::regex::Regex ALIGNED(R"(\S {3,}\S.* {3,}\S)");
  static const core::regex::Regex CODE_SIGNS(R"([{};=()])");
  // A pre inside another holds a part of the outer one's text: each of its
  // lines is a piece of one of the outer's lines, and a piece in columns is
  // part of a line in columns. So an outer pre with fewer than two lines in
  // columns has no inner pre with two, and the pres inside it are passed
  // over: a page of pres nested hundreds deep reads each text once.
  const auto els = base::elements(d);
  const std::vector<uint32_t>* pres = els->of_tag("pre");
  if (!pres) return std::nullopt;
  uint32_t passed_to = 0;  // the pres before this position lie in one with too few columns
  for (const uint32_t at : *pres) {
    if (at < passed_to) continue;
    const Node& pre = els->all[at];
    const std::string t = pre.text_content();
    size_t aligned = 0;
    for (const auto& line : tx::splitlines(t)) {
      // A match holds two runs of three blanks, the second starting at least
      // four bytes after the line's first such run: a line without them is
      // passed over without the pattern.
      const size_t run = line.find("   ");
      if (run == std::string::npos || line.find("   ", run + 4) == std::string::npos) continue;
      if (found(ALIGNED, line)) ++aligned;
    }
    if (aligned < 2) {
      passed_to = els->end[at];
      continue;
    }
    if (has_tagged_in(d, pre, "code") || found(CODE_SIGNS, t)) continue;
    return Finding{"a <pre> with text set in columns by spaces", clip(t, 1200)};
  }
  return std::nullopt;
}

}  // namespace checks::reading
