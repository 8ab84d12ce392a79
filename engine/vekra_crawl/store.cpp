#include "vekra_crawl/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/fs.h"
#include "core/time.h"
#include "vekra_crawl/schema.h"

namespace vekra_crawl {
namespace {

constexpr std::chrono::milliseconds BUSY_TIMEOUT{30'000};

core::sqlite::Db open_crawl_db(const std::string& path) {
  try {
    return core::sqlite::open_rw(path, true, BUSY_TIMEOUT);
  } catch (const core::Error& e) {
    throw core::Error(e.kind(), "the crawl database " + path + " cannot be opened: " + e.what());
  }
}

}  // namespace

double now() { return core::time::now(); }

Store::Store(const std::string& path) : db(open_crawl_db(path)), path_(path) {
  try {
    db.exec("PRAGMA cache_size=-" + std::to_string(CACHE_KIB));
    db.exec("PRAGMA synchronous=NORMAL");
    // The tables, indexes and later columns in one transaction: one commit
    // (three syncs) instead of one per statement of a new database.
    db.exec("BEGIN");
    db.exec(SCHEMA);
    for (const auto& c : LATER_COLUMNS) {
      const auto cols = db.columns_of(c.table);
      if (std::find(cols.begin(), cols.end(), c.column) == cols.end())
        db.exec("ALTER TABLE " + std::string(c.table) + " ADD COLUMN " + std::string(c.column) + " " +
                std::string(c.type));
    }
    db.exec("COMMIT");
  } catch (const core::Error& e) {
    throw core::Error(e.kind(), "the crawl database " + path + " cannot be used: " + e.what());
  }
}

Store::JournalFlusher::JournalFlusher(std::string journal, std::string folder)
    : journal_(std::move(journal)), folder_(std::move(folder)), thread_([this] { work(); }) {}

Store::JournalFlusher::~JournalFlusher() {
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void Store::JournalFlusher::ask() {
  {
    std::lock_guard<std::mutex> g(m_);
    asked_ = true;
  }
  cv_.notify_one();
}

void Store::JournalFlusher::work() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, [this] { return asked_ || stop_; });
      if (stop_) return;
      asked_ = false;
    }
    // A descriptor of our own, opened read-only: SQLite takes no locks on
    // the journal, so closing it releases nothing of SQLite's. A journal
    // that is gone (the transaction committed meanwhile) or replaced by the
    // next one is harmless: syncing a file never changes what it holds.
    // These syncs only move work ahead of the commit: SQLite syncs the
    // journal and its folder again during COMMIT and reports a failure
    // there, so a failure here is left for that commit to report.
    const int fd = ::open(journal_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    if (!synced) continue;
    // The journal's name in its folder, which SQLite syncs once per journal.
    // As above: a failure is left for the commit's own sync to report.
    core::fs::sync_folder(folder_);
  }
}

void Store::flush_ahead() {
  if (db.autocommit()) return;
  if (!flusher_) {
    std::string folder = std::filesystem::path(path_).parent_path().string();
    if (folder.empty()) folder = ".";
    flusher_ = std::make_unique<JournalFlusher>(path_ + "-journal", std::move(folder));
  }
  flusher_->ask();
}

void Store::begin() {
  if (db.autocommit()) db.exec("BEGIN");
}

void Store::commit() {
  if (!db.autocommit()) db.exec("COMMIT");
}

void Store::setting(const std::string& key, const std::string& value) {
  write("INSERT OR REPLACE INTO settings VALUES(?,?)", key, value);
}

std::optional<std::string> Store::setting(const std::string& key) {
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key);
}

int Store::add_url(const std::string& url, const std::string& kind, std::optional<long> depth,
                   const std::string& src) {
  return write("INSERT OR IGNORE INTO urls(url,kind,depth,discovered_from,state) VALUES(?,?,?,?,'queued')", url,
               kind, depth, src);
}

void Store::set_state(const std::string& url, const std::string& state, const std::string& reason) {
  write("UPDATE urls SET state=?, reason=?, tries=tries+1 WHERE url=?", state, reason, url);
  write("INSERT INTO ledger_events VALUES(?,?,?,?)", now(), url, state, reason);
}

std::vector<std::string> Store::next_batch(long n, const Opts& opts, bool pages_only) {
  const char* sql =
      pages_only ? "SELECT url FROM urls WHERE state='queued' AND kind='html' ORDER BY depth, rowid LIMIT ?"
      : opts.order == "pages"
          ? "SELECT url FROM urls WHERE state='queued' ORDER BY kind<>'html', depth, rowid LIMIT ?"
          : "SELECT url FROM urls WHERE state='queued' ORDER BY depth, rowid LIMIT ?";
  std::vector<std::string> out;
  auto st = db.prepare_cached(sql);
  st->bind(1, int64_t(n));
  while (st->step()) out.push_back(st->text(0));
  return out;
}

}  // namespace vekra_crawl
