// Probes of answer shapes: question headings, texts full of figures,
// definition pages and comparison pages.
#include "checks/reading/probes.h"

namespace checks::reading {

namespace {

// The text nodes inside h1 elements, joined with one blank each.
std::string h1_texts(const Document& d) { return h1_text(d); }

}  // namespace

Result p_question_heads(base::Crawl&, const std::string&, const Document& d) {
  std::vector<std::string> items;
  size_t n = 0;
  const auto secs = sections(d);
  for (const auto& [title, body] : *secs) {
    if (!found(patterns().QUESTION, title)) continue;
    if (++n <= 6) items.push_back("Q: " + title + "\nA: " + tx::cut(body, 400));
  }
  if (n == 0) return std::nullopt;
  return Finding{counted(n, "heading") + " that ask a question", clip(tx::join(items, "\n"))};
}

namespace {

// Whether a figure may begin at the ASCII digit at q: after its first
// digits each form goes on with '%', '.', ',' or "percent", or with white
// space and then '%' or one of the words (percent, thousand, million,
// billion); a fewer-digit start is followed by a digit, which none allows.
// A byte outside ASCII there may be a digit or white space of another
// script (or a letter that folds to one of the words' letters): the pattern
// is tried. Any control byte counts as white space here.
bool figure_may_follow(std::string_view s, size_t q) {
  size_t j = q;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (j >= s.size()) return false;
  auto b = static_cast<unsigned char>(s[j]);
  if (b >= 0x80 || b == '%' || b == '.' || b == ',' || b == 'p' || b == 'P') return true;
  if (b > ' ') return false;
  if (++j >= s.size()) return false;
  b = static_cast<unsigned char>(s[j]);
  if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
  return b >= 0x80 || b == '%' || b == 'p' || b == 't' || b == 'm' || b == 'b';
}

const Regex& figures() {
  static const Regex FIGURES(
      R"(\b\d+(?:[.,]\d+)?\s?(?:%|percent\b)|\b\d{1,3}(?:,\d{3})+\b|\b\d+(?:\.\d+)?\s(?:thousand|million|billion)\b|\b\d+\.\d+\b)",
      IGNORECASE);
  return FIGURES;
}

}  // namespace

size_t count_figures(std::string_view s) { return count_digit_led(figures(), s, figure_may_follow); }

Result p_numbers(base::Crawl&, const std::string&, const Document& d) {
  const auto kept_text = main_text(d);
  const std::string& t = *kept_text;
  // Every figure starts with a digit after a word boundary.
  const size_t n = count_figures(t);
  if (n < 3) return std::nullopt;
  std::set<std::string> hrefs;
  for (const Node& a : tagged_in(d, main_el(d), "a"))
    if (a.has("href") && !in_chrome(a)) hrefs.insert(*a.get("href"));
  std::vector<std::string> first(hrefs.begin(), hrefs.end());
  if (first.size() > 20) first.resize(20);
  return Finding{std::to_string(n) + " figures in the text",
                 clip("LINKS IN THE MAIN TEXT: " + tx::join(first, " ") + "\nTEXT: " + t)};
}

Result p_definition(base::Crawl& c, const std::string& u, const Document& d) {
  static const Regex WHAT(R"(\bwhat (is|are)\b)", IGNORECASE);
  static const Regex GLOSSARY(R"(/(glossary|lexicon|definition|what-is))", IGNORECASE);
  const std::string h = h1_texts(d) + " " + stored_title(c, u);
  if (!found(WHAT, h) && !found(GLOSSARY, u)) return std::nullopt;
  return Finding{"a 'what is' or glossary page", clip(*main_text(d))};
}

Result p_comparison(base::Crawl& c, const std::string& u, const Document& d) {
  static const Regex COMPARE(R"(\b(vs\.?|versus|compared?|comparison|alternatives?)\b)", IGNORECASE);
  const std::string h = stored_title(c, u) + " " + h1_texts(d);
  if (!found(COMPARE, h)) return std::nullopt;
  const bool table = !tagged(d, "table").empty();
  return Finding{std::string("a comparison page") + (table ? "" : " with no HTML table"),
                 clip(std::string("HTML TABLE ON THE PAGE: ") + (table ? "yes" : "no") + "\nTEXT: " + *main_text(d))};
}

}  // namespace checks::reading
