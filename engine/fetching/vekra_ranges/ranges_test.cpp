/*
 * Checks the address lists from both ends: how stored copies are chosen, read and dated, and how
 * downloads are converted and saved. The reading tests write small files into a fresh pair of
 * shipped and own folders and query them. The update tests send the real publisher addresses to a
 * local TLS server, so fetching, redirects, checks and file writing run together without the
 * network. Expected values are often compared as whole JSON texts, which fixes the order of
 * members as well as their content.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_ranges/vekra_ranges.h"

namespace {

using core::Json;
using vekra_ranges::Dirs;
namespace fs = std::filesystem;

// Only the shipped folder is created. The own folder stays absent until put or update makes it, as
// it is before a first refresh.
Dirs fresh(const std::string& name) {
  const auto root = vekra_test::fresh_dir(name);
  Dirs d{root / "shipped", root / "own"};
  fs::create_directories(d.shipped);
  return d;
}

// Writes the text as given, without parsing it, so that a test can store broken JSON.
void put(const fs::path& dir, const std::string& key, const std::string& text) {
  fs::create_directories(dir);
  core::fs::write_atomic(dir / (key + ".json"), text);
}

// An empty variable must count as unset; otherwise the own folder would become the empty path.
TEST(Ranges, OwnFolderComesFromTheRangesVariableElseTheCrawlsFolder) {
  EXPECT_EQ(vekra_ranges::own_dir(std::nullopt, "/r/runs"), fs::path("/r/runs/_ranges"));
  EXPECT_EQ(vekra_ranges::own_dir(std::string(""), "/r/runs"), fs::path("/r/runs/_ranges"));
  EXPECT_EQ(vekra_ranges::own_dir(std::string("/elsewhere"), "/r/runs"), fs::path("/elsewhere"));
}

// Runs day and iso on the same values, because they share the parsing but differ when it fails:
// day still gives a text, iso gives null.
TEST(Ranges, DayAndIsoOfCreationTimes) {
  struct Case {
    Json value;
    const char* day;
    Json iso;
  };
  // The case with -07:00 guards against conversion to UTC, which would give May 22. "2024-02-30"
  // has the right shape but is no calendar day, so its text comes back unchanged. Empty text, 0
  // and null all count as no date.
  const Case cases[] = {
      {"2024-05-21T15:46:07.000000", "May 21, 2024", "2024-05-21"},
      {"2024-05-21T23:30:00Z", "May 21, 2024", "2024-05-21"},
      {"2024-05-21T23:30:00-07:00", "May 21, 2024", "2024-05-21"},
      {"2024-05-01", "May 1, 2024", "2024-05-01"},
      {"yesterday", "yesterday", nullptr},
      {"", "no date in the list", nullptr},
      {0, "no date in the list", nullptr},
      {nullptr, "no date in the list", nullptr},
      {"2024-02-30", "2024-02-30", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::json::dumps(c.value));
    EXPECT_EQ(vekra_ranges::day(c.value), c.day);
    EXPECT_EQ(vekra_ranges::iso(c.value), c.iso);
  }
}

// Covers the states a list can be in. The shipped folder holds sound files for two keys, and the
// own folder lays a broken file over one of them and an empty list beside it.
TEST(Ranges, StatusAndNetworksReadTheRefreshedCopyFirst) {
  Dirs d = fresh("ranges-status");
  // bing: shipped only. openai-gptbot: a broken refreshed copy over a sound
  // shipped one. anthropic: nothing at all. perplexity-bot: an empty list.
  put(d.shipped, "bing",
      R"({"creationTime": "2024-05-21T15:46:07.000000", "prefixes": [)"
      R"({"ipv4Prefix": "157.55.39.5/24"}, {"ipv4Prefix": "", "ipv6Prefix": "2001:db8:4801:10::/64"}, {"note": 1}]})");
  put(d.shipped, "openai-gptbot", R"({"creationTime": "2024-01-01", "prefixes": [{"ipv4Prefix": "192.0.2.0/24"}]})");
  put(d.own, "openai-gptbot", "{broken");
  put(d.own, "perplexity-bot", R"({"prefixes": []})");
  const Json rows = vekra_ranges::status(d);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0]["list"], "google-googlebot");
  // Finds a row by its key; an unknown key gives null, on which the comparisons that follow fail.
  auto row = [&](const std::string& key) {
    for (const auto& r : rows)
      if (r["list"] == key) return r;
    return Json();
  };
  // The count is 3 because it covers all entries, including {"note": 1}, which has no prefix.
  EXPECT_EQ(
      core::json::dumps_compact(row("bing")),
      R"({"list":"bing","operator":"Microsoft","source":"https://www.bing.com/toolbox/bingbot.json","copy":"shipped",)"
      R"("dated":"May 21, 2024","iso":"2024-05-21","prefixes":3})");
  // The sound shipped file does not help here: status reports on the copy path_of picked, and that
  // one does not parse. The size of 4 confirms that the row stops after the copy member.
  EXPECT_EQ(row("openai-gptbot")["copy"], "missing");
  EXPECT_EQ(row("openai-gptbot").size(), 4u);
  EXPECT_EQ(row("anthropic")["copy"], "missing");
  // With no file in either folder the answer is still the shipped path, so path_of alone does not
  // prove that a list exists.
  EXPECT_EQ(vekra_ranges::path_of(d, "anthropic"),
            std::make_pair(d.shipped / "anthropic.json", std::string("shipped")));
  EXPECT_EQ(row("perplexity-bot")["copy"], "updated");
  EXPECT_EQ(row("perplexity-bot")["prefixes"], 0);
  EXPECT_EQ(row("perplexity-bot")["dated"], "no date in the list");

  const auto bing = vekra_ranges::nets(d, "bing");
  ASSERT_EQ(bing.size(), 2u);
  EXPECT_EQ(bing[0].text(), "157.55.39.0/24");
  EXPECT_EQ(bing[1].text(), "2001:db8:4801:10::/64");
  EXPECT_TRUE(vekra_ranges::nets(d, "perplexity-bot").empty());
  // nets must report a broken or absent list instead of returning no networks, which for
  // perplexity-bot above is a valid result.
  EXPECT_THROW(vekra_ranges::nets(d, "openai-gptbot"), core::Error);
  EXPECT_THROW(vekra_ranges::nets(d, "anthropic"), core::Error);
  // Now the file is sound JSON and only the network text is bad, which reaches the throw in
  // nets_of rather than the one in read_list.
  put(d.own, "anthropic", R"({"prefixes": [{"ipv4Prefix": "not-a-network"}]})");
  EXPECT_THROW(vekra_ranges::nets(d, "anthropic"), core::Error);
}

// Passes the time in, so the list without a creation time gets a fixed stamp that can be compared
// as text.
TEST(Ranges, NormalBringsADownloadIntoTheListForm) {
  const double now = 1738332309;  // 2025-01-31T14:05:09Z
  struct Case {
    const char* name;
    const char* key;
    const char* raw;
    const char* out;  // compact, or the failure's message
    bool fails;
  };
  // The first case shows the two levels: syncToken goes from the top, while x stays inside its
  // entry. An entry without a prefix fails here although nets would skip it, and /40 fails because
  // an IPv4 prefix length ends at 32.
  const Case cases[] = {
      {"dropped members", "bing",
       R"({"syncToken": "1", "creationTime": "2024-05-21T15:46:07.000000", "prefixes": [{"ipv4Prefix": "157.55.39.0/24", "x": 2}]})",
       R"({"creationTime":"2024-05-21T15:46:07.000000","prefixes":[{"ipv4Prefix":"157.55.39.0/24","x":2}]})", false},
      {"no creation time", "bing", R"({"prefixes": [{"ipv6Prefix": "2001:db8::/32"}]})",
       R"({"creationTime":"2025-01-31T14:05:09+00:00","prefixes":[{"ipv6Prefix":"2001:db8::/32"}]})", false},
      {"ripestat", "meta-as32934",
       R"({"status": "ok", "data": {"prefixes": [{"prefix": "192.0.2.0/24", "timelines": []}, {"prefix": "2001:db8::/32"}], "query_endtime": "2025-01-30T08:00:00"}})",
       R"({"creationTime":"2025-01-30T08:00:00","prefixes":[{"ipv4Prefix":"192.0.2.0/24"},{"ipv6Prefix":"2001:db8::/32"}]})",
       false},
      {"ripestat without its end time", "meta-as32934", R"({"data": {"prefixes": []}})", nullptr, true},
      {"empty", "bing", R"({"creationTime": "x", "prefixes": []})", "no prefixes", true},
      {"absent", "bing", R"({"creationTime": "x"})", "no prefixes", true},
      {"entry without a prefix", "bing", R"({"prefixes": [{"ipv4Prefix": "192.0.2.0/24"}, {"note": 1}]})", nullptr,
       true},
      {"entry that is no network", "bing", R"({"prefixes": [{"ipv4Prefix": "192.0.2.0/40"}]})", nullptr, true},
      {"no JSON", "bing", "<html>", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fails) {
      EXPECT_EQ(core::json::dumps_compact(vekra_ranges::normal(c.key, c.raw, now)), c.out);
      continue;
    }
    // Only core::Error is caught, so a failure of another type would escape and fail the test.
    try {
      vekra_ranges::normal(c.key, c.raw, now);
      ADD_FAILURE() << "no failure";
    } catch (const core::Error& e) {
      // A null out in a failing case means that any message will do; only the cases that name one
      // have it compared.
      if (c.out) {
        EXPECT_EQ(std::string(e.what()), c.out);
      }
    }
  }
}

// The publishers stood in by one TLS server that answers for every host.
struct Publishers {
  // Must stay declared before server: members are initialised in declaration order, and the
  // server's certificate is issued by this authority.
  vekra_test::farm::TestCa ca{vekra_test::fresh_dir("ranges-ca")};
  vekra_test::farm::TestServer server{
      ca.issue("publishers", {"developers.google.com", "www.bing.com", "openai.com", "claude.com", "www.perplexity.ai",
                              "stat.ripe.net", "moved.test"})};
  vekra_ranges::Net net() {
    vekra_ranges::Net n;
    for (const char* h : {"developers.google.com", "www.bing.com", "openai.com", "claude.com", "www.perplexity.ai",
                          "stat.ripe.net", "moved.test"})
      n.connect_to.push_back(std::string(h) + ":443:127.0.0.1:" + std::to_string(server.port()));
    n.ca_file = ca.ca_file().string();
    n.pause = 0;
    return n;
  }
};

// One update with mixed results: of the 12 sources, 4 are stored and 8 fail. Paths without a
// handler, such as that of openai-searchbot, supply several of the failures.
TEST(Ranges, UpdateStoresEachGoodListAndNamesEachFailure) {
  Publishers p;
  using namespace vekra_test::farm::handlers;
  const std::string list =
      R"({"creationTime": "2024-05-21T15:46:07Z", "prefixes": [{"ipv4Prefix": "66.249.64.0/19"}]})";
  p.server.on("/static/crawling/ipranges/common-crawlers.json",
              status(200, list, {{"Content-Type", "application/json"}}));
  p.server.on("/static/crawling/ipranges/special-crawlers.json", status(404, "not here"));
  // The target is on another host, and the list must still be saved under the key of its source,
  // google-userfetch.
  p.server.on("/static/crawling/ipranges/user-triggered-fetchers.json", redirect(301, "https://moved.test/list.json"));
  p.server.on("/list.json", status(200, list));
  p.server.on("/toolbox/bingbot.json", status(200, R"({"prefixes": []})"));
  p.server.on("/gptbot.json", status(200, R"({"prefixes": [{"ipv4Prefix": "192.0.2.0/24"}]})"));
  p.server.on("/data/announced-prefixes/data.json", status(200, R"({"data": {"prefixes": [{"prefix": "2001:db8::/32"}],
      "query_endtime": "2025-01-30T08:00:00"}})"));
  Dirs d = fresh("ranges-update");
  // An earlier copy for a source whose download will be refused as empty, to show that the file
  // survives byte for byte.
  put(d.own, "bing", R"({"creationTime": "2023-01-01", "prefixes": [{"ipv4Prefix": "157.55.39.0/24"}]})");
  const std::string before = core::fs::read_file(d.own / "bing.json");
  const Json answer = vekra_ranges::update(d, "", p.net());

  const Json& failed = answer["failed"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : failed.items()) keys.push_back(k);
  // The keys come in the order of the source table, since failures are added as the loop meets
  // them.
  EXPECT_EQ(keys, (std::vector<std::string>{"google-special", "google-userfetch2", "bing", "openai-searchbot",
                                            "openai-chatgptuser", "anthropic", "perplexity-bot", "perplexity-user"}));
  EXPECT_EQ(failed["bing"], "ValueError: no prefixes");
  // rfind with position 0 tests for a prefix, leaving out the address that ends the message.
  EXPECT_EQ(failed["google-special"].get<std::string>().rfind("HTTPStatusError: the answer was 404", 0), 0u);
  EXPECT_EQ(core::fs::read_file(d.own / "bing.json"), before);  // a failed list keeps its copy
  EXPECT_FALSE(fs::exists(d.own / "google-special.json"));

  // The stored form: indented by one blank, no line break at the end.
  EXPECT_EQ(core::fs::read_file(d.own / "google-userfetch.json"),
            "{\n \"creationTime\": \"2024-05-21T15:46:07Z\",\n \"prefixes\": [\n  {\n   \"ipv4Prefix\": "
            "\"66.249.64.0/19\"\n  }\n ]\n}");
  EXPECT_TRUE(fs::exists(d.own / "google-googlebot.json"));
  const Json meta = core::json::load_file((d.own / "meta-as32934.json").string());
  EXPECT_EQ(meta["creationTime"], "2025-01-30T08:00:00");
  EXPECT_EQ(meta["prefixes"][0]["ipv6Prefix"], "2001:db8::/32");
  const Json gpt = core::json::load_file((d.own / "openai-gptbot.json").string());
  // The real clock supplies this stamp, so only its length is checked: 10 for the date, 1 for the
  // T, 8 for the time and 6 for "+00:00" make 25.
  EXPECT_EQ(gpt["creationTime"].get<std::string>().size(), 25u);  // the refresh time, "+00:00"

  ASSERT_EQ(answer["lists"].size(), 12u);
  EXPECT_EQ(answer["lists"][0]["copy"], "updated");
  // The 404 stored nothing and the shipped folder is empty, so this list has no copy at all.
  EXPECT_EQ(answer["lists"][1]["copy"], "missing");
  const auto sent = p.server.requests("/gptbot.json").at(0);
  EXPECT_EQ(sent.headers.get("User-Agent").value_or("").rfind("VekraBot/", 0), 0u);
  EXPECT_EQ(sent.headers.get("Accept").value_or(""), "application/json");
  // The server keeps the query apart from the path, which is why the handler above is registered
  // without it.
  EXPECT_EQ(p.server.requests("/data/announced-prefixes/data.json").at(0).query, "resource=AS32934");
}

// The default answer satisfies 11 sources; the RIPEstat address needs its own handler because
// normal expects data.prefixes and data.query_endtime there.
TEST(Ranges, UpdateIntoAnotherFolderCreatesItAndLeavesTheStatusAlone) {
  Publishers p;
  Dirs d = fresh("ranges-into");
  // Neither a nor b exists yet, so update has to create both levels.
  const fs::path into = d.own.parent_path() / "a" / "b";
  p.server.otherwise(vekra_test::farm::handlers::status(200, R"({"prefixes": [{"ipv4Prefix": "192.0.2.0/24"}]})"));
  p.server.on(
      "/data/announced-prefixes/data.json",
      vekra_test::farm::handlers::status(
          200, R"({"data": {"prefixes": [{"prefix": "192.0.2.0/24"}], "query_endtime": "2025-01-30T08:00:00"}})"));
  const Json answer = vekra_ranges::update(d, into.string(), p.net());
  EXPECT_EQ(answer["failed"], Json::object());
  EXPECT_TRUE(fs::exists(into / "anthropic.json"));
  // The files went to into, while status looks in the shipped and own folders of d, and both hold
  // no lists.
  for (const auto& row : answer["lists"]) EXPECT_EQ(row["copy"], "missing");
}

}  // namespace
