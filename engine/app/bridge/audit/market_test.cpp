// The site folders, the DataForSEO lists, the suggested searches, the market
// command's derived values and pending audits, and the competitor host probe
// (a fetch stand-in, and a loopback HTTPS server under a test CA).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "app/bridge/archive/archive.h"
#include "app/bridge/audit/audit.h"
#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace au = bridge::audit;
using core::Json;

// Creates the missing parent folders, so a test can place a file deep in a fresh data folder with
// one call.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  core::fs::write_atomic(p, text);
}

// Gives the message of an ExitRequest. When nothing is thrown, the marker text makes the
// comparison fail with a readable value; other exceptions pass through and fail the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
  return "(no refusal)";
}

TEST(SiteFolders, EveryCallerReachesTheArchivesFolder) {
  struct Case {
    const char* host;
    const char* key;
  };
  const Case cases[] = {{"WWW.Example.COM:8443", "www.example.com_8443"},
                        {"www.www.x.com", "www.www.x.com"},
                        {"a/b.com", "ab.com"},
                        {"", ""},
                        {"https://x.com", "https_x.com"}};
  // The crawl job's functions take only a host, so the comparison must use the data folder of the
  // shared context and not a fresh one.
  const std::string data = bridge::ctx().DATA;
  bridge::archive::Env e;
  e.data = data;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(au::site_folder(c.host), c.key);
    // The expected paths are built from the literal key and not from the host, so a change in how
    // site_folder forms keys shows up here.
    const fs::path gsc = bridge::archive::archive_dir(e, "gsc", c.key);
    const fs::path dfs = fs::path(data) / "dataforseo" / c.key;
    EXPECT_EQ(au::tracked_file(data, c.host), (gsc / "tracked.json").string());
    EXPECT_EQ(au::prompts_file(data, c.host), (dfs / "prompts.txt").lexically_normal().string());
    // The crawl job's data-sources stage hands the same two files on.
    EXPECT_EQ(bridge::dfs_searches_file(c.host), au::tracked_file(data, c.host));
    EXPECT_EQ(bridge::dfs_prompts_file(c.host), au::prompts_file(data, c.host));
  }
}

TEST(SiteFolders, TheTrackedSearchesArchivedForAHostAreTheOnesItsListsRead) {
  const auto root = vekra_test::fresh_dir("tracked-read");
  bridge::archive::Env e;
  e.data = (root / "data").string();
  const std::string host = "www.Shop.test:8443";
  bridge::archive::tracked(e, "put", host, R"(["red shoes", "Blue  Shoes"])");
  // The null callback also covers the case of no connection check.
  const Json answer = au::dataforseo_store({e.data, nullptr}, "get", host);
  // The archive step lowers the text and closes up inner spaces, so "Blue  Shoes" is read back as
  // "blue shoes".
  EXPECT_EQ(answer["searches"], Json({"red shoes", "blue shoes"}));
  // The market study's search list comes from the same file.
  au::MarketEnv m;
  m.data = e.data;
  std::vector<Json> seen;
  // Only run is set. The empty functions for the other actions are not needed, since market()
  // checks just the one it is about to call.
  m.run = [&](const std::string&, const std::vector<std::string>&, long long, const std::vector<Json>& qs, double) {
    seen = qs;
    return Json::object();
  };
  // An empty body names no searches, which is what sends market() to the tracked file.
  au::market(m, "run", host, "");
  EXPECT_EQ(Json(seen), Json({"red shoes", "blue shoes"}));
  // The tracked file lies in the folder that is searched for months, but its name is no month
  // name. Only the "a" passed in comes back.
  EXPECT_EQ(au::suggest_searches(e.data, host, {"a"}).size(), 1u);
}

// ---- DataForSEO lists ------------------------------------------------------------------------------

TEST(DataForSeo, PromptsAreCleanedOnSave) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> prompts;
  };
  // The text of the line break case is written in pieces because a hex escape takes in every hex
  // digit after it: \x1c followed directly by d would be read as one escape. The last case shows
  // that the cut to 500 comes before the comparison, since the lines differ only at character 501.
  const Case cases[] = {
      {"blanks, tabs, an empty line, case and a CR LF repeat",
       "  best  running\tshoes  ?\n\nbest running shoes ?\r\nBest running shoes ?\r\n",
       {"best running shoes ?", "Best running shoes ?"}},
      {"every line break",
       "a\vb\fc\x1c"
       "d\xC2\x85"
       "e\xE2\x80\xA8"
       "f\xE2\x80\xA9g\rh",
       {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"unicode white space", "x\xC2\xA0\xE2\x80\x83y", {"x y"}},
      {"empty", "", {}},
      {"700 characters", std::string(700, 'q'), {std::string(500, 'q')}},
      {"agree in their first 500",
       std::string(500, 'q') + "a\n" + std::string(500, 'q') + "b",
       {std::string(500, 'q')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(au::clean_prompts(c.text), c.prompts);
  }
}

TEST(DataForSeo, EstimateBodies) {
  struct Case {
    const char* name;
    const char* body;
    double cap;
    long long pages;
  };
  // Zero, empty text, false, null and an empty list all mean "not given" and take the defaults 1
  // and 20. Pages of 7.9 are cut to 7, not rounded to 8.
  const Case cases[] = {
      {"cap 0", R"({"cap": 0})", 1, 20},
      {"text cap, decimal pages", R"({"cap": "2.5", "pages": 7.9})", 2.5, 7},
      {"empties and false", R"({"cap": "", "pages": false})", 1, 20},
      {"null and empty list", R"({"cap": null, "pages": []})", 1, 20},
      {"text pages", R"({"pages": "12"})", 1, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(au::estimate_args(core::json::parse(c.body)), (std::pair<double, long long>{c.cap, c.pages}));
  }
  // The two errors come from different places: a list is refused as a body, while "lots" fails
  // when the cap is converted.
  EXPECT_THROW(au::estimate_args(Json::array()), core::Error);
  EXPECT_THROW(au::estimate_args(Json{{"cap", "lots"}}), core::Error);
}

TEST(DataForSeo, TheStoreSavesReadsAndPrices) {
  const auto root = vekra_test::fresh_dir("dfs-store");
  const std::string data = (root / "data").string();
  au::DfsEnv env{data, [] { return false; }};
  const std::string host = "shop.test";
  const std::string file = au::prompts_file(data, host);

  // The second line is trimmed and the third repeats the first, so two prompts are saved, each
  // ended by a line feed.
  Json a = au::dataforseo_store(env, "prompts", host, "one\n two \none\n");
  EXPECT_EQ(a["prompts"], Json({"one", "two"}));
  EXPECT_EQ(core::fs::read_file(file), "one\ntwo\n");
  EXPECT_EQ(a["connected"], false);
  EXPECT_TRUE(a["estimate"].is_object());
  EXPECT_EQ(a["warning"], au::DFS_WARNING);
  // The order of the keys is part of the answer's form, so it is compared as a list; comparing the
  // keys as a set would miss a reordering.
  std::vector<std::string> keys;
  for (const auto& [k, v] : a.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"connected", "prompts", "searches", "estimate", "warning"}));

  // 25 lines with 6 repeats save 19; 21 distinct lines leave the file alone.
  std::string lines;
  // Numbers 0 to 18 come first, then 19 to 24 repeat 0 to 5: 25 lines, 19 of them distinct. This
  // passes only if the limit is applied after the repeats are removed.
  for (int i = 0; i < 25; ++i) lines += "prompt " + std::to_string(i < 19 ? i : i - 19) + "\n";
  EXPECT_EQ(au::dataforseo_store(env, "prompts", host, lines)["prompts"].size(), 19u);
  const std::string kept = core::fs::read_file(file);
  lines.clear();
  for (int i = 0; i < 21; ++i) lines += "q" + std::to_string(i) + "\n";
  // 21 distinct prompts are one too many. The unchanged file shows that the refusal comes before
  // anything is written.
  EXPECT_EQ(refusal([&] { au::dataforseo_store(env, "prompts", host, lines); }), "20 prompts at most for one crawl");
  EXPECT_EQ(core::fs::read_file(file), kept);

  // "get" ignores its body; a file edited by hand is read as it stands.
  put(file, "  a  \n\nb\na\n" + std::string(600, 'z') + "\n");
  const Json got = au::dataforseo_store(env, "get", host, R"({"cap": 9})");
  // Reading only trims and drops blank lines. The second "a" and the line of 600 characters stay,
  // although a save would have removed the one and cut the other to 500.
  EXPECT_EQ(got["prompts"], Json({"a", "b", "a", std::string(600, 'z')}));
  // Both calls price the same four prompts. Equal results mean that the cap of 9 was ignored by
  // "get" and that text which is not JSON falls back to the defaults.
  EXPECT_EQ(got["estimate"], au::dataforseo_store(env, "estimate", host, "not json")["estimate"]);

  // Saving an empty text clears the list by writing an empty file; the file itself is not removed.
  EXPECT_EQ(au::dataforseo_store(env, "prompts", host, "")["prompts"], Json::array());
  EXPECT_EQ(core::fs::read_file(file), "");
  // The byte 0xFF occurs in no UTF-8 text, so reading has to throw rather than hand on broken
  // prompts.
  put(file, "\xFF\xFE bad");
  EXPECT_THROW(au::dataforseo_store(env, "get", host), core::Error);
}

// ---- suggested searches ----------------------------------------------------------------------------

TEST(SuggestSearches, TrackedThenArchiveThenPrompts) {
  const auto root = vekra_test::fresh_dir("suggest");
  const std::string data = (root / "data").string();
  const std::string host = "acme-shop.test";
  const fs::path gsc = fs::path(data) / "gsc" / host;
  // Wraps the rows in the form of a month file. In each row the first field is the search and the
  // fourth its impressions.
  auto month = [&](const char* name, const std::string& rows) { put(gsc / name, R"({"queries": [)" + rows + "]}"); };
  // The fourth newest month. With 999 impressions this search would lead the list if more than
  // three months were read.
  month("2024-01.json", R"(["oldest only", "/", 0, 999, 1])");
  // The two spellings of "red shoes" add up to 15, level with "blue hats". The row with two fields
  // ends the month, so the 70 impressions after it are not counted.
  month("2024-02.json", R"(["red shoes", "/a", 1, 10, 2], ["Red Shoes ", "/b", 0, 5, 3], ["blue hats", "/", 0, 15, 1],
                           ["acme shop deals", "/", 0, 90, 1], ["single", "/", 0, 80, 1], ["cut row", "/"],
                           ["never read", "/", 0, 70, 1])");
  // The null count adds nothing but still enters "green socks", which therefore comes last among
  // the archive searches.
  month("2024-03.json",
        R"(["red shoes", "/", 0, 5, 1], ["green socks", "/", 0, null, 1], ["blue hats", "/", 0, 5, 1])");
  // With the spaces removed this search starts with the brand "acmeshop", so it is left out in
  // spite of its 50 impressions.
  month("2024-04.json", R"(["ac me shop sale", "/", 0, 50, 1], ["pink belts", "/", 0, 20, 1])");
  // Neither this name nor the one below is a month file. Their 500 impressions would put them
  // first if they were read.
  put(gsc / "2024-5.json", R"({"queries": [["odd name", "/", 0, 500, 1]]})");
  put(gsc / "2024-06.json.bak", R"({"queries": [["bak file", "/", 0, 500, 1]]})");
  put(au::prompts_file(data, host), "  prompt one \n\nprompt\n");

  struct Case {
    const char* name;
    std::vector<std::string> tracked;
    std::vector<std::string> want;
  };
  // "red shoes", "blue hats" and "pink belts" each reach 20 and keep the order in which they were
  // first counted; "green socks" has 0. These four leave room for both prompts. In the last case
  // two tracked and four archive searches make six, so the prompts are not read, and the repeated
  // "blue hats" is removed afterwards.
  const Case cases[] = {
      {"no tracked: three months, brand and one-word searches left out, then prompts",
       {},
       {"red shoes", "blue hats", "pink belts", "green socks", "prompt one", "prompt"}},
      {"six tracked, two equal: no file read", {" a ", "b", "a", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
      {"two tracked and four archive searches: six, so no prompts",
       {"X y", "blue hats"},
       {"X y", "blue hats", "red shoes", "pink belts", "green socks"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(au::suggest_searches(data, host, c.tracked), c.want);
  }
  // A brand word of two characters filters nothing; nothing kept gives nothing.
  put(fs::path(data) / "gsc" / "ab.test" / "2024-01.json", R"({"queries": [["ab cd", "/", 0, 1, 1]]})");
  // The search contains the brand "ab" and would be dropped if the filter had no minimum length of
  // three.
  EXPECT_EQ(au::suggest_searches(data, "ab.test"), (std::vector<std::string>{"ab cd"}));
  EXPECT_TRUE(au::suggest_searches(data, "nothing.test").empty());
}

// ---- the market command -------------------------------------------------------------------------------

struct Seen {
  // One entry for each call, in call order, holding the arguments the function was given.
  std::vector<Json> calls;
};

// The functions keep a reference to the record, so it must outlive the returned environment.
// Settings, latest and fetch stay unset.
au::MarketEnv recording(const std::string& data, Seen& s) {
  au::MarketEnv m;
  m.data = data;
  m.estimate = [&s](long long comps, long long disc, long long searches, double cap) {
    s.calls.push_back(Json{{"comps", comps}, {"disc", disc}, {"searches", searches}, {"cap", cap}});
    return Json{{"total", 1}};
  };
  m.discover = [&s](const std::string& host, const Json& a) {
    // The arguments are copied so that the host, which is passed separately, can be compared in
    // the same object.
    Json c = a;
    c["host"] = host;
    s.calls.push_back(c);
    return Json{{"found", Json::array()}};
  };
  m.run = [&s](const std::string& host, const std::vector<std::string>& comps, long long disc,
               const std::vector<Json>& qs, double cap) {
    s.calls.push_back(Json{{"host", host}, {"comps", comps}, {"disc", disc}, {"qs", qs}, {"cap", cap}});
    return Json{{"spent", 0.5}};
  };
  return m;
}

TEST(Market, DerivedValuesOfTheRequest) {
  const auto root = vekra_test::fresh_dir("market-derived");
  Seen s;
  const auto m = recording((root / "data").string(), s);
  struct Case {
    const char* name;
    const char* body;
    long long comps, disc;
    double cap;
  };
  // The cases cover the order of default, conversion and clamp: 40 becomes 15, -3 becomes 0, a cap
  // of 0.1 becomes 0.5 and one of 80 becomes 50. A null "discover" means 0, while a missing one
  // means 5. Of three competitors the empty text and the null are dropped, which leaves one.
  const Case cases[] = {
      {"empty input", "", 0, 5, 2.0},
      {"not JSON", "{oops", 0, 5, 2.0},
      {"a JSON list", "[1]", 0, 5, 2.0},
      {"discover 40, cap 0.1", R"({"discover": 40, "cap": 0.1})", 0, 15, 0.5},
      {"discover -3, cap 80", R"({"discover": -3, "cap": 80})", 0, 0, 50.0},
      {"discover 0", R"({"discover": 0})", 0, 0, 2.0},
      {"discover null, cap null", R"({"discover": null, "cap": null})", 0, 0, 2.0},
      {"a fraction, a text cap", R"({"discover": 3.9, "cap": "4"})", 0, 3, 4.0},
      {"comps with an empty text and a null", R"({"comps": ["", null, "Rival.test"]})", 1, 5, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the record would still hold the earlier cases, and the count of one below would
    // fail.
    s.calls.clear();
    au::market(m, "estimate", "shop.test", c.body);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0], (Json{{"comps", c.comps}, {"disc", c.disc}, {"searches", 25}, {"cap", c.cap}}));
  }
  // A cap that is present but no number is an error and is not replaced by the default.
  EXPECT_THROW(au::market(m, "estimate", "shop.test", R"({"cap": "lots"})"), core::Error);
  EXPECT_EQ(refusal([&] { au::market(m, "Estimate", "shop.test", ""); }), "unknown: market Estimate");
}

TEST(Market, DiscoverSkipsBareHostsAndStartsFromSuggestions) {
  const auto root = vekra_test::fresh_dir("market-discover");
  const std::string data = (root / "data").string();
  Seen s;
  const auto m = recording(data, s);
  put(au::prompts_file(data, "www.shop.test"), "where to buy shoes\n");
  au::market(m, "discover", "https://WWW.Shop.test/x",
             R"({"comps": ["WWW.Rival.test"], "off": ["https://other.test/path"], "discover": 2, "fresh": true})");
  // The folder is the host's as written: this one has no prompts file.
  au::market(m, "discover", "www.shop.test", R"({"seeds": ["s"]})");
  // An empty list is an answer in itself: it must reach the study as it is and not be filled with
  // suggestions.
  au::market(m, "discover", "shop.test", R"({"searches": []})");
  au::market(m, "run", "shop.test", R"({"searches": [], "comps": ["a.test"]})");
  ASSERT_EQ(s.calls.size(), 4u);
  EXPECT_EQ(s.calls[0]["host"], "shop.test");
  // Competitors come first, then the hosts switched off. Both are reduced to bare hosts, so they
  // can be matched against plain names.
  EXPECT_EQ(s.calls[0]["skip"], Json({"rival.test", "other.test"}));
  EXPECT_EQ(s.calls[0]["n"], 2);
  EXPECT_EQ(s.calls[0]["fresh"], true);
  EXPECT_EQ(s.calls[0]["searches"], Json::array());
  // There are no archived months for this host, so the suggestion can only come from its prompts
  // file.
  EXPECT_EQ(s.calls[1]["searches"], Json({"where to buy shoes"}));
  EXPECT_EQ(s.calls[1]["seeds"], Json({"s"}));
  EXPECT_EQ(s.calls[1]["fresh"], false);
  EXPECT_EQ(s.calls[2]["searches"], Json::array());
  EXPECT_EQ(s.calls[3],
            (Json{{"host", "shop.test"}, {"comps", {"a.test"}}, {"disc", 5}, {"qs", Json::array()}, {"cap", 2.0}}));
}

TEST(Market, PendingAuditsClearUnderTheKeyTheyWereWrittenWith) {
  const auto root = vekra_test::fresh_dir("market-pending");
  const std::string data = (root / "data").string();
  au::MarketEnv m;
  m.data = data;
  const fs::path file = fs::path(data) / "audits" / "pending.json";
  // A plain read answers with an empty object and, as the next check shows, creates no file.
  EXPECT_EQ(au::market(m, "pending", "", ""), (Json{{"pending", Json::object()}}));
  EXPECT_FALSE(fs::exists(file));
  // Clearing a site that has no entry is no error, and it writes the file.
  EXPECT_EQ(au::market(m, "pending", "x.test", R"({"done": true})"), (Json{{"pending", Json::object()}}));
  EXPECT_EQ(core::fs::read_file(file), "{}");

  // Written by the after-audit step for a host with capitals, "www." and a
  // port, removed by the market command for the same site as a URL.
  au::AuditEnv a;
  // Only the data folder is set. The Core Web Vitals and the market study are therefore passed
  // over, and without competitors no crawl is started, so the calls below do little more than
  // write the pending file.
  a.data = data;
  Json last = Json::object();
  au::audit_after_crawl(a, Json{{"host", "WWW.Shop.Test:8443"}, {"audit", {{"x", 1}}}}, "run-1", "/runs", last);
  au::audit_after_crawl(a, Json{{"host", "b.test"}, {"audit", Json::object()}}, "run-2", "/runs", last);
  Json p = au::market(m, "pending", "", "")["pending"];
  ASSERT_TRUE(p.contains("shop.test")) << p;
  EXPECT_EQ(p["shop.test"]["run"], "run-1");
  // The entry was written for a host with a port and is erased through a URL with a path. That
  // works only because both go through the same pending_key.
  const Json left = au::market(m, "pending", "https://www.SHOP.test:8443/path", R"({"done": true})")["pending"];
  // The other site's entry has to survive, since all sites share the file.
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.contains("b.test"));
}

// ---- competitor hosts -----------------------------------------------------------------------------------

TEST(MovedHosts, NormalFormsLimitsAndWhatCountsAsAMove) {
  // moved_hosts calls the fetch from several threads, so the counter is atomic and the list of
  // addresses has a mutex.
  std::atomic<int> asked{0};
  std::mutex mu;
  std::vector<std::string> urls;
  // The answers stand for the address at the end of the redirects. The first has capitals, a port
  // and a path, all of which must be gone from the reported host.
  const std::map<std::string, std::string> answers = {
      {"https://old.test/", "https://New.Test:8443/home"}, {"https://own.test/", "https://www.own.test/"},
      {"https://sub.test/", "https://shop.sub.test/"},     {"https://shop.parent.test/", "https://parent.test/"},
      {"https://twice.test/", "https://first.test/"},
  };
  const au::Fetch fetch = [&](const std::string& url) {
    ++asked;
    {
      std::lock_guard<std::mutex> lk(mu);
      urls.push_back(url);
    }
    auto it = answers.find(url);
    if (it == answers.end()) throw core::Error("HTTPError", "404");
    return it->second;
  };
  // Ten entries, of which the null and the two blank ones are not asked. That leaves seven
  // requests, because "twice.test" is not merged with its repeat.
  const Json hosts = {
      " WWW.Old.Test. ", "own.test", "sub.test", "shop.parent.test", "gone.test", "twice.test", "twice.test",
      nullptr,           "",         "   "};
  EXPECT_EQ(au::moved_hosts(hosts, fetch),
            (Json{{"old.test", "new.test"}, {"shop.parent.test", "parent.test"}, {"twice.test", "first.test"}}));
  EXPECT_EQ(asked.load(), 7);
  EXPECT_NE(std::find(urls.begin(), urls.end(), "https://old.test/"), urls.end());

  // 40 entries of which 15 are empty: 25 requests; nothing: none.
  Json many = Json::array();
  // In each group of eight the first three are empty, so 40 entries hold 15 blanks and 25 hosts.
  // Cutting the list to 30 before dropping the blanks would ask only 18.
  for (int i = 0; i < 40; ++i) many.push_back(i % 8 < 3 ? "" : "h" + std::to_string(i) + ".test");
  asked = 0;
  EXPECT_EQ(au::moved_hosts(many, fetch), Json::object());
  EXPECT_EQ(asked.load(), 25);
  asked = 0;
  EXPECT_EQ(au::moved_hosts(Json::array(), fetch), Json::object());
  // A null in place of the list is treated as an empty one.
  EXPECT_EQ(au::moved_hosts(nullptr, fetch), Json::object());
  EXPECT_EQ(asked.load(), 0);
}

// The real fetch against an HTTPS stand-in that answers every name of its
// certificate: a move to another domain, to "www.", to a subdomain, to the
// parent, a 404, and a host that never answers.
TEST(MovedHosts, TheRealFetchFollowsRedirectsOverHttps) {
  vekra_test::farm::TestCa ca(vekra_test::fresh_dir("moved-ca"));
  const std::vector<std::string> names = {"old.test",  "new.test",      "own.test",    "www.own.test",
                                          "sub.test",  "shop.sub.test", "parent.test", "shop.parent.test",
                                          "gone.test", "silent.test"};
  // One certificate covers all the names, so each step of a redirect passes the check of the host
  // name.
  vekra_test::farm::TestServer server(ca.issue("moved", names));
  const std::map<std::string, std::string> to = {{"old.test", "https://new.test/"},
                                                 {"own.test", "https://www.own.test/"},
                                                 {"sub.test", "https://shop.sub.test/"},
                                                 {"shop.parent.test", "https://parent.test/"}};
  // The Host header decides the answer, which lets a single server play all ten sites. The port is
  // cut off first, since the header may carry one.
  server.otherwise([&](vekra_test::farm::Exchange& x) {
    std::string host = x.request().headers.get("Host").value_or("");
    host = host.substr(0, host.find(':'));
    // The exchange is held without an answer, so only the client's own time limit can end it.
    if (host == "silent.test") return x.hold();
    if (host == "gone.test") return x.respond(404, "gone");
    if (auto it = to.find(host); it != to.end()) return x.respond(301, "", {{"Location", it->second}});
    x.respond(200, "<html></html>", {{"Content-Type", "text/html"}});
  });
  au::RealFetch r;
  r.timeout = 1;  // the silent host is given up quickly
  r.deadline = 3;
  // Sends the connections to the loopback server while the URL keeps its name, so the certificate
  // is still checked against that name. The function refers to server and ca, which must outlive
  // the fetch.
  r.prepare = [&](core::http::Request& req) {
    req.connect_to.push_back("::127.0.0.1:" + std::to_string(server.port()));
    req.ca_file = ca.ca_file().string();
  };
  const Json hosts = {"old.test", "own.test", "sub.test", "shop.parent.test", "gone.test", "silent.test"};
  // The 404 and the silent host are both missing from the result, just like the hosts that stayed
  // on their own site.
  EXPECT_EQ(au::moved_hosts(hosts, au::real_fetch(r)),
            (Json{{"old.test", "new.test"}, {"shop.parent.test", "parent.test"}}));

  // The word as the shell runs it: every name on port 443 reaches the
  // stand-in, which the engine trusts through SSL_CERT_FILE.
  core::process::Options o;
  o.argv = {VEKRA_STANDIN_BIN, "market", "moved"};
  o.env["VEKRA_TEST_PORTS"] = "443:" + std::to_string(server.port());
  o.env["SSL_CERT_FILE"] = ca.ca_file().string();
  // The request reaches the command on its standard input, in the form that market() reads.
  o.stdin_data = R"({"hosts":["old.test"]})";
  o.timeout = 60;
  const auto ran = core::process::run(o);
  EXPECT_EQ(ran.code, 0) << ran.err;
  // The output is compared byte for byte, with the space after each colon and the final line feed,
  // so extra output would fail too.
  EXPECT_EQ(ran.out, "{\"moved\": {\"old.test\": \"new.test\"}}\n");

  const auto reqs = server.requests();
  ASSERT_FALSE(reqs.empty());
  // The first request belongs to the fetch inside this process, so these two checks are about the
  // headers that real_fetch sets.
  EXPECT_EQ(reqs[0].headers.get("Accept"), "text/html");
  // Only the start of the value is compared; the page address that follows may change without
  // breaking the test.
  EXPECT_EQ(reqs[0].headers.get("User-Agent").value_or("").rfind("Mozilla/5.0 (compatible; VekraBot; +", 0), 0u);
}

}  // namespace
