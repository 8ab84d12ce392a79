// Media that may carry a page's facts outside its text: the media items and
// the probes that hand them to the reader (key facts in media, media without
// a text equivalent) or count images without a usable alt text.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"

namespace checks::reading {

namespace {

bool inside_button(Node el) {
  for (Node p = el.parent(); p; p = p.parent())
    if (p.tag() == "button") return true;
  return false;
}

bool tiny_side(Node el, const char* side) {
  const std::string v = tx::strip(el.get(side).value_or(""));
  return v == "0" || v == "1";
}

// The first of the attributes that is present and not empty, or "".
std::string first_given(Node el, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (auto v = el.attr(n); v && !v->empty()) return std::string(*v);
  return {};
}

// The candidates' descriptions (first 6), then the page text.
std::string media_excerpt(const std::vector<std::string>& described, const Document& d) {
  return clip(tx::join(described, " | ") + "\nTEXT: " + head(*main_text(d), 1500));
}

// The width of an image as the digits of its attribute read in order
// ("4.5" is 45), 100 without any digit; only "is it over 40" matters, so a
// long digit run needs no number type.
bool wider_than_40(Node img) {
  const std::string w = ascii_digits(img.get("width").value_or(""));
  std::string digits;
  for (char ch : w)
    if (ch >= '0' && ch <= '9') digits += ch;
  if (digits.empty()) return true;
  const size_t nz = digits.find_first_not_of('0');
  if (nz == std::string::npos) return false;
  digits.erase(0, nz);
  return digits.size() > 2 || std::stoi(digits) > 40;
}

}  // namespace

bool pdf_address(std::string_view href) {
  if (!href.empty() && href.back() == '\n') href.remove_suffix(1);
  return href.size() >= 4 && tx::ascii_iequals(href.substr(href.size() - 4), ".pdf");
}

std::vector<Node> media_items(const Document& d) {
  // The elements of
  //   //img[re:test(@alt, '\b(table|...|menu)\b', 'i')] | //a[re:test(@href, '\.pdf$', 'i')] |
  //   //canvas | //iframe
  // read from the page's kept element list in one pass, once per page.
  static const Regex FACTS(R"(\b(table|price|prices|pricing|spec|specs|specification|chart|schedule|timetable|menu)\b)",
                           IGNORECASE);
  // Every match of FACTS holds one of these words.
  static const std::vector<std::string_view> FACT_WORDS = {"table", "pric", "spe", "chart", "schedule", "menu"};
  return base::per_document<std::vector<Node>>(d, "reading:media", [&] {
    std::vector<Node> out;
    const auto kept = elements(d);
    for (const Node& el : kept->all) {
      const auto tag = el.tag();
      bool item = tag == "canvas" || tag == "iframe";
      if (tag == "img") {
        const auto alt = el.attr("alt");
        item = alt && may_match(*alt, FACT_WORDS) && found(FACTS, *alt);
      } else if (tag == "a") {
        const auto href = el.attr("href");
        item = href && pdf_address(*href);
      }
      if (!item || in_chrome(el) || inside_button(el)) continue;
      if (tag == "iframe" &&
          (found(patterns().TRACKERS, el.get("src").value_or("")) || tiny_side(el, "width") || tiny_side(el, "height")))
        continue;
      out.push_back(el);
    }
    return out;
  });
}

Result p_info_media(base::Crawl&, const std::string&, const Document& d) {
  const auto items = media_items(d);
  if (items.empty()) return std::nullopt;
  std::vector<std::string> described;
  for (size_t i = 0; i < items.size() && i < 6; ++i)
    described.push_back("<" + std::string(items[i].tag()) + " " + first_given(items[i], {"alt", "href", "src"}) + ">");
  return Finding{std::to_string(items.size()) + " image, PDF, canvas or frame that may hold key facts",
                 media_excerpt(described, d)};
}

Result p_multimodal(base::Crawl&, const std::string&, const Document& d) {
  std::vector<Node> items = media_items(d);
  for (const Node& img : tagged_in(d, main_el(d), "img"))
    if (!img.has("alt") && !in_chrome(img) && wider_than_40(img)) items.push_back(img);
  for (const Node& v : tagged(d, "video"))
    if (!in_chrome(v)) items.push_back(v);
  if (items.empty()) return std::nullopt;
  std::vector<std::string> described;
  for (size_t i = 0; i < items.size() && i < 6; ++i)
    described.push_back("<" + std::string(items[i].tag()) + " alt=" + lit(items[i].get("alt")) +
                        " src=" + tx::literal(tx::cut(first_given(items[i], {"src", "href"}), 80)) + ">");
  return Finding{std::to_string(items.size()) + " image, video, PDF or frame (some with no alt attribute)",
                 media_excerpt(described, d)};
}

Result p_alt_missing(base::Crawl&, const std::string&, const Document& d) {
  static const Regex WEAK(R"((image|img|photo|picture|logo|\d+|[\w-]+\.(jpg|jpeg|png|gif|webp)))", IGNORECASE);
  size_t missing = 0, weak = 0;
  for (const Node& img : tagged(d, "img")) {
    bool hidden_by_noscript = false;
    for (Node p = img.parent(); p && !hidden_by_noscript; p = p.parent()) hidden_by_noscript = p.tag() == "noscript";
    if (hidden_by_noscript || (tiny_side(img, "width") && tiny_side(img, "height"))) continue;
    if (auto style = img.attr("style")) {
      std::string squeezed;
      for (const std::string& part : tx::split(*style)) squeezed += part;
      if (tx::lower(squeezed).find("display:none") != std::string::npos) continue;
    }
    const auto alt = img.attr("alt");
    if (!alt) {
      ++missing;
      continue;
    }
    const std::string t = tx::strip(*alt);
    if (core::regex::fullmatch_or_none(WEAK, t)) ++weak;
  }
  if (missing == 0 && weak == 0) return std::nullopt;
  return Finding{std::to_string(missing) + " image" + (missing == 1 ? "" : "s") + " with no alt attribute, " +
                     std::to_string(weak) +
                     " whose alt text is only a file name, a number or a word like 'image', 'photo' or 'logo'",
                 ""};
}

}  // namespace checks::reading
