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

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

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

// The same summary gathered record by record, for a pack read as a stream:
// page() for each page record and finding() for each finding, in the
// pack's order, then finish() with the document's other members
// (bot_view, checks). Holds the per-group counts and the rows of the pages
// not all in the HTML, never the records.
class Summary {
 public:
  void page(const Json& p);
  void finding(const Json& f);
  Json finish(const Json& head) const;

 private:
  struct Group {
    std::string name;
    int64_t total = 0, server = 0, partial = 0, javascript = 0;
  };
  int64_t html_ = 0, judged_ = 0;
  std::map<std::string, int64_t> by_need_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, size_t> group_at_;
  std::vector<Json> page_rows_;
  std::unordered_map<std::string, int64_t> findings_;
};
// "No HTML page", "Allowed", "Partly blocked" or "Blocked".
std::string robots_word(const Json& a);
// "Not checked", "Full page", "Not always" or "Never the page".
std::string served_word(const Json& a);

}  // namespace vekra_aivis
