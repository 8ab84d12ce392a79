/*
 * Checks bridge::deliver, which takes the JSON result of an export and a destination, moves or
 * sends the files the result names, and rewrites the result to say where they went. Folder
 * destinations are tried on real files in test folders. The server and Google Drive go through the
 * process-wide bridge::destinations(), which a fixture swaps for fakes and puts back when it is
 * destroyed. Calls to deliver go through a helper that turns its refusal into a string, so a test
 * can compare the sentence and then look at both the disk and the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Makes missing parent folders and overwrites an existing file. The temporary stream closes at the
// end of its statement, so the text is written out before the caller goes on.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The sentence deliver refuses with; "" when it delivered.
std::string refusal(Json& r, const Json& to) {
  try {
    // Changes r in place. Exceptions other than ExitRequest are not caught here and fail the test.
    bridge::deliver(r, to);
    return "";
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
}

// Fake destinations that record what they are handed and fail on demand.
struct FakeDestinations {
  // The real destinations are copied before the fakes overwrite them. The fakes capture this, so
  // they must not be called once the object is gone.
  FakeDestinations() : keep(bridge::destinations()) {
    auto& d = bridge::destinations();
    d.server_conf = [this]() -> std::optional<Json> {
      ++conf_reads;
      // Read at the time of the call, so a test can change conf halfway through.
      return conf;
    };
    d.upload = [this](const Json& files, const Json&) {
      // Recorded before the failure check, so a refused attempt also overwrites sent.
      sent = files;
      if (fail) throw core::ExitRequest("the server refused the sign-in");
      Json back = files;
      for (auto& f : back) f["remote"] = "/srv/Vekra exports/" + f["name"].get<std::string>();
      return back;
    };
    d.drive_upload = [this](const Json& items, const std::string& account) {
      sent = items;
      if (fail)
        throw core::ExitRequest("Google Drive is not reachable: check the internet connection, then try again.");
      const std::string label = bridge::drive_label(account);
      Json back = Json::array();
      for (const auto& i : items) {
        const std::string n = i["name"];
        back.push_back(
            {{"name", n}, {"url", "https://d.test/" + n}, {"remote", label + " \u203a " + n}, {"folder", true}});
        // An entry for something inside the sent item, without the folder mark. It lets the Drive
        // test see that deliver drops entries for what it did not itself hand over.
        back.push_back({{"name", "inner.csv"},
                        {"url", "https://d.test/i"},
                        {"remote", label + " \u203a " + n + " \u203a inner.csv"}});
      }
      return back;
    };
  }
  // Also undoes a test that empties the destinations itself, so later tests do not inherit that.
  ~FakeDestinations() { bridge::destinations() = keep; }
  bridge::Destinations keep;
  std::optional<Json> conf = Json{{"protocol", "sftp"}, {"host", "127.0.0.1"}};
  bool fail = false;
  int conf_reads = 0;
  Json sent;
};

TEST(Deliver, NoDestinationAndBadOnes) {
  FakeDestinations fake;
  const fs::path d = vekra_test::fresh_dir("deliver-none");
  write(d / "a.csv", "a");
  // Null, an empty string and false all mean no destination: the result stays exactly as it was,
  // without even a "to" member.
  for (const Json& to : {Json(nullptr), Json(""), Json(false)}) {
    Json r{{"file", (d / "a.csv").string()}};
    const Json before = r;
    EXPECT_EQ(refusal(r, to), "");
    EXPECT_EQ(r, before);
  }
  EXPECT_EQ(fake.conf_reads, 0);
  // Destination words are matched exactly: a capital, a leading space or a Drive word without an
  // account makes the text a folder path, and a relative path is refused rather than created.
  for (const std::string to : {"Server", " server", "relative/out", "gdrive"}) {
    SCOPED_TRACE(to);
    Json r{{"file", (d / "a.csv").string()}};
    EXPECT_EQ(refusal(r, to), "no such folder: " + to);
    EXPECT_TRUE(fs::exists(d / "a.csv"));
  }
  EXPECT_FALSE(fs::exists("relative"));
  // Without a stored server nothing is sent; without the seams the
  // destinations refuse with what to choose instead.
  fake.conf = std::nullopt;
  Json r{{"file", (d / "a.csv").string()}};
  EXPECT_EQ(refusal(r, "server"), "no export server is set up");
  bridge::destinations() = {};
  EXPECT_EQ(refusal(r, "server"),
            "sending to the export server is not in this build yet: choose a folder on this computer");
  EXPECT_EQ(refusal(r, "gdrive:me@x.test"),
            "sending to Google Drive is not in this build yet: choose a folder on this computer");
  EXPECT_TRUE(fs::exists(d / "a.csv"));
}

TEST(Deliver, ToAFolder) {
  struct Case {
    const char* name;
    std::string to;       // relative to the case's folder; "@" for the made folder itself
    const char* prepare;  // what the destination holds before: "", "file", "folder"
    std::string refused;  // the sentence's start; "" when delivered
  } cases[] = {
      {"a new folder is made", "out/deep", "", ""},
      {"an existing file of the name is replaced", "out", "file", ""},
      {"an existing folder of the name is replaced", "out", "folder", ""},
      {"the place it already is", "", "", ""},
      {"inside the made folder itself", "export/sub", "", "cannot move "},
      {"the made folder itself", "export", "", "cannot move "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = vekra_test::fresh_dir("deliver-folder");
    write(base / "export" / "a.csv", "a");
    write(base / "export" / "sub" / "b.md", "b");
    write(base / "book.xlsx", "x");
    // An empty c.to gives base itself, so the target of the export folder is the folder's own
    // place.
    const fs::path dest = base / c.to;
    if (std::string(c.prepare) == "file") write(dest / "export", "old");
    // old.csv must be gone afterwards, which shows that the old folder is replaced and not merged
    // with the new one.
    if (std::string(c.prepare) == "folder") write(dest / "export" / "old.csv", "old");
    // The entry without a path and the unrelated member must come through unchanged.
    Json r{{"folder", (base / "export").string()},
           {"files", Json::array({{{"path", (base / "book.xlsx").string()}, {"name", "Book"}}, {{"name", "nopath"}}})},
           {"other", 1}};
    const std::string said = refusal(r, dest.string());
    if (!c.refused.empty()) {
      EXPECT_TRUE(said.starts_with(c.refused)) << said;
      EXPECT_TRUE(fs::exists(base / "export" / "sub" / "b.md"));
      // "to" is set only on success, so a refused result does not claim a delivery.
      EXPECT_FALSE(r.contains("to"));
      continue;
    }
    ASSERT_EQ(said, "");
    EXPECT_EQ(r["to"], dest.string());
    EXPECT_EQ(r["folder"], (dest / "export").string());
    // The file on disk keeps the name from its path, book.xlsx, not the "name" shown beside it,
    // Book.
    EXPECT_EQ(r["files"][0]["path"], (dest / "book.xlsx").string());
    EXPECT_EQ(r["files"][1], (Json{{"name", "nopath"}}));
    EXPECT_EQ(r["other"], 1);
    EXPECT_EQ(core::fs::read_file(dest / "export" / "sub" / "b.md"), "b");
    EXPECT_FALSE(fs::exists(dest / "export" / "old.csv"));
    // When source and target are the same place, the folder must still be there; in the other
    // cases the move leaves nothing behind.
    if (!c.to.empty()) {
      EXPECT_FALSE(fs::exists(base / "export"));
    }
  }
}

TEST(Deliver, AFolderThatCannotBeMadeFailsWithASentence) {
  const fs::path base = vekra_test::fresh_dir("deliver-unmade");
  write(base / "book.xlsx", "x");
  Json r{{"file", (base / "book.xlsx").string()}};
  // The path runs through a regular file, so making the folder fails with "Not a directory"
  // whatever the user's permissions.
  const std::string to = (base / "book.xlsx" / "sub").string();
  EXPECT_EQ(refusal(r, to), "cannot deliver to " + to + " (Not a directory): check that the folder can be written");
  EXPECT_EQ(r["file"], (base / "book.xlsx").string());
  EXPECT_TRUE(fs::is_regular_file(base / "book.xlsx"));
}

TEST(Deliver, AFolderHoldingTheTargetIsNotReplaced) {
  // The made folder "out" lies inside base/out; moving it to base would
  // replace base/out and take the made folder with it.
  const fs::path base = vekra_test::fresh_dir("deliver-holder");
  write(base / "out" / "out" / "a.csv", "a");
  Json r{{"folder", (base / "out" / "out").string()}};
  EXPECT_TRUE(refusal(r, base.string()).starts_with("cannot replace ")) << r;
  EXPECT_TRUE(fs::exists(base / "out" / "out" / "a.csv"));
}

TEST(Deliver, ToTheServerSendsSubfoldersAndRemovesOnlyWhatWasSent) {
  FakeDestinations fake;
  const fs::path base = vekra_test::fresh_dir("deliver-server");
  write(base / "export" / "b.csv", "b");
  write(base / "export" / "a.csv", "a");
  write(base / "export" / "pages" / "x.md", "x");
  // A hidden file must be sent too: the whole folder is removed afterwards, and skipping it would
  // lose it.
  write(base / "export" / ".hidden", "h");
  write(base / "note.txt", "n");
  Json r{{"folder", (base / "export").string()}, {"file", (base / "note.txt").string()}};
  // A failed transfer leaves everything where it was.
  fake.fail = true;
  EXPECT_EQ(refusal(r, "server"), "the server refused the sign-in");
  EXPECT_TRUE(fs::exists(base / "export" / "pages" / "x.md"));
  EXPECT_TRUE(fs::exists(base / "note.txt"));
  EXPECT_FALSE(r.contains("sent"));
  fake.fail = false;
  // The same result is used again, so a failed attempt must leave its paths fit for a retry.
  EXPECT_EQ(refusal(r, "server"), "");
  std::vector<std::string> names;
  for (const auto& f : fake.sent) names.push_back(f["name"]);
  // The single file comes first, then the folder's files sorted by relative path, not in the order
  // written: "." sorts before "a", and the subfolder stays in the name as pages/x.md.
  EXPECT_EQ(names, (std::vector<std::string>{"note.txt", ".hidden", "a.csv", "b.csv", "pages/x.md"}));
  EXPECT_EQ(r["sent"],
            Json::array({"/srv/Vekra exports/note.txt", "/srv/Vekra exports/.hidden", "/srv/Vekra exports/a.csv",
                         "/srv/Vekra exports/b.csv", "/srv/Vekra exports/pages/x.md"}));
  EXPECT_EQ(r["to"], "server");
  EXPECT_FALSE(fs::exists(base / "export"));
  EXPECT_FALSE(fs::exists(base / "note.txt"));
  // Nothing to deliver still prepares the server folder.
  Json empty = Json::object();
  EXPECT_EQ(refusal(empty, "server"), "");
  // sent still held the five entries of the last transfer, so an empty array proves that upload
  // was called with nothing to send.
  EXPECT_EQ(fake.sent, Json::array());
  EXPECT_EQ(empty, (Json{{"sent", Json::array()}, {"to", "server"}}));
}

TEST(Deliver, ToDriveKeepsTheEntriesOfTheDeliveredItems) {
  FakeDestinations fake;
  const fs::path base = vekra_test::fresh_dir("deliver-drive");
  write(base / "export" / "a.csv", "a");
  Json r{{"folder", (base / "export").string()}};
  fake.fail = true;
  EXPECT_NE(refusal(r, "gdrive:me@x.test"), "");
  EXPECT_TRUE(fs::exists(base / "export" / "a.csv"));
  fake.fail = false;
  EXPECT_EQ(refusal(r, "gdrive:me@x.test"), "");
  const std::string remote = "Google Drive (me@x.test) \u203a Vekra exports \u203a export";
  // Drive gets the folder as one item with its name and path, where the server gets one entry for
  // each file.
  EXPECT_EQ(fake.sent, Json::array({{{"name", "export"}, {"path", (base / "export").string()}}}));
  // The fake returned two entries, export and inner.csv; only the one matching the delivered item
  // is kept.
  EXPECT_EQ(
      r["drive"],
      Json::array({{{"name", "export"}, {"url", "https://d.test/export"}, {"remote", remote}, {"folder", true}}}));
  EXPECT_EQ(r["sent"], Json::array({remote}));
  EXPECT_EQ(r["account"], "me@x.test");
  // The destination is split at its colon: the word goes to "to" and the rest to "account".
  EXPECT_EQ(r["to"], "gdrive");
  EXPECT_FALSE(fs::exists(base / "export"));
}

}  // namespace
