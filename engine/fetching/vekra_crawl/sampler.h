// The page sampler of a sampled crawl: at most `sample` pages of each page
// group (address_group), chosen round robin over the groups in the order
// they appeared, and within a group the most referenced URL first, then the
// earliest found. It alone chooses the batches of a sampled crawl.
//
// The image sample (sample_init, sample_keeps) lives here too: the first
// `sample_images` pages answered 200 of each group, in fetch order, have
// their images fetched.
//
// Not thread-safe; the crawl run holds its mutex while it calls these.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

class Sampler {
 public:
  explicit Sampler(long sample) : per_group_(sample) {}

  void ref(const std::string& u);
  void add(const std::string& u, const std::string& kind);
  std::vector<std::string> pick(long n);
  long due() const;
  void seen(const std::string& url, const std::optional<std::string>& family = std::nullopt);
  void retry(const std::string& url);
  void moved(const std::string& url);

  // {"per_group", "groups", "pages", "by_group": [{"group", "taken",
  // "handled", "queued_left", "families"}]}: the stored sample_result.
  core::Json result() const;
  // Pages filed under each folder prefix of their paths ("/blog/" ...).
  const std::map<std::string, long>& folders() const { return folders_; }

 private:
  struct Entry {
    long refs;
    long seq;
    std::string url;
    bool operator<(const Entry& o) const { return refs != o.refs ? refs > o.refs : seq < o.seq; }
  };
  struct Group {
    std::string key;
    std::set<Entry> queue;
    long taken = 0;
    long handled = 0;
    core::Json families = core::Json::object();
  };
  struct Known {
    size_t group;
    long refs;
    long seq;
    bool queued;
  };
  Group& group_of(const std::string& url);

  long per_group_;
  long next_seq_ = 0;
  size_t cursor_ = 0;  // where the next round robin pass starts
  std::vector<Group> groups_;
  std::unordered_map<std::string, size_t> group_index_;
  std::unordered_map<std::string, Known> known_;
  std::unordered_map<std::string, long> refs_;  // references of URLs not filed yet
  std::map<std::string, long> folders_;
};

class Store;

// Resets the image sample and rebuilds it from the pages answered 200, in
// fetch order, when opts.sample_images is not 0.
void sample_init(Process& p, Store& store);
// Whether a page's images are fetched under the image sample.
bool sample_keeps(Process& p, const std::string& url, long status);

}  // namespace vekra_crawl
