/*
 * Checks the crawl settings from the file on disk to the arguments of a crawl: loading,
 * validation, saving, setting damaged files aside, concurrent updates, the merge for one property
 * and the pace limits. The file tests plant raw bytes with write, call the settings functions and
 * compare bytes through read, so the stored form is seen without load's own clean-up in between.
 * The rule tests are tables of values and expected messages, where a message is matched by its
 * beginning. Every file test starts from a folder given by fresh_dir and builds the state it needs
 * there.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "vekra_settings/vekra_settings.h"

using core::Json;
namespace vs = vekra_settings;

namespace {
// Binary mode keeps the bytes as given, so text that is not UTF-8 reaches load unchanged. The
// stream closes on return, so the next call sees the whole file.
void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}
// A file that cannot be opened reads as an empty text, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
}  // namespace

TEST(Settings, ThirtyOneKeysInOrder) {
  // Fatal on a mismatch, because front and back below need a list that is not empty.
  ASSERT_EQ(vs::KEYS().size(), 31u);
  EXPECT_STREQ(vs::KEYS().front().name, "rps");
  EXPECT_STREQ(vs::KEYS().back().name, "checks");
  EXPECT_EQ(vs::AGENT_KEYS().size(), 28u);
}

TEST(Settings, LoadForms) {
  auto dir = vekra_test::fresh_dir("settings");
  // No file exists yet, and that counts as empty settings, not as an error. Comparing the dumped
  // text also fixes the order of the four members.
  EXPECT_EQ(core::json::dumps(vs::load(dir)), R"({"version": 1, "exclude": [], "defaults": {}, "properties": {}})");

  // Three clean-ups in one load: the version comes back as 1 whatever the file says, an unknown
  // member is dropped, and the level "Must fix" takes its current spelling "Must Fix".
  write(vs::path(dir), R"({"version": 7, "junk": 1, "properties": {"a.test": {"checks": {"level": {"IN-001": "Must fix"}}}}})");
  Json s = vs::load(dir);
  EXPECT_EQ(s["version"], 1);
  EXPECT_FALSE(s.contains("junk"));
  EXPECT_EQ(s["properties"]["a.test"]["checks"]["level"]["IN-001"], "Must Fix");

  // Sound JSON of the wrong type, a file that exists but is empty (unlike a missing one, it is an
  // error), and the byte FF, which UTF-8 never contains.
  const std::pair<const char*, const char*> bad[] = {
      {"[1, 2]", "is not a JSON object"}, {"", "invalid JSON"}, {"{\"a\": \"\xFF\"}", "not UTF-8"}};
  for (const auto& [text, want] : bad) {
    write(vs::path(dir), text);
    try {
      vs::load(dir);
      // Reached only when load accepts the bad text; the failure is not fatal, so the remaining
      // rows still run.
      ADD_FAILURE() << text;
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "ValueError");
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
    }
  }
}

TEST(Settings, ValidationMessages) {
  // An empty want means the settings must pass without a message.
  struct Case {
    Json settings;
    std::vector<std::string> want;
  };
  // Each row lists its messages in the order its bad members stand in the input, so agent comes
  // before render. The rows that want nothing show what is tolerated: a colour in small letters,
  // for example.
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
    // Fatal on a mismatch, because the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), c.want.size()) << core::json::dumps(c.settings) << " -> " << (got.empty() ? "" : got[0]);
    // rfind with position 0 tests only the beginning, so "agent is one of vekrabot," stands for
    // the message without repeating the whole list of agents.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(c.want[i], 0), 0u) << got[i];
  }
}

TEST(Settings, SaveWritesFourMembersOrRefuses) {
  // The test does not create the subfolder itself, so save has to make the data folder.
  auto dir = vekra_test::fresh_dir("settings") / "new-data";
  Json s = vs::empty();
  s["exclude"] = {"/cart"};
  s["properties"]["caf\xC3\xA9.test"] = {{"code", "CAFE"}};
  // A member outside the four neither stops the save nor reaches the file.
  s["extra"] = 1;
  vs::save(dir, s);
  // The whole text is compared: two-space indent, the é as its UTF-8 bytes and not as an escape,
  // and no line break at the end.
  EXPECT_EQ(read(vs::path(dir)),
            "{\n  \"version\": 1,\n  \"exclude\": [\n    \"/cart\"\n  ],\n  \"defaults\": {},\n  \"properties\": {\n"
            "    \"caf\xC3\xA9.test\": {\n      \"code\": \"CAFE\"\n    }\n  }\n}");
  EXPECT_FALSE(std::filesystem::exists(vs::path(dir).string() + ".tmp"));

  // Two problems at once, set in the opposite order to the message: defaults stands before
  // properties in the settings, so its problem comes first, and "; " joins the two.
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

TEST(Settings, SavingOverADamagedFileKeepsItAside) {
  auto dir = vekra_test::fresh_dir("settings");
  write(vs::path(dir), "{\"properties\": {\"a.test\": {\"code\": \"AB\"}");  // cut short
  // The save succeeds although the old file cannot be read, but the damaged bytes must first move
  // to ".broken" unchanged, so the user can still mend them.
  vs::save(dir, vs::empty());
  EXPECT_EQ(read(vs::path(dir).string() + ".broken"), "{\"properties\": {\"a.test\": {\"code\": \"AB\"}");
  EXPECT_EQ(vs::load(dir), vs::empty());
}

// Each damaged file moved aside, by a save or by Move It Aside, keeps a name
// of its own: three moves keep three files, none written over.
TEST(Settings, EachMoveAsideKeepsItsOwnFile) {
  auto dir = vekra_test::fresh_dir("settings-aside");
  const std::string base = vs::path(dir).string();
  const std::vector<std::string> damaged = {"{\"properties\": {\"a.test\": {\"code\": \"AB\"}", "[1, 2]", ""};
  for (size_t i = 0; i < damaged.size(); ++i) {
    write(vs::path(dir), damaged[i]);
    // The middle round goes through save, which returns nothing, so the comma expression runs it
    // and then supplies the path it should have used. The proof for this round is therefore the
    // read of ".broken-2" below.
    const auto kept =
        i == 1 ? (vs::save(dir, vs::empty()), std::filesystem::path(base + ".broken-2")) : vs::move_aside(dir);
    // The first name has no number and the second is 2: rounds 0, 1 and 2 give ".broken",
    // ".broken-2" and ".broken-3".
    EXPECT_EQ(kept.string(), base + (i == 0 ? ".broken" : ".broken-" + std::to_string(i + 1)));
  }
  EXPECT_EQ(read(base + ".broken"), damaged[0]);
  EXPECT_EQ(read(base + ".broken-2"), damaged[1]);
  EXPECT_EQ(read(base + ".broken-3"), damaged[2]);

  // A folder under the file's name: told as damaged with the ways out, and
  // moved aside whole as the fourth.
  std::filesystem::create_directories(vs::path(dir));
  // The third move left the name free for a folder. The file inside shows later that the folder
  // moved with its contents.
  write(vs::path(dir) / "kept.txt", "mine");
  try {
    vs::load(dir);
    FAIL() << "a folder loaded";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_EQ(std::string(e.what()), base + " is a folder, not a settings file");
  }
  EXPECT_EQ(vs::move_aside(dir).string(), base + ".broken-4");
  EXPECT_EQ(read(base + ".broken-4/kept.txt"), "mine");
  EXPECT_EQ(vs::load(dir), vs::empty());
}

// Every setting: one sound value and one unsound value with its message.
// Changes made at once by several processes, each with threads of its own,
// all land; a change that fails validation or throws writes nothing.
TEST(Settings, UpdatesAtOnceFromProcessesAndThreadsAreAllKept) {
  const auto data = vekra_test::fresh_dir("settings_update");
  constexpr int PROCESSES = 4;
  constexpr int THREADS = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < PROCESSES; ++p) {
    // The fork comes before this test starts any thread, since a child gets a copy of the calling
    // thread only; the threads begin inside the child.
    const pid_t child = ::fork();
    if (child == 0) {
      bool ok = true;
      {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
          threads.emplace_back([&, t] {
            // An exception that left the thread's function would end the whole child, so it is
            // turned into the exit status the parent checks.
            try {
              // Every thread writes a host of its own, so an update lost to another writer shows
              // as a missing property. Process 2, thread 3 writes "p2-3.test" with 2 * 8 + 3 + 1 =
              // 20.
              const std::string host = "p" + std::to_string(p) + "-" + std::to_string(t) + ".test";
              vs::update(data, [&](Json& s) {
                s["properties"][host] = {{"max_urls", p * THREADS + t + 1}};
                return true;
              });
            } catch (...) {
              ok = false;
            }
          });
        // Must come before _exit, which would cut off threads still updating; destroying a thread
        // that was not joined would end the process as well.
        for (auto& th : threads) th.join();
      }
      ::_exit(ok ? 0 : 1);
    }
    // Only the parent gets here. The child leaves by _exit, so it neither runs the remaining tests
    // nor flushes output buffers copied from the parent.
    children.push_back(child);
  }
  for (const pid_t c : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Json kept = vs::load(data);
  // 4 * 8 = 32 properties: each read-modify-write has seen the ones before it.
  ASSERT_EQ(kept["properties"].size(), static_cast<size_t>(PROCESSES * THREADS));
  for (int p = 0; p < PROCESSES; ++p)
    for (int t = 0; t < THREADS; ++t)
      EXPECT_EQ(kept["properties"]["p" + std::to_string(p) + "-" + std::to_string(t) + ".test"]["max_urls"],
                p * THREADS + t + 1);

  // The three updates below must leave exactly this text, each for a different reason.
  const std::string before = read(vs::path(data));
  EXPECT_THROW(vs::update(data,
                          [](Json& s) {
                            s["defaults"]["rps"] = 99;
                            return true;
                          }),
               core::Error);
  // The rate 1 is sound, so only the exception can be what keeps it out of the file.
  EXPECT_THROW(vs::update(data,
                          [](Json& s) -> bool {
                            s["defaults"]["rps"] = 1;
                            throw std::runtime_error("changed its mind");
                          }),
               std::runtime_error);
  // When change returns false, the caller gets the settings as the file holds them and not the
  // edited copy, so rps is absent.
  EXPECT_FALSE(vs::update(data,
                          [](Json& s) {
                            s["defaults"]["rps"] = 1;
                            return false;
                          })["defaults"]
                   .contains("rps"));
  EXPECT_EQ(read(vs::path(data)), before);
}

TEST(Settings, EveryKeyHasItsRule) {
  struct Case {
    const char* name;
    Json good, bad;
    const char* message;
  };
  // Many bad values are near misses: 1 for a boolean, true or "3" for a whole number, BingBot for
  // bingbot. The rules must look at the JSON type and exact spelling, not at a converted value.
  const Case cases[] = {
      {"rps", 0.5, 51, "rps is a number from 0.1 to 50"},
      {"own_site", true, 1, "own_site is true or false"},
      {"max_urls", 100, 1.5, "max_urls is a whole number, 0 or more"},
      {"sample", 0, -3, "sample is a whole number, 0 or more"},
      {"sections", {"/blog/"}, "/blog/", "sections is a list of folders that begin with /"},
      {"render", "g5", "half", "render is off, all, a number or gN"},
      {"agent", "bingbot", "BingBot", "agent is one of vekrabot, googlebot"},
      {"user_agent", "MyBot/1.0", 7, "user_agent is one line of text"},
      {"chrome", false, "no", "chrome is true or false"},
      {"from_sitemaps", true, nullptr, "from_sitemaps is true or false"},
      {"external", true, 0, "external is true or false"},
      {"lighthouse", false, "false", "lighthouse is true or false"},
      {"ai_review", true, 1, "ai_review is true or false"},
      {"include", {"/p/"}, {"[z-a]"}, "include: [z-a] is not a valid regex"},
      {"exclude", {"\\.pdf$"}, "x", "exclude is a list of regex patterns"},
      {"max_depth", 3, "3", "max_depth is a whole number, 0 or more"},
      {"drop_params", true, 2, "drop_params is true or false"},
      {"follow_nofollow", false, "yes", "follow_nofollow is true or false"},
      {"lowercase", true, nullptr, "lowercase is true or false"},
      {"max_url_length", 0, -1, "max_url_length is a whole number, 0 or more"},
      {"max_query", 2, 2.5, "max_query is a whole number, 0 or more"},
      {"max_per_folder", 50, true, "max_per_folder is a whole number, 0 or more"},
      {"robots", "ignore", "obey", "robots is respect, ignore or draft"},
      {"sitemaps", {"https://a.test/s.xml"}, {"/s.xml"}, "sitemaps is a list of full URLs"},
      {"sitemap_fallbacks", {"/wp-sitemap.xml"}, {"wp-sitemap.xml"}, "sitemap_fallbacks is a list of paths that begin with /"},
      {"platform", {{"name", "shopify"}}, "shopify", "platform: shopify is not a platform profile (shopify, wordpress, woocommerce)"},
      {"skip_link_positions", {"menu", "footer"}, {"header"}, "skip_link_positions is a list of menu, footer, filters"},
      {"color", "#2bb5b5", "#000000", "color is one of #9C90FF"},
      {"code", "AB12", "ab", "code is 2 to 6 capital letters or digits"},
      {"cwv_per_group", 3, 4, "cwv_per_group is 0 to 3"},
      {"checks", {{"off", {"IN-001"}}, {"level", {{"TE-011", "Review"}}}}, {{"level", {{"TE-011", "Soon"}}}},
       "checks is {\"off\": [...], \"level\": {...}}"},
  };
  // A setting added to KEYS fails here until it gets a row of its own.
  ASSERT_EQ(std::size(cases), vs::KEYS().size());
  for (const auto& c : cases) {
    // check_one does not know where a value lies, so its messages lack the "defaults: " or
    // "properties.<host>: " that validate puts in front.
    EXPECT_EQ(vs::check_one(c.name, c.good), std::nullopt) << c.name;
    auto m = vs::check_one(c.name, c.bad);
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->rfind(c.message, 0), 0u) << *m;
  }
}

TEST(Settings, ForPropertyAndCrawlArguments) {
  Json s = vs::empty();
  s["exclude"] = {"/a", "/b"};
  s["defaults"] = {{"rps", 10}, {"max_urls", 500}, {"exclude", {"/b", "/c"}}, {"render", "all"}};
  s["properties"]["shop.test"] = {{"exclude", {"/d"}}, {"agent", "custom"}, {"user_agent", "Bot/1"},
                                  {"chrome", true}, {"own_site", false}, {"max_depth", 3}, {"robots", "ignore"},
                                  {"include", {"/p/"}}, {"lighthouse", false}};
  Json eff = vs::for_property(s, "shop.test");
  EXPECT_EQ(eff["exclude"], Json({"/a", "/b", "/d"}));  // the property's list replaces the default's whole
  // The defaults ask for 10, but own_site is false for this property, so the rate is capped at
  // MAX_RPS.
  EXPECT_EQ(eff["rps"], 3.0);
  // A host without an entry takes the defaults. The general patterns come first, and "/b", present
  // in both lists, is kept once.
  EXPECT_EQ(vs::for_property(s, "other.test")["exclude"], Json({"/a", "/b", "/c"}));
  EXPECT_EQ(vs::for_property(s, "other.test")["lighthouse"], true);

  // The order of the arguments is part of the check. A true chrome becomes a bare flag, robots
  // "ignore" becomes --ignore-robots, and exclude, own_site and lighthouse give no argument.
  std::vector<std::string> want = {"https://shop.test/", "--rps", "3.0", "--max", "500", "--render", "all",
                                   "--agent", "custom", "--ua", "Bot/1", "--chrome", "--include", "/p/",
                                   "--max-depth", "3", "--ignore-robots"};
  EXPECT_EQ(vs::bridge_args("https://shop.test/", eff), want);
  // Without settings, the rate, the page limit and the agent are still passed, with their default
  // values.
  std::vector<std::string> bare = {"u", "--rps", "3.0", "--max", "0", "--agent", "vekrabot"};
  EXPECT_EQ(vs::bridge_args("u", Json::object()), bare);

  // Set in the defaults, own_site lifts the cap for every property that does not override it, so
  // the 10 asked for now stands.
  s["defaults"]["own_site"] = true;
  EXPECT_EQ(vs::for_property(s, "other.test")["rps"], 10);
}

TEST(Settings, PaceKeepsTheAskedRateWithinItsBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  // own_site moves the upper bound only: 40 becomes 3 or stays 40, 200 stops at 50, and -3 rises
  // to 0.1 even on an own site. NaN needs its row because every ordered comparison with it is
  // false. Results are a bound or the asked value itself, so exact equality holds.
  struct Case {
    double asked;
    bool own_site;
    double pace;
  } cases[] = {
      {2.5, false, 2.5},    {40, false, vs::MAX_RPS},      {40, true, 40},
      {200, true, vs::OWN_SITE_RPS}, {0, false, vs::RPS_FLOOR}, {-3, true, vs::RPS_FLOOR},
      {inf, false, vs::MAX_RPS},     {inf, true, vs::OWN_SITE_RPS},
      {std::nan(""), true, vs::RPS_FLOOR},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vs::pace(c.asked, c.own_site), c.pace) << c.asked << (c.own_site ? " own site" : "");
}
