// The page tests of the structured-data group and what they share: the
// calendar day reader, the run's values and the offer walk. Each maker
// gives one test for one run; run() registers them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "checks/schema_markup/schema_markup.h"

namespace checks::schema_markup {

using base::Document;
using base::PageFn;

// A calendar date with no time of day and no zone.
struct Day {
  int year = 1970, month = 1, day = 1;
  int64_t serial() const;   // days since 1970-01-01
  std::string iso() const;  // YYYY-MM-DD
  auto operator<=>(const Day&) const = default;
};
// The date a value states: a text (or a number's decimal text), trimmed,
// its first ten characters read as an ISO 8601 calendar date (with or
// without hyphens) or week date; none otherwise.
std::optional<Day> day(const Json& v);
std::optional<Day> day_of_text(std::string_view t);
// The machine's local date now.
Day local_today();

// What the tests of one run share.
struct Ctx {
  base::Crawl* c = nullptr;
  Day today;
  // Sitemap URL as stored -> the latest readable lastmod date.
  std::map<std::string, Day, std::less<>> lastmod;
};

// Shared by the run's tests, which outlive run().
using CtxPtr = std::shared_ptr<const Ctx>;

PageFn none(const CtxPtr& x);         // RI-001
PageFn errors(const CtxPtr& x);       // RI-002
PageFn org(const CtxPtr& x);          // TE-016
PageFn dates(const CtxPtr& x);        // RI-004
PageFn price_shown(const CtxPtr& x);  // RI-005
PageFn valid_until(const CtxPtr& x);  // RI-006

// The offer objects of the page's Product nodes, in order.
std::vector<const Json*> offers(const std::vector<Block>& blocks);
// The written forms of a price.
std::set<std::string> forms(double price);

// TE-022's page value: the template identifier and the top-level types.
using Gathered = std::pair<std::string, std::set<std::string>>;
std::optional<Gathered> gather(base::Crawl& c, const std::string& u, const Document* d);
// A set of types as one text and back: each type's length (4 bytes) before
// its bytes, so that no byte of a type reads as a boundary and two sets give
// one text only when they are equal.
std::string pack_types(const std::set<std::string>& types);
std::set<std::string> unpack_types(std::string_view packed);

}  // namespace checks::schema_markup
