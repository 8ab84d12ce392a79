/*
 * Builds the patterns, word sets and per-rule texts that the page signals rules look up. The
 * tables are function-local statics, made on the first call and then handed out by const
 * reference, so callers share one copy and pay for compiling the patterns once. END_WORDS stands
 * apart as a namespace-level list and has to agree with the end-date pattern assembled here from
 * MONTHS. The rule texts are keyed by the same identifiers that the run registers.
 */
#include "checks/page_signals/tables.h"

#include "checks/page_signals/page_signals.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

// Group 1 is the date, in one of three forms: month first, day first, or year-month-day in digits.
// In "Offer ends: March 3, 2025" the opening takes "Offer ends", the separator takes ": " and
// group 1 is "March 3, 2025".
std::string ends_pattern() {
  // Each alternative opens with one of END_WORDS.
  std::string p =
      R"(\b(?:ends?|ending|expires?|valid (?:until|through|thru|till)|offer (?:ends|valid)|until|through|)"
      R"(deadline|register by|apply by|last day)\s*:?\s*((?:)";
  // MONTHS goes inside a non-capturing group, so the date stays group 1. Although "sep" comes
  // before "sept", "Sept 5" still matches: after "sep" the pattern needs a point or white space,
  // fails on the "t" and goes back to try "sept".
  p += MONTHS;
  p += R"()\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+20\d\d|\d{1,2}(?:st|nd|rd|th)?\s+(?:)";
  p += MONTHS;
  // Digits are matched by shape, not by range, so 2025-13-40 fits too; a match is not yet a valid
  // date.
  p += R"()\.?\s+20\d\d|20\d\d-\d\d-\d\d))";
  return p;
}

}  // namespace

// These are openings, not whole phrases: "end" stands for end, ends and ending, "valid" for "valid
// until" and its variants. An alternative added to ends_pattern needs its opening here as well.
const std::vector<std::string_view> END_WORDS = {"end",     "expire",   "valid",       "offer",    "until",
                                                 "through", "deadline", "register by", "apply by", "last day"};

namespace {

// A set of std::string owns its words, while a set of string_view points into `words`, which must
// then be a literal or otherwise outlive the set.
template <class Set>
Set word_set(std::string_view words) {
  Set s;
  size_t i = 0;
  while (i < words.size()) {
    size_t j = words.find(' ', i);
    // The last word has no blank after it, so it ends at the end of the text; i then becomes size
    // + 1 and the loop stops.
    if (j == std::string_view::npos) j = words.size();
    // Skips the empty piece between two adjacent blanks. A repeated word is simply not added
    // again.
    if (j > i) s.emplace(words.substr(i, j - i));
    i = j + 1;
  }
  return s;
}

}  // namespace

const Tables& tables() {
  // The values are matched to the members of Tables by position. Most are of the same type, so two
  // swapped patterns would still compile; keep this order and the struct's in step.
  static const Tables t{
      Regex(R"(lorem\s+ipsum)", IGNORECASE),
      Regex(R"(\W*(?:dolor|sit|amet|consectetur|adipiscing|elit)\b|\s+is\s+simply\s+dummy\b)", IGNORECASE),
      Regex(R"([\u2190\u2192\u2194\u2196-\u21FF\u27A1\u2794\u279C\u27A4\u2B05-\u2B07\u2605\u2606\u2714)"
            R"(\u2713\u2705\u274C\u2716\u25BA\u25B6\u2023\u261B\u261E\U0001F449\U0001F448])"),
      Regex(R"([\U0001F000-\U0001FAFF\u2600-\u27BF\u2B00-\u2BFF\uFE0F\u2190-\u21FF\u2700-\u27BF)"
            R"(\u2300-\u23FF\u25A0-\u25FF])"),
      Regex(R"(\w)"),
      Regex(R"(!{2,})"),
      Regex(R"((?<![\d/.-])(20[0-4]\d)(?![\d/.-]))"),
      Regex(ends_pattern(), IGNORECASE),
      Regex(R"(\b(19|20)\d\d\s*[-\u2013\u2014]\s*(19|20)\d\d\b|\bsince\s+20\d\d|\bfounded|\bhistory|)"
            R"(\barchive|\bin\s+review\b|\bwrapped\b|\brecap\b)",
            IGNORECASE),
      Regex(R"(\bSept(?![^\W\d_]))"),
      Regex(R"(\bsept(?![^\W\d_]))"),
      Regex(R"((?<=\d)(?:st|nd|rd|th)\b)", IGNORECASE),
      word_set<std::unordered_set<std::string>>(
          "the of and to a in is that for it with as on was be by this are or from at an not have you "
          "which but can we your"),
      word_set<std::unordered_set<std::string_view>>("script style noscript template svg"),
      word_set<std::unordered_set<std::string_view>>(
          "address article aside blockquote body br button caption dd details dialog div dl dt fieldset "
          "figcaption figure footer form h1 h2 h3 h4 h5 h6 header hr label legend li main nav ol option p "
          "pre section summary table tbody td tfoot th thead tr ul a"),
  };
  return t;
}

const std::vector<base::RuleText>& EXPECT() {
  // Holds an entry for every identifier that rules() registers, including those that share another
  // rule's result. The limits quoted must follow the code: "over 60" goes with a range starting at
  // 61, "under 70" with one ending at 69.
  static const std::vector<base::RuleText> t = {
      {"ON-036", "missing"},
      {"ON-035", "empty"},
      {"ON-037", "over 60"},
      {"ON-038", "under 30"},
      {"ON-027", "Multiple title"},
      {"ON-018", "missing"},
      {"ON-017", "empty"},
      {"ON-019", "over 155"},
      {"ON-020", "under 70"},
      {"ON-025", "Multiple meta"},
      {"ON-004", "missing"},
      {"ON-003", "empty"},
      {"ON-001", "Long <h1>"},
      {"ON-002", "very short"},
      {"ON-024", "Multiple <h1>"},
      {"ON-014", "missing alt"},
      {"ON-005", "Long <h2>"},
      {"ON-007", "<h2> tag is empty"},
      {"ON-008", "no <h2>"},
      {"ON-012", "missing or empty"},
      {"ON-013", "over 100"},
      {"ON-016", "Low Content"},
      {"ON-031", "Difficult"},
      {"ON-032", "Very Difficult"},
      {"ON-034", "are the same"},
      {"ON-039", "Lorem Ipsum"},
      {"ON-042", "Lorem Ipsum"},
      {"ON-040", "outside of head"},
      {"ON-041", "outside of head"},
      {"ON-045", "Outside <head>"},
      {"ON-046", "Outside <head>"},
      {"ON-043", "Alt Text in h1"},
      {"ON-048", "Open Graph"},
      {"ON-049", "text-to-HTML"},
      {"ON-050", "twitter:card"},
      {"ON-051", "Emoji"},
      {"ON-052", "cut off"},
      {"ON-053", "X Card"},
      {"ON-054", "repeats the H1"},
      {"CO-037", "Very long page"},
      {"CO-042", "plain punctuation"},
      {"ON-055", "og:url"},
      {"ON-056", "past year"},
      {"ON-057", "ended"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  // Lists just the rules marked "review" or "optional"; the other identifiers have no entry.
  static const std::vector<base::RuleText> t = {
      {"CO-037", "review"}, {"CO-042", "review"}, {"ON-008", "review"},   {"ON-043", "review"},
      {"ON-049", "review"}, {"ON-051", "review"}, {"ON-004", "review"},   {"ON-048", "review"},
      {"ON-056", "review"}, {"ON-057", "review"}, {"ON-050", "optional"}, {"ON-053", "optional"},
  };
  return t;
}

}  // namespace checks::page_signals
