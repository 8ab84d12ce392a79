// The group's run and what its three source sections share. Only this
// folder includes it.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checks/connected/connected.h"
#include "core/json_members.h"
#include "core/text.h"

namespace checks::connected {

using base::CheckResult;
using base::Finding;
using core::Json;

// The values the sections read, made by run() before the first section.
struct Run {
  explicit Run(base::Crawl& crawl) : c(crawl) {}
  base::Crawl& c;
  base::GroupResults R;
  // The normalised start URL (the start URL when it does not normalise):
  // where site-level findings go.
  std::string home;
  // The KEY_PAGES indexable pages with most internal inlinks.
  std::vector<std::string> key_pages;
  // The status text of the source being judged.
  std::string why;
  // The crawl's HTML pages, or 1 when it has none.
  int64_t html_or_1 = 1;

  // url normalised, or url itself when it does not normalise (norm_or),
  // worked out once per distinct text: the sources name the same pages
  // again and again. The view lives as long as the Run.
  std::string_view norm(std::string_view url);

  // Stores r under id: in its place when id has a result, else at the end.
  void put(std::string_view id, base::ResultValue r);
  // Every rule of `ids` with no findings, 0 judged, `nc` not checkable and
  // the needs text.
  void fill(const std::vector<std::string_view>& ids, int64_t nc, const std::string& needs);

 private:
  // A text -> its normal form, "" when that is the text itself.
  std::unordered_map<std::string, std::string, core::text::StringHash, std::equal_to<>> norms_;
};

// url normalised, or url itself when it does not normalise.
std::string norm_or(std::string_view url);
// A field of an object as text (Python's str() of a value that is no text,
// as the answers were read); none when absent or null.
std::optional<std::string> text_of(const Json& o, std::string_view name);
using core::json::member;
// The member list (an empty list when absent or no list).
const Json& list_of(const Json& o, std::string_view name);
// The non-empty comma-separated names of a setting.
std::set<std::string> names_of(base::Crawl& c, const std::string& key);
// Whether a setting is present and not empty.
bool setting_set(base::Crawl& c, const std::string& key);

void search_console(Run& r);
void analytics(Run& r);
void bing(Run& r);

}  // namespace checks::connected
