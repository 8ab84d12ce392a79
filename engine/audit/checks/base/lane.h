// A lane: a thread that resolves one check group's deferred values after the
// page pass while other threads resolve other groups' values beside it.
//
// While a Lane lives on a thread, the crawl object serves that thread as it
// serves a page-pass worker:
// - the crawl's other tables (probes, URL states, sitemaps, renders, audits,
//   Lighthouse reports, data sources) are read through a read-only
//   connection of the thread's own, never through `db`;
// - the source tables the thread reads are its own, and release_sources()
//   on that thread lets go of those alone, so one lane's release never
//   frees a table another lane is still reading;
// - the page views kept outside the pass (doc, scan and rendered_here until
//   drop) are the thread's own, released by its drop() or when the lane
//   ends.
// - the page rules and collectors a group's run registers on that thread
//   (check_pages, needs_headers, collect) are kept by the lane instead of
//   the crawl's pending list, for the runner to add in the groups' order
//   when groups run side by side before the pass.
// `db` stays the main thread's: a thread in a lane reads the crawl's tables
// through read_db(), and intern() only while the crawl's URLs are shared
// (share_urls).
#pragma once

#include <memory>
#include <vector>

namespace core::sqlite {
class Db;
}

namespace checks::base {

class Crawl;
class Collector;

// The connection the calling thread reads the crawl's tables through: in a
// lane or during the page pass a read-only connection of the thread's own,
// else the crawl's `db`.
core::sqlite::Db& read_db(Crawl& c);
// Where the calling thread's registrations go: its lane's list when it has
// a lane, else the crawl's pending list.
std::vector<std::shared_ptr<Collector>>& pending_of(Crawl& c);

class Lane {
 public:
  explicit Lane(Crawl& c);
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // The collectors registered on this thread since the lane began or since
  // the last call, in the order registered.
  std::vector<std::shared_ptr<Collector>> take_pending();

  // What the lane owns; private to the check base.
  struct State;

 private:
  std::unique_ptr<State> s_;
  State* prev_;
};

}  // namespace checks::base
