// What the probe files share: the group's header and the count-led finding.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "checks/reading/reading.h"
#include "core/text.h"
#include "vekra_library/data.h"

namespace checks::reading {

namespace tx = core::text;
using base::xpath;
using core::regex::IGNORECASE;
using core::regex::Regex;

// Whether a JSON value counts as given (not null, false, zero or empty).
using vekra_library::truthy;

// The number in decimal, a blank and the noun, with an s from 2 on.
inline std::string counted(size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n >= 2 ? "s" : "");
}

// The text with every decimal digit of any script written as its ASCII
// digit (patterns' \d takes them all); other characters stay.
std::string ascii_digits(std::string_view s);

// The stored title of the page; throws when the crawl has no record of it.
inline std::string stored_title(base::Crawl& c, const std::string& u) { return c.resp_at(u).title; }

}  // namespace checks::reading
