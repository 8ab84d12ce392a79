// Custom extractions over a finished crawl's stored pages: an extraction
// (XPath, CSS selector or regular expression) built from its description,
// the search of stored sources, the extractions saved per site
// (extractors.json in the data folder) and their run over a crawl
// (extractions.json in the crawl folder), and the step after a crawl job
// that refreshes the link score and runs the site's saved extractions.
//
// Commands take the crawls folder and a run name inside it (only the name's
// last path component counts); run_extractions and after_crawl take the
// crawl folder itself. extractions.json is replaced whole through
// core::fs::write_atomic; one that cannot be read back is treated as absent
// and rebuilt. extractors.json is updated under the data folder's
// "extractors" lock (vekra_paths::DataLock), so two saves for two sites keep
// both lists.
//
// Thread-safety: every function runs on its caller's thread and shares no
// state with other calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"

namespace vekra_extract {

// A built extraction: given one page's HTML, its values.
struct Extraction {
  std::function<std::vector<std::string>(const std::string& body)> run;
  // Pages on which a pattern passed its match limit (they give no value).
  std::shared_ptr<size_t> limited = std::make_shared<size_t>(0);
};
// Refuses a bad extraction description with core::ExitRequest.
Extraction extractor(const core::Json& request);

// The search of a crawl's stored HTML pages ("contains", "absent" or
// "extract" with an extraction's description).
core::Json source_search(const std::string& runs, const std::string& run_name, const core::Json& request);

// The `extract` command: "put" saves the site's list (a JSON list in text)
// and runs it, "run" runs the saved list, anything else answers the stored
// results; extractors.json lives in the data folder `data`.
core::Json extractions(const std::string& runs, const std::string& data, const std::string& action,
                       const std::string& arg, const std::string& text);
// Runs the saved extractions `lst` over the crawl folder `run` and stores
// extractions.json (removed for an empty list).
core::Json run_extractions(const std::string& run, const core::Json& lst);
// After a crawl job: the link score of the crawl folder `run` (a crawl of
// the crawls folder `runs`) anew, then the site's saved extractions; each
// failure is an info line, never an error.
void after_crawl(const std::string& runs, const std::string& data, const std::string& run);

}  // namespace vekra_extract
