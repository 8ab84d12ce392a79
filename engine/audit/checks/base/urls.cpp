#include "checks/base/urls.h"

#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"

namespace checks::base {

std::string normalize(std::string_view url, std::string_view base) {
  // Several groups resolve the same links of a page against the same base
  // (the page's address): each thread keeps the answers for the last base
  // it was given, up to KEPT links (those past it are resolved each time),
  // forgotten when the base changes.
  constexpr size_t KEPT = 1024;
  struct Memo {
    std::string base;
    bool any = false;  // whether base was set (an empty base is a base too)
    std::unordered_map<std::string, std::string, core::text::StringHash, std::equal_to<>> got;
  };
  thread_local Memo m;
  if (!m.any || m.base != base) {
    m.base.assign(base);
    m.any = true;
    m.got.clear();
  }
  if (const auto it = m.got.find(url); it != m.got.end()) return it->second;
  std::string out = vekra_crawl::normalize(url, base).value_or("");
  if (m.got.size() < KEPT) m.got.emplace(url, out);
  return out;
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
