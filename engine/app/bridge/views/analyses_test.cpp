// The saved analyses: adds, updates and deletes of a property's reports,
// the listing, the keys, and index records carried in from elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "app/bridge/views/test_support.h"
#include "core/fs.h"
#include "core/json.h"

namespace {

namespace fs = std::filesystem;
namespace v = bridge::views;
using core::Json;
using views_test::stop_of;

// Runs v::analyses on a new fixture per test, or per case where a loop builds its own Store, and
// compares the returned listing with the files under data()/analyses/KEY. Store::call makes one
// request from an action, a body and a host, while folder() and index() look at the disk behind
// it. Ids come from the fixture's clock in whole seconds, so the tests move clock between adds to
// get predictable ids and a known order: later seconds are listed first. Index records written by
// hand stand in for those carried in from elsewhere.
struct Store : views_test::Views {
  Store() : Views("analyses") {}
  Json call(const std::string& action, const std::string& body = "", const std::string& host = "shop.test") {
    return v::analyses(env, action, host, body);
  }
  fs::path folder(const std::string& key = "shop.test") const { return data() / "analyses" / key; }
  Json index(const std::string& key = "shop.test") const {
    return Json::parse(core::fs::read_file(folder(key) / "index.json"));
  }
};

TEST(SavedAnalyses, KeysNameTheFolderAndDotsNameNoneOfTheirOwn) {
  struct Case {
    const char* host;
    const char* key;
  } cases[] = {
      {"Shop.Example.com:8443", "shop.example.com_8443"},
      {"www.shop.test", "www.shop.test"},
      {"", ""},
      {"%%%", ""},
      {".", ""},
      {"..", ""},
      {"../..", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Store s;
    const Json a = s.call("list", "", c.host);
    EXPECT_EQ(a["host"], c.key);
    EXPECT_EQ(a["analyses"], Json::array());
    // Listing a property for the first time makes its folder but no index; the index file appears
    // with the first add.
    EXPECT_TRUE(fs::is_directory(s.folder(c.key)));
    EXPECT_FALSE(fs::exists(s.folder(c.key) / "index.json"));
    // With the key kept as "..", analyses/.. would be data() itself and the index would land
    // there. The empty key stays inside analyses, which the two checks after this add tell apart.
    s.call("add", R"({"text": "x"})", c.host);
    EXPECT_TRUE(fs::exists(s.data() / "analyses" / c.key / "index.json"));
    EXPECT_FALSE(fs::exists(s.data() / "index.json"));
  }
  // A key is one folder name, so its length is capped: 300 letters come back as 253.
  EXPECT_EQ(v::property_key(std::string(300, 'a')).size(), 253u);
}

TEST(SavedAnalyses, AddsWrittenTextsAndPickedFiles) {
  Store s;
  const Json a = s.call("add", R"({"text": "# Audit\r\nfine", "by": "  Ann   Lee ", "run": "shop-1"})");
  ASSERT_EQ(a["analyses"].size(), 1u);
  const Json& r = a["analyses"][0];
  EXPECT_EQ(r["id"], "a1800000000");
  EXPECT_EQ(r["title"], "a1800000000.md");
  EXPECT_EQ(r["by"], "Ann Lee");
  EXPECT_EQ(r["run"], "shop-1");
  EXPECT_EQ(r["kind"], "md");
  EXPECT_EQ(r["file"], "a1800000000.md");
  // 7 + 2 + 4 bytes: size counts the CR as well, whereas the listed text comes back with LF alone
  // and is 12 bytes long.
  EXPECT_EQ(r["size"], 13);
  EXPECT_EQ(r["text"], "# Audit\nfine");
  EXPECT_EQ(r["path"], (s.folder() / "a1800000000.md").string());
  // The index keeps the records without path or text, one blank per level.
  EXPECT_EQ(core::fs::read_file(s.folder() / "index.json").substr(0, 9), "[\n {\n  \"i");
  EXPECT_FALSE(s.index()[0].contains("path"));

  // The kind is the extension in lower case, held to seven letters: "markdown" has eight and
  // becomes "markdow", in the stored file name too. A name without a dot, or with just a leading
  // one, has no extension, so its copy is named by the id alone.
  struct Pick {
    const char* name;
    const char* kind;
    const char* file_ext;
  } picks[] = {{"Audit Final.HTML", "html", ".html"},
               {"notes.markdown", "markdow", ".markdow"},
               {"README", "", ""},
               {".profile", "", ""}};
  for (const auto& p : picks) {
    SCOPED_TRACE(p.name);
    // A new second gives this pick its own id and puts it first in the listing, where index 0
    // below looks for it.
    s.clock += 1;
    const fs::path src = s.root / p.name;
    core::fs::write_atomic(src, "<p>report</p>");
    fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Set back two days so that a copy stamped with the time of copying could not pass the
    // comparison of write times below.
    fs::last_write_time(src, fs::last_write_time(src) - std::chrono::hours(48));
    // The empty text sent beside the file counts as no text; the picked file is what gets saved.
    const Json b = s.call("add", Json{{"file", src.string()}, {"text", ""}}.dump());
    const Json& n = b["analyses"][0];
    EXPECT_EQ(n["kind"], p.kind);
    EXPECT_EQ(n["title"], p.name);
    EXPECT_EQ(n["size"], 13);
    EXPECT_FALSE(n.contains("text"));
    const fs::path copy = s.folder() / (n["id"].get<std::string>() + p.file_ext);
    EXPECT_EQ(n["file"], copy.filename().string());
    EXPECT_EQ(core::fs::read_file(copy), "<p>report</p>");
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(src).permissions());
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(src));
  }
  for (const char* body : {"{}", "", R"({"text": "", "file": "/no/such/file"})", R"({"file": "/tmp"})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(stop_of([&] { s.call("add", body); }), "choose a file");
  }
  // One written text and four picked files; the four refused adds before this left no record.
  EXPECT_EQ(s.index().size(), 5u);
  // Valid JSON of the wrong shape is a core::Error, and text that is no JSON at all is a
  // ParseError.
  EXPECT_THROW(s.call("add", "[1]"), core::Error);
  EXPECT_THROW(s.call("add", "{no json"), core::json::ParseError);
}

TEST(SavedAnalyses, TwoAddsInOneSecondKeepBothReports) {
  Store s;
  s.call("add", R"({"text": "first"})");
  const Json a = s.call("add", R"({"text": "second"})");
  ASSERT_EQ(a["analyses"].size(), 2u);
  EXPECT_EQ(a["analyses"][0]["id"], "a1800000000");
  // Both records carry the same second, so they keep the order of adding and the later one takes
  // the suffix -2.
  EXPECT_EQ(a["analyses"][1]["id"], "a1800000000-2");
  EXPECT_EQ(a["analyses"][0]["text"], "first");
  EXPECT_EQ(a["analyses"][1]["text"], "second");
  // An id taken only by a file left in the folder is not reused either.
  s.clock += 1;
  // The stray file ends in .txt while the new text would be saved as .md. The full names would not
  // clash, so this shows that the id is compared without its extension.
  core::fs::write_atomic(s.folder() / "a1800000001.txt", "stray");
  EXPECT_EQ(s.call("add", R"({"text": "third"})")["analyses"][0]["id"], "a1800000001-2");
}

TEST(SavedAnalyses, UpdatesChangeTextTitleAndName) {
  Store s;
  s.call("add", R"({"text": "old", "title": "T", "by": "Ann"})");
  s.clock += 5;
  const fs::path html = s.root / "r.html";
  core::fs::write_atomic(html, "<p>x</p>");
  s.call("add", Json{{"file", html.string()}}.dump());
  s.clock += 5;
  // The three members treat emptiness differently: an empty text is stored, giving size 0, an
  // empty title keeps the old one, and a null name clears it.
  Json a = s.call("update", R"({"id": "a1800000000", "text": "", "title": "", "by": null})");
  // The html report was added five seconds later and is listed first, so the text is at index 1.
  // The reference points into a and must not be used once a is assigned again below.
  const Json& md = a["analyses"][1];
  EXPECT_EQ(md["size"], 0);
  EXPECT_EQ(md["text"], "");
  EXPECT_EQ(md["title"], "T");
  EXPECT_EQ(md["by"], "");
  EXPECT_EQ(md["edited"], s.clock);
  // The new title is taken with its blanks collapsed, but text sent for an html report leaves its
  // file alone.
  a = s.call("update", R"({"id": "a1800000005", "text": "ignored", "title": " New   title "})");
  EXPECT_EQ(a["analyses"][0]["title"], "New title");
  EXPECT_EQ(core::fs::read_file(s.folder() / "a1800000005.html"), "<p>x</p>");
  EXPECT_TRUE(a["analyses"][0].contains("edited"));
  const std::string before = core::fs::read_file(s.folder() / "index.json");
  EXPECT_EQ(stop_of([&] { s.call("update", R"({"id": "a1"})"); }), "this report is no longer kept here");
  EXPECT_EQ(core::fs::read_file(s.folder() / "index.json"), before);
}

TEST(SavedAnalyses, DeletesAndListsWhatIsLeft) {
  Store s;
  s.call("add", R"({"text": "one"})");
  s.clock += 1;
  s.call("add", R"({"text": "two"})");
  // The body of a delete is the bare id, not a JSON object as for add and update.
  Json a = s.call("delete", "a1800000000");
  ASSERT_EQ(a["analyses"].size(), 1u);
  EXPECT_FALSE(fs::exists(s.folder() / "a1800000000.md"));
  // No trimming: the id must match exactly; nothing matching still rewrites.
  a = s.call("delete", "a1800000001\n");
  EXPECT_EQ(a["analyses"].size(), 1u);
  // A report removed by hand is listed with its path, without text.
  fs::remove(s.folder() / "a1800000001.md");
  a = s.call("list");
  EXPECT_TRUE(a["analyses"][0].contains("path"));
  EXPECT_FALSE(a["analyses"][0].contains("text"));
}

TEST(SavedAnalyses, TextIsListedUpTo400000Bytes) {
  Store s;
  // The two sizes lie on either side of the limit: 400000 bytes is still listed with text, one
  // byte more is not. The larger report is added a second later and so comes first.
  s.call("add", Json{{"text", std::string(400000, 'x')}}.dump());
  s.clock += 1;
  s.call("add", Json{{"text", std::string(400001, 'y')}}.dump());
  const Json a = s.call("list");
  EXPECT_FALSE(a["analyses"][0].contains("text"));
  EXPECT_EQ(a["analyses"][1]["text"].get<std::string>().size(), 400000u);
}

TEST(SavedAnalyses, StoredFileNamesOtherThanIdAndExtensionAreNeverTouched) {
  struct Case {
    const char* id;
    const char* file;
  } cases[] = {
      {"a1", "../../outside.txt"},
      {"a1", "/abs/outside.txt"},
      {"a1", "a1/../../outside.txt"},
      {"a1", "a1.md/../../outside.txt"},
      {"../x", "../x.md"},
      {"a1", "a1.toolongext"},
      {"a1", "b1.md"},
      {"a1", "a1\\..\\x.md"},
      {"a1", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Store s;
    fs::create_directories(s.folder());
    const fs::path outside = s.root / "outside.txt";
    core::fs::write_atomic(outside, "keep me");
    // A record is believed about its file when the name is its id plus a short extension and the
    // id is itself a plain name. "../x" with "../x.md" matches the first half of the rule and
    // fails the second. For a refused name the listing gives neither path nor text, an update
    // writes nothing outside, and a delete drops just the record.
    const Json rec{{"id", c.id},    {"title", "t"},   {"by", ""},     {"run", ""},
                   {"kind", "txt"}, {"file", c.file}, {"added", 1.0}, {"size", 7}};
    core::fs::write_atomic(s.folder() / "index.json", Json::array({rec}).dump());
    const Json a = s.call("list");
    ASSERT_EQ(a["analyses"].size(), 1u);
    EXPECT_FALSE(a["analyses"][0].contains("path"));
    EXPECT_FALSE(a["analyses"][0].contains("text"));
    s.call("update", Json{{"id", c.id}, {"text", "overwritten"}}.dump());
    EXPECT_EQ(core::fs::read_file(outside), "keep me");
    EXPECT_EQ(s.call("delete", c.id)["analyses"], Json::array());
    EXPECT_TRUE(fs::exists(outside));
  }
}

TEST(SavedAnalyses, ADamagedIndexFailsAndStaysAsItWas) {
  Store s;
  fs::create_directories(s.folder());
  core::fs::write_atomic(s.folder() / "index.json", "{not json");
  // Reading a damaged index as an empty one would let this add replace it with a single record and
  // lose the rest, so the add has to fail before it writes.
  EXPECT_THROW(s.call("add", R"({"text": "x"})"), core::json::ParseError);
  EXPECT_EQ(core::fs::read_file(s.folder() / "index.json"), "{not json");
}

}  // namespace
