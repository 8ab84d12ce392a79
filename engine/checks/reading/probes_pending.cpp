// Probes not written yet: each throws, which the run reads as "no result".
#include "checks/reading/probes_extra.h"

#include "core/errors.h"

namespace checks::reading {

namespace {
[[noreturn]] void pending(const char* name) { throw core::Error("NotImplementedError", std::string(name) + " is not built yet"); }
}  // namespace

#define PENDING_PROBE(name) \
  Result name(base::Crawl&, const std::string&, const Document&) { pending(#name); }

PENDING_PROBE(p_ai_use)
QueryIndex query_index(base::Crawl&) { pending("query_index"); }
Result p_queries(base::Crawl&, const std::string&, const Document&, const QueryIndex&) { pending("p_queries"); }

}  // namespace checks::reading
