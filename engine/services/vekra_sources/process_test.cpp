// The sources command as a user runs it: `vekra-engine vekra_sources RUN
// SOURCE ...` against the stand-ins, with the logins in the data folder's
// secrets file. Every outside page of these runs is on 127.0.0.1 or
// localhost, since the engine process has no host mapping of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/fs.h"
#include "core/process.h"
#include "tests/fakes/paid.h"
#include "tests/farm/farm.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;
namespace fakes = vekra_test::fakes;

struct Engine {
  vekra_test::fakes::GoogleBing google;
  fakes::DataForSeo dfs;
  vekra_test::farm::TestServer site;
  fs::path data;
  std::map<std::string, std::string> env;

  Engine() {
    ::setenv("VEKRA_SECRETS_FILE", "1", 1);
    // VEKRA_DATA must be set before an Engine is made: a path cannot be built from a null pointer.
    // The cost ledger is read from this same folder after the child has ended.
    data = std::getenv("VEKRA_DATA");
    env = google.env();
    for (const auto& [k, v] : dfs.env()) env[k] = v;
    // Set for the child as well as for this process: the test writes logins through
    // system_secrets() and the child has to open the same store.
    env["VEKRA_SECRETS_FILE"] = "1";
  }
  // One Google account in the data folder's secrets file, whose refresh
  // token the stand-in accepts.
  void signed_in() {
    auto secrets = vekra_sources::system_secrets();
    Json store = {{"accounts", Json{{"me@x.test", Json{{"client_id", "cid"},
                                                       {"client_secret", "cs"},
                                                       {"refresh_token", "rt-me"},
                                                       {"email", "me@x.test"}}}}}};
    vekra_sources::google_store_write(secrets, store);
    google.allow_refresh("rt-me");
  }
  core::process::Result run(const std::vector<std::string>& args) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_sources"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) o.env[k] = v;
    o.timeout = 240;
    return core::process::run(o);
  }
};

// Counts kinds, not rows: three rows of one kind give 1. The database is opened anew on each call,
// after the child has written it.
int64_t kinds_of(const fs::path& run, const std::string& source) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  return db.scalar<int64_t>("SELECT count(DISTINCT kind) FROM source_rows WHERE source=?", source).value_or(0);
}

// Sorted by rowid, so two dumps are equal only when the rows were also stored in the same order. A
// column that holds no text makes std::get throw.
std::string rows_dump(const fs::path& run, const std::string& source) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::string out;
  for (auto& r : db.query("SELECT kind, key, data FROM source_rows WHERE source=? ORDER BY rowid", source))
    out += std::get<std::string>(r[0]) + " " + std::get<std::string>(r[1]) + " " + std::get<std::string>(r[2]) + "\n";
  return out;
}

TEST(SourcesProcess, DataForSeoStoresEveryKindWithinTheCapAndReplaysTheSame) {
  Engine e;
  auto secrets = vekra_sources::system_secrets();
  ASSERT_TRUE(secrets.set("vekra-dataforseo", e.dfs.login(), "Vekra DataForSEO"));
  const std::string site = e.site.url("127.0.0.1", "");
  // Cited by the chat answer below; the 404 has to turn up in the probes table.
  e.site.on("/cited", vekra_test::farm::handlers::status(404, "gone"));
  // Carries the sentence of the crawled page /long and a link back to it, so the copy search has a
  // page to find.
  e.site.on("/copy", vekra_test::farm::handlers::status(
                         200,
                         "<html><body><p>Our widgets are made by hand in a small shop by people who care a "
                         "lot.</p><a href=\"" +
                             site + "/long\">back</a></body></html>"));

  fs::path run = vekra_test::fresh_dir("proc-dfs");
  {
    // The block ends the fixture before the child process opens the same run folder.
    vekra_test::CrawlFixture f(run, site + "/");
    f.page({.url = site + "/long",
            .body = "<html><body><p>Our widgets are made by hand in a small shop by people who care a lot.</p>"
                    "</body></html>"});
    f.finish();
  }
  const fs::path inputs = vekra_test::fresh_dir("proc-inputs");
  core::fs::write_atomic(inputs / "prompts.txt", "best widgets\n");
  core::fs::write_atomic(inputs / "searches.txt", "widgets\n");

  // The ten answers recorded further down cost 10 x 0.05 = 0.50 in all, under the cap of 1 given
  // to the run.
  for (const char* path :
       {"serp/google/organic/live/regular", "serp/bing/organic/live/regular", "serp/google/organic/live/advanced",
        "business_data/google/my_business_info/live", "ai_optimization/chat_gpt/llm_responses/live",
        "ai_optimization/perplexity/llm_responses/live"})
    e.dfs.cost(path, 0.05);
  // The same server under a second host name, to match the domain in the search result and differ
  // from the crawled 127.0.0.1.
  const std::string copy = "http://localhost:" + std::to_string(e.site.port()) + "/copy";
  e.dfs.result("serp/google/organic/live/regular", [=](const Json& task) {
    // One endpoint serves two questions: a keyword that starts with "site:" asks for indexed pages
    // and gets the crawled page, any other is the copy search and gets the copy.
    if (task["keyword"].get<std::string>().rfind("site:", 0) == 0)
      return Json::array({Json{{"items", Json::array({Json{{"url", site + "/long"}}})}}});
    return Json::array(
        {Json{{"items", Json::array({Json{{"type", "organic"}, {"url", copy}, {"domain", "localhost"}}})}}});
  });
  e.dfs.result("serp/google/organic/live/advanced", [](const Json& task) {
    // This endpoint is shared too: the tracked search sends load_async_ai_overview, the brand
    // search does not.
    if (task.contains("load_async_ai_overview"))
      return Json::array({Json{{"items", Json::array({Json{{"type", "ai_overview"}}})}}});
    return Json::array({Json{{"items", Json::array({Json{{"type", "knowledge_graph"}, {"title", "Widgets"}}})}}});
  });
  e.dfs.result("business_data/google/my_business_info/live", [](const Json&) {
    return Json::array({Json{{"items", Json::array({Json{{"title", "Widgets Inc"}}})}}});
  });
  e.dfs.result("ai_optimization/chat_gpt/llm_responses/live", [=](const Json&) {
    return Json::array({Json{
        {"items",
         Json::array({Json{
             {"type", "message"},
             {"sections", Json::array({Json{{"text", "Try the site."},
                                            {"annotations", Json::array({Json{{"url", site + "/cited"}}})}}})}}})}}});
  });

  auto r = e.run({run.string(), "dataforseo", "--max-co", "1", "--prompts", (inputs / "prompts.txt").string(),
                  "--searches=" + (inputs / "searches.txt").string()});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  // The text stops at the dollar sign, so the amount spent is not fixed here; "x 3" is why three
  // overview recordings are made below.
  EXPECT_NE(r.out.find("'source_dataforseo': '127, 1 key pages, 1 prompts, 1 tracked searches x 3 with the AI "
                       "Overview, $"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(kinds_of(run, "dataforseo"), 9);
  EXPECT_LE(e.dfs.charged(), 1.0);
  Json ledger = core::json::parse(core::fs::read_text(e.data / "dataforseo-costs.json"));
  EXPECT_TRUE(ledger.contains("index-google") && ledger.contains("ai-overview") && ledger.contains("copies")) << ledger;
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM probes WHERE purpose='ai cited url'"), 404);

  // The same answers replayed from recordings give the same rows, and the
  // ledger stays as it was.
  const std::string live = rows_dump(run, "dataforseo");
  const std::string ledger_text = core::fs::read_text(e.data / "dataforseo-costs.json");
  const fs::path rec = vekra_test::fresh_dir("proc-rec");
  // Recordings of the stand-in's own answers, under the names the run asks
  // for: the one key page, the one prompt and three runs of the one search.
  const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
      {"serp/google/organic/live/regular", {"dfs-google-index-long", "dfs-copies-long"}},
      {"serp/bing/organic/live/regular", {"dfs-bing-index-long"}},
      {"serp/google/organic/live/advanced",
       {"dfs-google-brand", "dfs-aio-widgets-0", "dfs-aio-widgets-1", "dfs-aio-widgets-2"}},
      {"business_data/google/my_business_info/live", {"dfs-business-info"}},
      {"ai_optimization/chat_gpt/llm_responses/live", {"dfs-ai-chatgpt-0"}},
      {"ai_optimization/perplexity/llm_responses/live", {"dfs-ai-perplexity-0"}},
  };
  for (const auto& [path, list] : names) {
    // Answers are matched to names by position, so each list must follow the order in which the
    // run asks: the index question first, then the copies. The size check also keeps given[i] in
    // range.
    auto given = e.dfs.answers(path);
    ASSERT_EQ(given.size(), list.size()) << path;
    for (size_t i = 0; i < list.size(); ++i)
      core::fs::write_atomic(rec / (list[i] + ".json"), core::json::dumps(given[i]));
  }
  // The copy is fetched from a web page and not from the service, so it needs its own recording,
  // with the same body that /copy serves, under the name made from its address.
  core::fs::write_atomic(rec / ("copy-" + vekra_sources::safe(copy) + ".html"),
                         "<html><body><p>Our widgets are made by hand in a small shop by people who care a lot.</p><a "
                         "href=\"" +
                             site + "/long\">back</a></body></html>");
  // The second run is given no --prompts or --searches; the lists travel with the recordings.
  fs::copy_file(inputs / "prompts.txt", rec / "prompts.txt");
  fs::copy_file(inputs / "searches.txt", rec / "searches.txt");
  const size_t asked = e.dfs.server().requests().size();
  r = e.run({run.string(), "dataforseo", "--responses", rec.string()});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(e.dfs.server().requests().size(), asked) << "a replay asks the service nothing";
  // Equal text also rules out a second set of rows added to the first.
  EXPECT_EQ(rows_dump(run, "dataforseo"), live);
  EXPECT_EQ(core::fs::read_text(e.data / "dataforseo-costs.json"), ledger_text);
}

TEST(SourcesProcess, Ga4PrintsItsStatusAndStoresSixKinds) {
  Engine e;
  e.signed_in();
  // One report for each of the six kinds counted at the end; the two rows in each do not change
  // that count.
  for (const char* rep : {"landing-organic", "landing-ai", "daily-organic", "scroll", "views", "landing-country"})
    e.google.ga4_rows(rep, 2);
  auto run = fixture_crawl("proc-ga4");
  auto r = e.run({run.string(), "ga4", "--property", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The pull's own line, then the status line.
  EXPECT_EQ(r.out.rfind("Google Analytics: reading property 1, ", 0), 0u) << r.out;
  // The leading newline asks for the status at the start of a line, and the next check for an
  // empty failure text right before the closing brace.
  EXPECT_NE(r.out.find("\n{'source_ga4': 'property 1, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'source_ga4_failed': ''}\n"), std::string::npos) << r.out;
  EXPECT_EQ(kinds_of(run, "ga4"), 6);
}

TEST(SourcesProcess, AFeedIsStoredAndABrokenOneKeepsIt) {
  Engine e;
  const std::string rss = core::fs::read_text(vekra_test::source_dir() / "engine/services/vekra_sources/testdata/feeds/rss.xml");
  e.site.on("/feed.xml", vekra_test::farm::handlers::status(200, rss, {{"Content-Type", "application/rss+xml"}}));
  // Served with status 200, so the failure comes from parsing the unclosed XML and not from the
  // request.
  e.site.on("/broken.xml", vekra_test::farm::handlers::status(200, "<rss><item>", {{"Content-Type", "text/xml"}}));
  auto run = fixture_crawl("proc-feed");
  auto r = e.run({run.string(), "feed", "--feed", e.site.url("127.0.0.1", "/feed.xml")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(": 2 products'"), std::string::npos) << r.out;
  r = e.run({run.string(), "feed", "--feed", e.site.url("127.0.0.1", "/broken.xml")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("'source_feed': 'not connected: the feed could not be read (not well-formed XML)'"),
            std::string::npos)
      << r.out;
  // Same run folder as the first, good feed: its rows must have outlived the failed pull.
  EXPECT_EQ(kinds_of(run, "feed"), 1);
  EXPECT_EQ(rows_dump(run, "feed").size() > 0, true);
}

// A real crawl of a farm site, then the Search Console pull over it: the six
// kinds, the URL inspections and the status probes of listed pages that the
// crawl lacks are stored, and `source_gsc` holds the summary, as sqlite3
// reads them back.
TEST(SourcesProcess, GscOverAFarmCrawlStoresSixKindsInspectionsAndProbes) {
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("sources-farm"));
  const fs::path root = farm.site_root("site.test");
  core::fs::write_atomic(root / "index.html",
                         "<!doctype html><html lang=\"en\"><head><title>Home</title></head><body><h1>Home</h1>"
                         "<a href=\"/p1\">one</a> <a href=\"/p2\">two</a></body></html>\n");
  for (const char* p : {"p1", "p2"})
    core::fs::write_atomic(root / p, std::string("<!doctype html><html lang=\"en\"><head><title>") + p +
                                         "</title></head><body><h1>" + p + "</h1></body></html>\n");
  const fs::path runs = std::getenv("VEKRA_RUNS");
  fs::create_directories(runs);
  // The crawl picks its own folder name, so the run is found as the folder that was not there
  // before and holds a database.
  std::set<fs::path> before;
  for (const auto& d : fs::directory_iterator(runs)) before.insert(d.path());
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", farm.https_url("site.test", "/"), "--max", "5"};
  for (const auto& [k, v] : farm.child_env()) o.env[k] = v;
  o.timeout = 180;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  fs::path run;
  for (const auto& d : fs::directory_iterator(runs))
    if (!before.contains(d.path()) && d.is_directory() && fs::exists(d.path() / "crawl.sqlite")) run = d.path();
  ASSERT_FALSE(run.empty());

  Engine e;
  // Added before run() so that the child can reach site.test, which exists only in the farm.
  for (const auto& [k, v] : farm.child_env()) e.env[k] = v;
  e.signed_in();
  const std::string site = farm.https_url("site.test", "");
  // The crawl has /p1 and not /gone, so one status probe is due and it must name /gone.
  e.google.gsc_rows("page", Json::array({Json{{"keys", {site + "/p1"}}, {"clicks", 5}, {"impressions", 50}},
                                         Json{{"keys", {site + "/gone"}}, {"clicks", 2}, {"impressions", 20}}}));
  for (const char* dims : {"page,device", "query,page", "searchAppearance", "page,country", "discover:page"})
    e.google.gsc_rows(dims, 3);
  r = e.run({run.string(), "gsc"});
  ASSERT_EQ(r.code, 0) << r.err << r.out;

  // Reads through the sqlite3 program, so it must be on the path. EXPECT is used because ASSERT
  // needs a function that returns void, and this one returns text.
  auto sql = [&](const std::string& q) {
    core::process::Options s;
    s.argv = {"sqlite3", "-readonly", (run / "crawl.sqlite").string(), q};
    s.timeout = 60;
    auto got = core::process::run(s);
    EXPECT_EQ(got.code, 0) << got.err;
    return got.out;
  };
  // Columns are split by "|" and each row ends in a newline. Page has the two rows given above,
  // the others three each; inspections are left out and need only be more than none.
  EXPECT_EQ(sql("SELECT kind, count(*) FROM source_rows WHERE source='gsc' AND kind != 'inspection' GROUP BY kind "
                "ORDER BY kind"),
            "appearance|3\ndiscover_page|3\npage|2\npage_country|3\npage_device|3\nquery_page|3\n")
      << r.out;
  EXPECT_NE(sql("SELECT count(*) FROM source_rows WHERE source='gsc' AND kind='inspection'"), "0\n");
  EXPECT_EQ(sql("SELECT url FROM probes WHERE purpose='search console page'"), site + "/gone\n");
  const std::string status = sql("SELECT value FROM settings WHERE key='source_gsc'");
  EXPECT_NE(status.find("URL inspections"), std::string::npos) << status;
  EXPECT_NE(status.find("1 pages not in the crawl asked for their status"), std::string::npos) << status;
}

}  // namespace
