// The batch loop: between-batch duties, then batches of at most 16 queued
// URLs, marked and committed, fetched together under the worker permits.
#include <algorithm>

#include "core/out.h"
#include "vekra_crawl/run.h"

namespace vekra_crawl {

core::Task<void> Crawl::drain(bool pages_only) {
  while (true) {
    apply_controls();
    disk_report();
    if (now() - G.at >= G.every) grow_report();
    long n = BATCH;
    // With max_pages 20 and 16 done, the batch is cut to 4. Once the limit is reached n is not
    // positive, the batch stays empty and the loop ends below.
    if (run.max_pages > 0) n = std::min<long>(BATCH, run.max_pages - done);
    std::vector<std::string> batch;
    if (n > 0) {
      if (sampler) {
        batch = sampler->pick(n);
      } else if (pages_only || pf) {
        batch = st->next_batch(n, p.opts, true);
        // The wider call comes only after the first one found nothing, so the two are not mixed in
        // a batch.
        if (batch.empty() && !pages_only) batch = st->next_batch(n, p.opts, false);
      } else {
        batch = st->next_batch(n, p.opts, false);
      }
    }
    // Tested before any row is marked, so leaving here leaves no URL of this batch in state
    // 'fetching'.
    if (batch.empty() || (run.max_pages > 0 && done >= run.max_pages) || halted() || moving_on()) co_return;
    if (pf && !res_said) {
      const auto kind = st->db.scalar<std::string>("SELECT kind FROM urls WHERE url=?", batch.front());
      if (kind.value_or("") == "resource") {
        // Set on the first resource batch so that the announcement is made once.
        res_said = true;
        const long long files = counts().res_queued;
        stage("sitemaps", "done");
        stage("resources", "running", std::to_string(files));
        core::out::tag("FILES", {std::to_string(files)});
        core::out::info("every page found is fetched; now the " + grouped(files) +
                        " resources they use (images, CSS, JavaScript, PDFs)");
      }
    }
    for (const auto& u : batch) st->write("UPDATE urls SET state='fetching' WHERE url=?", u);
    // Commits the marks before the workers are awaited.
    st->commit();
    std::vector<core::Task<void>> workers;
    workers.reserve(batch.size());
    for (auto& u : batch) workers.push_back(one(u));
    core::Task<void> all = loop.all(std::move(workers));
    // The next round starts only when the whole batch has finished, so one slow URL holds back the
    // next batch. batch itself stays alive in this frame until then.
    co_await all;
    st->commit();
  }
}

}  // namespace vekra_crawl
