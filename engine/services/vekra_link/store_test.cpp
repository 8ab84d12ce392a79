// The share-link store: bare hosts, the spoken time, blob ids, sealing,
// links.json and the piece setting.
#include <gtest/gtest.h>

#include "core/aead.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "vekra_link/test_fixture.h"
#include "vekra_link/vekra_link.h"

namespace {

using core::Json;
using vekra_link_test::Folders;
using vekra_link_test::message_of;
namespace fs = std::filesystem;

// The inputs are JSON values, so one table reaches both functions: strings go on to bare, null,
// false and 0 stop at the empty test, and 7 is bared as its JSON text.
TEST(LinkStore, BareHosts) {
  struct Case {
    Json in;
    std::string want;
  } cases[] = {
      {"  WWW.Example.COM \t", "example.com"},
      {"www.www.example.com", "www.example.com"},
      {"example.com:8080", "example.com:8080"},
      {"Example.com/Path/", "example.com/path/"},
      {"example.com.", "example.com."},
      {nullptr, ""},
      {"", ""},
      {false, ""},
      {0, ""},
      {7, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_link::bare_of(c.in), c.want) << c.in.dump();
}

// The rows cover both zone names, a midnight hour said as 12, and zeros that must go or stay: 9:05
// loses the one before the hour, while 12:05 keeps the one in its minutes.
TEST(LinkStore, SpokenTimesInCentralTime) {
  struct Case {
    double t;
    std::string want;
  } cases[] = {
      {1772951400, "Sunday, March 8, 2026, 12:30 AM CST"},  // 00:30, before the change to summer time
      {1796252820, "Wednesday, December 2, 2026, 5:07 PM CST"},
      {1780322700, "Monday, June 1, 2026, 9:05 AM CDT"},
      {1783141500, "Saturday, July 4, 2026, 12:05 AM CDT"},
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_link::now_said(c.t), c.want);
}

TEST(LinkStore, BlobIdsAreTheHashOfTheirNames) {
  // An independent hash of the same text.
  core::process::Options o;
  // Given no file name, sha256sum hashes its standard input and prints the digest first, so the
  // first 20 characters of its output can be compared directly. The program has to be installed
  // where the test runs.
  o.argv = {"sha256sum"};
  // No line end may follow this text, as it would change the hash. The literal also pins the
  // account part to "app".
  o.stdin_data = "app:link:abc:index";
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(vekra_link::blob_id("abc", "index"), r.out.substr(0, 20));
  // The literal catches a change of the id scheme without relying on the outside program.
  EXPECT_EQ(vekra_link::blob_id("abc", "index"), "cd4eb8f8296e424657cc");
  EXPECT_NE(vekra_link::blob_id("abc", "index"), vekra_link::blob_id("abd", "index"));
}

TEST(LinkStore, LockedBlobsOpenWithTheirTagOnly) {
  const std::string key(32, 'K');
  const std::string empty = vekra_link::lock(key, "", vekra_link::TAG);
  // An empty payload leaves only the 12 bytes of nonce and the 16 of authentication tag.
  EXPECT_EQ(empty.size(), 28u);
  EXPECT_NE(vekra_link::lock(key, "", vekra_link::TAG), empty);  // a fresh nonce each time
  const std::string blob = vekra_link::lock(key, "payload", vekra_link::FILE_TAG);
  EXPECT_EQ(blob.size(), 7u + 28u);
  // The reader splits the blob itself: the first 12 bytes are the nonce, and the rest is
  // ciphertext with its authentication tag at the end.
  EXPECT_EQ(core::aead::open(key, blob.substr(0, 12), vekra_link::FILE_TAG, blob.substr(12)), "payload");
  // With the right key and nonce but the other tag, opening gives no value at all instead of wrong
  // text.
  EXPECT_FALSE(core::aead::open(key, blob.substr(0, 12), vekra_link::TAG, blob.substr(12)));
  // A key of 20 bytes is refused with an error, neither padded nor cut.
  EXPECT_THROW(vekra_link::lock(std::string(20, 'K'), "x", vekra_link::TAG), core::Error);
}

TEST(LinkStore, TheShareServiceAddress) {
  Folders f;
  std::map<std::string, std::string> env;
  // env is captured by reference, so each assignment below is seen by the next call to mirror
  // without setting the function again.
  f.settings.mirror.env = [&](const std::string& n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  EXPECT_EQ(vekra_link::mirror(f.settings), "https://mirror.vekra.app");
  // A variable that is set but empty counts as not set, so the default address stays.
  env["VEKRA_MIRROR"] = "";
  EXPECT_EQ(vekra_link::mirror(f.settings), "https://mirror.vekra.app");
  env["VEKRA_MIRROR"] = "http://127.0.0.1:9///";
  EXPECT_EQ(vekra_link::mirror(f.settings), "http://127.0.0.1:9");
}

TEST(LinkStore, ThePieceSetting) {
  EXPECT_EQ(vekra_link::piece_setting(std::nullopt), 157286400);
  EXPECT_EQ(vekra_link::piece_setting(""), 157286400);
  EXPECT_EQ(vekra_link::piece_setting("1000000"), 1000000);
  // Zero and negative numbers are refused, and so are a fraction, a word and exponent notation.
  for (const char* bad : {"0", "-5", "1.5", "lots", "1e6"}) {
    const std::string m = message_of([&] { vekra_link::piece_setting(std::string(bad)); });
    // rfind with position 0 matches only at the start, so this tests the opening of the message
    // and leaves the quoted value and the advice after it open.
    EXPECT_EQ(m.rfind("VEKRA_LINK_PIECE must be a positive whole number of bytes, not \"", 0), 0u) << bad << m;
  }
}

TEST(LinkStore, TheListReadsAndWrites) {
  Folders f;
  const fs::path file = f.data / "links.json";
  EXPECT_EQ(vekra_link::records(f.settings), Json::array());  // missing
  vekra_link::save_records(f.settings, Json::array());
  EXPECT_EQ(core::fs::read_file(file), "[]");
  const Json rs = Json::array({Json{{"id", "a"}, {"title", "Caf\u00e9"}, {"parts", {"x", "y"}}}});
  vekra_link::save_records(f.settings, rs);
  // The exact bytes are pinned: one space of indent per level, members in the order they were
  // given, the accented letter written as itself, and no line end after the last bracket.
  EXPECT_EQ(core::fs::read_file(file),
            "[\n {\n  \"id\": \"a\",\n  \"title\": \"Caf\u00e9\",\n  \"parts\": [\n   \"x\",\n"
            "   \"y\"\n  ]\n }\n]");
  EXPECT_EQ(vekra_link::records(f.settings), rs);
  // One sample for each way of not reading: a byte-order mark, a cut-off text, an object where a
  // list belongs, and a byte that is not UTF-8. In each case records gives an empty list and does
  // not throw.
  for (const std::string bad : {"\xEF\xBB\xBF[]", "[1,", "{\"id\": 1}", "[\"\xff\"]"}) {
    vekra_link_test::write(file, bad);
    EXPECT_EQ(vekra_link::records(f.settings), Json::array()) << bad;
  }
}

TEST(LinkStore, AListThatDoesNotReadIsKeptAsideBeforeANewOneIsWritten) {
  Folders f;
  const fs::path file = f.data / "links.json";
  const std::string damaged = "[{\"id\": \"old\", \"key\": \"precious\"}";  // cut short
  vekra_link_test::write(file, damaged);
  vekra_link::change_records(f.settings, [](Json rs) {
    // The change starts from an empty list, with nothing salvaged from the damaged text.
    EXPECT_EQ(rs, Json::array());
    rs.push_back(Json{{"id", "new"}});
    return rs;
  });
  EXPECT_EQ(vekra_link::records(f.settings), Json::array({Json{{"id", "new"}}}));
  // The name holds the time of the move, which the test does not know, so the kept file is found
  // by its prefix.
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(f.data))
    if (e.path().filename().string().rfind("links.json.unreadable-", 0) == 0) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  // The damaged text survives byte for byte, so a key in it can still be recovered by hand.
  EXPECT_EQ(core::fs::read_file(aside[0]), damaged);
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_NE(f.notes[0].find(aside[0].filename().string()), std::string::npos) << f.notes[0];
  // A list that reads is changed in place, with nothing moved aside.
  vekra_link::change_records(f.settings, [](Json rs) { return rs; });
  // Still one note in total: the second change found a readable list and had nothing to report.
  EXPECT_EQ(f.notes.size(), 1u);
}

TEST(LinkStore, TheListingIsNewestFirstWithoutKeys) {
  Folders f;
  // b and e tie at 300, d has 200 and a has 100. c has no time and f holds false, so both count as
  // 0 and come last in stored order.
  vekra_link::save_records(f.settings,
                           Json::array({Json{{"id", "a"}, {"key", "k"}, {"updated", 100}},
                                        Json{{"id", "b"}, {"key", "k"}, {"updated", 300}, {"x", {1}}},
                                        Json{{"id", "c"}, {"key", "k"}}, Json{{"id", "d"}, {"updated", 200}},
                                        Json{{"id", "e"}, {"updated", 300}}, Json{{"id", "f"}, {"updated", false}}}));
  const Json l = vekra_link::listing(f.settings);
  std::string order;
  for (const Json& r : l["links"]) {
    EXPECT_FALSE(r.contains("key"));
    order += r["id"].get<std::string>();
  }
  EXPECT_EQ(order, "bedacf");  // equal times keep their stored order; no time sorts as 0
  // The member "x" comes through unchanged, although the key of the same record is dropped.
  EXPECT_EQ(l["links"][0]["x"], Json({1}));
}

}  // namespace
