// The export places: sync folders in a temporary home on this machine, and
// the Windows rules and an unlistable folder on a scripted host.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"
#include "vekra_paths/fake_host.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;
using vekra_paths::FakeHost;
using vekra_paths::Os;

// HOME pointed at a fresh folder for one test; the old value comes back.
class Home {
 public:
  Home() : path_(vekra_test::fresh_dir("export-home")) {
    // The value is copied into a string before setenv runs, because the pointer from getenv may
    // not outlive a change to the variable.
    old_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", path_.c_str(), 1);
    // A value left in the environment would make places() return Downloads alone, and the sync
    // folders would go untested.
    unsetenv("VEKRA_DOWNLOADS");
  }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early.
  ~Home() { setenv("HOME", old_.c_str(), 1); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::string old_;
};

// Keeps the list's order, so comparing the ids checks the sorting as well as the contents.
std::vector<std::string> ids(const std::vector<Json>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p["id"]);
  return out;
}

TEST(ExportPlaces, SyncFoldersOfAHome) {
  Home home;
  const fs::path cloud = home.path() / "Library" / "CloudStorage";
  // The names cover the branches of the cloud loop: a Google account with and without "My Drive",
  // a Proton name with and without an account, a kDrive in capitals, a name with " (" and an
  // unknown client.
  for (const char* d : {"GoogleDrive-a@b/My Drive", "GoogleDrive-nodrive@b", "OneDrive-Personal",
                        "ProtonDrive-x-folder", "ProtonDrive", "KDRIVE-Work", "Foo (1)", "Dropbox", "Other"})
    fs::create_directories(cloud / d);
  // The name has the Dropbox prefix but belongs to a plain file, so the folder check has to keep
  // it out.
  core::fs::write_atomic(cloud / "Dropbox-file", "not a folder");
  // This folder must stay out of the first listing, since KDRIVE-Work already stands for kDrive
  // there.
  fs::create_directories(home.path() / "kDrive");
  // A legacy export folder is renamed, its content kept.
  fs::create_directories(cloud / "OneDrive-Personal" / std::string(OLD_FOLDER));
  core::fs::write_atomic(cloud / "OneDrive-Personal" / std::string(OLD_FOLDER) / "kept.csv", "x");
  // Both present: nothing moves.
  fs::create_directories(cloud / "Dropbox" / std::string(OLD_FOLDER));
  fs::create_directories(cloud / "Dropbox" / std::string(FOLDER));

  const auto list = places();
  // After Downloads the order is by character code, so "ProtonDrive" comes before the longer
  // "ProtonDrive-x-folder". "GoogleDrive-nodrive@b", "Foo (1)", "Other" and the home kDrive are
  // absent.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"downloads", "Dropbox", "GoogleDrive-a@b", "KDRIVE-Work",
                                                 "OneDrive-Personal", "ProtonDrive", "ProtonDrive-x-folder"}));
  const std::map<std::string, std::string> names = {
      {"Dropbox", "Dropbox"},           {"GoogleDrive-a@b", "Google Drive (a@b)"},
      {"KDRIVE-Work", "kDrive (Work)"}, {"OneDrive-Personal", "OneDrive (Personal)"},
      {"ProtonDrive", "Proton Drive"},  {"ProtonDrive-x-folder", "Proton Drive (x)"}};
  for (const auto& p : list) {
    EXPECT_EQ(p.size(), 3u);
    // Downloads has no entry in the names map, where at() would throw, and its path does not end
    // in the export folder's name.
    if (p["id"] == "downloads") continue;
    EXPECT_EQ(p["name"], names.at(p["id"]));
    EXPECT_TRUE(p["path"].get<std::string>().ends_with("/" + std::string(FOLDER))) << p["path"];
  }
  // Index 2 follows Downloads and Dropbox; the path must go through "My Drive".
  EXPECT_EQ(list[2]["path"], (cloud / "GoogleDrive-a@b" / "My Drive" / std::string(FOLDER)).string());
  // Nothing but the places() call above has moved the file, which shows that listing does the
  // rename.
  EXPECT_EQ(core::fs::read_file(cloud / "OneDrive-Personal" / std::string(FOLDER) / "kept.csv"), "x");
  EXPECT_TRUE(fs::is_directory(cloud / "Dropbox" / std::string(OLD_FOLDER)));

  // Without the cloud kDrive entry the home kDrive is listed, then iCloud.
  fs::remove_all(cloud / "KDRIVE-Work");
  fs::create_directories(home.path() / "Library" / "Mobile Documents" / "com~apple~CloudDocs");
  const auto again = places();
  // The home kDrive and iCloud are added after the cloud loop, so they are the last two entries.
  EXPECT_EQ(again[again.size() - 2]["id"], "kdrive");
  EXPECT_EQ(again.back()["id"], "icloud");
}

TEST(ExportPlaces, DownloadsVariableAloneTouchesNothing) {
  Home home;
  const fs::path cloud = home.path() / "Library" / "CloudStorage";
  // This old folder would be renamed if the sync folders were visited, so finding it still there
  // at the end proves they were not.
  fs::create_directories(cloud / "Dropbox" / std::string(OLD_FOLDER));
  setenv("VEKRA_DOWNLOADS", "/somewhere/dl", 1);
  const auto list = places();
  // Unset before the assertions, so that a failing ASSERT cannot leave the variable set for later
  // tests.
  unsetenv("VEKRA_DOWNLOADS");
  ASSERT_EQ(list.size(), 1u);
  // The path comes back exactly as the variable gives it, with no export folder added.
  EXPECT_EQ(list[0], (Json{{"id", "downloads"}, {"name", "Downloads"}, {"path", "/somewhere/dl"}}));
  EXPECT_TRUE(fs::is_directory(cloud / "Dropbox" / std::string(OLD_FOLDER)));
  // Empty counts as unset.
  setenv("VEKRA_DOWNLOADS", "", 1);
  // The two are Downloads and Dropbox: the full search runs again.
  EXPECT_EQ(places().size(), 2u);
  unsetenv("VEKRA_DOWNLOADS");
}

TEST(ExportPlaces, UnlistableCloudFolderFailsTheListing) {
  FakeHost h(Os::Mac);
  const std::string cloud = "/Users/u/Library/CloudStorage";
  // The folder has to be known as a directory too; otherwise places() would skip it and never try
  // to list it.
  h.dirs = {cloud};
  h.unlistable = {cloud};
  EXPECT_THROW(places(h), std::system_error);
}

TEST(ExportPlaces, WindowsRules) {
  struct Case {
    const char* name;
    std::set<std::string> dirs;
    std::optional<std::string> onedrive_env;
    // Downloads is left out of the expected entries, which start at index 1 of the result. In the
    // "D:\Gone" case nothing is expected although the home folder has a OneDrive, because the
    // variable replaces that default.
    std::vector<std::pair<std::string, std::string>> want;  // id, path
  } cases[] = {
      {"nothing", {}, std::nullopt, {}},
      {"google drive without My Drive",
       {"C:\\Users\\u\\Google Drive"},
       std::nullopt,
       {{"googledrive", "C:\\Users\\u\\Google Drive\\Vekra exports"}}},
      {"google drive with My Drive and drive G",
       {"C:\\Users\\u\\Google Drive", "C:\\Users\\u\\Google Drive\\My Drive", "G:\\My Drive"},
       std::nullopt,
       {{"googledrive", "C:\\Users\\u\\Google Drive\\My Drive\\Vekra exports"},
        {"gdrive-G", "G:\\My Drive\\Vekra exports"}}},
      {"OneDrive variable wins even when missing", {"C:\\Users\\u\\OneDrive"}, "D:\\Gone", {}},
      {"OneDrive and Dropbox",
       {"C:\\Users\\u\\OneDrive", "C:\\Users\\u\\Dropbox"},
       std::nullopt,
       {{"onedrive", "C:\\Users\\u\\OneDrive\\Vekra exports"}, {"dropbox", "C:\\Users\\u\\Dropbox\\Vekra exports"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost h(Os::Windows);
    h.env["USERPROFILE"] = "C:\\Users\\u";
    h.dirs = c.dirs;
    if (c.onedrive_env) h.env["OneDrive"] = *c.onedrive_env;
    const auto list = places(h);
    // The extra one is Downloads. This is an ASSERT because the loop below indexes the list by the
    // expected count.
    ASSERT_EQ(list.size(), c.want.size() + 1);
    EXPECT_EQ(list[0]["id"], "downloads");
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(list[i + 1]["id"], c.want[i].first);
      EXPECT_EQ(list[i + 1]["path"], c.want[i].second);
    }
    // Only one case has this text in its name. Its entries are Downloads, the Google Drive folder
    // and then drive G, hence index 2.
    if (std::string(c.name).find("drive G") != std::string::npos) {
      EXPECT_EQ(list[2]["name"], "Google Drive (G:)");
    }
  }
}

TEST(ExportPlaces, LegacyRenameOnWindows) {
  FakeHost h(Os::Windows);
  // The subfolder is there to show that the contents move along with the renamed folder.
  h.dirs = {"C:\\Users\\u\\Dropbox", "C:\\Users\\u\\Dropbox\\SEO Tarnwick exports",
            "C:\\Users\\u\\Dropbox\\SEO Tarnwick exports\\sub"};
  places(h);
  EXPECT_TRUE(h.is_dir("C:\\Users\\u\\Dropbox\\Vekra exports\\sub"));
  EXPECT_FALSE(h.is_dir("C:\\Users\\u\\Dropbox\\SEO Tarnwick exports"));
  // A refused rename is ignored; the place is still listed.
  FakeHost r(Os::Windows);
  r.refuse_rename = true;
  r.dirs = {"C:\\Users\\u\\Dropbox", "C:\\Users\\u\\Dropbox\\SEO Tarnwick exports"};
  // The two are Downloads and Dropbox.
  EXPECT_EQ(places(r).size(), 2u);
  // Exactly one attempt was recorded: the refusal came from the host, and the rename was not tried
  // again.
  EXPECT_EQ(r.renames.size(), 1u);
  // Only a path ending in the export folder's name is looked at.
  EXPECT_EQ(_moved("C:\\x\\Other", r), "C:\\x\\Other");
  // The count is still one, so the call with the other folder name did not reach the rename.
  EXPECT_EQ(r.renames.size(), 1u);
}

}  // namespace
}  // namespace vekra_export
