// Remote view: publishing every crawl of a site as one locked copy on the
// share service.
//
//   job_publish(opts)    the `publish HOST` job: the crawl pack process
//                        packs, locks and uploads; the job relays its lines
//                        and prints "RESULT" with the link and the counts
//   installation_id(d)   this installation's random id (32 hex digits),
//                        made once and kept in the data folder d; publish
//                        names its blobs by it, so two computers that
//                        publish the same site never replace each other's
//
// The upload token reaches the pack process only through its environment,
// never its command line. Runs on the job's main flow.
#pragma once

#include <string>

#include "core/json.h"

namespace bridge {

void job_publish(const core::Json& opts);
std::string installation_id(const std::string& data);

}  // namespace bridge
