// The reading group's text patterns and word lists, compiled once on first
// use (Python's pattern syntax over PCRE2 with Unicode classes; the ones
// marked case-insensitive use Unicode case folding) and never changed.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"

namespace checks::reading {

// The plain texts the visible-date pattern is built from.
extern const std::string_view MONTH;
extern const std::string_view LABEL;
extern const std::string DATE;

struct Patterns {
  core::regex::Regex HYPE;          // marketing superlatives; group 1 the phrase (ci)
  core::regex::Regex ACRONYM;       // two to six ASCII capitals, optional s
  core::regex::Regex QUESTION;      // a text ending in a question mark
  core::regex::Regex STEPS;         // a paragraph numbered by hand (ci)
  core::regex::Regex LEGAL;         // words of legal and policy pages (ci)
  core::regex::Regex AFFILIATE;     // signs of an affiliate link in a URL (ci)
  core::regex::Regex CLOAK;         // a link-cloaking path (ci)
  core::regex::Regex VISUAL;        // visual analytics scripts (ci)
  core::regex::Regex PAYWALL;       // paywall wording; group 1 the phrase (ci)
  core::regex::Regex VISIBLE_DATE;  // a date label (group 1) and its date (group 2) (ci)
  core::regex::Regex TRACKERS;      // tracking and tag scripts (ci)
  core::regex::Regex VERSION;       // a year (group 1) or a version number (group 2) (ci)
  core::regex::Regex AI_MARK;       // marks of generated images (ci)
  core::regex::Regex AI_WORDS;      // words that mention AI; group 1 the word (ci)
  core::regex::Regex DATED;         // an ISO date: year, month, day in groups 1-3
};
const Patterns& patterns();

// Words one of which every match of a case-insensitive pattern holds, in
// ASCII lower case: a text holding none of them in any case cannot match
// (may_match, probes.h, tests that before the pattern runs).
extern const std::vector<std::string_view> HYPE_WORDS;     // HYPE
extern const std::vector<std::string_view> PAYWALL_WORDS;  // PAYWALL
extern const std::vector<std::string_view> VISUAL_WORDS;   // VISUAL
// The same for the AI probe's sign in the text (a pattern of its own).
extern const std::vector<std::string_view> AI_SIGN_WORDS;
extern const std::vector<std::string_view> AI_MARK_WORDS;  // AI_MARK

// The pattern texts, as compiled above (name, text, case-insensitive).
struct PatternText {
  std::string_view name;
  std::string text;
  bool ignore_case;
};
const std::vector<PatternText>& pattern_texts();

using WordSet = std::set<std::string, std::less<>>;
// Acronyms every reader knows.
const WordSet& COMMON();
// Words set in capitals for emphasis or as interface labels.
const WordSet& SHOUTED();
// Structured data types that make a page an article.
const WordSet& ARTICLE_TYPES();
// Names that stand for Bing among the AI training tokens (lower case).
const WordSet& BING_TOKENS();

using TextMap = std::vector<std::pair<std::string_view, std::string_view>>;
// Accessibility-engine rules that are not WCAG A or AA, with the reason.
extern const TextMap NOT_AA;
// Robots directives only Bing honours, with the note for a finding.
extern const TextMap BING_ONLY;

}  // namespace checks::reading
