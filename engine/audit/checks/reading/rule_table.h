// The reading group's rule table: one row per page-level rule (53), in the
// order the run and the results walk them, and the tables made from it: the
// 73 rule identifiers the group answers (the 53 rows, then the 20 rules of
// the site checks) with their key phrases and severities, each row's kind,
// and the site checks' identifiers.
//
// A "rule" row's probe decides alone and runs on every HTML page; an "ai"
// row's probe picks candidate pages among the indexable ones and the AI
// reader judges an excerpt of each against the row's question. CO-026 and
// TE-012B have no probe: the run judges them over the whole site.
//
// Thread-safety: every table is built once on first use and never changes.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "checks/reading/probes_extra.h"
#include "checks/reading/reading.h"

namespace checks::reading {

enum class Kind { ai, rule };

// A probe that also reads the crawl's search-query index.
using QueryProbe = Result (*)(base::Crawl& c, const std::string& u, const Document& d, const QueryIndex& q);

struct Spec {
  std::string_view id;
  std::string_view phrase;    // key phrase of the rule's title
  Kind kind;
  std::string_view probe_name;  // "" for the two site-wide rows
  Probe probe;                  // null for the two site-wide rows and the query row
  bool sample;                  // also asked about the key pages and family pages
  std::string_view question;    // "" for "rule" rows
  QueryProbe with_queries = nullptr;  // the query row's probe

  bool has_probe() const { return probe || with_queries; }
};

// The 53 rows in their fixed order.
const std::vector<Spec>& SPECS();
// The 20 rules the site checks answer, with their key phrases.
const std::vector<base::RuleText>& SITE_RULES();
const std::vector<std::string_view>& SITE_IDS();
// The 53 rows' identifiers and phrases, then the 20 site rules: 73 entries.
const std::vector<base::RuleText>& EXPECT();
// "review" for each identifier of EXPECT, same order.
const std::vector<base::RuleText>& SEVERITY();
// Row identifier -> kind (53 entries; the site rules have none).
const std::vector<std::pair<std::string_view, Kind>>& KIND();
std::optional<Kind> kind_of(std::string_view id);
// The row of id; throws std::out_of_range for an identifier without one.
const Spec& spec_of(std::string_view id);

// The group's entry: one deferred result per identifier of EXPECT (group(),
// in reading.h, hands it to the runner).
base::GroupResults run(base::Crawl& c);

}  // namespace checks::reading
