// The maker's feeds: the version sources, version keys, the update check
// and the help videos against a loopback stand-in of the maker's server.
#include <gtest/gtest.h>

#include "app/bridge/lookups/site_lookups.h"
#include "core/fs.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"

namespace {

using core::Json;
namespace farm = vekra_test::farm;
namespace fs = std::filesystem;

// Builds a new home for one case. A nullopt leaves that file out, while an empty string writes an
// empty file, and the version cases depend on that difference.
fs::path home_with(const std::optional<std::string>& version_file, const std::optional<std::string>& shell) {
  const fs::path home = vekra_test::fresh_dir("home");
  fs::create_directories(home / "app" / "shell");
  if (version_file) core::fs::write_atomic(home / "app" / "VERSION", *version_file);
  if (shell) core::fs::write_atomic(home / "app" / "shell" / "shell.json", *shell);
  return home;
}

TEST(AppVersion, TheFileThenTheShellConfigurationThenNone) {
  struct Case {
    const char* name;
    std::optional<std::string> file, shell;
    std::string want;
  } cases[] = {
      {"the file wins", "1.4.2\n", R"({"version": "9.9.9"})", "1.4.2"},
      {"an empty file is the empty version", "", R"({"version": "9.9.9"})", ""},
      {"the shell's configuration", std::nullopt, R"({"version": "1.4.0"})", "1.4.0"},
      {"neither", std::nullopt, std::nullopt, "0.0.0"},
      {"a configuration that is not JSON", std::nullopt, "{version", "0.0.0"},
      {"a configuration without the key", std::nullopt, R"({"name": "x"})", "0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge::app_version(home_with(c.file, c.shell).string()), c.want);
  }
}

TEST(UpdateCheck, AnswersFromTheFeed) {
  using K = std::vector<long long>;
  // A key holds at most three numbers, so a leading v, a suffix and a fourth number leave no trace
  // in it. Text without a number gives an empty key.
  EXPECT_EQ(bridge::version_key("v1.4.2-hotfix"), (K{1, 4, 2}));
  EXPECT_EQ(bridge::version_key("1.4.2.1"), (K{1, 4, 2}));
  EXPECT_EQ(bridge::version_key("beta"), K{});

  farm::TestServer server;
  bridge::Maker m;
  m.updates = server.url("127.0.0.1", "/download/updates.json");
  m.app_server = "https://account.vekra.app";
  m.web_site = "https://vekra.app";
  struct Case {
    const char* name;
    std::string current;
    Json feed;
    // Keys compare number by number, so {1, 4, 10} beats {1, 4, 2} although "1.4.10" sorts first
    // as text. When one key is the start of the other, the longer is greater: {1, 4, 0} beats {1,
    // 4}.
    bool available;
    // The feed's own address is expected back only when its host is one of the maker's; otherwise
    // it is web_site plus /download. The look-alike row begins with the site's whole name, so
    // comparing prefixes instead of hosts would fail it.
    std::string url;
  } cases[] = {
      {"1.4.10 is newer than 1.4.2", "1.4.2", {{"version", "1.4.10"}, {"url", "https://vekra.app/get/1.4.10"}}, true,
       "https://vekra.app/get/1.4.10"},
      {"the same version", "1.4.2", {{"version", "1.4.2"}, {"url", "https://account.vekra.app/d/x"}}, false,
       "https://account.vekra.app/d/x"},
      {"the longer key is greater", "1.4", {{"version", "1.4.0"}}, true, "https://vekra.app/download"},
      {"letters and suffixes do not count", "1.4.2", {{"version", "v1.4.2-hotfix"}}, false,
       "https://vekra.app/download"},
      {"a fourth number is ignored", "1.4.2", {{"version", "1.4.2.1"}}, false, "https://vekra.app/download"},
      {"no version", "1.4.2", Json::object(), false, "https://vekra.app/download"},
      {"from nothing", "0.0.0", {{"version", "0.0.1"}}, true, "https://vekra.app/download"},
      {"another host's download", "1.0", {{"version", "2.0"}, {"url", "https://evil.test/vekra.dmg"}}, true,
       "https://vekra.app/download"},
      {"a look-alike host", "1.0", {{"version", "2.0"}, {"url", "https://vekra.app.evil.test/x"}}, true,
       "https://vekra.app/download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The installed version reaches update_check through the home's VERSION file, so each row
    // needs its own home. The feed is likewise registered anew on the same path before the call.
    m.home = home_with(c.current, std::nullopt).string();
    server.on("/download/updates.json", farm::handlers::status(200, core::json::dumps(c.feed)));
    const Json a = bridge::update_check(m);
    EXPECT_EQ(a["current"], c.current);
    EXPECT_EQ(a["available"], c.available);
    EXPECT_EQ(a["url"], c.url);
  }
  EXPECT_EQ(server.requests().back().headers.get("User-Agent"), "Vekra SEO Platform/1.0");

  m.home = home_with("1.0", std::nullopt).string();
  // The notes are longer than the answer may carry: 1000 characters go in and the first 600 come
  // out.
  server.on("/download/updates.json", farm::handlers::status(200, core::json::dumps(Json{{"version", "2"}, {"notes", std::string(1000, 'n')}})));
  EXPECT_EQ(bridge::update_check(m)["notes"], std::string(600, 'n'));
  server.on("/download/updates.json", farm::handlers::status(404, "no"));
  // The whole object is compared, so an answer without a feed must carry no url or notes key.
  EXPECT_EQ(bridge::update_check(m), Json({{"current", "1.0"}, {"available", false}, {"said", "no update file yet (404)"}}));
  // Three ways a 200 answer can be unusable: not JSON, JSON that is no object, and a url of the
  // wrong type. The last names version 2, newer than the installed 1.0, and must still not be
  // offered.
  for (const std::string body : {"not json", "[1, 2]", R"({"version": "2", "url": 5})"}) {
    server.on("/download/updates.json", farm::handlers::status(200, body));
    const Json a = bridge::update_check(m);
    EXPECT_EQ(a["available"], false) << body;
    EXPECT_TRUE(a.contains("said")) << body;
    EXPECT_LE(a["said"].get<std::string>().size(), 160u);
  }
  // Port 1 on loopback is expected to refuse, which covers a failure with no HTTP status at all.
  // It must come back as a reason in the answer, not as an exception.
  m.updates = "http://127.0.0.1:1/download/updates.json";
  const Json off = bridge::update_check(m);
  EXPECT_EQ(off["available"], false);
  EXPECT_FALSE(off["said"].get<std::string>().empty());
}

// Keys in extra replace the defaults, which is how a case sets its own title. n is Json so that a
// case can pass a fraction or a string.
Json entry(Json n, std::string file, Json extra = Json::object()) {
  Json e = {{"n", n}, {"slug", "s"}, {"title", "t"}, {"file", file}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

// The steps share one data folder and depend on their order: the first good fetch fills the cache,
// and the two failing answers after it are served from that copy.
TEST(Videos, TheFeedItsCacheAndItsEntries) {
  farm::TestServer server;
  const fs::path data = vekra_test::fresh_dir("videos-data");
  bridge::Maker m;
  m.videos = server.url("127.0.0.1", "/download/videos.json");
  m.video_base = "https://account.vekra.app/download/";
  m.web_site = "https://vekra.app";
  m.home = vekra_test::fresh_dir("videos-home").string();
  // Nearly every entry tries one rule. Six of the ten are dropped: an upper-case extension, a path
  // in the file name, a .mov, an n and a seconds that are not numbers, and a bare string.
  const Json feed = {
      {"videos",
       {entry(3, "intro.mp4", {{"poster", "cover.gif"}}), entry(1, "intro.MP4"), entry(2, "clips/intro.mp4"),
        entry(4, "intro.mov"), entry(2.9, "b.mp4", {{"seconds", 95}, {"poster", "b.jpg"}}),
        entry("7", "c.webp", {{"seconds", "12.5"}, {"help", {"/help/crawl", "/settings", 4}},
                              {"screens", {std::string(70, 's'), 5}}, {"title", std::string(100, 't')}}),
        entry(2, "d.mp4"), entry("seven", "bad-n.mp4"), entry(8, "bad-s.mp4", {{"seconds", "long"}}), "not an entry"}},
      {"coming", {{{"n", 3}, {"title", "dup of a video"}}, {{"n", 1}, {"title", "dup of a skipped entry"}},
                  {{"n", "x"}, {"title", "bad n"}}}},
      {"extra", "kept"}};
  server.on("/download/videos.json", farm::handlers::status(200, core::json::dumps(feed), {{"Content-Type", "application/json"}}));
  const Json a = bridge::videos_get(m, data.string());
  EXPECT_EQ(a["fresh"], true);
  EXPECT_EQ(a["error"], "");
  EXPECT_EQ(a["page"], "https://vekra.app/videos");
  std::vector<std::string> srcs;
  for (const auto& v : a["videos"]) srcs.push_back(v["src"]);
  const std::string base = m.video_base;
  // Videos are ordered by whole n, and equal numbers keep the feed's order. 2.9 becomes 2 and ties
  // with d.mp4, so b.mp4 stays first; the string "7" counts as 7 and comes last.
  EXPECT_EQ(srcs, (std::vector<std::string>{base + "b.mp4", base + "d.mp4", base + "intro.mp4", base + "c.webp"}));
  const Json& b = a["videos"][0];
  EXPECT_EQ(b["n"], 2);
  EXPECT_EQ(b["seconds"], 95.0);
  EXPECT_EQ(b["poster"], base + "b.jpg");
  EXPECT_EQ(a["videos"][2]["poster"], "");  // cover.gif fails the name test
  // An entry without seconds reads as 0, whereas one whose seconds is not a number is dropped
  // altogether.
  EXPECT_EQ(a["videos"][2]["seconds"], 0.0);
  const Json& c = a["videos"][3];
  EXPECT_EQ(c["n"], 7);
  EXPECT_EQ(c["seconds"], 12.5);
  // Bad list items are dropped one by one without losing the entry: "/settings" and 4 go, and the
  // help page stays.
  EXPECT_EQ(c["help"], Json({"/help/crawl"}));
  // The number 5 is dropped and the 70-character text is cut to 60.
  EXPECT_EQ(c["screens"], Json({std::string(60, 's')}));
  EXPECT_EQ(c["title"], std::string(80, 't'));
  // Duplicates are judged against the videos that were kept, not against the raw feed. 3 goes
  // because intro.mp4 holds it; 1 stays because its only video, intro.MP4, was skipped.
  EXPECT_EQ(a["coming"], Json::array({Json{{"n", 1}, {"title", "dup of a skipped entry"}}}));
  // The cache holds the feed as it came, with the rejected entries and the unknown "extra" key, so
  // the filtering has to be applied again whenever the cache is read.
  EXPECT_EQ(core::json::parse(core::fs::read_file(data / "videos.json")), feed);

  // A list instead of a document: the cache keeps the good copy and answers.
  server.on("/download/videos.json", farm::handlers::status(200, "[1, 2]"));
  const Json list = bridge::videos_get(m, data.string());
  EXPECT_EQ(list["fresh"], false);
  EXPECT_EQ(list["error"], "not a list of videos");
  EXPECT_EQ(list["videos"], a["videos"]);
  // A 200 answer of the wrong shape must not overwrite the good copy, or the next failure would
  // have nothing to fall back on.
  EXPECT_EQ(core::json::parse(core::fs::read_file(data / "videos.json")), feed);

  server.on("/download/videos.json", farm::handlers::status(404, "no"));
  const Json missing = bridge::videos_get(m, data.string());
  EXPECT_EQ(missing["fresh"], false);
  EXPECT_NE(missing["error"].get<std::string>().find("404"), std::string::npos);
  EXPECT_EQ(missing["videos"], a["videos"]);

  // No network and no cache: empty lists with the failure's first line.
  m.videos = "http://127.0.0.1:1/videos.json";
  // A new folder is needed here, since data still holds the copy cached above and would answer
  // with four videos.
  const Json none = bridge::videos_get(m, vekra_test::fresh_dir("videos-empty").string());
  EXPECT_EQ(none["videos"], Json::array());
  EXPECT_EQ(none["coming"], Json::array());
  EXPECT_FALSE(none["error"].get<std::string>().empty());

  // A local file is read instead of fetched.
  const fs::path local = vekra_test::fresh_dir("videos-local") / "videos.json";
  core::fs::write_atomic(local, core::json::dumps(Json{{"videos", {entry(1, "a.mp4")}}}));
  m.videos = local.string();
  // The cache in data still lists four videos, so a count of one shows that the local file was the
  // source.
  EXPECT_EQ(bridge::videos_get(m, data.string())["videos"].size(), 1u);
}

}  // namespace
