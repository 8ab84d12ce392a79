// The page signals check group: 44 rules over each HTML page's title, meta
// description, headings, image alt texts, body text, social cards and dates.
//
// The runner reads group() (EXPECT, SEVERITY and run). The text measures
// below are pure functions; flesch and unspaced are also read by the
// reading checks. Text is UTF-8 and every length, cut and count is in code
// points.
//
// Thread-safety: the tables are immutable once built (on first use, thread-
// safe); the measures may be called from any thread, each document being
// used by one thread at a time. run() is called on the runner's main thread;
// the page tests it registers run on the page-pass workers and share one set
// of facts per page through the page's view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"

namespace checks::page_signals {

// The rule table: identifier -> key phrase of the rule's library title, in
// registration order of the rule list (44 rows).
const std::vector<base::RuleText>& EXPECT();
// The rules whose severity is "review" (10 rows); the others take the
// runner's default.
const std::vector<base::RuleText>& SEVERITY();
// What the runner loads: EXPECT, SEVERITY and run.
const base::GroupDef& group();

// The group's rule results for one crawl: every identifier of EXPECT, in
// registration order; ON-042, ON-045 and ON-046 share the result objects of
// ON-039, ON-040 and ON-041.
base::GroupResults run(base::Crawl& c);
// The same, with the date rules judging against `today` (year, month, day)
// instead of the local clock's date.
struct Today {
  int year, month, day;
};
base::GroupResults run_on(base::Crawl& c, Today today);

// Source texts (needs) of the rules that count words.
inline constexpr std::string_view UNSPACED_NOTE =
    " (text written without spaces between words, such as Chinese or Thai, is not counted)";
inline constexpr std::string_view SEEN_NEED = "raw HTML, or the rendered HTML when the crawl rendered the page";
// Words of main text from which a page counts as long (ON-008).
inline constexpr size_t LONG_PAGE = 1000;

// ---- text measures ----

// The running text of the body (the root when there is no body), cut into
// blocks at block elements; blanks normalised, empty blocks dropped.
std::vector<std::string> text_blocks(const base::Document& d);
// The first placeholder use of "lorem ipsum": up to 80 characters of its
// block from the match on, with "..." when the block goes on; "" for none.
std::string lorem_placeholder(const base::Document& d);
// An estimate of the syllables of one English word; at least 1.
int syllables(std::string_view w);
// The Flesch reading ease of a text; none below 50 words. Unrounded.
std::optional<double> flesch(std::string_view t);
// Whether at least 15% of the words of the first 20,000 characters are
// common English words.
bool english_text(std::string_view t);
// Whether more than 30% of the letters of the first 5,000 characters are of
// scripts written without spaces between words (Thai, Lao, Myanmar, Khmer,
// kana, CJK ideographs; not Hangul).
bool unspaced(std::string_view t);
// Whether one character is of those scripts.
bool unspaced_char(char32_t c);
// flesch(main_text(d)) and unspaced(visible_text(d)): made once per document
// of the page pass (as the check base's page texts are), so the page signals
// and reading rules share one count of the words, syllables and scripts.
std::optional<double> main_flesch(const base::Document& d);
bool visible_unspaced(const base::Document& d);

}  // namespace checks::page_signals
