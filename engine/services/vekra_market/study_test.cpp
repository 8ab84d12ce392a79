// The study's readings of its answers, the gaps, the summary, the latest
// view, and whole studies over recorded answers and over the slow stand-in.
#include <gtest/gtest.h>

#include <fstream>

#include "core/json_members.h"
#include "core/text.h"
#include "market_test_support.h"
#include "tests/fakes/paid.h"

namespace {

namespace vm = vekra_market;
using core::Json;
using market_test::ranked_answer;
using market_test::World;

// Shared market record for the calls below. Summary also expects it back whole and in this key
// order, so changing a field or the order changes the expected text there.
const Json kUs = {{"location_code", 2840}, {"language_code", "en"}, {"name", "United States"}};

// Five items go into the first answer and three rows come out. The empty keyword and the item
// without keyword data are dropped, while "boots" and "laces" stay, because only the keyword is
// required and missing figures become null.
TEST(Ranked, RowsTotalsAndRoundings) {
  World w;
  Json answer = ranked_answer({{"shoes", 500, 3, 12.3456}, {"", 10, 1, 1}, {"boots", nullptr, nullptr, nullptr}});
  answer[0]["items"].push_back(Json{{"ranked_serp_element", {{"serp_item", {{"rank_group", 2}}}}}});  // no keyword
  answer[0]["items"].push_back(Json{{"keyword_data", {{"keyword", "laces"}}}});  // no ranked element
  // The position buckets are summed and an absent one counts as zero: top3 is the 2 of pos_1, and
  // top10 adds the 5 of pos_4_10 to make 7.
  answer[0]["metrics"]["organic"] = {{"count", 12}, {"etv", 1234.56}, {"pos_1", 2}, {"pos_4_10", 5}};
  w.answer("ranked-shop-example-com", answer);
  w.answer("ranked-empty-test", Json::array());
  Json zero = ranked_answer({{"a", 1, 1, 1}, {"b", 1, 1, 1}, {"c", 1, 1, 1}});
  // With neither a total nor metrics to read, the total falls back to the three listed searches,
  // which is why zero.test expects 3.
  zero[0]["metrics"] = nullptr;
  w.answer("ranked-zero-test", zero);
  vm::Run r(10, w.recorded(), w.setup());
  // The mixed-case domain must find the answer stored as ranked-shop-example-com, so the name of a
  // call is lower-cased and its dots become hyphens.
  const Json got = *vm::ranked(r, "Shop.Example.com", kUs);
  EXPECT_EQ(got["total"], 12);  // total_count 0: the organic count
  // Comparing the dumped text pins the rounding and the number's type. The domain's etv keeps one
  // decimal (1234.56 to 1234.6), while a row's etv keeps two (12.3456 to 12.35).
  EXPECT_EQ(core::json::dumps(got["etv"]), "1234.6");
  EXPECT_EQ(got["top3"], 2);
  EXPECT_EQ(got["top10"], 7);
  ASSERT_EQ(got["rows"].size(), 3u);
  EXPECT_EQ(core::json::dumps(got["rows"][0]),
            "{\"keyword\": \"shoes\", \"volume\": 500, \"kd\": 30, \"cpc\": 1.5, \"position\": 3, \"url\": "
            "\"https://x/shoes\", \"etv\": 12.35}");
  // A null etv becomes the floating 0.0, unlike volume, kd and cpc, which stay null. A comparison
  // of numbers would not tell 0.0 from 0, hence the text.
  EXPECT_EQ(core::json::dumps(got["rows"][1]["etv"]), "0.0");
  EXPECT_EQ(got["rows"][2], (Json{{"keyword", "laces"},
                                  {"volume", nullptr},
                                  {"kd", nullptr},
                                  {"cpc", nullptr},
                                  {"position", nullptr},
                                  {"url", nullptr},
                                  {"etv", 0.0}}));
  // An answer with an empty result list is a valid reading with zero figures. Only a call that
  // failed, as for missing.test below, gives nothing, and callers must keep the two apart.
  EXPECT_EQ(*vm::ranked(r, "empty.test", kUs),
            (Json{{"total", 0}, {"etv", 0.0}, {"top3", 0}, {"top10", 0}, {"rows", Json::array()}}));
  EXPECT_EQ((*vm::ranked(r, "zero.test", kUs))["total"], 3);
  EXPECT_EQ(vm::ranked(r, "missing.test", kUs), std::nullopt);
}

// Covers how results are credited to domains. A subdomain counts for its parent but not the
// reverse, and a name that merely ends in the same letters, such as xa.test for a.test, does not
// count.
TEST(Serp, PositionsAndAiOverviewCitations) {
  World w;
  // Citations sit at several depths under different keys, so they are found by walking the whole
  // block. The entry with an empty domain is not a citation itself, yet the map nested in it still
  // is.
  Json aio = {
      {"type", "ai_overview"},
      {"items", Json::array({Json{{"url", "https://blog.b.test/x"},
                                  {"domain", "blog.b.test"},
                                  {"refs", Json::array({Json{{"url", "https://a.test/1"}, {"domain", "a.test"}}})}},
                             Json{{"url", "https://blog.b.test/x"}, {"domain", "www.blog.b.test"}},
                             Json{{"url", "https://n.test/"},
                                  {"domain", ""},
                                  {"inner", Json{{"url", "https://other.test/"}, {"domain", "other.test"}}}}})}};
  // The paid result for a.test comes first and must not give it a position. The later organic
  // results at 3 and 7 must not replace the better one already found.
  Json items = Json::array(
      {Json{{"type", "paid"}, {"domain", "a.test"}},
       Json{{"type", "organic"}, {"domain", "shop.a.test"}, {"url", "https://shop.a.test/"}, {"rank_group", 1}},
       Json{{"type", "organic"}, {"domain", "xa.test"}, {"url", "https://xa.test/"}, {"rank_group", 2}},
       Json{{"type", "organic"}, {"domain", "a.test"}, {"url", "https://a.test/3"}, {"rank_group", 3}}, aio,
       Json{{"type", "organic"}, {"domain", "a.test"}, {"url", "https://a.test/7"}, {"rank_group", 7}}});
  w.answer("serp-shoes", Json::array({Json{{"items", items}}}));
  vm::Run r(10, w.recorded(), w.setup());
  const Json got = *vm::serp(r, "Shoes", kUs, {"shop.a.test", "b.test", "a.test"});
  EXPECT_EQ(got["keyword"], "Shoes");
  // a.test takes position 1 and the address of shop.a.test, its subdomain, rather than its own
  // result at 3. b.test has no organic result, so it gets no entry instead of a null one.
  EXPECT_EQ(got["positions"], (Json{{"shop.a.test", {{"position", 1}, {"url", "https://shop.a.test/"}}},
                                    {"a.test", {{"position", 1}, {"url", "https://shop.a.test/"}}}}));
  EXPECT_EQ(got["aio"], true);
  // blog.b.test credits b.test, but the citation of a.test does not credit shop.a.test. The list
  // is in alphabetical order, not in the order of the domains passed or of the citations met.
  EXPECT_EQ(got["aio_cites"], Json::array({"a.test", "b.test"}));
  EXPECT_EQ(got["aio_sources"], 3);  // blog.b.test/x twice, a.test/1, other.test
  Json out = Json::array();
  vm::references(aio, out);
  // references keeps repeats, so the address cited twice appears twice here. The reduction to
  // three distinct sources happens in serp.
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1], (Json{{"domain", "a.test"}, {"url", "https://a.test/1"}}));  // a map before what it holds
  EXPECT_EQ(vm::serp(r, "missing", kUs, {"a.test"}), std::nullopt);
}

// The record has a fixed set and order of keys: "extra" is left out, figures absent from the
// answer become null, and a zero stays zero.
TEST(Backlinks, SixFiguresOrNothing) {
  World w;
  w.answer("backlinks-a-test", Json::array({Json{{"rank", 300},
                                                 {"backlinks", 5000},
                                                 {"referring_domains", 57},
                                                 {"referring_main_domains", 0},
                                                 {"extra", 1}}}));
  vm::Run r(10, w.recorded(), w.setup());
  EXPECT_EQ(core::json::dumps(*vm::backlinks(r, "a.test")),
            "{\"rank\": 300, \"backlinks\": 5000, \"referring_domains\": 57, \"referring_main_domains\": 0, "
            "\"broken_backlinks\": null, \"referring_domains_nofollow\": null}");
  EXPECT_EQ(vm::backlinks(r, "b.test"), std::nullopt);
}

// Builds a record in the shape ranked returns, with just the fields these gap cases use. The kd is
// the same for each row, so it cannot influence the order.
Json rows(std::vector<std::tuple<std::string, Json, Json>> rs) {
  Json out = Json::array();
  for (auto& [k, pos, vol] : rs) out.push_back(Json{{"keyword", k}, {"position", pos}, {"volume", vol}, {"kd", 10}});
  return Json{{"rows", out}};
}

// Ownership ignores letter case and position: "Owned" at 45 is enough to keep "owned" out of the
// gaps. On the competitors' side only positions 1 to 20 count, so 21, null and 0 are all left out.
TEST(GapsOf, SearchesTheCompetitorsWinAndThePropertyLacks) {
  const Json mine = rows({{"Owned", 45, 100}});
  Json theirs = Json::object();
  theirs["b.test"] = rows({{"owned", 2, 100},
                           {"twenty", 20, 10},
                           {"twentyone", 21, 10},
                           {"nullpos", nullptr, 10},
                           {"zero", 0, 10},
                           {"first500", 4, 500},
                           {"nullvol", 5, nullptr},
                           {"second500", 3, 500}});
  // One competitor lists the same search twice in different case. Both fold into one gap, and the
  // better position, 6 rather than 8, is kept for c.test.
  theirs["c.test"] = rows({{"Second500", 8, 900}, {"second500", 6, 900}});
  // A null record stands for a competitor whose searches could not be read; it is passed over
  // without stopping the rest.
  theirs["d.test"] = nullptr;
  const Json got = vm::gaps_of(mine, theirs);
  std::vector<std::string> order;
  for (const auto& g : got) order.push_back(g["keyword"]);
  // second500 precedes first500 although both have volume 500 and it is listed later, so ties do
  // not simply keep input order. A null volume sorts last but is still listed.
  EXPECT_EQ(order, (std::vector<std::string>{"second500", "first500", "twenty", "nullvol"}));
  // The volume stays at 500, the figure of the first competitor read, although c.test reports 900
  // for the same search.
  EXPECT_EQ(
      got[0],
      (Json{{"keyword", "second500"}, {"volume", 500}, {"kd", 10}, {"competitors", {{"b.test", 3}, {"c.test", 6}}}}));
  EXPECT_EQ(vm::gaps_of(Json(), Json::object()), Json::array());
  Json many = Json::object();
  Json list = Json::array();
  for (int i = 0; i < 200; ++i)
    list.push_back(Json{{"keyword", "k" + std::to_string(i)}, {"position", 1}, {"volume", i}});
  many["b.test"] = Json{{"rows", list}};
  // A null record for the property counts as owning nothing, so all 200 searches qualify before
  // the cut. Volumes 199 down to 50 make the 150 kept, which shows that sorting comes before
  // cutting.
  const Json cut = vm::gaps_of(Json(), many);
  ASSERT_EQ(cut.size(), 150u);
  EXPECT_EQ(cut[0]["keyword"], "k199");
  EXPECT_EQ(cut[149]["keyword"], "k50");
}

// The host's own figures go to "me" and the other domains become the competitors. Null or absent
// lists are read as empty, so "found", "gaps" and "errors" need not be present.
TEST(Summary, OfAStudyDocument) {
  const Json doc = {{"host", "h.test"},
                    {"at", 5.5},
                    {"market", kUs},
                    {"found", nullptr},
                    {"domains", {{"a.test", {{"keywords", 1}}}, {"h.test", {{"keywords", 9}}}}},
                    {"serp", Json::array({Json{{"aio", true}}, Json{{"aio", false}}, Json{{"aio", true}}})},
                    {"gaps", nullptr},
                    {"spent", 0}};
  const Json got = vm::summary(doc);
  EXPECT_EQ(core::json::dumps(got),
            "{\"host\": \"h.test\", \"at\": 5.5, \"market\": {\"location_code\": 2840, \"language_code\": \"en\", "
            "\"name\": \"United States\"}, \"competitors\": [\"a.test\"], \"found\": [], \"me\": {\"keywords\": 9}, "
            "\"gaps\": 0, \"searches\": 3, \"aio\": 2, \"spent\": 0, \"errors\": []}");
  // An absent "spent" gives null, whereas the zero above stays zero: unknown cost and no cost
  // remain distinct. A host missing from the domains gives an empty "me".
  Json bare = doc;
  bare.erase("spent");
  bare.erase("serp");
  bare["domains"] = {{"a.test", Json::object()}};
  const Json b = vm::summary(bare);
  EXPECT_EQ(b["spent"], nullptr);
  EXPECT_EQ(b["searches"], 0);
  EXPECT_EQ(b["me"], Json::object());
  // Unlike the optional parts, the market is required, and a document without it is refused
  // instead of being summarised in part.
  Json broken = doc;
  broken.erase("market");
  EXPECT_THROW(vm::summary(broken), core::Error);
}

TEST(Latest, TheStoredStudiesOfAHost) {
  World w;
  auto s = w.setup();
  // A site that was never studied still gets a full record, under its bare host name. Asking for
  // it also creates the site's folder, as the directory check below shows.
  const Json none = vm::latest(s, "www.h.test");
  EXPECT_EQ(none["host"], "h.test");
  EXPECT_EQ(none["latest"], nullptr);
  EXPECT_EQ(none["history"], Json::array());
  EXPECT_EQ(none["markets"].size(), 15u);
  EXPECT_EQ(none["markets"][14], (Json{{"location_code", 2756}, {"language_code", "de"}, {"name", "Switzerland"}}));
  EXPECT_EQ(none["connected"], false);
  EXPECT_TRUE(std::filesystem::is_directory(w.market("h.test")));

  // 40 lines, 6 of them broken: the last 34 good ones; 40 good: lines 5 to 40.
  std::string text;
  for (int i = 1; i <= 40; ++i)
    text += (i % 7 == 0 || i == 40 ? std::string("{broken") : "{\"n\": " + std::to_string(i) + "}") + "\n";
  core::fs::write_atomic(w.market("h.test") / "history.jsonl", text);
  // A damaged latest.json reads as no study, so the history and markets can still be shown.
  core::fs::write_atomic(w.market("h.test") / "latest.json", "{not json");
  (*w.items)["vekra-dataforseo"] = "api:pw";
  const Json got = vm::latest(s, "h.test");
  EXPECT_EQ(got["latest"], nullptr);
  EXPECT_EQ(got["history"].size(), 34u);
  EXPECT_EQ(got["history"][0]["n"], 1);
  EXPECT_EQ(got["connected"], true);
  text.clear();
  for (int i = 1; i <= 40; ++i) text += "{\"n\": " + std::to_string(i) + "}\n";
  core::fs::write_atomic(w.market("h.test") / "history.jsonl", text);
  const Json all = vm::latest(s, "h.test");
  ASSERT_EQ(all["history"].size(), 36u);
  EXPECT_EQ(all["history"][0]["n"], 5);
  // Bytes that are not UTF-8 are a damaged history, not skipped lines.
  core::fs::write_atomic(w.market("h.test") / "history.jsonl", "{\"n\": \"\xff\"}\n");
  EXPECT_THROW(vm::latest(s, "h.test"), core::Error);
}

// A study of h.test with one listed competitor over recorded answers.
void study_answers(const World& w) {
  // The price of one searches call matches the price list: 0.012 for the task plus 500 rows at
  // 0.00012 makes 0.072.
  w.answer("ranked-h-test", ranked_answer({{"owned", 300, 4, 1.0}, {"top", 50, 12, 1.0}}), 0.072);
  w.answer("ranked-a-test", ranked_answer({{"gap one", 900, 3, 1.0}, {"owned", 100, 1, 1.0}}), 0.072);
  Json items =
      Json::array({Json{{"type", "organic"}, {"domain", "a.test"}, {"url", "https://a.test/"}, {"rank_group", 1}},
                   Json{{"type", "organic"}, {"domain", "h.test"}, {"url", "https://h.test/"}, {"rank_group", 10}},
                   Json{{"type", "ai_overview"},
                        {"refs", Json::array({Json{{"url", "https://h.test/a"}, {"domain", "h.test"}}})}}});
  w.answer("serp-shoes", Json::array({Json{{"items", items}}}), 0.006);
  w.answer("serp-owned", Json::array({Json{{"items", Json::array()}}}), 0.006);
  // The zero referring_main_domains must not displace the 57 referring domains, which is the
  // figure the stored study is expected to hold.
  w.answer(
      "backlinks-h-test",
      Json::array({Json{{"backlinks", 10}, {"referring_domains", 57}, {"referring_main_domains", 0}, {"rank", 3}}}),
      0.024);
  w.answer("backlinks-a-test",
           Json::array({Json{{"backlinks", 20}, {"referring_domains", 9}, {"referring_main_domains", 8}}}), 0.024);
}

TEST(Study, RunStoresTheDocumentAndAHistoryLine) {
  World w;
  study_answers(w);
  vm::RunArgs a;
  a.host = "HTTPS://www.H.test/x";
  // The empty name and the host itself are dropped from the competitors. The repeated a.test stays
  // in "listed" and in the progress count of 3 domains, but makes a single entry in "domains".
  a.comps = {"", "www.h.test", "a.test", "a.test"};
  // Zero switches off the search for further competitors, so the answers stored above are enough
  // for the study.
  a.discover = 0;
  // Trimming and merging leave one search, "shoes". The host's own ranked searches "owned" and
  // "top" are then added, which gives the 3 searches in the progress line.
  a.searches = {Json(" shoes"), Json("shoes"), Json(nullptr)};
  a.recorded = w.recorded();
  std::vector<std::string> lines;
  // Progress lines arrive on the study's own thread, which is this one, so the vector needs no
  // lock.
  a.progress = [&](const std::string& l) { lines.push_back(l); };
  const Json sum = vm::run(w.setup(), a);
  const std::vector<std::string> want = {"@MARKET\tReading the searches of 3 domains",
                                         "@MARKET\tChecking 3 searches on Google, with their AI Overviews",
                                         "@MARKET\tReading backlinks", "@MARKET\tDone: $0.30 spent"};
  EXPECT_EQ(lines, want);
  const Json doc = core::json::parse(core::fs::read_text(w.market("h.test") / "latest.json"));
  EXPECT_EQ(doc["host"], "h.test");
  EXPECT_EQ(doc["listed"], Json::array({"a.test", "a.test"}));
  EXPECT_EQ(doc["domains"].size(), 2u);
  // Position 10 for "shoes" still counts as top ten, and the AI Overview reference to h.test makes
  // the one citation.
  EXPECT_EQ(doc["domains"]["h.test"], (Json{{"keywords", 2},
                                            {"top3", 2},
                                            {"top10", 3},
                                            {"etv", 10.0},
                                            {"backlinks", 10},
                                            {"referring_domains", 57},
                                            {"rank", 3},
                                            {"aio_cited", 1},
                                            {"top10_tracked", 1}}));
  std::vector<std::string> checked;
  for (const auto& p : doc["serp"]) checked.push_back(p["keyword"]);
  // The pages are fetched on several threads, yet the stored list keeps the order in which the
  // searches were chosen.
  EXPECT_EQ(checked, (std::vector<std::string>{"shoes", "owned"}));  // "top" was not answered
  // "owned" is no gap, although a.test ranks first for it, because h.test ranks for it too.
  ASSERT_EQ(doc["gaps"].size(), 1u);
  EXPECT_EQ(doc["gaps"][0]["keyword"], "gap one");
  EXPECT_EQ(doc["errors"], Json::array({"serp-top: DataForSEO did not answer"}));
  EXPECT_EQ(sum["competitors"], Json::array({"a.test"}));
  EXPECT_EQ(sum["searches"], 2);
  EXPECT_EQ(sum["aio"], 1);
  const auto hist = core::text::splitlines(core::fs::read_text(w.market("h.test") / "history.jsonl"));
  ASSERT_EQ(hist.size(), 1u);
  const Json h = core::json::parse(hist[0]);
  EXPECT_EQ(h["market"], 2840);
  EXPECT_EQ(h["serp"]["shoes"], (Json{{"p", 10}, {"aio", true}, {"cited", true}}));
  // An answered page without the host keeps its entry with a null position. The unanswered "top"
  // has no entry at all, so a null here means not found rather than not checked.
  EXPECT_EQ(h["serp"]["owned"], (Json{{"p", nullptr}, {"aio", false}, {"cited", false}}));
  // A second study replaces latest.json but appends to the history, which therefore grows to two
  // lines.
  vm::run(w.setup(), a);
  EXPECT_EQ(core::text::splitlines(core::fs::read_text(w.market("h.test") / "history.jsonl")).size(), 2u);
}

TEST(Study, AnUnreadableAnswerCostsOneLineAndTheStudyIsStored) {
  World w;
  study_answers(w);
  // The text "lots" where a number belongs makes the whole answer unreadable, not just its row.
  // The bare 7 below does the same for a result page, where a map is expected.
  Json bad = ranked_answer({{"gap one", 900, 3, "lots"}});
  w.answer("ranked-a-test", bad, 0.072);
  Json page = Json::array({Json{{"items", Json::array({7})}}});
  w.answer("serp-shoes", page, 0.006);
  vm::RunArgs a;
  a.host = "h.test";
  a.comps = {"a.test"};
  a.discover = 0;
  a.searches = {Json("shoes")};
  a.recorded = w.recorded();
  a.progress = [](const std::string&) {};
  const Json sum = vm::run(w.setup(), a);
  const Json doc = core::json::parse(core::fs::read_text(w.market("h.test") / "latest.json"));
  // The result pages are asked on several threads: their lines come in any order.
  std::vector<std::string> errors = doc["errors"];
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{"ranked-a-test: the answer could not be read (ValueError)",
                                              "serp-shoes: the answer could not be read (TypeError)",
                                              "serp-top: DataForSEO did not answer"}));
  // The unread competitor keeps its place in the domains with null figures. It adds nothing to the
  // gaps, and that alone brings no "gaps:" line, since the host's own searches were read.
  EXPECT_EQ(doc["domains"]["a.test"]["keywords"], nullptr);
  EXPECT_EQ(doc["gaps"], Json::array());
  // An answer that cannot be read has still been paid for, so its cost stays in the total.
  EXPECT_GT(doc["spent"].get<double>(), 0.0);
}

// gaps_of takes a null record as owning nothing and would list "owned" as a gap here. The study
// therefore withholds the whole list and says so in the errors.
TEST(Study, WithoutTheHostsOwnSearchesNoGapsAreListed) {
  World w;
  study_answers(w);
  // Taking away the file makes the call go unanswered; recorded answers carry the run's "mkt-"
  // prefix in their file names.
  std::filesystem::remove(w.answers / "mkt-ranked-h-test.json");
  vm::RunArgs a;
  a.host = "h.test";
  a.comps = {"a.test"};
  a.discover = 0;
  a.recorded = w.recorded();
  a.progress = [](const std::string&) {};
  vm::run(w.setup(), a);
  const Json doc = core::json::parse(core::fs::read_text(w.market("h.test") / "latest.json"));
  EXPECT_EQ(doc["gaps"], Json::array());
  EXPECT_EQ(doc["errors"], Json::array({"ranked-h-test: DataForSEO did not answer",
                                        "gaps: not listed, since the searches of h.test could not be read"}));
}

TEST(Study, TenDomainsOverTheSlowStandInStayWithinTheCap) {
  World w;
  vekra_test::fakes::DataForSeo dfs;
  const std::string ranked_path = "dataforseo_labs/google/ranked_keywords/live";
  dfs.cost(ranked_path, 0.072);
  dfs.cost("backlinks/summary/live", 0.024);
  // The delay keeps several calls in flight at once, before their costs are known. The cap then
  // holds only if each call reserves its price before it is sent.
  dfs.delay(ranked_path, std::chrono::milliseconds(100));
  (*w.items)["vekra-dataforseo"] = dfs.login();
  auto s = w.setup();
  s.paid.dfs = dfs.env().at("VEKRA_DFS_ENDPOINT") + "/v3/";
  vm::RunArgs a;
  a.host = "h.test";
  // Nine competitors and the host make ten domains, each needing one searches call and one
  // backlinks call.
  for (int i = 0; i < 9; ++i) a.comps.push_back("c" + std::to_string(i) + ".test");
  a.discover = 0;
  a.cap = 0.5;
  a.progress = [](const std::string&) {};
  const Json sum = vm::run(s, a);
  EXPECT_LE(dfs.charged(), 0.5);
  EXPECT_LE(sum["spent"].get<double>(), 0.5);
  // Six searches calls fit (0.432); the seventh, and every backlinks call
  // after them, would pass the cap.
  EXPECT_EQ(dfs.tasks(ranked_path).size(), 6u);
  EXPECT_EQ(dfs.tasks("backlinks/summary/live").size(), 0u);
  int refused = 0;
  for (const auto& e : sum["errors"])
    refused += e.get<std::string>().find(": not asked, Vekra stopped at your cap ($0.50)") != std::string::npos;
  // Six of the ten searches calls were sent, which leaves 4 refused, and none of the 10 backlinks
  // calls went out. The next check shows that each refusal has its own line and that nothing else
  // failed.
  EXPECT_EQ(refused, 14);  // 4 searches calls and 10 backlinks calls
  EXPECT_EQ(sum["errors"].size(), 14u);
}

}  // namespace
