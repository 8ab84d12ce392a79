// Test-side builder of crawl folders: a folder below a crawls folder with a
// crawl.sqlite made by the crawler's own schema, its settings, URLs and
// responses, and the files beside it (ledger.json, job.json, the saving
// marker, checks_progress.json). `preset` makes a folder in each state the
// crawl catalogue tells apart, plus an unreadable database and a damaged
// ledger. Header-only; a test program that includes it links vekra_crawl.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/time.h"
#include "vekra_crawl/schema.h"

namespace vekra_test {

namespace fs = std::filesystem;

class CrawlFolder {
 public:
  // Makes runs/name with a fresh crawl.sqlite (nothing else).
  CrawlFolder(const fs::path& runs, const std::string& name) : dir(runs / name) {
    fs::create_directories(dir);
    db_ = core::sqlite::open_rw(db_path().string(), true);
    db_.exec("PRAGMA synchronous=OFF");  // test data: no fsync per row
    db_.exec(std::string(vekra_crawl::SCHEMA));
  }
  fs::path db_path() const { return dir / "crawl.sqlite"; }
  core::sqlite::Db& db() { return db_; }
  // Closes the database (tests that replace or damage files need it shut).
  CrawlFolder& close() {
    db_.close();
    return *this;
  }

  CrawlFolder& set(const std::string& key, const core::sqlite::Value& value) {
    db_.run("INSERT OR REPLACE INTO settings VALUES(?,?)", key, value);
    return *this;
  }
  CrawlFolder& url(const std::string& u, const std::string& kind, const std::string& state,
                   const core::sqlite::Value& from = nullptr, const core::sqlite::Value& reason = nullptr) {
    db_.run("INSERT INTO urls(url, kind, depth, discovered_from, state, reason) VALUES(?,?,0,?,?,?)", u, kind,
            from, state, reason);
    return *this;
  }
  CrawlFolder& response(const std::string& u, const core::sqlite::Value& status,
                        const std::string& type = "text/html; charset=utf-8", double at = 1000) {
    db_.run("INSERT INTO responses(url, status, content_type, fetched_at) VALUES(?,?,?,?)", u, status, type, at);
    return *this;
  }
  // n fetched HTML pages with status 200, each with its urls row.
  CrawlFolder& pages(const std::string& base, int n, double at = 1000) {
    for (int i = 0; i < n; ++i) {
      std::string u = base + "p" + std::to_string(i);
      url(u, "html", "fetched", "link").response(u, 200, "text/html", at);
    }
    return *this;
  }
  CrawlFolder& exec(const std::string& sql) {
    db_.exec(sql);
    return *this;
  }
  CrawlFolder& file(const std::string& name, const std::string& text) {
    core::fs::write_atomic(dir / name, text);
    return *this;
  }
  CrawlFolder& ledger(const core::Json& l) { return file("ledger.json", core::json::dumps(l)); }
  // job.json naming a process (this test process by default: alive).
  CrawlFolder& job(long pid = ::getpid(), long pgid = ::getpgrp(), double started = core::time::now()) {
    return file("job.json", core::json::dumps({{"pid", pid}, {"pgid", pgid}, {"started", started},
                                               {"by", "test"}, {"kind", "crawl"}, {"host", ""}}));
  }
  CrawlFolder& saving() { return file("saving", std::to_string(::getpid())); }

  fs::path dir;

 private:
  core::sqlite::Db db_;
};

// Sets a file's modification time to the moment t (whole seconds).
inline void set_mtime(const fs::path& p, double t) {
  struct timespec ts[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

// The folder states the catalogue knows, and two damaged folders.
enum class Preset { Running, Saving, Done, Stopped, Blocked, Limit, Empty, Import, Unreadable, DamagedLedger };

// A complete folder in that state for the site `host`, started at `t`
// (seconds since 1970). The database is closed when it returns.
// Three ways a crawl database comes to be damaged, each with the words
// SQLite's read of it fails with (the emptied file's in the sentence the
// readers give it): cut short after its first page (a database of more
// than one page, so that its schema points past the cut), overwritten with
// other bytes, emptied.
struct DbDamage {
  const char* name;
  void (*harm)(const fs::path& db);
  const char* why;
};
inline const std::vector<DbDamage>& db_damages() {
  static const std::vector<DbDamage> all = {
      {"cut", [](const fs::path& db) { fs::resize_file(db, 4096); }, "database disk image is malformed"},
      {"noise",
       [](const fs::path& db) {
         std::string bytes(fs::file_size(db), '\0');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
         core::fs::write_atomic(db, bytes);
       },
       "file is not a database"},
      {"empty", [](const fs::path& db) { core::fs::write_atomic(db, ""); },
       "it has no settings table, which every crawl holds"},
  };
  return all;
}

inline void preset(const fs::path& runs, const std::string& name, Preset p, const std::string& host, double t) {
  const std::string start = "https://" + host + "/";
  if (p == Preset::Unreadable) {
    fs::create_directories(runs / name);
    core::fs::write_atomic(runs / name / "crawl.sqlite", "this is no database, only text\n");
    core::fs::write_atomic(runs / name / "ledger.json", core::json::dumps({{"start", start}}));
    set_mtime(runs / name / "crawl.sqlite", t);
    return;
  }
  CrawlFolder f(runs, name);
  f.set("start", start).set("started_at", core::json::float_repr(t)).set("agent", "vekrabot").set("rps", "2.0");
  f.set("crawl_options", R"({"include": [], "exclude": ["/private/"], "max_depth": 5})").set("max_pages", "500");
  const double fin = t + 600;
  core::Json ledger = {{"start", start}, {"completeness_score", 97}};
  switch (p) {
    case Preset::Running:
    case Preset::Saving:
      f.pages(start, 2, t + 10).url(start + "q", "html", "queued", "link").job();
      if (p == Preset::Saving) f.saving();
      break;
    case Preset::Done:
      f.set("finished_at", core::json::float_repr(fin)).pages(start, 3, t + 10).ledger(ledger);
      break;
    case Preset::Stopped:
      f.set("finished_at", core::json::float_repr(fin)).set("stopped", "by the user during crawling");
      f.pages(start, 2, t + 10).url(start + "q1", "html", "queued", "link").url(start + "q2", "image", "queued", "link");
      f.ledger(ledger);
      break;
    case Preset::Blocked:
      f.set("finished_at", core::json::float_repr(fin));
      for (int i = 0; i < 3; ++i) {
        std::string u = start + "b" + std::to_string(i);
        f.url(u, "html", "failed", "link").response(u, 403, "text/html", t + 10);
      }
      f.ledger(ledger);
      break;
    case Preset::Limit:
      f.set("finished_at", core::json::float_repr(fin)).set("capped", "stopped at the page limit of 2");
      f.set("max_pages", "2").pages(start, 2, t + 10).url(start + "q", "html", "queued", "link").ledger(ledger);
      break;
    case Preset::Empty:
      f.set("finished_at", core::json::float_repr(fin)).ledger(ledger);
      break;
    case Preset::Import:
      f.set("mode", "import").set("source", "Other Crawler").set("export_date", "2024-11-30 17:45:00");
      f.set("finished_at", core::json::float_repr(t)).set("grade", R"({"grade": "B"})");
      f.set("import_quality", R"({"pages": 2})").pages(start, 2, t).ledger({{"completeness_score", 80}});
      break;
    case Preset::DamagedLedger:
      f.set("finished_at", core::json::float_repr(fin)).pages(start, 1, t + 10).file("ledger.json", "{\"start\": ");
      break;
    case Preset::Unreadable:
      break;
  }
  f.close();
  // An unreadable record shows the database's file time: make it t.
  if (p == Preset::DamagedLedger) set_mtime(f.db_path(), t);
}

}  // namespace vekra_test
