// The answer-engine check group: what AI answer engines say of the site.
// It reads what the data-sources step stored for the crawl from DataForSEO
// (source rows of kinds "ai_answer" and "ai_overview", the status settings
// source_dataforseo and source_dataforseo_ai, and probes of purpose "ai
// cited url") and makes no request of its own.
//
//   TE-005  in how many answers each engine names the brand
//   CO-004  whether the answers that name the brand link to the site, and
//           the site's pages an engine's own search found but did not cite
//   CO-027  the other sites the answers cite most often
//   CO-041  phone numbers and site e-mail addresses the answers state and
//           no page of the site shows
//   TE-009  per cited page, its paragraph closest to the answers
//   TE-024  per cited page, frequent answer words the page never uses
//   TE-053  cited addresses of the site that answer 404 or 410
//   CO-047  per tracked search, Google's AI Overview and the site's place
//           among its sources
//
// Without usable answers every rule but CO-047 is not checkable with the
// reason; CO-047 keeps its own verdict. A stored record of the wrong form
// makes the rules that read it not checkable with a sentence naming it.
//
// Thread-safety: run() is called on the runner's main thread; the tables are
// immutable once built.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "checks/base/base.h"
#include "core/regex.h"
#include "vekra_sources/vekra_sources.h"

namespace checks::answer_engines {

// The cited-URL cleaner, shared with the step that stores the AI answers.
using vekra_sources::clean;

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

base::GroupResults run(base::Crawl& c);

// CO-047 from the stored AI Overview loads; ok and why as the source status
// of "dataforseo" gives them.
base::CheckResult ai_overview(base::Crawl& c, bool ok, const std::string& why);

// How the answers are matched to the site.
struct Site {
  std::string host;   // the start URL's host, lower case, one leading "www." off
  std::string brand;  // from the DataForSEO status line, else the host's first label
  std::optional<core::regex::Regex> named;  // the brand as a word, or none
  // Whether a text names the brand (or, without a brand pattern, the host).
  bool names(std::string_view t) const;
  // Whether a URL is on the site's host ("www." and port ignored).
  bool mine(std::string_view u) const;
};
// status_line: the setting source_dataforseo ("" when missing).
Site site_of(std::string_view start, std::string_view status_line);

// The host of a URL, lower case, with one leading "www." removed; "" when
// it has none.
std::string bare_host(std::string_view u);

// Phone keys (the last 10 digits of each phone-like run) and e-mail
// addresses (lower case, a closing full stop left out) of a text. A match that passes the regular
// expression limits ends the text's matches; those found before it stay.
std::set<std::string> phones(std::string_view t);
std::set<std::string> mails(std::string_view t);

}  // namespace checks::answer_engines
