// The alerts module's rules: the thresholds and severities of the alert
// rules, the noindex test, the default watch list, and page_changes, which
// names each difference between the facts of one page in two crawls.
//
// Page records are JSON objects with the keys "status", "redirect_to",
// "ctype", "title", "canonical", "robots", "h1" and "size" (values may be
// null). page_changes and noindex are pure and thread-safe; default_watch
// reads the previous crawl through the source it is given (that source's
// thread). The module stands below the crawler, which compares pages with
// page_changes, and below the check libraries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/sqlite.h"

namespace vekra_alerts {

// Alert thresholds; every comparison against them is strict.
inline constexpr double SIZE_CHANGE = 0.3;
inline constexpr double INLINK_DROP = 0.5;
inline constexpr double FINDINGS_UP = 0.1;
inline constexpr double SITEMAP_LOSS = 0.05;
inline constexpr double COMPLETENESS_DROP = 0.02;

// Rules whose alert events carry severity "fail"; every other rule "review".
inline constexpr std::array<std::string_view, 5> FAIL = {"status", "vanished", "noindex_gained",
                                                        "canonical_away", "completeness"};
bool fails(std::string_view rule);

// One difference of one page, in the order the crawler and the comparison
// read it: rule name, value before, value after, evidence text.
struct PageChange {
  std::string rule;
  core::Json before;
  core::Json after;
  std::string message;
};

// True when the record's meta robots forbids indexing ("noindex" or "none").
bool noindex(const core::Json& r);

// The changes of page u from the previous record p to the current record c,
// in rule order; empty when nothing changed.
std::vector<PageChange> page_changes(const std::string& u, const core::Json& p, const core::Json& c);

// What the default watch list reads of a crawl: its database (the settings
// and findings tables), the inlink count of each page (in URL order) and
// whether a page is indexable. The check base's crawl object has all three:
// {c.db, c.inlinks_all(), [&](std::string_view u) { return c.is_indexable(u); }}.
struct WatchSource {
  core::sqlite::Db& db;
  const std::vector<std::pair<std::string, int64_t>>& inlinks;
  std::function<bool(std::string_view)> is_indexable;
};

// The default watch list of a crawl: its start page, its 100 most linked
// indexable pages, then its failing pages in text order, each URL once.
// Throws core::Error when the crawl has no "start" setting; database errors
// (no findings table) pass on.
std::vector<std::string> default_watch(const WatchSource& P);

}  // namespace vekra_alerts
