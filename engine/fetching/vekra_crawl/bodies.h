// The crawl finish's body-store steps over the crawl's Store. The store's
// format, its writer and its reader live in vekra_bodies; these forward to
// it with the crawl's own connection and its Zstandard level (ZST_LEVEL).
//
// Not thread-safe: run on the crawl's thread, after every fetch has ended.
#pragma once

#include <string>

#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/store.h"

namespace vekra_crawl {

// Moves bodies_raw into the body store of the crawl folder `out` (see
// vekra_bodies::store_bodies); may throw core::ExitRequest with the fatal
// "could not be read back" message.
vekra_bodies::Stored store_bodies(Store& st, const Process& proc, const std::string& out, long long total,
                                  const vekra_bodies::SaveFn& save);

// "DROP TABLE bodies_raw", then a commit of the store's transaction.
void retire_raw(Store& st);

}  // namespace vekra_crawl
