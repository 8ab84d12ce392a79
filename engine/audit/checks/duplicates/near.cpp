// DU-009, near-duplicate content: candidate pairs from shared sketch values
// (the K smallest shingles of each page) through an inverted index, then the
// Jaccard index of the full shingle sets for the candidates only, each set
// rebuilt from its page's body while a pair still needs it.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <unordered_map>

#include <fmt/format.h>

#include "checks/duplicates/duplicates.h"

namespace checks::duplicates {

namespace {

// Pair counts keyed by the two page positions (earlier first), with the
// time each pair was first counted (the caller's count of every pair it
// counted before). Open addressing over flat arrays: a large site makes
// millions of pairs, which node-based maps hold at several times the memory.
class PairCounts {
 public:
  PairCounts() { grow(1u << 12); }
  void add(uint32_t a, uint32_t b, uint64_t now) {
    const uint64_t key = (uint64_t(a) << 32) | b;
    size_t i = slot(key);
    if (keys_[i] == EMPTY) {
      keys_[i] = key;
      counts_[i] = 1;
      first_[i] = now;
      if (2 * ++used_ > keys_.size()) grow(keys_.size() * 2);
      return;
    }
    ++counts_[i];
  }
  // Adds the pairs counted at least `least` times to hits as (first
  // counted, key).
  void at_least(uint32_t least, std::vector<std::pair<uint64_t, uint64_t>>& hits) const {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != EMPTY && counts_[i] >= least) hits.emplace_back(first_[i], keys_[i]);
  }

 private:
  static constexpr uint64_t EMPTY = ~uint64_t(0);
  size_t slot(uint64_t key) const {
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    size_t i = size_t(h >> 20) & (keys_.size() - 1);
    while (keys_[i] != EMPTY && keys_[i] != key) i = (i + 1) & (keys_.size() - 1);
    return i;
  }
  void grow(size_t n) {
    std::vector<uint64_t> k(std::move(keys_)), f(std::move(first_));
    std::vector<uint32_t> c(std::move(counts_));
    keys_.assign(n, EMPTY);
    counts_.assign(n, 0);
    first_.assign(n, 0);
    for (size_t i = 0; i < k.size(); ++i)
      if (k[i] != EMPTY) {
        size_t j = slot(k[i]);
        keys_[j] = k[i];
        counts_[j] = c[i];
        first_[j] = f[i];
      }
  }
  std::vector<uint64_t> keys_, first_;
  std::vector<uint32_t> counts_;
  size_t used_ = 0;
};

// Sorts postings made in place order (ascending low 32 bits) by their
// values (high 32 bits), places of one value staying in order, so the
// result is sorted whole: a stable counting pass a byte of the value, a
// pass skipped where every posting has the same byte. tmp is scratch.
void sort_postings(std::vector<uint64_t>& post, std::vector<uint64_t>& tmp) {
  tmp.resize(post.size());
  for (int shift = 32; shift < 64; shift += 8) {
    size_t count[256] = {};
    for (uint64_t e : post) ++count[(e >> shift) & 0xFF];
    if (std::find(std::begin(count), std::end(count), post.size()) != std::end(count)) continue;
    size_t at = 0;
    for (size_t& c : count) {
      const size_t n = c;
      c = at;
      at += n;
    }
    for (uint64_t e : post) tmp[count[(e >> shift) & 0xFF]++] = e;
    post.swap(tmp);
  }
}

double jaccard(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t i = 0, j = 0, both = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++both;
      ++i;
      ++j;
    }
  }
  const size_t all = a.size() + b.size() - both;
  return all == 0 ? 0.0 : double(both) / double(all);
}

}  // namespace

base::CheckResult du009(base::PageUrls idx, const FactsTable& F, const ShinglesFn& shingles_of) {
  // Pages with shingles, in idx order: their places.
  std::vector<uint32_t> place;
  for (uint32_t i = 0; i < idx.size(); ++i)
    if (const auto f = F.get(i); f && f->has_shingles()) place.push_back(i);
  auto url = [&](uint32_t p) -> const std::string& { return idx[place[p]]; };
  const size_t n = place.size();
  base::CheckResult r;
  r.pages_judged = static_cast<int64_t>(n);
  r.pages_not_checkable = static_cast<int64_t>(idx.size() - n);
  r.needs = "raw HTML main text of 50 words or more (shorter pages are too short to compare)";
  if (n < 2) return r;

  // Postings: every (sketch value, place) with place = page * K + rank, the
  // order in which the pages' sketches are read. Sorted, the entries of one
  // value form its bucket with its pages in idx order, and a bucket's first
  // place is where it was made. Buckets of one page pair nothing and are
  // dropped; the rest are taken in the order they were made. The values are
  // sorted a share at a time (by their low bits, as the smallest checksums
  // of a page all have high bits of zero), so only that share's postings
  // are held at once; the places of the kept buckets stay.
  constexpr uint32_t SHARES = 16;
  std::vector<uint32_t> kept;  // the places of the kept buckets, bucket by bucket
  struct Span {
    uint32_t first, from, to;  // first place; its places kept[from, to)
  };
  std::vector<Span> spans;
  {
    std::vector<uint64_t> post, scratch;
    uint32_t s[K];  // a page's sketch, ascending
    post.reserve(n * K / SHARES + n);
    for (uint32_t share = 0; share < SHARES; ++share) {
      post.clear();
      for (uint32_t p = 0; p < n; ++p) {
        const size_t k = F.get(place[p])->sketch(s);
        for (size_t i = 0; i < k; ++i)
          if (s[i] % SHARES == share) post.push_back((uint64_t(s[i]) << 32) | (uint64_t(p) * K + i));
      }
      sort_postings(post, scratch);
      for (size_t i = 0; i < post.size();) {
        size_t j = i + 1;
        while (j < post.size() && (post[j] >> 32) == (post[i] >> 32)) ++j;
        if (j - i >= 2) {
          spans.push_back({uint32_t(post[i]), uint32_t(kept.size()), uint32_t(kept.size() + (j - i))});
          for (size_t e = i; e < j; ++e) kept.push_back(uint32_t(post[e]));
        }
        i = j;
      }
    }
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  auto page_at = [&](size_t e) { return uint32_t(kept[e] / K); };

  // The pairs are counted a share at a time (by their earlier page), so
  // only that share's counts are held at once; each share walks every
  // bucket and keeps the time of a pair's first count among all pairs, so
  // the candidates come out in the order they were first counted.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  {
    constexpr uint32_t PAIR_SHARES = 8;
    const auto least = static_cast<uint32_t>(std::ceil(double(K) * 0.5));
    std::vector<std::pair<uint64_t, uint64_t>> hits;  // (first counted, key)
    for (uint32_t share = 0; share < PAIR_SHARES; ++share) {
      PairCounts counts;
      uint64_t now = 0;
      auto add = [&](uint32_t a, uint32_t b) {
        if (a % PAIR_SHARES == share) counts.add(a, b, now);
        ++now;
      };
      for (const auto& sp : spans) {
        const size_t m = sp.to - sp.from;
        auto b = [&](size_t i) { return page_at(sp.from + i); };
        if (m <= BUCKET_ALL_PAIRS) {
          for (size_t i = 0; i < m; ++i)
            for (size_t j = i + 1; j < m; ++j) add(b(i), b(j));
          continue;
        }
        // A value most of the site shares: each page with the first three of
        // the bucket before it and the three after it.
        for (size_t i = 0; i < m; ++i) {
          for (size_t j = 0; j < std::min<size_t>(3, i); ++j) add(b(j), b(i));
          for (size_t j = i + 1; j <= i + 3 && j < m; ++j) add(b(i), b(j));
        }
      }
      counts.at_least(least, hits);
    }
    kept = {};
    spans = {};
    std::sort(hits.begin(), hits.end());
    pairs.reserve(hits.size());
    for (const auto& [t, key] : hits) pairs.emplace_back(uint32_t(key >> 32), uint32_t(key));
  }

  // The similarity of each candidate pair, in the pairs' order. A pair whose
  // set sizes differ by more than the least share cannot reach it and needs
  // no body. The others are measured by their earlier page, so a page's set
  // is rebuilt once and released after the last pair that reads it.
  std::vector<double> sims(pairs.size(), 0.0);
  std::vector<char> same_text(pairs.size(), 0);  // a pair of equal sets from equal raw main texts
  {
    auto can_reach = [&](const std::pair<uint32_t, uint32_t>& pr) {
      // Jaccard is at most the smaller size over the larger: below 9/10
      // when 10 x min < 9 x max (whole numbers, no rounding).
      static_assert(SIMILAR == 0.9);
      const uint64_t x = F.get(place[pr.first])->shingle_count(), y = F.get(place[pr.second])->shingle_count();
      return 10 * std::min(x, y) >= 9 * std::max(x, y);
    };
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < pairs.size(); ++i)
      if (can_reach(pairs[i])) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return pairs[x] < pairs[y]; });
    std::unordered_map<uint32_t, size_t> last;  // page -> its last place in order
    for (size_t k = 0; k < order.size(); ++k) {
      last[pairs[order[k]].first] = k;
      last[pairs[order[k]].second] = k;
    }
    std::unordered_map<uint32_t, Shingled> live;
    auto set_of = [&](uint32_t p) -> const Shingled& {
      auto it = live.find(p);
      if (it == live.end()) it = live.emplace(p, shingles_of(url(p))).first;
      return it->second;
    };
    for (size_t k = 0; k < order.size(); ++k) {
      const auto [a, b] = pairs[order[k]];
      const Shingled &x = set_of(a), &y = set_of(b);
      sims[order[k]] = jaccard(x.set, y.set);
      same_text[order[k]] = x.text == y.text;
      for (uint32_t p : {a, b})
        if (last[p] == k) live.erase(p);
    }
  }

  struct Best {
    double sim = 0;
    uint32_t partner = 0;
    bool set = false;
  };
  std::vector<Best> best(n);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto [a, b] = pairs[i];
    const double sim = sims[i];
    const bool ok = (sim >= SIMILAR && sim < 1) || (sim == 1 && !same_text[i]);
    if (!ok) continue;
    for (auto [p, q] : {std::pair{a, b}, std::pair{b, a}})
      if (sim > best[p].sim) best[p] = Best{sim, q, true};
  }
  for (uint32_t p = 0; p < n; ++p)
    if (best[p].set)
      r.findings.push_back(
          {url(p), fmt::format("{:.0f}", 100 * best[p].sim) + "% of its text is shared with " + url(best[p].partner)});
  return r;
}

}  // namespace checks::duplicates
