// The Lighthouse check group: 34 rules over the compacted Lighthouse
// reports of the sampled pages (each page standing for its page family)
// and the crawl's Chrome UX Report field data: page weight, DOM size,
// redirects, scripts, images and the LCP element, render-blocking and
// main-thread work, server response, layout shift, paint timings, the
// performance score, request chains, the back/forward cache, third parties,
// unused code, WebMCP tools and, joined with the crawl's page sizes, the
// Core Web Vitals of TE-017B.
//
// run() reads the `lighthouse` rows, their reports and the field data
// through the crawl object, judges every rule at once and writes nothing.
// Without Lighthouse rows every rule is not checkable, with the reason the
// Lighthouse stage recorded. A member of a report of another kind than the
// one read is an error that ends the run.
//
// Thread-safety: run() is called on the runner's main thread; the readers
// are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"

namespace checks::lighthouse {

using core::Json;

// Rule identifier -> key phrase of its title, in registration order (34).
const std::vector<base::RuleText>& EXPECT();
// The rules with their own severity (10).
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

inline constexpr int64_t KIB = 1024;

base::GroupResults run(base::Crawl& c);

// ---- readers of a compacted audit entry (null: no such audit) ----

// The rows of the entry's details: a table's or opportunity's items, and
// those of the tables (direct or in list sections) of a list.
Json items(const Json& a);
// The items object of the entry's checklist (its details, or an element of
// a list); an empty object when there is none.
Json checklist(const Json& a);
// The entry's row count before trimming, else its stored rows.
int64_t count(const Json& a);
// Bytes as whole KiB with thousands commas ("1,024 KiB"); null is 0.
std::string kib(const Json& b);
// Milliseconds as seconds with one decimal ("2.3 s"); null is 0.
std::string sec(const Json& ms);
// The reasons of a row's sub-items, "" for one without.
std::vector<std::string> subreasons(const Json& row);

// Number forms of the finding texts: no decimals with thousands commas,
// and a fixed number of decimals; both round the exact binary value half
// to even.
std::string whole(double x);
std::string fixed(double x, int decimals);

}  // namespace checks::lighthouse
