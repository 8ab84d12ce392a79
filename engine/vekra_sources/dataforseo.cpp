// The DataForSEO run.
#include "core/errors.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

// The parameters are unnamed because the body throws at once, before any database or call count is
// touched.
void dataforseo(const Services&, core::sqlite::Db&, const std::string&, const PullOptions&, Calls&) {
  throw core::ExitRequest("vekra_sources: the DataForSEO run is not part of this build yet");
}

}  // namespace vekra_sources
