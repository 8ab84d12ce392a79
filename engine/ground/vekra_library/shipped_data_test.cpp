/*
 * Tests the look-ups over the shipped data, the choice of the data directory and the hiding of
 * retired checks in a crawl database. The tests share one process-wide cache, so each sets its own
 * data through use_data or init before asking anything. The retired tests then fill a crawl
 * database, call hide_retired and compare what the connection sees with the rows really stored.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/errors.h"
#include "vekra_library/test_fixture.h"

namespace vl = vekra_library;
using namespace lib_test;

namespace {

TEST(Catalogue, PrimaryFollowsOneStep) {
  use_data(sample_library());
  EXPECT_EQ(vl::primary("unknown"), "unknown");
  EXPECT_EQ(vl::primary("A1"), "P");
  EXPECT_EQ(vl::primary("B"), "C");  // B -> C -> D: only one step
  EXPECT_EQ(vl::primary("P"), "P");
}

TEST(Catalogue, EntriesTitlesAndGuesses) {
  use_data(sample_library());
  EXPECT_TRUE(vl::entry("unknown").empty());
  EXPECT_EQ(vl::title("unknown"), "");
  EXPECT_EQ(vl::title("unknown", "Fallback"), "Fallback");
  EXPECT_FALSE(vl::is_guess("unknown"));
  EXPECT_EQ(vl::title("E", "Own"), "Own");  // an empty title counts as none
  EXPECT_TRUE(vl::entry("N").empty());       // a null entry is an empty one
  EXPECT_EQ(vl::title("A2"), "Primary check");
  // entry() returns a const object, and indexing that is valid only for a key that is present.
  EXPECT_EQ(vl::entry("A1")["means"], "P means");
  EXPECT_TRUE(vl::is_guess("GA"));
  EXPECT_TRUE(vl::is_guess("G"));
  auto g = vl::guess_ids();
  // GA is missing although is_guess accepts it: it is an alias, not a key of "checks".
  EXPECT_EQ(g, (std::unordered_set<std::string>{"G"}));
  EXPECT_EQ(vl::lib()["categories"], Json::parse(R"(["Cat1", "Cat2"])"));
}

TEST(Catalogue, HelpAddresses) {
  // The second argument becomes the address map. A1 has an empty path here and A2 none, to reach
  // the primary's path in both ways.
  use_data(sample_library(), Json::parse(R"({"P": "/help/p", "A1": "", "X": "/x"})"));
  const std::string site(vl::SITE);
  EXPECT_EQ(vl::address("P"), site + "/help/p/");
  EXPECT_EQ(vl::address("P", false), "/help/p");
  EXPECT_EQ(vl::address("A1"), site + "/help/p/");  // empty own path: the primary's
  EXPECT_EQ(vl::address("A2", false), "/help/p");   // no own path: the primary's
  EXPECT_EQ(vl::address("X", false), "/x");
  EXPECT_EQ(vl::address("nothing"), "");
  EXPECT_EQ(vl::address("nothing", false), "");
}

TEST(Catalogue, UnusableFilesGiveTheEmptyLibrary) {
  const std::string bom = "\xEF\xBB\xBF" + core::json::dumps(sample_library());
  const std::string not_utf8 = "{\"aliases\": {\"A1\": \"P\xff\"}, \"checks\": {}, \"categories\": []}";
  for (const std::string& content : {bom, not_utf8, std::string("{not json"), std::string()}) {
    auto dir = use_data(Json());
    // Writing after use_data still takes effect because files are read on the first look-up, not
    // when the directory is set. For the last case nothing is written, so the library stays
    // absent.
    if (!content.empty()) core::fs::write_atomic(dir / "library.json", content);
    EXPECT_EQ(vl::primary("A1"), "A1");
    EXPECT_TRUE(vl::entry("P").empty());
    EXPECT_TRUE(vl::guess_ids().empty());
    EXPECT_EQ(vl::lib()["categories"], Json::array());
    EXPECT_EQ(vl::address("P"), "");
  }
}

TEST(Catalogue, ReadOncePerProcessUntilInit) {
  auto dir = use_data(sample_library());
  EXPECT_EQ(vl::title("P"), "Primary check");
  Json changed = sample_library();
  changed["checks"]["P"]["title"] = "Changed";
  core::fs::write_atomic(dir / "library.json", core::json::dumps(changed));
  // The file on disk has changed, but the cached copy still answers.
  EXPECT_EQ(vl::title("P"), "Primary check");
  // The same directory is given again; the call matters only because it clears the cache.
  vl::init(dir);
  EXPECT_EQ(vl::title("P"), "Changed");
}

TEST(Catalogue, MissingMembersAreErrors) {
  // The file is a valid object, so the empty library does not step in and the absent alias map
  // surfaces as an error.
  use_data(Json::parse(R"({"checks": {}})"));
  try {
    vl::primary("x");
    FAIL() << "no error";
  } catch (const core::Error& e) {
    EXPECT_EQ(core::kind_of(e), "KeyError");
  }
  // Here the alias map is present, so the error comes from the missing "checks".
  use_data(Json::parse(R"({"aliases": {}})"));
  EXPECT_THROW(vl::entry("x"), core::Error);
  EXPECT_THROW(vl::guess_ids(), core::Error);
}

TEST(DataLocation, GivenThenInstalledThenSource) {
  // This path need not exist, as init stores it without looking.
  vl::init(std::filesystem::path("/somewhere/checks"));
  EXPECT_EQ(vl::checks_dir(), "/somewhere/checks");
  auto d = vl::default_checks_dir();
  EXPECT_TRUE(std::filesystem::exists(d / "library.json")) << d;
  vl::init();
  EXPECT_EQ(vl::checks_dir(), d);
}

// ---- retired checks -------------------------------------------------------

// Counts the statements a connection runs.
struct Trace {
  int statements = 0;
  // The connection keeps the address of this object, so it must not move or end while statements
  // still run on that connection.
  explicit Trace(core::sqlite::Db& db) {
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* self, void*, void*) {
          ++static_cast<Trace*>(self)->statements;
          return 0;
        },
        this);
  }
};

// SQLite lists temporary views in sqlite_temp_master, which belongs to one connection. Sorting by
// name makes the result comparable with a fixed list.
std::vector<std::string> temp_views(core::sqlite::Db& db) {
  std::vector<std::string> out;
  for (auto& r : db.query("SELECT name FROM sqlite_temp_master WHERE type='view' ORDER BY name"))
    out.push_back(std::get<std::string>(r[0]));
  return out;
}

// The optional is dereferenced directly, since count(*) yields one row even for an empty table.
int64_t count(core::sqlite::Db& db, const std::string& sql) { return *db.scalar<int64_t>(sql); }

TEST(Retired, ListAndExactIdentifiers) {
  use_data(sample_library(), Json::object(), Json::parse(R"({"ids": ["P", "OLD-1"]})"));
  EXPECT_EQ(vl::retired_ids(), (std::set<std::string>{"OLD-1", "P"}));
  EXPECT_TRUE(vl::retired("P"));
  EXPECT_FALSE(vl::retired("A1"));  // an alias of a retired check is not itself retired
  // An object without "ids", an array at the top level and text that is not JSON each have to end
  // in an empty set, not an error.
  for (const char* bad : {"{\"other\": []}", "[1, 2]", "nope"}) {
    auto dir = use_data(sample_library(), Json::object(), Json());
    core::fs::write_atomic(dir / "retired.json", bad);
    EXPECT_TRUE(vl::retired_ids().empty()) << bad;
  }
}

TEST(Retired, NothingRunsWithoutRetiredChecks) {
  use_data(sample_library(), Json::object(), Json::parse(R"({"ids": []})"));
  auto db = crawl_db();
  ran(db, "X");
  // Attached after the row is inserted, so that insert is not counted.
  Trace t(db);
  EXPECT_EQ(&vl::hide_retired(db), &db);
  EXPECT_EQ(t.statements, 0);
  use_data(sample_library(), Json::object(), Json());  // no file at all
  vl::hide_retired(db);
  EXPECT_EQ(t.statements, 0);
}

TEST(Retired, ViewsHideRetiredRowsOnThisConnectionOnly) {
  // The quote in the second identifier tests how identifiers are written into the view's SQL.
  use_data(sample_library(), Json::object(), Json::parse(R"({"ids": ["OLD-1", "it's"]})"));
  auto db = crawl_db();
  for (const char* id : {"OLD-1", "it's", "NEW-1"}) {
    finding(db, id, "https://s.test/a");
    ran(db, id);
    ticket(db, id, "open");
  }
  finding(db, nullptr, "https://s.test/null");
  vl::hide_retired(db);
  EXPECT_EQ(temp_views(db), (std::vector<std::string>{"checks_run", "findings", "tickets"}));
  EXPECT_EQ(count(db, "SELECT count(*) FROM findings"), 1);  // the null check_id row goes too
  EXPECT_EQ(count(db, "SELECT count(*) FROM checks_run"), 1);
  EXPECT_EQ(count(db, "SELECT count(*) FROM tickets"), 1);
  // An unqualified name finds the temporary view first; the main. prefix reaches the table itself,
  // with its three named rows and the null one.
  EXPECT_EQ(count(db, "SELECT count(*) FROM main.findings"), 4);
  auto sql = db.scalar<std::string>("SELECT sql FROM sqlite_temp_master WHERE name='findings'");
  // Inside an SQL text literal a single quote has to be doubled.
  EXPECT_NE(sql->find("'it''s'"), std::string::npos) << *sql;

  vl::hide_retired(db);  // a second call leaves the views as they are
  EXPECT_EQ(temp_views(db).size(), 3u);

  // Another connection to the same file sees everything, and a read-only
  // connection can carry the views.
  auto ro = core::sqlite::open_ro(db.path());
  EXPECT_EQ(count(ro, "SELECT count(*) FROM findings"), 4);
  vl::hide_retired(ro);
  EXPECT_EQ(count(ro, "SELECT count(*) FROM findings"), 1);
}

TEST(Retired, OnlyExistingTablesAndOnlyWhenRunsOrTicketsNameThem) {
  use_data(sample_library(), Json::object(), Json::parse(R"({"ids": ["OLD-1"]})"));
  // Without a tickets table no view may be made for it, so at most two can appear below.
  auto db = crawl_db(/*tickets=*/false);
  finding(db, "OLD-1", "https://s.test/a");
  vl::hide_retired(db);
  EXPECT_TRUE(temp_views(db).empty());  // only findings name it: it stays visible
  EXPECT_EQ(count(db, "SELECT count(*) FROM findings"), 1);

  // One run row is enough to hide the check: its finding, visible a moment ago, now disappears as
  // well.
  ran(db, "OLD-1");
  vl::hide_retired(db);
  EXPECT_EQ(temp_views(db), (std::vector<std::string>{"checks_run", "findings"}));
  EXPECT_EQ(count(db, "SELECT count(*) FROM findings"), 0);

  auto only_tickets = crawl_db();
  ticket(only_tickets, "OLD-1", "closed");
  vl::hide_retired(only_tickets);
  // A closed ticket counts too, and the findings and checks_run views appear although neither
  // table names the check.
  EXPECT_EQ(temp_views(only_tickets).size(), 3u);
}

}  // namespace
