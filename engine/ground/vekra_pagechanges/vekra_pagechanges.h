// The page-change rule: what differs between the facts of one page in two
// crawls, as the crawler's compare (--compare) reports it while it crawls
// and the alerts report it between two finished crawls.
//
// Page records are JSON objects with the keys "status", "redirect_to",
// "ctype", "title", "canonical", "robots", "h1" and "size" (values may be
// null). The functions are pure and thread-safe.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace vekra_pagechanges {

// An HTML size change counts when it is larger than this share (strictly).
inline constexpr double SIZE_CHANGE = 0.3;

// One difference of one page: rule name, value before, value after,
// evidence text.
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

}  // namespace vekra_pagechanges
