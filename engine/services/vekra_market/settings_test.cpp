// Bare hosts, safe names, the site folder, the market settings, the price
// estimate and the fixed tables.
#include <gtest/gtest.h>

#include "core/json_members.h"
#include "market_test_support.h"
#include "vekra_paths/vekra_paths.h"

namespace {

namespace vm = vekra_market;
using core::Json;
using market_test::World;

// Pins the behaviour of the small building blocks through tables of cases: names for files, site
// folders, the stored market and the price estimate. Tests that touch the disk work in a World, a
// fresh data folder, and the trace names the failing case. Stored files are compared as exact text
// and prices as exact doubles, so a change of member order, spacing or unit price shows up here.
TEST(Safe, NamePartsOfDomainsAndSearches) {
  // The Kelvin sign's bytes stand in a literal of their own because a hex escape takes in every
  // hex digit that follows, and the "e" of "elvin" is one.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Best Running Shoes 2025!", "best-running-shoes-2025"},
      {"Shop.Example.COM", "shop-example-com"},
      {"?!...", ""},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},                                           // the Kelvin sign lower-cases to k
      {std::string(59, 'a') + " b", std::string(59, 'a')},  // cut to 60, then the hyphen at the end goes
      {"--a--b--", "a-b"},
  };
  for (const auto& c : cases) EXPECT_EQ(vm::safe(c.in), c.out) << c.in;
}

// One World serves all the hosts, so the loop at the end can check everything they left behind.
// müller.de and mller.de must give two different folders: dropping the foreign letter would merge
// two sites.
TEST(Folder, KeysOfHostsAndTheHostsWithoutOne) {
  World w;
  const auto s = w.setup();
  struct Case {
    const char* host;
    const char* key;  // "" when refused
  } cases[] = {
      {"https://www.Example.com/x", "example.com"},
      {"müller.de", "xn--mller-kva.de"},  // an international name keeps its letters, as punycode
      {"mller.de", "mller.de"},
      {"a b+c!", "abc"},
      {"", ""},
      {"../etc", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // An empty key marks a host that must be refused. These are the inputs whose folder would be
    // market/ itself or lie above it.
    if (*c.key) {
      EXPECT_EQ(vm::folder(s, c.host), (w.data / "market" / c.key).string());
      EXPECT_TRUE(std::filesystem::is_directory(w.market(c.key)));
    } else {
      EXPECT_THROW(vm::folder(s, c.host), core::Error);
    }
  }
  // An overlong host is cut, not refused.
  EXPECT_EQ(std::filesystem::path(vm::folder(s, std::string(300, 'a'))).filename().string().size(), 253u);
  // Nothing was written into market/ itself.
  for (const auto& e : std::filesystem::directory_iterator(w.data / "market")) EXPECT_TRUE(e.is_directory());
}

// Each case checks two things, the answer and the file left behind, because the answer contains
// defaults that must not be stored.
TEST(Settings, ReadsAndUpdatesAMarket) {
  struct Case {
    const char* name;
    const char* stored;  // the file before, or nullptr for none
    // A null value reads only; an object, even one with only empty values, also writes the file.
    Json put;
    Json want;
    const char* file;  // the file after, or nullptr for none
  } cases[] = {
      {"no file",
       nullptr,
       Json(),
       {{"location_code", 2840}, {"language_code", "en"}, {"name", "United States"}},
       nullptr},
      {"both given",
       nullptr,
       {{"location_code", 2276}, {"language_code", "de"}},
       {{"location_code", 2276}, {"language_code", "de"}, {"name", "Germany"}},
       "{\"location_code\": 2276, \"language_code\": \"de\"}"},
      {"the location alone",
       nullptr,
       {{"location_code", 2056}},
       {{"location_code", 2056}, {"language_code", "fr"}, {"name", "Belgium"}},
       "{\"location_code\": 2056}"},
      {"a stored language stays",
       "{\"location_code\": 2250, \"language_code\": \"fr\"}",
       {{"location_code", 2276}},
       {{"location_code", 2276}, {"language_code", "fr"}, {"name", "Germany"}},
       "{\"location_code\": 2276, \"language_code\": \"fr\"}"},
      {"a location in text",
       "{\"location_code\": \" 2826 \"}",
       Json(),
       {{"location_code", 2826}, {"language_code", "en"}, {"name", "United Kingdom"}},
       "{\"location_code\": \" 2826 \"}"},
      {"an unknown location",
       "{\"location_code\": 2999, \"x\": [1]}",
       Json(),
       {{"location_code", 2999}, {"language_code", "en"}, {"name", "location 2999"}},
       "{\"location_code\": 2999, \"x\": [1]}"},
      {"empty values change nothing",
       nullptr,
       {{"location_code", 0}, {"language_code", ""}},
       {{"location_code", 2840}, {"language_code", "en"}, {"name", "United States"}},
       "{}"},
      {"a corrupt file",
       "{not json",
       {{"language_code", "nl"}},
       {{"location_code", 2840}, {"language_code", "nl"}, {"name", "United States"}},
       "{\"language_code\": \"nl\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh World for each case keeps one case's settings.json from becoming the stored state of
    // the next.
    World w;
    const auto s = w.setup();
    const auto file = w.market("shop.example") / "settings.json";
    if (c.stored) {
      // settings would create this folder itself, but the stored file has to be there before the
      // call.
      std::filesystem::create_directories(file.parent_path());
      core::fs::write_atomic(file, c.stored);
    }
    // The host is given as a full address with www while the file lies under shop.example, so this
    // also shows that both lead to one folder.
    EXPECT_EQ(vm::settings(s, "https://www.shop.example/", c.put), c.want);
    if (c.file) {
      // The comparison is on text, which also proves that a foreign member such as "x" survives
      // and that the location in text is not rewritten as a number.
      EXPECT_EQ(core::fs::read_text(file), c.file);
    } else {
      // Reading a market must not leave a settings file with defaults in it.
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

// Covers the two kinds of stored content that are refused rather than replaced by defaults.
TEST(Settings, AFileThatIsNoObjectOrNoLocationFails) {
  World w;
  const auto s = w.setup();
  const auto file = w.market("shop.example") / "settings.json";
  std::filesystem::create_directories(file.parent_path());
  // This parses as JSON, so it is not treated like the corrupt file of the test above.
  core::fs::write_atomic(file, "[1, 2]");
  EXPECT_THROW(vm::settings(s, "shop.example"), core::Error);
  // An object passes the first check, so this failure comes from converting the location.
  core::fs::write_atomic(file, "{\"location_code\": \"twenty\"}");
  EXPECT_THROW(vm::settings(s, "shop.example"), core::Error);
  // The update is applied before the conversion: the same call repairs it.
  EXPECT_EQ(vm::settings(s, "shop.example", {{"location_code", 2724}})["name"], "Spain");
}

// The cases sit on the edges of the rounding. A property alone costs 0.072 + 0.024 = 0.096, shown
// as 0.1 and rounded to 0.5; 52 such domains make 4.992 and still use the half-dollar step, while
// 49 domains and 50 searches make 5.004 and go to 6.
TEST(Estimate, RowsTotalsAndTheRoundedFigure) {
  struct Case {
    int64_t comps, discover, searches;
    Json cap;
    std::vector<std::pair<std::string, int64_t>> rows;  // kind, calls
    double total, rounded;
    // Null where the sentence is not checked.
    const char* said;
  } cases[] = {
      {0,
       5,
       25,
       2.0,
       {{"competitors", 1}, {"ranked", 6}, {"serp", 25}, {"backlinks", 6}},
       0.74,
       1.0,
       "up to about $1.00, rounded up to be safe; never more than your cap of $2.00"},
      {0, 0, 0, 2.0, {{"ranked", 1}, {"backlinks", 1}}, 0.1, 0.5, nullptr},
      {0, 0, 25, 2.0, {{"ranked", 1}, {"serp", 25}, {"backlinks", 1}}, 0.25, 0.5, nullptr},
      {9, 0, 90, 2.0, {{"ranked", 10}, {"serp", 90}, {"backlinks", 10}}, 1.5, 1.5, nullptr},   // 1.5000000000000002
      {51, 0, 0, 2.0, {{"ranked", 52}, {"backlinks", 52}}, 4.99, 5.0, nullptr},                // 4.992
      {48, 0, 50, 2.0, {{"ranked", 49}, {"serp", 50}, {"backlinks", 49}}, 5.0, 6.0, nullptr},  // 5.004
      {3,
       15,
       25,
       0.5,
       {{"competitors", 1}, {"ranked", 19}, {"serp", 25}, {"backlinks", 19}},
       1.99,
       2.0,
       "up to about $2.00, rounded up to be safe; never more than your cap of $0.50"},
      {0,
       5,
       25,
       5,
       {{"competitors", 1}, {"ranked", 6}, {"serp", 25}, {"backlinks", 6}},
       0.74,
       1.0,
       "up to about $1.00, rounded up to be safe; never more than your cap of $5.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.comps) + " " + std::to_string(c.discover) + " " + std::to_string(c.searches));
    const Json e = vm::estimate(c.comps, c.discover, c.searches, c.cap);
    // This must stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(e["rows"].size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(e["rows"][i]["kind"], c.rows[i].first);
      EXPECT_EQ(e["rows"][i]["calls"], c.rows[i].second);
    }
    EXPECT_EQ(e["total"].get<double>(), c.total);
    EXPECT_EQ(e["rounded"].get<double>(), c.rounded);
    // The texts are compared because 5 and 5.0 are equal as JSON numbers but print differently.
    EXPECT_EQ(core::json::dumps(e["cap"]), core::json::dumps(c.cap));
    EXPECT_EQ(e["read"], "November 5, 2026");
    if (c.said) {
      EXPECT_EQ(e["said"], c.said);
    }
  }
  // Called without arguments to pin the defaults: 0.432 is six domains at 0.072, thus five to
  // discover, and 0.15 is 25 searches at 0.006.
  const Json d = vm::estimate();
  EXPECT_EQ(core::json::dumps(d["rows"][0]),
            "{\"kind\": \"competitors\", \"label\": \"Find the competitors (DataForSEO Labs)\", \"calls\": 1, "
            "\"unit\": 0.0144, \"cost\": 0.0144}");
  EXPECT_EQ(d["rows"][1]["label"], "Searches each domain ranks for, top 500 (DataForSEO Labs)");
  EXPECT_EQ(d["rows"][1]["unit"].get<double>(), 0.072);
  EXPECT_EQ(d["rows"][1]["cost"].get<double>(), 0.432);
  EXPECT_EQ(d["rows"][2]["cost"].get<double>(), 0.15);
  EXPECT_EQ(d["rows"][3]["cost"].get<double>(), 0.144);
  // A cap in text is refused even when it reads as a number.
  EXPECT_THROW(vm::estimate(0, 5, 25, "2"), core::Error);
}

TEST(Tables, MarketsAndTheDomainsNeverTakenForCompetitors) {
  // A set swallows a repeated entry, so a domain typed twice in a table shows up here as a count
  // that is one too low.
  EXPECT_EQ(vm::MARKETS().size(), 15u);
  EXPECT_EQ(vm::GIANTS().size(), 27u);
  EXPECT_EQ(vm::RETAIL().size(), 102u);
  EXPECT_EQ(vm::DIRECTORIES().size(), 32u);
  int both = 0;
  for (const auto& d : vm::RETAIL()) both += vm::GIANTS().count(d) ? 1 : 0;
  EXPECT_EQ(both, 3);
  // An entry that bare_host would change could not match a host that has been through bare_host.
  for (const auto* set : {&vm::GIANTS(), &vm::RETAIL(), &vm::DIRECTORIES()})
    for (const auto& d : *set) EXPECT_EQ(vekra_paths::bare_host(d), d);
}

}  // namespace
