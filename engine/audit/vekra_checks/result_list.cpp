// The results a run keeps until they are stored: findings as numbers of
// pooled texts.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/errors.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

// Keeps findings as numbers into shared text pools, texts_ for URLs and severities and details_
// for details, so a text many findings share can be held once. Results come in through pool() or
// through a Builder, which batches them; both write to the pools under one lock. The entries list
// is appended without that lock, so adding belongs to one thread. Reading turns the numbers back
// into texts, in finding order.
ResultList::ResultList(const Results& r) : ResultList() {
  for (const auto& [id, res] : r) add(id, res);
}

void ResultList::add(std::string id, const CheckResult& r) { add(std::move(id), pool(r)); }

KeptResult ResultList::pool(const CheckResult& r) {
  KeptResult k;
  k.findings.reserve(r.findings.size());
  std::lock_guard<std::mutex> lk(*lock_);
  for (const auto& f : r.findings) {
    // Only findings with a severity of their own get a pair (finding's place, text number). The
    // size before the push is this finding's place, so the pairs stay ascending, which the search
    // in severity() needs.
    if (f.severity) k.severities.emplace_back(static_cast<uint32_t>(k.findings.size()), texts_->add(*f.severity));
    k.findings.push_back({texts_->add(f.url), details_->add(f.detail)});
  }
  k.severities.shrink_to_fit();
  k.pages_judged = r.pages_judged;
  k.pages_not_checkable = r.pages_not_checkable;
  k.needs = r.needs;
  return k;
}

void ResultList::Builder::put(std::string_view url, std::string_view detail, std::optional<std::string_view> severity) {
  // Only lengths go here; the bytes follow one another in bytes_ as URL, detail, severity. A
  // length of -1 means no severity, which keeps it apart from an empty one.
  batch_.push_back({static_cast<uint32_t>(url.size()), static_cast<uint32_t>(detail.size()),
                    severity ? static_cast<int32_t>(severity->size()) : -1});
  // Copied, so the caller's views need to last only for this call.
  bytes_.append(url);
  bytes_.append(detail);
  if (severity) bytes_.append(*severity);
  // Either limit empties the batch, so many short findings or a few long ones both stay bounded,
  // and the lock is taken once a batch instead of once a finding.
  if (batch_.size() >= BATCH || bytes_.size() >= BATCH_BYTES) flush();
}

void ResultList::Builder::flush() {
  if (batch_.empty()) return;
  {
    std::lock_guard<std::mutex> lk(*list_.lock_);
    std::string_view b = bytes_;
    for (const Put& p : batch_) {
      // Cuts the next record off the front of the bytes: with lengths 3, 2 and 4, the URL is bytes
      // 0-2, the detail 3-4 and the severity 5-8. Both views stay valid while b moves on, since
      // bytes_ changes only after the loop.
      const std::string_view url = b.substr(0, p.url), detail = b.substr(p.url, p.detail);
      b.remove_prefix(p.url + p.detail);
      if (p.severity >= 0) {
        kept_.severities.emplace_back(static_cast<uint32_t>(kept_.findings.size()),
                                      list_.texts_->add(b.substr(0, static_cast<size_t>(p.severity))));
        b.remove_prefix(static_cast<size_t>(p.severity));
      }
      kept_.findings.push_back({list_.texts_->add(url), list_.details_->add(detail)});
    }
  }
  batch_.clear();
  bytes_.clear();
}

KeptResult ResultList::Builder::finish(const CheckResult& r) {
  // Findings still in the batch must reach kept_ before it is moved out. From r only the page
  // counts and needs are taken, not its findings.
  flush();
  KeptResult k = std::move(kept_);
  kept_ = KeptResult();
  // Kept until the results are stored: no room to spare.
  k.findings.shrink_to_fit();
  k.severities.shrink_to_fit();
  k.pages_judged = r.pages_judged;
  k.pages_not_checkable = r.pages_not_checkable;
  k.needs = r.needs;
  return k;
}

void ResultList::add(std::string id, KeptResult k) { entries.emplace_back(std::move(id), std::move(k)); }

std::optional<std::string_view> ResultList::severity(const KeptResult& k, size_t i) const {
  // Finds the first pair at or past i. With pairs for places 2 and 7, asking for 5 lands on 7,
  // which is not 5, so the finding has no severity of its own.
  auto it = std::lower_bound(k.severities.begin(), k.severities.end(), i,
                             [](const std::pair<uint32_t, uint32_t>& s, size_t at) { return s.first < at; });
  if (it == k.severities.end() || it->first != i) return std::nullopt;
  return (*texts_)[it->second];
}

// Reads the details of one window in number order into a shared buffer, then calls fn in finding
// order. The detail view given to fn is good only during the call, as the next window reuses the
// buffer; copy it to keep it.
void ResultList::each_finding(const KeptResult& k,
                              const std::function<void(size_t, std::string_view, std::string_view)>& fn) const {
  // Up to this many findings' distinct details are held at once (about
  // 1.5 MB of text on the bench's crawls).
  constexpr size_t WINDOW = size_t{1} << 14;
  const size_t n = k.findings.size();
  std::vector<uint32_t> order;
  std::vector<std::pair<size_t, size_t>> at;  // by place in the window: (offset in text, length)
  std::string text;
  for (size_t from = 0; from < n; from += WINDOW) {
    const size_t to = std::min(n, from + WINDOW);
    order.resize(to - from);
    for (size_t a = 0; a < order.size(); ++a) order[a] = static_cast<uint32_t>(a);
    // By detail number: the order the pool packed them in.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return k.findings[from + a].detail < k.findings[from + b].detail; });
    text.clear();
    at.assign(to - from, {0, 0});
    // Matches no detail as long as no pool number reaches this value, so the first one is fetched.
    uint32_t last = UINT32_MAX;
    std::pair<size_t, size_t> span{0, 0};
    for (uint32_t a : order) {
      const uint32_t d = k.findings[from + a].detail;
      if (d != last) {
        const std::string_view t = (*details_)[d];
        // An offset rather than a view, because appending may move the buffer. Findings with equal
        // detail numbers share the span.
        span = {text.size(), t.size()};
        text.append(t);
        last = d;
      }
      at[a] = span;
    }
    for (size_t i = from; i < to; ++i)
      fn(i, url(k.findings[i]), std::string_view(text).substr(at[i - from].first, at[i - from].second));
  }
}

// The caller must keep i below the number of findings; it is not checked here.
Finding ResultList::finding(const KeptResult& k, size_t i) const {
  const FindingRef& f = k.findings[i];
  Finding out{std::string(url(f)), std::string(detail(f))};
  if (auto s = severity(k, i)) out.severity = std::string(*s);
  return out;
}

Results ResultList::expand() const {
  Results out;
  out.reserve(entries.size());
  for (const auto& [id, k] : entries) {
    CheckResult r;
    r.findings.reserve(k.findings.size());
    each_finding(k, [&](size_t i, std::string_view url, std::string_view detail) {
      Finding f{std::string(url), std::string(detail)};
      if (auto s = severity(k, i)) f.severity = std::string(*s);
      r.findings.push_back(std::move(f));
    });
    r.pages_judged = k.pages_judged;
    r.pages_not_checkable = k.pages_not_checkable;
    r.needs = k.needs;
    out.emplace_back(id, std::move(r));
  }
  return out;
}

// Severities are tied to places in their own result's findings. Those of p stay right because
// findings are only appended to it, and the appended ones bring none.
void ResultList::merge() {
  // Equal texts have equal numbers, so URLs compare as numbers.
  vekra_library::fold_aliases(
      entries, [](KeptResult& a) { a.severities.clear(); },
      [](KeptResult& p, KeptResult&& a) {
        // Filled from p before anything is appended, so only URLs p already had are dropped: p
        // with URL 1 and a with 1, 2, 2 gives 1, 2, 2.
        std::unordered_set<uint32_t> urls;
        for (const auto& f : p.findings) urls.insert(f.url);
        for (const auto& f : a.findings)
          if (!urls.count(f.url)) p.findings.push_back(f);
        vekra_library::fold_counts(p, a);
      });
}

}  // namespace vekra_checks
