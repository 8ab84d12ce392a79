/*
 * Checks the service table, the choice of the client file, the endpoint setting, the shared
 * request and file readers, and how the command turns failures into answers. Tests that need
 * services build a World, whose stand serves prepared HTTP replies and whose store and runs folder
 * take the place of the user's own. Tables of named cases run in one loop, with SCOPED_TRACE
 * telling which case failed. Operations that end by throwing an Answer are caught through
 * answer_of, while the command's printed line is read through OutCapture.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/fs.h"
#include "core/text.h"
#include "tests/support/out_capture.h"
#include "vekra_connect/connect_test_support.h"
#include "vekra_paths/vekra_paths.h"

namespace {

using connect_test::answer_of;
using connect_test::World;
using core::Json;
namespace fs = std::filesystem;
namespace vc = vekra_connect;

// Comparing the whole list pins the order as well as the content, so moving a row fails here just
// as a missing one does.
TEST(ConnectBase, TheServiceTableHasEighteenRowsInStatusOrder) {
  std::vector<std::string> words;
  for (const auto& s : vc::KEYS()) {
    words.emplace_back(s.word);
    EXPECT_FALSE(s.help.empty()) << s.word;
  }
  EXPECT_EQ(words, (std::vector<std::string>{"bing", "clarity", "dataforseo", "crux", "indexnow", "entities",
                                             "cloudflare", "zuvurar", "ahrefs", "semrush", "lumar", "majestic", "moz",
                                             "anthropic", "openai", "gemini", "slack", "teams"}));
  // The anthropic row's item does not follow from its word, so this guards against an item name
  // being derived from the service.
  EXPECT_EQ(vc::key_of("anthropic")->item, "vekra-reader-key");
  EXPECT_EQ(vc::key_of("jira"), nullptr);
}

// Each case states which of the two files exist, and the expected path follows from that and the
// given name alone.
TEST(ConnectBase, TheClientFileIsChosenInItsOrder) {
  const fs::path home = vekra_test::fresh_dir("client-home"), beside = vekra_test::fresh_dir("client-beside");
  const std::string in_home = (home / "google-client.json").string(),
                    bundled = (beside / "google-client.json").string();
  struct Case {
    const char* name;
    std::optional<std::string> given;
    bool home_file, bundled_file;
    std::string want;
  } cases[] = {
      {"a named file that does not exist", "/nowhere/client.json", true, true, "/nowhere/client.json"},
      {"an empty name is ignored", "", false, true, bundled},
      {"home before the bundled copy", std::nullopt, true, true, in_home},
      {"the bundled copy", std::nullopt, false, true, bundled},
      {"neither: the missing path in home", std::nullopt, false, false, in_home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed before each case, so that one left by the case before cannot decide
    // the result.
    fs::remove(in_home);
    fs::remove(bundled);
    if (c.home_file) core::fs::write_atomic(in_home, "{}");
    if (c.bundled_file) core::fs::write_atomic(bundled, "{}");
    EXPECT_EQ(vc::client_choice(c.given, home.string(), bundled), c.want);
  }
}

// The two given addresses have no path, yet the results keep the default ones, and moz, which is
// not named, keeps its default entirely.
TEST(ConnectBase, EndpointSettingsMoveOnlyTheOrigin) {
  auto e = vc::endpoints_from(R"({"openai": "http://127.0.0.1:8123", "gsc_sites": "https://gsc.example"})");
  EXPECT_EQ(e.openai, "http://127.0.0.1:8123/v1/models");
  EXPECT_EQ(e.gsc_sites, "https://gsc.example/webmasters/v3/sites");
  EXPECT_EQ(e.moz, vc::Endpoints{}.moz);
  // One bad setting for each refusal: plain http to a host that is not local, an unknown name,
  // JSON that is no object, and an address that is no text.
  for (const char* bad :
       {R"({"openai": "http://api.example"})", R"({"nothing": "https://x.example"})", "[1]", R"({"openai": 5})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(vc::endpoints_from(std::string(bad)), core::ExitRequest);
  }
}

TEST(ConnectBase, GetCarriesTheStatusOfARefusalAndTellsATimeOut) {
  World w;
  w.stand.on("/gone", {connect_test::Reply{404, "{\"error\": 1}"}});
  w.stand.on("/html", {connect_test::Reply{200, "<html></html>", "text/html"}});
  w.stand.on("/hang", {connect_test::Reply{200, "", "application/json", true}});
  try {
    vc::get(w.sv, w.stand.url("/gone"));
    FAIL();
  } catch (const vc::StatusError& e) {
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.body, "{\"error\": 1}");
  }
  EXPECT_THROW(vc::get(w.sv, w.stand.url("/html")), core::json::ParseError);
  try {
    // The limit of one second keeps the test short. The stand accepts the connection and then
    // sends no answer, so the failure has to be the read time-out and not a connect one.
    vc::get(w.sv, w.stand.url("/hang"), {}, 1);
    FAIL();
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), core::http::kind::kReadTimeout);
  }
}

// Damage of any kind reads as no sites, but valid JSON of the wrong shape comes back unchanged;
// the last case fixes that difference, on which the command's own message depends.
TEST(ConnectBase, TheSitesFileReadsAsEmptyWhenMissingOrDamaged) {
  World w;
  const fs::path file = w.runs / "_connections.json";
  const Json empty = Json{{"sites", Json::object()}};
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    Json want;
  } cases[] = {
      {"missing", std::nullopt, empty},
      {"empty", "", empty},
      {"not JSON", "{\"sites\": ", empty},
      {"not UTF-8", "{\"sites\": {\"a\xff\": {}}}", empty},
      {"a byte-order mark before good JSON", "\xEF\xBB\xBF{\"sites\": {\"a.test\": {\"gsc\": \"x\"}}}",
       Json{{"sites", {{"a.test", {{"gsc", "x"}}}}}}},
      {"parsed content is returned as it is", "[1, 2]", Json::array({1, 2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first gives the "missing" case its meaning, as that case writes nothing
    // afterwards.
    fs::remove(file);
    if (c.bytes) core::fs::write_atomic(file, *c.bytes);
    auto [path, content] = vc::sites_file(w.sv);
    EXPECT_EQ(path, file.string());
    EXPECT_EQ(content, c.want);
  }
}

// Goes from no item through one that is not base64 to a good one; only the last yields a value.
TEST(ConnectBase, TheTokenBlobDecodesOrIsNothing) {
  World w;
  EXPECT_FALSE(vc::token_blob(w.sv));
  w.store("vekra-google-token", "not base64 !!");
  EXPECT_FALSE(vc::token_blob(w.sv));
  w.store("vekra-google-token", core::base64::encode("{\"accounts\": {}}"));
  EXPECT_EQ(*vc::token_blob(w.sv), Json::parse(R"({"accounts": {}})"));
}

TEST(ConnectBase, FailIsTheTwoMemberAnswer) {
  EXPECT_EQ(core::json::dumps(answer_of([] { vc::fail("it broke"); })), R"({"ok": false, "error": "it broke"})");
}

// An empty home must act like an unset one. The engine folder is fresh and holds no client file,
// so the client path falls to the one in home.
TEST(ConnectBase, TheHomeFolderAndTheCrawlsFolder) {
  const std::string here = vekra_test::fresh_dir("engine-folder").string();
  EXPECT_EQ(vc::config(std::nullopt, "", here, here).home, vekra_paths::app_data_dir());
  EXPECT_EQ(vc::config(std::nullopt, "/data/home", here, here).home, "/data/home");
  EXPECT_EQ(vc::config(std::nullopt, "/data/home", here, here).client, "/data/home/google-client.json");
  // VEKRA_RUNS has to be set when the tests run, because a std::string cannot be built from the
  // null pointer getenv gives otherwise.
  EXPECT_EQ(vc::config(std::nullopt, std::nullopt, here, here).runs, std::string(std::getenv("VEKRA_RUNS")));
}

TEST(ConnectCommand, AFailureNoOperationAnswersBecomesTheAnswer) {
  World w;
  {
    core::fs::write_atomic(w.runs / "_connections.json", "[1]");
    vekra_test::OutCapture cap;
    // The command returns 0 even though the answer says ok false: the failure is told in the
    // printed JSON, not in the exit code.
    EXPECT_EQ(vc::main({"status"}, w.sv), 0);
    EXPECT_EQ(cap.text(),
              "{\"ok\": false, \"error\": \"_connections.json in the crawls folder holds no JSON object\"}\n");
  }
  // A long message is cut to its first 200 characters.
  w.sv.cfg.runs = (w.runs / std::string(250, 'd')).string();
  // The folder name alone has 250 characters, so a message that names the path passes the limit of
  // 200.
  w.input(R"({"gsc": "x"})");
  vekra_test::OutCapture cap;
  EXPECT_EQ(vc::main({"site-set", "a.test"}, w.sv), 0);
  Json a = Json::parse(cap.text());
  EXPECT_EQ(a["ok"], false);
  EXPECT_EQ(core::text::length(a["error"].get<std::string>()), 200u);
  // Wrong usage is the exception: it leaves main as a UsageError and is not turned into an answer.
  EXPECT_THROW(vc::main({"status", "--host"}, w.sv), core::UsageError);
}

}  // namespace
