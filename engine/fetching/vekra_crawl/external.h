// The external link check: every address on other sites that the crawled
// pages link to is asked once (HEAD, then GET when HEAD answers 400 or more)
// and its answer, redirects followed hop by hop, goes to `external`.
//
// Rows of addresses the pages no longer link to are deleted first; an
// address that has a row is not asked again, so a stopped check resumes with
// the rest. At most `workers` addresses are in progress at once and two
// requests to one host start at least `per_host` seconds apart. The check
// sends only the crawl's User-Agent (never the site's secret headers), keeps
// no cookies, verifies certificates, and reads at most a little of a GET's
// body. One commit at the end; "@EXT\tdone\ttotal" lines on the way.
//
// Runs as tasks on the crawl's event loop, which must not be blocked
// meanwhile. Errors of the database pass to the caller.
#pragma once

#include <functional>
#include <string>

#include "core/loop.h"
#include "core/task.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/after_net.h"
#include "vekra_crawl/store.h"

namespace vekra_crawl {

struct ExternalOptions {
  double per_host = 1.0;
  int workers = 8;
  int hops = 10;
  std::function<bool()> stop;
  Prepare prepare;  // adjusts every request (tests)
};

core::Task<void> check_external(core::Loop& loop, Store& st, const Process& p, std::string root_host,
                                ExternalOptions options = {});

}  // namespace vekra_crawl
