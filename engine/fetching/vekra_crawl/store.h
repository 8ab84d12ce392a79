// Store: the crawler's one read-write connection to a crawl's crawl.sqlite.
//
// Opening creates the file when absent, sets the connection up (cache of
// 64 MiB, busy timeout 30 s, synchronous NORMAL, a rollback journal that
// is emptied at each commit rather than deleted), runs SCHEMA and adds the later columns an older database lacks.
// It never creates `via` (the crawl run does).
//
// Transactions follow one rule: the first write opens a transaction that
// lasts until commit(); no operation of Store commits. Code that writes
// through `db` directly calls begin() first (or uses write()), so its rows
// join the same transaction. A read that writes follow at once calls
// begin() too: outside a transaction each read locks the file, looks for a
// journal, reads the file's header anew and unlocks it.
//
// Not thread-safe: one thread (the crawl's, under its mutex) uses a Store.
// Other processes may read the file meanwhile through core::sqlite::open_ro.
// flush_ahead() hands work to a thread of the Store's own, which touches
// no state but the files on disk. commit_behind() lends the connection to
// that thread for one COMMIT: until its `done` has been called the caller's
// thread must not touch `db`; every member of Store waits for it first.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/http.h"
#include "core/sqlite.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

// The page cache of the crawler's connection, in KiB.
inline constexpr int CACHE_KIB = 65536;

class Store {
 public:
  // Throws core::Error ("OperationalError" and the like) naming the path
  // when the file cannot be opened, created or read as a database.
  explicit Store(const std::string& path);
  ~Store();

  core::sqlite::Db db;

  // Opens the implicit transaction when none is open.
  void begin();
  void commit();
  // Starts the COMMIT of the open transaction on the Store's own thread and
  // returns at once; `done` is called on that thread when it has ended
  // (also when no transaction was open). The commit is the same statement
  // with the same syncs as commit(); only the thread differs, so the
  // caller's thread can go on with work that needs no database (the
  // network) while the disk syncs. A failure is kept and thrown by the next
  // settle() (and so by the next call of any member).
  void commit_behind(std::function<void()> done);
  // Waits until a commit_behind has ended; throws its failure.
  void settle();
  // Test seam: runs on the Store's thread before each COMMIT it makes
  // (a slow disk stand-in).
  std::function<void()> before_commit;
  // Test seam: runs in the finish's compaction once the compact copy is
  // complete, just before it is synced and put in the database's place (a
  // crash stand-in).
  std::function<void()> before_replace;
  // begin() and one statement with bound arguments; returns rows changed.
  template <class... A>
  int write(const std::string& sql, const A&... a) {
    settle();
    begin();
    return db.run(sql, a...);
  }

  // The index of the links by target (links_dst) while pages are fetched.
  // Each batch's links name targets all over the site, so keeping the index
  // up to date rewrites (and journals) a page of it per link: most of what
  // a crawl wrote to the disk. The fetch passes drop it, in their open
  // transaction, and the finish builds it again in one sorted pass, after
  // its VACUUM (so that the copy does not carry it); a crawl cut off in
  // between gets it back from the next opening (SCHEMA creates it). Each
  // URL's link figures (link_counts) go and come back with it: made from
  // the whole links, they are the figures a listing of a few pages reads
  // without walking every link into them; a crawl cut off in between has
  // none, and its readers count the links themselves.
  void drop_link_index();
  void build_link_index();

  // The database's file.
  const std::string& path() const { return path_; }
  // Removes the emptied journal beside the database (the connection goes on
  // making and deleting a journal for each transaction). Call it with no
  // transaction open: the finish, before the database file is replaced; the
  // destructor calls it too.
  void let_go_of_journal();
  // Closes the connection and opens the file at path() again, with the same
  // settings (the schema is not run again). For a file put in the
  // database's place: the old connection still reads the file it opened.
  // Call it with no transaction open.
  void reopen();

  // "INSERT OR REPLACE INTO settings VALUES(?,?)", the value as given.
  void setting(const std::string& key, const std::string& value);
  // "SELECT value FROM settings WHERE key=?": the text, or nullopt when there
  // is no row (a NULL value reads as nullopt too; a number as its text).
  std::optional<std::string> setting(const std::string& key);

  // Queues a URL unless present: 1 when inserted, 0 when it was there.
  int add_url(const std::string& url, const std::string& kind, std::optional<long> depth,
              const std::string& src);
  // A page's link as its `links` row holds it (src is the page).
  struct LinkRow {
    std::string_view dst, anchor, rel, pos;
  };
  // Inserts a page's links, in their order, as rows of `links`: many rows
  // to a statement, the statements prepared once.
  void add_links(std::string_view src, const std::vector<LinkRow>& rows);
  // Marks the URLs of a batch as being fetched (state 'fetching'), in one
  // statement for the whole batch.
  void mark_fetching(const std::vector<std::string>& urls);
  // The rows of a page's stored answer beside its response and headers
  // rows (which its next answer replaces by its URL): its links and its
  // resources, by rowid.
  struct KeptRows {
    std::vector<int64_t> links, resources;
  };
  // The stored answers of these fetched URLs, taken back to be fetched
  // again: every row stays as it is until the new answer replaces it; the
  // rows it will replace, by URL (one pass over each table for all).
  std::unordered_map<std::string, KeptRows> take_back(const std::vector<std::string>& urls);
  // Deletes the links and resources rows of an answer its new one replaces.
  void replace(const KeptRows& rows);
  // Deletes a page's stored answer: its response, headers and these rows
  // (an answer fetched again that failed, or that the rules now disallow).
  void drop(const std::string& url, const KeptRows& rows);
  // Deletes the stored answers of queued URLs (a crawl stopped before the
  // pages it took back were fetched again): they are fetched anew.
  void drop_queued_answers();
  // Sets a URL's state and reason, counts a try, and books the event.
  void set_state(const std::string& url, const std::string& state, const std::string& reason = "");
  // At most n queued URLs in batch order: pages first (opts.order "pages"),
  // or nearest first ("depth"); only pages with pages_only. Reads only.
  std::vector<std::string> next_batch(long n, const Opts& opts, bool pages_only = false);

  // Asks for the rollback journal of the open transaction, as written so
  // far, to be forced to the disk now, on the Store's own thread, and
  // returns at once. (The crawl run no longer asks it after every page:
  // its batch commits run behind on that thread already, and a sync per
  // page cost more CPU than it saved.) A commit then finds the journal on the disk already.
  // Nothing about the commit changes: SQLite still syncs the journal (and
  // its folder) before it writes the database and syncs the database before
  // it deletes the journal; this only moves the bulk of that work to a time
  // when the connection's thread would wait for the network anyway.
  void flush_ahead();

 private:
  // The thread that syncs the journal and its folder when asked, and
  // makes the commits handed to it.
  class JournalFlusher {
   public:
    JournalFlusher(std::string journal, std::string folder);
    ~JournalFlusher();
    void ask();
    // Runs `job` on the thread, before any flush asked meanwhile.
    void run(std::function<void()> job);

   private:
    void work();
    const std::string journal_, folder_;
    std::mutex m_;
    std::condition_variable cv_;
    bool asked_ = false, stop_ = false;
    std::function<void()> job_;
    std::thread thread_;
  };
  JournalFlusher& flusher();

  std::string path_;
  std::unique_ptr<JournalFlusher> flusher_;
  // A commit on the flusher's thread: whether one runs, and its failure.
  std::mutex commit_m_;
  std::condition_variable commit_cv_;
  bool committing_ = false;
  std::exception_ptr commit_error_;
};

// Seconds since 1970 as a real number, the form of every stored moment.
double now();

// An answer's fields as the `headers` table keeps them: a JSON array of
// [name, value] pairs in their order, the text core::json::dumps gives.
std::string fields_json(const core::http::Headers& fields);

}  // namespace vekra_crawl
