// The markup outline check group: 33 rules over how each HTML page is
// built (doctype and rendering mode, head and body, robots meta against the
// X-Robots-Tag header, viewport, lang, lists, tables, frames, obsolete
// elements, empty src attributes) and the home page's icon.
//
// The runner reads group() (EXPECT, SEVERITY and run). The readers below
// are pure functions of their argument.
//
// Thread-safety: the tables are immutable once built (on first use, thread-
// safe); the readers may be called from any thread, each document being
// used by one thread at a time. run() is called on the runner's main thread;
// the page tests it registers run on the page-pass workers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"

namespace checks::markup_outline {

// The rule table: identifier -> key phrase of the rule's library title, in
// identifier order (33 rows).
const std::vector<base::RuleText>& EXPECT();
// The four rules whose severity is "review"; the others take the runner's
// default.
const std::vector<base::RuleText>& SEVERITY();
// What the runner loads: EXPECT, SEVERITY and run.
const base::GroupDef& group();

// The group's rule results for one crawl: every identifier of EXPECT, in
// registration order (HT-024 before HT-022, HT-041 last).
base::GroupResults run(base::Crawl& c);

// The obsolete element names (lower case) that HT-040 looks for.
bool obsolete(std::string_view tag);
// The public-identifier prefixes of the doctype rules (lower case): the 55
// of the HTML standard's quirks list in its order, and the two pairs that
// select limited-quirks mode or, without a system identifier, quirks mode.
const std::vector<std::string_view>& QUIRKS_PUBLIC();
const std::vector<std::string_view>& LIMITED_PUBLIC();
const std::vector<std::string_view>& HTML401_LOOSE();

// The rendering mode a doctype declaration selects: "quirks",
// "limited-quirks" or "no-quirks". dt is the declaration without "<!" and
// ">" ("DOCTYPE html"); an empty one gives "quirks".
std::string_view doctype_mode(std::string_view dt);

// The content texts of the page's viewport meta elements (name "viewport"
// in any letter case, no surrounding blanks), as written, in document order.
std::vector<std::string> viewports(const base::Document& d);
// The properties of the first viewport declaration, names and values
// trimmed and lower-cased (a later name wins); none without a viewport.
using Viewport = std::map<std::string, std::string, std::less<>>;
std::optional<Viewport> vp(const base::Document& d);
// The same from the content texts that viewports gives.
std::optional<Viewport> vp_of(const std::vector<std::string>& contents);
// Whether the page's html element carries "amp" or "⚡".
bool is_amp(const base::Document& d);

}  // namespace checks::markup_outline
