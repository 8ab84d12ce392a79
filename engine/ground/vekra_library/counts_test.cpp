/*
 * Exercises the counting functions on small crawl databases built row by row, after use_data has
 * installed the library that supplies aliases and guesses. Each test must install its library
 * before counting, since the counts look up aliases and guesses on every call. The numbers handed
 * to counts often differ from the expected ones on purpose, which shows that a given value is
 * recounted and not passed through.
 */
#include <gtest/gtest.h>

#include "vekra_library/test_fixture.h"

namespace vl = vekra_library;
using namespace lib_test;

namespace {

using Pair = std::pair<std::optional<int64_t>, std::optional<int64_t>>;

TEST(Counts, NoneAndEmptyTables) {
  use_data(sample_library());
  auto db = crawl_db();
  // Without findings the 12 comes back as given, although no check ran in this database.
  EXPECT_EQ(vl::counts(db, std::nullopt, 12), (Pair{std::nullopt, 12}));
  EXPECT_EQ(vl::counts(db, 0, std::nullopt), (Pair{0, std::nullopt}));
  EXPECT_EQ(vl::counts(db, 0, 0), (Pair{0, 0}));
}

TEST(Counts, AliasFlagsCountOncePerUrlTheLibraryWay) {
  use_data(sample_library());
  auto db = crawl_db();
  for (const char* u : {"/a", "/b"}) finding(db, "P", u);
  for (const char* u : {"/b", "/c"}) finding(db, "A1", u);
  EXPECT_EQ(vl::counts(db, 4, std::nullopt).first, 3);

  auto two = crawl_db();
  finding(two, "A1", "/x");
  finding(two, "A2", "/x");
  finding(two, "Q", "/x");
  finding(two, "Q", "/x");  // rows of other checks count as rows
  // A1 and A2 both fold into P, so /x adds one for them, and the two rows of Q add two: 3.
  EXPECT_EQ(vl::counts(two, 4, std::nullopt).first, 3);
  EXPECT_EQ(vl::flagged_checks(two), 2);

  auto guess = crawl_db();
  finding(guess, "GA", "/x");
  finding(guess, "G", "/y");
  ran(guess, "GA");
  ran(guess, "G");
  EXPECT_EQ(vl::counts(guess, 2, 2), (Pair{0, 0}));
  EXPECT_EQ(vl::flagged_checks(guess), 0);
}

TEST(Counts, ChecksRunFoldsAliasesAndSkipsAwaitingInput) {
  use_data(sample_library());
  auto db = crawl_db();
  ran(db, "P");
  ran(db, "A1");                                     // one run check with P
  ran(db, "Q", "cant", "prompts: the app has no place");  // waits for input: not counted
  ran(db, "D", "cant", "raw HTML");                   // a plain "cant" counts
  EXPECT_EQ(vl::counts(db, 0, 4), (Pair{0, 2}));

  // A table without the state and needs columns still gives its checks, and none of them is taken
  // as waiting.
  auto old = crawl_db(true, /*state_and_needs=*/false);
  old.run("INSERT INTO checks_run(check_id) VALUES('Q')");
  EXPECT_EQ(vl::counts(old, 0, 1), (Pair{0, 1}));

  auto none = crawl_db();
  none.exec("DROP TABLE checks_run");
  // A missing table, like one without a check_id column below, gives 0 checks run and no error.
  EXPECT_EQ(vl::counts(none, 0, 5), (Pair{0, 0}));
  none.exec("CREATE TABLE checks_run(title TEXT)");
  EXPECT_EQ(vl::counts(none, 0, 5), (Pair{0, 0}));
}

TEST(Counts, TicketsLeaveGuessesOut) {
  use_data(sample_library());
  auto db = crawl_db();
  ticket(db, "Q", "open");
  ticket(db, "Q", "closed");
  ticket(db, "G", "open");
  EXPECT_EQ(vl::ticket_counts(db), (std::pair<int64_t, int64_t>{2, 1}));
  auto no_tickets = crawl_db(false);
  // Unlike the runs, a missing tickets table is an error for the caller to handle.
  EXPECT_THROW(vl::ticket_counts(no_tickets), core::Error);
}

TEST(Counts, EmptyLibraryCountsByIdentifierAndRetiredViewsApply) {
  use_data(Json(), Json::object(), Json::parse(R"({"ids": ["OLD"]})"));
  auto db = crawl_db();
  finding(db, "A1", "/x");
  finding(db, "P", "/x");
  finding(db, "OLD", "/x");
  ran(db, "A1");
  ran(db, "P");
  ran(db, "OLD");
  // No alias map applies here, so A1 and P stay two checks although they share a page.
  EXPECT_EQ(vl::counts(db, 3, 3), (Pair{3, 3}));
  vl::hide_retired(db);
  EXPECT_EQ(vl::counts(db, 2, 2), (Pair{2, 2}));
  EXPECT_EQ(vl::flagged_checks(db), 2);
}

}  // namespace
