// The state one call of site() shares between its rules, and the rules
// themselves (site.cpp holds the set-up and the order; the rules live in
// site_policy.cpp, site_pages.cpp and site_structure.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/reading/site.h"
#include "checks/reading/utilities.h"
#include "vekra_robots/vekra_robots.h"

namespace checks::reading::site_rules {

using base::CheckResult;
using core::Json;

struct SiteRun {
  base::Crawl& c;
  const KeySet& keys;
  const PageFactsMap& V;

  SiteResults R;
  std::string home;        // the normalized start URL (the start URL when that is empty)
  Json D;                  // the owner's decisions, an object
  std::string today;       // the crawl date, YYYY-MM-DD
  std::string robots_url;  // /robots.txt of the start URL's origin
  std::vector<std::string> key_pages;  // ascending
  long long cycle = 365;               // review cycle in days

  // Made by the robots rules, read by later ones.
  std::string live;          // the live robots.txt setting ("" when absent)
  vekra_robots::Robots rb;   // its rules
  // Made before the priority pages, read by the About page rule.
  InlinkCounts ul;

  SiteRun(base::Crawl& crawl, const KeySet& k, const PageFactsMap& facts) : c(crawl), keys(k), V(facts) {}

  void put(std::string_view id, CheckResult r) { R.emplace_back(std::string(id), std::move(r)); }
  // The decision under key, or null when it is not written.
  const Json* decision(std::string_view key) const;
};

// Not checkable: a decision that is not written.
CheckResult need(std::string_view what);
// Not checkable: a decision written in a form the rule cannot read, with a
// sentence naming the key, what it holds and the form expected.
CheckResult wrong_form(std::string_view key, const Json& value, std::string_view expected);
// Not applicable, with the reason.
CheckResult not_applicable(std::string_view why);
// A policy choice or other value as a detail writes it: a text as it is,
// anything else as JSON.
std::string as_written(const Json& v);
// Whether v is a list whose every item is a text.
bool text_list(const Json& v);
// The page's robots meta content and X-Robots-Tag values, joined with
// blanks and lower-cased.
std::string robots_text(base::Crawl& c, const std::string& u);

// The rules, in the order site() runs them.
void co_001(SiteRun& s);
void review_dates(SiteRun& s);  // CO-010, CO-033
void co_025(SiteRun& s);
void te_044(SiteRun& s);
void te_046(SiteRun& s);
void in_117(SiteRun& s);
void te_048(SiteRun& s);   // also sets live and rb
void ai_policy(SiteRun& s);  // TE-003B, TE-009B
void li_018(SiteRun& s);   // also sets ul
void co_040(SiteRun& s);
void in_086(SiteRun& s);
void in_113(SiteRun& s);
void te_002(SiteRun& s);
void te_003(SiteRun& s);
void te_007(SiteRun& s);
void te_018(SiteRun& s);
void te_030(SiteRun& s);
void co_031(SiteRun& s);

}  // namespace checks::reading::site_rules
