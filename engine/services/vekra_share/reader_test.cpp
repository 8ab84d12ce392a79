// Reading share files: files that are not share files, manifests at their
// limits, the folder names incoming crawls take, member names that may not
// reach the disk, and the preview.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "share_test_tools.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "vekra_share/vekra_share.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace share_test;
using namespace vekra_share;

// Checks how share files are read, from a first member that must be the manifest up to the preview
// the look command prints. ShareRead gives its tests a base folder and points the module's shared
// folders at paths inside it, so SetUp has to run before target or look is called. The tests build
// input with put, tar and share, or local crawls with crawl(), then compare refusal texts, chosen
// folder names or written-out JSON. Most of them are tables of cases run under SCOPED_TRACE, so a
// failure names its case. The member-name test needs no folders and stands outside the fixture.
class ShareRead : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = vekra_test::fresh_dir("share-read");
    runs_ = base_ / "runs";
    data_ = base_ / "data";
    // Only the paths are set; neither folder is created here. crawl() makes the runs folder when a
    // test needs it, and FilesThatAreNoShareFiles relies on its absence to show that reading
    // creates nothing.
    set_folders({runs_, data_});
  }
  // The refusal text of manifest(file), "" when it is accepted, or "error:"
  // and the kind of an ordinary failure.
  std::string verdict(const fs::path& file) {
    try {
      manifest(file);
      return "";
    } catch (const core::ExitRequest& e) {
      // A refusal without a message becomes "?", since "" already stands for an accepted file.
      // Exceptions other than these two kinds pass through and fail the test.
      return e.message.value_or("?");
    } catch (const core::Error& e) {
      return "error:" + e.kind();
    }
  }
  void crawl(const std::string& name, const std::string& start, const std::string& started_at) {
    fs::create_directories(runs_ / name);
    vekra_test::CrawlFixture f(runs_ / name, start);
    // An empty started_at leaves that setting as the fixture has it, for tests where the start
    // time does not matter.
    if (!started_at.empty()) f.setting("started_at", started_at);
    f.finish();
  }
  fs::path base_, runs_, data_;
};

TEST_F(ShareRead, FilesThatAreNoShareFiles) {
  const Json ok = manifest_member({{"crawls", Json::array()}});
  const Json file_entry = {{"name", "runs/a/crawl.sqlite"}, {"data", "db"}};
  // A manifest text of exactly n bytes.
  const auto sized = [](size_t n) {
    const std::string head = R"({"format": "vekra-share", "version": 1, "pad": ")";
    // The 2 taken off are the closing quote and brace. The head is 48 bytes, so n = 4'194'304 gets
    // 4'194'254 blanks. An n below 50 would wrap around, as size_t has no negative values.
    return Json{{"name", "vekra-share.json"}, {"data", head + std::string(n - head.size() - 2, ' ') + "\"}"}};
  };
  struct Case {
    const char* name;
    std::string raw;   // the file's bytes, when no members are given
    Json members;      // members of a tar, when set
    // One more form is used, "zstd-raw": the raw bytes compressed without a tar around them. A
    // form the loop below does not know falls into its last branch and is built as two frames.
    const char* form;  // "tar", "zstd", "two frames", "gzip" or "raw"
    // NOT_VEKRA is for files whose first member is no usable manifest of this format; a manifest
    // with the right name whose text is not strict JSON, a byte-order mark included, is a
    // ValueError instead. The size limit itself still passes: 4'194'304 bytes are accepted, one
    // more is refused.
    std::string want;  // refusal text, "" accepted, "error:KIND"
  } cases[] = {
      {"empty file", "", nullptr, "raw", std::string(NOT_VEKRA)},
      {"three bytes", "abc", nullptr, "raw", std::string(NOT_VEKRA)},
      {"the magic alone", "\x28\xB5\x2F\xFD", nullptr, "raw", std::string(NOT_VEKRA)},
      {"a text file", "hello, this is a letter\n", nullptr, "raw", std::string(NOT_VEKRA)},
      {"zstd of a text", std::string(5000, 'z'), nullptr, "zstd-raw", std::string(NOT_VEKRA)},
      {"manifest second", "", Json::array({file_entry, ok}), "zstd", std::string(NOT_VEKRA)},
      {"manifest as a folder", "", Json::array({{{"name", "vekra-share.json"}, {"type", "dir"}}}), "zstd",
       std::string(NOT_VEKRA)},
      {"manifest as a link", "", Json::array({{{"name", "vekra-share.json"}, {"type", "sym"}, {"target", "x"}}}), "tar",
       std::string(NOT_VEKRA)},
      {"manifest in a folder", "", Json::array({{{"name", "x/vekra-share.json"}, {"data", "{}"}}}), "zstd",
       std::string(NOT_VEKRA)},
      {"manifest of 4 MiB", "", Json::array({sized(4'194'304)}), "zstd", ""},
      {"manifest of 4 MiB and a byte", "", Json::array({sized(4'194'305)}), "zstd", std::string(NOT_VEKRA)},
      {"plain tar", "", Json::array({ok, file_entry}), "tar", ""},
      {"two zstd frames", "", Json::array({ok, file_entry}), "two frames", ""},
      {"gzip tar", "", Json::array({ok}), "gzip", std::string(NOT_VEKRA)},
      {"another format", "", Json::array({{{"name", "vekra-share.json"}, {"data", R"({"format": "other"})"}}}), "zstd",
       std::string(NOT_VEKRA)},
      {"a list", "", Json::array({{{"name", "vekra-share.json"}, {"data", "[1]"}}}), "zstd", std::string(NOT_VEKRA)},
      {"broken JSON", "", Json::array({{{"name", "vekra-share.json"}, {"data", "{\"format\""}}}), "zstd",
       "error:ValueError"},
      {"byte-order mark", "",
       Json::array({{{"name", "vekra-share.json"}, {"data", "\xEF\xBB\xBF{\"format\": \"vekra-share\"}"}}}), "zstd",
       "error:ValueError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = base_ / "f.vekra";
    const std::string form = c.form;
    if (form == "raw" || form == "zstd-raw") {
      put(f, c.raw);
      if (form == "zstd-raw") {
        // The result goes to a second name and is moved back, because the tool cannot write over
        // the file it is reading. The && carries a failure of either step into the exit status, so
        // a case never goes on with the uncompressed file.
        ASSERT_EQ(sh("zstd -q -f " + q(f) + " -o " + q(f) + ".z && mv " + q(f) + ".z " + q(f)).second, 0);
      }
    } else if (form == "tar") {
      tar(c.members, f);
    } else if (form == "zstd") {
      share(c.members, f);
    } else if (form == "gzip") {
      tar(c.members, f);
      // The tar inside is a good one, so the refusal can only come from the gzip wrapping.
      ASSERT_EQ(sh("gzip -c " + q(f) + " > " + q(f) + ".gz && mv " + q(f) + ".gz " + q(f)).second, 0);
    } else {  // the archive cut at a block boundary and compressed as two frames
      const fs::path t = base_ / "t.tar";
      tar(c.members, t);
      // 1024 bytes are two 512-byte tar blocks, and tail's +1025 counts from 1, so the second part
      // starts right after the first with no byte lost or repeated. A reader that stopped at the
      // end of the first frame would see a cut-off archive.
      ASSERT_EQ(sh("cd " + q(base_) +
                   " && head -c 1024 t.tar | zstd -q > a.zst && tail -c +1025 t.tar | zstd -q > "
                   "b.zst && cat a.zst b.zst > " +
                   q(f))
                    .second,
                0);
    }
    EXPECT_EQ(verdict(f), c.want);
    // The reader reads; it never writes.
    EXPECT_FALSE(fs::exists(runs_));
  }
}

TEST_F(ShareRead, ManifestChecksInOrder) {
  // The limit is one leading letter or digit plus up to 159 more characters, so 160 is the longest
  // name that passes and 161 the first that fails.
  const std::string long_run(161, 'a'), run160(160, 'a');
  struct Case {
    const char* name;
    // Laid over the default format and version by manifest_member, so a case states only what
    // differs. "no version" stores null over the default 1 and does not drop the key. In these
    // brace lists a list of key and value pairs is an object, and one more pair of braces around
    // it makes an array of one.
    Json fields;
    // The first failing check decides: version, then runs, then hosts. Version 2 with the run ".x"
    // therefore gives NEWER, and an empty run with the host "X" gives BAD_RUN. A fraction is cut
    // off, so 1.9 passes as 1.
    std::string want;
  } cases[] = {
      {"neither crawls nor properties", Json::object(), ""},
      {"no version", {{"version", nullptr}}, ""},
      {"version as text", {{"version", "1"}}, ""},
      {"version 1.9 is 1", {{"version", 1.9}}, ""},
      {"version 2", {{"version", 2}}, std::string(NEWER)},
      {"version 2 before a bad run", {{"version", 2}, {"crawls", {{{"run", ".x"}}}}}, std::string(NEWER)},
      {"version that is no number", {{"version", "one"}}, "error:ValueError"},
      {"run missing", {{"crawls", {Json::object()}}}, std::string(BAD_RUN)},
      {"run empty", {{"crawls", {{{"run", ""}}}}}, std::string(BAD_RUN)},
      {"run with a leading dot", {{"crawls", {{{"run", ".a"}}}}}, std::string(BAD_RUN)},
      {"run with a leading hyphen", {{"crawls", {{{"run", "-a"}}}}}, std::string(BAD_RUN)},
      {"run with a slash", {{"crawls", {{{"run", "a/b"}}}}}, std::string(BAD_RUN)},
      {"run of 161", {{"crawls", {{{"run", long_run}}}}}, std::string(BAD_RUN)},
      {"run of 160", {{"crawls", {{{"run", run160}}}}}, ""},
      {"bad run before a bad host",
       {{"crawls", {{{"run", ""}}}}, {"properties", {{{"host", "X"}}}}},
       std::string(BAD_RUN)},
      {"host with a capital", {{"properties", {{{"host", "Site.test"}}}}}, std::string(BAD_HOST)},
      {"host of one label", {{"properties", {{{"host", "site"}}}}}, std::string(BAD_HOST)},
      {"host with two dots", {{"properties", {{{"host", "a..test"}}}}}, std::string(BAD_HOST)},
      {"host with hyphens", {{"properties", {{{"host", "a-b.c-d"}}}}}, ""},
      {"crawl entry that is no object", {{"crawls", {"a"}}}, "error:ValueError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = base_ / "m.vekra";
    share(Json::array({manifest_member(c.fields)}), f);
    EXPECT_EQ(verdict(f), c.want);
  }
  // The manifest comes back as it was stored, keys it does not check too.
  const fs::path f = base_ / "whole.vekra";
  share(Json::array({manifest_member({{"extra", {{"é", 1}}}})}), f);
  EXPECT_EQ(manifest(f), Json::parse(R"({"format": "vekra-share", "version": 1, "extra": {"é": 1}})"));
}

TEST_F(ShareRead, Targets) {
  crawl("site.test-1", "https://site.test/", "1000.0");
  crawl("site.test-2", "https://site.test/", "5000.5");
  // Occupies the first suffix of site.test-2, so an incoming crawl of that name with another start
  // has to go on to "-3".
  crawl("site.test-2-2", "https://site.test/", "1.0");
  // Holds no database, so there is nothing to compare an entry with: the folder still takes the
  // name, but can never count as the same crawl.
  fs::create_directories(runs_ / "empty");
  struct Case {
    const char* name;
    // Compared with the stored start and started_at. Against 1000.0, the number 1000.4 and the
    // text "999.7" are less than a second away and give "here"; 1001.0 is exactly one second away
    // and gives "renamed".
    Json entry;
    const char* as;
    const char* state;
  } cases[] = {
      {"nothing of that name", {{"run", "new.test-1"}, {"start", "https://new.test/"}}, "new.test-1", "new"},
      {"a colon", {{"run", "a:b"}}, "a-b", "renamed"},
      {"same crawl, 0.4 s apart",
       {{"run", "site.test-1"}, {"start", "https://site.test/"}, {"started_at", 1000.4}},
       "site.test-1",
       "here"},
      {"started_at as text",
       {{"run", "site.test-1"}, {"start", "https://site.test/"}, {"started_at", "999.7"}},
       "site.test-1",
       "here"},
      {"1.0 s apart",
       {{"run", "site.test-1"}, {"start", "https://site.test/"}, {"started_at", 1001.0}},
       "site.test-1-2",
       "renamed"},
      {"another start",
       {{"run", "site.test-1"}, {"start", "https://other.test/"}, {"started_at", 1000.0}},
       "site.test-1-2",
       "renamed"},
      {"the suffixed name taken too",
       {{"run", "site.test-2"}, {"start", "https://x.test/"}},
       "site.test-2-3",
       "renamed"},
      {"a folder without a database", {{"run", "empty"}, {"start", "https://site.test/"}}, "empty-2", "renamed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // target only chooses a name and creates no folder, so the cases do not affect each other: two
    // of them get site.test-1-2.
    const Target t = target(c.entry);
    EXPECT_EQ(t.name, c.as);
    EXPECT_EQ(t.state, c.state);
  }
  // Names chosen earlier in the same install count as taken: "a:b" and "a-b"
  // never share a folder.
  std::set<std::string> taken;
  const Target first = target({{"run", "a:b"}}, &taken);
  // target does not record its own choice; the caller has to. Without this line the next call
  // would find no folder a-b on disk and give the same name again. Entries must be in lower case,
  // which this name already is.
  taken.insert(first.name);
  const Target second = target({{"run", "a-b"}}, &taken);
  EXPECT_EQ(first.name, "a-b");
  EXPECT_EQ(second.name, "a-b-2");
  EXPECT_EQ(second.state, "renamed");
  // A start time that is neither a number nor the text of one is an error; it is not taken as a
  // sign of a different crawl.
  EXPECT_THROW(target({{"run", "site.test-1"}, {"start", "https://site.test/"}, {"started_at", "soon"}}), core::Error);
  // A crawls folder that does not exist: names alone decide.
  set_folders({base_ / "none", data_});
  EXPECT_EQ(target({{"run", "site.test-1"}}).state, "new");
}

TEST(ShareSafe, MemberNames) {
  // Parts are judged whole: "a..b" passes because only a part that is exactly ".." is refused. A
  // colon counts as a drive only after a single leading letter, so "C:x" fails and "1:x" passes.
  const std::pair<const char*, bool> cases[] = {
      {"runs/a/crawl.sqlite", true},
      {"a", true},
      {".hidden/x", true},
      {"a..b", true},
      {"/a", false},
      {"a\\b", false},
      {"a//b", false},
      {"a/", false},
      {"a/./b", false},
      {"a/../b", false},
      {"..", false},
      {"C:x", false},
      {"c:/x", false},
      {"", false},
      {"1:x", true},
  };
  for (auto [name, want] : cases) EXPECT_EQ(safe(name), want) << name;
}

TEST_F(ShareRead, Look) {
  crawl("site.test-1", "https://www.Site.test/", "1000.0");
  // A crawl of hidden.test does exist in this folder, yet the preview below must call that
  // property new: a folder with a leading underscore does not count as a crawl.
  crawl("_hidden", "https://hidden.test/", "");
  fs::create_directories(runs_ / "nodb.test");
  put(runs_ / "loose.txt", "x");
  // The blanks and the capital in "  Shops " must not keep it from matching the incoming "shops",
  // and the entry without a name must not break the search.
  put(runs_ / "_projects.json", R"({"folders": [{"id": "f1", "name": "  Shops "}, {"id": "f2"}]})");
  const Json fields = {
      {"kind", "portfolio"},
      {"made_at", "2026-01-02T03:04:05+01:00"},
      {"crawls",
       {{{"run", "site.test-1"},
         {"host", "site.test"},
         {"start", "https://www.Site.test/"},
         {"started_at", 1000.2},
         {"bytes", 7},
         {"state", "old"}},
        {{"run", "b:c"}, {"start", "https://b.test/"}},
        {{"run", "b-c"}, {"start", "https://b.test/"}}}},
      {"properties",
       {{{"host", "site.test"},
         {"data", {"data/plans/site.test.json", "data/cwv/site.test.json", "data/gsc/site.test/a"}}},
        {{"host", "hidden.test"}},
        {{"host", "nodb.test"}, {"data", nullptr}}}},
      {"portfolio", {{"name", "shops"}, {"sites", {"site.test"}}}},
  };
  const fs::path f = base_ / "look.vekra";
  share(Json::array({manifest_member(fields)}), f);
  const Json v = look(f);
  // Compared as text, so the order of keys counts too. The entry's own "state": "old" is dropped
  // and the computed one follows "as". 1000.2 is 0.2 s from the local 1000.0, hence "here". b:c
  // takes b-c first, so the real b-c moves on to b-c-2, which shows that look keeps track of names
  // across entries.
  EXPECT_EQ(core::json::dumps(v["crawls"]),
            R"([{"run": "site.test-1", "host": "site.test", "start": "https://www.Site.test/", "started_at": 1000.2, )"
            R"("bytes": 7, "as": "site.test-1", "state": "here"}, )"
            R"({"run": "b:c", "start": "https://b.test/", "as": "b-c", "state": "renamed"}, )"
            R"({"run": "b-c", "start": "https://b.test/", "as": "b-c-2", "state": "renamed"}])");
  // The data figure is the length of the entry's list: 3 paths give 3, while a missing list and a
  // null both give 0. The folder nodb.test has no database, so its name alone does not make the
  // property known.
  EXPECT_EQ(core::json::dumps(v["properties"]),
            R"([{"host": "site.test", "new": false, "data": 3}, {"host": "hidden.test", "new": true, "data": 0}, )"
            R"({"host": "nodb.test", "new": true, "data": 0}])");
  EXPECT_EQ(core::json::dumps(v["portfolio"]), R"({"name": "shops", "sites": ["site.test"], "exists": true})");
  EXPECT_EQ(v["kind"], "portfolio");
  // Keys the manifest lacks are still in the answer, as null here and as an empty list for
  // left_out, so a caller can rely on the full set of keys.
  EXPECT_TRUE(v["made_with"].is_null());
  EXPECT_TRUE(v["bodies"].is_null());
  EXPECT_EQ(v["left_out"], Json::array());
  EXPECT_EQ(v["file_bytes"].get<uint64_t>(), fs::file_size(f));
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // A vector keeps the order of iteration, so this pins the order of the keys as well as their
  // presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "made_at", "made_with", "bodies", "crawls", "properties",
                                            "portfolio", "left_out", "file_bytes"}));

  // An empty portfolio object is none; a name without sites has an empty list.
  share(Json::array({manifest_member({{"portfolio", Json::object()}})}), f);
  EXPECT_TRUE(look(f)["portfolio"].is_null());
  share(Json::array({manifest_member({{"portfolio", {{"name", "New"}}}})}), f);
  EXPECT_EQ(core::json::dumps(look(f)["portfolio"]), R"({"name": "New", "sites": [], "exists": false})");
}

// The command's words for reading: look prints one JSON line, and a file
// that is no share file is refused with the sentence for the user.
TEST_F(ShareRead, LookCommand) {
  const fs::path text = base_ / "letter.vekra";
  put(text, "Dear colleague,\n");
  try {
    vekra_share::main({"look", text.string()});
    // Reached only when the letter was accepted; without it the test would pass although nothing
    // was refused.
    ADD_FAILURE() << "accepted";
  } catch (const core::ExitRequest& e) {
    // The sentence is written out and not taken from NOT_VEKRA, so a change to the wording the
    // user sees shows up here.
    EXPECT_EQ(e.message.value_or(""), "This is not a Vekra file.");
  }
  const fs::path f = base_ / "ok.vekra";
  share(Json::array({manifest_member({{"kind", "crawl"}})}), f);
  // Must exist before main runs, to collect what it prints. Parsing the whole captured text also
  // proves that nothing but the JSON was printed.
  vekra_test::OutCapture cap;
  EXPECT_EQ(vekra_share::main({"look", f.string()}), 0);
  EXPECT_EQ(Json::parse(cap.text())["kind"], "crawl");
  // The number of arguments is what is wrong in each: no file for look or install, and two files
  // for look. The paths "a" and "b" need not exist, as a usage error is expected and not a failure
  // to open them.
  for (const auto& args : std::vector<std::vector<std::string>>{{"look"}, {"install"}, {"look", "a", "b"}}) {
    EXPECT_THROW(vekra_share::main(args), core::UsageError) << args.size();
  }
}

}  // namespace
