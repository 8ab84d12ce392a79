// The page signals group's own tables: compiled patterns and word and
// element-name sets, built once on first use and never changed.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/regex.h"

namespace checks::page_signals {

struct Tables {
  core::regex::Regex LOREM;     // the two placeholder words (case-insensitive)
  core::regex::Regex LOREM_ON;  // the dummy text's typical continuation (case-insensitive)
  core::regex::Regex DECOR;     // decorative arrows, stars, ticks and pointers
  core::regex::Regex EMOJI;     // pictographic symbols in titles and descriptions
  core::regex::Regex WORD;      // one word character
  core::regex::Regex BANGS;     // runs of two or more exclamation marks
  core::regex::Regex PAST;      // a year 2000-2049 no digit, slash, point or hyphen touches
  core::regex::Regex ENDS;      // an end word and the date after it (group 1)
  core::regex::Regex PAST_EXEMPT;
  core::regex::Regex SEPT;      // "Sept" as a word of its own
  core::regex::Regex SEPT_LOWER;
  core::regex::Regex ORDINAL;   // st/nd/rd/th right after a digit, ending a word
  std::unordered_set<std::string> ENGLISH;
  std::unordered_set<std::string_view> LOREM_SKIP;
  std::unordered_set<std::string_view> LOREM_BLOCK;
};

const Tables& tables();

// The words (in lower case) one of which opens every match of ENDS.
extern const std::vector<std::string_view> END_WORDS;

// The month names the end-date pattern knows: the twelve full names, then
// the short forms ("sep" before "sept").
inline constexpr std::string_view MONTHS =
    "january|february|march|april|may|june|july|august|september|october|november|december|"
    "jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec";

}  // namespace checks::page_signals
