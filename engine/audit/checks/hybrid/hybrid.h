// Country codes for reports that join search data with hreflang regions.
//
// country2(t) turns a country as a search data source stores it (an ISO
// 3166-1 alpha-3 code such as "usa", or an English short name such as
// "germany" or "korea, republic of") into its ISO 3166-1 alpha-2 code in
// upper case ("US", "DE", "KR"), the form hreflang regions use. Letter case
// and surrounding white space do not matter, and a leading "the " or a
// trailing " (the)" is ignored. An unknown country, the empty text and
// "zzz" (the sources' "unknown region") give the empty text.
//
// Pure and thread-safe (the lookup table is built once).
#pragma once

#include <string>
#include <string_view>

namespace checks::hybrid {

std::string country2(std::string_view t);

}  // namespace checks::hybrid
