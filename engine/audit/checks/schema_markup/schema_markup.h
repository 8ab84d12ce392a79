// The structured-data check group: seven rules over the JSON-LD, microdata
// and RDFa of each HTML page (presence, well-formedness, organisation
// markup, template gaps, dates, offer prices and their validity), read with
// the check base's structured-data functions.
//
// Thread-safety: the tables are immutable once built; the extraction
// functions may be called from any thread, each document being used by one
// thread at a time. run() is called on the runner's main thread; the page
// tests it registers run on the page-pass workers.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"

namespace checks::schema_markup {

using core::Json;

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

base::GroupResults run(base::Crawl& c);
// The same, with the date rules judging against `today` instead of the
// local clock's date.
struct Today {
  int year, month, day;
};
base::GroupResults run_on(base::Crawl& c, Today today);

// Structured-data extraction, shared with the image group through the check
// base.
using base::Block;
using base::CONTROL;
using base::jsonld;
using base::jsonld_blocks;
using base::NodeFn;
using base::nodes;
using base::top;
using base::types;

// Type names that describe a page's own content; never expected of a
// template's pages.
const std::unordered_set<std::string>& CONTENT_TYPES();

// A page of a template family: its URL (a view into a list that outlives
// the call) and the number of its set of types.
struct Member {
  std::string_view url;
  uint32_t types = 0;
};
// TE-022 over the page families (template identifier -> pages, in order,
// each page in one family), the distinct sets of types by number and the
// pages to judge. The pages refer to their set by number instead of each
// holding a copy: a large site's pages share a few sets.
using Families = std::vector<std::pair<std::string, std::vector<Member>>>;
base::CheckResult template_gaps(const Families& fam, const std::vector<std::set<std::string>>& sets,
                                base::PageUrls pages);

}  // namespace checks::schema_markup
