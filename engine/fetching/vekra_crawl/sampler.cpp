/*
 * Files HTML URLs into one queue per address group and hands them out in batches, up to a fixed
 * number per group. add enters a URL in known_ and its group's queue, ref raises its rank, and
 * pick removes it and uses up a slot, which retry or moved gives back. known_ keeps picked URLs,
 * so none is filed twice. sample_keeps works apart from this, on counts held in the Process.
 */
#include "vekra_crawl/sampler.h"

#include <algorithm>

#include "core/url.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {

// The reference holds only until another group is added, as groups_ may reallocate; Known stores
// an index for that reason.
Sampler::Group& Sampler::group_of(const std::string& url) {
  const std::string key = address_group(url);
  auto it = group_index_.find(key);
  if (it != group_index_.end()) return groups_[it->second];
  group_index_.emplace(key, groups_.size());
  groups_.push_back(Group{key, {}, 0, 0, core::Json::object()});
  return groups_.back();
}

void Sampler::ref(const std::string& u) {
  auto it = known_.find(u);
  if (it == known_.end()) {
    ++refs_[u];
    return;
  }
  Known& k = it->second;
  if (k.queued) {
    auto& q = groups_[k.group].queue;
    // The set is ordered by refs, so the entry must leave under its old count; erase would miss it
    // after the increment.
    q.erase(Entry{k.refs, k.seq, u});
    ++k.refs;
    q.insert(Entry{k.refs, k.seq, u});
  } else {
    ++k.refs;
  }
}

void Sampler::add(const std::string& u, const std::string& kind) {
  if (kind != "html" || known_.count(u)) return;
  Group& g = group_of(u);
  const size_t gi = size_t(&g - groups_.data());
  long refs = 0;
  if (auto r = refs_.find(u); r != refs_.end()) {
    refs = r->second;
    refs_.erase(r);
  }
  const long seq = next_seq_++;
  known_.emplace(u, Known{gi, refs, seq, true});
  g.queue.insert(Entry{refs, seq, u});

  auto parts = core::url::split(u);
  const std::string path = parts ? parts->path : "";
  // The search starts at 1 to skip the root slash: /blog/sub/b counts under /blog/ and /blog/sub/.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ++folders_[path.substr(0, slash + 1)];
}

std::vector<std::string> Sampler::pick(long n) {
  std::vector<std::string> out;
  if (n <= 0 || groups_.empty()) return out;
  // Groups in a row that gave nothing; a full lap of them ends the loop even when n is not
  // reached.
  size_t idle = 0;
  size_t i = cursor_ % groups_.size();
  while (long(out.size()) < n && idle < groups_.size()) {
    Group& g = groups_[i];
    if (g.taken < per_group_ && !g.queue.empty()) {
      const Entry e = *g.queue.begin();
      g.queue.erase(g.queue.begin());
      known_[e.url].queued = false;
      ++g.taken;
      out.push_back(e.url);
      idle = 0;
    } else {
      ++idle;
    }
    i = (i + 1) % groups_.size();
  }
  cursor_ = i;
  return out;
}

long Sampler::due() const {
  long n = 0;
  // With a limit of 2, one taken and three queued, a group adds 1.
  for (const auto& g : groups_) n += std::min<long>(std::max<long>(0, per_group_ - g.taken), long(g.queue.size()));
  return n;
}

void Sampler::seen(const std::string& url, const std::optional<std::string>& family) {
  auto it = known_.find(url);
  Group& g = it != known_.end() ? groups_[it->second.group] : group_of(url);
  ++g.handled;
  if (family) {
    auto& f = g.families[*family];
    f = f.is_number() ? f.get<long>() + 1 : 1;
  }
}

void Sampler::retry(const std::string& url) {
  auto it = known_.find(url);
  if (it == known_.end() || it->second.queued) return;
  Known& k = it->second;
  Group& g = groups_[k.group];
  g.taken = std::max<long>(0, g.taken - 1);
  k.queued = true;
  // The original seq is kept, so the URL regains its place among those with equal refs.
  g.queue.insert(Entry{k.refs, k.seq, url});
}

void Sampler::moved(const std::string& url) {
  auto it = known_.find(url);
  if (it == known_.end()) return;
  Group& g = groups_[it->second.group];
  // Only the slot comes back; the URL is not queued again, so another of its group can be picked.
  g.taken = std::max<long>(0, g.taken - 1);
}

core::Json Sampler::result() const {
  core::Json by_group = core::Json::array();
  long pages = 0;
  for (const auto& g : groups_) {
    pages += g.handled;
    by_group.push_back(core::Json{{"group", g.key},
                                  {"taken", g.taken},
                                  {"handled", g.handled},
                                  {"queued_left", g.queue.size()},
                                  {"families", g.families}});
  }
  return core::Json{{"per_group", per_group_}, {"groups", groups_.size()}, {"pages", pages}, {"by_group", by_group}};
}

bool sample_keeps(Process& p, const std::string& url, long status) {
  const long per = p.opts.sample_images;
  // A page already kept stays kept whatever its later status, and is not counted twice.
  if (per == 0 || p.sample.pages.count(url)) return true;
  if (status != 200) return false;
  long& n = p.sample.n[address_group(url)];
  if (n >= per) return false;
  ++n;
  p.sample.pages.insert(url);
  return true;
}

}  // namespace vekra_crawl
