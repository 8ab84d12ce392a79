// The batch loop: between-batch duties, then batches of at most 16 queued
// URLs, marked and committed, fetched together under the worker permits.
//
// Batches overlap so that no request waits on the disk: once the batches
// alive have at most three permits' worth of workers left (enough pace
// slots to cover a slow commit), the next batch is chosen, marked and
// committed, and its workers queue for the permits behind them. The
// commit runs on the store's own thread while the loop goes on with the
// requests in flight; a worker that needs the database meanwhile waits for
// the commit to end (Crawl::disk_free). At most BATCHES_ALIVE batches are
// alive, so that a few requests that stall (each until its time-out) hold
// no more than their own batches while the crawl goes on; a stop, a
// move-on or the end of the queue waits for all of them, then commits.
#include <algorithm>
#include <utility>

#include "core/out.h"
#include "core/sqlite.h"
#include "vekra_crawl/run.h"

namespace vekra_crawl {

namespace {
constexpr std::size_t BATCHES_ALIVE = 4;
}  // namespace

core::Task<void> Crawl::disk_free() {
  while (!disk_->is_open()) {
    auto w = disk_->wait();
    co_await w;
  }
}

core::Task<void> Crawl::commit_behind() {
  core::Task<void> free = disk_free();
  co_await free;
  disk_->shut();
  // A far timer keeps the loop from taking the wait for the commit (which
  // only a post from the store's thread ends) as a wait for nothing.
  const auto keep = loop.at(loop.now() + 86400, [] {});
  st->commit_behind([gate = disk_, l = &loop] { l->post([gate] { gate->open(); }); });
  while (!disk_->is_open()) {
    auto w = disk_->wait();
    co_await w;
  }
  loop.cancel(keep);
  try {
    st->settle();  // throws the commit's failure
  } catch (const core::sqlite::Error& e) {
    // A commit the database refused (a full disk, a folder gone read-only)
    // stops the crawl safely, as any refused write does: what earlier
    // commits stored stays, and the rows marked since are queued again by
    // a resume.
    unwritable(e.what());
  }
}

core::Task<void> Crawl::tracked(std::string url, std::shared_ptr<BatchState> batch) {
  try {
    core::Task<void> work = one(std::move(url));
    co_await work;
  } catch (...) {
    if (!batch->error) batch->error = std::current_exception();
  }
  --batch->left;
  --in_flight_;
  wake_->open();
}

core::Task<void> Crawl::batch_end(std::shared_ptr<BatchState> batch) {
  while (batch->left > 0) {
    wake_->shut();
    auto w = wake_->wait();
    co_await w;
  }
  if (!batch->error) co_return;
  // The other batch runs to its end too: its workers use the crawl's state.
  core::Task<void> ended = workers_ended();
  co_await ended;
  std::rethrow_exception(batch->error);
}

core::Task<void> Crawl::workers_ended() {
  while (in_flight_ > 0) {
    wake_->shut();
    auto w = wake_->wait();
    co_await w;
  }
}

core::Task<void> Crawl::drain(bool pages_only, bool end_wait) {
  // The batches alive, oldest first.
  std::deque<std::shared_ptr<BatchState>> running;
  const long low = 3L * (run.chrome ? WORKERS_CHROME : WORKERS);
  bool started = false;  // a batch of this call ran: its rows are committed at the end
  while (true) {
    // Wait until the batches alive are nearly done, or every batch has ended.
    while (true) {
      // Takes in the batches that have ended, behind an older one still at
      // work too (a failure ends the loop, and nothing more is committed).
      for (std::size_t i = 0; i < running.size();) {
        if (running[i]->left > 0) {
          ++i;
          continue;
        }
        const std::shared_ptr<BatchState> ended_batch = running[i];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        core::Task<void> ended = batch_end(ended_batch);
        co_await ended;
      }
      if (running.empty() || (in_flight_ <= low && running.size() < BATCHES_ALIVE)) break;
      wake_->shut();
      auto w = wake_->wait();
      co_await w;
    }
    {
      core::Task<void> free = disk_free();
      co_await free;
    }
    apply_controls();
    disk_report();
    take_back();
    if (now() - G.at >= G.every) grow_report();
    // Pages whose answers were taken back first: they count no page, and
    // are fetched past the page limit and the user's move on too (a stop
    // leaves them queued, their answers to be fetched anew).
    std::vector<std::string> batch;
    if (!halted()) {
      const auto first = again_queue_.begin() + std::min<std::ptrdiff_t>(BATCH, std::ssize(again_queue_));
      batch.assign(again_queue_.begin(), first);
      again_queue_.erase(again_queue_.begin(), first);
    }
    const bool stop = (run.max_pages > 0 && done >= run.max_pages) || halted() || moving_on();
    long n = BATCH - std::ssize(batch);
    if (run.max_pages > 0) n = std::min<long>(n, run.max_pages - done - in_flight_);
    if (n > 0 && !stop) {
      if (sampler) {
        for (std::string& u : sampler->pick(n)) batch.push_back(std::move(u));
      } else {
        std::vector<std::string> more;
        if (pages_only || pf) {
          more = st->next_batch(n, p.opts, true);
          if (more.empty() && !pages_only) more = st->next_batch(n, p.opts, false);
        } else {
          more = st->next_batch(n, p.opts, false);
        }
        batch.insert(batch.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
      }
    }
    if (batch.empty() || halted()) {
      if (running.empty()) {
        // Before the pass ends, the kept connections are read for answers
        // nobody asked for: the pages they put in doubt are fetched again
        // (whatever stopped the pass, unless it was a stop). A pass that a
        // waiting one follows reads them without waiting for late answers:
        // that wait runs once, in the last pass, beside the requests asked
        // between (its sitemaps, the last pass's own pages), from each
        // connection's last page answer.
        if (end_wait) {
          core::Task<void> looked = f->look_over(std::exchange(beside_end_wait_, {}));
          co_await looked;
        } else {
          f->look_now();
        }
        if (take_back(true) && !halted()) continue;
        leave_taken_back();
        if (started) {
          core::Task<void> c = commit_behind();
          co_await c;
        }
        co_return;
      }
      // A stop waits for every batch and ends.
      if (halted()) {
        while (!running.empty()) {
          core::Task<void> oldest = batch_end(running.front());
          running.pop_front();
          co_await oldest;
        }
        take_back(true);
        leave_taken_back();
        core::Task<void> c = commit_behind();
        co_await c;
        co_return;
      }
      // Workers still at work may queue more (or, for a page limit, fail
      // and leave room): wait until a batch ends, whichever, then look
      // again (the top of the loop takes it in).
      while (std::none_of(running.begin(), running.end(), [](const auto& b) { return b->left == 0; })) {
        wake_->shut();
        auto w = wake_->wait();
        co_await w;
      }
      if (std::all_of(running.begin(), running.end(), [](const auto& b) { return b->left == 0; })) {
        while (!running.empty()) {
          core::Task<void> ended = batch_end(running.front());
          running.pop_front();
          co_await ended;
        }
        core::Task<void> c = commit_behind();
        co_await c;
      }
      continue;
    }
    if (pf && !res_said) {
      const auto kind = st->db.scalar<std::string>("SELECT kind FROM urls WHERE url=?", batch.front());
      if (kind.value_or("") == "resource") {
        res_said = true;
        const long long files = counts().res_queued;
        stage("sitemaps", "done");
        stage("resources", "running", std::to_string(files));
        core::out::tag("FILES", {std::to_string(files)});
        core::out::info("every page found is fetched; now the " + grouped(files) +
                        (files == 1 ? " resource they use" : " resources they use") + " (images, CSS, JavaScript, PDFs)");
      }
    }
    st->mark_fetching(batch);
    // The marks (and every page stored since the last commit) reach the disk
    // before this batch's workers start; the batch before keeps fetching.
    {
      core::Task<void> c = commit_behind();
      co_await c;
    }
    started = true;
    // The marks were refused: the batch is not fetched, and the next turn
    // of the loop ends the pass as a stop does.
    if (!write_failed.empty()) continue;
    auto state = std::make_shared<BatchState>();
    state->left = static_cast<long>(batch.size());
    running.push_back(state);
    in_flight_ += state->left;
    for (auto& u : batch) loop.spawn(tracked(u, state));
  }
}

}  // namespace vekra_crawl
