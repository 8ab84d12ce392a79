// Finding and ticket counts over a crawl database, the way the library
// presents checks: aliases count as their primary, guessed checks not at
// all. The crawl database's readers name the tables without a schema, so
// hide_retired's views apply.
#include <unordered_map>
#include <unordered_set>

#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {

namespace stages = vekra_crawldb::stages;

// The passed findings and checks only say which numbers are wanted; their values are not used once
// findings is present. Without findings the given checks value goes back untouched and the
// database is not read. With findings, both numbers are counted afresh, the second only when
// checks was given.
std::pair<std::optional<int64_t>, std::optional<int64_t>> counts(
    core::sqlite::Db& db, std::optional<int64_t> findings, std::optional<int64_t> checks) {
  if (!findings) return {std::nullopt, checks};
  const Json& al = aliases();
  const auto guesses = guess_ids();

  int64_t flags = 0;
  bool any_alias = false;
  // Findings without a check id count as they are. An alias id only sets the switch, because its
  // rows may repeat pages the primary already flagged, and per-check totals cannot show that.
  for (const auto& [id, n] : stages::findings_per_check(db)) {
    if (!id) flags += n;
    else if (al.contains(*id)) any_alias = true;
    else if (!guesses.count(*id)) flags += n;
  }
  if (any_alias) {
    std::unordered_map<std::string, std::unordered_set<std::string>> own, by_alias;
    auto st = stages::finding_urls(db);
    while (st.step()) {
      // Rows without an id were already added in the loop above.
      if (st.is_null(0)) continue;
      const std::string id = st.text(0);
      const std::string main = primary_in(al, id);
      // The guess test runs on the primary, so an alias of a guessed check is dropped here too.
      if (guesses.count(main)) continue;
      (al.contains(id) ? by_alias : own)[main].insert(st.text(1));
    }
    // Only alias pages that the primary did not flag itself are added. With P on /a and /b and A1
    // on /b and /c, the first loop gives 2 and only /c adds one, so the result is 3. Sets make two
    // aliases on one page count once.
    for (const auto& [main, urls] : by_alias) {
      auto o = own.find(main);
      for (const auto& u : urls)
        if (o == own.end() || !o->second.count(u)) ++flags;
    }
  }
  if (!checks) return {flags, std::nullopt};

  std::unordered_set<std::string> ran;
  for (const auto& r : stages::run_states(db)) {
    // A waiting record is passed over by itself, so the check still counts when another record of
    // it, or of an alias, does not wait.
    if (awaits_input(r.state, r.needs)) continue;
    const std::string main = primary_in(al, r.check_id);
    if (!guesses.count(main)) ran.insert(main);
  }
  return {flags, static_cast<int64_t>(ran.size())};
}

int64_t flagged_checks(core::sqlite::Db& db) {
  const Json& al = aliases();
  const auto guesses = guess_ids();
  std::unordered_set<std::string> mains;
  for (const auto& id : stages::finding_check_ids(db)) {
    const std::string main = primary_in(al, id);
    if (!guesses.count(main)) mains.insert(main);
  }
  return static_cast<int64_t>(mains.size());
}

std::pair<int64_t, int64_t> ticket_counts(core::sqlite::Db& db) {
  const auto guesses = guess_ids();
  int64_t all = 0, open = 0;
  for (const auto& t : stages::ticket_checks(db)) {
    // The ticket's id is compared as stored, without going through the alias map, and a ticket
    // without an id is counted.
    if (t.check_id && guesses.count(*t.check_id)) continue;
    ++all;
    if (t.state == "open") ++open;
  }
  return {all, open};
}

}  // namespace vekra_library
