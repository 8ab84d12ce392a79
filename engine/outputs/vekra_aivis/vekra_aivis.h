// The AI-visibility summary of one crawl's pack: how its HTML pages are
// rendered (whole crawl, per page group, and the pages that need
// JavaScript or carry only part of their content in the HTML), what the bot
// view's AI crawlers may take and were served, and how the check library's
// "AI Search" checks fared. Also the short words both the report and the
// workbooks print for a crawler.
//
// A page's group is its pack record's "group" (the page template's name).
// The check library is read through vekra_library, once per process.
// Nothing is written and the pack is not changed. Thread-safety: as
// vekra_library; otherwise pure.
#pragma once

#include <string>

#include "core/json.h"

namespace vekra_aivis {

using core::Json;

// The summary record: "rendering" {html, judged, server, partial,
// javascript, groups [[name, judged, server, partial, javascript]], pages
// [[url, group, words, why]]}, "agents", "robots_only", "checked_on",
// "sampled", "ai_checks" {ran, passed, flagged [[id, title, findings]],
// not_run}. Throws core::Error "KeyError" for a check or finding without
// check_id, a page row without url, and an agent without name.
Json summary(const Json& d);
// "No HTML page", "Allowed", "Partly blocked" or "Blocked".
std::string robots_word(const Json& a);
// "Not checked", "Full page", "Not always" or "Never the page".
std::string served_word(const Json& a);

}  // namespace vekra_aivis
