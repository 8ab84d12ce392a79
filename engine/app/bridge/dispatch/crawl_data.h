// `crawl-data RUN`: the crawl pack of one crawl, enriched with what was
// stored since the crawl ran: extractions, the internal link score, Clarity
// and backlink figures per page, link counts, security headers and prompts.
//
// Every per-page figure comes from a handful of whole-table passes joined to
// the pages in memory; the link counts from one pass over the links in table
// order (a page's links together), or from the links grouped by source and
// target when a page's links lie apart. A link_score.json that does not parse
// counts as absent. A link counts as external when its target's host
// (lower case, one leading "www." removed) is not the site's host, so a
// share link that carries the site's address in its query stays external.
//
// Thread-safety: no shared state; the crawl database is opened read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace bridge {

// The document; throws core::ExitRequest "no crawl named RUN in runs/" when
// the crawl folder holds no crawl.sqlite.
core::Json crawl_data(const std::string& run);
// The same document's text as core::json::dumps writes it, handed to `out`
// in pieces as its records are read: the whole document is never held.
// Throws as crawl_data does, before any text is handed out.
void write_crawl_data(const std::string& run, const std::function<void(std::string_view)>& out);

// `crawl-data RUN --view VIEW --limit N`: the start of one list of the
// document, for an answer that shows its first rows, read from a bounded
// part of the crawl. VIEW "findings": the members "checks" and "findings"
// (its first N records) as the document gives them, the check records
// without their counts, and "total" ([the findings of the whole list]);
// "checks": the check records with their counts, "findings_per_check"
// ([check_id, findings] pairs) and "total", no findings records; "pages":
// the first N page records as the document gives them, byte for byte, and
// "total" ([the page records]), read for those pages alone up to
// vekra_crawldb::pages::AT_ONCE of them;
// "tickets": the members "checks" (without their counts) and "tickets" as
// the document gives them, each where it has it, all its tickets. With
// `check` (VIEW "findings" alone) the findings are that check's, and
// "matched" ([its findings in the whole list]) follows "total".
// Throws as crawl_data does, and core::ExitRequest for another VIEW.
void write_first_rows(const std::string& run, const std::string& view, int64_t limit, const std::string& check,
                      const std::function<void(std::string_view)>& out);

// The host a link target is compared by: after "http://" or "https://"
// (any case), up to the first "/", "?" or "#", lower-cased, one leading
// "www." removed; "" for a target of another scheme.
std::string link_host(const std::string& url);

}  // namespace bridge
