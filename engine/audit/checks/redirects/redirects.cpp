#include "checks/redirects/redirects.h"

#include "core/text.h"

namespace checks::redirects {

std::string site_of(std::string_view host) {
  std::string h = core::text::lower(core::text::strip(host));
  // The port: after the closing bracket of an IPv6 literal, else after the
  // only colon (a bare IPv6 address has several and keeps them).
  if (!h.empty() && h.front() == '[') {
    if (auto close = h.find(']'); close != std::string::npos) h.resize(close + 1);
  } else if (auto colon = h.find(':'); colon != std::string::npos && h.find(':', colon + 1) == std::string::npos) {
    h.resize(colon);
  }
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (h.size() > 4 && h.compare(0, 4, "www.") == 0) h.erase(0, 4);
  return h;
}

}  // namespace checks::redirects
