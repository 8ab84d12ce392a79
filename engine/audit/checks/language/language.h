// The language check group: whether a page's text reads as the language its
// hreflang annotations give it (HR-023), and the spelling (ON-033) and
// grammar (ON-009) of the main text of the most-linked pages, read by the
// Mac's language tools through the outside script tools/textcheck.js, which
// `osascript` runs. Without `osascript` (every system but macOS) the three
// rules are not checkable.
//
// Thread-safety: the tables and text functions are immutable or pure. The
// page facts run as a serial collector on the runner's committing thread, in
// URL order (they queue texts and start the script in batches), so the
// batches are the same whatever the number of page-pass threads; the rules
// run on the runner's main thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"

namespace checks::language {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
// The group as the runner loads it: the sample size read once from
// VEKRA_TEXT_SAMPLE, the shipped script, the 600-second limit.
const base::GroupDef& group();

// English names of language codes.
const std::map<std::string, std::string, std::less<>>& NAMES();

inline constexpr std::string_view MACOS = "the Mac's language tools (macOS only)";
inline constexpr std::string_view NO_TOOL =
    "the language tool tools/textcheck.js, which this copy of Vekra lacks (reinstall it)";
inline constexpr std::string_view GRAMMAR_OFF =
    "the Mac's grammar checker, which questions no sentence on this version of macOS (spelling is still read): "
    "grammar is not judged";
inline constexpr size_t DEFAULT_SAMPLE = 300;
inline constexpr size_t BATCH = 200;        // language-only items per start of the script
inline constexpr size_t MIN_TEXT = 200;     // characters of main text worth sending
inline constexpr size_t LANG_TEXT = 1500;   // characters of a language-only item
inline constexpr size_t CHECK_TEXT = 20000; // characters of a sample page's item
inline constexpr size_t MAX_ANNOTATIONS = 60;

struct Options {
  size_t sample = DEFAULT_SAMPLE;  // most-linked pages spell- and grammar-checked
  std::string tool;                // the script's path
  double timeout = 600;            // seconds per start of the script
  // The search path osascript is looked for in; none: this process's PATH.
  std::optional<std::string> path;
};
// The options the runner's group uses: VEKRA_TEXT_SAMPLE (a whole number;
// unset or empty: 300) and the shipped script.
Options options_from_env();
// The shipped script: tools/textcheck.js beside the installed program's
// share folder, else in the source tree.
std::string default_tool();

base::GroupResults run(base::Crawl& c, const Options& o);

// ---- codes and texts ----

// The primary subtag, lower case, with withdrawn codes replaced (nb -> no,
// iw -> he ...); "" for none.
std::string primary(std::string_view code);
// The English name of a code, or the code itself.
std::string name(std::string_view code);
// Probabilities summed per primary code (non-numbers left out).
std::map<std::string, double> by_primary(const core::Json& hyp);
// The main text of a page: the innermost block elements (p, li, headings,
// cells ...) of the first body outside nav, header, footer, aside, script,
// style, noscript, template and svg, one line each; "" without a document.
std::string blocks(const base::Document* d);

// ---- the text-check script ----

// Runs the script over the items in a fresh temporary folder; (answer, "")
// or (none, why) with the texts of the failures.
std::pair<std::optional<core::Json>, std::string> textcheck(const core::Json& items, const Options& o);

}  // namespace checks::language
