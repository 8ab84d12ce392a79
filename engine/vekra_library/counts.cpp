// Finding and ticket counts over a crawl database, the way the library
// presents checks: aliases count as their primary, guessed checks not at
// all. Tables are named without a schema so hide_retired's views apply.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {

// Recounts findings, checks and tickets from the database so that an alias never adds a page its
// primary already flagged and guessed checks add nothing. counts tallies findings per check id
// first and reads single pages only if an alias turned up; its two optional arguments act as
// switches, since a present value is replaced by the recount. flagged_checks and ticket_counts are
// separate passes that share only the guess list, and tickets are not folded by alias.
std::pair<std::optional<int64_t>, std::optional<int64_t>> counts(
    core::sqlite::Db& db, std::optional<int64_t> findings, std::optional<int64_t> checks) {
  if (!findings) return {std::nullopt, checks};
  const Json& al = aliases();
  const auto guesses = guess_ids();

  int64_t flags = 0;
  bool any_alias = false;
  {
    auto st = db.prepare("SELECT check_id, count(*) FROM findings GROUP BY check_id");
    while (st.step()) {
      if (st.is_null(0)) {
        // Rows without a check id belong to no alias or guess, so they count as they are.
        flags += st.int64(1);
        continue;
      }
      const std::string id = st.text(0);
      // Alias rows are left out of this tally and added page by page below.
      if (al.contains(id))
        any_alias = true;
      else if (!guesses.count(id))
        flags += st.int64(1);
    }
  }
  if (any_alias) {
    std::unordered_map<std::string, std::unordered_set<std::string>> own, by_alias;
    auto st = db.prepare("SELECT check_id, url FROM findings");
    while (st.step()) {
      if (st.is_null(0)) continue;
      const std::string id = st.text(0);
      const std::string main = primary_in(al, id);
      if (guesses.count(main)) continue;
      (al.contains(id) ? by_alias : own)[main].insert(st.text(1));
    }
    for (const auto& [main, urls] : by_alias) {
      auto o = own.find(main);
      // If the primary has three rows on /a, /a and /b, and aliases flag /b and /c, the first pass
      // gave 3 and only /c adds 1, making 4.
      for (const auto& u : urls)
        if (o == own.end() || !o->second.count(u)) ++flags;
    }
  }
  if (!checks) return {flags, std::nullopt};

  const auto cols = db.columns_of("checks_run");
  auto has = [&cols](const char* c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); };
  std::unordered_set<std::string> ran;
  if (has("check_id")) {
    // A literal stands in for a column the table lacks, so the reads by position below stay valid.
    auto st = db.prepare(std::string("SELECT check_id, ") + (has("state") ? "state" : "''") + ", " +
                         (has("needs") ? "needs" : "''") + " FROM checks_run");
    while (st.step()) {
      if (awaits_input(st.text_view(1), st.text(2))) continue;
      const std::string main = primary_in(al, st.text(0));
      // The set holds primaries, so a check that ran along with two of its aliases counts once.
      if (!guesses.count(main)) ran.insert(main);
    }
  }
  return {flags, static_cast<int64_t>(ran.size())};
}

int64_t flagged_checks(core::sqlite::Db& db) {
  const Json& al = aliases();
  const auto guesses = guess_ids();
  std::unordered_set<std::string> mains;
  auto st = db.prepare("SELECT DISTINCT check_id FROM findings");
  while (st.step()) {
    const std::string main = primary_in(al, st.text(0));
    if (!guesses.count(main)) mains.insert(main);
  }
  return static_cast<int64_t>(mains.size());
}

std::pair<int64_t, int64_t> ticket_counts(core::sqlite::Db& db) {
  const auto guesses = guess_ids();
  int64_t all = 0, open = 0;
  auto st = db.prepare("SELECT check_id, state FROM tickets");
  while (st.step()) {
    if (!st.is_null(0) && guesses.count(st.text(0))) continue;
    ++all;
    if (!st.is_null(1) && st.text(1) == "open") ++open;
  }
  return {all, open};
}

}  // namespace vekra_library
