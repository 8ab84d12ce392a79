#include "vekra_crawl/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <tuple>
#include <utility>

#include "core/fs.h"
#include "core/json.h"
#include "core/time.h"
#include "vekra_crawl/schema.h"
#include "vekra_crawldb/vekra_crawldb.h"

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

// The connection's settings, on every opening of the crawl database.
void configure(core::sqlite::Db& db) {
  db.exec("PRAGMA cache_size=-" + std::to_string(CACHE_KIB));
  db.exec("PRAGMA synchronous=NORMAL");
  // Deleted content is still zeroed where its page is written anyway, but
  // no page is written (and journalled) only to zero it: a library built
  // with secure delete on would otherwise rewrite every page a dropped
  // table or index frees. The finish's compaction leaves no old content behind.
  db.exec("PRAGMA secure_delete=FAST");
  // The rollback journal is emptied at each commit, not deleted: making a
  // new file and removing it again for every transaction cost the crawl
  // more of its CPU (in the file system) than any statement of a batch.
  // An empty journal is no hot journal; let_go_of_journal() removes it.
  db.exec("PRAGMA journal_mode=TRUNCATE");
}

}  // namespace

double now() { return core::time::now(); }

std::string fields_json(const core::http::Headers& fields) {
  // Written piece by piece, without building the JSON value first.
  std::string out = "[";
  for (const auto& f : fields) {
    if (out.size() > 1) out += ", ";
    out += '[';
    core::json::append_string(out, f.name);
    out += ", ";
    core::json::append_string(out, f.value);
    out += ']';
  }
  out += ']';
  return out;
}

Store::Store(const std::string& path) : db(open_crawl_db(path)), path_(path) {
  try {
    configure(db);
    // The tables, indexes and later columns in one transaction: one commit
    // (three syncs) instead of one per statement of a new database.
    db.exec("BEGIN");
    db.exec(SCHEMA);
    vekra_crawldb::add_later_columns(db, vekra_crawldb::CRAWLER_LATER_COLUMNS);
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

void Store::JournalFlusher::run(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> g(m_);
    job_ = std::move(job);
  }
  cv_.notify_one();
}

void Store::JournalFlusher::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, [this] { return asked_ || job_ || stop_; });
      if (job_) {
        job.swap(job_);
      } else {
        if (stop_) return;
        asked_ = false;
      }
    }
    if (job) {
      job();
      continue;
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

Store::JournalFlusher& Store::flusher() {
  if (!flusher_) {
    std::string folder = std::filesystem::path(path_).parent_path().string();
    if (folder.empty()) folder = ".";
    flusher_ = std::make_unique<JournalFlusher>(path_ + "-journal", std::move(folder));
  }
  return *flusher_;
}

Store::~Store() {
  // A commit still running on the flusher's thread owns the connection.
  {
    std::unique_lock<std::mutex> g(commit_m_);
    commit_cv_.wait(g, [this] { return !committing_; });
  }
  // No empty journal is left beside the database. A transaction still open
  // is rolled back (as closing would), so that the journal can go.
  try {
    if (db.is_open() && !db.autocommit()) db.exec("ROLLBACK");
    let_go_of_journal();
  } catch (const std::exception&) {
    // The file stays; an empty journal does no harm.
  }
}

void Store::let_go_of_journal() {
  settle();
  if (db.is_open() && db.autocommit()) db.exec("PRAGMA journal_mode=DELETE");
}

void Store::flush_ahead() {
  settle();
  if (db.autocommit()) return;
  flusher().ask();
}

void Store::begin() {
  settle();
  if (db.autocommit()) db.exec("BEGIN");
}

void Store::commit() {
  settle();
  if (!db.autocommit()) {
    if (before_commit) before_commit();
    db.exec("COMMIT");
  }
}

void Store::commit_behind(std::function<void()> done) {
  settle();
  if (db.autocommit()) {
    done();
    return;
  }
  {
    std::lock_guard<std::mutex> g(commit_m_);
    committing_ = true;
  }
  flusher().run([this, done = std::move(done)] {
    std::exception_ptr error;
    try {
      if (before_commit) before_commit();
      db.exec("COMMIT");
    } catch (...) {
      error = std::current_exception();
    }
    {
      // Notified under the lock: ~Store may end as soon as it sees the flag.
      std::lock_guard<std::mutex> g(commit_m_);
      committing_ = false;
      commit_error_ = error;
      commit_cv_.notify_all();
    }
    done();
  });
}

void Store::settle() {
  std::unique_lock<std::mutex> g(commit_m_);
  if (committing_) commit_cv_.wait(g, [this] { return !committing_; });
  if (commit_error_) std::rethrow_exception(std::exchange(commit_error_, nullptr));
}

void Store::reopen() {
  settle();
  db.close();
  db = open_crawl_db(path_);
  try {
    configure(db);
  } catch (const core::Error& e) {
    throw core::Error(e.kind(), "the crawl database " + path_ + " cannot be used: " + e.what());
  }
}

void Store::drop_link_index() {
  write("DROP INDEX IF EXISTS links_dst");
  vekra_crawldb::links::drop_counts(db);
}

void Store::build_link_index() {
  write(std::string(vekra_crawldb::LINKS_DST));
  vekra_crawldb::links::make_counts(db);
}

void Store::setting(const std::string& key, const std::string& value) {
  write("INSERT OR REPLACE INTO settings VALUES(?,?)", key, value);
}

std::optional<std::string> Store::setting(const std::string& key) {
  settle();
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key);
}

int Store::add_url(const std::string& url, const std::string& kind, std::optional<long> depth,
                   const std::string& src) {
  return write("INSERT OR IGNORE INTO urls(url,kind,depth,discovered_from,state) VALUES(?,?,?,?,'queued')", url,
               kind, depth, src);
}

namespace {
constexpr std::size_t LINKS_PER_INSERT = 32;

std::string links_insert(std::size_t rows) {
  std::string sql = "INSERT INTO links(src, dst, anchor, rel, pos) VALUES";
  for (std::size_t i = 0; i < rows; ++i) sql += i ? ",(?,?,?,?,?)" : "(?,?,?,?,?)";
  return sql;
}
}  // namespace

void Store::add_links(std::string_view src, const std::vector<LinkRow>& rows) {
  if (rows.empty()) return;
  begin();
  static const std::string many = links_insert(LINKS_PER_INSERT);
  std::size_t i = 0;
  // The texts are bound where they are, not copied: `src` and the rows
  // outlive the statement's run, and the cached statement's bindings are
  // cleared when it is handed back, before this returns.
  auto bind_rows = [&](core::sqlite::Stmt& s, std::size_t n) {
    s.reset();
    for (std::size_t j = 0; j < n; ++j, ++i) {
      const LinkRow& r = rows[i];
      const int k = static_cast<int>(5 * j);
      s.bind_text_in_place(k + 1, src);
      s.bind_text_in_place(k + 2, r.dst);
      s.bind_text_in_place(k + 3, r.anchor);
      s.bind_text_in_place(k + 4, r.rel);
      s.bind_text_in_place(k + 5, r.pos);
    }
    s.run();
  };
  if (rows.size() >= LINKS_PER_INSERT) {
    auto s = db.prepare_cached(many);
    while (rows.size() - i >= LINKS_PER_INSERT) bind_rows(*s, LINKS_PER_INSERT);
  }
  // The rest in one statement of its own size (one per size, prepared once).
  if (const std::size_t rest = rows.size() - i; rest > 0) {
    static const std::vector<std::string> sized = [] {
      std::vector<std::string> v(LINKS_PER_INSERT);
      for (std::size_t n = 1; n < LINKS_PER_INSERT; ++n) v[n] = links_insert(n);
      return v;
    }();
    auto s = db.prepare_cached(sized[rest]);
    bind_rows(*s, rest);
  }
}

void Store::mark_fetching(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  settle();
  begin();
  std::string sql = "UPDATE urls SET state='fetching' WHERE url IN (";
  for (std::size_t i = 0; i < urls.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  auto s = db.prepare_cached(sql);
  for (std::size_t i = 0; i < urls.size(); ++i) s->bind_text_in_place(static_cast<int>(i) + 1, urls[i]);
  s->run();
}

std::unordered_map<std::string, Store::KeptRows> Store::take_back(const std::vector<std::string>& urls) {
  std::unordered_map<std::string, KeptRows> kept;
  if (urls.empty()) return kept;
  // One pass over each table for all of them (links and resources have no
  // index on their page while pages are fetched).
  core::Json list = core::Json::array();
  for (const std::string& u : urls) {
    list.push_back(u);
    kept[u];
  }
  const std::string json = core::json::dumps(list);
  settle();
  for (auto& [table, column, rows] :
       {std::tuple{"links", "src", &KeptRows::links}, std::tuple{"resources", "page", &KeptRows::resources}}) {
    auto s = db.prepare_cached(std::string("SELECT rowid, ") + column + " FROM " + table + " WHERE " + column +
                               " IN (SELECT value FROM json_each(?))");
    s->bind_text_in_place(1, json);
    while (s->step()) (kept[s->text(1)].*rows).push_back(s->int64(0));
  }
  return kept;
}

void Store::replace(const KeptRows& rows) {
  for (auto& [table, ids] : {std::pair{"links", &rows.links}, std::pair{"resources", &rows.resources}}) {
    if (ids->empty()) continue;
    core::Json list = core::Json::array();
    for (int64_t id : *ids) list.push_back(id);
    write(std::string("DELETE FROM ") + table + " WHERE rowid IN (SELECT value FROM json_each(?))",
          core::json::dumps(list));
  }
}

void Store::drop(const std::string& url, const KeptRows& rows) {
  replace(rows);
  write("DELETE FROM responses WHERE url=?", url);
  write("DELETE FROM headers WHERE url=?", url);
}

void Store::drop_queued_answers() {
  std::vector<std::string> urls;
  settle();
  auto s = db.prepare_cached("SELECT url FROM urls JOIN responses USING(url) WHERE urls.state='queued'");
  while (s->step()) urls.push_back(s->text(0));
  for (auto& [url, rows] : take_back(urls)) drop(url, rows);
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
  settle();
  std::vector<std::string> out;
  auto st = db.prepare_cached(sql);
  st->bind(1, int64_t(n));
  while (st->step()) out.push_back(st->text(0));
  return out;
}

}  // namespace vekra_crawl
