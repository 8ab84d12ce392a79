// The DataForSEO run against the stand-ins on fixture crawls: the login
// value, the cap, redirect links, index, brand, copies, AI answers, cited
// pages, AI Overview runs, the summary and the ledger; and the facts it
// makes of pages, search lists and result pages.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/fs.h"
#include "core/number_text.h"
#include "core/text.h"
#include "tests/fakes/paid.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;
namespace fakes = vekra_test::fakes;

// These paths are the keys by which the tests script a price, a status or a result and read back
// the tasks that were sent.
constexpr const char* REGULAR = "serp/google/organic/live/regular";
constexpr const char* ADVANCED = "serp/google/organic/live/advanced";
constexpr const char* CHATGPT = "ai_optimization/chat_gpt/llm_responses/live";
constexpr const char* PERPLEXITY = "ai_optimization/perplexity/llm_responses/live";
// The cap test gives every path here the same price, so whichever call comes next costs the same.
// The Google redirect link converter is not among them.
const char* const PATHS[] = {REGULAR, "serp/bing/organic/live/regular", ADVANCED,
                             "business_data/google/my_business_info/live", CHATGPT, PERPLEXITY};

struct Paid {
  World w;
  fakes::DataForSeo dfs;
  fakes::Language nl;
  fakes::Pages pages{vekra_test::fresh_dir("paid-pages")};

  Paid() {
    auto env = w.fakes.env();
    for (const auto& [k, v] : dfs.env()) env[k] = v;
    for (const auto& [k, v] : nl.env()) env[k] = v;
    w.sv.endpoints = vekra_sources::endpoints_from(env);
    w.sv.prepare = [this](core::http::Request& r) { pages.prepare(r); };
    w.secrets.items["vekra-dataforseo"] = dfs.login();
    w.secrets.items["vekra-google-key"] = "nl-key-123";
  }

  // A value in recorded names a folder of saved answers to replay in place of calls. The pause
  // does nothing, so waits between calls or tries cost the tests no time.
  void run(const fs::path& crawl, const vekra_sources::PullOptions& a, std::optional<std::string> recorded = {}) {
    run_source(w, crawl, Source::dataforseo, a, {.recorded = recorded, .pause = [](double) {}});
  }
  // A missing ledger file gives a null Json and not an error, so a test can check that nothing was
  // written by comparing with Json().
  Json ledger() const {
    auto t = core::fs::try_read(w.data / "dataforseo-costs.json");
    return t ? core::json::parse(*t) : Json();
  }
};

// Reads the stored rows of one kind as key and parsed data. They come in rowid order, which for
// these inserts is the order of writing; tests that look at row 0 or row 1 depend on it.
std::vector<std::pair<std::string, Json>> rows_of(const fs::path& run, const std::string& kind,
                                                  const std::string& source = "dataforseo") {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::vector<std::pair<std::string, Json>> out;
  for (auto& r : db.query("SELECT key, data FROM source_rows WHERE source=? AND kind=? ORDER BY rowid", source, kind))
    out.emplace_back(std::get<std::string>(r[0]), core::json::parse(std::get<std::string>(r[1])));
  return out;
}

// Wraps a list in the result shape the scripted answers need: a list with one object whose "items"
// holds the entries. So items([a, b]) is [{"items": [a, b]}].
Json items(Json list) { return Json::array({Json{{"items", std::move(list)}}}); }

TEST(DataforseoAuth, PlainAndBase64LoginsGiveOneValue) {
  const std::string want = core::base64::encode("me@x.test:pw");
  // A stored value counts as encoded already when it decodes to text with a colon in it. Anything
  // else is encoded as it stands, so a base64 text without a colon comes out encoded twice. White
  // space around the value is dropped first, and an absent login gives an empty value.
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string value;
  } cases[] = {
      {"plain", "me@x.test:pw", want},
      {"plain with white space", "  me@x.test:pw\n", want},
      {"base64", core::base64::encode("me@x.test:pw"), want},
      {"base64 without padding", "bWVAeC50ZXN0OnB3", want},
      {"base64 with white space", " bWVAeC50ZXN0OnB3 ", want},
      {"no colon, not base64", "not*base64", core::base64::encode("not*base64")},
      {"base64 of a text without a colon", "Zm9v", core::base64::encode("Zm9v")},
      {"base64 of bytes that are no text", "/w==", core::base64::encode("/w==")},
      {"absent", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vekra_sources::dataforseo_auth(c.stored), c.value);
  }
}

// Every call costs 0.40 under a cap of 1.00. Google and Bing for the first page bring the total to
// 0.80; a third call would make 1.20, so it is refused although 0.20 is still left. A check of the
// money already spent would have let it through.
TEST(Dataforseo, TheCapCountsTheNextCallsPrice) {
  Paid p;
  for (const char* path : PATHS) p.dfs.cost(path, 0.4);
  auto run = fixture_crawl("dfs-cap");
  p.run(run, {.max_cost = 1.0, .pages = 2});
  EXPECT_DOUBLE_EQ(p.dfs.charged(), 0.8);
  auto google = rows_of(run, "index_google");
  ASSERT_EQ(google.size(), 2u);
  // The first page was asked about and not found, while the second was never asked. The two must
  // stay apart in the rows: a refusal is stored as "failed" with its reason, not as found=false.
  EXPECT_EQ(google[0].second, (Json{{"found", false}}));
  EXPECT_EQ(google[1].second, (Json{{"failed", "not asked: Vekra stopped at your cost limit ($1.00)"}}));
  EXPECT_EQ(rows_of(run, "brand_search")[0].second,
            (Json{{"answered", false}, {"error", "not asked: Vekra stopped at your cost limit ($1.00)"}}));
  // The options leave the number of AI Overview runs unset, so the "x 3" here is the default. The
  // amount is what was charged, not the cap.
  EXPECT_EQ(setting_of(run, "source_dataforseo"),
            "site, 2 key pages, 0 prompts, 0 tracked searches x 3 with the AI Overview, $0.80 spent");
  EXPECT_EQ(setting_of(run, "source_dataforseo_ai"), "no prompts");
  // The ledger keeps a list of costs for each kind of call, and the kinds that were refused get no
  // key at all.
  EXPECT_EQ(core::json::dumps(p.ledger()), "{\"index-google\": [0.4], \"index-bing\": [0.4]}");
}

// A cap of zero or below means no purchases, not an unlimited run. The refusal is still written to
// the rows with the cap formatted in it, so -1 reads "$-1.00".
TEST(Dataforseo, NoCapAboveZeroBuysNothing) {
  for (double cap : {0.0, -1.0}) {
    SCOPED_TRACE(cap);
    Paid p;
    auto run = fixture_crawl("dfs-nocap");
    p.run(run, {.max_cost = cap, .pages = 1});
    EXPECT_EQ(p.dfs.server().requests().size(), 0u);
    const std::string refused = "not asked: Vekra stopped at your cost limit ($" + core::text::format_f(cap, 2) + ")";
    EXPECT_EQ(rows_of(run, "index_bing")[0].second, (Json{{"failed", refused}}));
    EXPECT_EQ(rows_of(run, "business_search")[0].second, (Json{{"answered", false}, {"error", refused}}));
    // A null here means the ledger file was never created, which is stricter than finding it
    // empty.
    EXPECT_EQ(p.ledger(), Json()) << "nothing paid, nothing kept";
  }
}

// 250 different links make batches of 100, 100 and 50. The organic twin of link 3 brings the links
// in the answer to 251, and without removing duplicates the last batch would hold 51.
TEST(Dataforseo, RedirectLinksAreResolvedInBatchesOfAHundred) {
  Paid p;
  Json kg = Json{{"type", "knowledge_graph"}, {"links", Json::array()}};
  for (int i = 0; i < 250; ++i) {
    const std::string go = "https://www.google.com/goto?u=" + std::to_string(i);
    kg["links"].push_back(Json{{"url", go}});
    // Link 7 gets no target, so that one link in a full batch stays unresolved while its
    // neighbours succeed.
    if (i != 7) p.dfs.resolve(go, "https://Real" + std::to_string(i) + ".test/a");
  }
  // The same link twice is asked once.
  Json twin = Json{{"type", "organic"}, {"url", "https://www.google.com/goto?u=3"}};
  // With no key pages and no tracked searches, the brand search is what asks this path, so the
  // links end up in its knowledge graph row.
  p.dfs.result(ADVANCED, [&](const Json&) { return items(Json::array({kg, twin})); });
  auto run = fixture_crawl("dfs-goto");
  p.run(run, {.max_cost = 5, .pages = 0});
  auto batches = p.dfs.tasks("appendix/goto_url_converter");
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0]["goto_urls"].size(), 100u);
  EXPECT_EQ(batches[1]["goto_urls"].size(), 100u);
  EXPECT_EQ(batches[2]["goto_urls"].size(), 50u);
  auto rows = rows_of(run, "knowledge_graph");
  ASSERT_EQ(rows.size(), 1u);
  const Json& links = rows[0].second["links"];
  // A resolved link keeps the Google address under goto_url. The target's url keeps its letter
  // case, while the domain is put in lower case: Real3.test becomes real3.test.
  EXPECT_EQ(links[3], (Json{{"url", "https://Real3.test/a"}, {"goto_url", "https://www.google.com/goto?u=3"},
                            {"domain", "real3.test"}}));
  // An unresolved link keeps the Google address as its url and is marked hidden, with no domain.
  // Later steps can then tell it from a real result.
  EXPECT_EQ(links[7], (Json{{"url", "https://www.google.com/goto?u=7"}, {"hidden", true}}));
  // One link without a target does not turn the brand search into a failure.
  EXPECT_EQ(rows_of(run, "brand_search")[0].second, (Json{{"answered", true}, {"error", ""}}));
}

// 150 links make two batches. The first is read from the file without a number and the second from
// the one ending in -1, so link 120 can be resolved from the second file alone.
TEST(Dataforseo, ReplayedBatchesOfRedirectLinksHaveNumberedNames) {
  Paid p;
  const fs::path rec = vekra_test::fresh_dir("dfs-goto-rec");
  Json links = Json::array();
  for (int i = 0; i < 150; ++i) links.push_back(Json{{"url", "https://www.google.com/goto?n=" + std::to_string(i)}});
  // Builds a saved answer in the service's envelope: a status code at the top, another in the
  // task, and the result list inside that task.
  auto answer = [](const Json& result) {
    return core::json::dumps(
        Json{{"status_code", 20000}, {"tasks", Json::array({Json{{"status_code", 20000}, {"result", result}}})}});
  };
  core::fs::write_atomic(rec / "dfs-google-brand.json",
                         answer(items(Json::array({Json{{"type", "knowledge_graph"}, {"links", links}}}))));
  core::fs::write_atomic(
      rec / "dfs-goto-google-brand.json",
      answer(Json::array({Json{{"goto", "https://www.google.com/goto?n=0"}, {"url", "https://a.test/"}}})));
  core::fs::write_atomic(
      rec / "dfs-goto-google-brand-1.json",
      answer(Json::array({Json{{"goto", "https://www.google.com/goto?n=120"}, {"url", "https://b.test/"}}})));
  auto run = fixture_crawl("dfs-goto-replay");
  p.run(run, {.max_cost = 5, .pages = 0}, rec.string());
  const Json kg = rows_of(run, "knowledge_graph").at(0).second["links"];
  EXPECT_EQ(kg[0]["url"], "https://a.test/");
  EXPECT_EQ(kg[120]["url"], "https://b.test/");
  // Link 1 was in the first batch, but the saved answer does not mention it. It is marked hidden
  // and not treated as an error.
  EXPECT_EQ(kg[1]["hidden"], true);
  // Replay must not fall back to the network, even for calls that have no file in the folder.
  EXPECT_EQ(p.dfs.server().requests().size(), 0u);
}

TEST(Dataforseo, IndexChecksTellFoundMissedAndHidden) {
  Paid p;
  auto run = fixture_crawl("dfs-index");
  // Google lists p/2 with a trailing slash, and hides two results behind
  // redirect links for every other page; Bing lists nothing.
  p.dfs.result(REGULAR, [](const Json& task) {
    const std::string kw = task["keyword"];
    // The listed address ends in a slash and the crawled one does not. They must count as the same
    // page, or an indexed page would be reported as missing.
    if (kw == "site:https://site.test/p/2")
      return items(Json::array({Json{{"url", "https://site.test/p/2/"}}}));
    // No targets are scripted for these two links, so the converter cannot say where they lead.
    return items(Json::array({Json{{"url", "https://www.google.com/goto?a"}}, Json{{"url", "https://www.google.com/goto?b"}}}));
  });
  p.run(run, {.max_cost = 5, .pages = 2});
  auto google = rows_of(run, "index_google");
  ASSERT_EQ(google.size(), 2u);
  EXPECT_EQ(google[0], (std::pair<std::string, Json>{"https://site.test/p/2", Json{{"found", true}}}));
  // Either hidden link might be the page itself, so the check must not answer "not found". It is
  // stored as failed, with the number of links it could not read.
  EXPECT_EQ(google[1].second,
            (Json{{"failed", "DataForSEO hid 2 result(s) as google.com/goto links it could not resolve"}}));
  // An empty list without hidden links is a real answer, so here found=false is right.
  EXPECT_EQ(rows_of(run, "index_bing")[1].second, (Json{{"found", false}}));
  // The calls go in page order, Google before Bing, each with its task.
  auto asked = p.dfs.tasks(REGULAR);
  ASSERT_EQ(asked.size(), 2u);
  // The comparison is made on the dumped text, so it fixes the order of the task's keys as well as
  // their values.
  EXPECT_EQ(core::json::dumps(asked[0]),
            "{\"keyword\": \"site:https://site.test/p/2\", \"location_code\": 2840, \"language_code\": \"en\", "
            "\"depth\": 10}");
}

// Each engine fails for both prompts but is named once in the status, with its own message.
// ChatGPT refuses the whole request and Perplexity fails inside the task, so both places where an
// error can appear are covered.
TEST(Dataforseo, AiStatusNamesTheEnginesInTheOrderTheyFailed) {
  Paid p;
  auto run = fixture_crawl("dfs-ai-fail");
  const fs::path prompts = vekra_test::fresh_dir("dfs-prompts") / "prompts.txt";
  // The blank line is skipped and the spaces around the second prompt are dropped, which leaves
  // the two prompts counted below.
  core::fs::write_atomic(prompts, "first prompt\n\n  second prompt  \n");
  p.dfs.status(CHATGPT, 40400);
  p.dfs.status(PERPLEXITY, 40501, true);
  p.run(run, {.prompts = prompts.string(), .max_cost = 5, .pages = 0});
  EXPECT_EQ(setting_of(run, "source_dataforseo_ai"),
            "failed: chat_gpt: DataForSEO answered 40400 Scripted refusal.; perplexity: DataForSEO answered 40501 "
            "Task refused.");
  // A refusal of the first prompt does not stop the engine from being asked the second.
  EXPECT_EQ(p.dfs.tasks(CHATGPT).size(), 2u);
  EXPECT_EQ(rows_of(run, "ai_answer").size(), 0u);
  // Failures of the AI engines go to their own setting; the main status still reads as a completed
  // run.
  EXPECT_EQ(setting_of(run, "source_dataforseo"),
            "site, 0 key pages, 2 prompts, 0 tracked searches x 3 with the AI Overview, $0.00 spent");
  // The charged task failures are kept in the ledger.
  EXPECT_EQ(p.ledger()["ai-perplexity"].size(), 2u);
}

// Follows one Perplexity answer from the prompt sent, through the stored text, citations and
// search results, to the probes of the cited pages on the crawled site.
TEST(Dataforseo, AnswersAndTheirCitedPagesAreStoredAndProbed) {
  Paid p;
  auto run = fixture_crawl("dfs-ai");
  const fs::path prompts = vekra_test::fresh_dir("dfs-prompts2") / "p.txt";
  // The prompt is longer than the limit for sending, so the checks below can tell the sent text
  // from the stored one.
  core::fs::write_atomic(prompts, std::string(800, 'q') + "\n");
  p.pages.page("site.test", "/moved", 301, "", {{"Location", "https://site.test/target"}});
  p.pages.page("www.site.test", "/gone", 404, "gone");
  p.pages.reset("site.test", "/reset");
  p.pages.page("site.test", "/target", 200, "here");
  p.dfs.result(PERPLEXITY, [](const Json&) {
    Json ann = Json::array({Json{{"url", "https://site.test/moved?utm_source=x&utm_medium=y#frag"}},
                            Json{{"url", "https://site.test/moved?utm_source=z"}},
                            Json{{"url", "https://www.site.test/gone"}}, Json{{"url", "https://site.test/reset"}},
                            Json{{"url", "https://other.test/x"}}, Json{{"url", "https://blog.site.test/y"}},
                            Json{{"url", "https://site.test/p/1"}}});
    return Json::array({Json{
        {"items", Json::array({Json{{"type", "reasoning"}, {"sections", Json::array({Json{{"text", "hidden"}}})}},
                               Json{{"type", "message"},
                                    {"sections", Json::array({Json{{"text", "Site is good."}, {"annotations", ann}},
                                                              Json{{"text", ""}}})}}})},
        {"search_results", Json::array({Json{{"url", "https://other.test/r?utm_id=1"}, {"title", "R"}, {"snippet", ""}},
                                        Json{{"url", "https://other.test/r"}, {"title", "second"}}})}}});
  });
  p.run(run, {.prompts = prompts.string(), .max_cost = 5, .pages = 0});
  // The service gets the first 500 characters, while the row keeps all 800, so the stored prompt
  // still matches the user's file.
  EXPECT_EQ(p.dfs.tasks(PERPLEXITY)[0]["user_prompt"].get<std::string>().size(), 500u);
  auto answers = rows_of(run, "ai_answer");
  ASSERT_EQ(answers.size(), 1u);
  // The key is the engine and the prompt's position counted from 0.
  EXPECT_EQ(answers[0].first, "perplexity|0");
  EXPECT_EQ(answers[0].second["prompt"].get<std::string>().size(), 800u);
  // The text of the message sections is joined with line breaks, so the empty second section
  // leaves the break at the end. The reasoning entry must not appear in the answer.
  EXPECT_EQ(answers[0].second["text"], "Site is good.\n");
  // The utm_ parameters are removed but the fragment stays. The first two links therefore become
  // /moved#frag and /moved, which still differ and are both kept.
  EXPECT_EQ(answers[0].second["citations"],
            (Json::array({"https://site.test/moved#frag", "https://site.test/moved", "https://www.site.test/gone",
                          "https://site.test/reset", "https://other.test/x", "https://blog.site.test/y",
                          "https://site.test/p/1"})));
  // Removing utm_id makes both search results the same address. The first one wins, so the title
  // is "R" and not "second".
  EXPECT_EQ(answers[0].second["found"], (Json::array({Json{{"url", "https://other.test/r"}, {"title", "R"}}})));
  EXPECT_EQ(setting_of(run, "source_dataforseo_ai"),
            "1 answers");

  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::vector<std::string> probes;
  // Turns each probe into one line of url and status, with an extra ending if a redirect target
  // was stored.
  for (auto& r : db.query("SELECT url, status, redirect_to IS NULL FROM probes WHERE purpose='ai cited url' ORDER BY rowid"))
    probes.push_back(std::get<std::string>(r[0]) + " " + std::to_string(std::get<int64_t>(r[1])) +
                     (std::get<int64_t>(r[2]) ? "" : " with a target"));
  // /moved#frag and /moved share one probe, since a fragment is not part of a request. The host
  // with www counts as the site, but other.test and blog.site.test do not, and /p/1 gets no probe
  // either. A reset connection is stored as status 0. The rows come sorted by address, not in
  // citation order.
  EXPECT_EQ(probes, (std::vector<std::string>{"https://site.test/moved 301", "https://site.test/reset 0",
                                              "https://www.site.test/gone 404"}));
  EXPECT_TRUE(p.pages.requests("site.test", "/target").empty()) << "a redirect is not followed";
  EXPECT_TRUE(p.pages.requests("other.test", "/x").empty());
}

TEST(Dataforseo, ACitedPageBehindAnExpiredCertificateHasNoStatus) {
  Paid p;
  auto run = fixture_crawl("dfs-expired", "https://expired.test/");
  const fs::path prompts = vekra_test::fresh_dir("dfs-prompts3") / "p.txt";
  core::fs::write_atomic(prompts, "a prompt\n");
  p.pages.page("expired.test", "/page", 200, "fine");
  p.dfs.result(CHATGPT, [](const Json&) {
    return Json::array({Json{{"items", Json::array({Json{
                                           {"type", "message"},
                                           {"sections", Json::array({Json{
                                                            {"text", "t"},
                                                            {"annotations", Json::array({Json{
                                                                                {"url", "https://expired.test/page"}}})}}})}}})}}});
  });
  p.run(run, {.prompts = prompts.string(), .max_cost = 5, .pages = 0});
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM probes WHERE url='https://expired.test/page'"), 0);
  EXPECT_EQ(setting_of(run, "source_dataforseo_ai"), "1 answers");
}

// Covers two ways to have no usable login, a refused one and none at all. In both, the rows of an
// earlier run must survive, since a run that learns nothing must not wipe paid results.
TEST(Dataforseo, ARefusedLoginSaysSoAndKeepsTheLastRows) {
  Paid p;
  auto run = fixture_crawl("dfs-refused");
  {
    // The earlier run's row is written by hand. The schema runs first so that the table exists,
    // and the block closes this connection before the run opens the same file.
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
    db.exec(vekra_sources::SCHEMA());
    db.run("INSERT INTO source_rows VALUES('dataforseo', 'brand_search', 'site', '{\"answered\": true}', 1)");
  }
  p.w.secrets.items["vekra-dataforseo"] = "api@vekra.test:wrong";
  p.run(run, {.max_cost = 5, .pages = 2});
  EXPECT_EQ(setting_of(run, "source_dataforseo"),
            "failed: DataForSEO answered 401 (check the DataForSEO login in Settings, Connections, More "
            "connections; the rows of the last run are kept)");
  auto kept = rows_of(run, "brand_search");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].second, (Json{{"answered", true}}));
  // The refusal ends the whole run, so no failed row is written for each key page.
  EXPECT_EQ(rows_of(run, "index_google").size(), 0u);
  // No login at all: only the status, no call.
  p.w.secrets.items.erase("vekra-dataforseo");
  const size_t before = p.dfs.server().requests().size();
  p.run(run, {.pages = 2});
  EXPECT_EQ(p.dfs.server().requests().size(), before);
  // Finding the text at position 0 makes this a check of the beginning; the rest of the message is
  // left open.
  EXPECT_EQ(setting_of(run, "source_dataforseo").rfind("not connected: needs a DataForSEO login", 0), 0u);
  EXPECT_EQ(rows_of(run, "brand_search").size(), 1u);
}

// An answer of the wrong shape ends the AI Overview stage at that point. The rows written before
// it stay, and the call that brought it is still paid for.
TEST(Dataforseo, AMalformedAnswerStopsOneStageAndThePaidCostsAreKept) {
  Paid p;
  auto run = fixture_crawl("dfs-malformed");
  const fs::path searches = vekra_test::fresh_dir("dfs-searches") / "s.txt";
  // The first two lines are the same search once letter case and spacing are evened out, so two
  // searches remain of three lines.
  core::fs::write_atomic(searches, "Red  Shoes\nred shoes\nblue hats\n");
  p.dfs.cost(ADVANCED, 0.01);
  p.dfs.result(ADVANCED, [](const Json& task) {
    // The brand search uses the same path but does not ask for the AI Overview. It gets an empty
    // result here, so that the malformed one reaches the tracked searches alone.
    if (!task.contains("load_async_ai_overview")) return Json::array();
    if (task["keyword"] == "blue hats") return Json::array({"not an object"});
    return items(Json::array({Json{{"type", "ai_overview"},
                                   {"references", Json::array({Json{{"url", "https://www.site.test/p/1"}}})}},
                              Json{{"type", "organic"}, {"url", "https://site.test:443/p/2"}}}));
  });
  p.run(run, {.max_cost = 5, .pages = 0, .searches = searches.string(), .ai_runs = 2});
  auto aio = rows_of(run, "ai_overview");
  // The assert has to stop the test here, since the next checks read rows 0 and 1.
  ASSERT_EQ(aio.size(), 2u) << "both runs of the first search, none of the malformed one";
  EXPECT_EQ(aio[1].first, "red shoes|1");
  EXPECT_EQ(core::json::dumps(aio[0].second),
            "{\"query\": \"red shoes\", \"run\": 0, \"shown\": true, \"sources\": [\"https://www.site.test/p/1\"], "
            "\"page_one\": [\"https://site.test:443/p/2\"], \"videos\": [], \"paa\": [], \"own_page_one\": "
            "[\"https://site.test:443/p/2\"], \"own_sources\": [\"https://www.site.test/p/1\"]}");
  const std::string status = setting_of(run, "source_dataforseo");
  // $0.04 is four calls at $0.01: the brand search, two runs for "red shoes" and the first run for
  // "blue hats", whose answer was malformed. The second run for "blue hats" is never bought.
  EXPECT_EQ(status.rfind("site, 0 key pages, 0 prompts, 2 tracked searches x 2 with the AI Overview, $0.04 spent; "
                         "stopped early: AI Overview runs (TypeError: ",
                         0),
            0u)
      << status;
  // Three costs for two stored rows: the cost is noted before the answer is read, so the malformed
  // one is counted too.
  EXPECT_EQ(p.ledger()["ai-overview"].size(), 3u);
}

// The lengths 11, 12, 30 and 31 test both ends of the range from each side. The three words "Too
// short here." stand on every page and must never be picked for a search.
TEST(Dataforseo, SentencesOfTwelveToThirtyWordsAreSearchedForCopies) {
  Paid p;
  fs::path run = vekra_test::fresh_dir("dfs-copies");
  {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    // Builds one sentence of n words, so words(3) is "W0 w1 w2.". The capital and the full stop
    // make it read as a sentence of its own.
    auto words = [](int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += (i ? " w" : "W") + std::to_string(i);
      return s + ".";
    };
    for (int n : {11, 12, 30, 31})
      f.page({.url = "https://site.test/n" + std::to_string(n),
              .body = "<html><body><p>Too short here. " + words(n) + "</p></body></html>"});
    // The fixture is finished and goes out of scope before the run opens the crawl.
    f.finish();
  }
  // The copy differs from the plain form wherever it can: capitals in the meta tag, a relative
  // canonical and two extra slashes on the link back. The facts below must come out right in spite
  // of that.
  p.pages.page("copy.test", "/c", 200,
               "<html><head><meta NAME=\"Robots\" content=\"NOINDEX\"><link rel=\"canonical\" href=\"/canon\"></head>"
               "<body><a href=\"https://site.test/n12//\">back</a><p>Too short here. " +
                   std::string("W0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11.") + "</p></body></html>");
  p.dfs.result(REGULAR, [](const Json& task) {
    // The index checks use the same path with a "site:" keyword. They get an empty list, so the
    // three results below go to the sentence searches.
    if (task["keyword"].get<std::string>().rfind("site:", 0) == 0) return Json::array();
    return items(Json::array({Json{{"type", "organic"}, {"url", "https://www.site.test/x"}, {"domain", "www.site.test"}},
                              Json{{"type", "organic"}, {"url", "https://www.google.com/goto?z"}},
                              Json{{"type", "organic"}, {"url", "https://copy.test/c"}, {"domain", "copy.test"}}}));
  });
  p.run(run, {.max_cost = 5});
  std::map<std::string, Json> copies;
  for (auto& [k, v] : rows_of(run, "copies")) copies[k] = v;
  // The size is checked before the lookups because operator[] on a map adds a missing key, which
  // would hide a missing row.
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies["https://site.test/n11"], (Json{{"no_sentence", true}}));
  EXPECT_EQ(copies["https://site.test/n31"], (Json{{"no_sentence", true}}));
  EXPECT_EQ(copies["https://site.test/n30"]["sentence"].get<std::string>().substr(0, 6), "W0 w1 ");
  const Json& twelve = copies["https://site.test/n12"];
  EXPECT_EQ(twelve["sentence"], "W0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11.");
  EXPECT_EQ(twelve["sentences"], 1);
  // Of three results one is left: the site's own www address is no copy, and the unresolved Google
  // link cannot be fetched. "shared" is the number of the page's sentences found on the copy.
  EXPECT_EQ(twelve["copies"], (Json::array({Json{{"url", "https://copy.test/c"},
                                                 {"fetched", true},
                                                 {"noindex", true},
                                                 {"canonical", "https://copy.test/canon"},
                                                 {"links_back", true},
                                                 {"shared", 1}}})));
  auto asked = p.pages.requests("copy.test", "/c");
  ASSERT_FALSE(asked.empty());
  // Copies are on other people's sites, so the fetch must name itself as the bot.
  EXPECT_EQ(asked[0].headers.get("User-Agent").value_or("").rfind("VekraBot/", 0), 0u);
}

TEST(CopyFacts, DirectivesCanonicalsAndLinksBack) {
  Paid p;
  vekra_sources::Calls live({.pause = [](double) {}});
  // A case lists just the facts it is about; other keys of the result are not compared.
  struct Case {
    const char* name;
    int status;
    std::string head;
    core::http::Headers headers;
    Json want;
  } cases[] = {
      {"capitalised meta", 200, "<meta name=\"ROBOTS\" content=\"NoIndex, follow\">", {}, Json{{"noindex", true}}},
      {"a crawler's none in the header", 200, "", {{"X-Robots-Tag", "googlebot: none"}}, Json{{"noindex", true}}},
      {"semicolons", 200, "<meta name=\"googlebot\" content=\"follow;noindex\">", {}, Json{{"noindex", true}}},
      {"two header lines", 200, "", {{"X-Robots-Tag", "index"}, {"X-Robots-Tag", "noindex"}}, Json{{"noindex", true}}},
      {"no directives", 200, "", {}, Json{{"noindex", false}, {"canonical", ""}}},
      {"an empty first canonical", 200, "<link rel=\"canonical\" href=\"\"><link rel=\"CANONICAL\" href=\"/b\">", {},
       Json{{"canonical", ""}}},
      {"a relative canonical", 200, "<link rel=\"Canonical\" href=\"../b\">", {}, Json{{"canonical", "https://copy.test/b"}}},
      {"not found", 404, "", {}, Json{{"fetched", false}}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own path, so a page scripted earlier cannot answer for it. The folder
    // matters as well: "../b" seen from /dir/page6 gives /b.
    const std::string path = "/dir/page" + std::to_string(i++);
    p.pages.page("copy.test", path, c.status, "<html><head>" + c.head + "</head><body>x</body></html>", c.headers);
    Json got = vekra_sources::copy_facts(p.w.sv, "https://copy.test" + path, "https://site.test/a", live);
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(got[k], v) << k << " in " << got;
    if (c.status == 404) {
      // A page that could not be read has no further facts, so a caller must check "fetched"
      // before it looks at the others.
      EXPECT_EQ(got.size(), 1u);
    }
  }
  // Links back: extra trailing slashes count, another letter case does not.
  p.pages.page("copy.test", "/l1", 200, "<a href=\"https://site.test/a///\">x</a>");
  p.pages.page("copy.test", "/l2", 200, "<a href=\"https://SITE.test/a\">x</a><a href=\"/a\">y</a>");
  // Slashes at the end are ignored on both sides, so a link to /a/// matches the page /a/.
  EXPECT_EQ(vekra_sources::copy_facts(p.w.sv, "https://copy.test/l1", "https://site.test/a/", live)["links_back"], true);
  // The second link is relative and resolves to copy.test/a, which is the copy's own address and
  // no link back.
  EXPECT_EQ(vekra_sources::copy_facts(p.w.sv, "https://copy.test/l2", "https://site.test/a", live)["links_back"], false);
  // Replay reads the copy file and asks nothing.
  const fs::path rec = vekra_test::fresh_dir("copy-rec");
  // The file name is made from the address by the same function the reader uses; a name written by
  // hand might not be found.
  core::fs::write_atomic(rec / ("copy-" + vekra_sources::safe("https://copy.test/r") + ".html"),
                         "<meta name=robots content=noindex><p>One two three four five six seven eight.</p>");
  vekra_sources::Calls replay({.recorded = rec.string()});
  const size_t before = p.pages.requests().size();
  // The sentences are handed over in comparison form, already in lower case. The copy's text is
  // brought to the same form, so "One two three..." matches the first; the second is not there,
  // which leaves shared at 1.
  Json got = vekra_sources::copy_facts(p.w.sv, "https://copy.test/r", "https://site.test/", replay,
                                       {"one two three four five six seven eight.", "absent sentence"});
  EXPECT_EQ(got, (Json{{"fetched", true}, {"noindex", true}, {"canonical", ""}, {"links_back", false}, {"shared", 1}}));
  // A copy without a saved file is reported like one that could not be fetched, not as an error.
  EXPECT_EQ(vekra_sources::copy_facts(p.w.sv, "https://copy.test/none", "https://site.test/", replay),
            (Json{{"fetched", false}}));
  EXPECT_EQ(p.pages.requests().size(), before);
}

// Text is split after a stop, question or exclamation mark that is followed by white space; then
// spacing is evened out and letters made small. Pieces under eight words are dropped, so "Dr."
// goes and the rest of that line stays with nine words. In the third case the line break does not
// split "I J K l m n o p?", which has exactly eight.
TEST(Sentences, KeepPiecesOfEightWordsInComparisonForm) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"One two three four five six seven.", {}},
      {"One two three four five six seven eight.", {"one two three four five six seven eight."}},
      {"A b c d e f g h. Short one!  I  J\tK\nl m n o p? q", {"a b c d e f g h.", "i j k l m n o p?"}},
      {"No split.here because no space follows the stop ok", {"no split.here because no space follows the stop ok"}},
      {"Dr. Who is a long running show with many fans.", {"who is a long running show with many fans."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vekra_sources::sentences(c.text), c.want);
  }
}

TEST(ReadSearches, FormsAndFailures) {
  const fs::path dir = vekra_test::fresh_dir("searches");
  // Writes the file while the table below is being built, so every path exists before the first
  // case runs.
  auto file = [&](const std::string& name, const std::string& text) {
    core::fs::write_atomic(dir / name, text);
    return (dir / name).string();
  };
  // Bad input of any form here gives an empty list and no error. The ending is matched with its
  // letter case, so c.JSON is read as lines of text. One bad byte drops the whole file, the good
  // line "ok" included. Long searches are cut to 200 characters before duplicates are removed:
  // both lines of f.txt become the same 200 letters, and one is left.
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::vector<std::string> want;
  } cases[] = {
      {"absent", std::nullopt, {}},
      {"empty path", "", {}},
      {"missing file", (dir / "none.txt").string(), {}},
      {"tracked.json", file("tracked.json", "{\"queries\": [\"Red Shoes\", \"red  shoes\", \" \", \"Blue\\tHats\"]}"),
       {"red shoes", "blue hats"}},
      {"no queries", file("a.json", "{\"other\": 1}"), {}},
      {"a list at the top", file("b.json", "[\"red\"]"), {}},
      {"capital ending read as text", file("c.JSON", "{\"queries\": [\"x\"]}\n  Second  Line \n"),
       {"{\"queries\": [\"x\"]}", "second line"}},
      {"text lines", file("d.txt", "\n  Café  Menu \n\n\tcafé menu\nB\n"), {"café menu", "b"}},
      {"not UTF-8", file("e.txt", "ok\n\xff\xfe\n"), {}},
      {"long", file("f.txt", std::string(250, 'a') + "\n" + std::string(200, 'a') + "b\n"),
       {std::string(200, 'a')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vekra_sources::read_searches(c.path), c.want);
  }
}

TEST(AiOverviewFacts, CondenseTheResultPage) {
  auto ref = [](Json r) { return r; };
  Json page = Json::array();
  // Twenty-five results go past the limit of twenty, and the site's own page sits at index 21,
  // beyond the cut.
  for (int i = 0; i < 25; ++i)
    page.push_back(Json{{"type", "organic"},
                        {"url", i == 21 ? "https://www.site.test/own" : "https://o" + std::to_string(i) + ".test/"}});
  page.push_back(Json{{"type", "organic"}, {"url", "https://site.test/hidden"}, {"hidden", true}});
  page.push_back(Json{{"type", "organic"}, {"url", "https://blog.site.test/sub"}});
  page.push_back(
      Json{{"type", "ai_overview"},
           {"references", Json::array({ref(Json{{"hidden", true}}), ref(Json{{"url", "https://site.test:8443/a"}})})},
           {"items", Json::array({Json{{"references",
                                        Json::array({Json{{"goto_url", "https://www.google.com/goto?x"}},
                                                     Json{{"url", "https://www.google.com/goto?y"}, {"hidden", true}},
                                                     Json{{"url", "https://site.test:8443/a"}}})}}})}});
  page.push_back(Json{{"type", "video"}, {"items", Json::array({Json{{"url", "https://v.test/1"}}, Json{{"url", ""}}})}});
  page.push_back(Json{{"type", "people_also_ask"},
                      {"items", Json::array({Json{{"title", std::string(300, 'q')}}, Json{{"title", ""}}})}});
  Json f = vekra_sources::ai_overview_facts(Json::array({Json{{"items", page}}}), "site.test");
  EXPECT_EQ(f["shown"], true);
  // References are gathered from the overview itself and from its items. One that is hidden and
  // has no address becomes the word "hidden", one with just a goto_url is left out, and the
  // repeated address is kept once.
  EXPECT_EQ(f["sources"], (Json::array({"hidden", "https://site.test:8443/a", "https://www.google.com/goto?y"})));
  EXPECT_EQ(f["page_one"].size(), 20u);
  // The site's own results are looked for in the whole list, so the page at index 21 is found
  // although page_one stops at 20. The hidden result and the one on blog.site.test do not count.
  EXPECT_EQ(f["own_page_one"], (Json::array({"https://www.site.test/own"})));
  // The port does not matter when a host is compared with the site.
  EXPECT_EQ(f["own_sources"], (Json::array({"https://site.test:8443/a"})));
  EXPECT_EQ(f["videos"], (Json::array({"https://v.test/1"})));
  // A long question is cut from 300 to 200 characters, and an empty title is dropped.
  EXPECT_EQ(f["paa"][0].get<std::string>().size(), 200u);
  EXPECT_EQ(f["paa"].size(), 1u);

  // A null result still gives every key with an empty value, so readers of the row need no check
  // for missing fields.
  Json none = vekra_sources::ai_overview_facts(Json(), "site.test");
  EXPECT_EQ(core::json::dumps(none),
            "{\"shown\": false, \"sources\": [], \"page_one\": [], \"videos\": [], \"paa\": [], \"own_page_one\": [], "
            "\"own_sources\": []}");
  // An overview without any references still counts as shown.
  EXPECT_EQ(vekra_sources::ai_overview_facts(items(Json::array({Json{{"type", "ai_overview"}}})), "x")["shown"], true);
  // An item that is no object throws and is not skipped. In a run, an error of this sort is what
  // ends the stage early.
  EXPECT_THROW(vekra_sources::ai_overview_facts(Json::array({Json{{"items", Json::array({7})}}}), "x"), core::Error);
}

}  // namespace
