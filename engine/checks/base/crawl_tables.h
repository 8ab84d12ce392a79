// Private to the check base: the loaded state behind the crawl object's
// "other tables" members, and the per-thread read-only connections that
// page-pass workers read the crawl database through.
//
// Each collection is read into a local value and moved in whole under its
// once_flag (a read that fails leaves it empty and is tried again on the next
// call), and only read after that; the two look-up caches (sources, reports)
// are guarded by `mu`.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "checks/base/crawl.h"
#include "core/json.h"

namespace checks::base {

struct Crawl::Tables {
  std::once_flag probes_once, urls_once, entries_once, files_once, only_once, bots_once, lh_once, crux_once,
      rendered_once;
  std::vector<Probe> probes;
  UrlStates urls_state;
  Keyed<std::vector<std::string>> sitemap_entries;
  std::vector<SitemapFile> sitemap_files;
  Urls sitemap_only;
  std::pair<std::vector<std::string>, std::string> search_bots;
  std::map<std::string, LighthouseRow, std::less<>> lighthouse_rows;
  std::map<std::string, core::Json, std::less<>> crux;

  // rendered
  Urls rendered, audited;
  std::map<std::string, RenderInfo, std::less<>> render_info;
  std::unordered_set<std::string> elsewhere;

  std::mutex mu;
  std::map<std::string, bool, std::less<>> source_present;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Keyed<core::Json>>> sources;
  std::map<std::string, std::unique_ptr<core::Json>, std::less<>> reports;
};

// The per-thread read-only connections are the read object's.
using vekra_crawldb::reading_db;

}  // namespace checks::base
