// The bridge's words over a finished crawl's pages: the `page` word's
// answer and the step after every crawl job that refreshes the link score
// and runs the site's saved extractions. The page store itself (stored HTML,
// a page's stored record, link facts, the crawl's host) is vekra_pages,
// named here as well; the extractions are vekra_extract, the page facts,
// the international report and the local search vekra_pagefacts, the crawl
// reports vekra_reports. The bridge hands each the context's crawls and
// data folders.
//
// Thread-safety: every function runs on its caller's thread and shares no
// state with other calls.
#pragma once

#include <string>

#include "core/json.h"
#include "core/json_members.h"
#include "vekra_pages/vekra_pages.h"

namespace bridge {

// ---- The page store (vekra_pages) ----------------------------------------------------------

using vekra_pages::annotate_links;
using vekra_pages::host_of_run;
using vekra_pages::link_facts;
using vekra_pages::LinkFact;
using vekra_pages::PAGE_CAP;
using vekra_pages::page_stored;
using vekra_pages::stored_html;
using vekra_pages::StoredHtml;
using vekra_pages::tidy;

// Whether a value read from a request counts as set: not null, false, 0, ""
// or an empty array or object.
using core::json::truthy;

// The answer of the `page` word.
core::Json page_answer(const std::string& run_name, const std::string& url);

// After a crawl job: the link score and the saved extractions of the crawl
// folder `run` (vekra_extract::after_crawl over the context's folders);
// nothing while the job is leaving.
void extract_after(const std::string& run);

}  // namespace bridge
