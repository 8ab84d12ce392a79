/*
 * Checks how the data parts are spelled, hashed, read, written and backed up, by calling the
 * module in-process against fresh folders. The text tests compare canonical and stored_text with
 * exact strings, because a fingerprint changes with a single byte of the canonical form. The file
 * tests plant files by hand under the runs or data folder, then go through load, save, backup or
 * conf, so they also pin which folder a part lives in. Each file test makes its own Setup under
 * its own name, and steps within a test build on the files left by earlier ones.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "vekra_online_sync/sync_test_support.h"

namespace vekra_online_sync {
namespace {

namespace fs = std::filesystem;
using testing::fresh_setup;
using testing::read;
using testing::write;

Json strict(const std::string& t) { return core::json::parse_strict(t); }

// Compares pairs by whether their fingerprints agree: what canonical evens out (member order,
// escapes) must hash alike, while list order and the spelling of a number must still show as a
// change.
TEST(OnlineSyncParts, FingerprintsFollowTheCanonicalText) {
  struct Case {
    const char* name;
    std::string a, b;
    bool same;
  } cases[] = {
      {"member order does not count", R"({"a":1,"b":{"y":2,"x":3}})", R"({"b":{"x":3,"y":2},"a":1})", true},
      {"list order counts", "[1,2]", "[2,1]", false},
      {"1 and 1.0 differ", R"({"n":1})", R"({"n":1.0})", false},
      {"an escape and the letter are one text", "[\"\\u00e9\"]", "[\"\xC3\xA9\"]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fp(strict(c.a)) == fp(strict(c.b)), c.same);
  }
  EXPECT_EQ(canonical(strict(R"({"recent":[1,2],"folders":[]})")), R"({"folders":[],"recent":[1,2]})");
  // The accented letter is hashed as its UTF-8 bytes, not as an escape.
  EXPECT_EQ(canonical(strict("{\"n\":\"caf\\u00e9\"}")), "{\"n\":\"caf\xC3\xA9\"}");
  // A fixed digest catches a change that shifts both sides of the comparisons above in the same
  // way.
  EXPECT_EQ(fp(strict("{}")), "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

// The stored form differs from the canonical one: it is indented and writes the accented letter as
// an escape. A whole double keeps its ".0", so it reads back as a double, and an empty object
// stays "{}" without a line break inside. The integer is the largest unsigned 64-bit value.
TEST(OnlineSyncParts, StoredFormSpellsNumbersAndNestsByOneSpace) {
  struct Case {
    const char* name;
    Json value;
    std::string text;
  } cases[] = {
      {"large double", Json(1e16), "1e+16"},
      {"small double", Json(1.5e-05), "1.5e-05"},
      {"whole double", Json(3.0), "3.0"},
      {"not a number", Json(std::nan("")), "NaN"},
      {"integer", Json(18446744073709551615ULL), "18446744073709551615"},
      {"nested", strict(R"({"a":[1,{}],"b":"\u00e9"})"), "{\n \"a\": [\n  1,\n  {}\n ],\n \"b\": \"\\u00e9\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stored_text(c.value), c.text);
  }
}

TEST(OnlineSyncParts, RunNamesMatchWhole) {
  struct Case {
    std::string run;
    bool ok;
  } cases[] = {{"a", true},
               {std::string(160, 'a'), true},
               {std::string(161, 'a'), false},
               {"", false},
               {".hidden", false},
               {"-x", false},
               {"a/b", false},
               {"a b", false},
               {"example.com-2026:01_x", true}};
  for (const auto& c : cases) {
    // Shows 20 characters and the length, since the names of 160 and 161 letters would otherwise
    // look the same in a failure.
    SCOPED_TRACE(c.run.substr(0, 20) + " " + std::to_string(c.run.size()));
    EXPECT_EQ(run_ok(c.run), c.ok);
  }
}

TEST(OnlineSyncParts, LoadGivesTheEmptyFormOnlyForAMissingFile) {
  auto s = fresh_setup("parts-load");
  Json p = load(s, "projects");
  EXPECT_EQ(p, strict(R"({"folders":[],"recent":[]})"));
  // Changing the returned value must not leak into the next load, which has to hand out a fresh
  // empty form.
  p["folders"].push_back(1);
  EXPECT_EQ(load(s, "projects")["folders"].size(), 0u);
  EXPECT_EQ(load(s, "connections"), strict(R"({"sites":{}})"));

  write(fs::path(s.runs) / "_projects.json", "[1, 2]");
  EXPECT_EQ(load(s, "projects"), strict("[1,2]"));
  // The three leading bytes are the UTF-8 byte-order mark, which load accepts in front of valid
  // JSON.
  write(fs::path(s.data) / "crawl-settings.json", "\xEF\xBB\xBF{\"properties\": {}}");
  EXPECT_EQ(load(s, "crawlsettings"), strict(R"({"properties":{}})"));

  // The last number is 2^64 + 1, one step past what 64 bits can tell apart from its neighbours; it
  // has to be refused, not rounded to a double.
  struct Case {
    const char* name;
    std::string text;
  } broken[] = {{"cut JSON", "{\"folders\": ["},
                {"bad UTF-8", "{\"a\": \"\xFF\"}"},
                {"a number beyond 64 bits", "{\"n\": 18446744073709551617}"}};
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    write(fs::path(s.runs) / "_connections.json", c.text);
    try {
      load(s, "connections");
      ADD_FAILURE() << "a damaged part read as data";
    } catch (const core::ExitRequest& e) {
      EXPECT_NE(std::string(e.what()).find("_connections.json is damaged"), std::string::npos) << e.what();
    }
  }
  // An unknown part is a caller's mistake, so it is an ordinary exception and not a sentence for
  // the user.
  EXPECT_THROW(load(s, "other"), std::invalid_argument);
}

TEST(OnlineSyncParts, SaveReplacesTheWholeFile) {
  auto s = fresh_setup("parts-save");
  write(fs::path(s.data) / "crawl-settings.json", R"({"old": 1, "keep": 2})");
  // The old file's "old" member must be gone afterwards: save writes v whole and does not merge it
  // into what is there.
  save(s, "crawlsettings", strict(R"({"keep": 3})"));
  EXPECT_EQ(load(s, "crawlsettings"), strict(R"({"keep":3})"));
  EXPECT_FALSE(fs::exists(fs::path(s.data) / "crawl-settings.json.sync.tmp"));
  // online.json follows DATA, _projects.json follows RUNS.
  EXPECT_EQ(fs::path(part_path(s, "projects")).parent_path(), fs::path(s.runs));
  EXPECT_EQ(fs::path(s.conf).parent_path(), fs::path(s.data));
}

TEST(OnlineSyncParts, BackupsKeepTheNewestThirtyOfEachPart) {
  auto s = fresh_setup("parts-backup");
  const fs::path dir = fs::path(s.data) / "sync-backups";
  // This pair is older than the connections files below, so it would be the first to go if pruning
  // counted the parts together.
  backup(s, "projects", Json::object(), Json::object(), "20260101-000000");
  // Writes seconds 00 to 30, 31 files in all; the last call finds one too many and drops second
  // 00.
  for (int i = 0; i < 31; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "20260102-0000%02d", i);
    backup(s, "connections", Json{{"n", i}}, Json::object(), stamp);
  }
  int connections = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("connections-", 0) == 0) ++connections;
  EXPECT_EQ(connections, 30);
  EXPECT_FALSE(fs::exists(dir / "connections-20260102-000000.json"));
  EXPECT_TRUE(fs::exists(dir / "connections-20260102-000030.json"));
  EXPECT_TRUE(fs::exists(dir / "projects-20260101-000000.json"));
  // Same stamp: the later pair stays.
  backup(s, "projects", Json{{"v", 2}}, Json::object(), "20260101-000000");
  EXPECT_EQ(strict(read(dir / "projects-20260101-000000.json")), strict(R"({"this_mac":{"v":2},"online":{}})"));
}

TEST(OnlineSyncParts, ConfigurationReadsBrokenAsEmptyAndKeepsUnknownMembers) {
  auto s = fresh_setup("parts-conf");
  EXPECT_EQ(conf(s), Json::object());
  // Text that does not parse reads as an empty configuration, unlike a damaged data part, which
  // load refuses.
  write(s.conf, "{broken");
  EXPECT_EQ(conf(s), Json::object());
  write(s.conf, R"({"mine": [1], "auto_upload": true})");
  conf_update(s, [](Json& c) { c["auto_upload"] = false; });
  EXPECT_EQ(conf(s), strict(R"({"mine":[1],"auto_upload":false})"));
  EXPECT_FALSE(fs::exists(s.conf + ".tmp"));
}

}  // namespace
}  // namespace vekra_online_sync
