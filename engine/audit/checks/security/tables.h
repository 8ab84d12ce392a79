// The security group's own tables: the content types accepted per file
// extension and the compiled patterns, built once on first use and never
// changed.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"

namespace checks::security {

// File extension -> content-type fragments accepted for it, in table order.
struct CtypeRow {
  std::string_view ext;
  std::vector<std::string_view> fragments;
};
const std::vector<CtypeRow>& CTYPE();
// Extensions of image files (any image/ type passes for them).
bool image_ext(std::string_view ext);

// The eight referrer policy tokens.
bool is_policy(std::string_view token);
// The legacy meta referrer keyword's policy, or "" when t is none.
std::string_view legacy_policy(std::string_view t);

struct Tables {
  core::regex::Regex META_CSP;      // bytes: a meta http-equiv content security policy
  core::regex::Regex META_TAG;      // bytes: one meta start tag
  core::regex::Regex META_HTTP_EQUIV;  // bytes: the http-equiv test within one tag
  core::regex::Regex META_CONTENT;  // bytes: the content value within one tag (group 1)
  core::regex::Regex META_REFERRER; // text: a meta referrer's quoted content (group 1)
  core::regex::Regex SERVER_VERSION;
  core::regex::Regex MAX_AGE;       // group 1: the number
  core::regex::Regex TRUSTED_TYPES;
  core::regex::Regex FRAME_ANCESTORS;
  core::regex::Regex PINNED;        // a version-pinned address
  core::regex::Regex VARIES;        // services whose pinned addresses change under them
  core::regex::Regex WINDOW_OPEN;   // window.open('http...', ...): group 1 address, 2 the rest
  core::regex::Regex TYPED;         // content types of SE-007's page set
};
const Tables& tables();

}  // namespace checks::security
