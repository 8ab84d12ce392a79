// The AMP group: twenty rules over the pages that other pages name as their
// AMP version (rel=amphtml), their canonical pages and the pairing between
// the two, judged on the crawl's responses, robots.txt and indexability.
//
// run() hands the page reader (each HTML page's rel=amphtml targets and
// whether it is an AMP page itself) to the page pass and returns twenty
// deferred results. The first one resolved computes all twenty through
// after() into one memo, which every later one reads; when after() fails
// the memo stays empty and the next resolution computes again.
//
// Canonicals are taken one step only; redirects are not followed, except
// that AM-011 reads the AMP URL's redirect chain for a loop.
//
// Thread-safety: run() and after() run on the runner's main thread; the
// page reader runs on the page-pass workers and reads only its document.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"

namespace checks::amp {

const std::vector<base::RuleText>& EXPECT();
const base::GroupDef& group();

// One HTML page's facts: its rel=amphtml targets (normalized, in document
// order, repeats and empty ones kept) and whether it is an AMP page.
struct Facts {
  std::vector<std::string> targets;
  bool amp = false;
};
// `raw_has`, when given, tells whether the page's raw html start tag carries
// an attribute the parsed tree lacks (the parser drops names such as the
// lightning sign).
Facts facts(const std::string& url, const base::Document& d,
            const std::function<bool(std::string_view)>& raw_has = {});

using FactsTable = base::Collected<Facts>;

// The twenty check results, in the order of the returned list.
base::GroupResults after(base::Crawl& c, const FactsTable& A);

base::GroupResults run(base::Crawl& c);

}  // namespace checks::amp
