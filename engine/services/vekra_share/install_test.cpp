// Installing share files: hostile members that must not reach the disk,
// installs that stop half-way, the filing of properties, and a round trip
// from one computer's folders to another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "share_test_tools.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "vekra_share/vekra_share.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace share_test;
using namespace vekra_share;

class ShareInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = vekra_test::fresh_dir("share-install");
    runs_ = base_ / "runs";
    data_ = base_ / "data";
    fs::create_directories(runs_);
    fs::create_directories(data_);
    set_folders({runs_, data_});
  }
  Json run(const fs::path& file) {
    InstallArgs a;
    a.file = file;
    a.say = [this](const std::string& l) { said_.push_back(l); };
    a.put = put_;
    return install(a);
  }
  // A crawl database as a member: a real SQLite file built by the fixture.
  std::string db_bytes(const std::string& start) {
    const fs::path dir = vekra_test::fresh_dir("share-db");
    vekra_test::CrawlFixture f(dir, start);
    f.finish();
    return *core::fs::try_read(dir / "crawl.sqlite");
  }
  std::vector<std::string> dot_entries() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(runs_))
      if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
    return out;
  }
  fs::path base_, runs_, data_;
  std::vector<std::string> said_;
  std::function<void(core::fs::File&, std::string_view)> put_;
};

// Member names and kinds that would write outside the crawls and data
// folders, or through a link, are passed over; the declared crawl and data
// file arrive.
TEST_F(ShareInstall, HostileMembersWriteNothingOutside) {
  const std::string outside = (base_ / "outside").string();
  fs::create_directories(outside);
  const std::string db = db_bytes("https://site.test/");
  // The crawl's bytes: the members that arrive (the database, "first",
  // "through the link" and "portable").
  const Json manifest = manifest_member(
      {{"crawls", {{{"run", "r1"}, {"start", "https://site.test/"}, {"bytes", db.size() + 5 + 16 + 8}}}},
       {"properties", {{{"host", "site.test"}, {"data", {"data/plans/site.test.json", "data/plans/../../x.json"}}}}}});
  const Json members = Json::array({
      manifest,
      {{"name", "runs/r1/crawl.sqlite"}, {"data", db}},
      {{"name", "runs/r1/../../x"}, {"data", "dotdot"}},
      {{"name", "../x"}, {"data", "dotdot"}},
      {{"name", outside + "/abs"}, {"data", "absolute"}},
      {{"name", "runs/r1/a\\..\\..\\y"}, {"data", "backslash"}},
      {{"name", "C:x"}, {"data", "drive"}},
      {{"name", "runs/r1/link"}, {"type", "sym"}, {"target", outside}},
      {{"name", "runs/r1/link/through"}, {"data", "through the link"}},
      {{"name", "runs/r1/hard"}, {"type", "link"}, {"target", outside + "/abs"}},
      {{"name", "runs/r1//double"}, {"data", "double"}},
      {{"name", "runs/r1/./dot"}, {"data", "dot"}},
      {{"name", "runs/r1/sub/"}, {"data", "trailing"}},
      {{"name", "runs/other/crawl.sqlite"}, {"data", db}},
      {{"name", "data/plans/evil.test.json"}, {"data", "undeclared host"}},
      {{"name", "data/plans/site.test/extra.json"}, {"data", "not in the list"}},
      {{"name", "data/secrets/site.test.json"}, {"data", "no such area"}},
      {{"name", "data/plans/site.test.json"}, {"data", "plan"}},
      {{"name", "runs/r1/ledger.json"}, {"data", "first"}},
      {{"name", "runs/r1/ledger.json"}, {"data", "second, a repeat"}},
      {{"name", "runs/r1/q?a:b"}, {"data", "portable"}},
  });
  const fs::path f = base_ / "hostile.vekra";
  share(members, f);
  const auto before = tree(base_);
  const Json r = run(f);
  EXPECT_EQ(r["added"], Json::parse(R"(["r1"])"));
  EXPECT_EQ(r["data_files"], 1);
  const auto after = tree(base_);
  // Nothing appeared or changed outside the crawls and data folders.
  std::vector<std::string> new_entries;
  for (const auto& [path, what] : after) {
    const bool inside = path == "runs" || path == "data" || path.starts_with("runs/") || path.starts_with("data/");
    if (!inside) {
      EXPECT_EQ(before.count(path) ? before.at(path) : "", what) << path;
    } else if (!before.count(path)) {
      // The data folder's lock files (".NAME.lock") are the engine's own,
      // made by the filing's locked writes.
      if (path.starts_with("data/.") && path.ends_with(".lock")) continue;
      new_entries.push_back(path);
    }
  }
  for (const auto& [path, what] : before) EXPECT_TRUE(after.count(path)) << path;
  EXPECT_EQ(new_entries,
            (std::vector<std::string>{"data/plans", "data/plans/site.test.json", "runs/r1", "runs/r1/crawl.sqlite",
                                      "runs/r1/ledger.json", "runs/r1/link", "runs/r1/link/through", "runs/r1/q-a-b"}));
  // The link member was passed over, so "link/through" is a plain file in a
  // plain folder of the crawl.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(runs_ / "r1/link")));
  EXPECT_EQ(*core::fs::try_read(runs_ / "r1/ledger.json"), "first");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(dot_entries().empty());
}

TEST_F(ShareInstall, TargetsAndSteps) {
  const std::string db = db_bytes("https://site.test/");
  // One crawl already here, two whose names meet in one portable form, one
  // without a database, and a crawl whose ".incoming-" folder a killed
  // install left behind.
  fs::create_directories(runs_ / "here-1");
  {
    vekra_test::CrawlFixture fx(runs_ / "here-1", "https://here.test/");
    fx.setting("started_at", "50.0");
    fx.finish();
  }
  put(runs_ / ".incoming-fresh/stale.txt", "from a killed install");
  const Json manifest = manifest_member(
      {{"bodies", false},
       {"crawls",
        {{{"run", "here-1"},
          {"host", "here.test"},
          {"start", "https://here.test/"},
          {"started_at", 50.5},
          {"bytes", 5}},
         {{"run", "a:b"},
          {"host", "site.test"},
          {"start", "https://site.test/"},
          {"bytes", std::to_string(db.size() + 5)}},
         {{"run", "a-b"}, {"host", "site.test"}, {"start", "https://site.test/"}, {"bytes", db.size() + 6}},
         {{"run", "nodb"}, {"bytes", 3}},
         {{"run", "fresh"}, {"bytes", db.size()}}}},
       {"properties", {{{"host", "site.test"}}, {{"host", "b.test"}}}}});
  const Json members = Json::array({
      manifest,
      {{"name", "runs/here-1/crawl.sqlite"}, {"data", "must not replace"}},
      {{"name", "runs/a:b/crawl.sqlite"}, {"data", db}},
      {{"name", "runs/a:b/which"}, {"data", "colon"}},
      {{"name", "runs/a-b/crawl.sqlite"}, {"data", db}},
      {{"name", "runs/a-b/which"}, {"data", "hyphen"}},
      {{"name", "runs/nodb/ledger.json"}, {"data", "{}"}},
      {{"name", "runs/nodb/sub/crawl.sqlite"}, {"data", db}},
      {{"name", "runs/fresh/crawl.sqlite"}, {"data", db}},
  });
  const fs::path f = base_ / "t.vekra";
  share(members, f);
  const auto here_before = tree(runs_ / "here-1");
  const Json r = run(f);
  EXPECT_EQ(core::json::dumps(r),
            R"({"added": ["a-b", "a-b-2", "fresh"], "here": ["here-1"], )"
            R"("renamed": [{"run": "a:b", "as": "a-b"}, {"run": "a-b", "as": "a-b-2"}], )"
            R"("properties": ["b.test", "site.test"], "portfolio": "", "data_files": 0, "skipped": [], )"
            R"("hosts": ["b.test", "here.test", "site.test"], "bodies": false})");
  EXPECT_EQ(*core::fs::try_read(runs_ / "a-b/which"), "colon");
  EXPECT_EQ(*core::fs::try_read(runs_ / "a-b-2/which"), "hyphen");
  EXPECT_FALSE(fs::exists(runs_ / "fresh/stale.txt"));
  EXPECT_FALSE(fs::exists(runs_ / "nodb"));
  EXPECT_EQ(tree(runs_ / "here-1"), here_before);
  EXPECT_TRUE(dot_entries().empty());
  ASSERT_GE(said_.size(), 3u);
  // The total: the stated bytes of the crawls not here yet.
  const std::string total = std::to_string(3 * db.size() + 5 + 6 + 3);
  EXPECT_EQ(said_.front(), "STEP 1/2 unpacking t.vekra (" + megabytes(fs::file_size(f)) + " MB, its crawls " +
                               megabytes(std::stoull(total)) + " MB unpacked)");
  EXPECT_EQ(said_[1], "@SHARE\t" + std::to_string(db.size()) + "\t" + total);  // the first crawl file's size
  EXPECT_EQ(said_[said_.size() - 2], "STEP 2/2 filing the crawls and the properties");
  EXPECT_EQ(said_.back(), "@SHARE\t" + total + "\t" + total);
  for (const auto& l : said_) {
    if (l.starts_with("@SHARE\t")) {
      EXPECT_LE(std::stoll(l.substr(7)), std::stoll(total)) << l;
    }
  }

  // A file with nothing but properties: total 1, no progress while unpacking.
  said_.clear();
  share(Json::array({manifest_member({{"properties", {{{"host", "site.test"}}}}})}), f);
  const Json p = run(f);
  EXPECT_EQ(p["added"], Json::array());
  EXPECT_TRUE(p["bodies"].is_null());
  EXPECT_EQ(said_, (std::vector<std::string>{"STEP 1/2 unpacking t.vekra (0.0 MB, its crawls 0.0 MB unpacked)",
                                             "STEP 2/2 filing the crawls and the properties", "@SHARE\t1\t1"}));
}

// A write that fails (a full drive) or a stream that ends inside its frame:
// nothing of this install's crawls stays, no ".part" of a data file stays,
// and the settings and the properties file are untouched.
TEST_F(ShareInstall, FailuresLeaveNothingHalfDone) {
  const std::string db = db_bytes("https://site.test/");
  put(runs_ / "_projects.json", R"({"folders": []})");
  put(data_ / "crawl-settings.json", R"({"version": 1, "properties": {}})");
  const Json manifest = manifest_member({{"crawls", {{{"run", "r1"}, {"start", "https://site.test/"}}}},
                                         {"properties",
                                          {{{"host", "site.test"},
                                            {"settings", {{"color", "#4C8DFF"}}},
                                            {"competitors", {"c.test"}},
                                            {"data", {"data/plans/site.test.json"}}}}},
                                         {"portfolio", {{"name", "P"}, {"sites", {"site.test"}}}}});
  const Json members = Json::array({manifest,
                                    {{"name", "runs/r1/crawl.sqlite"}, {"data", db}},
                                    {{"name", "data/plans/site.test.json"}, {"data", "plan"}},
                                    {{"name", "runs/r1/noise.bin"}, {"bytes", 3 << 20}}});
  const fs::path f = base_ / "f.vekra";
  share(members, f);
  const auto settings_before = *core::fs::try_read(data_ / "crawl-settings.json");
  const auto projects_before = *core::fs::try_read(runs_ / "_projects.json");

  struct Case {
    const char* name;
    std::function<void(core::fs::File&, std::string_view)> put;
    bool cut;
  } cases[] = {
      {"drive full on the data file",
       [](core::fs::File& fh, std::string_view b) {
         if (fh.path().string().ends_with(".part")) throw std::system_error(ENOSPC, std::generic_category(), "write");
         fh.write(b);
       },
       false},
      {"drive full in a crawl file",
       [](core::fs::File& fh, std::string_view b) {
         if (fh.path().filename() == "noise.bin") throw std::system_error(ENOSPC, std::generic_category(), "write");
         fh.write(b);
       },
       false},
      {"stream cut inside its frame", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_ / "plans");
    fs::path file = f;
    if (c.cut) {
      file = base_ / "cut.vekra";
      const auto whole = *core::fs::try_read(f);
      put(file, whole.substr(0, whole.size() - 200));
    }
    put_ = c.put;
    try {
      run(file);
      ADD_FAILURE() << "installed";
    } catch (const core::ExitRequest& e) {
      // A full drive is one sentence that says what to do.
      if (!c.cut) {
        EXPECT_EQ(e.message.value_or(""),
                  "The drive is full: free some room on it where the crawls are kept, then install the file again.");
      }
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.cut) << e.what();
    }
    EXPECT_TRUE(dot_entries().empty());
    EXPECT_FALSE(fs::exists(runs_ / "r1"));
    EXPECT_FALSE(fs::exists(data_ / "plans/site.test.json.part"));
    EXPECT_EQ(*core::fs::try_read(data_ / "crawl-settings.json"), settings_before);
    EXPECT_EQ(*core::fs::try_read(runs_ / "_projects.json"), projects_before);
  }
  // The same file installs once the drive has room.
  put_ = nullptr;
  const Json r = run(f);
  EXPECT_EQ(r["added"], Json::parse(R"(["r1"])"));
  EXPECT_EQ(r["data_files"], 1);
  EXPECT_EQ(fs::file_size(runs_ / "r1/noise.bin"), 3u << 20);
}

// A damaged share file is refused before anything takes its place: one
// byte flipped in a file `make` wrote, in incompressible data only the
// frame's checksum covers, sizes that no longer match the manifest, and a
// crawl database that fails SQLite's check in a file without a checksum.
// Each names what is wrong, says nothing was installed, and leaves the
// crawls and data folders as they were; the sound files install.
TEST_F(ShareInstall, DamagedFilesInstallNothing) {
  // A file made by make on another computer's folders.
  const fs::path A = base_ / "A";
  set_folders({A / "runs", A / "data"});
  {
    fs::create_directories(A / "runs/site.test-1");
    vekra_test::CrawlFixture fx(A / "runs/site.test-1", "https://site.test/");
    for (int i = 0; i < 200; ++i)
      fx.page({.url = "https://site.test/p" + std::to_string(i), .status = 200, .title = "Page " + std::to_string(i)});
    fx.finish();
    put(A / "runs/site.test-1/ledger.json", "{}");
  }
  put(A / "data/gsc/site.test/q.json", "45");
  MakeArgs m;
  m.out = base_ / "made.vekra";
  m.hosts = {"site.test"};
  m.say = [](const std::string&) {};
  make(m);
  set_folders({runs_, data_});
  const std::string made = *core::fs::try_read(m.out);

  const std::string db = db_bytes("https://site.test/");
  const auto crawl_file = [&](const std::string& db_member, Json bytes, bool checksum, const fs::path& out) {
    share(Json::array(
              {manifest_member({{"crawls", {{{"run", "r1"}, {"start", "https://site.test/"}, {"bytes", bytes}}}},
                                {"properties", {{{"host", "site.test"}, {"data", {"data/plans/site.test.json"}}}}}}),
               {{"name", "runs/r1/crawl.sqlite"}, {"data", db_member}},
               {{"name", "data/plans/site.test.json"}, {"data", "plan"}},
               {{"name", "runs/r1/noise.bin"}, {"noise", 1 << 20}}}),
          out, checksum);
  };
  const size_t whole = db.size() + (1u << 20);
  // A database with its second page's header overwritten: the archive
  // around it is whole.
  std::string broken_db = db;
  ASSERT_GT(broken_db.size(), 8192u);
  std::fill(broken_db.begin() + 4096, broken_db.begin() + 4096 + 12, '\xFF');

  const auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  const fs::path noisy = base_ / "noisy.vekra";
  crawl_file(db, whole, true, noisy);
  const std::string noisy_bytes = *core::fs::try_read(noisy);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    std::string says;  // what the refusal names
  } cases[] = {
      {"one byte flipped in the middle of a file make wrote",
       [&](const fs::path& f) { put(f, flipped(made, made.size() / 2)); }, ""},
      {"one byte flipped inside stored noise",
       [&](const fs::path& f) { put(f, flipped(noisy_bytes, noisy_bytes.size() / 2)); },
       "its content does not match the checksum it was written with"},
      {"sizes that no longer match the manifest", [&](const fs::path& f) { crawl_file(db, whole + 1, true, f); },
       "the crawl r1 holds " + core::text::group_thousands(static_cast<int64_t>(whole)) +
           " bytes where its manifest says " + core::text::group_thousands(static_cast<int64_t>(whole + 1))},
      {"a damaged database in a file without a checksum",
       [&](const fs::path& f) { crawl_file(broken_db, whole, false, f); },
       "the database of the crawl r1 fails SQLite's check: "},
  };
  const auto before = tree(base_ / "runs");
  const auto data_before = tree(data_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = base_ / "damaged.vekra";
    c.write(f);
    try {
      run(f);
      ADD_FAILURE() << "installed";
    } catch (const core::ExitRequest& e) {
      const std::string msg = e.what();
      EXPECT_TRUE(msg.starts_with("This Vekra file is damaged (" + c.says)) << msg;
      EXPECT_TRUE(msg.ends_with("): nothing was installed. Copy it again from where it came.")) << msg;
    }
    EXPECT_EQ(tree(base_ / "runs"), before);
    EXPECT_EQ(tree(data_), data_before);
  }

  // The sound files install: the one make wrote, and one without a
  // checksum (as older writers made them).
  EXPECT_EQ(run(m.out)["added"], Json::parse(R"(["site.test-1"])"));
  const fs::path old_form = base_ / "old.vekra";
  crawl_file(db, whole, false, old_form);
  const Json r = run(old_form);
  EXPECT_EQ(r["added"], Json::parse(R"(["r1"])"));
  EXPECT_EQ(r["data_files"], 1);
  EXPECT_EQ(fs::file_size(runs_ / "r1/noise.bin"), 1u << 20);
  // The frame make writes carries the checksum flag (bit 2 of its
  // descriptor, the byte after the magic).
  EXPECT_NE(static_cast<unsigned char>(made[4]) & 0x04, 0);
}

// Colours and codes into the crawl settings, competitor lists and the
// portfolio into the properties file; every local value wins.
TEST_F(ShareInstall, FilingProperties) {
  put(data_ / "crawl-settings.json", R"({"version": 1, "properties": {"kept.test": {"color": "#9C90FF"}}})");
  std::vector<Json> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(i == 0 ? Json("   ") : Json("C" + std::to_string(i) + ".Test"));
  put(runs_ / "_projects.json",
      R"({"folders": [{"id": "f00000001", "name": " My Shops ", "color": "#000000", "sites": ["www.old.test"]}],
          "competitors": {"kept.test": ["mine.test"], "empty.test": []},
          "competitors2": {"obj.test": {"secondary": ["s.test"], "off": []}},
          "order": ["x"]})");
  const Json props = {
      {"new.test",
       {{"host", "new.test"},
        {"settings", {{"color", "#4C8DFF"}, {"code", "NT"}, {"rps", 9}}},
        {"competitors", forty},
        {"competitors2", {"two.test"}}}},
      {"kept.test",
       {{"host", "kept.test"},
        {"settings", {{"color", "#2BB5B5"}, {"code", "bad code"}}},
        {"competitors", {"x.test"}}}},
      {"empty.test", {{"host", "empty.test"}, {"settings", {{"rps", 3}}}, {"competitors", {std::string(300, 'a')}}}},
      {"obj.test",
       {{"host", "obj.test"}, {"competitors2", {{"secondary", {"no.test"}}, {"off", {"OFF.test", "off.test", ""}}}}}},
  };
  const Json portfolio = {
      {"name", "  my shops  "}, {"color", "#FFFFFF"}, {"sites", {"WWW.New.test", "old.test", "one"}}};
  const Filing r = file_properties(props, portfolio);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"kept.test code"}));
  EXPECT_EQ(r.portfolio, "my shops");

  const Json s = Json::parse(*core::fs::try_read(data_ / "crawl-settings.json"));
  EXPECT_EQ(core::json::dumps(s["properties"]),
            R"({"kept.test": {"color": "#9C90FF"}, "new.test": {"color": "#4C8DFF", "code": "NT"}})");

  const Json P = Json::parse(*core::fs::try_read(runs_ / "_projects.json"));
  const Json& c = P["competitors"];
  EXPECT_EQ(c["kept.test"], Json::parse(R"(["mine.test"])"));
  ASSERT_EQ(c["new.test"].size(), 30u);
  EXPECT_EQ(c["new.test"][0], "c1.test");
  EXPECT_EQ(c["new.test"][29], "c30.test");
  EXPECT_EQ(c["empty.test"], Json::array({std::string(253, 'a')}));
  EXPECT_EQ(P["competitors2"]["new.test"], Json::parse(R"(["two.test"])"));
  EXPECT_EQ(core::json::dumps(P["competitors2"]["obj.test"]), R"({"secondary": ["s.test"], "off": ["off.test"]})");
  EXPECT_EQ(P["folders"].size(), 1u);
  EXPECT_EQ(core::json::dumps(P["folders"][0]),
            R"({"id": "f00000001", "name": " My Shops ", "color": "#000000", "sites": ["www.old.test", "new.test"]})");
  EXPECT_EQ(P["order"], Json::parse(R"(["x"])"));

  // A second filing of the same adds nothing and writes nothing.
  const auto mtime = fs::last_write_time(data_ / "crawl-settings.json");
  const Filing again = file_properties(props, Json(nullptr));
  EXPECT_EQ(again.notes, (std::vector<std::string>{"kept.test code"}));
  EXPECT_EQ(fs::last_write_time(data_ / "crawl-settings.json"), mtime);
}

TEST_F(ShareInstall, NewPortfolioFolders) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  struct Case {
    const char* name;
    Json portfolio;
    const char* taken;  // the portfolio name, "" for none
    bool has_color, has_logo;
  } cases[] = {
      {"colour in capitals and a PNG logo",
       {{"name", "Shops"}, {"color", "#ABCDEF"}, {"logo", png}},
       "Shops",
       true,
       true},
      {"five digits and an SVG",
       {{"name", "Two"}, {"color", "#ABCDE"}, {"logo", "data:image/svg+xml;base64,PHN2Zz4="}},
       "Two",
       false,
       false},
      {"a colour name and a logo with a line break",
       {{"name", "Three"}, {"color", "red"}, {"logo", png + "\n"}},
       "Three",
       false,
       false},
      {"a logo too long", {{"name", "Four"}, {"logo", png + std::string(300000, 'A')}}, "Four", false, false},
      {"a name of blanks", {{"name", "   "}, {"sites", {"a.test"}}}, "", false, false},
      {"a name of 150", {{"name", std::string(150, 'n')}}, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(runs_ / "_projects.json");
    const Filing r = file_properties(Json::object(), c.portfolio);
    const std::string want = c.taken ? c.taken : std::string(120, 'n');
    EXPECT_EQ(r.portfolio, want);
    if (want.empty()) {
      EXPECT_FALSE(fs::exists(runs_ / "_projects.json"));  // nothing to add: no file made
      continue;
    }
    const Json f = Json::parse(*core::fs::try_read(runs_ / "_projects.json"))["folders"][0];
    EXPECT_TRUE(std::regex_match(f["id"].get<std::string>(), std::regex("f[0-9a-f]{8}"))) << f["id"];
    EXPECT_EQ(f["name"], want);
    EXPECT_EQ(f.contains("color"), c.has_color);
    EXPECT_EQ(f.contains("logo"), c.has_logo);
  }
}

// A file make wrote, then edited: its crawl database given SQL of its own
// (a view over an endless query in place of a table, a trigger on a table
// the program writes, a view that takes the writes of a table) or a table
// of another form, and packed again with a checksum and manifest sizes that
// match. Install refuses it whole and names what it found; the same file
// packed again unedited installs.
TEST_F(ShareInstall, ACrawlDatabaseEditedAfterMakeIsRefusedWhole) {
  const fs::path A = base_ / "A";
  set_folders({A / "runs", A / "data"});
  {
    fs::create_directories(A / "runs/site.test-1");
    vekra_test::CrawlFixture fx(A / "runs/site.test-1", "https://site.test/");
    fx.page({.url = "https://site.test/", .status = 200, .title = "Home"});
    fx.check_run({.check_id = "IN-001", .judged = 1});
    fx.ticket({.check_id = "IN-001", .template_name = "all"});
    fx.finish();
    put(A / "runs/site.test-1/ledger.json", R"({"start": "https://site.test/"})");
  }
  MakeArgs m;
  m.out = base_ / "made.vekra";
  m.hosts = {"site.test"};
  m.say = [](const std::string&) {};
  make(m);
  set_folders({runs_, data_});

  // The made file's members, in its order, as make_tar.py takes them.
  Json made = Json::array();
  {
    Members r(m.out);
    std::string buf(1 << 16, '\0');
    while (auto e = r.next()) {
      std::string data;
      for (size_t n; (n = r.read(buf.data(), buf.size())) > 0;) data.append(buf.data(), n);
      if (e->regular) made.push_back({{"name", e->name}, {"data", data}});
      else made.push_back({{"name", e->name}, {"type", "dir"}});
    }
  }
  ASSERT_EQ(made[0]["name"], "vekra-share.json");
  const std::string db_member = "runs/site.test-1/crawl.sqlite";
  // The made file with its crawl database edited by `sql`, the manifest's
  // size of the crawl set to the bytes its members now hold.
  const auto edited = [&](const std::string& sql, const fs::path& out) {
    Json members = made;
    int64_t crawl_bytes = 0;
    for (auto& member : members) {
      const std::string name = member["name"].get<std::string>();
      if (name == db_member && !sql.empty()) {
        const fs::path db = vekra_test::fresh_dir("share-edit") / "crawl.sqlite";
        put(db, member["data"].get<std::string>());
        core::sqlite::open_rw(db.string()).exec(sql);
        member["data"] = *core::fs::try_read(db);
      }
      if (name.starts_with("runs/site.test-1/") && member.contains("data"))
        crawl_bytes += static_cast<int64_t>(member["data"].get_ref<const std::string&>().size());
    }
    Json manifest = Json::parse(members[0]["data"].get<std::string>());
    manifest["crawls"][0]["bytes"] = crawl_bytes;
    members[0]["data"] = core::json::dumps_indent(manifest, 1, false);
    share(members, out);
  };

  const std::string endless = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) ";
  struct Case {
    std::string sql;
    std::string found;
  } cases[] = {
      {"DROP TABLE settings; CREATE VIEW settings(key, value) AS " + endless + "SELECT 'k' || n, n FROM c",
       R"(a view named "settings")"},
      {"ALTER TABLE responses RENAME TO r0; CREATE VIEW responses AS " + endless + "SELECT r0.* FROM r0, c",
       R"(a table named "r0")"},
      {"CREATE TRIGGER planted AFTER INSERT ON checks_run BEGIN DELETE FROM tickets; END",
       R"(a trigger named "planted" on "checks_run")"},
      {"CREATE TRIGGER planted BEFORE UPDATE ON tickets BEGIN SELECT RAISE(IGNORE); END",
       R"(a trigger named "planted" on "tickets")"},
      {"DROP TABLE tickets; CREATE TABLE kept(key TEXT); CREATE VIEW tickets AS SELECT * FROM kept; "
       "CREATE TRIGGER takes INSTEAD OF INSERT ON tickets BEGIN INSERT INTO kept VALUES(NEW.key); END",
       R"(a table named "kept")"},
      {"DROP TABLE tickets; CREATE VIEW tickets AS SELECT 1 AS key", R"(a view named "tickets")"},
      {"DROP TABLE settings; CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT CHECK "
       "(load_extension('/nonexistent/evil') IS NULL))",
       R"(the table "settings" in a form Vekra never wrote)"},
  };
  const auto before = tree(runs_);
  const auto data_before = tree(data_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const fs::path f = base_ / "edited.vekra";
    edited(c.sql, f);
    try {
      run(f);
      ADD_FAILURE() << "installed";
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(std::string(e.what()),
                "This Vekra file carries a crawl database that Vekra did not make (the crawl site.test-1 holds " +
                    c.found + "): nothing was installed; ask whoever sent it to share the crawl again from Vekra.");
    }
    EXPECT_EQ(tree(runs_), before);
    EXPECT_EQ(tree(data_), data_before);
  }

  const fs::path again = base_ / "again.vekra";
  edited("", again);
  EXPECT_EQ(run(again)["added"], Json::parse(R"(["site.test-1"])"));
}

// The user's own files are never lost: an unreadable properties file stays
// byte for byte with a note, and a settings file that will not save is a
// note while the rest is filed.
TEST_F(ShareInstall, FilingKeepsTheUsersFiles) {
  const std::string broken = "{\"folders\": [{\"id\": \"f1\", \"name\": \"Mine\"";
  put(runs_ / "_projects.json", broken);
  const Json props = {{"a.test", {{"host", "a.test"}, {"competitors", {"b.test"}}}}};
  Filing r = file_properties(props, {{"name", "P"}});
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_TRUE(r.notes[0].starts_with("_projects.json: it is not valid JSON")) << r.notes[0];
  EXPECT_EQ(r.portfolio, "");
  EXPECT_EQ(*core::fs::try_read(runs_ / "_projects.json"), broken);

  // Local settings that already fail validation cannot be saved: the colour
  // is a note, and the competitors still arrive.
  fs::remove(runs_ / "_projects.json");
  const std::string settings = R"({"version": 1, "properties": {"z.test": {"code": "x"}}})";
  put(data_ / "crawl-settings.json", settings);
  const Json coloured = {
      {"a.test", {{"host", "a.test"}, {"settings", {{"color", "#4C8DFF"}}}, {"competitors", {"b.test"}}}}};
  r = file_properties(coloured, Json(nullptr));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_TRUE(r.notes[0].starts_with("settings: ")) << r.notes[0];
  EXPECT_EQ(*core::fs::try_read(data_ / "crawl-settings.json"), settings);
  EXPECT_EQ(Json::parse(*core::fs::try_read(runs_ / "_projects.json"))["competitors"]["a.test"],
            Json::parse(R"(["b.test"])"));
}

// make on one computer's folders, look and install on another's: every
// crawl dumps the same, the data files are equal, the properties arrive, and
// a second install finds everything here and changes nothing.
TEST_F(ShareInstall, RoundTrip) {
  for (const char* pair : {"plain", "c#d e?f"}) {
    SCOPED_TRACE(pair);
    const fs::path A = base_ / pair / "A", B = base_ / pair / "B";
    const Folders a{A / "runs", A / "data"}, b{B / "runs", B / "data"};
    set_folders(a);
    for (auto [name, start] :
         {std::pair{"site.test-1", "https://site.test/"}, {"site.test-2", "https://site.test/x"}}) {
      fs::create_directories(a.runs / name);
      vekra_test::CrawlFixture fx(a.runs / name, start);
      fx.setting("started_at", name[10] == '1' ? "1000.25" : "2000.5");
      fx.page({.url = std::string(start) + "p", .status = 200});
      fx.finish();
      put(a.runs / name / "ledger.json", "{}");
      put(a.runs / name / "bodies.zst", std::string(2000, 'b'));
    }
    put(a.runs / "_projects.json",
        R"({"folders": [{"id": "p1", "name": "Shöps", "color": "#112233", "sites": ["site.test"]}],
            "competitors": {"site.test": ["rival.test"]},
            "competitors2": {"site.test": {"secondary": ["s.test"], "off": ["o.test"]}}})");
    put(a.data / "crawl-settings.json",
        R"({"version": 1, "properties": {"site.test": {"code": "ST", "color": "#2BB5B5"}}})");
    put(a.data / "gsc/site.test/q.json", "45");
    put(a.data / "cwv/site.test.json", "[1, 2]");

    MakeArgs m;
    m.out = base_ / pair / "shop.vekra";
    m.portfolio = "p1";
    m.say = [](const std::string&) {};
    make(m);

    set_folders(b);
    const Json preview = look(m.out);
    EXPECT_EQ(preview["crawls"][0]["state"], "new");
    EXPECT_EQ(preview["properties"][0]["new"], true);
    EXPECT_EQ(preview["portfolio"]["exists"], false);
    const Json r = run(m.out);
    EXPECT_EQ(r["added"], Json::parse(R"(["site.test-1", "site.test-2"])"));
    EXPECT_EQ(r["portfolio"], "Shöps");
    EXPECT_EQ(r["data_files"], 2);
    for (const char* name : {"site.test-1", "site.test-2"}) {
      const auto dump = [&](const fs::path& runs) {
        return sh("sqlite3 " + q(runs / name / "crawl.sqlite") + " .dump").first;
      };
      EXPECT_EQ(dump(b.runs), dump(a.runs)) << name;
      EXPECT_EQ(*core::fs::try_read(b.runs / name / "bodies.zst"), *core::fs::try_read(a.runs / name / "bodies.zst"));
    }
    // Every carried file of each crawl arrived with its bytes; the database,
    // a copy made online, is compared by its dump above.
    for (const char* name : {"site.test-1", "site.test-2"}) {
      std::vector<std::string> sent, got;
      for (const auto& p : files_of(a.runs / name)) sent.push_back(p.lexically_relative(a.runs / name).string());
      for (const auto& p : files_of(b.runs / name)) got.push_back(p.lexically_relative(b.runs / name).string());
      EXPECT_EQ(got, sent) << name;
      for (const auto& rel : sent) {
        if (rel != "crawl.sqlite") {
          EXPECT_EQ(core::fs::try_read(b.runs / name / rel), core::fs::try_read(a.runs / name / rel)) << rel;
        }
      }
    }
    for (const char* d : {"gsc/site.test/q.json", "cwv/site.test.json"})
      EXPECT_EQ(*core::fs::try_read(b.data / d), *core::fs::try_read(a.data / d)) << d;
    const Json s = Json::parse(*core::fs::try_read(b.data / "crawl-settings.json"));
    EXPECT_EQ(core::json::dumps(s["properties"]), R"({"site.test": {"code": "ST", "color": "#2BB5B5"}})");
    const Json P = Json::parse(*core::fs::try_read(b.runs / "_projects.json"));
    EXPECT_EQ(P["competitors"]["site.test"], Json::parse(R"(["rival.test"])"));
    EXPECT_EQ(core::json::dumps(P["competitors2"]["site.test"]), R"({"secondary": ["s.test"], "off": ["o.test"]})");
    EXPECT_EQ(P["folders"][0]["name"], "Shöps");
    EXPECT_EQ(P["folders"][0]["color"], "#112233");
    EXPECT_EQ(P["folders"][0]["sites"], Json::parse(R"(["site.test"])"));

    const auto before = tree(B);
    const Json again = run(m.out);
    EXPECT_EQ(again["here"], Json::parse(R"(["site.test-1", "site.test-2"])"));
    EXPECT_EQ(again["added"], Json::array());
    EXPECT_EQ(again["data_files"], 0);
    EXPECT_EQ(tree(B), before);
    EXPECT_EQ(look(m.out)["portfolio"]["exists"], true);
  }
}

// The engine program as a user runs it: a text file is refused with the
// sentence alone on standard error, a share file installs into the folders
// the environment names.
TEST_F(ShareInstall, EngineProgram) {
  const fs::path letter = base_ / "letter.vekra";
  put(letter, "Dear colleague,\n");
  const fs::path f = base_ / "p.vekra";
  share(Json::array({manifest_member({{"properties", {{{"host", "site.test"}, {"competitors", {"rival.test"}}}}}})}),
        f);
  const auto engine = [&](const std::vector<std::string>& args) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_share"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["VEKRA_RUNS"] = (base_ / "B/runs").string();
    o.env["VEKRA_DATA"] = (base_ / "B/data").string();
    o.timeout = 120;
    return core::process::run(o);
  };
  const auto refused = engine({"look", letter.string()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "This is not a Vekra file.\n");
  EXPECT_EQ(refused.out, "");
  const auto done = engine({"install", f.string()});
  ASSERT_EQ(done.code, 0) << done.err;
  const auto ls = lines(done.out);
  ASSERT_FALSE(ls.empty());
  ASSERT_TRUE(ls.back().starts_with("RESULT ")) << done.out;
  EXPECT_EQ(Json::parse(*core::fs::try_read(base_ / "B/runs/_projects.json"))["competitors"]["site.test"],
            Json::parse(R"(["rival.test"])"));
  EXPECT_EQ(engine({"install"}).code, 2);
}

// A file that unpacks past UNPACK_RATIO times its size (and UNPACK_FLOOR) is
// refused in a sentence, whether its manifest says so or its members hold
// more than it says, and nothing of it stays; one within its bound installs.
TEST_F(ShareInstall, AFileThatUnpacksPastItsBoundIsRefused) {
  const std::string db = db_bytes("https://site.test/");
  const uint64_t filler = UNPACK_FLOOR + (1 << 20);  // compresses to a few kilobytes
  struct Case {
    const char* name;
    uint64_t stated, held;
    bool refused;
  };
  const Case cases[] = {
      {"the manifest states it", db.size() + filler, filler, true},
      {"the members hold more than the manifest states", db.size() + 10, filler, true},
      {"within the bound", db.size() + (1 << 20), 1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    said_.clear();
    fs::remove_all(runs_ / "r1");
    const fs::path f = base_ / "filled.vekra";
    share(Json::array(
              {manifest_member({{"crawls", {{{"run", "r1"}, {"start", "https://site.test/"}, {"bytes", c.stated}}}}}),
               {{"name", "runs/r1/crawl.sqlite"}, {"data", db}},
               {{"name", "runs/r1/ledger.json"}, {"bytes", c.held}}}),
          f);
    ASSERT_LT(fs::file_size(f) * UNPACK_RATIO, UNPACK_FLOOR);
    if (!c.refused) {
      EXPECT_EQ(run(f)["added"], Json::parse(R"(["r1"])"));
      continue;
    }
    try {
      run(f);
      ADD_FAILURE() << "installed";
    } catch (const core::ExitRequest& e) {
      const std::string m = e.what();
      EXPECT_TRUE(m.starts_with("This Vekra file ")) << m;
      EXPECT_NE(m.find("more than the " + megabytes(UNPACK_FLOOR) + " MB a share file of "), std::string::npos) << m;
      EXPECT_NE(m.find("nothing was installed"), std::string::npos) << m;
    }
    EXPECT_FALSE(fs::exists(runs_ / "r1"));
    EXPECT_TRUE(dot_entries().empty());
  }
  EXPECT_EQ(unpack_bound(0), UNPACK_FLOOR);
  EXPECT_EQ(unpack_bound(UNPACK_FLOOR), UNPACK_FLOOR * UNPACK_RATIO);
  EXPECT_EQ(unpack_bound(UINT64_MAX / 2), UINT64_MAX);
}

// The command word install prints its progress lines and the result last.
TEST_F(ShareInstall, InstallCommand) {
  const fs::path f = base_ / "c.vekra";
  share(Json::array({manifest_member({{"properties", {{{"host", "site.test"}}}}})}), f);
  vekra_test::OutCapture cap;
  EXPECT_EQ(vekra_share::main({"install", f.string()}), 0);
  const auto ls = lines(cap.text());
  ASSERT_EQ(ls.size(), 4u);
  EXPECT_EQ(ls[0], "STEP 1/2 unpacking c.vekra (0.0 MB, its crawls 0.0 MB unpacked)");
  EXPECT_EQ(ls[2], "@SHARE\t1\t1");
  ASSERT_TRUE(ls[3].starts_with("RESULT "));
  EXPECT_EQ(Json::parse(ls[3].substr(7))["properties"], Json::parse(R"(["site.test"])"));
}

}  // namespace
