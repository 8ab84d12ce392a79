// The answer of the `page` word: a page's link rows annotated with their
// elements, and its stored record; and the step after a crawl job over the
// page store.
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/pages/pages.h"
#include "core/sqlite_json.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_extract/vekra_extract.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

Json page_answer(const std::string& run_name, const std::string& url) {
  const std::string run = vekra_pages::crawl_folder_or_stop(ctx().RUNS, run_name);
  auto db = core::sqlite::open_ro((fs::path(run) / "crawl.sqlite").string());
  auto rows = [&](core::sqlite::Stmt st) {
    Json out = Json::array();
    while (st.step())
      out.push_back(Json{{"url", core::sqlite::to_json(st.value(0))},
                         {"anchor", core::sqlite::to_json(st.value(1))},
                         {"rel", core::sqlite::to_json(st.value(2))},
                         {"status", core::sqlite::to_json(st.value(3))}});
    return out;
  };
  Json inl = rows(vekra_crawldb::links::into(db, url));
  Json outl = rows(vekra_crawldb::links::out_of(db, url));
  Json rec = page_stored(run, db, url);
  try {
    std::optional<std::string> source;
    if (rec["source"].is_string()) source = rec["source"].get<std::string>();
    annotate_links(run, db, url, inl, outl, source);
  } catch (const std::exception&) {
    // The rows are answered as they stand.
  }
  Json ans = Json::object();
  ans["url"] = url;
  ans["inlinks"] = std::move(inl);
  ans["outlinks"] = std::move(outl);
  ans["inlinks_total"] = vekra_crawldb::links::into_count(db, url);
  ans["outlinks_total"] = vekra_crawldb::links::out_of_count(db, url);
  for (const char* k : {"headers", "source", "rendered"}) ans[k] = std::move(rec[k]);
  return ans;
}

void extract_after(const std::string& run) {
  if (leaving()) return;
  vekra_extract::after_crawl(ctx().RUNS, ctx().DATA, run);
}

}  // namespace bridge
