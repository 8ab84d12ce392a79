// The crawler module: the crawl database (Store, SCHEMA), the crawler's
// constants and process state (Process), its URL rules, request headers,
// samplers, fetchers and command line. `main` is the crawler process's entry, run as
// `vekra-engine vekra_crawl START OUT [options]`.
//
// Thread-safety: the pure functions (URL rules, patterns) may be called from
// any thread; Process, Store and Sampler belong to the crawl's one thread
// (or its mutex).
#pragma once

#include <string>
#include <vector>

#include "vekra_crawl/charset.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/extract.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/html.h"
#include "vekra_crawl/options.h"
#include "vekra_crawl/pattern.h"
#include "vekra_crawl/request.h"
#include "vekra_crawl/sampler.h"
#include "vekra_crawl/schema.h"
#include "vekra_crawl/site.h"
#include "vekra_crawl/sitemaps.h"
#include "vekra_crawl/store.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {

// The crawler process: parses the command line (exit 2 on a bad one), makes
// the crawl folder and its crawl.sqlite. Returns the exit status.
int main(const std::vector<std::string>& args);

}  // namespace vekra_crawl
