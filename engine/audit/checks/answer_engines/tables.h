// The answer-engine group's own tables: compiled patterns and word sets,
// built once on first use and never changed.
#pragma once

#include <string_view>
#include <unordered_set>

#include "core/regex.h"

namespace checks::answer_engines {

struct Tables {
  core::regex::Regex PHONE;      // a phone-like run: digits with spaces, brackets, dots, hyphens
  core::regex::Regex NON_DIGIT;
  core::regex::Regex MAIL;       // an e-mail address in lower-cased text
  core::regex::Regex SENTENCE;   // a cut between sentences, or a line feed
  core::regex::Regex WORD4;      // four or more letters or digits
  // Short words left out of the answers' words (35).
  std::unordered_set<std::string_view> STOP;
  // Common words never reported as missing subtopics (168).
  std::unordered_set<std::string_view> COMMON;
};

const Tables& tables();

}  // namespace checks::answer_engines
