// The dates a page shows and declares, and the probes of dated pages,
// undated articles and bylines. Dates are collected as written: nothing is
// parsed or compared here.
#include "checks/reading/probes.h"
#include "checks/reading/tables.h"

namespace checks::reading {

namespace {

// A JSON value as text: a text itself, a number in decimal, else its
// literal form.
std::string text_form(const Json& v) { return v.is_string() ? v.get<std::string>() : lit(v); }

std::vector<std::string> first(const std::vector<std::string>& v, size_t n) {
  return std::vector<std::string>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

std::string text_start(const Document& d) { return head(*main_text(d), 800); }

}  // namespace

std::vector<core::regex::Match> visible_dates(std::string_view t) {
  // Every match opens with a label of LABEL after no word character.
  static const core::regex::Openers OPEN([] {
    std::vector<std::string_view> labels;
    for (size_t i = 0; i < LABEL.size();) {
      const size_t bar = std::min(LABEL.find('|', i), LABEL.size());
      labels.push_back(LABEL.substr(i, bar - i));
      i = bar + 1;
    }
    return labels;
  }());
  std::vector<core::regex::Match> out;
  try {
    OPEN.each_match(patterns().VISIBLE_DATE, t, [&](core::regex::Match&& m) { out.push_back(std::move(m)); });
  } catch (const core::regex::LimitError&) {
    return {};
  }
  return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> dates_of(const Document& d) {
  std::vector<std::string> visible, structured;
  const auto kept_text = visible_text(d);
  const std::string& whole = *kept_text;
  for (const auto& m : visible_dates(whole)) visible.push_back(m.group(1) + " " + m.group(2));
  size_t times = 0;
  for (const Node& t : tagged(d, "time")) {
    if (times == 4) break;
    if (!t.has("datetime")) continue;
    const std::string shown = base::text(t);
    if (tx::strip(shown).empty()) continue;
    visible.push_back("<time datetime=" + tx::literal(*t.get("datetime")) + "> " + tx::cut(shown, 40));
    ++times;
  }
  const auto j = jsonld(d);
  for (const Json* o : j->objects)
    for (const char* key : {"datePublished", "dateModified"}) {
      auto it = o->find(key);
      if (it != o->end() && truthy(*it)) structured.push_back(std::string(key) + " " + tx::cut(text_form(*it), 10));
    }
  return {visible, structured};
}

Result p_dates(base::Crawl&, const std::string&, const Document& d) {
  // The dated-article probe asks this one first: the page's dates are
  // searched for once.
  return base::per_document<Result>(d, "reading:dates", [&]() -> Result {
    const auto [visible, structured] = dates_of(d);
    if (visible.empty() && structured.empty()) return std::nullopt;
    auto two = [](const std::vector<std::string>& v) {
      return v.empty() ? std::string("none") : tx::join(first(v, 2), ", ");
    };
    return Finding{"dates on the page: visible " + two(visible) + "; structured " + two(structured),
                   clip("VISIBLE DATES (with their label): " + lit(first(visible, 4)) +
                        "\nSTRUCTURED DATA DATES: " + lit(first(structured, 4)) + "\nTEXT START: " + text_start(d))};
  });
}

Result p_dated_article(base::Crawl& c, const std::string& u, const Document& d) {
  if (auto r = p_dates(c, u, d)) return r;
  if (!is_article(d)) return std::nullopt;
  return Finding{"an article with no labelled visible date (the rule knows date labels in English, French, German, "
                 "Spanish, Italian, Dutch, Portuguese, Chinese and Japanese, and <time> elements) and no structured "
                 "data date",
                 clip("VISIBLE DATES FOUND BY THE RULE: none (it may have missed a date in another wording: look at "
                      "TEXT START)\nSTRUCTURED DATA DATES: []\nTEXT START: " +
                      text_start(d))};
}

Result p_byline(base::Crawl&, const std::string&, const Document& d) {
  if (!is_article(d)) return std::nullopt;
  // //*[@rel='author'] | //*[contains(@class,'author') or contains(@class,'byline')], read from the
  // page's kept element list; only the first three are shown, and whether there is one.
  std::vector<Node> els;
  const auto kept = elements(d);
  for (const Node& el : kept->all) {
    const auto cls = el.attr("class");
    if (el.attr("rel") == "author" ||
        (cls && (cls->find("author") != std::string_view::npos || cls->find("byline") != std::string_view::npos))) {
      els.push_back(el);
      if (els.size() == 3) break;
    }
  }
  Json authors = Json::array();
  const auto j = jsonld(d);
  for (const Json* o : j->objects) {
    if (authors.size() == 2) break;
    auto it = o->find("author");
    if (it != o->end() && truthy(*it)) authors.push_back(*it);
  }
  std::vector<std::string> texts, links;
  for (size_t i = 0; i < els.size() && i < 3; ++i) {
    texts.push_back(tx::cut(base::text(els[i]), 80));
    links.push_back(lit(els[i].get("href")));
  }
  return Finding{std::string("an article ") + (els.empty() ? "with no byline" : "with a byline"),
                 clip("BYLINE: " + lit(texts) + " LINKS: [" + tx::join(links, ", ") + "]" +
                      "\nAUTHOR IN STRUCTURED DATA: " + tx::cut(core::json::dumps(authors), 300) +
                      "\nTEXT START: " + text_start(d))};
}

}  // namespace checks::reading
