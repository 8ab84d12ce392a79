// URL helpers of the check base. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace checks::base {

// The crawl's normal form of url (resolved against base when given): the
// form of the stored keys; "" when it is no web address. Each thread keeps
// the answers of its last base (at most 1,024 links).
std::string normalize(std::string_view url, std::string_view base = {});
bool is_https(std::string_view url);
// The raw path, not decoded; "/" when empty.
std::string path_of(std::string_view url);
// The pattern of paginated URLs (case-insensitive).
inline constexpr std::string_view PAGINATED =
    R"([?&](page|paged|pg|p|pagenum|page_no)=\d+(&|$)|/page/\d+/?(\?|$))";
// The page number of a paginated URL, or none.
std::optional<long long> page_number(std::string_view url);

}  // namespace checks::base
