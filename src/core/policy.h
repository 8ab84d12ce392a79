// What pages may do: the content-security policy sent with every page, the
// opener's scopes and where calls may come from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The policy header: scripts only from the origin and the given script
// hashes ('sha256-...'), the maker's host (may be empty) only for connect
// and media.
std::string content_policy(const std::vector<std::string>& script_hashes, std::string_view maker_host);

// Addresses the opener hands to the system: http, https, mailto and tel.
bool opener_url_allowed(std::string_view url);
// Paths the opener may open or reveal: at any depth inside one of the
// folders (after resolving "..", "." and symbolic links). file: URLs and
// relative paths are refused.
bool opener_path_allowed(const std::string& path, const std::vector<std::string>& folders);

// The origin every page is served from; calls are taken only from it.
inline constexpr std::string_view ORIGIN = "vekra://app";
bool from_app_origin(std::string_view uri);

}  // namespace shell
