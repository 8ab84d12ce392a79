/*
 * Checks how site_set turns one request body into a record of _connections.json, and when it
 * refuses to. Each test builds its own World, hands it the body as standard input, runs the
 * operation and reads the file back from the runs folder, so both the answer and what is on disk
 * are compared. The file holds other sites' choices too, which is why the refusal tests check that
 * a failed call leaves it as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs.h"
#include "vekra_connect/connect_test_support.h"

namespace {

using connect_test::answer_of;
using connect_test::World;
using core::Json;
namespace fs = std::filesystem;
namespace vc = vekra_connect;

// site_set ends by throwing Answer, so it runs in a lambda that answer_of turns into the answer's
// Json. The body is set first because site_set reads it during the call.
Json site_set(World& w, const std::string& host, const std::string& body) {
  w.input(body);
  return answer_of([&] { vc::site_set(w.sv, host); });
}
// Read straight from disk: vc::sites_file gives an empty "sites" for a missing or broken file and
// would hide a bad write.
Json file_of(World& w) { return Json::parse(core::fs::read_file(w.runs / "_connections.json")); }

TEST(SiteSet, StoresOneSitesChoicesUnderItsHostForm) {
  World w;
  const std::string full = R"({"gsc": "sc-domain:a.test", "ga4": "123", "account": "me@x.test"})";
  struct Case {
    const char* name;
    std::string host, body, key;
    // Three texts whatever the body holds: null, 0 and false become "", 456 becomes "456", the
    // unknown "extra" is dropped and 250 characters are cut to 200.
    Json record;
  } cases[] = {
      {"capitals and a leading www.", "WWW.Example.COM", full, "example.com",
       Json::parse(R"({"gsc": "sc-domain:a.test", "ga4": "123", "account": "me@x.test"})")},
      {"a scheme keeps its www.", "https://www.example.com", full, "https://www.example.com",
       Json::parse(R"({"gsc": "sc-domain:a.test", "ga4": "123", "account": "me@x.test"})")},
      {"www. twice loses one", "www.www.b.test", full, "www.b.test",
       Json::parse(R"({"gsc": "sc-domain:a.test", "ga4": "123", "account": "me@x.test"})")},
      {"an empty host", "", full, "",
       Json::parse(R"({"gsc": "sc-domain:a.test", "ga4": "123", "account": "me@x.test"})")},
      {"null, 0 and false", "c.test", R"({"gsc": null, "ga4": 0, "account": false})", "c.test",
       Json::parse(R"({"gsc": "", "ga4": "", "account": ""})")},
      {"a number and a fourth member", "d.test", R"({"ga4": 456, "extra": "x"})", "d.test",
       Json::parse(R"({"gsc": "", "ga4": "456", "account": ""})")},
      {"250 characters", "e.test", "{\"gsc\": \"" + std::string(250, 'g') + "\"}", "e.test",
       Json{{"gsc", std::string(200, 'g')}, {"ga4", ""}, {"account", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(site_set(w, c.host, c.body), (Json{{"ok", true}}));
    EXPECT_EQ(file_of(w)["sites"][c.key], c.record);
  }
  EXPECT_EQ(file_of(w)["sites"].size(), 7u);  // every earlier site kept
}

TEST(SiteSet, KeepsTheFilesOtherMembersAndWritesItIndentedAscii) {
  World w;
  core::fs::write_atomic(
      w.runs / "_connections.json",
      "\xEF\xBB\xBF{\"version\": 3, \"sites\": {\"a.test\": {\"gsc\": \"x\", \"old\": 1}, \"b.test\": {}}}");
  // The old record is replaced as a whole: "gsc" empties and "old" goes because the body names
  // neither. "version", "b.test" and the member order stay, while the leading byte-order mark is
  // gone.
  EXPECT_EQ(site_set(w, "a.test", R"({"account": "jos\u00e9@x.test"})")["ok"], true);
  const std::string text = core::fs::read_file(w.runs / "_connections.json");
  EXPECT_EQ(text,
            "{\n \"version\": 3,\n \"sites\": {\n  \"a.test\": {\n   \"gsc\": \"\",\n   \"ga4\": \"\",\n"
            "   \"account\": \"jos\\u00e9@x.test\"\n  },\n  \"b.test\": {}\n }\n}\n");
}

TEST(SiteSet, ADamagedFileIsRefusedAndLeftAsItIs) {
  World w;
  const fs::path file = w.runs / "_connections.json";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"broken JSON", "{\"sites\": {\"a.test\": {\"gsc\": \"x\"}"},
      {"not UTF-8", "{\"sites\": {\"a\xff.test\": {}}}"},
      {"empty", ""},
      {"JSON that is no object", "[\"a.test\"]"},
      {"sites that are no object", "{\"sites\": [1]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::fs::write_atomic(file, c.bytes);
    Json a = site_set(w, "new.test", R"({"gsc": "x"})");
    EXPECT_EQ(a["ok"], false);
    EXPECT_FALSE(a["error"].get<std::string>().empty());
    EXPECT_EQ(core::fs::read_file(file), c.bytes);
  }
  // Root can read a file whatever its mode, so mode 0 would cause no refusal there.
  if (::geteuid() != 0) {
    core::fs::write_atomic(file, R"({"sites": {"keep.test": {}}})");
    ::chmod(file.c_str(), 0);
    EXPECT_EQ(site_set(w, "new.test", R"({"gsc": "x"})")["ok"], false);
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(file_of(w), Json::parse(R"({"sites": {"keep.test": {}}})"));
  }
}

TEST(SiteSet, BadInputLeavesTheFileAlone) {
  World w;
  core::fs::write_atomic(w.runs / "_connections.json", R"({"sites": {"keep.test": {}}})");
  for (const char* body : {"", "not json", "[1]", "\"text\""}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(site_set(w, "new.test", body)["ok"], false);
    EXPECT_EQ(file_of(w), Json::parse(R"({"sites": {"keep.test": {}}})"));
  }
  // A crawls folder that is not there: a failure, nothing made.
  w.sv.cfg.runs = (w.runs / "missing").string();
  w.input(R"({"gsc": "x"})");
  // Answer is no std::exception, so this expects a real exception in place of an {"ok": false}
  // answer.
  EXPECT_THROW(vc::site_set(w.sv, "x.test"), std::exception);
  EXPECT_FALSE(fs::exists(w.runs / "missing"));
}

}  // namespace
