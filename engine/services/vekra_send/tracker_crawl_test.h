// Crawl folders as the tracker sending reads them, built by tests: a
// crawl.sqlite with the settings, urls, tickets and checks_run tables, and a
// tickets folder with tickets.json and the URL lists.
#pragma once

#include <filesystem>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_test {

class TrackerCrawl {
 public:
  // A finished full crawl that started at started_at (none: no setting).
  explicit TrackerCrawl(std::filesystem::path folder, std::optional<double> started_at = 1000.0)
      : dir(std::move(folder)) {
    std::filesystem::create_directories(dir / "tickets");
    db_ = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
    db_.exec("PRAGMA synchronous=OFF");  // test data: no fsync per row
    db_.exec(
        "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE urls(url TEXT PRIMARY KEY, state TEXT);"
        "CREATE TABLE tickets(key TEXT PRIMARY KEY, check_id TEXT, template TEXT, severity TEXT, urls INT, "
        "state TEXT, first_seen REAL, last_seen REAL);"
        "CREATE TABLE checks_run(check_id TEXT, title TEXT, pages_judged INT, findings INT, state TEXT);");
    setting("start", "https://www.site.test/");
    if (started_at) setting("started_at", core::json::float_repr(*started_at));
  }

  void setting(const std::string& key, const std::string& value) {
    db_.run("INSERT OR REPLACE INTO settings VALUES(?, ?)", key, value);
  }
  void url(const std::string& u, const std::string& state) { db_.run("INSERT INTO urls VALUES(?, ?)", u, state); }
  // The check ran with this state ("found", "clean", "partial", "cant", "na").
  void check(const std::string& id, const std::string& state) {
    db_.run("INSERT INTO checks_run(check_id, title, state) VALUES(?, ?, ?)", id, id, state);
  }
  // A ticket of the crawl: its tickets.json record, its table row (state
  // "" for none) and its URL list (none: no file). The check ran and found
  // pages unless check_state says otherwise.
  core::Json& ticket(const std::string& key, int urls, const std::string& state = "open",
                     const std::optional<std::string>& list = "", const std::string& check_state = "found") {
    const auto bar = key.find('|');
    const std::string check = key.substr(0, bar), tmpl = key.substr(bar + 1);
    records_.push_back(core::Json{{"key", key},
                                  {"code", "SITE"},
                                  {"check", check},
                                  {"template", tmpl},
                                  {"kind", "Fix"},
                                  {"priority", "High"},
                                  {"summary", "[SITE] [" + check + "] on " + tmpl + " (" + std::to_string(urls) + ")"},
                                  {"description", "*The rule:* " + check},
                                  {"urls", urls}});
    if (!state.empty())
      db_.run("INSERT OR REPLACE INTO tickets(key, check_id, template, urls, state) VALUES(?, ?, ?, ?, ?)", key, check,
              tmpl, urls, state);
    if (list) core::fs::write_atomic(dir / "tickets" / (vekra_templates::ticket_base(key) + ".urls.txt"), *list);
    if (!check_state.empty() && !db_.scalar<int64_t>("SELECT 1 FROM checks_run WHERE check_id=?", check))
      this->check(check, check_state);
    return records_.back();
  }
  // Writes tickets.json (call after the last ticket).
  TrackerCrawl& write() {
    core::fs::write_atomic(dir / "tickets" / "tickets.json", core::json::dumps_indent(records_, 1));
    return *this;
  }
  core::sqlite::Db& db() { return db_; }

  std::filesystem::path dir;

 private:
  core::sqlite::Db db_;
  core::Json records_ = core::Json::array();
};

}  // namespace vekra_test
