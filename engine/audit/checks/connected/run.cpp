// run(): home, key pages, then the Search Console, Analytics 4 and Bing
// sections in this order, each of which reads its own source status.
#include <algorithm>

#include "checks/connected/run.h"
#include "core/json_text.h"
#include "core/text.h"

namespace checks::connected {

// Linear search by id: a later put for the same rule overwrites the value but keeps the rule's
// place in R, so the order of the results is the order in which ids were first stored. The id is
// copied into a string on insert, so the caller's view need not outlive the call.
void Run::put(std::string_view id, base::ResultValue r) {
  for (auto& [k, v] : R)
    if (k == id) {
      v = std::move(r);
      return;
    }
  R.emplace_back(std::string(id), std::move(r));
}

// The returned view points into the map's own key or value. Nodes of an unordered_map stay where
// they are when it rehashes, so earlier views survive later calls; erasing entries or changing to
// a container that moves its elements would leave them dangling.
std::string_view Run::norm(std::string_view url) {
  auto it = norms_.find(url);
  if (it == norms_.end()) {
    std::string n = norm_or(url);
    it = norms_.emplace(std::string(url), n == url ? std::string() : std::move(n)).first;
  }
  return it->second.empty() ? std::string_view(it->first) : std::string_view(it->second);
}

void Run::fill(const std::vector<std::string_view>& ids, int64_t nc, const std::string& needs) {
  for (std::string_view id : ids) put(id, CheckResult{{}, 0, nc, needs});
}

std::string norm_or(std::string_view url) {
  std::string n = base::normalize(url);
  return n.empty() ? std::string(url) : n;
}

std::optional<std::string> text_of(const Json& o, std::string_view name) {
  const Json& v = core::json::member(o, name);
  if (v.is_null()) return std::nullopt;
  return core::json::text_form(v);
}

// The result is a reference into o or to the shared static empty list, so o must outlive it; do
// not pass a temporary.
const Json& list_of(const Json& o, std::string_view name) {
  static const Json empty = Json::array();
  const Json* v = core::json::find_member(o, name);
  return v && v->is_array() ? *v : empty;
}

// Empty pieces are dropped and duplicates collapse in the set, so "a,,b,a" gives a and b, and an
// absent setting gives an empty set.
std::set<std::string> names_of(base::Crawl& c, const std::string& key) {
  std::set<std::string> out;
  for (auto& p : core::text::split(c.setting(key).value_or(""), ","))
    if (!p.empty()) out.insert(p);
  return out;
}

bool setting_set(base::Crawl& c, const std::string& key) { return !c.setting(key).value_or("").empty(); }

base::GroupResults run(base::Crawl& c) {
  Run r(c);
  std::string home = base::normalize(c.start());
  r.home = home.empty() ? c.start() : home;
  r.html_or_1 = c.html().empty() ? 1 : static_cast<int64_t>(c.html().size());

  std::vector<std::pair<int64_t, const std::string*>> by_links;
  by_links.reserve(c.indexable().size());
  for (const auto& u : c.indexable()) by_links.emplace_back(c.inlinks(u), &u);
  const size_t n = std::min(by_links.size(), static_cast<size_t>(KEY_PAGES));
  // Only the first n entries need to be in order. Equal inlink counts are ordered by URL, so the
  // choice of key pages does not depend on the order of indexable().
  std::partial_sort(by_links.begin(), by_links.begin() + static_cast<long>(n), by_links.end(),
                    [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : *a.second < *b.second; });
  for (size_t i = 0; i < n; ++i) r.key_pages.push_back(*by_links[i].second);

  search_console(r);
  analytics(r);
  bing(r);
  return std::move(r.R);
}

}  // namespace checks::connected
