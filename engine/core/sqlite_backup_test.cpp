// Copies of databases that another connection holds open.
#include "core/sqlite_backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "core/sqlite.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// A writer's rows still only in its write-ahead log reach the copy, under
// folder names a URI would misread.
TEST(SqliteBackup, CopiesWhatTheLogHolds) {
  for (const char* folder : {"c#d", "a%20b", "e?f", "plain"}) {
    SCOPED_TRACE(folder);
    const fs::path dir = vekra_test::fresh_dir("sqlite-backup") / folder;
    fs::create_directories(dir);
    const std::string src = (dir / "crawl.sqlite").string(), dst = (dir / "copy.sqlite").string();
    auto w = core::sqlite::open_rw(src, true);
    w.exec("PRAGMA journal_mode=WAL");
    w.exec("PRAGMA wal_autocheckpoint=0");
    w.exec("CREATE TABLE t(n INTEGER)");
    for (int i = 0; i < 20; ++i) w.exec("INSERT INTO t VALUES (" + std::to_string(i) + ")");
    core::sqlite::backup(src, dst);
    auto c = core::sqlite::open_ro(dst);
    EXPECT_EQ(c.scalar<int64_t>("SELECT count(*) FROM t"), 20);
    EXPECT_EQ(c.scalar<std::string>("PRAGMA integrity_check"), "ok");
    // Nothing was created beside the folder from a misread name.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "c"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "e"));
  }
}

// A source another connection locks gives up after the tries it was given.
TEST(SqliteBackup, BusySourceEnds) {
  const fs::path dir = vekra_test::fresh_dir("sqlite-backup-busy");
  const std::string src = (dir / "a.sqlite").string(), dst = (dir / "b.sqlite").string();
  auto w = core::sqlite::open_rw(src, true);
  w.exec("CREATE TABLE t(n INTEGER)");
  w.exec("BEGIN EXCLUSIVE");
  w.exec("INSERT INTO t VALUES (1)");
  try {
    core::sqlite::backup(src, dst, 2);
    ADD_FAILURE() << "copied a locked database";
  } catch (const core::sqlite::Error& e) {
    EXPECT_EQ(e.code() & 0xff, SQLITE_BUSY) << e.what();
  }
  w.exec("COMMIT");
  core::sqlite::backup(src, dst, 2);
  EXPECT_EQ(core::sqlite::open_ro(dst).scalar<int64_t>("SELECT count(*) FROM t"), 1);
}

// A source that is not there fails and names it.
TEST(SqliteBackup, MissingSource) {
  const fs::path dir = vekra_test::fresh_dir("sqlite-backup-missing");
  EXPECT_THROW(core::sqlite::backup((dir / "none.sqlite").string(), (dir / "b.sqlite").string()), core::sqlite::Error);
}

}  // namespace
