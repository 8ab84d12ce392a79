// Finding the business in a result, the search summary, grid keys and
// filing grid runs with their pending tasks.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/text.h"
#include "local_test_support.h"

namespace {

namespace vl = vekra_local;
using core::Json;
using local_test::World;

// Checks the matching, the figures and the filing on JSON built by hand, with no service asked.
// Small builders fill in the complete shape of an identity, a cell or a grid record, so a test
// states just the fields it is about. The filing tests work in a World of their own and run keep
// several times in a row, each call building on the files the last one left; the results are then
// read back through load or as raw text.
Json who(Json fields) {
  Json w = {{"place_id", nullptr}, {"cid", nullptr}, {"host", nullptr}, {"phone", nullptr}, {"name", nullptr}};
  for (auto& [k, v] : fields.items()) w[k] = v;
  return w;
}

TEST(Match, EachIdentityTestAndTheFirstQualifyingItem) {
  // Each item holds a trap: the first has the right place_id but the wrong type, the second a
  // phone that differs in its last digits, the third no type and a rank_group of 0, the fourth a
  // null type and a cid stored as a number.
  const Json items = Json::array({
      Json{{"type", "paid_item"}, {"place_id", "P1"}, {"title", "Ad"}, {"rank_group", 1}},
      Json{{"type", "maps_search"}, {"title", "Other Place"}, {"phone", "+1 (312) 555-0199"}, {"rank_group", 2}},
      Json{{"title", "Joe's Pizza & Pasta — Downtown"},
           {"domain", "www.joes.example"},
           {"rank_group", 0},
           {"rank_absolute", 5}},
      Json{{"type", nullptr}, {"place_id", "P1"}, {"cid", 12345}, {"phone", "312.555.0100"}, {"rank_group", 7}},
  });
  // A null rank stands for no match. Rank 7 comes with an empty title because the fourth item has
  // none.
  struct Case {
    const char* label;
    Json id;
    Json rank;
    std::string title;
  } cases[] = {
      {"place id skips other types", who({{"place_id", "P1"}}), 7, ""},
      {"cid as number and text", who({{"cid", "12345"}}), 7, ""},
      {"host by bare form", who({{"host", "https://JOES.example/menu"}}), 5, "Joe's Pizza & Pasta — Downtown"},
      {"phone forms", who({{"phone", "+1 (312) 555-0100"}}), 7, ""},
      {"name form inside title", who({{"name", "Joe's Pizza & Pasta"}}), 5, "Joe's Pizza & Pasta — Downtown"},
      {"first qualifying wins", who({{"name", "pizza"}, {"place_id", "P1"}}), 5, "Joe's Pizza & Pasta — Downtown"},
      {"empty name form", who({{"name", "&"}}), nullptr, ""},
      {"empty bare host", who({{"host", "www."}}), nullptr, ""},
      {"phone without digits", who({{"phone", "n/a"}}), nullptr, ""},
      {"nothing set", who(Json::object()), nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto [rank, title] = vl::match(items, c.id);
    EXPECT_EQ(rank, c.rank) << c.label;
    EXPECT_EQ(title, c.title) << c.label;
  }
  // A null in place of the item list is answered like a list without a match.
  EXPECT_EQ(vl::match(nullptr, who({{"name", "x"}})).first, nullptr);
  // An item without a phone never matches on phone.
  EXPECT_EQ(vl::match(Json::array({Json{{"title", "A"}}}), who({{"phone", "555"}})).first, nullptr);
}

// Row and column are fixed because summary does not read them.
Json cell(bool asked, Json rank) { return Json{{"row", 0}, {"col", 0}, {"asked", asked}, {"rank", rank}}; }

TEST(Summary, SharesOfTheAnsweredPoints) {
  Json cells = Json::array();
  // The ranks add up to 19, and 19 / 4 = 4.75 is rounded to 4.8. Ranks 1 and 2 of the 6 asked
  // cells make top3 0.333.
  for (Json r : {Json(1), Json(2), Json(4), Json(12)}) cells.push_back(cell(true, r));
  cells.push_back(cell(true, nullptr));
  cells.push_back(cell(true, nullptr));
  for (int i = 0; i < 3; ++i) cells.push_back(cell(false, nullptr));
  EXPECT_EQ(vl::summary(cells),
            (Json{{"points", 9}, {"asked", 6}, {"found", 4}, {"avg", 4.8}, {"top3", 0.333}, {"top10", 0.5}}));
  auto avg = [](std::vector<int> ranks) {
    Json c = Json::array();
    for (int r : ranks) c.push_back(cell(true, r));
    return vl::summary(c)["avg"];
  };
  // Both averages lie exactly halfway, 7 / 4 = 1.75 and 9 / 4 = 2.25, and go to the even digit:
  // 1.8 and 2.2.
  EXPECT_EQ(avg({1, 2, 2, 2}), 1.8);
  EXPECT_EQ(avg({2, 2, 2, 3}), 2.2);
  // Compared as text, because as JSON values 2 and 2.0 are equal and a whole number would pass
  // unnoticed.
  EXPECT_EQ(core::json::dumps(avg({2, 2})), "2.0");
  EXPECT_EQ(vl::summary(Json::array()),
            (Json{{"points", 0}, {"asked", 0}, {"found", 0}, {"avg", nullptr}, {"top3", nullptr}, {"top10", nullptr}}));
  const Json none = vl::summary(Json::array({cell(true, nullptr)}));
  EXPECT_EQ(none["avg"], nullptr);
  // The cell was asked, so the share is a real zero, unlike the null of the empty list above.
  EXPECT_EQ(core::json::dumps(none["top3"]), "0.0");
}

TEST(GridKey, PlaceSizeAndSpacing) {
  // The two records differ just in how the spacing is written, 1 and 1.0.
  const Json a = {{"location", {{"lat", 41.8781}, {"lng", -87.6298}}}, {"size", 7}, {"spacing", 1}};
  const Json b = {{"location", {{"lat", 41.8781}, {"lng", -87.6298}}}, {"size", 7}, {"spacing", 1.0}};
  EXPECT_EQ(vl::grid_key(a), Json::array({"41.8781,-87.6298", 7, 1}));
  EXPECT_TRUE(vl::same_key(vl::grid_key(a), vl::grid_key(b)));
  // A latitude as a number and a longitude as text are joined the same way.
  EXPECT_EQ(vl::grid_key(Json{{"location", {{"lat", 41}, {"lng", "-87"}}}, {"size", 5}, {"spacing", 2}})[0], "41,-87");
  // The page decides the key, and the missing longitude does not matter.
  EXPECT_EQ(vl::grid_key(Json{{"location", {{"page", "https://x/"}, {"lat", 1}}}, {"size", 5}, {"spacing", 2}})[0],
            "https://x/");
  EXPECT_FALSE(vl::same_key(Json::array({"p", 7, 1}), Json::array({"p", 7, "1"})));
  EXPECT_FALSE(vl::same_key(Json::array({"p", 7, 1}), Json::array({"p", 9, 1})));
}

// Has the fields keep reads, with the same figures for each search. The size is fixed at 5, so
// keys differ by location or spacing.
Json record(const std::string& at, Json location, double spacing, const std::vector<std::string>& searches) {
  Json runs = Json::array();
  for (const auto& s : searches)
    runs.push_back(Json{{"search", s},
                        {"cells", Json::array()},
                        {"points", 1},
                        {"asked", 0},
                        {"found", 0},
                        {"avg", nullptr},
                        {"top3", nullptr},
                        {"top10", nullptr}});
  return Json{{"at", at}, {"location", location}, {"size", 5}, {"spacing", spacing}, {"runs", runs}};
}

TEST(Keep, RecordsPerKeyHistoryLinesAndOnePendingEntryPerKey) {
  World w;
  const auto s = w.setup();
  // Both places have a page, so their keys rest on it and not on the coordinates.
  const Json here = {{"page", "https://h.test/a"}, {"lat", 1}, {"lng", 2}};
  const Json there = {{"page", "https://h.test/b"}, {"lat", 3}, {"lng", 4}};
  const Json tasks = Json::array({Json{{"id", "t1"}, {"tag", "0:0:0"}}});
  // A first run with nothing left over must not create pending.json.
  vl::keep(s, "h.test", record("T1", here, 1, {"pizza"}), Json::array());
  EXPECT_FALSE(std::filesystem::exists(w.local("h.test") / "pending.json"));

  vl::keep(s, "h.test", record("T2", here, 1.0, {"pizza", "pasta", "Café"}), tasks);  // replaces T1
  vl::keep(s, "h.test", record("T3", there, 1, {"pizza"}), tasks);                    // another key
  const Json grid = vl::load(s, "h.test", "grid.json", nullptr);
  ASSERT_EQ(grid["grids"].size(), 2u);
  EXPECT_EQ(grid["grids"][0]["at"], "T2");
  EXPECT_EQ(grid["grids"][1]["at"], "T3");
  const Json pending = vl::load(s, "h.test", "pending.json", nullptr);
  ASSERT_EQ(pending["grid"].size(), 2u);  // run A's entry survives run B of another key
  EXPECT_EQ(pending["grid"][0],
            (Json{{"at", "T2"}, {"key", Json::array({"https://h.test/a", 5, 1.0})}, {"tasks", tasks}}));
  EXPECT_EQ(pending["listings"], Json::array());

  // A live run of the first key leaves nothing, and the entry of the record
  // it replaced goes: its late answers belong to no stored run.
  vl::keep(s, "h.test", record("T4", here, 1, {"pizza"}), Json::array());
  // T4 took the place of T2, so the entry filed with T2 is gone while the one of the other key
  // stays.
  const Json after = vl::load(s, "h.test", "pending.json", nullptr);
  ASSERT_EQ(after["grid"].size(), 1u);
  EXPECT_EQ(after["grid"][0]["at"], "T3");

  const auto lines = core::text::splitlines(*core::fs::try_read(w.local("h.test") / "grid-history.jsonl"));
  // History keeps the lines of replaced runs: 1 for T1, 3 for T2, 1 for T3 and 1 for T4. Index 3
  // is therefore the third search of T2.
  ASSERT_EQ(lines.size(), 6u);
  // Compared as raw text to fix the order of the keys and the escaped form of the accented letter,
  // which a parsed comparison would not show.
  EXPECT_EQ(lines[3],
            "{\"at\": \"T2\", \"page\": \"https://h.test/a\", \"search\": \"Caf\\u00e9\", \"avg\": null, "
            "\"top3\": null, \"found\": 0, \"points\": 1}");
  EXPECT_EQ(core::json::parse(lines[0])["page"], "https://h.test/a");
}

TEST(Keep, GridFileWithoutGridsStopsBeforeWriting) {
  World w;
  const auto s = w.setup();
  // The file is an object but lacks the list keep extends; the absent history file afterwards
  // shows that keep stopped before appending.
  vl::save(s, "h.test", "grid.json", Json{{"other", 1}});
  EXPECT_THROW(vl::keep(s, "h.test", record("T", Json::object(), 1, {"a"}), Json::array()), core::Error);
  EXPECT_FALSE(std::filesystem::exists(w.local("h.test") / "grid-history.jsonl"));
}

}  // namespace
