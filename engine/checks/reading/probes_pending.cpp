// Probes not written yet: each throws, which the run reads as "no result".
#include "checks/reading/probes_extra.h"

#include "core/errors.h"

namespace checks::reading {

namespace {
// Being noreturn, it lets functions of any return type end here without a return statement.
[[noreturn]] void pending(const char* name) { throw core::Error("NotImplementedError", std::string(name) + " is not built yet"); }
}  // namespace

// The # turns the probe's name into text, so the error of p_geo reads "p_geo is not built yet".
#define PENDING_PROBE(name) \
  Result name(base::Crawl&, const std::string&, const Document&) { pending(#name); }

PENDING_PROBE(p_semantic)
std::optional<std::string> css_xpath(std::string_view) { pending("css_xpath"); }
PENDING_PROBE(p_speakable)
PENDING_PROBE(p_geo)
PENDING_PROBE(p_hidden)
PENDING_PROBE(p_paywall)
PENDING_PROBE(p_hidden_states)
PENDING_PROBE(p_rel_links)
PENDING_PROBE(p_aria_current)
std::strong_ordering VersionNumber::operator<=>(const VersionNumber& o) const {
  // More digits means a larger number, so "10" ranks above "9" although it sorts before it as
  // text. This holds only for digits without leading zeros. With equal lengths, text order and
  // number order agree.
  if (digits.size() != o.digits.size()) return digits.size() <=> o.digits.size();
  return digits.compare(o.digits) <=> 0;
}
std::optional<VersionKey> version_key(std::string_view) { pending("version_key"); }
PENDING_PROBE(p_versions)
PENDING_PROBE(p_qa)
PENDING_PROBE(p_faq)
std::string excerpt_json(const Json&) { pending("excerpt_json"); }
PENDING_PROBE(p_long_tldr)
PENDING_PROBE(p_thin)
PENDING_PROBE(p_answer_late)
PENDING_PROBE(p_quality)
PENDING_PROBE(p_audience)
PENDING_PROBE(p_ai_use)
QueryIndex query_index(base::Crawl&) { pending("query_index"); }
Result p_queries(base::Crawl&, const std::string&, const Document&, const QueryIndex&) { pending("p_queries"); }

}  // namespace checks::reading
