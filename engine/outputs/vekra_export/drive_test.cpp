// Uploads into the Drive stand-in (tests/fakes), which keeps files and
// folders, so a search finds what an earlier request made, and answers
// errors when told.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/text.h"
#include "tests/fakes/drive.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;
using vekra_test::fakes::DriveFault;
using vekra_test::fakes::DriveItem;

class Drive : public ::testing::Test {
 protected:
  void SetUp() override {
    s.api = d.base();
    s.web = "https://drive.web.test";
    // Reads the member at the time of the call, so a test may change the accounts after SetUp().
    s.store = [this] { return store; };
    // The token carries the email, which lets a test see in the Authorization header which account
    // was used.
    s.token = [](const std::string& e) { return std::optional<std::string>("tok-" + e); };
    // Recording the waits keeps the tests fast and makes the retry schedule something to compare.
    s.sleep = [this](double w) { sleeps.push_back(w); };
    s.prepare = [this](core::http::Request& r) {
      d.prepare(r);
      r.read_timeout = 30;
    };
  }
  // Passes no token, so these uploads go through the accounts record and the token service.
  Json upload(const Json& sends) { return drive_upload(sends, "a@example.test", s); }
  // Makes the parent folders first, so that names such as "pack/sub/c.txt" work.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    core::fs::write_atomic(p, bytes);
    return p;
  }
  DriveItem find(const std::string& name, bool folder = false) { return d.find(name, folder); }

  vekra_test::fakes::Drive d;
  DriveServices s;
  // Only this account is signed in; another email must be refused unless a token is given.
  Json store = {{"accounts", {{"a@example.test", Json::object()}}}};
  std::vector<double> sleeps;
  // GoogleTest builds a new fixture for each test, so each one asks for its folder afresh.
  fs::path dir = vekra_test::fresh_dir("drive-files");
  const std::string home = "Google Drive (a@example.test) \xE2\x80\xBA Vekra exports";
};

TEST_F(Drive, FilesLandInTheExportFolderAndSameNamesAreReplaced) {
  // The closing "end" after 300000 equal bytes would show a cut or shortened upload. The file name
  // has a quote and a backslash, so the later search finds the file only if q() escapes both.
  const std::string bytes = std::string(300000, 'x') + "end";
  const fs::path f = file("O'Brien \\ one.csv", bytes);
  Json r = upload(Json::array({{{"name", "O'Brien \\ one.csv"}, {"path", f.string()}}}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["remote"], home + " \xE2\x80\xBA O'Brien \\ one.csv");
  const DriveItem top = find("Vekra exports", true);
  ASSERT_FALSE(top.id.empty());
  EXPECT_EQ(top.parent, "root");
  const DriveItem put = find("O'Brien \\ one.csv");
  ASSERT_FALSE(put.id.empty());
  EXPECT_EQ(put.parent, top.id);
  EXPECT_EQ(put.content, bytes);  // the PUT carried the file's bytes
  EXPECT_EQ(r[0]["url"], "https://docs.test/put/" + put.id);

  // Again: the folder is found, the file is patched in place.
  const size_t before = d.items().size();
  // The answer to the finished upload now lacks a link, so the result has to fall back on the one
  // from the search.
  d.with_link(false);
  core::fs::write_atomic(f, "new");
  r = upload(Json::array({{{"name", "O'Brien \\ one.csv"}, {"path", f.string()}}}));
  // The same number of items proves that neither a second folder nor a second file was made.
  EXPECT_EQ(d.items().size(), before);
  EXPECT_EQ(find("O'Brien \\ one.csv").content, "new");
  EXPECT_EQ(r[0]["url"], "https://docs.test/" + put.id);  // the old file's link
  // The checks inside the loop run only for a PATCH, so the flag proves that there was one.
  bool patched = false;
  for (const auto& q : d.requests())
    if (q.method == "PATCH") {
      patched = true;
      EXPECT_EQ(q.body, "{}");
      // The length announced is that of the new content, "new", which is 3 bytes.
      EXPECT_EQ(q.headers.get("X-Upload-Content-Length"), "3");
      EXPECT_EQ(q.headers.get("Authorization"), "Bearer tok-a@example.test");
    }
  EXPECT_TRUE(patched);

  // A trashed file of the name is not matched: a new file is made.
  d.edit([](std::vector<DriveItem>& items) {
    for (auto& it : items)
      if (it.name == "O'Brien \\ one.csv") it.trashed = true;
  });
  d.with_link(true);
  upload(Json::array({{{"name", "O'Brien \\ one.csv"}, {"path", f.string()}}}));
  // One more item, not two: the trashed file is passed over, while the export folder is found
  // again.
  EXPECT_EQ(d.items().size(), before + 1);
}

// Covers nesting, an empty folder, and the dot rule, which holds inside a folder but not for a
// file asked for by name.
TEST_F(Drive, FoldersAreSentWholeWithoutDotNames) {
  file("pack/b.txt", "b");
  file("pack/A.txt", "a");
  file("pack/.hidden", "h");
  file("pack/sub/c.txt", "c");
  fs::create_directories(dir / "empty");
  const fs::path dot = file(".dot.csv", "d");
  const Json r = upload(Json::array({{{"name", "pack"}, {"path", (dir / "pack").string()}},
                                     {{"name", "empty"}, {"path", (dir / "empty").string()}},
                                     {{"name", ".dot.csv"}, {"path", dot.string()}}}));
  std::vector<std::string> remotes;
  for (const auto& e : r) remotes.push_back(e["remote"]);
  const std::string sep = " \xE2\x80\xBA ";
  // The contents come first, in byte order, and then the folder itself. "sub" has no record of its
  // own; it shows only in the path of c.txt.
  EXPECT_EQ(remotes, (std::vector<std::string>{home + sep + "pack" + sep + "A.txt", home + sep + "pack" + sep + "b.txt",
                                               home + sep + "pack" + sep + "sub" + sep + "c.txt", home + sep + "pack",
                                               home + sep + "empty", home + sep + ".dot.csv"}));
  EXPECT_EQ(r[3]["folder"], true);
  EXPECT_EQ(r[3]["url"], "https://drive.web.test/drive/folders/" + find("pack", true).id);
  EXPECT_EQ(r[4]["folder"], true);
  EXPECT_TRUE(find(".hidden").id.empty());
  EXPECT_TRUE(upload(Json::array()).empty());
}

// A request gets three attempts, with waits of 2 and 6 between them. Two failures therefore still
// succeed, while a third ends in a Stop without another wait.
TEST_F(Drive, RetriesAndStops) {
  const fs::path f = file("a.csv", "a");
  const Json sends = Json::array({{{"name", "a.csv"}, {"path", f.string()}}});
  // Both answers use status 403, and only the reason in the body differs: a rate limit is tried
  // again, a plain refusal is not.
  const std::string rate = R"({"error": {"errors": [{"reason": "rateLimitExceeded"}], "message": "slow"}})";
  const std::string plain403 = R"({"error": {"errors": [{"reason": "forbidden"}], "message": "Nope here"}})";
  struct Case {
    const char* name;
    std::vector<DriveFault> fails;
    std::vector<double> sleeps;
    bool ok;
  } cases[] = {
      {"503 then success", {{503, "{}"}}, {2}, true},
      {"503 503 then success", {{503, "{}"}, {503, "{}"}}, {2, 6}, true},
      {"503 three times", {{503, "{}"}, {503, "{}"}, {503, "{}"}}, {2, 6}, false},
      {"403 rate limit is retried", {{403, rate}}, {2}, true},
      {"403 other is not", {{403, plain403}}, {}, false},
      {"400 is not", {{400, "{}"}}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case compares only its own waits, so those of the case before must go.
    sleeps.clear();
    d.fail("", c.fails);
    if (c.ok) {
      EXPECT_EQ(upload(sends).size(), 1u);
    } else {
      EXPECT_THROW(upload(sends), Stop);
    }
    EXPECT_EQ(sleeps, c.sleeps);
  }
  d.fail("", {{400, "{}"}});
  try {
    upload(sends);
  } catch (const Stop& e) {
    EXPECT_EQ(std::string(e.what()), "Google Drive returned status code 400 for a@example.test.");
  }
}

TEST_F(Drive, SignInAndStartFailures) {
  const fs::path f = file("a.csv", "a");
  const Json sends = Json::array({{{"name", "a.csv"}, {"path", f.string()}}});
  // Gives the message of a Stop, or "no stop" when the call returns. An exception of another type
  // passes through and fails the test.
  auto stop_of = [&](const std::function<void()>& fn) -> std::string {
    try {
      fn();
    } catch (const Stop& e) {
      return e.what();
    }
    return "no stop";
  };
  EXPECT_EQ(
      stop_of([&] { drive_upload(sends, "b@example.test", s); }),
      "b@example.test is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account.");
  // The refusal must come before any request reaches Drive.
  EXPECT_TRUE(d.requests().empty());
  // Imitates a refused refresh; the kind "TokenError" is what leads to the message about the ended
  // sign-in.
  s.token = [](const std::string&) -> std::optional<std::string> {
    throw core::Error("TokenError", "400 invalid_grant");
  };
  EXPECT_EQ(stop_of([&] { upload(sends); }),
            "Google ended the sign-in of a@example.test. In Settings, Connections, Sign in with Google again with that "
            "account.");
  // An empty token is treated like none at all.
  s.token = [](const std::string&) { return std::optional<std::string>(""); };
  EXPECT_EQ(stop_of([&] { upload(sends); }), "Connect Google in Settings, Connections first.");
  // A given token reads no accounts record.
  s.store = [] { return Json::object(); };
  // Header names ignore case in HTTP, so "location" must serve as well as "Location".
  d.lowercase_location(true);
  EXPECT_EQ(drive_upload(sends, "x@example.test", s, std::string("t")).size(), 1u);
  d.no_location(true);
  EXPECT_EQ(stop_of([&] { drive_upload(sends, "x@example.test", s, std::string("t")); }),
            "Google Drive did not start the upload of a.csv.");
  // Nothing listening: at once, without waits.
  s.api = "https://drive.test:1";
  sleeps.clear();
  EXPECT_EQ(stop_of([&] { drive_upload(sends, "x@example.test", s, std::string("t")); }),
            "Google Drive is not reachable: check the internet connection, then try again.");
  // A connection that cannot be made is not retried, unlike a 503 answer.
  EXPECT_TRUE(sleeps.empty());
}

TEST(DrivePlaces, AccountPlaces) {
  DriveServices s;
  // The emails stand in reverse alphabetical order to show that the record's order is kept, and
  // the plain numbers show that the values are not read.
  const Json store = {{"accounts", {{"b@x", 1}, {"a@x", 2}}}};
  const auto list = google_places(store, s);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Json{{"id", "gapi:b@x"}, {"name", "Google Drive (b@x)"}, {"path", "gdrive:b@x"}, {"api", true}}));
  // A store that throws must lead to an empty list, not to an error.
  s.store = []() -> Json { throw std::runtime_error("no secret service"); };
  EXPECT_TRUE(google_places(std::nullopt, s).empty());
  s.store = [store] { return store; };
  // The store works again here, so the empty list can only come from the flag.
  s.downloads_set = true;
  EXPECT_TRUE(google_places(std::nullopt, s).empty());
  EXPECT_EQ(q("it's a \\ b"), "'it\\'s a \\\\ b'");
}

}  // namespace
}  // namespace vekra_export
