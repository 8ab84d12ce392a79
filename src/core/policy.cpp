/*
 * Builds the content-security header and answers three yes-or-no checks: which addresses and paths
 * may be opened, and whether a call comes from the app's origin. The functions share no state and
 * can be called in any order. Only the path check reads the file system, to resolve links before
 * comparing.
 */
#include "src/core/policy.h"

#include <filesystem>

#include "core/text.h"

namespace shell {

namespace fs = std::filesystem;

std::string content_policy(const std::vector<std::string>& script_hashes, std::string_view maker_host) {
  std::string s = "default-src 'self'; script-src 'self'";
  for (const auto& h : script_hashes) s += " " + h;
  s += "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:";
  std::string extra = maker_host.empty() ? std::string() : " " + std::string(maker_host);
  s += "; connect-src 'self'" + extra + "; media-src 'self'" + extra;
  s += "; object-src 'none'; base-uri 'none'; form-action 'none'";
  return s;
}

bool opener_url_allowed(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = core::text::ascii_lower(url.substr(0, colon));
  if (scheme == "mailto" || scheme == "tel") return true;
  // Web addresses need the two slashes, so http:page is refused; mailto and tel have returned
  // above without them.
  return (scheme == "http" || scheme == "https") && url.substr(colon + 1).starts_with("//");
}

bool opener_path_allowed(const std::string& path, const std::vector<std::string>& folders) {
  if (path.empty() || core::text::ascii_lower(path).starts_with("file:")) return false;
  fs::path p(path);
  if (!p.is_absolute()) return false;
  std::error_code ec;
  fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return false;
  for (const auto& f : folders) {
    if (f.empty()) continue;
    fs::path base = fs::weakly_canonical(fs::path(f), ec);
    if (ec) continue;
    // A trailing slash leaves an empty last component, which would keep paths inside the folder
    // from matching.
    if (base.filename().empty()) base = base.parent_path();
    // Compares whole components: /data/run covers itself and /data/run/a, but not /data/run2.
    auto [b, r] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    if (b == base.end()) return true;
  }
  return false;
}

bool from_app_origin(std::string_view uri) {
  if (!uri.starts_with(ORIGIN)) return false;
  std::string_view rest = uri.substr(ORIGIN.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

}  // namespace shell
