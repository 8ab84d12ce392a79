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
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "checks/base/crawl.h"
#include "checks/base/lane.h"
#include "core/errors.h"
#include "core/json.h"

namespace checks::base {

struct Crawl::Tables {
  std::once_flag probes_once, urls_once, entries_once, files_once, only_once, bots_once, lh_once, crux_once,
      rendered_once;
  std::vector<Probe> probes;
  UrlStates urls_state;
  SitemapEntries sitemap_entries;
  std::vector<SitemapFile> sitemap_files;
  Urls sitemap_only;
  std::pair<std::vector<std::string>, std::string> search_bots;
  std::map<std::string, LighthouseRow, std::less<>> lighthouse_rows;
  std::map<std::string, core::Json, std::less<>> crux;

  // rendered: the records, and three sets of their rows (rendered, audited,
  // and rendered elsewhere: the final URL's normal form differs)
  UrlMap<RenderInfo> render_info;
  UrlSet rendered, audited, elsewhere;

  std::mutex mu;
  std::map<std::string, bool, std::less<>> source_present;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Keyed<core::Json>>> sources;
  std::map<std::string, std::unique_ptr<core::Json>, std::less<>> reports;
};

// Reads a UrlMap from a table's rows in URL order: each row's URL is named by
// the crawl object's id where the crawl interned it, and each distinct value
// is kept once. The crawl's responses are loaded first, so a page with a
// response has its id.
template <class V>
class UrlMapReader {
 public:
  UrlMapReader(const vekra_crawldb::Crawl& c, Crawl::UrlMap<V>& out) : c_(c), out_(out) { out_.urls_.crawl_ = &c; }

  // The next row: u, with the value make() gives, filed under key (rows with
  // equal keys have equal values). False when the row repeats the URL of
  // the row before it, which is kept.
  template <class Make>
  bool add(std::string_view u, std::string_view key, const Make& make) {
    auto& col = out_.urls_;
    if (!col.rows_.empty()) {
      const std::string_view last = col[col.rows_.size() - 1];
      if (last == u) return false;
      if (last > u) ascending_ = false;
    }
    key_.assign(key);
    auto it = pool_.find(key_);
    if (it == pool_.end()) {
      it = pool_.emplace(key_, static_cast<uint32_t>(out_.values_.size())).first;
      out_.values_.push_back(make());
    }
    uint32_t ref;
    if (auto id = c_.id_of(u); id && *id < Crawl::UrlColumn::OWN) {
      ref = *id;
    } else {
      if (col.own_.size() >= Crawl::UrlColumn::OWN)
        throw core::Error("RuntimeError", "too many URLs in one table to keep");
      ref = Crawl::UrlColumn::OWN | static_cast<uint32_t>(col.own_.size());
      col.own_.emplace_back(u);
    }
    col.rows_.push_back(ref);
    out_.value_.push_back(it->second);
    return true;
  }

  // After the last row. When the table's order was not byte order (a URL
  // stored as a blob sorts after every text) the rows are put in byte order,
  // a URL's first row kept, and the answer gives for each row kept its place
  // as added, so the caller can reorder what it keeps by row alongside.
  std::optional<std::vector<uint32_t>> finish() {
    auto& col = out_.urls_;
    std::optional<std::vector<uint32_t>> moved;
    if (!ascending_) {
      std::vector<uint32_t> order(col.rows_.size());
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return col[a] < col[b]; });
      std::vector<uint32_t> kept, rows, values;
      for (uint32_t i : order)
        if (kept.empty() || col[kept.back()] != col[i]) kept.push_back(i);
      for (uint32_t i : kept) {
        rows.push_back(col.rows_[i]);
        values.push_back(out_.value_[i]);
      }
      col.rows_ = std::move(rows);
      out_.value_ = std::move(values);
      moved = std::move(kept);
    }
    col.rows_.shrink_to_fit();
    out_.value_.shrink_to_fit();
    out_.values_.shrink_to_fit();
    return moved;
  }

 private:
  const vekra_crawldb::Crawl& c_;
  Crawl::UrlMap<V>& out_;
  bool ascending_ = true;
  std::string key_;
  std::unordered_map<std::string, uint32_t> pool_;
};

// What a lane (lane.h) owns: its own source tables, the page views it
// keeps outside the pass and the collectors registered on its thread, each
// used by the lane's thread alone.
struct Lane::State {
  const Crawl* crawl = nullptr;
  std::unordered_map<UrlId, std::unique_ptr<PageView>> loose;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Crawl::Keyed<core::Json>>> sources;
  std::vector<std::shared_ptr<Collector>> pending;
};
// The lane the calling thread resolves in for c, or null.
Lane::State* lane_of(const Crawl& c);

// The per-thread read-only connections are the read object's.
using vekra_crawldb::reading_db;

}  // namespace checks::base
