// The page facts of a finished crawl and what is built on them: the facts
// cache (page_facts.json beside the crawl: hreflang annotations,
// structured-data types, local-business summaries, image alternative
// texts), the international report, and the local-search command with the
// comparison of each looked-up business profile with its page's markup. It
// reads pages through the check groups' readers (local, hybrid,
// validators), so it stands above them.
//
// Commands take the crawls folder and a run name inside it (only the name's
// last path component counts) and stop with "no crawl named NAME in runs/"
// when it holds no crawl. page_facts.json is replaced whole through
// core::fs::write_atomic; one that cannot be read back, or is older than the
// crawl database, is built again.
//
// Thread-safety: every function runs on its caller's thread and shares no
// state with other calls.
#pragma once

#include <functional>
#include <string>

#include "core/json.h"
#include "vekra_local/vekra_local.h"

namespace vekra_pagefacts {

core::Json page_facts(const std::string& runs, const std::string& name);
core::Json international(const std::string& runs, const std::string& name);
// The crawler's normal form of the URL, or the URL as it came.
std::string vekra_crawl_normalize(const std::string& url);

// The local-search command: "get" (the stored local data with `connected`
// and, for a body naming a crawl `run`, `compare`), "estimate", "grid",
// "listings" and "collect" over vekra_local; the body text is a JSON object
// (empty text: {}). Other words stop with "unknown localseo action WORD".
// `setup` gives the module's setup (read at the caller's edge), asked only
// by the actions that use it.
core::Json localseo(const std::function<vekra_local::Setup()>& setup, const std::string& runs,
                    const std::string& action, const std::string& host, const std::string& text);
// page URL -> "Matches" or "Differs: phone, website" for each listing row
// whose page has local-business markup in the crawl `run`.
core::Json listing_compare(const std::string& runs, const std::string& run, const core::Json& listing);

}  // namespace vekra_pagefacts
