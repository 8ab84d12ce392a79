// Page chrome and the content root.
#include <algorithm>
#include <string>
#include <string_view>

#include "core/text.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_markdown/vekra_markdown.h"

namespace vekra_markdown {

namespace {

template <class Set>
bool member(const Set& set, std::string_view word) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

bool token_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool chrome_token(std::string_view t) {
  return member(vekra_crawl::MENU_TOKENS, t) || member(vekra_crawl::FOOTER_TOKENS, t) ||
         member(vekra_crawl::FILTER_TOKENS, t) || member(NOTICE_WORDS, t);
}

// Whether any match of the position-token pattern in the lower-cased text
// is a chrome token.
bool has_chrome_token(std::string_view low) {
  size_t i = 0;
  while (i < low.size()) {
    if (!token_char(low[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < low.size() && token_char(low[j])) ++j;
    if (chrome_token(low.substr(i, j - i))) return true;
    i = j;
  }
  return false;
}

// Lower case as a whole text: ASCII alone when the text is ASCII, else the
// Unicode rule (the Kelvin sign becomes "k", U+0130 "i" and a dot).
std::string lower(std::string_view s) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? core::text::ascii_lower(s) : core::text::lower(s);
}

}  // namespace

bool in_drop(std::string_view tag) { return member(DROP, tag); }
bool in_blocks(std::string_view tag) { return member(BLOCKS, tag); }

bool chrome(Node el) {
  if (!el || !el.is_element()) return false;
  const std::string_view tag = el.tag();
  if (tag.empty()) return false;
  if (in_drop(tag)) return true;
  if (auto role = el.attr("role"); role && !role->empty() && member(CHROME_ROLES, std::string_view(lower(*role))))
    return true;
  if (el.has("hidden")) return true;
  if (el.attr("aria-hidden") == std::optional<std::string_view>("true")) return true;
  std::string text(el.attr("class").value_or(""));
  text += ' ';
  text += el.attr("id").value_or("");
  return has_chrome_token(lower(text));
}

ContentRoot content_root(Node doc) {
  auto mains = doc.xpath("//main | //*[@role='main']");
  if (!mains.empty()) return {mains.front(), false};
  auto articles = doc.xpath("//article");
  if (articles.size() == 1) return {articles.front(), false};
  if (Node body = doc.find(".//body")) return {body, true};
  return {doc, true};
}

}  // namespace vekra_markdown
