#include "checks/base/urls.h"

#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"

namespace checks::base {

std::string normalize(std::string_view url, std::string_view base) {
  return vekra_crawl::normalize(url, base).value_or("");
}

bool is_https(std::string_view url) {
  auto p = core::url::split(url);
  return p && core::text::lower(p->scheme) == "https";
}

std::string path_of(std::string_view url) {
  auto p = core::url::split(url);
  if (!p || p->path.empty()) return "/";
  return p->path;
}

std::optional<long long> page_number(std::string_view url) {
  static const core::regex::Regex re(PAGINATED, core::regex::IGNORECASE);
  static const core::regex::Regex digits(R"(\d+)");
  auto m = re.search(url);
  if (!m) return std::nullopt;
  auto whole = m->view(0);
  auto d = digits.search(whole);
  if (!d) return std::nullopt;
  try {
    return std::stoll(d->group(0));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace checks::base
