// The cited-URL cleaner: a URL without its utm_ tracking parameters.
#include <optional>

#include "core/text.h"
#include "core/url.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace {

// One name or value of a form query: a space as "+", every other byte but
// letters, digits and "_.-~" as %XX.
std::string form_part(std::string_view s) {
  std::string out = core::text::percent_encode(s, " ");
  for (char& ch : out)
    if (ch == ' ') ch = '+';
  return out;
}

}  // namespace

std::string clean(std::string_view u) {
  std::optional<core::url::Parts> parts = core::url::split(u);
  // An unmatched bracket in the network location: such a URL has no host,
  // so it is no page of the site; it stays as it came.
  if (!parts) return std::string(u);
  std::string query;
  if (parts->query) {
    for (const auto& [name, value] : core::url::form_pairs(*parts->query, true)) {
      if (core::text::lower(name).starts_with("utm_")) continue;
      if (!query.empty()) query += '&';
      query += form_part(name) + "=" + form_part(value);
    }
  }
  std::string out;
  if (!parts->scheme.empty()) out += core::text::ascii_lower(parts->scheme) + ":";
  const std::string netloc = core::url::netloc(*parts);
  if (!netloc.empty()) out += "//" + netloc;
  out += parts->path;
  if (!query.empty()) out += "?" + query;
  if (parts->fragment && !parts->fragment->empty()) out += "#" + *parts->fragment;
  return out;
}

}  // namespace vekra_sources
