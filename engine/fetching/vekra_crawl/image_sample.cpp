/*
 * Rebuilds the image sample from the store, taking pages in fetch order until each address group
 * has its share.
 */
#include "vekra_crawl/sampler.h"
#include "vekra_crawl/store.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {

void sample_init(Process& p, Store& store) {
  // Cleared before the return, so a setting of 0 drops an earlier sample too.
  p.sample = Sample{};
  const long per = p.opts.sample_images;
  if (per == 0) return;
  auto st = store.db.prepare(
      "SELECT r.url FROM responses r JOIN urls u ON u.url=r.url WHERE u.kind='html' AND r.status=200 "
      "ORDER BY r.fetched_at");
  while (st.step()) {
    const std::string url = st.text(0);
    long& n = p.sample.n[address_group(url)];
    if (n < per) {
      ++n;
      p.sample.pages.insert(url);
    }
  }
}

}  // namespace vekra_crawl
