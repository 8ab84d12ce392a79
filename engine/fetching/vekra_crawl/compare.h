// The page-change rules a crawl run compares pages with when it is given an
// earlier crawl (--compare): the page-change rule (vekra_pagechanges), in
// the crawler's list form.
//
// The rules take the page URL and the earlier and the new facts of the page
// ("status", "redirect_to", "ctype", "title", "canonical", "robots", "h1",
// "size") and return a list of [rule, before, after, message] in rule order.
//
// EarlierCrawl answers the earlier facts of one URL from the earlier crawl's
// responses, looked up by key as pages are fetched, so a compared crawl
// holds no copy of the earlier crawl in memory.
//
// Thread-safety: page_changes is pure. An EarlierCrawl belongs to the
// crawl's one thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/sqlite.h"

namespace vekra_crawl {

using PageChangesFn =
    std::function<core::Json(const std::string& url, const core::Json& before, const core::Json& after)>;

// The rules as one function: a list of [rule, before, after, message].
const PageChangesFn& page_changes();

class EarlierCrawl {
 public:
  // The crawl in that folder, or none when its crawl.sqlite cannot be read
  // as a crawl database.
  static std::unique_ptr<EarlierCrawl> open(const std::filesystem::path& folder);
  // The URL's facts in the earlier crawl; none when it has no response for
  // the URL (or the look-up fails).
  std::optional<core::Json> facts(const std::string& url);

 private:
  explicit EarlierCrawl(core::sqlite::Db db) : db_(std::move(db)) {}
  core::sqlite::Db db_;
};

}  // namespace vekra_crawl
