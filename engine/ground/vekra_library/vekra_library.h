// The check library: the shipped catalogue of checks as people see them,
// and everything that reads check results through it.
//
// Data: library.json ({"aliases": {alias: primary}, "checks": {primary:
// entry}, "categories": [names]}), library_addr.json ({id: help path}) and
// retired.json ({"ids": [ids]}) in the checks data folder (checks_dir).
// Each file is read at most once per process, on first use; a missing,
// unreadable, non-UTF-8 or non-JSON file (a byte-order mark included) gives
// an empty value for the rest of the process, silently. A library that
// parses but lacks "aliases" or "checks" is not repaired: look-ups that need
// the member throw core::Error kind "KeyError".
//
// Thread-safety: the caches are filled under a lock and then only read, so
// every function may be called from any thread; init must not run while
// other threads use the module. Functions that take a Json record or a
// database connection need the caller's exclusive use of it during the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/pool.h"
#include "core/sqlite.h"
#include "vekra_library/data.h"

namespace vekra_library {

using core::Json;

// The help site's base address (no trailing slash).
inline constexpr std::string_view SITE = "https://vekra.app/help";
// The category of a check whose library entry names none.
inline constexpr std::string_view OTHER = "Other";
// The words of a needs text of a check that waits for an input the user has
// no place to give.
inline constexpr std::string_view NO_INPUT = "the app has no place";

// ---- data location -------------------------------------------------------

// The folder of the shipped check data: <folder of the executable>/../share/
// vekra/checks when that exists; else the source tree's engine/audit/checks/data.
std::filesystem::path default_checks_dir();
// The folder in use: the one given to init (the program's entry gives
// VEKRA_CHECKS_DIR when it is set), else default_checks_dir().
std::filesystem::path checks_dir();
// Points the module at a data folder (none: the default) and empties its
// caches, so the next use reads the files again.
void init(std::optional<std::filesystem::path> dir = std::nullopt);

// ---- catalogue -----------------------------------------------------------

const Json& lib();
// The primary identifier: the alias map's value for cid, else cid. One
// look-up: chains are not followed.
std::string primary(std::string_view cid);
// The library entry of primary(cid), or an empty object.
const Json& entry(std::string_view cid);
std::string title(std::string_view cid, std::string_view fallback = "");
// SITE + path + "/" (full), the bare path (not full), or "" without a path;
// the path is cid's own, else its primary's.
std::string address(std::string_view cid, bool full = true);
bool is_guess(std::string_view cid);
// The primary identifiers whose entries are marked as guesses (a new set).
std::unordered_set<std::string> guess_ids();

// ---- retired checks ------------------------------------------------------

const std::set<std::string>& retired_ids();
// Exactly as given: no alias resolution.
bool retired(std::string_view cid);
// Lays temporary views named findings, checks_run and tickets over the
// tables of the main schema that exist, leaving out rows of retired checks
// (and rows with a null check_id), when checks_run or tickets holds a
// retired check. Runs nothing when no check is retired. Database errors
// pass to the caller. Returns db.
core::sqlite::Db& hide_retired(core::sqlite::Db& db);

// ---- result merging ------------------------------------------------------

// One finding of a check result: the page's URL, the detail text, and
// optionally its own severity.
struct Finding {
  std::string url;
  std::string detail;
  std::optional<std::string> severity = std::nullopt;
  bool operator==(const Finding&) const = default;
};

// What a check group's run gives for one check.
struct CheckResult {
  std::vector<Finding> findings;
  int64_t pages_judged = 0;
  int64_t pages_not_checkable = 0;
  std::string needs;
  bool operator==(const CheckResult&) const = default;
};

// Check results in the order the runner collected them.
using Results = std::vector<std::pair<std::string, CheckResult>>;

// A copy of r with each alias's result folded into its primary's, in the
// order of the alias map.
Results merge_results(const Results& r);

// The (alias, primary) pairs of the alias map whose primary is a text, in
// the map's order.
std::vector<std::pair<std::string, std::string>> alias_pairs();

// merge_results over any list of (identifier, result) pairs, in place: for
// each alias pair whose alias has a result, that result leaves its place and
// is cut (its findings lose their own severities); it is appended under the
// primary when the primary has no result, else fold(primary's, alias's)
// merges it into the primary's place.
template <class R, class Cut, class Fold>
void fold_aliases(std::vector<std::pair<std::string, R>>& out, Cut cut, Fold fold) {
  auto find = [&out](const std::string& id) {
    for (auto it = out.begin(); it != out.end(); ++it)
      if (it->first == id) return it;
    return out.end();
  };
  for (const auto& [alias, main] : alias_pairs()) {
    auto a = find(alias);
    if (a == out.end()) continue;
    R ra = std::move(a->second);
    out.erase(a);
    cut(ra);
    auto p = find(main);
    if (p == out.end()) {
      out.emplace_back(main, std::move(ra));
      continue;
    }
    fold(p->second, std::move(ra));
  }
}

// The counts and needs of a primary's result once an alias's is folded in:
// the larger count judged; the smaller count not checkable when either
// judged a page, else the larger; the needs of the one that judged, the
// primary's first. Findings are the caller's.
template <class R>
void fold_counts(R& into, const R& alias) {
  const int64_t jp = into.pages_judged, ja = alias.pages_judged;
  const int64_t kp = into.pages_not_checkable, ka = alias.pages_not_checkable;
  into.pages_judged = ja > jp ? ja : jp;
  if (jp || ja)
    into.pages_not_checkable = ka < kp ? ka : kp;
  else
    into.pages_not_checkable = ka > kp ? ka : kp;
  if (!jp && ja) into.needs = alias.needs;
}

// ---- finding texts -------------------------------------------------------

// The text form of a value: "" for null, false, zero and empty values; the
// text of a string; else its usual rendering.
std::string text_form(const Json& v);

std::string one_sentence(std::string_view text, size_t limit = 220);
std::string ai_sentence(std::string_view why, std::string_view quote = "");
std::string lexicon(std::string_view t);
// ev itself when it is null, false, zero or empty; else the cleaned text.
Json clean_evidence(std::string_view cid, const Json& ev);
std::string clean_needs(const Json& t);
std::string ai_note(const Json& needs);
// Writes the library's texts into a check record (which needs "check_id").
Json& dress(Json& c);
// state is "cant" and needs holds NO_INPUT (pass text_form of JSON values).
bool awaits_input(std::string_view state, std::string_view needs);

// ---- pack folding, summary and counts ------------------------------------

// Folds a crawl pack document in place and returns it.
Json& fold_pack(Json& d);
// The "summary" record of a pack's check and finding records.
Json summary(const Json& checks, const Json& findings);

// fold_pack in parts, for a reader that hands the findings out one at a
// time instead of holding them all.
//
// The library's aliases read once: the primary of a check id (the id itself
// when it is no alias), and whether the id is an alias.
class FoldIds {
 public:
  FoldIds();
  std::string primary(std::string_view cid) const;
  bool alias(std::string_view cid) const;

 private:
  std::unordered_map<std::string_view, const Json*> alias_of_;
};
// A finding as fold_pack leaves it: an alias's relabelled to its primary
// `main` (and given the primary's severity where the library sets one),
// the evidence cleaned.
void fold_finding(Json& f, const std::string& main, bool alias);
// fold_finding for findings that come a primary at a time, as the folded
// list gives them: while the primary stays the same, each evidence text is
// cleaned once and its result reused (many findings of one check share a
// text), and the primary's severity is looked up once. At most LIMIT texts
// are kept; the same results as fold_finding.
class FindingFolder {
 public:
  static constexpr size_t LIMIT = 8192;
  void fold(Json& f, const std::string& main, bool alias);
  // The cleaned evidence of one finding of `main`.
  const Json& evidence(const std::string& main, const Json& ev);
  // The severity an alias's finding takes from `main`; "" keeps its own.
  const std::string& severity(const std::string& main);

 private:
  void start(const std::string& main);
  std::string main_;
  bool started_ = false;
  std::string severity_;
  Json other_;  // the result for an evidence that is no text
  std::unordered_map<std::string, Json> cleaned_;
};
// The check records folded by primary, with `flags` (primary -> kept
// findings) as their counts and states.
Json fold_checks(const Json& checks, const std::unordered_map<std::string, int64_t>& flags);
// The checks fold_checks leaves out as awaiting an input the user gives
// (awaits_input), counted over the records before the fold: the primaries,
// guesses aside, of which every record waits. A folded pack holds it as
// `awaiting_input` beside its summary, so a screen that says what ran and
// what could not can say how many more wait for the user.
int64_t awaiting_input(const Json& checks);
// The tickets fold_pack keeps: those of no guessed check. Returns nullopt
// when it leaves the list as it is (no list, or an empty one).
std::optional<Json> fold_tickets(const Json& folded_checks, const Json& tickets);
// summary() fed one finding at a time: `checks` is the folded list whose
// ids, categories and guesses group the findings; finish() takes the same
// list with its final counts.
class SummaryCounter {
 public:
  explicit SummaryCounter(const Json& checks);
  // url null: the finding has none, which throws when the finding counts.
  void add(const Json& check_id, const Json* url, const Json& severity);
  Json finish(const Json& checks) const;

 private:
  struct Flags {
    int64_t flags = 0, urls = 0, must_fix_urls = 0;
  };
  std::unordered_map<std::string, std::vector<uint32_t>> groups_of_;
  std::unordered_set<std::string> guesses_;
  core::text::Pool page_no_;  // each URL's number, the order first met
  std::vector<Flags> out_;
  std::vector<std::vector<uint8_t>> marks_;
};

// (flag count, checks-run count) the way the library presents checks.
std::pair<std::optional<int64_t>, std::optional<int64_t>> counts(
    core::sqlite::Db& db, std::optional<int64_t> findings, std::optional<int64_t> checks);
int64_t flagged_checks(core::sqlite::Db& db);
// (tickets of checks that are no guesses, those of them that are open).
std::pair<int64_t, int64_t> ticket_counts(core::sqlite::Db& db);

// ---- shipped data --------------------------------------------------------

// One check group's EXPECT table: check identifier -> key phrase.
struct GroupExpect {
  std::string group;
  std::vector<std::pair<std::string, std::string>> expect;
};

// The problems of the shipped data in dir against the groups' EXPECT
// tables, one sentence each; empty when sound. Every file must parse as
// UTF-8 JSON of its form; every expected identifier needs a library entry
// (itself or through its alias) with "means", "fix" and a title holding
// its key phrase; no expected identifier may be retired.
std::vector<std::string> data_problems(const std::filesystem::path& dir,
                                       const std::vector<GroupExpect>& groups);

}  // namespace vekra_library
