/*
 * Checks how the token list is stored, read, matched to a host and updated. The tests place raw
 * text straight into the fake secret store or write through tokens_write and tokens_update, then
 * compare what tokens and token_for return. World supplies a new store and data folder for each
 * case, so no stored value carries over.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "vekra_clarity/clarity_test_support.h"

namespace {

using clarity_test::Json;
using clarity_test::World;
namespace vc = vekra_clarity;

std::string list_form(const std::string& json) { return "vekra-keys:" + core::base64::encode(json); }

// Each stored form has to read as a list without an error. Unreadable forms give an empty list,
// while unknown members such as "x" survive the reading.
TEST(ClarityTokens, StoredFormsReadAsAList) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string want;  // the list read, as JSON text
  } cases[] = {
      {"nothing stored", std::nullopt, "[]"},
      {"a single bare token", "abc123", R"([{"name": "Clarity project", "key": "abc123", "host": ""}])"},
      {"a record without key is left out",
       list_form(
           R"([{"name": "a", "key": "", "host": "a.test"}, {"name": "b", "key": "k", "host": "b.test", "x": 1}])"),
       R"([{"name": "b", "key": "k", "host": "b.test", "x": 1}])"},
      {"padding lost", "vekra-keys:" + core::base64::encode(R"([{"key": "k"}])").substr(0, 10), "[]"},
      {"an object, not a list of records", list_form(R"({"key": "k"})"), "[]"},
      {"not JSON", list_form("[{"), "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    if (c.stored) w.secrets.items[std::string(vc::ITEM)] = *c.stored;
    EXPECT_EQ(core::json::dumps(vc::tokens(w.sv)), c.want);
  }
}

TEST(ClarityTokens, TheFirstRecordOfTheBareHostServesIt) {
  World w;
  w.secrets.items[std::string(vc::ITEM)] = list_form(
      R"([{"name": "first", "key": "k1", "host": "www.site.test"}, {"name": "second", "key": "k2", "host": "site.test"}])");
  EXPECT_EQ(vc::token_for(w.sv, "SITE.TEST:8443")->at("name"), "first");
  EXPECT_FALSE(vc::token_for(w.sv, "blog.site.test"));
  EXPECT_FALSE(vc::token_for(w.sv, ""));
  w.secrets.items[std::string(vc::ITEM)] = "bare-token";
  EXPECT_FALSE(vc::token_for(w.sv, "site.test"));
  // The bare token carries an empty host, which is why just the empty request reaches it.
  EXPECT_EQ(vc::token_for(w.sv, "")->at("key"), "bare-token");
}

TEST(ClarityTokens, WritesRoundTripAndRefusalsAreReported) {
  World w;
  const Json list = Json::parse(R"([{"name": "Caf\u00e9", "key": "k", "host": "site.test", "extra": [1]}])");
  ASSERT_TRUE(vc::tokens_write(w.sv, list));
  const std::string stored = w.secrets.items[std::string(vc::ITEM)];
  // 11 is the length of the "vekra-keys:" prefix. What follows decodes to JSON in which the
  // accented letter is still written as an escape, so the stored text is plain ASCII.
  EXPECT_EQ(*core::base64::decode(stored.substr(11)),
            R"([{"name": "Caf\u00e9", "key": "k", "host": "site.test", "extra": [1]}])");
  EXPECT_EQ(vc::tokens(w.sv), list);
  w.secrets.refuse = true;
  EXPECT_FALSE(vc::tokens_write(w.sv, Json::array({Json{{"key", "other"}}})));
  EXPECT_EQ(vc::tokens(w.sv), list);  // the old value stays
  // The store still refuses writes here, but an empty list goes through deletion and not through
  // set, so it succeeds.
  EXPECT_TRUE(vc::tokens_write(w.sv, Json::array()));
  EXPECT_EQ(vc::tokens(w.sv), Json::array());
}

// The callback gets the list already holding the connected site's record, and its addition is
// saved beside it. The lock file in the data folder remains after the update.
TEST(ClarityTokens, AnUpdateChangesTheListUnderTheDataFolderLock) {
  World w;
  w.connect("a.test", "ka");
  ASSERT_TRUE(vc::tokens_update(w.sv, [](Json& l) {
    l.push_back(Json{{"name", "b"}, {"key", "kb"}, {"host", "b.test"}});
  }));
  EXPECT_EQ(vc::tokens(w.sv).size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(w.data / ".vekra-clarity-token.lock"));
}

}  // namespace
