// The folder kind on each platform over fixture mount tables and fakes, and
// the crawls folder shown, tested and moved on real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/bridge/base/base.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/app_state_test_support.h"
#include "core/errors.h"
#include "core/json.h"
#include "tests/support/crawl_folders.h"
#include "vekra_paths/fake_host.h"

namespace {

using app_state_test::Folders;
using core::Json;
using vekra_paths::Os;
namespace fs = std::filesystem;

// Runs fn and gives back the text of the refusal it throws, or "" when the request carries no
// text. "(no refusal)" equals none of the expected messages, so a call that goes through shows up
// in the failed comparison. Another kind of exception passes on and fails the test.
std::string exit_message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no refusal)";
}

// The path is taken as real already: the fixtures name places that do not
// exist on this machine.
bridge::MountView as_given(Os os) {
  // Members other than os and real_path keep their defaults; each test fills in the table, command
  // or probe that its cases need.
  bridge::MountView v;
  v.os = os;
  v.real_path = [](const std::string& p) { return p; };
  return v;
}

// The cases fix how a name is matched: whole components count, in either letter case, so "BOX" is
// cloud while "boxes" and "Dropboxes" are local. "OneDrive - Example Ltd" shows that a name with a
// suffix after the product counts too.
TEST(WhereKind, CloudFoldersOnEverySystem) {
  struct Case {
    const char* path;
    const char* kind;
  } cases[] = {{"/home/u/OneDrive/crawls", "cloud"},
               {"/home/u/OneDrive - Example Ltd/crawls", "cloud"},
               {"/home/u/box", "cloud"},
               {"/home/u/BOX/x", "cloud"},
               {"/home/u/boxes", "local"},
               {"/home/u/Dropboxes/x", "local"},
               {"/Users/u/Library/CloudStorage/GoogleDrive-x/My Drive", "cloud"},
               {"/Users/u/Library/Mobile Documents/com~apple~CloudDocs", "cloud"},
               {"/home/u/Google Drive", "cloud"}};
  // Each path is asked on all three systems, with probes that describe a plain local disk. A
  // "cloud" answer can then come from the path alone.
  for (Os os : {Os::Linux, Os::Mac, Os::Windows})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " os " + std::to_string(static_cast<int>(os)));
      auto v = as_given(os);
      v.proc_mounts = "/nonexistent/mounts";
      v.drive_type = [](const std::string&) { return 3u; };
      v.mount_output = [] { return std::optional<std::string>("/dev/disk1 on / (apfs, local)\n"); };
      // The same device for each path, "/" included, so no folder looks like a separate drive to
      // the Mac branch.
      v.device = [](const std::string&) { return std::optional<dev_t>(1); };
      EXPECT_EQ(bridge::where_kind(c.path, v), c.kind);
    }
  auto win = as_given(Os::Windows);
  win.drive_type = [](const std::string&) { return 3u; };
  // A backslash has to part the components here, even though it is an ordinary file name character
  // on the system running the test.
  EXPECT_EQ(bridge::where_kind("C:\\Users\\u\\Dropbox\\crawls", win), "cloud");
}

TEST(WhereKind, LinuxReadsTheLongestCoveringMount) {
  const fs::path table = vekra_test::fresh_dir("mounts") / "mounts";
  // The line with too few fields must be passed over without spoiling those after it. "\040" is
  // the table's octal escape for a blank, so that share is mounted at "/mnt/My Share". /mnt/disk
  // is listed twice, as stacked mounts are, both times as ext4.
  core::fs::write_atomic(table,
                         "/dev/vda / ext4 rw 0 0\n"
                         "short line\n"
                         "srv:/share /srv/data nfs4 rw 0 0\n"
                         "/dev/vdb /srv/data/local ext4 rw 0 0\n"
                         "//nas/x /mnt/My\\040Share cifs rw 0 0\n"
                         "/dev/sdb1 /run/media/u/STICK vfat rw 0 0\n"
                         "/dev/sdc1 /media/u/DISK ext4 rw 0 0\n"
                         "/dev/sdd1 /mnt/disk ext4 rw 0 0\n"
                         "/dev/sde1 /mnt/disk ext4 rw 0 0\n");
  // /srv/data/local/x lies under "/", /srv/data and /srv/data/local: the longest wins, so ext4
  // makes it local although nfs4 covers it too. /srv/database merely shares letters with /srv/data
  // and falls to "/". /media/u/DISK and /mnt/disk are both ext4, so it is the mount's place that
  // makes the first a drive.
  struct Case {
    const char* path;
    const char* kind;
  } cases[] = {{"/home/u", "local"},
               {"/srv/data/crawls", "network"},
               {"/srv/data", "network"},
               {"/srv/data/local/x", "local"},
               {"/srv/database", "local"},
               {"/mnt/My Share/crawls", "network"},
               {"/run/media/u/STICK/x", "drive"},
               {"/media/u/DISK", "drive"},
               {"/mnt/disk/crawls", "local"}};
  auto v = as_given(Os::Linux);
  v.proc_mounts = table.string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(bridge::where_kind(c.path, v), c.kind);
  }
  // The path that was "network" a moment ago falls back to "local", with no exception, when the
  // table cannot be opened.
  v.proc_mounts = "/nonexistent/mounts";
  EXPECT_EQ(bridge::where_kind("/srv/data", v), "local") << "an unreadable table";
}

TEST(WhereKind, MacReadsTheMountCommandAndDevices) {
  // Each line reads "source on place (type, options)". A place may hold a blank, as "/Volumes/USB
  // Stick" does, so it cannot be cut at the first one.
  const std::string mount =
      "/dev/disk3s1s1 on / (apfs, sealed, local, read-only, journaled)\n"
      "/dev/disk3s5 on /System/Volumes/Data (apfs, local, journaled, nobrowse)\n"
      "//u@nas/share on /Volumes/share (smbfs, nodev, nosuid, mounted by u)\n"
      "/dev/disk4s1 on /Volumes/USB Stick (msdos, local, nodev, nosuid, noowners)\n"
      "/dev/disk3s6 on /Volumes/Same (apfs, local)\n"
      "map auto_home on /System/Volumes/Data/home (autofs, automounted, nobrowse)\n";
  // dev is the device number the fake gives for the path. The USB stick has 7 against 1 for "/",
  // which makes it a drive; /Volumes/Same has 1 as well and stays local although it is mounted
  // under /Volumes. The share differs too, but its smbfs type makes it "network".
  struct Case {
    const char* path;
    dev_t dev;
    const char* kind;
  } cases[] = {{"/Users/u/crawls", 1, "local"},
               {"/Volumes/share/crawls", 9, "network"},
               {"/Volumes/USB Stick/crawls", 7, "drive"},
               {"/Volumes/Same/x", 1, "local"},
               {"/System/Volumes/Data/Users/u", 1, "local"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto v = as_given(Os::Mac);
    v.mount_output = [&] { return std::optional<std::string>(mount); };
    // "/" keeps device 1 in each case, as the value the path's own device is compared with.
    v.device = [&](const std::string& p) { return std::optional<dev_t>(p == "/" ? 1 : c.dev); };
    EXPECT_EQ(bridge::where_kind(c.path, v), c.kind);
  }
  auto v = as_given(Os::Mac);
  // An empty optional stands for a command that gave nothing. The device probe answers 2 for "/"
  // as well, so no difference of device shows either.
  v.mount_output = [] { return std::optional<std::string>(); };
  v.device = [](const std::string&) { return std::optional<dev_t>(2); };
  EXPECT_EQ(bridge::where_kind("/Volumes/USB Stick", v), "local") << "mount could not run";
}

TEST(WhereKind, WindowsDriveTypesAndSharedFolders) {
  // The first case gives type 3 and is still "network": the leading double backslash decides
  // before the drive type. The second is a share too, but the Dropbox component wins over it.
  // Types 3 and 5 both end as "local".
  struct Case {
    const char* path;
    unsigned type;
    const char* kind;
  } cases[] = {{"\\\\nas\\share\\crawls", 3, "network"},
               {"\\\\nas\\Dropbox\\x", 4, "cloud"},
               {"E:\\crawls", 2, "drive"},
               {"Z:\\crawls", 4, "network"},
               {"C:\\crawls", 3, "local"},
               {"D:\\crawls", 5, "local"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Keeps the root that where_kind passed to the probe, for the check after the call.
    std::string asked;
    auto v = as_given(Os::Windows);
    v.drive_type = [&](const std::string& root) {
      asked = root;
      return c.type;
    };
    EXPECT_EQ(bridge::where_kind(c.path, v), c.kind);
    // Only the paths with a drive letter are checked for the root asked about: for "E:\crawls" it
    // must be "E:\", with the closing backslash. The two share paths have a backslash in this
    // place and are left out.
    if (c.path[1] == ':') {
      EXPECT_EQ(asked, std::string(c.path).substr(0, 2) + "\\");
    }
  }
}

// The long texts are compared whole, and the machine is "this PC" for Linux but "this Mac" for
// Mac. "local" has an empty text, which is also what "say" holds in the replies of set further
// down.
TEST(WhereSay, TheTextsNameNoOtherProduct) {
  auto pc = bridge::where_say(Os::Linux);
  auto mac = bridge::where_say(Os::Mac);
  EXPECT_EQ(pc["local"], "");
  EXPECT_EQ(pc["network"],
            "On the network (a NAS or a shared folder). A crawl is a database written many times a second: over the "
            "network it is slow, and a dropped connection can damage it. Keep crawls on this PC and send copies to "
            "the NAS with Export.");
  EXPECT_EQ(mac["cloud"],
            "In a folder that Google Drive, OneDrive, Dropbox or iCloud syncs. They lock and copy files while Vekra "
            "writes them, which can damage a crawl. Keep crawls on this Mac and save copies there with Export.");
  EXPECT_NE(pc["drive"].find("this PC"), std::string::npos);
}

// ---- The crawls folder ---------------------------------------------------------

class Location : public ::testing::Test {
 protected:
  Folders f;
  // data_given makes the default folder "runs" under the data folder. home puts "~" inside the
  // fixture, so no test touches the real home folder.
  bridge::LocationParams params() const {
    bridge::LocationParams p;
    p.data_given = true;
    p.home = (f.data / "home").string();
    return p;
  }
  // Calls the bridge in this process, so a refusal arrives as an ExitRequest that exit_message can
  // catch.
  Json call(const std::string& action, const std::string& arg) { return bridge::location(action, arg, params()); }
  // A folder outside the crawls folder. GoogleTest builds the fixture anew for each test, so
  // fresh_dir runs again each time.
  fs::path elsewhere = vekra_test::fresh_dir("elsewhere");
};

TEST_F(Location, GetAndCheck) {
  Json g = call("get", "ignored");
  EXPECT_EQ(g["runs"], f.runs.string());
  EXPECT_EQ(g["default"], (f.data / "runs").string());
  EXPECT_EQ(g["chosen"], false);
  EXPECT_EQ(g["kind"], "local");
  bridge::LocationParams none = params();
  // Without a given data folder, the crawls folder in use is itself reported as the default.
  none.data_given = false;
  EXPECT_EQ(bridge::location("get", "", none)["default"], f.runs.string());

  fs::create_directories(f.data / "home" / "picked");
  // "~" is replaced by params().home and the closing slash is dropped, so the reply holds the full
  // plain path.
  Json c = call("check", "~/picked/");
  EXPECT_EQ(c["path"], (f.data / "home" / "picked").string());
  EXPECT_EQ(c["writable"], true);
  // The check tries a real write, and its trial file must be gone afterwards.
  EXPECT_FALSE(fs::exists(f.data / "home" / "picked" / ".vekra-write-test"));
  fs::permissions(f.data / "home" / "picked", fs::perms::owner_read | fs::perms::owner_exec);
  // Permission bits do not stop root from writing, so this expectation holds for other users only.
  if (::geteuid() != 0) {
    EXPECT_EQ(call("check", (f.data / "home" / "picked").string())["writable"], false);
  }
  fs::permissions(f.data / "home" / "picked", fs::perms::owner_all);
  // A folder nobody may write in, root included.
  if (fs::is_directory("/proc")) {
    EXPECT_EQ(call("check", "/proc")["writable"], false);
    // The same finding has two outcomes: check reports writable as false, while set refuses.
    EXPECT_EQ(exit_message([&] { call("set", "/proc"); }), "Vekra cannot write in that folder");
  }
  core::fs::write_atomic(f.data / "a-file", "x");
  // An empty argument, a file and a missing path all get the same refusal; none of them is created
  // or taken as the current folder.
  for (const std::string& bad : {std::string(), (f.data / "a-file").string(), (f.data / "missing").string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(exit_message([&] { call("check", bad); }), "choose a folder that exists");
  }
}

TEST_F(Location, SetCopiesEveryEntryAndRecordsTheChoice) {
  // Three entries count as moved: this crawl, _projects.json and the b.test folder. The dot file
  // is neither copied nor counted.
  vekra_test::preset(f.runs, "a.test-20240524-1126-ab12", vekra_test::Preset::Done, "a.test", 1716500000);
  core::fs::write_atomic(f.runs / "_projects.json", "{}");
  core::fs::write_atomic(f.runs / ".hidden", "x");
  fs::create_directories(f.runs / "b.test-20240524-1126-cd34" / "tickets");
  // A copy that followed links would walk the whole system through "root" and fail on "loop",
  // which points at itself. Both must be copied as links.
  fs::create_symlink("/", f.runs / "b.test-20240524-1126-cd34" / "root");
  fs::create_symlink("loop", f.runs / "b.test-20240524-1126-cd34" / "loop");
  ::chmod((f.runs / "_projects.json").c_str(), 0640);
  // A mode and a time that a newly written file would not normally have, so the checks below show
  // that the copy carried them over.
  vekra_test::set_mtime(f.runs / "_projects.json", 1600000000);

  Json s = call("set", elsewhere.string());
  // set does not fill the chosen folder itself: it makes "Vekra crawls" in it and copies there.
  const fs::path target = elsewhere / "Vekra crawls";
  EXPECT_EQ(s,
            (Json{{"runs", target.string()}, {"kind", "local"}, {"say", ""}, {"moved", 3}, {"was", f.runs.string()}}));
  EXPECT_TRUE(fs::exists(target / "a.test-20240524-1126-ab12" / "crawl.sqlite"));
  EXPECT_FALSE(fs::exists(target / ".hidden"));
  // is_symlink looks at the link itself, whereas exists would follow it and could not succeed on
  // "loop".
  EXPECT_TRUE(fs::is_symlink(target / "b.test-20240524-1126-cd34" / "root"));
  EXPECT_TRUE(fs::is_symlink(target / "b.test-20240524-1126-cd34" / "loop"));
  struct stat st {};
  ASSERT_EQ(::stat((target / "_projects.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtime, 1600000000);
  // Catches the skipped dot file as well as a ".copying" name left over from the copy.
  for (const auto& e : fs::directory_iterator(target)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  // The record names the new folder and the one it replaced, both as full paths.
  Json rec = core::json::parse(core::fs::read_file(f.data / "location.json"));
  EXPECT_EQ(rec["runs"], target.string());
  EXPECT_EQ(rec["was"], f.runs.string());
  EXPECT_TRUE(fs::exists(f.runs / "a.test-20240524-1126-ab12")) << "the folder in use is never changed";
  EXPECT_EQ(call("get", "")["chosen"], true);

  // A second set copies nothing; an entry already there is neither compared nor replaced.
  core::fs::write_atomic(target / "_projects.json", "theirs");
  s = call("set", target.string());
  EXPECT_EQ(s["moved"], 0);
  EXPECT_EQ(s["runs"], target.string()) << "a last component \"Vekra crawls\" is the target itself";
  EXPECT_EQ(core::fs::read_file(target / "_projects.json"), "theirs");

  // The default folder again, reached through a link: the record goes.
  fs::create_directories(f.data / "runs");
  // The link has another name than the default folder, so the two match only once the link is
  // resolved. The reply gives the resolved path, without "Vekra crawls" added and without "was".
  fs::create_directory_symlink(f.data / "runs", elsewhere / "link-to-default");
  s = call("set", (elsewhere / "link-to-default").string());
  EXPECT_EQ(s, (Json{{"runs", (f.data / "runs").string()}, {"kind", "local"}, {"say", ""}, {"moved", 0}}));
  EXPECT_FALSE(fs::exists(f.data / "location.json"));
}

TEST_F(Location, RefusesAFolderInsideTheCrawlsFolderAndWhileACrawlRuns) {
  vekra_test::preset(f.runs, "a.test-20240524-1126-ab12", vekra_test::Preset::Done, "a.test", 1716500000);
  fs::create_directories(f.runs / "sub");
  // Both the crawls folder itself and a folder under it are refused, since the tree would
  // otherwise be copied into itself.
  for (const fs::path& inside : {f.runs, f.runs / "sub"}) {
    SCOPED_TRACE(inside.string());
    EXPECT_EQ(exit_message([&] { call("set", inside.string()); }),
              "choose a folder outside the crawls folder in use (" + f.runs.string() +
                  "): Vekra copies the crawls from there");
  }
  // The refusal comes before the target is made, so the crawls folder gains no stray entry.
  EXPECT_FALSE(fs::exists(f.runs / "Vekra crawls"));
  // Added after the loop, so that the cases above meet the rule about the place alone. The
  // finished crawl beside it does not block a move; the running one does, and the message names
  // it.
  vekra_test::preset(f.runs, "b.test-20240524-1126-cd34", vekra_test::Preset::Running, "b.test", 1716500000);
  EXPECT_EQ(exit_message([&] { call("set", elsewhere.string()); }),
            "a crawl is running (b.test-20240524-1126-cd34): stop it or let it finish, then move the crawls folder");
  EXPECT_FALSE(fs::exists(elsewhere / "Vekra crawls"));
  EXPECT_FALSE(fs::exists(f.data / "location.json"));
}

TEST_F(Location, AFailedCopyLeavesNoHalfEntryAndTheRecordAlone) {
  vekra_test::preset(f.runs, "a.test-20240524-1126-ab12", vekra_test::Preset::Done, "a.test", 1716500000);
  // A named pipe deep in the crawl folder cannot be copied: the copy fails
  // after the database was copied.
  const fs::path pipe = f.runs / "a.test-20240524-1126-ab12" / "zz" / "pipe";
  // mkfifo does not make parent folders, so "zz" has to exist first.
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string msg = exit_message([&] { call("set", elsewhere.string()); });
  // rfind from position 0 tests for a prefix. The middle of the message is the system's own error
  // text, so only its start and its ending are fixed.
  EXPECT_EQ(msg.rfind("copying a.test-20240524-1126-ab12 failed: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("; Vekra still uses " + f.runs.string()), std::string::npos) << msg;
  EXPECT_TRUE(fs::is_empty(elsewhere / "Vekra crawls")) << "no half copy under its own or a dot name";
  EXPECT_FALSE(fs::exists(f.data / "location.json"));
  // The next set copies it whole.
  fs::remove(pipe);
  // The count of 1 shows that the failed try left nothing that a later set would take for an entry
  // already there.
  EXPECT_EQ(call("set", elsewhere.string())["moved"], 1);
}

TEST_F(Location, OnMacDittoCopiesEachEntry) {
  vekra_test::preset(f.runs, "a.test-20240524-1126-ab12", vekra_test::Preset::Done, "a.test", 1716500000);
  vekra_test::preset(f.runs, "b.test-20240524-1126-cd34", vekra_test::Preset::Done, "b.test", 1716500000);
  // FakeHost reports Mac and keeps each command in runs, so the Mac branch can be tested on
  // another system. It has to outlive the call, as params hold just a pointer to it.
  vekra_paths::FakeHost mac(Os::Mac);
  // ditto stands in by copying for real; it refuses the second entry.
  mac.runner = [&](const vekra_paths::FakeRun& r) {
    // argv[1] is the source and argv[2] the place to write. The error text starts with blanks and
    // is over 300 characters long, to show the trimming and the cut.
    if (r.argv[1].find("b.test") != std::string::npos)
      return vekra_paths::Ran{1, "", "  ditto: " + std::string(300, 'e') + "\n", false};
    core::fs::copy_tree(r.argv[1], r.argv[2]);
    return vekra_paths::Ran{0, "", "", false};
  };
  auto p = params();
  p.host = &mac;
  const std::string msg = exit_message([&] { bridge::location("set", elsewhere.string(), p); });
  // The tool's text is trimmed and then cut to 200 characters: "ditto: " takes 7, which leaves 193
  // of the 300 letters.
  EXPECT_EQ(msg, "copying b.test-20240524-1126-cd34 failed: ditto: " + std::string(193, 'e') + "; Vekra still uses " +
                     f.runs.string());
  ASSERT_EQ(mac.runs.size(), 2u);
  EXPECT_EQ(mac.runs[0].argv[0], "/usr/bin/ditto");
  EXPECT_EQ(mac.runs[0].argv[1], (f.runs / "a.test-20240524-1126-ab12").string());
  // An entry is copied under a dot name ending in ".copying" and gets its own name once the copy
  // is done. The first crawl therefore stays in place, whole, although the second fails and no
  // record is written.
  EXPECT_EQ(mac.runs[0].argv[2], (elsewhere / "Vekra crawls" / ".a.test-20240524-1126-ab12.copying").string());
  EXPECT_TRUE(fs::exists(elsewhere / "Vekra crawls" / "a.test-20240524-1126-ab12" / "crawl.sqlite"));
  EXPECT_FALSE(fs::exists(elsewhere / "Vekra crawls" / ".b.test-20240524-1126-cd34.copying"));
  EXPECT_FALSE(fs::exists(f.data / "location.json"));
}

TEST_F(Location, EngineSetThenSitesListsTheCrawlsFromThere) {
  vekra_test::preset(f.runs, "a.test-20240524-1126-ab12", vekra_test::Preset::Done, "a.test", 1716500000);
  vekra_test::preset(f.runs, "b.test-20240524-1126-cd34", vekra_test::Preset::Done, "b.test", 1716500000);
  // From here the engine runs as separate processes, so the choice can pass from one to the next
  // only through what set wrote to disk.
  auto r = f.engine({"location", "set", elsewhere.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(core::json::parse(r.out)["moved"], 2);
  // A later engine without VEKRA_RUNS reads the record.
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "sites"};
  o.env["VEKRA_RUNS"] = std::nullopt;
  // The data folder is still given, because location.json lies in it.
  o.env["VEKRA_DATA"] = f.data.string();
  o.timeout = 60;
  auto sites = core::process::run(o);
  ASSERT_EQ(sites.code, 0) << sites.err;
  Json list = core::json::parse(sites.out);
  // The old folder still holds the same two crawls, so the count shows that they are listed, and
  // the get below shows which folder is in use.
  EXPECT_EQ(list.size(), 2u) << sites.out;
  // Works on a copy of the options and changes only the command, so both runs see the same
  // environment.
  auto where = core::process::run([&] {
    auto w = o;
    w.argv = {vekra_test::engine_bin(), "location", "get"};
    return w;
  }());
  ASSERT_EQ(where.code, 0) << where.err;
  EXPECT_EQ(core::json::parse(where.out)["runs"], (elsewhere / "Vekra crawls").string());
}

}  // namespace
