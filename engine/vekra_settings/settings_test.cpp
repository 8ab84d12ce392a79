/*
 * Holds the settings module to its file format, its messages and its merging rules. Tests that
 * touch the disk work in a fresh folder and go through load, save and path, with two raw byte
 * helpers to plant broken files and to compare saved ones exactly. The others build settings in
 * memory and pass them to validate, or to for_property and then bridge_args, the path from stored
 * settings to a crawl's command line. Expected texts are spelled out here, so a reworded message
 * or a changed default has to be changed in both places.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "vekra_settings/vekra_settings.h"

using core::Json;
namespace vs = vekra_settings;

namespace {
// Binary mode puts the bytes on disk as given, the invalid one in LoadForms included. The stream
// closes on return, so a load that follows sees the whole text.
void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}
// Binary mode keeps line ends untranslated, which the exact comparison after save depends on.
std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
}  // namespace

TEST(Settings, ThirtyOneKeysInOrder) {
  ASSERT_EQ(vs::KEYS().size(), 31u);
  EXPECT_STREQ(vs::KEYS().front().name, "rps");
  EXPECT_STREQ(vs::KEYS().back().name, "checks");
  EXPECT_EQ(vs::AGENT_KEYS().size(), 28u);
}

TEST(Settings, LoadForms) {
  auto dir = vekra_test::fresh_dir("settings");
  // Nothing has been written yet: a missing file gives the complete empty form, while an empty
  // file, tried below, is an error.
  EXPECT_EQ(core::json::dumps(vs::load(dir)), R"({"version": 1, "exclude": [], "defaults": {}, "properties": {}})");

  // Loading normalises: version 7 comes back as 1, the unknown member is dropped, and the level
  // "Must fix" gets the spelling "Must Fix".
  write(vs::path(dir), R"({"version": 7, "junk": 1, "properties": {"a.test": {"checks": {"level": {"IN-001": "Must fix"}}}}})");
  Json s = vs::load(dir);
  EXPECT_EQ(s["version"], 1);
  EXPECT_FALSE(s.contains("junk"));
  EXPECT_EQ(s["properties"]["a.test"]["checks"]["level"]["IN-001"], "Must Fix");

  // The third text is well-formed apart from the byte FF, so it must fail on its encoding and not
  // on its syntax.
  const std::pair<const char*, const char*> bad[] = {
      {"[1, 2]", "is not a JSON object"}, {"", "invalid JSON"}, {"{\"a\": \"\xFF\"}", "not UTF-8"}};
  for (const auto& [text, want] : bad) {
    write(vs::path(dir), text);
    try {
      vs::load(dir);
      // ADD_FAILURE does not leave the test, so the remaining texts are still tried.
      ADD_FAILURE() << text;
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "ValueError");
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
    }
  }
}

TEST(Settings, ValidationMessages) {
  struct Case {
    Json settings;
    std::vector<std::string> want;
  };
  // Values that must pass matter as much as refusals: a lower-case colour, render "g3" and the
  // level "Must fix" bring no message. In the last case {1} is the list [1], so it stands for a
  // value that is no object.
  const Case cases[] = {
      {vs::empty(), {}},
      {Json{{"exclude", "x"}}, {"exclude is a list of regex patterns"}},
      {Json{{"exclude", {"", "(a", "ok"}}},
       {"exclude:  is not a pattern", "exclude: (a is not a valid regex"}},
      {Json{{"defaults", {{"nope", 1}, {"rps", 99}}}},
       {"defaults: nope is not a crawl setting (get_settings lists them)", "defaults: rps is a number from 0.1 to 50"}},
      {Json{{"properties", {{"a.test", 3}}}}, {"properties.a.test is an object"}},
      {Json{{"properties", {{"a.test", {{"color", "#ffffff"}, {"code", "ab"}, {"cwv_per_group", 4}}}}}},
       {"properties.a.test: color is one of #9C90FF, #2BB5B5, #4C8DFF, #4FC97E, #C38BF0, #A4A4AE, #E08AD0, #E3A55B",
        "properties.a.test: code is 2 to 6 capital letters or digits", "properties.a.test: cwv_per_group is 0 to 3"}},
      {Json{{"defaults", {{"color", "#9c90ff"}, {"code", "SHOP1"}, {"render", "g3"}, {"robots", "draft"}}}}, {}},
      {Json{{"defaults", {{"own_site", "yes"}, {"max_urls", -1}, {"agent", "Googlebot"}, {"render", "some"}}}},
       {"defaults: own_site is true or false", "defaults: max_urls is a whole number, 0 or more",
        "defaults: agent is one of vekrabot,", "defaults: render is off, all, a number or gN"}},
      {Json{{"defaults", {{"platform", {{"name", "joomla"}}}, {"sections", {"blog/"}}}}},
       {"defaults: platform: joomla is not a platform profile (shopify, wordpress, woocommerce)",
        "defaults: sections is a list of folders that begin with /"}},
      {Json{{"defaults", {{"checks", {{"level", {{"IN-001", "Must fix"}}}}}, {"user_agent", "a\nb"}}}},
       {"defaults: user_agent is one line of text"}},
      {Json{{"defaults", 1}, {"properties", {1}}}, {"defaults is an object", "properties is an object"}},
  };
  for (const auto& c : cases) {
    auto got = vs::validate(c.settings);
    // The counts must agree before the loop below uses got's indexes on want.
    ASSERT_EQ(got.size(), c.want.size()) << core::json::dumps(c.settings) << " -> " << (got.empty() ? "" : got[0]);
    // A wanted text need only begin the message, which lets the agent case stop after its first
    // name. Messages are matched by position, so their order counts too.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(c.want[i], 0), 0u) << got[i];
  }
}

TEST(Settings, SaveWritesFourMembersOrRefuses) {
  // The subfolder does not exist yet, so save has to create it.
  auto dir = vekra_test::fresh_dir("settings") / "new-data";
  Json s = vs::empty();
  s["exclude"] = {"/cart"};
  s["properties"]["caf\xC3\xA9.test"] = {{"code", "CAFE"}};
  s["extra"] = 1;
  vs::save(dir, s);
  // The exact bytes fix a two-space indent, the accented letter written as UTF-8 and not as an
  // escape, no line end at the close, and no "extra" member.
  EXPECT_EQ(read(vs::path(dir)),
            "{\n  \"version\": 1,\n  \"exclude\": [\n    \"/cart\"\n  ],\n  \"defaults\": {},\n  \"properties\": {\n"
            "    \"caf\xC3\xA9.test\": {\n      \"code\": \"CAFE\"\n    }\n  }\n}");
  EXPECT_FALSE(std::filesystem::exists(vs::path(dir).string() + ".tmp"));

  // Two faults at once: save joins the messages with "; ", defaults before properties, and throws
  // before the stored file is touched.
  s["properties"]["caf\xC3\xA9.test"]["code"] = "x";
  s["defaults"]["rps"] = 0;
  try {
    vs::save(dir, s);
    FAIL();
  } catch (const core::Error& e) {
    EXPECT_STREQ(e.what(),
                 "defaults: rps is a number from 0.1 to 50; properties.caf\xC3\xA9.test: code is 2 to 6 capital "
                 "letters or digits");
  }
  EXPECT_NE(read(vs::path(dir)).find("CAFE"), std::string::npos);  // unchanged
}

TEST(Settings, ForPropertyAndCrawlArguments) {
  Json s = vs::empty();
  s["exclude"] = {"/a", "/b"};
  s["defaults"] = {{"rps", 10}, {"max_urls", 500}, {"exclude", {"/b", "/c"}}, {"render", "all"}};
  s["properties"]["shop.test"] = {{"exclude", {"/d"}}, {"agent", "custom"}, {"user_agent", "Bot/1"},
                                  {"chrome", true}, {"own_site", false}, {"max_depth", 3}, {"robots", "ignore"},
                                  {"include", {"/p/"}}, {"lighthouse", false}};
  Json eff = vs::for_property(s, "shop.test");
  // The top list /a, /b comes first, then the property's /d in place of the default's /b, /c.
  EXPECT_EQ(eff["exclude"], Json({"/a", "/b", "/d"}));  // the property's list replaces the default's whole
  // The default of 10 comes down to 3.0 because own_site is not true for this property; the last
  // check sets it to true and gets 10.
  EXPECT_EQ(eff["rps"], 3.0);
  // With no entry of its own the site gets /a, /b plus the default's /b, /c, and the repeated /b
  // is kept once.
  EXPECT_EQ(vs::for_property(s, "other.test")["exclude"], Json({"/a", "/b", "/c"}));
  EXPECT_EQ(vs::for_property(s, "other.test")["lighthouse"], true);

  // A true chrome becomes a flag without a value and robots "ignore" becomes --ignore-robots. The
  // exclude list, own_site and the false lighthouse add nothing to the line.
  std::vector<std::string> want = {"https://shop.test/", "--rps", "3.0", "--max", "500", "--render", "all",
                                   "--agent", "custom", "--ua", "Bot/1", "--chrome", "--include", "/p/",
                                   "--max-depth", "3", "--ignore-robots"};
  EXPECT_EQ(vs::bridge_args("https://shop.test/", eff), want);
  // Rate, maximum and agent are passed even for empty settings; render and the rest are left out.
  std::vector<std::string> bare = {"u", "--rps", "3.0", "--max", "0", "--agent", "vekrabot"};
  EXPECT_EQ(vs::bridge_args("u", Json::object()), bare);

  s["defaults"]["own_site"] = true;
  EXPECT_EQ(vs::for_property(s, "other.test")["rps"], 10);
}
