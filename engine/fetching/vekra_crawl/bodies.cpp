#include "vekra_crawl/bodies.h"

namespace vekra_crawl {

vekra_bodies::Stored store_bodies(Store& st, const Process& proc, const std::string& out, long long total,
                                  const vekra_bodies::SaveFn& save) {
  return vekra_bodies::store_bodies(st.db, out, total, save, proc.zst_level);
}

void retire_raw(Store& st) {
  st.begin();
  vekra_bodies::retire_raw(st.db);
}

}  // namespace vekra_crawl
