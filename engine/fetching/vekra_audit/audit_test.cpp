// The engine side of the page audit: capped item lists, their cleaning, the
// stored JSON form and the accessibility engine's script file.
#include <gtest/gtest.h>

#include "core/digest.h"
#include "core/fs.h"
#include "tests/support/test_env.h"
#include "vekra_audit/vekra_audit.h"

namespace fs = std::filesystem;
using core::Json;

// Twelve adds pass CAP (10), so n reaches 12 while items ends at t9; t10 and t11 are counted but
// their texts are not kept.
TEST(AuditItems, AddKeepsEveryCountButOnlyTheFirstTenTexts) {
  Json out = Json::object();
  for (int k = 0; k < 12; ++k) vekra_audit::_add(out, "AC-050", "t" + std::to_string(k));
  vekra_audit::_add(out, "MO-001", "small");
  EXPECT_EQ(out["AC-050"]["n"], 12);
  ASSERT_EQ(out["AC-050"]["items"].size(), 10u);
  EXPECT_EQ(out["AC-050"]["items"][0], "t0");
  EXPECT_EQ(out["AC-050"]["items"][9], "t9");
  // Comparing the exact string also pins the key order, n before items, because dumps writes keys
  // in insertion order.
  EXPECT_EQ(vekra_audit::dumps(out["MO-001"]), R"({"n":1,"items":["small"]})");
}

TEST(AuditItems, DedupeDropsRepeatsAndKeepsACountThatPassedTheCap) {
  Json ten = Json::array();
  // The sixth text repeats t0, so these ten texts hold nine different ones. Paired with n = 14
  // below, four texts were already dropped at the cap; the true number of distinct texts is
  // unknown, so n stays 14 instead of becoming 9.
  for (int k = 0; k < 10; ++k) ten.push_back(k == 5 ? "t0" : "t" + std::to_string(k));
  struct Case {
    Json in;
    Json want;
  } cases[] = {
      {Json{{"n", 3}, {"items", {"a", "a", "b"}}}, Json{{"n", 2}, {"items", {"a", "b"}}}},
      {Json{{"n", 14}, {"items", ten}}, Json{{"n", 14}, {"items", {"t0", "t1", "t2", "t3", "t4", "t6", "t7", "t8", "t9"}}}},
      {Json{{"n", 2}, {"items", {"a", "b"}}}, Json{{"n", 2}, {"items", {"a", "b"}}}},
      {Json(), Json()},
      {Json::object(), Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_audit::_dedupe(c.in), c.want) << c.in.dump();
  Json kept = cases[0].in;
  vekra_audit::_dedupe(kept);
  EXPECT_EQ(kept["items"].size(), 3u);  // the input is not changed
}

TEST(AuditItems, DumpsIsCompactWithLowerCaseEscapes) {
  // U+1F600 lies above U+FFFF and needs the surrogate pair d83d de00. Only the hex digits are
  // lower case: the capital letter stays 00c9. "v" would sort after "AC-050", so its first place
  // shows that keys are not sorted.
  Json a = {{"v", 1}, {"AC-050", {{"n", 1}, {"items", {"caf\xc3\xa9 \xc3\x89 \xf0\x9f\x98\x80"}}}}};
  EXPECT_EQ(vekra_audit::dumps(a), R"({"v":1,"AC-050":{"n":1,"items":["caf\u00e9 \u00c9 \ud83d\ude00"]}})");
}

// The steps build on one folder, so their order matters: no script, script without record,
// matching pair, then changed script.
TEST(AuditEngineScript, OnlyAFileMatchingItsRecordedDigestIsInstalled) {
  const fs::path tools = vekra_test::fresh_dir("audit-tools");
  EXPECT_FALSE(vekra_audit::axe_source(tools));  // nothing installed
  fs::create_directories(vekra_audit::axe_path(tools).parent_path());
  const std::string script = "window.axe = {version: 'x'};";
  core::fs::write_atomic(vekra_audit::axe_path(tools), script);
  EXPECT_FALSE(vekra_audit::axe_source(tools));  // no record beside it
  // The record holds the digest, two blanks and a path, so the digest has to be picked out of the
  // line before comparing.
  core::fs::write_atomic(tools / "axe.min.js.sha256",
                         core::digest::sha256_hex(script) + "  node_modules/axe-core/axe.min.js\n");
  EXPECT_EQ(vekra_audit::axe_source(tools), script);
  // The record still describes the old text, so the digests now differ.
  core::fs::write_atomic(vekra_audit::axe_path(tools), script + "\n// changed");
  EXPECT_FALSE(vekra_audit::axe_source(tools));
}

TEST(AuditEngineScript, TheLockedEngineIsTheOneRecorded) {
  // scripts/deps installs it; a tree without it has no engine to compare.
  const fs::path tools = vekra_audit::tools_dir();
  if (!fs::exists(vekra_audit::axe_path(tools))) GTEST_SKIP() << "axe-core not installed (scripts/deps runs npm ci)";
  auto src = vekra_audit::axe_source(tools);
  // Must stop the test here, since the next line dereferences src.
  ASSERT_TRUE(src);
  // An engine upgrade has to change this version string too.
  EXPECT_NE(src->find("4.14.1"), std::string::npos);
}
