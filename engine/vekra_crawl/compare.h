// The page-change rules a crawl run compares pages with when it is given an
// earlier crawl (--compare). They belong to the alerts module, which stands
// above the crawler, so the engine program binds them at start. Without a
// binding a compared crawl marks new pages only.
//
// The rules take the page URL and the earlier and the new facts of the page
// ("status", "redirect_to", "ctype", "title", "canonical", "robots", "h1",
// "size") and return a list of [rule, before, after, message] in rule order.
//
// Thread-safety: bind before the crawl starts; read-only afterwards.
#pragma once

#include <functional>
#include <string>

#include "core/json.h"

namespace vekra_crawl {

using PageChangesFn =
    std::function<core::Json(const std::string& url, const core::Json& before, const core::Json& after)>;

void bind_page_changes(PageChangesFn fn);
// The bound rules, or an empty function.
const PageChangesFn& page_changes();

}  // namespace vekra_crawl
