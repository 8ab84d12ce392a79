#include "core/sqlite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <thread>

#include "core/errors.h"
#include "core/fs.h"

#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace core::sqlite;
using namespace std::chrono_literals;

namespace {

std::string kind_of_failure(const std::function<void()>& fn, std::string* message = nullptr) {
  try {
    fn();
  } catch (const Error& e) {
    if (message) *message = e.what();
    return e.kind();
  }
  return "no error";
}

Db make_db(const fs::path& p) {
  Db db = open_rw(p.string(), true);
  db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v);");
  return db;
}

// Restores the working folder when a test that changes it ends.
struct InDir {
  explicit InDir(const fs::path& p) : old(fs::current_path()) { fs::current_path(p); }
  ~InDir() { fs::current_path(old); }
  fs::path old;
};

// What core::run_guarded writes on standard error when fn fails.
std::string stderr_of(const std::function<void()>& fn) {
  const fs::path out = vekra_test::fresh_dir("stderr") / "err.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(to, 2);
  ::close(to);
  core::run_guarded("test", [&] {
    fn();
    return 0;
  });
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Sqlite, OpensFolderNamesThatLookLikeUriParts) {
  for (std::string name : {"run?mode=rwc", "a#b", "100%25 done", "x?immutable=1#f", "%"}) {
    fs::path dir = vekra_test::fresh_dir("uri") / name;
    fs::create_directories(dir);
    fs::path file = dir / "crawl.sqlite";
    {
      Db w = make_db(file);
      w.run("INSERT INTO t(v) VALUES (?)", name);
    }
    ASSERT_TRUE(fs::exists(file)) << name;
    Db r = open_ro(file.string());
    EXPECT_TRUE(r.read_only());
    EXPECT_EQ(r.scalar<std::string>("SELECT v FROM t"), name);
    // Read-only really is read-only.
    EXPECT_EQ(kind_of_failure([&] { r.run("INSERT INTO t(v) VALUES (1)"); }), "OperationalError");
  }
}

TEST(Sqlite, RelativeNameBeginningWithFileIsAPlainFile) {
  fs::path dir = vekra_test::fresh_dir("fileprefix");
  InDir in(dir);
  // Read as a URI this would be a private in-memory database, not a file.
  std::string name = "file:crawl.sqlite?mode=memory";
  {
    Db w = make_db(name);
    w.run("INSERT INTO t(v) VALUES ('kept')");
  }
  EXPECT_TRUE(fs::exists(dir / name));
  Db r = open_ro(name);
  EXPECT_EQ(r.scalar<std::string>("SELECT v FROM t"), "kept");
}

TEST(Sqlite, MissingFileIsNeverCreatedUnlessAsked) {
  fs::path dir = vekra_test::fresh_dir("missing");
  fs::path file = dir / "crawl.sqlite";
  std::string msg;
  EXPECT_EQ(kind_of_failure([&] { open_rw(file.string()); }, &msg), "OperationalError");
  EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
  EXPECT_EQ(kind_of_failure([&] { open_ro(file.string()); }, &msg), "OperationalError");
  EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
  EXPECT_FALSE(fs::exists(file));

  Db db = open_rw(file.string(), true);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(db.read_only());
}

TEST(Sqlite, KeepsTheRollbackJournal) {
  Db db = make_db(vekra_test::fresh_dir("journal") / "c.sqlite");
  EXPECT_EQ(db.scalar<std::string>("PRAGMA journal_mode"), "delete");
}

// A writer that dies inside its transaction (here: a child that ends
// without committing, as a kill ends it) leaves a hot journal; a read-only
// open still reads the last committed state, whether it may roll the
// journal back in place or (a read-only folder) only in a copy of its own.
TEST(Sqlite, AReadOnlyOpenReadsPastAHotJournal) {
  struct Case {
    const char* name;
    bool folder_read_only;
  };
  const Case cases[] = {{"a folder it may write: rolled back in place", false},
                        {"a read-only folder: read from a copy, nothing changed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder_read_only && ::geteuid() == 0) {
      std::cout << "skipped (a read-only folder does not hold for root): " << c.name << "\n";
      continue;
    }
    const fs::path dir = vekra_test::fresh_dir("sqlite_hot_journal");
    const fs::path p = dir / "crawl.sqlite";
    {
      Db db = make_db(p);
      for (int i = 0; i < 500; ++i) db.run("INSERT INTO t(v) VALUES(?)", std::string(200, 'a'));
    }
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        Db db = open_rw(p.string());
        // A small cache makes the transaction spill its pages into the file
        // before it ends, as a large write does.
        db.exec("PRAGMA cache_size=2; BEGIN; CREATE TABLE checks(x); DELETE FROM t WHERE id > 100;");
        for (int i = 0; i < 2000; ++i) db.run("INSERT INTO t(v) VALUES(?)", std::string(300, 'b'));
        ::_exit(0);  // no commit, no close: the journal stays hot
      } catch (...) {
        ::_exit(3);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(fs::file_size(dir / "crawl.sqlite-journal"), 0u);
    if (c.folder_read_only) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string before = core::fs::read_file(p);
    {
      Db db = open_ro(p.string());
      EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM t"), 500);
      EXPECT_FALSE(db.table_exists("checks"));
      EXPECT_EQ(db.path(), p.string());
    }
    if (c.folder_read_only) {
      EXPECT_EQ(core::fs::read_file(p), before);
      EXPECT_TRUE(fs::exists(dir / "crawl.sqlite-journal"));
      fs::permissions(dir, fs::perms::owner_all);
    } else {
      EXPECT_FALSE(fs::exists(dir / "crawl.sqlite-journal"));
    }
  }
}

TEST(Sqlite, ValuesAreReadAsStored) {
  Db db = make_db(vekra_test::fresh_dir("values") / "v.sqlite");
  struct Case {
    Value in;
    Type type;
  };
  const std::vector<Case> cases = {
      {Value(nullptr), Type::Null},
      {Value(int64_t{42}), Type::Integer},
      {Value(int64_t{-9223372036854775807LL - 1}), Type::Integer},
      {Value(1.5), Type::Float},
      {Value(3.0), Type::Float},
      {Value("text"), Type::Text},
      {Value(""), Type::Text},
      {Value(std::string("nul\0inside", 10)), Type::Text},
      {Value("007"), Type::Text},
      {Value(Blob{std::string("\x00\xff", 2)}), Type::Blob},
      {Value(Blob{""}), Type::Blob},
  };
  for (const auto& c : cases) db.run("INSERT INTO t(v) VALUES (?)", c.in);
  auto rows = db.query("SELECT v FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[i][0].type(), cases[i].type) << i;
    EXPECT_EQ(rows[i][0], cases[i].in) << i;
  }
}

TEST(Sqlite, TypedGettersFollowOneRule) {
  Db db = open_rw(":memory:", true);
  auto s = db.prepare("SELECT NULL, 42, 2.5, '17', x'6869', 3.0");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_count(), 6);
  // NULL: "", 0, 0.0 from the plain getters; nullopt from the opt_ ones.
  EXPECT_EQ(s.text(0), "");
  EXPECT_EQ(s.int64(0), 0);
  EXPECT_EQ(s.real(0), 0.0);
  EXPECT_EQ(s.opt_text(0), std::nullopt);
  EXPECT_EQ(s.opt_int64(0), std::nullopt);
  EXPECT_EQ(s.opt_real(0), std::nullopt);
  // Other values: SQLite's own conversions.
  EXPECT_EQ(s.text(1), "42");
  EXPECT_EQ(s.opt_text(1), "42");
  EXPECT_EQ(s.int64(2), 2);
  EXPECT_EQ(s.text(2), "2.5");
  EXPECT_EQ(s.int64(3), 17);
  EXPECT_EQ(s.type(3), Type::Text);
  EXPECT_EQ(s.text(4), "hi");
  EXPECT_EQ(s.blob(4), "hi");
  EXPECT_EQ(s.text(5), "3.0");
  EXPECT_EQ(kind_of_failure([&] { s.text(6); }), "InterfaceError");
  EXPECT_FALSE(s.step());
}

// Every column read checks its index against the row's columns: those of
// the statement as last prepared, which a step may prepare again after
// another connection changed the table.
TEST(Sqlite, ColumnReadsCheckTheIndexAgainstTheRow) {
  const fs::path p = vekra_test::fresh_dir("sqlite-columns") / "c.sqlite";
  Db db = make_db(p);
  db.exec("INSERT INTO t(v) VALUES ('a')");
  const std::vector<std::pair<const char*, std::function<void(const Stmt&, int)>>> reads = {
      {"type", [](const Stmt& s, int i) { s.type(i); }},
      {"int64", [](const Stmt& s, int i) { s.int64(i); }},
      {"real", [](const Stmt& s, int i) { s.real(i); }},
      {"text", [](const Stmt& s, int i) { s.text(i); }},
      {"text_view", [](const Stmt& s, int i) { s.text_view(i); }},
      {"blob", [](const Stmt& s, int i) { s.blob(i); }},
      {"cell_view", [](const Stmt& s, int i) { s.cell_view(i); }},
      {"opt_text", [](const Stmt& s, int i) { s.opt_text(i); }},
      {"column_name", [](const Stmt& s, int i) { s.column_name(i); }},
  };
  auto check = [&](const Stmt& s, int columns, const std::string& when) {
    for (const auto& [name, read] : reads) {
      for (int i = 0; i < columns; ++i)
        EXPECT_EQ(kind_of_failure([&] { read(s, i); }), "no error") << when << " " << name << " " << i;
      for (int i : {-1, columns, columns + 1})
        EXPECT_EQ(kind_of_failure([&] { read(s, i); }), "InterfaceError") << when << " " << name << " " << i;
    }
  };
  auto s = db.prepare("SELECT * FROM t");
  check(s, 2, "prepared");
  ASSERT_TRUE(s.step());
  check(s, 2, "first row");
  s.reset();
  // Another connection adds a column: the next step prepares the statement
  // again, with three columns.
  open_rw(p.string()).exec("ALTER TABLE t ADD COLUMN w DEFAULT 'x'");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(2), "x");
  check(s, 3, "prepared again");
  Stmt moved = std::move(s);
  check(moved, 3, "moved");
  check(s, 0, "moved from");
  check(Stmt(), 0, "empty");
}

TEST(Sqlite, CellViewsGiveTheTypeAndTheTextOfEachCell) {
  // Every storage class, with the empty text and blob and bytes past a NUL:
  // the type as type() gives it, and text and blob bytes as text_view()
  // reads them (nothing for the other types).
  Db db = open_rw(":memory:", true);
  const std::pair<const char*, std::pair<Type, std::string_view>> table[] = {
      {"NULL", {Type::Null, ""}},
      {"7", {Type::Integer, ""}},
      {"-2.5", {Type::Float, ""}},
      {"''", {Type::Text, ""}},
      {"'body'", {Type::Text, "body"}},
      {"'a' || char(0) || 'b'", {Type::Text, std::string_view("a\0b", 3)}},
      {"x''", {Type::Blob, ""}},
      {"x'00ff41'",
       {Type::Blob, std::string_view("\0\xff"
                                     "A",
                                     3)}},
  };
  for (const auto& [sql, want] : table) {
    auto s = db.prepare(std::string("SELECT ") + sql + ", " + sql);
    ASSERT_TRUE(s.step()) << sql;
    const Stmt::CellView c = s.cell_view(0);
    EXPECT_EQ(c.type, want.first) << sql;
    EXPECT_EQ(c.bytes, want.second) << sql;
    EXPECT_EQ(c.type, s.type(1)) << sql;
    if (c.type == Type::Text || c.type == Type::Blob) {
      EXPECT_EQ(c.bytes, s.text_view(1)) << sql;
    }
  }
}

TEST(Sqlite, BindsByIndexAndName) {
  Db db = open_rw(":memory:", true);
  db.exec("CREATE TABLE p(a, b, c, d, e)");
  auto ins = db.prepare("INSERT INTO p VALUES (:a, @b, $c, :d, :e)");
  std::optional<std::string> none;
  std::optional<int> some = 5;
  ins.bind("a", true).bind(":d", none).bind("$c", some).bind("@b", std::string_view("sv")).bind("e", 2u);
  ins.run();
  ins.reset();
  ins.clear_bindings();
  ins.bind_all(false, std::nullopt, 1.25, "lit", BlobRef{"br"}).run();

  auto rows = db.query("SELECT * FROM p ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{int64_t{1}, "sv", int64_t{5}, nullptr, int64_t{2}}));
  EXPECT_EQ(rows[1], (Row{int64_t{0}, nullptr, 1.25, "lit", Blob{"br"}}));

  std::string msg;
  EXPECT_EQ(kind_of_failure([&] { ins.bind("nope", 1); }, &msg), "ProgrammingError");
  EXPECT_NE(msg.find("nope"), std::string::npos);
  EXPECT_EQ(kind_of_failure([&] { ins.bind(9, 1); }), "InterfaceError");
  EXPECT_EQ(kind_of_failure([&] { ins.bind(1, uint64_t{1} << 63); }), "OverflowError");
}

TEST(Sqlite, ErrorsComeByKindWithSqliteMessage) {
  fs::path dir = vekra_test::fresh_dir("errors");
  Db db = make_db(dir / "e.sqlite");
  db.exec("CREATE TABLE u(x UNIQUE NOT NULL)");
  db.run("INSERT INTO u VALUES (1)");
  std::ofstream(dir / "junk.sqlite") << std::string(4096, 'j');
  Db junk = open_ro((dir / "junk.sqlite").string());

  struct Case {
    std::function<void()> fn;
    const char* kind;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {[&] { db.query("SELECT * FROM nope"); }, "OperationalError", "no such table: nope"},
      {[&] { db.prepare("SELEC 1"); }, "OperationalError", "syntax error"},
      {[&] { db.exec("INSERT INTO u VALUES (1)"); }, "IntegrityError", "UNIQUE constraint failed"},
      {[&] { db.run("INSERT INTO u VALUES (NULL)"); }, "IntegrityError", "NOT NULL"},
      {[&] { db.prepare("SELECT 1; SELECT 2"); }, "ProgrammingError", "one statement"},
      {[&] { junk.query("SELECT * FROM sqlite_master"); }, "DatabaseError", "file is not a database"},
  };
  for (const auto& c : cases) {
    std::string msg;
    EXPECT_EQ(kind_of_failure(c.fn, &msg), c.kind) << c.message_part;
    EXPECT_NE(msg.find(c.message_part), std::string::npos) << msg;
  }
  // A statement that failed can run again.
  auto s = db.prepare("INSERT INTO u VALUES (?)");
  EXPECT_EQ(kind_of_failure([&] { s.bind(1, 1).run(); }), "IntegrityError");
  s.bind(1, 2);
  EXPECT_EQ(s.run(), 1);
  // Trailing blanks and comments after one statement are fine.
  EXPECT_EQ(db.prepare("SELECT 1; -- done\n").step(), true);
}

TEST(Sqlite, BusyTimeoutWaitsForTheWriterThenGivesUp) {
  fs::path file = vekra_test::fresh_dir("busy") / "b.sqlite";
  make_db(file);
  Db writer = open_rw(file.string());
  Db other = open_rw(file.string(), false, 50ms);

  Transaction held(writer, Begin::Immediate);
  std::string msg;
  int code = 0;
  try {
    Transaction t(other, Begin::Immediate);
  } catch (const Error& e) {
    msg = e.what();
    code = e.code();
    EXPECT_EQ(e.kind(), "OperationalError");
  }
  EXPECT_EQ(code & 0xff, SQLITE_BUSY);
  EXPECT_NE(msg.find("database is locked"), std::string::npos) << msg;

  // With a long timeout the second writer waits until the first commits.
  other.set_busy_timeout(20s);
  writer.run("INSERT INTO t(v) VALUES ('first')");
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    held.commit();
  });
  {
    Transaction t(other, Begin::Immediate);
    other.run("INSERT INTO t(v) VALUES ('second')");
    t.commit();
  }
  release.join();
  EXPECT_EQ(other.scalar<int64_t>("SELECT count(*) FROM t"), 2);
}

TEST(Sqlite, TransactionRollsBackOnUnwindAndCommitsWhenAsked) {
  Db db = make_db(vekra_test::fresh_dir("tx") / "t.sqlite");
  try {
    Transaction t(db);
    db.run("INSERT INTO t(v) VALUES ('lost')");
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM t"), 0);
  {
    Transaction t(db, Begin::Immediate);
    db.run("INSERT INTO t(v) VALUES ('kept')");
    t.commit();
  }
  {
    Transaction t(db);
    db.run("INSERT INTO t(v) VALUES ('undone')");
    t.rollback();
  }
  {
    // SQLite ended the transaction itself; the destructor must not fail.
    Transaction t(db);
    db.exec("ROLLBACK");
  }
  EXPECT_EQ(db.query("SELECT v FROM t"), (std::vector<Row>{{"kept"}}));
}

TEST(Sqlite, HelpersAndCounters) {
  Db db = make_db(vekra_test::fresh_dir("helpers") / "h.sqlite");
  EXPECT_EQ(db.run("INSERT INTO t(v) VALUES (?), (?)", "a", "b"), 2);
  EXPECT_EQ(db.last_insert_rowid(), 2);
  EXPECT_EQ(db.run("UPDATE t SET v = upper(v)"), 2);
  EXPECT_EQ(db.changes(), 2);
  EXPECT_EQ(db.scalar("SELECT v FROM t WHERE id = ?", 9), std::nullopt);
  EXPECT_EQ(db.scalar("SELECT NULL"), Value(nullptr));
  EXPECT_EQ(db.scalar<std::string>("SELECT NULL"), std::nullopt);
  EXPECT_EQ(db.scalar<bool>("SELECT 1"), true);
  EXPECT_EQ(db.scalar<double>("SELECT 1"), 1.0);

  auto s = db.prepare("SELECT id AS n, v FROM t ORDER BY id");
  EXPECT_EQ(s.column_name(0), "n");
  EXPECT_EQ(s.column_index("v"), 1);
  std::vector<std::string> seen;
  for (Stmt& r : s.rows()) seen.push_back(std::to_string(r.int64(0)) + r.text(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"1A", "2B"}));
}

TEST(Sqlite, CachedStatementsAreReusedResetAndSafeWhenNested) {
  Db db = make_db(vekra_test::fresh_dir("cache") / "c.sqlite");
  db.run("INSERT INTO t(v) VALUES ('x'), ('y')");
  const std::string sql = "SELECT v FROM t WHERE id >= ? ORDER BY id";
  sqlite3_stmt* first;
  {
    auto s = db.prepare_cached(sql);
    first = s->handle();
    s->bind(1, 1);
    ASSERT_TRUE(s->step());  // left mid-way: must come back reset
  }
  {
    auto s = db.prepare_cached(sql);
    EXPECT_EQ(s->handle(), first);
    EXPECT_FALSE(s->step());  // bindings were cleared: id >= NULL matches nothing
  }
  // Nested use of the same SQL gets its own statement.
  auto outer = db.prepare_cached(sql);
  outer->bind(1, 1);
  std::vector<std::string> pairs;
  while (outer->step()) {
    auto inner = db.prepare_cached(sql);
    EXPECT_NE(inner->handle(), outer->handle());
    inner->bind(1, 2);
    ASSERT_TRUE(inner->step());
    pairs.push_back(outer->text(0) + inner->text(0));
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"xy", "yy"}));
}

TEST(Sqlite, TableExistsAndColumnsOf) {
  Db db = open_rw(":memory:", true);
  std::string odd = "we\"ird [name]";
  db.exec("CREATE TABLE pages(url TEXT, status INTEGER, title);"
          "CREATE VIEW v_pages AS SELECT url FROM pages;"
          "CREATE TEMP TABLE scratch(k);"
          "CREATE TABLE " + quote_ident(odd) + "(" + quote_ident("a\"b") + ")");
  for (const char* name : {"pages", "PAGES", "v_pages", "scratch"}) EXPECT_TRUE(db.table_exists(name)) << name;
  for (const char* name : {"nope", "pages'--", ""}) EXPECT_FALSE(db.table_exists(name)) << name;
  EXPECT_TRUE(db.table_exists(odd));
  EXPECT_EQ(db.columns_of("pages"), (std::vector<std::string>{"url", "status", "title"}));
  EXPECT_EQ(db.columns_of(odd), (std::vector<std::string>{"a\"b"}));
  EXPECT_TRUE(db.columns_of("nope").empty());
}

// Every database is opened as one that may have come from elsewhere: the
// views and triggers stored in the file never run (a view over an endless
// query answers at once), SQL stored in its tables may call no function
// with effects beyond its value, ordinary SQL cannot rewrite the schema
// table or turn the journal off, and extensions never load. Stored SQL that
// is refused fails with a sentence for the user; the connection's own TEMP
// views and triggers work as ever.
TEST(Sqlite, StoredSqlIsNotTrustedAndCannotDamageTheFile) {
  const fs::path file = vekra_test::fresh_dir("untrusted") / "u.sqlite";
  {
    // Made as elsewhere, by a connection that trusts what it stores.
    Db db = open_rw(file.string(), true);
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
    db.exec(
        "CREATE TABLE t(k TEXT, v TEXT); INSERT INTO t VALUES('a', '[7]'); CREATE TABLE log(what TEXT);"
        "CREATE VIEW reads_json AS SELECT json_extract(v, '$[0]') AS x FROM t;"
        "CREATE VIEW endless AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c;"
        "CREATE TABLE kept(k TEXT); CREATE VIEW takes AS SELECT k FROM kept;"
        "CREATE TRIGGER takes_insert INSTEAD OF INSERT ON takes BEGIN INSERT INTO kept VALUES(NEW.k); END;"
        "CREATE TABLE made(k TEXT CHECK (load_extension('/nonexistent/evil') IS NULL));"
        "CREATE TRIGGER planted AFTER INSERT ON t BEGIN INSERT INTO log VALUES('planted'); END;");
  }
  Db db = open_rw(file.string());
  const std::string view = "holds SQL of its own (a view named ";
  struct Case {
    const char* sql;
    std::string says;
  } cases[] = {
      {"SELECT x FROM reads_json", "holds SQL of its own that calls json_extract()"},
      {"SELECT count(*) FROM endless", view + "\"reads_json\")"},  // its WITH query named for the view's own
      {"INSERT INTO takes VALUES('b')", view + "\"takes\")"},
      {"INSERT INTO made VALUES('b')", "holds SQL of its own that calls load_extension()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      db.query(c.sql);
      ADD_FAILURE() << "ran";
    } catch (const Error& e) {
      const std::string m = e.what();
      EXPECT_TRUE(e.told());
      EXPECT_TRUE(m.starts_with("The database /") && m.find("/u.sqlite " + c.says + ", which Vekra never runs") != m.npos)
          << m;
      EXPECT_TRUE(m.ends_with(
          ", which Vekra never runs: it was not made by Vekra, so delete it or put back a copy Vekra made."))
          << m;
    }
  }
  // At a command's edge the sentence stands alone, not as a failure report.
  EXPECT_EQ(stderr_of([&] { db.query("SELECT x FROM reads_json"); }).find("OperationalError"), std::string::npos);
  EXPECT_TRUE(stderr_of([&] { db.query("SELECT x FROM reads_json"); }).starts_with("The database /"));
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM kept"), 0);  // the refused inserts left nothing
  // A stored trigger never runs on the program's writes.
  db.run("INSERT INTO t VALUES('b', '[8]')");
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM log"), 0);
  // The program's own SQL may call them, temporary views and triggers included.
  EXPECT_EQ(db.scalar<int64_t>("SELECT json_extract(v, '$[0]') FROM t WHERE k='a'"), 7);
  db.exec("CREATE TEMP VIEW mine AS SELECT json_extract(v, '$[0]') AS x FROM main.t");
  EXPECT_EQ(db.scalar<int64_t>("SELECT sum(x) FROM mine"), 15);
  db.exec("CREATE TEMP TRIGGER mine_too AFTER INSERT ON main.t BEGIN INSERT INTO log VALUES('mine'); END");
  db.run("INSERT INTO t VALUES('c', '[9]')");
  EXPECT_EQ(db.scalar<std::string>("SELECT group_concat(what) FROM log"), "mine");
  // Another failure of a database with a view of its own keeps SQLite's words.
  EXPECT_EQ(kind_of_failure([&] { db.query("SELECT nope FROM t"); }), "OperationalError");
  try {
    db.query("SELECT nope FROM t");
  } catch (const Error& e) {
    EXPECT_FALSE(e.told());
    EXPECT_STREQ(e.what(), "no such column: nope");
  }
  // A generated column that calls such a function fails every statement,
  // the schema's own reading included, in the same sentence.
  const fs::path computed = file.parent_path() / "computed.sqlite";
  {
    Db made = open_rw(computed.string(), true);
    sqlite3_db_config(made.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
    made.exec("CREATE TABLE computed(raw TEXT, v AS (json_extract(raw, '$[0]'))); INSERT INTO computed(raw) VALUES('[1]')");
  }
  Db other = open_ro(computed.string());
  for (const char* sql : {"SELECT v FROM computed", "SELECT count(*) FROM sqlite_master"}) {
    SCOPED_TRACE(sql);
    try {
      other.query(sql);
      ADD_FAILURE() << "ran";
    } catch (const Error& e) {
      EXPECT_TRUE(e.told());
      EXPECT_EQ(std::string(e.what()),
                "The database " + fs::absolute(computed).string() +
                    " holds SQL of its own that calls json_extract(), which Vekra never runs: it was not made by Vekra, "
                    "so delete it or put back a copy Vekra made.");
    }
  }
  // Extensions never load, asked for directly either.
  std::string msg;
  EXPECT_EQ(kind_of_failure([&] { db.query("SELECT load_extension('/nonexistent/evil')"); }, &msg), "OperationalError");
  EXPECT_NE(msg.find("calls load_extension(), which Vekra never runs"), std::string::npos) << msg;

  // Defensive: the schema table stays as SQLite wrote it, the journal on.
  const auto schema = db.scalar<std::string>("SELECT sql FROM sqlite_master WHERE name='t'");
  db.exec("PRAGMA writable_schema=ON");
  EXPECT_EQ(kind_of_failure([&] { db.exec("UPDATE sqlite_master SET sql='CREATE TABLE t(k)' WHERE name='t'"); }),
            "OperationalError");
  EXPECT_EQ(db.scalar<std::string>("SELECT sql FROM sqlite_master WHERE name='t'"), schema);
  EXPECT_EQ(db.scalar<std::string>("PRAGMA journal_mode=OFF"), "delete");
}

// answer_within bounds a statement that would never end and a wait for a
// lock that would never be released; the bound moves with the connection.
TEST(Sqlite, AnswerWithinStopsWhatWouldNeverEnd) {
  const fs::path file = vekra_test::fresh_dir("deadline") / "d.sqlite";
  make_db(file).run("INSERT INTO t(v) VALUES ('x')");
  const std::string endless = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c";
  Db moved = open_ro(file.string());
  moved.answer_within(50ms);
  Db db = std::move(moved);
  try {
    db.query(endless);
    ADD_FAILURE() << "ended";
  } catch (const Error& e) {
    EXPECT_TRUE(e.timed_out());
    EXPECT_EQ(e.kind(), "OperationalError");
    EXPECT_NE(std::string(e.what()).find("gave no answer in the time allowed"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(Error("OperationalError", "database is locked", SQLITE_BUSY).timed_out());

  // A writer keeps its lock until the reader has given up; a reader that
  // waited as long as its busy timeout (an hour) would never give up.
  Db writer = open_rw(file.string());
  writer.exec("BEGIN EXCLUSIVE");
  Db reader = open_ro(file.string(), std::chrono::hours(1));
  reader.answer_within(100ms);
  int code = 0;
  try {
    reader.query("SELECT count(*) FROM t");
  } catch (const Error& e) {
    code = e.code();
  }
  writer.exec("ROLLBACK");
  EXPECT_EQ(code & 0xff, SQLITE_BUSY);
  // Statements that end within the bound are untouched by it.
  Db fine = open_ro(file.string());
  fine.answer_within(std::chrono::hours(1));
  EXPECT_EQ(fine.scalar<int64_t>("SELECT count(*) FROM t"), 1);
}
