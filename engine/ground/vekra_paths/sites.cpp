#include "vekra_paths/sites.h"

#include "core/text.h"
#include "core/url.h"

namespace vekra_paths {

std::string site_host(std::string_view url) {
  std::string h = core::url::hostname(url);
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

std::string bare_host(std::string_view h) {
  std::string s = core::text::lower(core::text::strip(h));
  if (s.starts_with("http://")) s.erase(0, 7);
  else if (s.starts_with("https://")) s.erase(0, 8);
  if (s.starts_with("www.")) s.erase(0, 4);
  s = s.substr(0, s.find('/'));
  s = s.substr(0, s.find(':'));
  return s;
}

std::string site_key(std::string_view host) {
  // An international name in its ASCII form first, so that two hosts that
  // differ only in letters outside a-z never share a folder.
  const std::string ascii = core::url::host_to_ascii(host).value_or(std::string(host));
  std::string key;
  for (char ch : ascii)
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-') key += ch;
  if (key.find_first_not_of('.') == std::string::npos) return "";
  return key;
}

namespace {

// The characters a stored-work name keeps, at most 253 of them; "" for a
// name of nothing or dots alone.
std::string kept(std::string_view s) {
  std::string key;
  for (char ch : s)
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-') key += ch;
  if (key.size() > 253) key.resize(253);
  if (key.find_first_not_of('.') == std::string::npos) return "";
  return key;
}

}  // namespace

std::string view_key(std::string_view host) {
  std::string h = core::text::lower(host);
  for (char& ch : h)
    if (ch == ':') ch = '_';
  return kept(h);
}

std::string market_key(std::string_view host) {
  std::string h = core::text::lower(host);
  // A leading scheme: letters, digits, "+", "-" or "." after a letter, then "://".
  if (const auto at = h.find("://"); at != std::string::npos && at > 0 && h[0] >= 'a' && h[0] <= 'z' &&
                                     h.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") >= at)
    h.erase(0, at + 3);
  if (h.starts_with("www.")) h.erase(0, 4);
  h = h.substr(0, h.find('/'));
  h = h.substr(0, h.find(':'));
  return kept(site_key(h));
}

}  // namespace vekra_paths
