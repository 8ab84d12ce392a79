// Test helpers: a checks data folder written from JSON values, and crawl
// databases with the tables the check runner and the tickets write.
#pragma once

#include <filesystem>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"

namespace lib_test {

using core::Json;

// A library with aliases (one chain), a guess check and categories.
inline Json sample_library() {
  return Json::parse(R"({
    "aliases": {"A1": "P", "A2": "P", "B": "C", "C": "D", "GA": "G"},
    "checks": {
      "P": {"title": "Primary check", "category": "Cat2", "severity": "fail",
            "means": "P means", "fix": "P fix", "rule": "P rule"},
      "G": {"title": "Guess check", "category": "Cat1", "guess": true, "means": "m", "fix": "f"},
      "D": {"title": "Dee", "means": "m", "fix": "f"},
      "E": {"title": "", "means": "m", "fix": "f"},
      "N": null,
      "Q": {"title": "Plain Q", "category": "Cat1", "means": "m", "fix": "f"}
    },
    "categories": ["Cat1", "Cat2"]
  })");
}

// Writes the three files (a null value leaves that file out) and points the
// module at the folder.
inline std::filesystem::path use_data(const Json& library, const Json& addr = Json::object(),
                                      const Json& retired = Json::object()) {
  auto dir = vekra_test::fresh_dir("checks");
  if (!library.is_null()) core::fs::write_atomic(dir / "library.json", core::json::dumps(library));
  if (!addr.is_null()) core::fs::write_atomic(dir / "library_addr.json", core::json::dumps(addr));
  if (!retired.is_null()) core::fs::write_atomic(dir / "retired.json", core::json::dumps(retired));
  vekra_library::init(dir);
  return dir;
}

// A crawl database with findings, checks_run and (optionally) tickets, in
// the column forms their writers use.
inline core::sqlite::Db crawl_db(bool tickets = true, bool state_and_needs = true) {
  auto path = vekra_test::fresh_dir("crawl") / "crawl.sqlite";
  auto db = core::sqlite::open_rw(path.string(), true);
  db.exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)");
  if (state_and_needs)
    db.exec(
        "CREATE TABLE checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, needs TEXT, "
        "pages_judged INTEGER, pages_not_checkable INTEGER, findings INTEGER, ran_at REAL, tier TEXT, "
        "grp TEXT, state TEXT)");
  else
    db.exec(
        "CREATE TABLE checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, "
        "pages_judged INTEGER, pages_not_checkable INTEGER, findings INTEGER, ran_at REAL)");
  if (tickets)
    db.exec(
        "CREATE TABLE tickets(key TEXT PRIMARY KEY, check_id TEXT, template TEXT, severity TEXT, "
        "urls TEXT, state TEXT, first_seen REAL, last_seen REAL)");
  return db;
}

inline void finding(core::sqlite::Db& db, const core::sqlite::Value& cid, const std::string& url) {
  db.run("INSERT INTO findings VALUES(?,?,?,?)", cid, url, "evidence", "review");
}

inline void ran(core::sqlite::Db& db, const std::string& cid, const std::string& state = "clean",
                const std::string& needs = "") {
  db.run("INSERT INTO checks_run(check_id, state, needs) VALUES(?,?,?)", cid, state, needs);
}

inline void ticket(core::sqlite::Db& db, const std::string& cid, const std::string& state) {
  static int n = 0;
  db.run("INSERT INTO tickets(key, check_id, state) VALUES(?,?,?)", cid + "|t" + std::to_string(++n),
         cid, state);
}

}  // namespace lib_test
