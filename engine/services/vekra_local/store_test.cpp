// Bare hosts, the local folder, load and save, the clock text, money
// rounding, the estimate and the grid geometry.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/json_members.h"
#include "local_test_support.h"

namespace {

namespace vl = vekra_local;
using core::Json;
using local_test::World;

TEST(Folder, SiteKeyOfTheBareHostAndNoFolderWithoutOne) {
  World w;
  const auto s = w.setup();
  struct Case {
    const char* in;
    const char* key;
  } cases[] = {
      {"https://www.Shop_Name-1.example.com:80/x", "shop_name-1.example.com"},
      {"Café.example.com", "xn--caf-dma.example.com"},
      {"müller.de", "xn--mller-kva.de"},
  };
  for (const auto& c : cases) {
    const std::string dir = vl::folder(s, c.in);
    EXPECT_EQ(dir, (w.data / "local" / c.key).string()) << c.in;
    EXPECT_TRUE(std::filesystem::is_directory(dir));
  }
  for (const char* none : {"", "www.", "https://", "..."}) {
    EXPECT_THROW(vl::folder(s, none), core::Error) << none;
  }
  EXPECT_FALSE(std::filesystem::exists(w.data / "local" / "listings.json"));
}

// Covers the exact bytes save writes and each way load falls back to its default.
TEST(LoadSave, RoundTripOrderBytesAndDefaults) {
  World w;
  const auto s = w.setup();
  const Json dflt = {{"grids", Json::array()}};
  EXPECT_EQ(vl::load(s, "example.com", "grid.json", dflt), dflt);
  // The load above found no file, yet it made the site's folder on the way.
  EXPECT_TRUE(std::filesystem::is_directory(w.local("example.com")));

  Json v = Json::object();
  // "b" goes in before "a" so that the byte comparison below would show any sorting of the
  // members.
  v["b"] = 1;
  v["a"] = "Zürich";
  v["e"] = Json::array();
  vl::save(s, "example.com", "x.json", v);
  const std::string text = *core::fs::try_read(w.local("example.com") / "x.json");
  // One space of indent, members in insertion order, the accented letter as its two UTF-8 bytes,
  // and no line break at the end.
  EXPECT_EQ(text, "{\n \"b\": 1,\n \"a\": \"Z\xC3\xBCrich\",\n \"e\": []\n}");
  // The default is null here, so a failed read could not pass for the saved value.
  EXPECT_EQ(vl::load(s, "example.com", "x.json", nullptr), v);

  struct Case {
    const char* bytes;
    Json want;
  } cases[] = {
      {"[]", Json::array()},    {"{not json", dflt},  {"{\"a\": \"\xFF\"}", dflt},
      {"\xEF\xBB\xBF{}", dflt}, {"\"text\"", "text"},
  };
  // Broken JSON, a byte that is not UTF-8 and a leading byte-order mark give the default. An array
  // or a bare string is valid JSON and comes back although dflt is an object.
  for (const auto& c : cases) {
    core::fs::write_atomic(w.local("example.com") / "y.json", c.bytes);
    EXPECT_EQ(vl::load(s, "example.com", "y.json", dflt), c.want) << c.bytes;
  }
}

TEST(Now, UtcToTheSecond) {
  World w;
  *w.clock = 1'800'000'000.75;
  // The clock stands at three quarters of a second, and the text must still name the second that
  // has begun, not the next one.
  const std::string t = vl::now(w.setup());
  EXPECT_EQ(t.size(), 25u);
  EXPECT_EQ(t, "2027-01-15T08:00:00+00:00");
}

// The cases sit on both sides of each limit: 0.5 stays while 0.500001 goes to 1.0, and 5.01 goes
// to 6.0 because whole dollars apply from 5. Zero and negative totals give the smallest step, 0.5.
TEST(Rounded, UpToHalfOrWholeDollars) {
  const std::pair<double, double> cases[] = {
      {0, 0.5},         {0.0588, 0.5}, {0.5, 0.5},  {0.500001, 1.0}, {4.2, 4.5}, {4.9, 5.0},
      {4.9999999, 5.0}, {5.0, 5.0},    {5.01, 6.0}, {12.3, 13.0},    {-1, 0.5},
  };
  for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(vl::rounded(in), out) << in;
}

// Each row gives the arguments, then the expected members. Only "grid" multiplies by searches: 49
// points and 2 searches make 98 calls, while 100 listings with 7 searches stay 100. The kind
// "maps" is priced from the business row, as is everything that is not "grid". Ten listings cost
// 0.015, which a double holds slightly below that value, hence "$0.01" in the sentence.
TEST(Estimate, RowsOfThePriceTable) {
  struct Case {
    std::string kind;
    int64_t n, searches;
    std::string queue;
    Json cap;
    int64_t calls;
    double unit;
    std::string queue_out;
    double total, rounded;
    std::string said_starts;
  } cases[] = {
      {"grid", 49, 2, "standard", 2.0, 98, 0.0006, "standard", 0.0588, 0.5,
       "98 calls at $0.0006 (standard queue): $0.06, never more than your cap of $2.00"},
      {"listings", 100, 7, "standard", 2.0, 100, 0.0015, "standard", 0.15, 0.5, "100 calls at $0.0015"},
      {"grid", 81, 5, "priority", 2.0, 405, 0.0012, "priority", 0.486, 0.5,
       "405 calls at $0.0012 (priority queue): $0.49,"},
      {"grid", 49, 1, "live", 2.0, 49, 0.002, "live", 0.098, 0.5, "49 calls at $0.002 (live"},
      {"listings", 3, 1, "live", 2.0, 3, 0.0015, "standard", 0.0045, 0.5, "3 calls at $0.0015 (standard"},
      {"grid", 49, 1, "express", 2.0, 49, 0.0006, "standard", 0.0294, 0.5, "49 calls at $0.0006 (standard"},
      {"maps", 2, 1, "priority", 2.0, 2, 0.003, "priority", 0.006, 0.5, "2 calls at $0.003"},
      {"grid", 0, 1, "standard", 2.0, 0, 0.0006, "standard", 0, 0.5, "0 calls at $0.0006 (standard queue): $0.00,"},
      {"grid", 9, 1000, "standard", 2.0, 9000, 0.0006, "standard", 5.4, 6.0, "9,000 calls"},
      {"listings", 10, 1, "standard", 2.0, 10, 0.0015, "standard", 0.015, 0.5,
       "10 calls at $0.0015 (standard queue): $0.01,"},
      {"grid", 1, 1, "standard", 100, 1, 0.0006, "standard", 0.0006, 0.5, "1 calls"},
  };
  for (const auto& c : cases) {
    const Json e = vl::estimate(c.kind, c.n, c.searches, c.queue, c.cap);
    SCOPED_TRACE(c.kind + " " + std::to_string(c.n) + " " + c.queue);
    EXPECT_EQ(e["calls"].get<int64_t>(), c.calls);
    EXPECT_DOUBLE_EQ(e["unit"].get<double>(), c.unit);
    EXPECT_EQ(e["queue"], c.queue_out);
    EXPECT_DOUBLE_EQ(e["total"].get<double>(), c.total);
    EXPECT_DOUBLE_EQ(e["rounded"].get<double>(), c.rounded);
    EXPECT_EQ(e["cap"], c.cap);
    // The date is spelled out here, so changing READ needs a change in this test too.
    EXPECT_EQ(e["read"], "November 21, 2026");
    EXPECT_TRUE(e["said"].get<std::string>().starts_with(c.said_starts)) << e["said"];
  }
  const Json big = vl::estimate("grid", 1, 1, "standard", 100);
  // A cap given as a whole number is still written with two decimals.
  EXPECT_TRUE(big["said"].get<std::string>().ends_with("cap of $100.00"));
  std::string keys;
  for (const auto& [k, _] : big.items()) keys += k + " ";
  // Members keep the order in which estimate sets them, and this pins it.
  EXPECT_EQ(keys, "kind calls unit queue total rounded cap read said ");
}

// Index 4 of a 3 by 3 grid is the centre itself. Index 0 lies 1.5 km north and west of it:
// 0.0134898 degrees of latitude, but 0.0176097 of longitude, since meridians lie closer together
// at 40 degrees.
TEST(Grid, PointsAroundTheCentre) {
  const Json g = vl::grid_points(40.0, -75.0, 3, 1.5);
  ASSERT_EQ(g.size(), 9u);
  EXPECT_EQ(g[0], (Json{{"row", 0}, {"col", 0}, {"lat", 40.0134898}, {"lng", -75.0176097}}));
  EXPECT_EQ(g[4], (Json{{"row", 1}, {"col", 1}, {"lat", 40.0}, {"lng", -75.0}}));
  EXPECT_EQ(g[8], (Json{{"row", 2}, {"col", 2}, {"lat", 39.9865102}, {"lng", -74.9823903}}));
  EXPECT_EQ(g[1]["lat"], g[2]["lat"]);
  EXPECT_EQ(g[3]["lng"], g[6]["lng"]);

  const Json even = vl::grid_points(10.0, 20.0, 4, 1);
  ASSERT_EQ(even.size(), 16u);
  // Size 4 starts two steps from the centre and ends one step past it, so the two corners are not
  // symmetric.
  EXPECT_EQ(even[0]["lat"], 10.0179864);
  EXPECT_EQ(even[0]["lng"], 19.9817361);
  EXPECT_EQ(even[15]["lat"], 9.9910068);
  EXPECT_EQ(even[15]["lng"], 20.009132);

  EXPECT_EQ(vl::grid_points(1, 2, 1, 1), Json::array({Json{{"row", 0}, {"col", 0}, {"lat", 1.0}, {"lng", 2.0}}}));
  EXPECT_TRUE(vl::grid_points(1, 2, 0, 1).empty());
  // At the pole the cosine is held at 0.01, so 1 km east becomes 0.8993216 degrees, a hundred
  // times the value at the equator below.
  EXPECT_EQ(vl::grid_points(90, 0, 3, 1)[2]["lng"], 0.8993216);
  EXPECT_EQ(vl::grid_points(0, 0, 3, 1)[2]["lng"], 0.0089932);
  EXPECT_EQ(vl::grid_points(0, 0, 3, 1)[0]["lat"], 0.0089932);
  // A longitude past 180 is returned as computed, not wrapped to the negative side.
  EXPECT_EQ(vl::grid_points(0, 179.99, 3, 5)[2]["lng"], 180.0349661);
}

// Both limits belong to "14z": exactly 1 km and exactly 3 km.
TEST(Grid, ZoomBySpacing) {
  const std::pair<double, const char*> cases[] = {
      {0.5, "15z"}, {1.0, "14z"}, {1.609344, "14z"}, {3.0, "14z"}, {3.218688, "13z"},
  };
  for (const auto& [km, z] : cases) EXPECT_EQ(vl::zoom_of(km), z) << km;
}

}  // namespace
