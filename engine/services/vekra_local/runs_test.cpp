// The grid run, the Listings Check, collecting late answers and the latest
// stored data, over replayed answers in a temporary data folder.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "local_test_support.h"

namespace {

namespace vl = vekra_local;
namespace fs = std::filesystem;
using core::Json;
using local_test::World;

// Lists the tags in the order grid() posts its tasks: search, then row, then column. grid_tags(1,
// 5) runs from "0:0:0" to "0:4:4", 25 in all.
std::vector<std::string> grid_tags(int searches, int size) {
  std::vector<std::string> out;
  for (int s = 0; s < searches; ++s)
    for (int r = 0; r < size; ++r)
      for (int c = 0; c < size; ++c)
        out.push_back(std::to_string(s) + ":" + std::to_string(r) + ":" + std::to_string(c));
  return out;
}

// Accepts every tag as task ID + "-" + tag.
Json posted(const std::string& id, const std::vector<std::string>& tags) {
  // The identifier contains the tag, so a test can name one cell's task directly: "A" with "0:1:1"
  // gives "A-0:1:1".
  Json out = Json::array();
  for (const auto& t : tags) out.push_back(Json{{"id", id + "-" + t}, {"status_code", 20100}, {"data", {{"tag", t}}}});
  return out;
}

// Builds the reply that names finished tasks. A task left out of it stays pending in these tests.
Json ready(const std::vector<std::string>& ids) {
  Json res = Json::array();
  for (const auto& id : ids) res.push_back(Json{{"id", id}});
  return Json::array({Json{{"result", res}}});
}

// The place of a title in the list is its rank, counted from 1, so {"X", "Y"} puts "Y" at rank 2.
Json maps_answer(const std::vector<std::string>& titles) {
  Json items = Json::array();
  int rank = 1;
  for (const auto& t : titles) items.push_back(Json{{"type", "maps_search"}, {"title", t}, {"rank_group", rank++}});
  return Json::array({Json{{"result", Json::array({Json{{"items", items}}})}}});
}

// The padded and the empty search are deliberate: they must reduce to "pizza" and "pasta", which
// makes two searches and not three.
Json options(Json location, int size = 5) {
  return Json{{"location", location}, {"size", size}, {"searches", {" pizza ", "", "pasta"}}, {"queue", "standard"}};
}

// Runs one live grid with awkward options and checks three kinds of cell: found, answered without
// a match, and not answered.
TEST(GridRun, OptionsTasksAndTheRecord) {
  World w;
  // Live: one request per point and search; answered for the first three.
  w.answer("live-0:0:0", maps_answer({"Other", "Joe's Pizza"}), 0.002);
  w.answer("live-0:0:1", maps_answer({"Other"}), 0.002);
  // An answer with no result at all. The cell must still count as asked, with an empty first
  // title.
  w.answer("live-0:0:2", Json::array({Json{{"result", Json::array()}}}), 0.002);
  // The longitude is text on purpose, to show that number_of() reads it like a number.
  Json o = options(Json{{"lat", 41.8781}, {"lng", "-87.6298"}, {"name", "Joe's Pizza"}});
  o["queue"] = "live";
  // Readable but not an offered size, so the grid falls back to 7 x 7.
  o["size"] = "8";
  o["spacing"] = 2;
  o["unit"] = "mi";
  // Above the upper limit, so the record must show 50.0.
  o["cap"] = 100;
  const Json rec = vl::grid(w.setup(), "https://WWW.Joes.example/x", o, w.recorded());
  EXPECT_EQ(rec["host"], "joes.example");
  EXPECT_EQ(rec["size"], 7);
  // Compared as text because JSON equality treats 2 and 2.0 as equal, and the point here is that
  // the spacing is stored as a real.
  EXPECT_EQ(core::json::dumps(rec["spacing"]), "2.0");
  EXPECT_EQ(rec["unit"], "mi");
  // The zoom follows from the spacing in kilometres, here 2 x 1.609344 = 3.218688.
  EXPECT_EQ(rec["zoom"], "13z");
  EXPECT_EQ(rec["cap"], 50.0);
  EXPECT_EQ(rec["queue"], "live");
  ASSERT_EQ(rec["runs"].size(), 2u);
  EXPECT_EQ(rec["runs"][1]["search"], "pasta");
  const Json& cells = rec["runs"][0]["cells"];
  ASSERT_EQ(cells.size(), 49u);
  // "Joe's Pizza" is second behind "Other", so the rank is 2 while "first" names the other
  // business.
  EXPECT_EQ(cells[0]["rank"], 2);
  EXPECT_EQ(cells[0]["title"], "Joe's Pizza");
  EXPECT_EQ(cells[0]["first"], "Other");
  EXPECT_EQ(cells[1]["asked"], true);
  // Answered, but the business is not in the list: asked is true and the rank stays null.
  EXPECT_EQ(cells[1]["rank"], nullptr);
  EXPECT_EQ(cells[2]["asked"], true);
  EXPECT_EQ(cells[2]["first"], "");
  // The first cell without a replayed answer. It is not asked, although its request was among
  // those attempted.
  EXPECT_EQ(cells[3]["asked"], false);
  EXPECT_EQ(rec["runs"][0]["asked"], 3);
  EXPECT_EQ(rec["runs"][0]["found"], 1);
  // Three answers at 0.002 each; the 95 failed requests add nothing.
  EXPECT_NEAR(rec["spent"].get<double>(), 0.006, 1e-12);
  EXPECT_EQ(rec["errors"].size(), 20u);  // 95 unanswered requests, the first 20 kept
  // The errors keep request order, so the first one belongs to the fourth cell of the first
  // search.
  EXPECT_EQ(rec["errors"][0], "live-0:0:3: DataForSEO did not answer");
  EXPECT_EQ(rec["pending"], 0);
  // A live run leaves nothing waiting, so no pending file appears.
  EXPECT_FALSE(fs::exists(w.local("joes.example") / "pending.json"));
  EXPECT_TRUE(fs::exists(w.local("joes.example") / "grid-history.jsonl"));
}

// The texts go into the request as they are, so the exact spelling matters: a whole real keeps
// ".0", an integer gains none, and given text is not reformatted.
TEST(GridRun, CoordinateTexts) {
  const std::pair<Json, const char*> cases[] = {
      {41.8781136, "41.8781136"}, {41.0, "41.0"},     {0.00005, "5e-05"}, {-87, "-87"},
      {"12.50", "12.50"},         {0.0001, "0.0001"},
  };
  for (const auto& [v, t] : cases) EXPECT_EQ(vl::coordinate(v), t) << v;
}

// Each refusal must come before a request is made, because requests cost money.
TEST(GridRun, StopsBeforeAnyRequest) {
  World w;
  const auto s = w.setup();
  EXPECT_THROW(vl::grid(s, "h.test", Json::object(), w.recorded()), core::Error);  // coordinates before searches
  // Text that is not a number is an error, not a missing coordinate.
  EXPECT_THROW(vl::grid(s, "h.test", Json{{"location", {{"lat", "north"}, {"lng", 1}}}, {"searches", {"a"}}}),
               core::Error);
  try {
    // The coordinates are valid here, so the run gets as far as the searches, which are blank once
    // stripped.
    vl::grid(s, "h.test", Json{{"location", {{"lat", 1}, {"lng", 1}}}, {"searches", {" ", ""}}}, w.recorded());
    FAIL();
  } catch (const core::ExitRequest& e) {
    EXPECT_STREQ(e.what(), "give at least one search");
  }
  // A refused run leaves no record behind.
  EXPECT_FALSE(fs::exists(w.local("h.test") / "grid.json"));
  // A host that names no folder is refused before any request is paid for.
  w.answer("live-0:0:0", Json::array(), 0.5);
  EXPECT_THROW(vl::grid(s, "www.", Json{{"location", {{"lat", 1}, {"lng", 1}}}, {"searches", {"a"}}, {"queue", "live"}},
                        w.recorded()),
               core::Error);
  // collect() makes the same folder check first, here with an empty host.
  EXPECT_THROW(vl::collect(s, "", w.recorded()), core::Error);
}

// A queued run of one search on a 5 x 5 grid whose answers stay pending.
Json queued(World& w, const std::string& id, const Json& location) {
  // Replies of an earlier step are removed first, so that they cannot be replayed in this run.
  fs::remove_all(w.answers);
  fs::create_directories(w.answers);
  // The tasks are accepted but no reply names one as finished, so the whole grid of 25 stays
  // pending.
  w.answer("post-0", posted(id, grid_tags(1, 5)), 0.015);
  Json o = options(location);
  o["searches"] = {"pizza"};
  return vl::grid(w.setup(), "h.test", o, w.recorded());
}

// Two runs with different keys wait at once, and answers for A must fill A's cells and leave B's
// alone.
TEST(Collect, FillsExactlyThePendingCellsOfTheirOwnRun) {
  World w;
  // Both locations share a name, so the records are told apart by page and coordinates.
  const Json here = {{"page", "https://h.test/a"}, {"lat", 1}, {"lng", 2}, {"name", "Joe's"}};
  const Json there = {{"page", "https://h.test/b"}, {"lat", 3}, {"lng", 4}, {"name", "Joe's"}};
  const Json a = queued(w, "A", here);
  EXPECT_EQ(a["pending"], 25);
  queued(w, "B", there);  // another grid key: A's entry stays
  Json pending = vl::load(w.setup(), "h.test", "pending.json", nullptr);
  ASSERT_EQ(pending["grid"].size(), 2u);

  fs::remove_all(w.answers);
  fs::create_directories(w.answers);
  // Names two of A's tasks as finished: one will match the business and the other will not.
  w.answer("ready-0", ready({"A-0:1:1", "A-0:4:4"}));
  w.answer("get-A-0:1:1", maps_answer({"Joe's"}));
  w.answer("get-A-0:4:4", maps_answer({"X", "Y"}));
  const Json got = vl::collect(w.setup(), "h.test", w.recorded());
  // 50 tasks were waiting and 2 came in, leaving 23 for A and 25 for B, together 48.
  EXPECT_EQ(got, (Json{{"collected", {{"grid", 2}, {"listings", 0}}}, {"pending", 48}}));
  const Json grids = vl::load(w.setup(), "h.test", "grid.json", nullptr)["grids"];
  const Json& cells = grids[0]["runs"][0]["cells"];
  // Cells are stored row by row, so row 1, column 1 is 1 x 5 + 1 = 6 and row 4, column 4 is 4 x 5
  // + 4 = 24.
  EXPECT_EQ(cells[6]["rank"], 1);  // row 1, col 1
  EXPECT_EQ(cells[6]["asked"], true);
  EXPECT_EQ(cells[24]["asked"], true);
  // The late answer held "X" and "Y" but not the business, so the cell becomes asked without a
  // rank.
  EXPECT_EQ(cells[24]["rank"], nullptr);
  // The totals are computed again after filling: two cells now have answers.
  EXPECT_EQ(grids[0]["runs"][0]["asked"], 2);
  EXPECT_EQ(grids[0]["pending"], 23);
  EXPECT_EQ(grids[1]["runs"][0]["asked"], 0);  // B untouched
  pending = vl::load(w.setup(), "h.test", "pending.json", nullptr);
  // The answered tasks are gone from the stored entry, so a second collect would not ask for them
  // again.
  EXPECT_EQ(pending["grid"][0]["tasks"].size(), 23u);
}

TEST(Collect, ANewerRunOfTheSameKeyTakesNoLateAnswers) {
  World w;
  const Json here = {{"page", "https://h.test/a"}, {"lat", 1}, {"lng", 2}, {"name", "Joe's"}};
  queued(w, "A", here);
  // A live run of the same key replaces the stored record.
  fs::remove_all(w.answers);
  fs::create_directories(w.answers);
  *w.clock += 60;
  Json o = options(here);
  o["searches"] = {"pizza"};
  o["queue"] = "live";
  const Json live = vl::grid(w.setup(), "h.test", o, w.recorded());
  // Even an entry left behind by an older engine is skipped: its run's time
  // is not the stored record's.
  Json pending = vl::load(w.setup(), "h.test", "pending.json", nullptr);
  // The live run has already removed the entry of the run it replaced.
  EXPECT_TRUE(pending["grid"].empty());
  // The key is that of the stored record and only the time differs, so the test shows that the
  // time alone rejects the entry.
  pending["grid"] = Json::array({Json{{"at", "2020-01-01T00:00:00+00:00"},
                                      {"key", vl::grid_key(live)},
                                      {"tasks", Json::array({Json{{"id", "A-0:0:0"}, {"tag", "0:0:0"}}})}}});
  vl::save(w.setup(), "h.test", "pending.json", pending);
  // Answers are ready for the stale task, so a count of zero comes from the skip and not from a
  // lack of replies.
  w.answer("ready-0", ready({"A-0:0:0"}));
  w.answer("get-A-0:0:0", maps_answer({"Joe's"}));
  const Json got = vl::collect(w.setup(), "h.test", w.recorded());
  EXPECT_EQ(got["collected"]["grid"], 0);
  // The stale entry is dropped, not kept for a later try.
  EXPECT_EQ(got["pending"], 0);
  const Json stored = vl::load(w.setup(), "h.test", "grid.json", nullptr)["grids"];
  ASSERT_EQ(stored.size(), 1u);
  // The stored record equals the one the live run returned, so no cell or total was touched.
  EXPECT_EQ(stored[0], live);
}

TEST(Collect, StopsWithoutLoginAndWritesEmptyLists) {
  World w;
  // Called without recorded answers or a login, it stops before pending.json is written.
  EXPECT_THROW(vl::collect(w.setup(), "h.test"), core::ExitRequest);
  EXPECT_FALSE(fs::exists(w.local("h.test") / "pending.json"));
  EXPECT_EQ(vl::collect(w.setup(), "h.test", w.recorded()),
            (Json{{"collected", {{"grid", 0}, {"listings", 0}}}, {"pending", 0}}));
  // With nothing to collect the file is still written, holding empty lists.
  EXPECT_EQ(vl::load(w.setup(), "h.test", "pending.json", nullptr), vl::empty_pending());
}

TEST(Profile, FromABusinessItem) {
  const Json item = {{"title", "Joe's"},
                     {"address", "1 Main St"},
                     {"phone", "+1 312 555 0100"},
                     {"url", "https://joes.example/"},
                     {"category", "Pizza"},
                     {"is_claimed", false},
                     {"rating", {{"value", 4.5}, {"votes_count", 12}}},
                     {"place_id", "P"},
                     {"cid", 123456789},
                     {"latitude", 41.8},
                     {"longitude", -87.6},
                     {"work_time", {{"work_hours", {{"timetable", {{"monday", Json::array({1})}}}}}}}};
  // The item comes inside a list here. The numeric cid must turn into text and the timetable into
  // a plain true.
  const Json p = vl::profile_of(Json{{"items", Json::array({item})}});
  EXPECT_EQ(p, (Json{{"title", "Joe's"},
                     {"address", "1 Main St"},
                     {"phone", "+1 312 555 0100"},
                     {"url", "https://joes.example/"},
                     {"category", "Pizza"},
                     {"claimed", false},
                     {"rating", 4.5},
                     {"votes", 12},
                     {"place_id", "P"},
                     {"cid", "123456789"},
                     {"lat", 41.8},
                     {"lng", -87.6},
                     {"hours", true}}));
  // No "items" list, so the object itself is read as the business. Missing texts are "" while
  // missing facts are null.
  const Json bare_item = vl::profile_of(Json{{"phone", "1"}});
  EXPECT_EQ(bare_item["title"], "");
  EXPECT_EQ(bare_item["claimed"], nullptr);
  EXPECT_EQ(bare_item["rating"], nullptr);
  EXPECT_EQ(bare_item["hours"], false);
  // A search that found nothing gives null and not a profile of empty fields.
  EXPECT_EQ(vl::profile_of(Json{{"items", Json::array()}}), nullptr);
  EXPECT_EQ(vl::profile_of(nullptr), nullptr);
}

// Follows one check from posting through late answers to the next check that replaces it.
TEST(Listings, RowsPendingEntryAndLateAnswers) {
  World w;
  const auto s = w.setup();
  try {
    // An empty name counts as no name, so nothing is left to look up.
    vl::listings(s, "h.test", Json{{"locations", {Json{{"name", ""}}}}}, w.recorded());
    FAIL();
  } catch (const core::ExitRequest& e) {
    EXPECT_STREQ(e.what(), "no location with a name to look up");
  }
  EXPECT_FALSE(fs::exists(w.local("h.test") / "listings.json"));

  // Three tasks are accepted and one is finished at once, leaving L-1 and L-2 to wait.
  w.answer("post-0", posted("L", {"0", "1", "2"}), 0.0045);
  w.answer("ready-0", ready({"L-0"}));
  w.answer("get-L-0",
           Json::array({Json{{"result", Json::array({Json{{"items", Json::array({Json{{"title", "Joe's"}}})}}})}}}));
  // The location with a null name is dropped, so "Joe's South", fourth here, becomes row 2 with
  // tag "2". The others try zero coordinates and an empty longitude.
  const Json o = {
      {"locations",
       {Json{{"name", "Joe's"}, {"street", "1 Main St"}, {"lat", 0}, {"lng", 0}, {"page", "https://h.test/a"}},
        Json{{"name", nullptr}}, Json{{"name", "Joe's North"}, {"lat", 41.5}, {"lng", ""}},
        Json{{"name", "Joe's South"}}}},
      {"queue", "LIVE"},
      {"cap", "3"}};
  const Json rec = vl::listings(s, "www.H.test", o, w.recorded());
  EXPECT_EQ(rec["host"], "h.test");
  // "LIVE" is not a queue of this check and becomes "standard".
  EXPECT_EQ(rec["queue"], "standard");
  EXPECT_EQ(rec["cap"], 3.0);
  ASSERT_EQ(rec["locations"].size(), 3u);
  EXPECT_EQ(rec["locations"][0]["profile"]["title"], "Joe's");
  EXPECT_EQ(rec["locations"][0]["answered"], true);
  EXPECT_EQ(rec["locations"][1]["page"], nullptr);
  EXPECT_EQ(rec["locations"][1]["answered"], false);
  EXPECT_EQ(rec["pending"], 2);
  EXPECT_EQ(vl::load(s, "h.test", "listings.json", nullptr), rec);
  const Json pending = vl::load(s, "h.test", "pending.json", nullptr);
  // The entry holds the record's own time and just the two unanswered tasks.
  EXPECT_EQ(pending["listings"],
            Json::array({Json{{"at", rec["at"]},
                              {"tasks", {Json{{"id", "L-1"}, {"tag", "1"}}, Json{{"id", "L-2"}, {"tag", "2"}}}}}}));

  fs::remove_all(w.answers);
  fs::create_directories(w.answers);
  w.answer("ready-0", ready({"L-2"}));
  // An answer with an empty list: the business was looked up and not found.
  w.answer("get-L-2", Json::array({Json{{"result", Json::array({Json{{"items", Json::array()}}})}}}));
  EXPECT_EQ(vl::collect(s, "h.test", w.recorded()),
            (Json{{"collected", {{"grid", 0}, {"listings", 1}}}, {"pending", 1}}));
  const Json after = vl::load(s, "h.test", "listings.json", nullptr);
  EXPECT_EQ(after["locations"][2]["answered"], true);
  // Answered with a null profile, which differs from row 1, still unanswered.
  EXPECT_EQ(after["locations"][2]["profile"], nullptr);
  EXPECT_EQ(after["pending"], 1);

  // A new check replaces the record, and with it the entry of its late answers.
  fs::remove_all(w.answers);
  fs::create_directories(w.answers);
  w.answer("post-0", posted("M", {"0"}));
  w.answer("ready-0", ready({"M-0"}));
  // The business is the result itself here, without a list around it.
  w.answer("get-M-0", Json::array({Json{{"result", Json::array({Json{{"title", "Other"}}})}}}));
  const Json again = vl::listings(s, "h.test", Json{{"locations", {Json{{"name", "Other"}}}}}, w.recorded());
  EXPECT_EQ(again["pending"], 0);
  // L-1 was still waiting. The new check had no tasks of its own to store, yet it must clear that
  // entry.
  EXPECT_EQ(vl::load(s, "h.test", "pending.json", nullptr)["listings"], Json::array());
}

TEST(Latest, DefaultsForAHostWithoutFiles) {
  World w;
  // A full address with mixed case must reduce to the same bare host that the folder uses.
  const Json l = vl::latest(w.setup(), "HTTPS://www.H.test/x");
  EXPECT_EQ(l["host"], "h.test");
  EXPECT_EQ(l["grid"], (Json{{"grids", Json::array()}}));
  EXPECT_EQ(l["listings"], nullptr);
  EXPECT_EQ(l["pending"], vl::empty_pending());
  EXPECT_EQ(l["prices"]["maps"]["live"], 0.002);
  EXPECT_EQ(l["sizes"], Json::array({5, 7, 9}));
  // Reading a host for the first time already creates its folder.
  EXPECT_TRUE(fs::is_directory(w.local("h.test")));
}

}  // namespace
