// The crawl-settings command over a real crawl-settings.json: property keys,
// `set` removals, the exclusion list, profiles with and without preview, and
// refusals that leave the file as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/bridge/state/app_state.h"
#include "app/bridge/state/app_state_test_support.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "vekra_settings/vekra_settings.h"

namespace {

using app_state_test::Folders;
using app_state_test::read;
using core::Json;
namespace fs = std::filesystem;

// Sends a put straight to the command, with the request dumped to the text body it parses. A
// refusal reaches the test as a C++ exception here; the exit code and the printed sentence are
// checked by the tests that go through f.engine.
Json put(const Json& req) { return bridge::crawl_settings("put", core::json::dumps(req)); }

TEST(CrawlSettings, GetAnswersTheEmptySettingsAndWritesNothing) {
  Folders f;
  Json r = bridge::crawl_settings("get");
  EXPECT_EQ(r["exclude"], Json::array());
  EXPECT_EQ(r["defaults"], Json::object());
  EXPECT_EQ(r["properties"], Json::object());
  EXPECT_EQ(r["file"], (f.data / "crawl-settings.json").string());
  EXPECT_EQ(r["problems"], Json::array());
  // Any action besides "put" and "aside" falls through to the plain read, so an unknown one
  // answers like "get" and writes nothing.
  EXPECT_EQ(bridge::crawl_settings("anything"), r);
  EXPECT_FALSE(fs::exists(f.data / "crawl-settings.json"));
  // An empty body is read as {}, so nothing changes, yet the update still asks for a save and the
  // file comes into being.
  EXPECT_EQ(bridge::crawl_settings("put", "")["exclude"], Json::array());
  EXPECT_TRUE(fs::exists(f.data / "crawl-settings.json")) << "an empty put saves";
}

TEST(CrawlSettings, PropertiesAreKeyedByTheirHost) {
  Folders f;
  struct Case {
    const char* property;
    const char* key;
  } cases[] = {{"WWW.Site.TEST", "site.test"},
               {"https://site.test:443/x", "site.test"},
               {"http://site.test:80", "site.test"},
               {"https://site.test:8443/", "site.test:8443"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    Json r = put({{"property", c.property}, {"set", {{"max_urls", 10}}}});
    EXPECT_TRUE(r["properties"].contains(c.key)) << core::json::dumps(r["properties"]);
    // Null erases max_urls. It was the entry's one setting, so the entry is now empty and its key
    // leaves properties too.
    r = put({{"property", c.property}, {"set", {{"max_urls", nullptr}}}});
    EXPECT_FALSE(r["properties"].contains(c.key)) << "the last key gone takes the entry with it";
  }
}

TEST(CrawlSettings, SetStoresValuesAndRemovesEmptyOnes) {
  Folders f;
  // False, 0 and empty text are real values and must be stored: only null, an empty list and an
  // empty object mean removal.
  put({{"property", "a.test"},
       {"set", {{"own_site", false}, {"max_depth", 0}, {"user_agent", ""}, {"exclude", Json::array({"/x"})}}}});
  // A set merges into the entry, so the three settings it does not name survive. Removing checks,
  // which was never stored, does no harm.
  Json r = put({{"property", "a.test"}, {"set", {{"exclude", Json::array()}, {"checks", Json::object()}}}});
  Json entry = r["properties"]["a.test"];
  EXPECT_EQ(entry["own_site"], false);
  EXPECT_EQ(entry["max_depth"], 0);
  EXPECT_EQ(entry["user_agent"], "");
  EXPECT_FALSE(entry.contains("exclude"));
  // Loads the file afresh, since the answer comes from memory and would not show by itself what
  // was saved.
  EXPECT_EQ(vekra_settings::load(f.data)["properties"]["a.test"], entry);
}

TEST(CrawlSettings, ExclusionListKeepsPatternsAsSent) {
  Folders f;
  // Stripping only decides whether a pattern is blank. The pattern itself is kept unstripped, so "
  // /keep " holds its spaces while "   " and "" are dropped.
  Json r = put({{"exclude", Json::array({" /keep ", "   ", "", "/b"})}});
  EXPECT_EQ(r["exclude"], Json::array({" /keep ", "/b"}));
  // A null exclude empties the list; leaving the member out would keep it.
  EXPECT_EQ(put({{"exclude", nullptr}})["exclude"], Json::array());
}

TEST(CrawlSettings, AnInvalidChangeLeavesTheFileUnchanged) {
  Folders f;
  put({{"exclude", Json::array({"/ok"})}});
  const std::string before = read(f.data / "crawl-settings.json");
  // The requests fail at different stages: the array body, the numeric property and the text set
  // are refused before the update starts, the two exclude values only once they are in the
  // settings and the save validates them.
  for (const Json& bad : {Json{{"exclude", Json::array({"(unclosed"})}}, Json{{"exclude", "a text"}},
                          Json{{"property", "a.test"}, {"set", "x"}}, Json{{"property", 5}}, Json::array()}) {
    SCOPED_TRACE(core::json::dumps(bad));
    EXPECT_ANY_THROW(put(bad));
    EXPECT_EQ(read(f.data / "crawl-settings.json"), before);
  }
}

TEST(CrawlSettings, ProfilesApplyPreviewAndRemove) {
  Folders f;
  // The profile branch returns before set is looked at, so max_urls must not turn up in the
  // answer.
  Json r = put({{"property", "blog.test"}, {"profile", "wordpress"}, {"preview", true}, {"set", {{"max_urls", 1}}}});
  EXPECT_FALSE(r["profile"]["exclude"].empty()) << core::json::dumps(r["profile"]);
  EXPECT_EQ(r["properties"], Json::object()) << "a preview answers the settings as loaded";
  EXPECT_FALSE(fs::exists(f.data / "crawl-settings.json"));

  r = put({{"property", "blog.test"}, {"profile", "wordpress"}, {"exclude", Json::array({"/ignored"})}});
  EXPECT_TRUE(r["properties"]["blog.test"].contains("platform"));
  EXPECT_EQ(r["exclude"], Json::array()) << "a profile request changes nothing else";
  const std::string applied = read(f.data / "crawl-settings.json");

  // The removal is not told about the preview and changes the loaded settings either way; the file
  // is spared only because the update's callback returns false.
  r = put({{"property", "blog.test"}, {"profile", nullptr}, {"preview", true}});
  EXPECT_FALSE(r["properties"].contains("blog.test")) << "a removal shows at once";
  EXPECT_EQ(read(f.data / "crawl-settings.json"), applied) << "and saves nothing in a preview";

  try {
    // The unknown name's ValueError becomes an ExitRequest carrying the sentence alone, and the
    // throw leaves the update before anything is saved.
    put({{"property", "blog.test"}, {"profile", "joomla"}});
    ADD_FAILURE() << "no refusal";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(e.message.value_or(""), "'joomla' is not a platform profile (shopify, wordpress, woocommerce)");
  }
  EXPECT_EQ(read(f.data / "crawl-settings.json"), applied);

  // With an empty property the request takes the ordinary path, where neither preview nor set is
  // consulted.
  r = put({{"property", ""}, {"profile", "wordpress"}, {"preview", true}, {"set", {{"max_urls", 1}}}});
  EXPECT_FALSE(r.contains("profile")) << "a profile without a property is ignored";
}

TEST(CrawlSettings, EnginePreviewLeavesTheFileUnchanged) {
  Folders f;
  // Saves a file first, so the preview is compared with real content and not just with a missing
  // file.
  auto first = f.engine({"crawlsettings", "put"}, R"({"exclude": ["/tmp/"]})");
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string before = read(f.data / "crawl-settings.json");
  auto r = f.engine({"crawlsettings", "put"}, R"({"property": "site.test", "profile": "wordpress", "preview": true})");
  ASSERT_EQ(r.code, 0) << r.err;
  Json a = core::json::parse(r.out);
  EXPECT_FALSE(a["profile"]["exclude"].empty());
  EXPECT_EQ(read(f.data / "crawl-settings.json"), before);
  auto bad = f.engine({"crawlsettings", "put"}, R"({"property": "site.test", "profile": "nope"})");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  // The first 34 characters end at the opening bracket, so the list of known profiles may change
  // without breaking this check.
  EXPECT_EQ(bad.err.substr(0, 34), "'nope' is not a platform profile (");
  // The body is not JSON, yet the call succeeds, because only a put parses it.
  auto get = f.engine({"crawlsettings", "get"}, "this is never read");
  ASSERT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(core::json::parse(get.out)["exclude"], Json::array({"/tmp/"}));
}

// A damaged settings file: every action refuses with one sentence naming the
// file and both ways out, and changes nothing; "aside" moves it out of the
// way (its text kept beside it) so the defaults apply, and refuses a sound
// file or none.
TEST(CrawlSettings, ADamagedFileIsRefusedByNameAndCanBeMovedAside) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;  // the start of what the loader says after the prefix
  } cases[] = {
      {"cut short", "{\"version\": 1, \"exclude\": [\"/tmp/\"], \"properties\": {\"a.test\": {\"rps\": ",
       "invalid JSON at line 1, column "},
      {"no object", "[1, 2]", ""},
      {"not UTF-8", "{\"exclude\": [\"/caf\xe9/\"]}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New folders for each case, so no settings file or .broken copy is carried over from the case
    // before.
    Folders f;
    const fs::path file = f.data / "crawl-settings.json";
    core::fs::write_atomic(file, c.text);
    const std::string tail = ". Mend " + file.string() +
                             ", or move it aside to crawl with the defaults (the exclusions and each property's own "
                             "settings it holds are then lost).\n";
    // The put's body is valid: it is refused because the file is loaded before the request is
    // parsed.
    for (const char* action : {"get", "put"}) {
      auto r = f.engine({"crawlsettings", action}, R"({"exclude": []})");
      EXPECT_EQ(r.code, 1) << action;
      EXPECT_EQ(r.out, "") << action;
      // rfind from position 0 is a starts-with test. Where why is empty, only the common prefix is
      // checked.
      EXPECT_EQ(r.err.rfind(std::string("crawl-settings.json cannot be read: ") + c.why, 0), 0u) << r.err;
      EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(read(file), c.text);
    }
    // The move comes before the load, which then finds no file and answers with the defaults.
    auto aside = f.engine({"crawlsettings", "aside"});
    ASSERT_EQ(aside.code, 0) << aside.err;
    EXPECT_EQ(core::json::parse(aside.out)["exclude"], Json::array());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(file.string() + ".broken"), c.text);
    auto none = f.engine({"crawlsettings", "aside"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "There is no " + file.string() + " to move aside.\n");
    // A put works without a file and writes a sound one, which the next aside must refuse to move.
    ASSERT_EQ(f.engine({"crawlsettings", "put"}, R"({"exclude": ["/x/"]})").code, 0);
    auto sound = f.engine({"crawlsettings", "aside"});
    EXPECT_EQ(sound.code, 1);
    EXPECT_EQ(sound.err, file.string() + " reads soundly: it was not moved.\n");
    EXPECT_TRUE(fs::exists(file));
  }
}

}  // namespace
