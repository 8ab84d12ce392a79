// Page templates, URL groups and ticket file bases.
//
//   address_groups(urls)  every distinct URL (first occurrence order) with
//                         its group pattern: one pattern segment per path
//                         segment, either the segment itself, "*" or "{n}"
//                         (a number after "page"), judged position by
//                         position among URLs whose earlier patterns agree.
//   ticket_base(key)      the base name of a ticket's files ("<base>.md",
//                         "<base>.urls.txt") for a key "<check>|<target>":
//                         the same key always gives the same base; a base
//                         never holds a path separator or anything outside
//                         [A-Za-z0-9._-] (the check part is cleaned too, so
//                         a base always names a file inside the tickets
//                         folder); keys whose targets differ but clean to
//                         the same text differ in the hash suffix.
//
// Everything here is a pure function of its arguments: no state, no input
// or output; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekra_templates {

// The defaults of address_groups: a value stays literal when it is this
// common in its group and occurs under this many different parents.
inline constexpr double GROUP_SHARE = 0.05;
inline constexpr int GROUP_PARENTS = 5;

// URL -> group pattern, one entry per distinct URL in first-occurrence order.
using UrlGroups = std::vector<std::pair<std::string, std::string>>;

UrlGroups address_groups(const std::vector<std::string>& urls, double share = GROUP_SHARE,
                         int parents = GROUP_PARENTS);

std::string ticket_base(std::string_view key);

// The path of a URL as a standard URL splitter gives it: not decoded,
// without scheme, authority, query and fragment. A text that is no URL is
// taken as a path.
std::string url_path(std::string_view url);

// The lower-case hexadecimal SHA-1 of the bytes.
std::string sha1_hex(std::string_view bytes);

}  // namespace vekra_templates
