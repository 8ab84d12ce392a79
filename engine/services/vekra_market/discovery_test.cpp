// The study's paid-call run over recorded answers, the competitor
// candidates and their filter, the competitor cache and the discovery.
#include <gtest/gtest.h>

#include "market_test_support.h"

namespace {

namespace vm = vekra_market;
using core::Json;
using market_test::labs;
using market_test::page;
using market_test::World;

const Json kUs = {{"location_code", 2840}, {"language_code", "en"}, {"name", "United States"}};

TEST(RunPost, TheFirstTaskDecidesAndTheAnswerIsCharged) {
  World w;
  // The refused task still carries a cost, which shows that the charge follows the whole answer
  // and not the success of the task.
  w.raw("task-refused",
        Json{{"status_code", 20000},
             {"cost", 0.5},
             {"tasks", Json::array({Json{{"status_code", 40501}, {"status_message", "Invalid Field."}}})}});
  w.raw("no-tasks", Json{{"status_code", 20000}, {"cost", 0.25}, {"tasks", Json::array()}});
  w.raw("no-result", Json{{"status_code", 20000},
                          {"cost", 0.125},
                          {"tasks", Json::array({Json{{"status_code", 20000}, {"result", nullptr}}})}});
  w.answer("fine", Json::array({Json{{"items", Json::array()}}}), 0.0);
  vm::Run r(10, w.recorded(), w.setup());
  EXPECT_FALSE(r.post("task-refused", "p", Json::object()));
  EXPECT_FALSE(r.post("no-tasks", "p", Json::object()));
  // A null result under a successful task is an empty array, not a failure, and adds no error
  // line.
  EXPECT_EQ(r.post("no-result", "p", Json::object()), Json::array());
  EXPECT_EQ(r.post("fine", "p", Json::object()), Json::array({Json{{"items", Json::array()}}}));
  // 0.5 + 0.25 + 0.125 + 0.0: the two failed posts are part of the sum.
  EXPECT_DOUBLE_EQ(r.spent(), 0.875);
  // A missing status code is written as None and a missing message as nothing, which leaves the
  // space at the end of the second line.
  const std::vector<std::string> want = {"task-refused: DataForSEO answered 40501 Invalid Field.",
                                         "no-tasks: DataForSEO answered None "};
  EXPECT_EQ(r.errors(), want);
}

TEST(Competitors, TheFilterOfOneDomainsLabsList) {
  World w;
  // Of the fourteen rows, the first three are the host itself, its www form in capitals and its
  // subdomain; "example" is its parent. The last three rows, c, d and e, are never reached,
  // because b.test is the fifth one accepted.
  w.answer("competitors-shop-example", labs({{"shop.example", 90},
                                             {"WWW.Shop.Example", 80},
                                             {"blog.shop.example", 70},
                                             {"example", 60},
                                             {"amazon.com", 50},
                                             {"maps.google.com", 40},
                                             {"aisle.kroger.com", 30},
                                             {"", 20},
                                             {"rival.test", nullptr},
                                             {"rival.test", 5},
                                             {"b.test", 4},
                                             {"c.test", 3},
                                             {"d.test", 2},
                                             {"e.test", 1}}));
  vm::Run r(10, w.recorded(), w.setup());
  const Json got = vm::competitors(r, "shop.example", kUs, 5);
  std::vector<std::string> domains;
  for (const auto& c : got) domains.push_back(c["domain"]);
  // A subdomain of a very large site passes this filter (the discovery's
  // filter leaves it out); a subdomain of a retailer passes both.
  const std::vector<std::string> want = {"maps.google.com", "aisle.kroger.com", "rival.test", "rival.test", "b.test"};
  EXPECT_EQ(domains, want);
  // The first rival.test row has a null count, which becomes 0. Its second row stays a separate
  // entry, as this step does not merge.
  EXPECT_EQ(got[2]["shared"], 0);
  // Comparing the dumped text also fixes the order of the members, which comparing values alone
  // might not.
  EXPECT_EQ(core::json::dumps(got[3]),
            "{\"domain\": \"rival.test\", \"shared\": 5, \"avg_position\": 12.5, \"etv\": 100.0, \"keywords\": 40}");
  EXPECT_TRUE(vm::off("maps.google.com", "shop.example", {}));
  EXPECT_FALSE(vm::off("aisle.kroger.com", "shop.example", {}));
  // A refused call gives an empty list and one line.
  vm::Run none(10, w.recorded(), w.setup());
  // No answer is recorded under this host's call name, so the call fails; the empty list alone
  // would not show it.
  EXPECT_EQ(vm::competitors(none, "other.example", kUs, 20), Json::array());
  EXPECT_EQ(none.error_count(), 1u);
}

// The pairs mark the borders of the filter: "a.github.com" is off but "a.kroger.com" is not, and
// "myyelp.com" passes because it merely ends in the same letters as "yelp.com".
TEST(Off, TheDomainsNeverOffered) {
  const std::set<std::string> skip = {"skip.test"};
  struct Case {
    const char* d;
    bool off;
  } cases[] = {
      {"", true},
      {"shop.example", true},
      {"skip.test", true},
      {"yelp.com", true},
      {"kroger.com", true},
      {"a.shop.example", true},
      {"example", true},
      {"x.youtube.com", true},
      {"a.github.com", true},
      {"a.kroger.com", false},
      {"myyelp.com", false},
      {"rival.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vm::off(c.d, "shop.example", skip), c.off) << c.d;
}

// The domain is brought to its bare form, without www, capitals or port, while the address comes
// back as it was given. A Google address that is no redirect, such as /maps, is credited to Google
// itself.
TEST(ResultDomain, TheSiteEachResultCredits) {
  struct Case {
    Json item;
    std::pair<std::string, std::string> want;
  } cases[] = {
      {{{"domain", "WWW.Rival.Test"}, {"url", "https://www.rival.test/a"}}, {"rival.test", "https://www.rival.test/a"}},
      {{{"url", "https://www.Rival.test:8443/a"}}, {"rival.test", "https://www.Rival.test:8443/a"}},
      {{{"domain", ""}, {"url", nullptr}}, {"", ""}},
      {{{"domain", "www.google.com"},
        {"url", "https://www.google.com/goto?x=1"},
        {"breadcrumb", "  https://shop.test/p  "}},
       {"shop.test", "https://shop.test/p"}},
      {{{"domain", "google.com"}, {"url", "https://google.com/goto?x=1"}, {"breadcrumb", "shop.test › p"}}, {"", ""}},
      {{{"domain", "google.com"}, {"url", "https://google.com/maps"}}, {"google.com", "https://google.com/maps"}},
  };
  for (const auto& c : cases) EXPECT_EQ(vm::result_domain(c.item), c.want) << c.item.dump();
}

TEST(SerpSites, DistinctOrganicDomainsOrNothing) {
  World w;
  // The page helper wraps its items in a result list, so they are unwrapped to put a paid row in
  // front. Its ad.test must not show up among the sites.
  Json items = page({"a.test", "b.test", "a.test"})[0]["items"];
  items.insert(items.begin(), Json{{"type", "paid"}, {"domain", "ad.test"}});
  w.answer("serp10-shoes", Json::array({Json{{"items", items}}}));
  w.answer("serp10-ads", Json::array({Json{{"items", Json::array({Json{{"type", "ai_overview"}}})}}}));
  vm::Run r(10, w.recorded(), w.setup());
  // The keyword "Shoes" finds the answer recorded as serp10-shoes, since call names are
  // lowercased.
  EXPECT_EQ(vm::serp_sites(r, "Shoes", kUs), (std::vector<std::string>{"a.test", "b.test"}));
  // A page with no organic row is an empty list, while the search without a recorded answer on the
  // next line is nullopt.
  EXPECT_EQ(vm::serp_sites(r, "ads", kUs), std::vector<std::string>{});
  EXPECT_EQ(vm::serp_sites(r, "missing", kUs), std::nullopt);
}

TEST(Suggested, TheCacheAgesAndItsMarket) {
  World w;
  // The setup is taken once and the clock moved afterwards; its clock reads the same value that
  // the test changes, so records age without waiting.
  const auto s = w.setup();
  const Json list = Json::array({Json{{"domain", "a.test"}}});
  const double t0 = *w.clock;
  EXPECT_EQ(vm::suggested(s, "rival.test"), std::nullopt);  // nothing stored; the folder is made
  EXPECT_TRUE(std::filesystem::is_directory(w.market("rival.test")));
  // Stored once at t0. The cases below only read, so each age is measured from this same record.
  vm::suggested(s, "rival.test", list, 30, kUs);
  struct Case {
    const char* name;
    double age;
    Json mk;
    bool kept;
  } cases[] = {
      {"exactly 30 days", 30 * 86400.0, kUs, true},
      {"a second more", 30 * 86400.0 + 1, kUs, false},
      {"another location", 60, Json{{"location_code", 2826}, {"language_code", "en"}}, false},
      {"another language", 60, Json{{"location_code", 2840}, {"language_code", "es"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *w.clock = t0 + c.age;
    auto got = vm::suggested(s, "rival.test", std::nullopt, 30, c.mk);
    EXPECT_EQ(got.has_value(), c.kept);
    if (got) {
      EXPECT_EQ((*got)["found"], list);
    }
  }
  core::fs::write_atomic(w.market("rival.test") / "suggested.json",
                         "{\"market\": {\"location_code\": 2840}, \"found\": []}");
  EXPECT_EQ(vm::suggested(s, "rival.test", std::nullopt, 30, kUs), std::nullopt);  // no time: written at 1970
  *w.clock = t0;
  // A stored empty list is a hit and not a miss: a domain without competitors is not asked about
  // again until the record expires.
  vm::suggested(s, "rival.test", Json::array(), 30, kUs);
  EXPECT_EQ((*vm::suggested(s, "rival.test", std::nullopt, 30, kUs))["found"], Json::array());
}

// The worked example: the host lists A (40) and B (10); its seed S lists A
// (30) and C (60); A is on the first search's page and C on both.
void example(const World& w) {
  // The pages also name s.test and h.test, a seed and the host, which must not become candidates.
  w.answer("competitors-h-test", labs({{"a.test", 40}, {"b.test", 10}}));
  w.answer("competitors-s-test", labs({{"a.test", 30}, {"c.test", 60}}));
  w.answer("serp10-one", page({"a.test", "c.test", "s.test"}));
  w.answer("serp10-two", page({"c.test", "h.test"}));
}

TEST(Discover, ScoresMergeTheThreeSourcesAndTheCachesAnswerAgain) {
  World w;
  example(w);
  vm::DiscoverArgs a;
  a.host = "https://www.h.test/";
  // Of the three seeds only s.test remains: the host itself and the empty text are dropped. Among
  // the searches, " one " and "one" are the same after stripping, and the null and the empty text
  // are ignored.
  a.seeds = {"S.test", "h.test", ""};
  a.searches = {Json(" one "), Json("one"), Json(nullptr), Json(""), Json("two")};
  a.cap = 1.0;
  a.recorded = w.recorded();
  const Json got = vm::discover(w.setup(), a);
  std::vector<std::pair<std::string, double>> order;
  for (const auto& c : got["found"]) order.emplace_back(c["domain"], c["score"].get<double>());
  // a.test has 40/40 + 30/60 + 1/2 = 2.0, c.test has 60/60 + 2/2 = 2.0 and b.test has 10/40 =
  // 0.25. The tie goes to a.test, which shares 40 with the host where c.test shares 0.
  const std::vector<std::pair<std::string, double>> want = {{"a.test", 2.0}, {"c.test", 2.0}, {"b.test", 0.25}};
  EXPECT_EQ(order, want);
  EXPECT_EQ(got["found"][1]["shared"], 0);
  EXPECT_EQ(got["found"][1]["why"],
            (Json{{"own", 0}, {"seeds", {{"s.test", 60}}}, {"searches", Json::array({"one", "two"})}}));
  EXPECT_EQ(got["sources"],
            (Json{{"own", 2}, {"seeds", Json::array({"s.test"})}, {"searches", Json::array({"one", "two"})}}));
  EXPECT_EQ(got["cached"], false);
  // The total of four calls: two competitor lists and two search pages.
  EXPECT_DOUBLE_EQ(got["spent"].get<double>(), 0.04);
  EXPECT_EQ(got["errors"], Json::array());

  // The same discovery again is answered from the caches: no run, so no
  // login and no recorded answers are needed.
  auto s = w.setup();
  // With paid calls forbidden, a discovery that started a run would end in ExitRequest, as the
  // fresh one below does. Getting a result therefore proves that the caches answered everything.
  s.paid.no_paid = true;
  a.recorded.reset();
  const Json again = vm::discover(s, a);
  EXPECT_EQ(again["cached"], true);
  EXPECT_EQ(again["spent"].get<double>(), 0.0);
  EXPECT_EQ(again["found"], got["found"]);
  a.fresh = true;
  EXPECT_THROW(vm::discover(s, a), core::ExitRequest);
}

TEST(Discover, TheWorkedScoreOfOneCandidate) {
  World w;
  w.answer("competitors-h-test", labs({{"top.test", 120}, {"y.test", 60}}));
  w.answer("competitors-s-test", labs({{"y.test", 10}, {"z.test", 40}}));
  // Each search first gets an empty page, then q1 and q2 get one that lists y.test. The two empty
  // pages still count as answered, which makes the divisor 4.
  for (const char* q : {"q1", "q2", "q3", "q4"}) w.answer(std::string("serp10-") + q, page({}));
  w.answer("serp10-q1", page({"y.test"}));
  w.answer("serp10-q2", page({"y.test"}));
  vm::DiscoverArgs a;
  a.host = "h.test";
  a.seeds = {"s.test"};
  a.searches = {Json("q1"), Json("q2"), Json("q3"), Json("q4")};
  a.recorded = w.recorded();
  const Json got = vm::discover(w.setup(), a);
  for (const auto& c : got["found"])
    if (c["domain"] == "y.test") {
      EXPECT_EQ(c["score"].get<double>(), 1.25);  // 60/120 + 10/40 + 2/4
    }
  // top.test scores 120/120 and z.test 40/40, so both have 1.0. y.test leads neither list, yet
  // comes first because it appears in all three sources.
  EXPECT_EQ(got["found"][0]["domain"], "y.test");
}

TEST(Discover, ACacheThatCannotBeWrittenStillGivesTheResult) {
  World w;
  example(w);
  // A folder in the place of each cache file: the writes fail.
  std::filesystem::create_directories(w.market("h.test") / "serp-suggest.json");
  // The host's own suggested.json is left writable, so exactly two writes fail: the seed's list
  // and the search file.
  std::filesystem::create_directories(w.market("s.test") / "suggested.json");
  vm::DiscoverArgs a;
  a.host = "h.test";
  a.seeds = {"s.test"};
  a.searches = {Json("one"), Json("two")};
  a.recorded = w.recorded();
  const Json got = vm::discover(w.setup(), a);
  EXPECT_EQ(got["found"].size(), 3u);
  // The same sum as when the caches can be written: a failed write does not lose or repeat a paid
  // call.
  EXPECT_DOUBLE_EQ(got["spent"].get<double>(), 0.04);
  ASSERT_EQ(got["errors"].size(), 2u);
  // The messages follow the order of the work, as the seed lists are stored before the search
  // pages.
  EXPECT_EQ(got["errors"][0].get<std::string>().rfind("the competitor cache of s.test was not written (", 0), 0u);
  EXPECT_EQ(got["errors"][1].get<std::string>().rfind("the search cache of h.test was not written (", 0), 0u);
}

TEST(Discover, EightCandidatesAskNoSearchAndACapRefusalIsNotCached) {
  World w;
  std::vector<std::pair<std::string, Json>> eight;
  // Eight candidates are one more than the limit of seven that still allows searches, so the
  // search "one" is not asked and needs no recorded answer.
  for (int i = 0; i < 8; ++i) eight.emplace_back("c" + std::to_string(i) + ".test", 8 - i);
  w.answer("competitors-h-test", labs(eight), 0.6);
  w.answer("competitors-s-test", labs({{"x.test", 1}}), 0.6);
  vm::DiscoverArgs a;
  a.host = "h.test";
  a.seeds = {"s.test"};
  a.searches = {Json("one")};
  // An n of 0 empties the found list but skips none of the stages, so the calls, errors and cache
  // files can still be checked.
  a.n = 0;
  a.cap = 1.0;
  a.recorded = w.recorded();
  const Json got = vm::discover(w.setup(), a);
  EXPECT_EQ(got["found"], Json::array());
  EXPECT_EQ(got["sources"]["searches"], Json::array());
  // 0.6 spent and 0.6 expected pass the cap of 1.0: the seed is refused.
  ASSERT_EQ(got["errors"].size(), 1u);
  EXPECT_EQ(got["errors"][0], "competitors-s-test: not asked, Vekra stopped at your cap ($1.00)");
  // The host's answer was paid for and stored. The refused seed leaves no file, so a later
  // discovery asks for it again, and the search file is missing because that stage did not run.
  EXPECT_TRUE(std::filesystem::exists(w.market("h.test") / "suggested.json"));
  EXPECT_FALSE(std::filesystem::exists(w.market("s.test") / "suggested.json"));
  EXPECT_FALSE(std::filesystem::exists(w.market("h.test") / "serp-suggest.json"));
}

}  // namespace
