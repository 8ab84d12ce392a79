// The product feed.
#include "core/errors.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

// Throws before using any argument, so the database stays as it was.
void feed(const Services&, core::sqlite::Db&, const std::string&, const PullOptions&, Calls&) {
  throw core::ExitRequest("vekra_sources: the product feed is not part of this build yet");
}

// Shares the feed's signature and likewise ends in core::ExitRequest without using its arguments.
void entities(const Services&, core::sqlite::Db&, const std::string&, const PullOptions&, Calls&) {
  throw core::ExitRequest("vekra_sources: the entity analysis is not part of this build yet");
}

}  // namespace vekra_sources
