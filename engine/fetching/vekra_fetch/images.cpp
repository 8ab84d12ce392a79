// The image licence sample: the first bytes of one image per page group, for
// the image licence rule to read the rights metadata inside the files.
#include <set>

#include "core/sqlite.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_fetch/vekra_fetch.h"

namespace vekra_fetch {

namespace {

// A page that marks up licensed images: ImageObject with a licence page or
// a "license" key (case-sensitive byte searches).
bool shows_license(std::string_view b) {
  return b.find("ImageObject") != std::string_view::npos &&
         (b.find("acquireLicensePage") != std::string_view::npos || b.find("\"license\"") != std::string_view::npos);
}

bool licensed(Pages& pages, const std::filesystem::path& run) {
  if (auto d = license_decision(run)) return *d;
  size_t n = 0;
  for (const auto& u : pages.html()) {
    if (n++ >= LICENSE_PAGES) break;
    if (auto b = pages.raw(u); b && shows_license(*b)) return true;
  }
  return false;
}

}  // namespace

int image_sample(core::sqlite::Db& db, Pages& pages, const std::filesystem::path& run, const Client& client,
                 Polite& p, const vekra_robots::Robots& rp) {
  if (!licensed(pages, run)) return 0;
  std::set<std::string> groups, chosen;
  std::vector<std::string> urls;
  if (db.table_exists("resources")) {
    const auto& img = vekra_crawl::patterns().img_rx;
    auto st = vekra_crawldb::pages::resources_by_page(db);
    while (urls.size() < IMAGES_MAX && st.step()) {
      std::string group = vekra_crawl::address_group(st.text(0));
      std::string url = st.text(1);
      if (groups.count(group) || chosen.count(url)) continue;
      if (!img.search(url)) continue;
      if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) continue;
      groups.insert(std::move(group));
      chosen.insert(url);
      urls.push_back(std::move(url));
    }
  }
  for (const auto& u : urls) {
    const FetchResult r = rp.allowed(u, UA()) ? get(client, p, u, true) : disallowed();
    store(db, u, r.status, r.redirect, IMAGES, r.ctype, r.body);
  }
  return static_cast<int>(urls.size());
}

}  // namespace vekra_fetch
