// Writing share files over small crawls folders, checked with independent
// tools: zstd, tar, python3's tarfile in stream mode and sqlite3.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "tests/support/small_drive.h"
#include "tests/support/test_env.h"
#include "vekra_share/vekra_share.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace vekra_share;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  core::fs::write_atomic(p, text);
}

// Closes the quoted text, adds an escaped quote and opens it again, so a'b becomes 'a'\''b'. The
// folder names used below hold ? and #, which the shell must take as plain characters.
std::string q(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output of a shell command and its exit status.
std::pair<std::string, int> sh(const std::string& cmd) {
  // The status is -1 both when the command could not be started and when it ended by a signal, so
  // no such case can pass for exit status 0.
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // For a pipeline the shell reports the status of the last command only. A zstd that fails in
  // front of tar or python3 is noticed just by what the reader makes of its input, which is why
  // the file is also tested with zstd -tq alone.
  const int st = ::pclose(f);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// A newline at the end adds no empty last element, while empty lines in between are kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a < s.size()) {
    size_t b = s.find('\n', a);
    // Text after the last newline still counts as a line. The next start then lies one past the
    // end, which ends the loop.
    if (b == std::string::npos) b = s.size();
    out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

// Reads the share file with python3's tarfile in stream mode over zstd -dc:
// first line the manifest, then "TYPE NAME SIZE" for each member in order.
std::pair<std::string, int> py_list(const fs::path& file) {
  return sh("zstd -dcq " + q(file) +
            " | python3 -c 'import sys,tarfile\n"
            "t=tarfile.open(fileobj=sys.stdin.buffer,mode=\"r|\")\n"
            "first=True\n"
            "for m in t:\n"
            "  if first:\n"
            "    print(t.extractfile(m).read().decode().replace(\"\\n\",\" \"))\n"
            "    first=False\n"
            "  print(m.type.decode(), m.name, m.size)\n'");
}

// Each test calls make_folders first, since args and dot_folders build on the paths it sets. said_
// gathers the lines that make reports through the callback from args, and tests that call make
// more than once clear it between calls.
class ShareMake : public ::testing::Test {
 protected:
  // Builds two finished crawls and a data folder with files for site.test only. The name of the
  // crawls folder is a parameter so that a test can try names that are hard to put in a URI.
  void make_folders(const std::string& runs_name) {
    base_ = vekra_test::fresh_dir("share-make");
    runs_ = base_ / runs_name;
    data_ = base_ / "data";
    // The folders are held for the whole process, so every test has to point them at its own fresh
    // tree before it calls make, crawl_row or main.
    set_folders({runs_, data_});
    for (auto [name, start] : {std::pair{"site.test-1", "https://site.test/"}, {"other.test-1", "https://other.test/"}}) {
      fs::create_directories(runs_ / name);
      vekra_test::CrawlFixture f(runs_ / name, start);
      f.finish();
    }
    put(runs_ / "site.test-1/ledger.json", "{\"é\": 1}");
    put(runs_ / "other.test-1/ledger.json", "{}");
    // The same file name is used at two depths. Leaving out bodies drops the one at the top of the
    // crawl folder, but the one in sub is an ordinary file and has to travel either way.
    put(runs_ / "site.test-1/bodies.zst", std::string(1000, 'b'));
    put(runs_ / "site.test-1/sub/bodies.zst", "kept");
    // An empty journal file left beside the database (not a hot one).
    put(runs_ / "site.test-1/crawl.sqlite-journal", "");
    put(runs_ / "_projects.json",
        R"({"folders": [{"id": "p1", "name": "Shöps", "color": "#112233", "sites": ["WWW.Site.test"]}],
            "competitors": {"site.test": ["a.test"]},
            "competitors2": {"site.test": {"secondary": ["c.test"], "off": ["d.test"]}}})");
    put(data_ / "crawl-settings.json",
        R"({"version": 1, "properties": {"site.test": {"code": "ST", "color": "#2BB5B5"}}})");
    put(data_ / "gsc/site.test/q.json", "45");
    // A data file that is a link to a file elsewhere: its content travels.
    put(base_ / "elsewhere.json", "linked content");
    fs::create_directories(data_ / "plans");
    fs::create_symlink(base_ / "elsewhere.json", data_ / "plans/site.test.json");
  }
  // The out folder is not made here. A test can therefore take its absence as proof that a refused
  // share wrote nothing at all. The callback holds a pointer to the fixture, so the arguments must
  // not outlive the test.
  MakeArgs args(const std::string& name) {
    MakeArgs a;
    a.out = base_ / "out" / name;
    a.say = [this](const std::string& l) { said_.push_back(l); };
    return a;
  }
  // What stays in the crawls folder that a failed or finished share may have left.
  std::vector<std::string> dot_folders() {
    // Only the top level of the crawls folder is looked at, and any entry whose name starts with a
    // dot counts. The fixture makes none itself, so an empty list means that no temporary folder
    // was left behind.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(runs_))
      if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
    return out;
  }
  fs::path base_, runs_, data_;
  std::vector<std::string> said_;
};

// A crawl database held open by a writer whose rows are still only in its
// write-ahead log is carried whole, under crawls folders whose names a URI
// would misread.
TEST_F(ShareMake, IndependentToolsReadTheFile) {
  // In a URI "#" starts a fragment, "%20" stands for a blank and "?" starts a query. A database
  // path pasted into a URI unescaped would therefore point at another file, for example at "c" for
  // "c#d".
  for (const char* runs_name : {"c#d", "a%20b", "e?f"}) {
    SCOPED_TRACE(runs_name);
    said_.clear();
    make_folders(runs_name);
    const fs::path db = runs_ / "site.test-1/crawl.sqlite";
    // This connection has to stay open until the end of the pass. When the last connection to a
    // database in WAL mode closes, SQLite moves the log into the main file and deletes it, and the
    // case under test would be gone.
    auto w = core::sqlite::open_rw(db.string());
    w.exec("PRAGMA journal_mode=WAL");
    // Without automatic checkpoints, no commit moves rows from the log into the main file, so the
    // table and its 50 rows are still in the log when make runs.
    w.exec("PRAGMA wal_autocheckpoint=0");
    w.exec("CREATE TABLE carried(n INTEGER)");
    for (int i = 0; i < 50; ++i) w.exec("INSERT INTO carried VALUES (" + std::to_string(i) + ")");
    ASSERT_TRUE(fs::exists(runs_ / "site.test-1/crawl.sqlite-wal"));
    // Checks the setup, not the share: with an empty log a plain copy of crawl.sqlite would pass
    // the test as well.
    ASSERT_GT(fs::file_size(runs_ / "site.test-1/crawl.sqlite-wal"), 0u);

    MakeArgs a = args("shop.vekra");
    a.runs = {"site.test-1"};
    // The portfolio p1 is what brings in its site's entry with the competitors, and its name is
    // expected back in the result.
    a.portfolio = "p1";
    a.version = "2.1";
    const Json r = make(a);
    const fs::path f = a.out;
    EXPECT_EQ(r["runs"], Json::parse(R"(["site.test-1"])"));
    EXPECT_EQ(r["bytes"].get<uint64_t>(), fs::file_size(f));
    EXPECT_EQ(r["portfolio"], "Shöps");
    EXPECT_FALSE(fs::exists(f.string() + ".part"));
    EXPECT_TRUE(dot_folders().empty());

    EXPECT_EQ(sh("zstd -tq " + q(f) + " 2>&1").second, 0);
    const auto [tv, tst] = sh("zstd -dcq " + q(f) + " | tar -tf -");
    ASSERT_EQ(tst, 0);
    const auto names = lines(tv);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "vekra-share.json");
    // The side files must not travel. The rows that were in the log have to be inside the one
    // crawl.sqlite in the archive, which the count at the end confirms.
    for (const auto& n : names) {
      EXPECT_EQ(n.find("-wal"), std::string::npos) << n;
      EXPECT_EQ(n.find("-journal"), std::string::npos) << n;
    }
    // The manifest comes first so that a reader of the stream knows the content before the files
    // arrive. The crawl's database leads its folder, and the data files follow the crawls.
    const std::vector<std::string> want_order = {"vekra-share.json",
                                                 "runs/site.test-1/crawl.sqlite",
                                                 "runs/site.test-1/ledger.json",
                                                 "runs/site.test-1/sub/bodies.zst",
                                                 "data/plans/site.test.json",
                                                 "data/gsc/site.test/q.json"};
    std::vector<std::string> got_order;
    // The place of the top-level bodies.zst is left open: it is taken out before the order is
    // compared, and only its presence is checked afterwards.
    for (const auto& n : names)
      if (n != "runs/site.test-1/bodies.zst") got_order.push_back(n);
    EXPECT_EQ(got_order, want_order);
    EXPECT_NE(std::find(names.begin(), names.end(), "runs/site.test-1/bodies.zst"), names.end());

    const auto [py, pst] = py_list(f);
    ASSERT_EQ(pst, 0) << py;
    const auto pl = lines(py);
    const Json m = Json::parse(pl[0]);
    EXPECT_EQ(m["format"], "vekra-share");
    EXPECT_EQ(m["made_with"], "Vekra 2.1");
    EXPECT_EQ(m["portfolio"]["sites"], Json::parse(R"(["site.test"])"));
    EXPECT_EQ(m["properties"][0]["competitors2"], Json::parse(R"({"secondary": ["c.test"], "off": ["d.test"]})"));
    EXPECT_EQ(m["properties"][0]["data"], Json::parse(R"(["data/plans/site.test.json", "data/gsc/site.test/q.json"])"));
    // Type 0 is a regular file in tar. A symbolic link would show as 2, so this also proves that
    // the linked plan file was stored as a file of its own.
    for (size_t i = 1; i < pl.size(); ++i) EXPECT_EQ(pl[i].substr(0, 2), "0 ") << pl[i];
    // 14 is the length of "linked content", the size of the link's target and not of the link.
    EXPECT_NE(py.find("0 data/plans/site.test.json 14"), std::string::npos) << py;

    const fs::path x = base_ / "x";
    fs::create_directories(x);
    // Unpacks with the system's tar into an empty folder, so that the checks below read only what
    // the archive brought along.
    ASSERT_EQ(sh("cd " + q(x) + " && zstd -dcq " + q(f) + " | tar -xf -").second, 0);
    EXPECT_EQ(*core::fs::try_read(x / "data/plans/site.test.json"), "linked content");
    const fs::path carried = x / "runs/site.test-1/crawl.sqlite";
    EXPECT_EQ(sh("sqlite3 " + q(carried) + " 'pragma integrity_check'").first, "ok\n");
    // All 50 rows were only in the write-ahead log when the share was made, so a copy of the main
    // file alone would lack the table.
    EXPECT_EQ(sh("sqlite3 " + q(carried) + " 'select count(*) from carried'").first, "50\n");
  }
}

// The two cases set every switch in opposite ways. They also cover the defaults: an empty kind
// becomes "crawl", an empty version leaves "Vekra" without a trailing blank, and the step line
// says "2 crawls" but "1 crawl".
TEST_F(ShareMake, ManifestAndLines) {
  make_folders("runs");
  struct Case {
    const char* name;
    bool bodies, data;
    std::string kind, version;
    std::vector<std::string> runs, hosts;
    const char* want_kind;
    const char* made_with;
    const char* step;
  } cases[] = {
      {"two crawls, everything", true, true, "", "", {"site.test-1", "other.test-1"}, {}, "crawl", "Vekra",
       "STEP 1/1 writing f.vekra: 2 crawls, "},
      {"one crawl, no bodies, no data", false, false, "mine", "1.0", {"site.test-1"}, {}, "mine", "Vekra 1.0",
       "STEP 1/1 writing f.vekra: 1 crawl, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said_.clear();
    MakeArgs a = args("f.vekra");
    a.runs = c.runs;
    a.hosts = c.hosts;
    a.kind = c.kind;
    a.version = c.version;
    a.bodies = c.bodies;
    a.data = c.data;
    const Json r = make(a);
    const Json m = Json::parse(lines(py_list(a.out).first)[0]);
    EXPECT_EQ(m["kind"], c.want_kind);
    EXPECT_EQ(r["kind"], c.want_kind);
    EXPECT_EQ(m["made_with"], c.made_with);
    EXPECT_EQ(m["bodies"], c.bodies);
    EXPECT_EQ(m["data"], c.data);
    EXPECT_TRUE(m["portfolio"].is_null());
    const Json row = crawl_row("site.test-1");
    // The manifest's size of a crawl has to match what is carried: the full size from crawl_row,
    // less its bodies when they are left out. Index 0 is site.test-1 in both cases because it is
    // named first.
    const int64_t want = row["bytes"].get<int64_t>() - (c.bodies ? 0 : row["bodies_bytes"].get<int64_t>());
    EXPECT_EQ(m["crawls"][0]["bytes"], want);
    for (const auto& p : m["properties"]) {
      if (!c.data) {
        EXPECT_EQ(p["data"], Json::array());
      }
    }
    const std::string listing = sh("zstd -dcq " + q(a.out) + " | tar -tf -").first;
    EXPECT_EQ(listing.find("runs/site.test-1/bodies.zst\n") != std::string::npos, c.bodies);
    EXPECT_NE(listing.find("runs/site.test-1/sub/bodies.zst"), std::string::npos);
    // Data files belong to properties, so a data/ member is expected only if data was asked for
    // and the manifest lists at least one property.
    EXPECT_EQ(listing.find("data/") != std::string::npos, c.data && !m["properties"].empty());
    // At least a step line, a first progress line and a last one. The assertion stops the test
    // before the indexes below could run past the end.
    ASSERT_GE(said_.size(), 3u);
    EXPECT_EQ(said_[0].rfind(c.step, 0), 0u) << said_[0];
    EXPECT_EQ(said_[1].rfind("@SHARE\t", 0), 0u);
    const std::string total = std::to_string(r["raw_bytes"].get<uint64_t>());
    // The last progress line has the same figure in both fields, so whoever shows the progress
    // sees it reach the full amount.
    EXPECT_EQ(said_.back(), "@SHARE\t" + total + "\t" + total);
  }
}

// A megabyte is 1,000,000 bytes here, shown with one decimal and commas. The figures are rounded,
// not cut: 1,234,567,890 gives 1,234.6. The tie at 150,000 goes down to 0.1, and 999,999,999,999
// carries over into 1,000,000.0.
TEST(ShareMegabytes, Figures) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0.0"}, {49'999, "0.0"}, {150'000, "0.1"}, {1'234'567'890, "1,234.6"}, {999'999'999'999, "1,000,000.0"}};
  for (auto [n, want] : cases) EXPECT_EQ(megabytes(n), want) << n;
}

TEST_F(ShareMake, RefusalsWriteNothing) {
  make_folders("runs");
  // The pid is this test's own process, which is certainly running, and the start lies one second
  // back, so the record is not taken for one left from before a boot. Both crawls count as running
  // from here on.
  put(runs_ / "site.test-1/job.json",
      "{\"pid\": " + std::to_string(getpid()) + ", \"started\": " + std::to_string(core::time::now() - 1) + "}");
  put(runs_ / "other.test-1/job.json",
      "{\"pid\": " + std::to_string(getpid()) + ", \"started\": " + std::to_string(core::time::now() - 1) + "}");
  // Crawls named by the caller are refused as a whole, with all busy ones in one message joined by
  // "; ". An empty request has a message of its own.
  struct Case {
    const char* name;
    std::vector<std::string> runs;
    const char* message;
  } cases[] = {
      {"a named crawl runs", {"site.test-1"}, "This crawl cannot be shared now: site.test-1: Running Now"},
      {"two named crawls run",
       {"other.test-1", "site.test-1"},
       "This crawl cannot be shared now: other.test-1: Running Now; site.test-1: Running Now"},
      {"nothing at all", {}, "Nothing to share."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said_.clear();
    MakeArgs a = args("f.vekra");
    a.runs = c.runs;
    try {
      make(a);
      ADD_FAILURE() << "no stop";
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(e.message.value_or(""), c.message);
    }
    // The refusal has to come before the first step line, before the output folder is made and
    // before any temporary folder appears.
    EXPECT_TRUE(said_.empty());
    EXPECT_FALSE(fs::exists(base_ / "out"));
    EXPECT_TRUE(dot_folders().empty());
  }
  // A busy crawl reached through its host is left out and does not stop the share.
  MakeArgs a = args("f.vekra");
  a.hosts = {"site.test"};
  const Json r = make(a);
  // With its only crawl left out, the share is still made: it reports 0 crawls and names the one
  // left out together with the reason.
  EXPECT_EQ(r["crawls"], 0);
  EXPECT_EQ(r["left_out"], Json::parse(R"([{"run": "site.test-1", "why": "Running Now"}])"));
  EXPECT_EQ(said_[0].rfind("STEP 1/1 writing f.vekra: 0 crawls, ", 0), 0u);
}

// A full drive or a file system that cannot hold the file: the old file
// stays as it was, and neither the part file nor the database copy stays.
TEST_F(ShareMake, WriteFailuresLeaveTheOldFile) {
  make_folders("runs");
  // Enough incompressible bytes that the compressor writes before the end.
  std::string noise(3 << 20, '\0');
  // A xorshift generator with a fixed start gives the same bytes on each run. The start must not
  // be zero, since shifts and xors of zero stay zero and the noise would compress to almost
  // nothing.
  uint64_t x = 88172645463325252ull;
  for (auto& ch : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    ch = static_cast<char>(x);
  }
  put(runs_ / "site.test-1/noise.bin", noise);
  MakeArgs a = args("f.vekra");
  a.runs = {"site.test-1"};
  put(a.out, "old");
  // A part file from an earlier attempt must neither stop the new one nor be left over after it
  // fails.
  put(a.out.string() + ".part", "leftover");

  // Takes the place of the real write and fails as a full drive does, so the error handling is
  // tested without filling one.
  a.put = [](core::fs::File&, std::string_view) {
    throw std::system_error(ENOSPC, std::generic_category(), "write");
  };
  try {
    make(a);
    ADD_FAILURE() << "no stop";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(e.message.value_or(""), "The drive is full: free some room on it, or save the file somewhere else.");
  }
  EXPECT_EQ(*core::fs::try_read(a.out), "old");
  EXPECT_FALSE(fs::exists(a.out.string() + ".part"));
  EXPECT_TRUE(dot_folders().empty());

  // Real file-size limits, in a child process that ignores SIGXFSZ so the
  // writes fail with EFBIG: one the share file passes (a stop with its
  // message), and one so small that the copy of the crawl database in the
  // temporary folder fails first (SQLite's write error passes on: "").
  a.put = nullptr;
  a.say = [](const std::string&) {};
  // The noise alone is 3 MiB and hardly shrinks, so a limit of 1 MiB is passed while the share
  // file is written. An empty message marks the case where a SQLite error is expected instead of a
  // stop.
  const std::pair<rlim_t, std::string> limits[] = {{1 << 20, std::string(TOO_BIG)}, {4096, ""}};
  for (const auto& [limit, message] : limits) {
    SCOPED_TRACE(limit);
    // The limit holds for the whole process, and a lowered hard limit cannot be raised again
    // without privileges. In a child it ends with the child and leaves the later tests alone.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
      // The exit status tells the parent what happened: 0 the expected failure, 1 a stop with
      // another message or where none was due, 2 no failure at all, 4 some other exception, 5 an
      // unexpected SQLite error. The child leaves through _exit, so it never runs the rest of the
      // tests or their cleanup.
      int code = 3;
      try {
        make(a);
        code = 2;
      } catch (const core::ExitRequest& e) {
        code = !message.empty() && e.message.value_or("") == message ? 0 : 1;
      } catch (const core::sqlite::Error&) {
        code = message.empty() ? 0 : 5;
      } catch (...) {
        code = 4;
      }
      ::_exit(code);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(*core::fs::try_read(a.out), "old");
    EXPECT_FALSE(fs::exists(a.out.string() + ".part"));
    EXPECT_TRUE(dot_folders().empty());
  }

  // A successful run replaces the old file.
  make(a);
  // The old content "old" is no zstd data, so a file that passes the check must be the new one.
  EXPECT_EQ(sh("zstd -tq " + q(a.out)).second, 0);
}

// A crawls folder on a read-only drive is shared: the database copy is
// made in a folder of the system's temporary location (which is gone once
// the file is written), and nothing is made in the crawls folder.
TEST_F(ShareMake, AReadOnlyCrawlsFolderIsShared) {
  make_folders("runs");
  MakeArgs a = args("ro.vekra");
  a.runs = {"site.test-1"};
  // Placed inside the test's own tree, so that whatever is left in the temporary location can be
  // seen afterwards. The output file also lies outside the crawls folder and stays writable.
  const fs::path tmp = base_ / "tmp";
  fs::create_directories(tmp);
  const int rc = vekra_test::on_read_only(runs_, [&] {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // An exception is turned into a return value of 1, with its text on standard error, so the
    // check of rc below covers failures of make too.
    try {
      make(a);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  });
  // Where the read-only mount cannot be set up, nothing was tested, so the test is skipped and
  // does not count as passed.
  if (rc == vekra_test::SMALL_DRIVE_UNAVAILABLE) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(sh("zstd -tq " + q(a.out)).second, 0);
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_TRUE(dot_folders().empty());
}

// The command line: what each fitting line passes on, what a line that does
// not fit is refused with.
TEST_F(ShareMake, CommandLines) {
  make_folders("runs");
  const std::string out = (base_ / "c.vekra").string();
  // The text in usage only has to occur somewhere in the error, so the wording around it can
  // change as long as the offending word or option is still named.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* usage;  // part of the refusal, or "" when the line fits
  } refused[] = {
      {"no word", {}, "name a sub-command"},
      {"unknown word", {"peek", "f"}, "no sub-command peek"},
      {"make without out", {"make"}, "OUT"},
      {"a make option given to plan", {"plan", "--kind", "x"}, "--kind"},
      {"version without its value", {"make", out, "--version"}, "--version"},
      {"a value given to a switch", {"make", out, "--no-data=1"}, "--no-data"},
      {"a shortened option", {"plan", "--ru", "site.test-1"}, "--ru"},
  };
  // Each line must end in a UsageError; a plain return is a failure. The last entry shows that
  // options are not completed: --ru is not taken as --run.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      vekra_share::main(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const core::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.usage), std::string::npos) << e.what();
    }
  }
  {
    vekra_test::OutCapture cap;
    // Repeated --run options add up and keep their order, while a repeated --portfolio replaces
    // the earlier value, so p1 wins over x. Both ways to give a value, after a blank and after
    // "=", are covered.
    EXPECT_EQ(vekra_share::main({"plan", "--run", "other.test-1", "--run", "site.test-1", "--portfolio", "x",
                                 "--portfolio=p1"}),
              0);
    const Json p = Json::parse(cap.text());
    EXPECT_EQ(p["crawls"][0]["run"], "other.test-1");
    EXPECT_EQ(p["crawls"][1]["run"], "site.test-1");
    EXPECT_EQ(p["portfolio"]["id"], "p1");
  }
  {
    vekra_test::OutCapture cap;
    EXPECT_EQ(vekra_share::main({"make", out, "--run=site.test-1", "--no-bodies", "--no-data", "--version", "3"}), 0);
    const auto ls = lines(cap.text());
    ASSERT_GE(ls.size(), 3u);
    EXPECT_EQ(ls[0].rfind("STEP 1/1 writing c.vekra: 1 crawl, ", 0), 0u) << ls[0];
    // The result is the last line, after the step and progress lines. This has to hold before the
    // 7 characters of "RESULT " are cut off and the rest is read as JSON.
    ASSERT_EQ(ls.back().rfind("RESULT ", 0), 0u) << ls.back();
    const Json r = Json::parse(ls.back().substr(7));
    EXPECT_EQ(r["bodies"], false);
    EXPECT_EQ(r["runs"], Json::parse(R"(["site.test-1"])"));
    const Json m = Json::parse(lines(py_list(out).first)[0]);
    EXPECT_EQ(m["data"], false);
    EXPECT_EQ(m["made_with"], "Vekra 3");
  }
}

}  // namespace
