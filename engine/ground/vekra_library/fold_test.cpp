/*
 * Checks pack folding, the summary and the finding folder against a sample library in which A1 and
 * A2 are aliases of P, and G is a guess with the alias GA. Packs are built from the small record
 * helpers below and folded in place, so the tests read their results from the same object they
 * passed in. The summary tests skip folding and hand over records directly, which lets them use
 * states, categories and pages that the folding tests do not produce. The last test compares the
 * remembering folder with the plain function, finding by finding.
 */
#include <gtest/gtest.h>

#include "vekra_library/test_fixture.h"

namespace vl = vekra_library;
using namespace lib_test;

namespace {

// Members of extra replace the defaults. The title differs from the library's, so a test can see
// whether the record was dressed.
Json check(const std::string& id, Json extra = Json::object()) {
  Json c = {{"check_id", id}, {"title", id + " own"}, {"state", "clean"}, {"needs", ""}};
  for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = *it;
  return c;
}

Json flag(const std::string& id, const std::string& url, const std::string& sev = "review",
          const std::string& ev = "evidence") {
  return {{"check_id", id}, {"url", url}, {"evidence", ev}, {"severity", sev}};
}

// Gives null when the check was left out of the pack. The pointer refers into d and ends when the
// pack is folded again.
const Json* find_check(const Json& d, const std::string& id) {
  for (const auto& c : d["checks"])
    if (c["check_id"] == id) return &c;
  return nullptr;
}

TEST(FoldPack, WithoutChecksNothingChanges) {
  use_data(sample_library());
  // The alias id and the evidence "1 pages" would both change if folding ran, so equality with the
  // copy shows that it did not.
  Json d = {{"findings", Json::array({flag("A1", "u", "review", "1 pages")})}};
  Json before = d;
  EXPECT_EQ(vl::fold_pack(d), before);
  // A null checks member counts as absent, so the findings are left alone here as well.
  d["checks"] = nullptr;
  before = d;
  EXPECT_EQ(vl::fold_pack(d), before);
}

TEST(FoldPack, EmptyChecksStillCleansAndSortsFindings) {
  use_data(sample_library());
  Json d = {{"checks", Json::array()},
            {"findings", Json::array({flag("Q", "b", "review", "1 pages"), flag("Q", "a")})}};
  vl::fold_pack(d);
  EXPECT_EQ(d["checks"], Json::array());
  EXPECT_EQ(d["findings"][0]["url"], "a");
  // The finding on page b was first in the input and is second after sorting, with its evidence
  // cleaned from "1 pages" to "1 page".
  EXPECT_EQ(d["findings"][1]["evidence"], "1 page");
  EXPECT_EQ(d["summary"], vl::summary(Json::array(), d["findings"]));
  Json e = {{"checks", Json::array()}};
  vl::fold_pack(e);
  // A pack without findings gets an empty list, so readers of a folded pack find the member
  // present.
  EXPECT_EQ(e["findings"], Json::array());
}

TEST(FoldPack, AliasRecordsFoldIntoThePrimary) {
  use_data(sample_library());
  // A then its alias, the alias first, and the alias alone.
  Json a_first = {{"checks", Json::array({check("P", {{"pages_judged", 3}, {"not_checkable", 5}}),
                                          check("A1", {{"pages_judged", 7}, {"not_checkable", 2}})})}};
  vl::fold_pack(a_first);
  ASSERT_EQ(a_first["checks"].size(), 1u);
  EXPECT_EQ(a_first["checks"][0]["pages_judged"], 7);
  EXPECT_EQ(a_first["checks"][0]["not_checkable"], 2);
  EXPECT_EQ(a_first["checks"][0]["title"], "Primary check");  // dressed

  // Q comes first, so the alias takes the second place, and the primary's own record later takes
  // over that same place.
  Json b_first = {{"checks", Json::array({check("Q"), check("A1", {{"marker", "alias"}}),
                                          check("P", {{"marker", "own"}, {"not_checkable", 5}})})}};
  vl::fold_pack(b_first);
  ASSERT_EQ(b_first["checks"].size(), 2u);
  EXPECT_EQ(b_first["checks"][1]["check_id"], "P");  // in the alias's place
  EXPECT_EQ(b_first["checks"][1]["marker"], "own");
  EXPECT_EQ(b_first["checks"][1]["not_checkable"], 0);  // a missing value counts as 0

  Json alone = {{"checks", Json::array({check("A2", {{"marker", "alias"}})})}};
  vl::fold_pack(alone);
  EXPECT_EQ(alone["checks"][0]["check_id"], "P");
  // With no record of the primary, the alias's record is kept with its other members and only
  // renamed to P.
  EXPECT_EQ(alone["checks"][0]["marker"], "alias");
}

TEST(FoldPack, AliasFindingsCountOncePerUrlAndOwnFindingsFirst) {
  use_data(sample_library());
  // The alias's findings come first in the input; the primary's own stay.
  Json d = {{"checks", Json::array({check("P"), check("A1")})},
            {"findings", Json::array({flag("A1", "u", "review", "alias on u"), flag("A1", "v", "review"),
                                      flag("P", "u", "review", "own on u"), flag("A2", "v")})}};
  // The own finding on u goes first, so the one of A1 on u is dropped. A1 on v stays, and A2 on v
  // is then a repeat for the same primary. Two findings remain.
  vl::fold_pack(d);
  ASSERT_EQ(d["findings"].size(), 2u);
  // The primary's own finding keeps its severity "review", even though the library says "fail" for
  // P.
  EXPECT_EQ(d["findings"][0], (flag("P", "u", "review", "own on u")));
  EXPECT_EQ(d["findings"][1]["url"], "v");
  EXPECT_EQ(d["findings"][1]["severity"], "fail");  // the primary's library severity
  const Json* p = find_check(d, "P");
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["findings"], 2);
  EXPECT_EQ((*p)["state"], "found");

  // Two findings of one check on one page both stay.
  Json twice = {{"checks", Json::array({check("Q")})}, {"findings", Json::array({flag("Q", "u"), flag("Q", "u")})}};
  // No alias finding folds into Q, so its pages are not compared at all.
  vl::fold_pack(twice);
  EXPECT_EQ(twice["checks"][0]["findings"], 2);
}

TEST(FoldPack, StatesFollowTheKeptFindings) {
  use_data(sample_library());
  // The four records cover the state rules: found without findings, with and without judged pages,
  // cant with a finding, and a record that waits for an input.
  Json d = {{"checks", Json::array({check("Q", {{"state", "found"}, {"pages_judged", 4}}),
                                    check("D", {{"state", "found"}}),
                                    check("E", {{"state", "cant"}}),
                                    check("X", {{"state", "cant"}, {"needs", "feed: the app has no place"}})})},
            {"findings", Json::array({flag("E", "u"), flag("X", "u")})}};
  vl::fold_pack(d);
  EXPECT_EQ((*find_check(d, "Q"))["state"], "clean");
  EXPECT_EQ((*find_check(d, "D"))["state"], "na");
  EXPECT_EQ((*find_check(d, "E"))["state"], "found");
  EXPECT_EQ(find_check(d, "X"), nullptr);  // waits for an input: left out
  EXPECT_EQ(d["findings"].size(), 2u);      // its findings stay
  // The summary counts the folded records, so X is missing from it although its finding is still
  // in the pack.
  EXPECT_EQ(d["summary"]["checks"], 3);
}

// The checks left out as awaiting the user's input are named by count beside
// the summary of the ones that ran or could not run, so the screens can
// say them: a check counts once (its aliases with it), only when none of
// its records was judged, and never a guess.
TEST(FoldPack, ThePackCountsTheChecksAwaitingAnInput) {
  use_data(sample_library());
  const Json waits = {{"state", "cant"}, {"needs", "your decision (the app has no place to write it yet)"}};
  // Each case runs through the whole fold and through awaiting_input directly, and both have to
  // give the same number.
  struct Case {
    const char* name;
    Json checks;
    int64_t want;
  } cases[] = {
      {"none waits", Json::array({check("Q"), check("E", {{"state", "cant"}, {"needs", "a connection"}})}), 0},
      {"two wait, one of them with its alias", Json::array({check("Q", waits), check("P", waits), check("A1", waits)}),
       2},
      {"an alias judged: its check is not left out", Json::array({check("P", waits), check("A2")}), 0},
      {"a guess that waits counts nowhere", Json::array({check("G", waits), check("D", waits)}), 1},
      {"no checks", Json::array(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json d = {{"checks", c.checks}, {"findings", Json::array()}};
    vl::fold_pack(d);
    EXPECT_EQ(d["awaiting_input"], c.want);
    // Uses the case's own records, because those in the folded pack no longer include the waiting
    // ones.
    EXPECT_EQ(vl::awaiting_input(c.checks), c.want);
    for (const auto& k : d["checks"]) EXPECT_NE(k.value("needs", ""), waits["needs"]) << "and none is listed";
  }
}

TEST(FoldPack, GuessTicketsGoAndFindingsSortByIdThenUrl) {
  use_data(sample_library());
  Json d = {{"checks", Json::array({check("G"), check("Q")})},
            {"findings", Json::array({flag("IN-001B", "a"), flag("IN-001", "b"), flag("IN-001", "a")})},
            {"tickets", Json::array({{{"check_id", "G"}}, {{"check_id", "Q"}}, {{"check_id", "GA"}}})}};
  vl::fold_pack(d);
  // The ticket of GA stays, since only the id G itself is marked as a guess in the folded records
  // and ticket ids are compared as written.
  EXPECT_EQ(d["tickets"], Json::parse(R"([{"check_id": "Q"}, {"check_id": "GA"}])"));
  std::vector<std::string> order;
  for (const auto& f : d["findings"]) order.push_back(f["check_id"].get<std::string>() + " " + f["url"].get<std::string>());
  // Ids compare as text, so IN-001 sorts before the longer IN-001B, and the page decides within
  // one id.
  EXPECT_EQ(order, (std::vector<std::string>{"IN-001 a", "IN-001 b", "IN-001B a"}));
  Json empty_tickets = {{"checks", Json::array({check("G")})}, {"tickets", Json::array()}};
  vl::fold_pack(empty_tickets);
  // An empty ticket list is left as given and does not become null or vanish.
  EXPECT_EQ(empty_tickets["tickets"], Json::array());
}

TEST(FoldPack, MissingFieldsFailWithoutReplacingTheLists) {
  use_data(sample_library());
  // The finding lacks evidence, which is noticed in the pass that only reads, so the pack must
  // equal its copy after the error.
  Json d = {{"checks", Json::array({check("Q")})}, {"findings", Json::array({{{"check_id", "Q"}, {"url", "u"}}})}};
  Json before = d;
  EXPECT_THROW(vl::fold_pack(d), core::Error);
  EXPECT_EQ(d, before);
}

// ---- summary ---------------------------------------------------------------

TEST(Summary, EmptyLists) {
  use_data(sample_library());
  Json s = vl::summary(Json::array(), Json::array());
  // Comparing the printed text also fixes the order of the members and that by_category is an
  // empty object, not null.
  EXPECT_EQ(core::json::dumps(s),
            R"({"checks": 0, "with_flags": 0, "must_fix": 0, "review": 0, "passed": 0, "not_applicable": 0, )"
            R"("not_run": 0, "partial": 0, "flags": 0, "flagged_urls": 0, "must_fix_urls": 0, "ran": false, )"
            R"("by_category": {}, "ai": {"checks": 0, "with_flags": 0, "flags": 0, "not_run": 0}})");
}

TEST(Summary, TalliesCategoriesAndGuesses) {
  use_data(sample_library());
  // Six ordinary checks and three guesses. Each ordinary state appears, two checks have flags, one
  // category is not in the library's list and one check has no category. G3 has findings but no
  // state.
  Json checks = Json::parse(R"([
    {"check_id": "F", "category": "Cat2", "findings": 2, "severity": "fail", "state": "found"},
    {"check_id": "R", "category": "Cat2", "findings": 1, "severity": "review", "state": "found"},
    {"check_id": "Z", "category": "Cat2", "findings": 0, "severity": "fail", "state": "clean"},
    {"check_id": "O", "category": "Other", "state": "na"},
    {"check_id": "U", "category": "Unlisted", "state": "partial"},
    {"check_id": "C", "state": "cant"},
    {"check_id": "G1", "guess": true, "findings": 3, "state": "found"},
    {"check_id": "G2", "guess": true, "state": "cant"},
    {"check_id": "G3", "guess": true, "findings": 2}
  ])");
  Json findings = Json::parse(R"([
    {"check_id": "F", "url": "a", "severity": "fail"}, {"check_id": "F", "url": "b", "severity": "fail"},
    {"check_id": "R", "url": "a", "severity": "fail"}, {"check_id": "G1", "url": "g"},
    {"check_id": "nobody", "url": "n", "severity": "fail"}
  ])");
  Json s = vl::summary(checks, findings);
  EXPECT_EQ(s["checks"], 6);
  EXPECT_EQ(s["with_flags"], 2);
  EXPECT_EQ(s["must_fix"], 1);
  EXPECT_EQ(s["review"], 1);
  EXPECT_EQ(s["passed"], 1);
  EXPECT_EQ(s["not_applicable"], 1);
  EXPECT_EQ(s["not_run"], 1);
  EXPECT_EQ(s["partial"], 1);
  // F has two findings and R one. They lie on pages a and b, so the next line expects 2 pages for
  // 3 flags.
  EXPECT_EQ(s["flags"], 3);  // the unknown check's and the guess's findings count nowhere
  EXPECT_EQ(s["flagged_urls"], 2);
  EXPECT_EQ(s["must_fix_urls"], 2);  // R's own "fail" finding counts although R is review
  EXPECT_EQ(s["ran"], true);
  std::vector<std::string> cats;
  for (auto it = s["by_category"].begin(); it != s["by_category"].end(); ++it) cats.push_back(it.key());
  // Categories without a check are left out, and Other comes after the listed ones.
  EXPECT_EQ(cats, (std::vector<std::string>{"Cat2", "Other"}));  // no Cat1 entry, Unlisted nowhere
  EXPECT_EQ(s["by_category"]["Cat2"]["checks"], 3);
  EXPECT_EQ(s["by_category"]["Cat2"]["flags"], 3);
  EXPECT_EQ(s["by_category"]["Other"]["not_applicable"], 1);
  // Guesses are tallied apart. Their flags come from the records' own numbers, 3 and 2, since the
  // findings list holds only one row for G1; only G2 has the state cant.
  EXPECT_EQ(s["ai"], Json::parse(R"({"checks": 3, "with_flags": 2, "flags": 5, "not_run": 1})"));
}

TEST(Summary, PagesCountOncePerCategoryAndOverall) {
  use_data(sample_library());
  Json checks = Json::parse(R"([
    {"check_id": "F", "category": "Cat2", "findings": 3, "severity": "fail", "state": "found"},
    {"check_id": "R", "category": "Cat2", "findings": 1, "state": "found"},
    {"check_id": "O", "category": "Other", "findings": 3, "state": "found"},
    {"check_id": "O", "category": "Cat2", "state": "found"}
  ])");
  // Page "a" carries flags of both categories; 7 is a page given as a
  // number; O's records sit in both categories, so its findings count in each.
  Json findings = Json::parse(R"([
    {"check_id": "F", "url": "a", "severity": "fail"}, {"check_id": "F", "url": "a", "severity": "fail"},
    {"check_id": "F", "url": 7, "severity": "review"}, {"check_id": "R", "url": "b", "severity": "fail"},
    {"check_id": "O", "url": "a", "severity": "review"}, {"check_id": "O", "url": "c", "severity": "fail"},
    {"check_id": "O", "url": "7", "severity": "fail"}
  ])");
  // All rows together are 3 for F, 1 for R and 3 for O, which makes 7 flags. Page 7 counts as a
  // must-fix page through O's finding, because F's on that page is only review.
  Json s = vl::summary(checks, findings);
  struct Case {
    const char* where;
    int flags, urls, must_fix_urls;
  };
  const Case cases[] = {
      {"", 7, 4, 4},          // a, 7, b, c; "7" and 7 are one page
      {"Cat2", 7, 4, 4},      // O is also a Cat2 check
      {"Other", 3, 3, 2},     // a, c, "7"; c and "7" fail
  };
  for (const auto& c : cases) {
    // An empty name stands for the summary as a whole, whose members have the same names as those
    // of a category.
    const Json& t = *c.where ? s["by_category"][c.where] : s;
    EXPECT_EQ(t["flags"], c.flags) << c.where;
    EXPECT_EQ(t["flagged_urls"], c.urls) << c.where;
    EXPECT_EQ(t["must_fix_urls"], c.must_fix_urls) << c.where;
  }
}

TEST(Summary, OnlyGuessesAndMissingFields) {
  use_data(sample_library());
  Json s = vl::summary(Json::parse(R"([{"check_id": "G1", "guess": true, "findings": 1}])"),
                       Json::parse(R"([{"check_id": "G1", "url": "g"}])"));
  EXPECT_EQ(s["checks"], 0);
  EXPECT_EQ(s["flags"], 0);
  // A guess alone does not make the crawl count as run, although it is tallied under ai.
  EXPECT_EQ(s["ran"], false);
  EXPECT_EQ(s["by_category"], Json::object());
  EXPECT_EQ(s["ai"]["checks"], 1);
  // A check without an id and a finding without a page are both errors; neither is skipped.
  EXPECT_THROW(vl::summary(Json::parse(R"([{"title": "x"}])"), Json::array()), core::Error);
  EXPECT_THROW(vl::summary(Json::parse(R"([{"check_id": "Q"}])"), Json::parse(R"([{"check_id": "Q"}])")),
               core::Error);
}

}  // namespace

namespace {

// fold_finding's result for each finding, and the folder's, the same for
// findings of several primaries in turn (a guess's evidence is capitalised,
// another's is not: a text cleaned for one primary is never reused for
// another), repeated texts, evidence of every kind, and more distinct texts
// than the folder keeps.
TEST(FindingFolder, FoldsAsFoldFindingDoes) {
  use_data(sample_library());
  struct Case {
    std::string main;
    bool alias;
    Json finding;
  };
  std::vector<Case> cases;
  // The first text stands twice in a row, so the second time the folder answers from memory. The
  // other kinds that are not strings take the path that remembers nothing.
  const Json texts[] = {"under 1 pages here",
                        "under 1 pages here",
                        Json(),
                        Json(0),
                        Json(7),
                        Json(2.5),
                        Json(""),
                        Json(true),
                        "the AI reader proposes: x",
                        "similar (0.93 with the page /b)"};
  // G comes back after P, so texts remembered for the first G must be gone by then and cleaned
  // again. Q runs as a check of its own, which leaves id and severity unchanged.
  for (const char* main : {"G", "P", "G", "Q"})
    for (const Json& ev : texts) {
      Json f = flag("GA", "u", "review", "x");
      f["evidence"] = ev;
      cases.push_back({main, std::string(main) != "Q", f});
    }
  // Past the texts the folder keeps, and the first of them again after.
  for (size_t i = 0; i <= vl::FindingFolder::LIMIT + 1; ++i)
    cases.push_back({"P", false, flag("P", "u", "review", "under 1 pages " + std::to_string(i))});
  // The loop adds LIMIT + 2 different texts, so the folder has emptied itself on the way and text
  // 0 has to be cleaned a second time, with the same result.
  cases.push_back({"P", false, flag("P", "u", "review", "under 1 pages 0")});
  // One folder serves all cases in turn, since leftovers from an earlier case are what the
  // comparison is meant to reveal.
  vl::FindingFolder folder;
  for (const Case& c : cases) {
    // Both functions change their argument, so each gets a copy and the finding of the case stays
    // as the common input.
    Json want = c.finding, got = c.finding;
    vl::fold_finding(want, c.main, c.alias);
    folder.fold(got, c.main, c.alias);
    ASSERT_EQ(got, want) << c.main << " " << c.finding.dump();
    // Asks again for a text that was just folded, so a remembered answer is compared too, not only
    // a fresh one.
    ASSERT_EQ(folder.evidence(c.main, c.finding["evidence"]), want["evidence"]);
  }
  EXPECT_EQ(folder.severity("P"), "fail");
  // The library has no severity for G, which is why alias findings folded into it keep their own.
  EXPECT_EQ(folder.severity("G"), "");
}

}  // namespace
