// Which pages of the page pass may start, by the memory they will hold.
//
// A page started holds its body, its parsed document and the facts the
// collectors computed for it until it is committed and let go. Workers
// alone bound how many pages are held, not how large they are: a few very
// large pages parsed side by side hold several times what the pass holds
// otherwise. PageAdmission keeps an estimate of each page's bytes and lets
// a page start only while the pages started and not yet let go, together
// with it, stay within a budget; small pages keep starting beside a large
// one as long as they fit. Pages start in URL order, so the one waiting for
// room is always the next, and it starts once enough earlier pages are let
// go: a page whose estimate alone exceeds the budget starts when nothing
// else is held, and nothing starts beside it until it is let go.
//
// Not thread-safe: the page pass calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vekra_checks {

// The bytes a page of `body_bytes` stored bytes is estimated to hold while
// parsed: the body, its parsed document, the scan and the page's facts.
// A page with a rendered copy holds that copy's document too; its size is
// not known before it is read, so it is counted at the stored body's.
uint64_t page_bytes_estimate(int64_t body_bytes, bool rendered_copy = false);

class PageAdmission {
 public:
  // `cost`: each page's estimate, in pass order; `window`: how many pages
  // may be started ahead of the commit point (at least 1).
  PageAdmission(std::vector<uint64_t> cost, uint64_t budget, size_t window);

  // The page a free worker may start now, counted as held from here; none
  // when the next page is outside the window or does not fit, or every page
  // has started.
  std::optional<size_t> start();
  // Whether start() would give a page now; takes none.
  bool can_start() const;
  // Pages below `upto` are committed: the window moves on.
  void committed(size_t upto);
  // The started page `page` is let go: its bytes no longer count.
  void release(size_t page);

  bool all_started() const { return next_ >= cost_.size(); }
  uint64_t cost(size_t page) const { return page < cost_.size() ? cost_[page] : 0; }
  uint64_t held() const { return held_; }

 private:
  std::vector<uint64_t> cost_;
  uint64_t budget_;
  size_t window_;
  size_t next_ = 0, committed_ = 0;
  uint64_t held_ = 0;
};

}  // namespace vekra_checks
