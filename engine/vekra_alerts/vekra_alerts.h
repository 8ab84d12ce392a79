// The alerts module's rules: the thresholds and severities of the alert
// rules, the noindex test, the default watch list, and page_changes, which
// names each difference between the facts of one page in two crawls.
//
// Page records are JSON objects with the keys "status", "redirect_to",
// "ctype", "title", "canonical", "robots", "h1" and "size" (values may be
// null). page_changes and noindex are pure and thread-safe; default_watch
// reads the previous crawl's database through its crawl object (that
// object's thread).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/crawl.h"
#include "core/json.h"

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

// The default watch list of a crawl: its start page, its 100 most linked
// indexable pages, then its failing pages in text order, each URL once.
// Throws core::Error when the crawl has no "start" setting; database errors
// (no findings table) pass on.
std::vector<std::string> default_watch(checks::base::Crawl& P);

}  // namespace vekra_alerts
