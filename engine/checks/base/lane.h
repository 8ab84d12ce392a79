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
// intern() and `db` stay the main thread's: a value resolved in a lane reads
// the crawl only through the crawl object's readers.
#pragma once

#include <memory>

namespace checks::base {

class Crawl;

class Lane {
 public:
  explicit Lane(Crawl& c);
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // What the lane owns; private to the check base.
  struct State;

 private:
  std::unique_ptr<State> s_;
  State* prev_;
};

}  // namespace checks::base
