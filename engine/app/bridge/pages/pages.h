// The commands over a finished crawl's pages: the `page` word, the page
// facts cache, the international report, the search of stored sources and
// the custom extractions saved per site and run after every crawl. The page
// store itself (stored HTML, a page's stored record, link facts, the crawl's
// host) is vekra_pages, named here as well.
//
// Readers take the crawl folder's path (run_extractions, extract_after);
// commands take a run name and keep only its last path component
// (run_folder).
//
// Derived files (page_facts.json, extractions.json) are replaced whole
// through core::fs::write_atomic; a derived file that cannot be read back is
// treated as absent and rebuilt. extractors.json is updated under the data
// folder's "extractors" lock, so two saves for two sites keep both lists.
//
// Thread-safety: every function runs on its caller's thread and shares no
// state with other calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_members.h"
#include "core/sqlite.h"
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

// The answer of the `page` word.
core::Json page_answer(const std::string& run_name, const std::string& url);

// ---- Extractions -------------------------------------------------------------------------------

// Whether a value read from a request counts as set: not null, false, 0, ""
// or an empty array or object.
using core::json::truthy;

// A built extraction: given one page's HTML, its values.
struct Extraction {
  std::function<std::vector<std::string>(const std::string& body)> run;
  // Pages on which a pattern passed its match limit (they give no value).
  std::shared_ptr<size_t> limited = std::make_shared<size_t>(0);
};
// Refuses a bad extraction description with core::ExitRequest.
Extraction extractor(const core::Json& spec);

core::Json source_search(const std::string& run_name, const core::Json& spec);

core::Json extractions(const std::string& action, const std::string& arg, const std::string& text);
core::Json run_extractions(const std::string& run, const core::Json& lst);
void extract_after(const std::string& run);

// ---- Page facts and the international report ---------------------------------------------------

core::Json page_facts(const std::string& name);
core::Json international(const std::string& name);
// The crawler's normal form of the URL, or the URL as it came.
std::string vekra_crawl_normalize(const std::string& url);

// ---- Local search -------------------------------------------------------------------------------

// The local-search command: "get" (the stored local data with `connected`
// and, for a body naming a crawl `run`, `compare`), "estimate", "grid",
// "listings" and "collect" over vekra_local; the body text is a JSON object
// (empty text: {}). Other words stop with "unknown localseo action WORD".
core::Json localseo(const std::string& action, const std::string& host, const std::string& text);
// page URL -> "Matches" or "Differs: phone, website" for each listing row
// whose page has local-business markup in the crawl `run`.
core::Json listing_compare(const std::string& run, const core::Json& listing);

// The crawl folder of a run name, or the stop "no crawl named NAME in runs/"
// when it holds no crawl.sqlite.
std::string crawl_folder_or_stop(const std::string& name);

}  // namespace bridge
