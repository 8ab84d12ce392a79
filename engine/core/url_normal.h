// The normal form of a crawled URL: the form every table of a crawl stores
// its page addresses in. Pure and thread-safe; never throws for text input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::url {

// The normal form of `url` (resolved against `base` when `base` is not
// empty), or nullopt when it is no http(s) address with a valid host and
// port. Scheme and host in lower case (IDN hosts as punycode, one trailing dot
// dropped, IPv6 in brackets), default port dropped, the path re-encoded
// (upper-case escapes; "%2F" and "%25" stay encoded), the query kept with
// only non-ASCII, blanks and controls encoded, the fragment dropped.
std::optional<std::string> normalize(std::string_view url, std::string_view base = {});
// normalize() worked out the long way for every text: split, resolve, join
// and split again, each part rewritten. normalize() answers most links
// without it and gives what it gives for every text.
std::optional<std::string> normalize_longhand(std::string_view url, std::string_view base = {});

}  // namespace core::url
