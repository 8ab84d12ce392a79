/*
 * Reduces a URL to its bare host, and a host to a name fit for a folder.
 */
#include "vekra_paths/sites.h"

#include "core/url.h"

namespace vekra_paths {

std::string site_host(std::string_view url) {
  std::string h = core::url::hostname(url);
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

std::string site_key(std::string_view host) {
  std::string key;
  // Works byte by byte, so both UTF-8 bytes of "ä" drop out.
  for (char ch : host)
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-') key += ch;
  if (key.find_first_not_of('.') == std::string::npos) return "";
  return key;
}

}  // namespace vekra_paths
