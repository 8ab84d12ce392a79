// The crawl object's link graph and the link facts of single pages.
//
// The graph's nodes are the crawl's URL ids (those the crawl had interned
// when the graph was read: every URL of `responses` among them) and, above
// them, the URLs of the links table the crawl does not know, each kept once
// in a text pool. The rows it keeps are grouped by target (an offset a node
// into one stream of sources), each row its source as the step from the
// row before it in a numbering of the sources by first row, written in 7-bit
// groups: a page's links are stored together, so a target's sources come in
// that order and most steps take one or two bytes. A link costs about 1.6
// bytes where a plain source id cost 4, a node 9, a source page 4 more, and
// a URL outside the crawl its bytes and 4 bytes of end (the graph's URLs
// outside the crawl are numbered in byte order and found by a binary search
// of that order, with no index beside them).

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "checks/base/crawl.h"
#include "checks/base/text.h"
#include "checks/base/urls.h"
#include "checks/base/walk.h"
#include "checks/base/xpath.h"
#include "core/errors.h"
#include "core/pool.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"

namespace checks::base {

namespace {

// Marks a nofollow row in the source id of an inbound row (node ids stay
// below it: the load refuses a graph that would need more).
constexpr uint32_t NOFOLLOW = 1u << 31;
constexpr uint32_t NODE = NOFOLLOW - 1;

bool has_word(std::string_view text, std::string_view word) {
  for (const auto& w : core::text::split(core::text::lower(text)))
    if (w == word) return true;
  return false;
}

// Links rows are read in parts of at least this many rowids, at most PARTS
// at once.
constexpr uint64_t PART_ROWS = 100'000;
constexpr unsigned PARTS = 4;

// What one part of the links rows gives. A kept row (an HTML source other
// than its target) is held in a run of rows of one source (a page's links
// are stored together). A run's rows are put in target order, rows of one
// target kept in row order (the graph keeps each target's rows in row order,
// and a source's rows come together: their order within the run is not
// kept), and each is written as the step from the target of the row before
// in its run (0 before the first), shifted left for a mark that it is
// nofollow and one that it is a followed row but no plain link (a rel other
// than "" or "nofollow", a NULL rel or end), in 7-bit groups, low bits
// first, the high bit set on every byte but the last: about 2 bytes a row
// where a target number took 4. The bytes are kept in blocks that are
// never copied to grow. Ends the crawl does not know are numbered base + k,
// k in the part's own pool; once the parts are joined, `node` gives the
// graph's node of each.
struct Part {
  std::deque<uint8_t> rows;
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // (source, kept rows in a row)
  size_t kept = 0;
  bool unplain = false;  // some row is marked no plain link
  core::text::Pool other;
  std::vector<uint32_t> node;
  std::vector<char> target, other_target;  // the targets of some row: crawl ids, then pool numbers
  // For the plain-link counts: the plain links between two different URLs
  // the graph does not keep (a source that is no HTML page) as target << 32
  // | source; empty for a crawl whose sources are its HTML pages.
  std::vector<uint64_t> loose;
  std::exception_ptr error;
};

constexpr uint64_t ROW_NOFOLLOW = 2, ROW_UNPLAIN = 1;

// Reads the next row code of a part at it.
uint64_t next_code(std::deque<uint8_t>::const_iterator& it) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *it++;
    v |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return v;
  }
}

// Reads the rows st gives (src, dst, rel in rowid order) into p. Safe on
// several threads at once once the responses are loaded: it only finds URLs
// in the crawl and reads their loaded rows.
void read_part(Crawl& c, uint32_t base, core::sqlite::Stmt& st, Part& p) {
  p.target.assign(base, 0);
  auto node = [&](std::string_view url) -> uint32_t {
    const uint32_t h = core::text::TextIndex::hash(url);
    if (auto id = c.id_of(url, h); id && *id < base) return *id;
    const uint64_t n = uint64_t{base} + p.other.add(url, h);
    if (n > NODE) throw core::Error("RuntimeError", "too many distinct link ends to keep the link graph");
    return static_cast<uint32_t>(n);
  };
  std::string last;
  uint32_t src = 0;
  bool src_html = false, started = false;
  // The rows of the run being read: target << 2 | marks.
  std::vector<uint64_t> run;
  auto close_run = [&] {
    std::stable_sort(run.begin(), run.end(), [](uint64_t a, uint64_t b) { return a >> 2 < b >> 2; });
    uint64_t before = 0;
    for (const uint64_t r : run) {
      uint64_t v = ((r >> 2) - before) << 2 | (r & 3);
      before = r >> 2;
      while (v >= 0x80) {
        p.rows.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
      }
      p.rows.push_back(static_cast<uint8_t>(v));
    }
    run.clear();
  };
  while (st.step()) {
    if (auto v = st.text_view(0); !started || v != last) {
      last.assign(v);
      src = node(v);
      src_html = src < base && c.is_html(src);
      started = true;
    }
    const std::string_view dst_text = st.text_view(1);
    const uint32_t dst = node(dst_text);
    if (dst < base) p.target[dst] = 1;
    else {
      if (p.other_target.size() <= dst - base) p.other_target.resize(dst - base + 1, 0);
      p.other_target[dst - base] = 1;
    }
    if (src == dst) continue;
    // The crawler writes "nofollow" or ""; a rel kept whole counts too.
    auto rel = st.text_view(2);
    // A NULL reads as "": only an empty text may be one.
    const bool plain =
        rel.empty() && !st.is_null(2) && !(last.empty() && st.is_null(0)) && !(dst_text.empty() && st.is_null(1));
    if (!src_html) {
      if (plain) p.loose.push_back(uint64_t{dst} << 32 | src);
      continue;
    }
    const bool nofollow = rel == "nofollow" || (!rel.empty() && has_word(rel, "nofollow"));
    if (p.kept >= NODE) throw core::Error("RuntimeError", "too many links to keep the link graph");
    const bool unplain = !plain && !nofollow;
    p.unplain = p.unplain || unplain;
    if (p.runs.empty() || p.runs.back().first != src) {
      close_run();
      p.runs.emplace_back(src, 0);
    }
    run.push_back(uint64_t{dst} << 2 | (nofollow ? ROW_NOFOLLOW : 0) | (unplain ? ROW_UNPLAIN : 0));
    ++p.runs.back().second;
    ++p.kept;
  }
  close_run();
  p.other_target.resize(p.other.size(), 0);
}

}  // namespace

struct Crawl::LinkGraph {
  std::once_flag load_once, targets_once, reached_once, partial_once;

  // Nodes below `base` are the crawl's URL ids; node base + k is text k of
  // `other`, the URLs outside the crawl in ascending byte order.
  uint32_t base = 0;
  core::text::SortedTexts other;
  std::vector<char> target;  // by node: the target of some row

  // The rows whose source is an HTML page other than their target, by
  // target, in row order within a target: node n's rows are the places
  // first[n] up to first[n + 1], written in `steps` from byte at[n] on (see
  // Rows). `sources` numbers the rows' sources by their first row: the id
  // of source number r. All empty without rows.
  std::vector<uint32_t> first, at, sources;
  std::vector<uint8_t> steps;
  // By place: a followed row that is no plain link (empty when every
  // followed row is one); the plain links from sources that are no HTML
  // page, target << 32 | source, ascending. See Part.
  std::vector<bool> unplain;
  std::vector<uint64_t> loose;

  LinkTargets targets;
  // By node: 1 reached from the start, 2 not internal; URLs outside the
  // graph that the walk reached, ascending.
  std::vector<char> reach;
  std::vector<std::string> reached_else;
  std::vector<std::string> reached;
  std::string partial;

  size_t nodes() const { return target.size(); }

  std::string_view name(const Crawl& c, uint32_t n) const {
    return n < base ? std::string_view(c.url_of(n)) : other[n - base];
  }

  std::optional<uint32_t> find(const Crawl& c, std::string_view url) const {
    // A URL the crawl interned after the load is no crawl node; the pool
    // may hold it.
    if (auto id = c.id_of(url); id && *id < base) return *id;
    if (auto k = other.find(url)) return base + *k;
    return std::nullopt;
  }

  // The inbound rows of node n, as places.
  std::pair<uint32_t, uint32_t> in(uint32_t n) const {
    if (first.empty()) return {0, 0};
    return {first[n], first[n + 1]};
  }

  // A row as written: the step from the source number of the row before
  // (0 before the first row of a target), zig-zagged so that a step back is
  // small too, shifted left once for the nofollow bit; 7 bits a byte, low
  // bits first, the high bit set on every byte but the last.
  // Writes v at out; the bytes written.
  static uint32_t put(uint8_t* out, uint64_t v) {
    uint32_t n = 0;
    while (v >= 0x80) {
      out[n++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    out[n++] = static_cast<uint8_t>(v);
    return n;
  }
  static uint32_t size_of(uint64_t v) {
    uint32_t n = 1;
    for (; v >= 0x80; v >>= 7) ++n;
    return n;
  }
  static uint64_t code(uint32_t prev, uint32_t number, bool nofollow) {
    const int64_t d = int64_t{number} - int64_t{prev};
    const uint64_t z = d >= 0 ? uint64_t(d) << 1 : (uint64_t(-d) << 1) - 1;
    return z << 1 | (nofollow ? 1 : 0);
  }
  // The inbound rows of node n in row order, read one by one.
  class Rows {
   public:
    Rows(const LinkGraph& g, uint32_t n) : g_(g) {
      if (g.first.empty()) return;
      p_ = g.steps.data() + g.at[n];
      left_ = g.first[n + 1] - g.first[n];
    }
    // False after the last row; else the row's source id and nofollow mark.
    bool next(uint32_t& source, bool& nofollow) {
      if (left_ == 0) return false;
      --left_;
      uint64_t v = 0;
      for (int shift = 0;; shift += 7) {
        const uint8_t b = *p_++;
        v |= uint64_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) break;
      }
      nofollow = v & 1;
      const uint64_t z = v >> 1;
      number_ =
          static_cast<uint32_t>(z & 1 ? int64_t{number_} - int64_t(z >> 1) - 1 : int64_t{number_} + int64_t(z >> 1));
      source = g_.sources[number_];
      return true;
    }

   private:
    const LinkGraph& g_;
    const uint8_t* p_ = nullptr;
    uint32_t left_ = 0, number_ = 0;
  };
};

void Crawl::LinkGraphDrop::operator()(LinkGraph* g) const { delete g; }
Crawl::LinkGraph* Crawl::new_link_graph() { return new LinkGraph(); }

Crawl::LinkGraph& Crawl::graph() {
  LinkGraph& g = *links_;
  std::call_once(g.load_once, [&] {
    load_responses();
    // The walk from where the start URL leads, which reached() and
    // is_reached() read, is made while the graph loads, where the rows are
    // at hand by source: walked later from the rows kept by target, it
    // listed every followed row's target by source again (4 bytes a row).
    // followed(n, to) calls to(t) for the target t of each followed row
    // whose source is node n.
    auto walk = [&](const auto& followed) {
      if (start().empty()) return;
      std::string seed = normalize(start());
      if (seed.empty()) return;
      seed = chain(seed).back();
      // Graph nodes are marked by id (1 taken, 2 not internal), so a row
      // costs no hashing; other URLs (the seed, redirect targets no row
      // names) go to `seen`. Every URL `seen` holds outlives the walk: a
      // stored redirect target or the seed.
      std::vector<char> mark(g.nodes(), 0);
      std::unordered_set<std::string_view> seen;
      std::vector<std::string_view> todo;
      auto take = [&](std::string_view v, std::optional<uint32_t> n) {
        if (v.empty()) return;
        if (n) {
          if (mark[*n]) return;
          mark[*n] = internal(v) ? 1 : 2;
          if (mark[*n] == 2) return;
        } else if (seen.count(v) || !internal(v) || !seen.insert(v).second) {
          return;
        }
        todo.push_back(v);
      };
      // The seed counts even off the site (a start URL that redirects away).
      if (auto n = g.find(*this, seed)) mark[*n] = 1;
      else seen.insert(seed);
      todo.push_back(seed);
      while (!todo.empty()) {
        std::string_view at = todo.back();
        todo.pop_back();
        if (const auto r = resp(at);
            r && r->status && *r->status >= 300 && *r->status <= 399 && !r->redirect_to.empty())
          take(r->redirect_to, g.find(*this, r->redirect_to));
        if (auto n = g.find(*this, at)) followed(*n, [&](uint32_t t) { take(g.name(*this, t), t); });
      }
      g.reach = std::move(mark);
      g.reached_else.assign(seen.begin(), seen.end());
      std::sort(g.reached_else.begin(), g.reached_else.end());
    };
    auto no_rows = [](uint32_t, const auto&) {};
    if (!has_links()) return walk(no_rows);
    g.base = static_cast<uint32_t>(url_count());
    // The rows are read in parts of consecutive rowids, each on a thread
    // with a connection of its own (the first call may come from any thread,
    // and the shared connection belongs to the main thread): reading the
    // rows and finding their ends is the load's whole cost. The parts are
    // joined in row order, so the graph is the one a single pass makes.
    const std::string path = (std::filesystem::path(run) / "crawl.sqlite").string();
    std::optional<std::pair<int64_t, int64_t>> span;
    {
      auto ldb = core::sqlite::open_ro(path);
      span = vekra_crawldb::links::rowid_span(ldb);
    }
    if (!span) {
      g.target.assign(g.base, 0);
      return walk(no_rows);
    }
    // Plain names, not a structured binding: the lambda below reads them,
    // which clang before 16 does not allow for bindings.
    const int64_t lo = span->first, hi = span->second;
    const uint64_t width = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    const uint64_t most = std::max(1u, std::min(PARTS, std::thread::hardware_concurrency()));
    const uint64_t count = std::clamp<uint64_t>(width / PART_ROWS, 1, most);
    std::vector<Part> parts(count);
    auto read = [&](size_t i) {
      try {
        auto ldb = core::sqlite::open_ro(path);
        // One pass in rowid order reads no page twice: a small page cache
        // does, where the default 2 MiB of each part's connection was held
        // by every part at once.
        ldb.exec("PRAGMA cache_size=-256");
        const uint64_t each = width / count;
        const int64_t from = lo + static_cast<int64_t>(each * i);
        const int64_t to = i + 1 == count ? hi : from + static_cast<int64_t>(each) - 1;
        auto st = vekra_crawldb::links::in_table_order(ldb, from, to);
        read_part(*this, g.base, st, parts[i]);
      } catch (...) {
        parts[i].error = std::current_exception();
      }
    };
    {
      // Parts no thread can be had for are read here, after the first.
      std::vector<std::thread> threads;
      size_t here = count;
      for (size_t i = 1; i < count && here == count; ++i) try {
          threads.emplace_back(read, i);
        } catch (const std::system_error&) {
          here = i;
        }
      read(0);
      for (size_t i = here; i < count; ++i) read(i);
      for (auto& t : threads) t.join();
    }
    for (const auto& p : parts)
      if (p.error) std::rethrow_exception(p.error);
    // The ends each part found outside the crawl join one pool in the
    // order of the parts: the order a single pass adds them in. The first
    // part with such ends gives its pool whole (an empty pool given its
    // distinct texts in order numbers them as it does), and each part's
    // pool goes once its texts are the joined pool's, so the texts are held
    // twice over one part's at most, not over all of them.
    g.target.assign(g.base, 0);
    size_t rows = 0;
    core::text::Pool ends;
    for (auto& p : parts) {
      std::vector<uint32_t> node(p.other.size());
      if (ends.size() == 0) {
        if (uint64_t{g.base} + node.size() > uint64_t{NODE} + 1)
          throw core::Error("RuntimeError", "too many distinct link ends to keep the link graph");
        for (uint32_t k = 0; k < node.size(); ++k) node[k] = g.base + k;
        ends = std::move(p.other);
      } else {
        for (uint32_t k = 0; k < node.size(); ++k) {
          const uint64_t n = uint64_t{g.base} + ends.add(p.other[k]);
          if (n > NODE) throw core::Error("RuntimeError", "too many distinct link ends to keep the link graph");
          node[k] = static_cast<uint32_t>(n);
        }
      }
      p.other = core::text::Pool();
      g.target.resize(size_t{g.base} + ends.size(), 0);
      for (uint32_t n = 0; n < g.base; ++n)
        if (p.target[n]) g.target[n] = 1;
      for (uint32_t k = 0; k < node.size(); ++k)
        if (p.other_target[k]) g.target[node[k]] = 1;
      auto moved = [&](uint64_t n) -> uint64_t { return n < g.base ? n : node[n - g.base]; };
      for (uint64_t l : p.loose) g.loose.push_back(moved(l >> 32) << 32 | moved(l & NODE));
      rows += p.kept;
      p.node = std::move(node);
      p.target = {};
      p.other_target = {};
    }
    if (rows >= NODE) throw core::Error("RuntimeError", "too many links to keep the link graph");
    // The ends outside the crawl are numbered anew in byte order, kept
    // packed in that order, and every number that names one is moved to
    // its new one; the pool and its index go.
    {
      std::vector<uint32_t> order(ends.size());
      for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ends[a] < ends[b]; });
      std::vector<std::string_view> texts(order.size());
      std::vector<uint32_t> rank(order.size());
      for (uint32_t r = 0; r < order.size(); ++r) {
        texts[r] = ends[order[r]];
        rank[order[r]] = r;
      }
      g.other = core::text::SortedTexts(texts);
      texts = {};
      ends = core::text::Pool();
      auto renumbered = [&](uint64_t n) -> uint64_t { return n < g.base ? n : g.base + rank[n - g.base]; };
      for (auto& p : parts)
        for (uint32_t& n : p.node) n = static_cast<uint32_t>(renumbered(n));
      for (uint64_t& l : g.loose) l = renumbered(l >> 32) << 32 | renumbered(l & NODE);
      std::vector<char> was(g.target.begin() + g.base, g.target.end());
      for (uint32_t k = 0; k < was.size(); ++k) g.target[g.base + rank[k]] = was[k];
    }
    const size_t nodes = size_t{g.base} + g.other.size();
    g.target.resize(nodes, 0);
    g.target.shrink_to_fit();
    std::sort(g.loose.begin(), g.loose.end());
    g.loose.shrink_to_fit();
    {
      // Each source's runs of rows in the parts, found through a count a
      // source: 4 bytes a page and 16 a run (a page's links are stored
      // together: about one run a page), each run by its first byte.
      struct Run {
        uint32_t part, kept;
        size_t from;
      };
      std::vector<uint32_t> run_first(size_t{g.base} + 1, 0);
      for (const auto& p : parts)
        for (const auto& [source, kept] : p.runs) ++run_first[source + 1];
      for (size_t n = 1; n < run_first.size(); ++n) run_first[n] += run_first[n - 1];
      std::vector<Run> runs(run_first.back());
      {
        std::vector<uint32_t> fill(run_first.begin(), run_first.end() - 1);
        for (uint32_t i = 0; i < parts.size(); ++i) {
          size_t from = 0;
          auto it = parts[i].rows.cbegin();
          for (const auto& [source, kept] : parts[i].runs) {
            runs[fill[source]++] = {i, kept, from};
            for (uint32_t k = 0; k < kept; ++k)
              while (*it++ & 0x80) ++from;
            from += kept;
          }
        }
      }
      walk([&](uint32_t n, const auto& to) {
        if (n >= g.base) return;
        for (uint32_t r = run_first[n]; r < run_first[n + 1]; ++r) {
          const Part& p = parts[runs[r].part];
          auto it = p.rows.cbegin() + static_cast<std::ptrdiff_t>(runs[r].from);
          uint64_t t = 0;
          for (uint32_t i = 0; i < runs[r].kept; ++i) {
            const uint64_t v = next_code(it);
            t += v >> 2;
            if (!(v & ROW_NOFOLLOW)) to(t < g.base ? static_cast<uint32_t>(t) : p.node[t - g.base]);
          }
        }
      });
    }
    if (rows == 0) return;
    // The sources numbered by first row (every source is a crawl id).
    std::vector<uint32_t> number(g.base, UINT32_MAX);
    for (const auto& p : parts)
      for (const auto& [source, kept] : p.runs)
        if (number[source] == UINT32_MAX) {
          number[source] = static_cast<uint32_t>(g.sources.size());
          g.sources.push_back(source);
        }
    g.sources.shrink_to_fit();
    // Each target's rows are written together: a first pass over the rows
    // in order counts each target's rows and bytes, a second writes them.
    // `last` holds the source number of each target's row before.
    g.first.assign(nodes + 1, 0);
    std::vector<uint32_t> last(nodes, 0);
    auto each_row = [&](const auto& row) {
      for (const auto& p : parts) {
        auto it = p.rows.cbegin();
        for (const auto& [source, kept] : p.runs) {
          uint64_t t = 0;
          for (uint32_t i = 0; i < kept; ++i) {
            const uint64_t v = next_code(it);
            t += v >> 2;
            row(t < g.base ? static_cast<uint32_t>(t) : p.node[t - g.base], number[source], (v & ROW_NOFOLLOW) != 0,
                (v & ROW_UNPLAIN) != 0);
          }
        }
      }
    };
    // The bytes of each target's rows are counted in `at` itself: every
    // target's count is at most the whole, which is checked to fit.
    g.at.assign(nodes + 1, 0);
    uint64_t all_bytes = 0;
    each_row([&](uint32_t to, uint32_t n, bool nofollow, bool) {
      ++g.first[to + 1];
      const uint32_t b = LinkGraph::size_of(LinkGraph::code(last[to], n, nofollow));
      all_bytes += b;
      if (all_bytes >= UINT32_MAX) throw core::Error("RuntimeError", "too many links to keep the link graph");
      g.at[to + 1] += b;
      last[to] = n;
    });
    for (size_t n = 1; n <= nodes; ++n) {
      g.first[n] += g.first[n - 1];
      g.at[n] += g.at[n - 1];
    }
    g.steps.resize(g.at[nodes]);
    std::fill(last.begin(), last.end(), 0);
    const bool unplain = std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.unplain; });
    if (unplain) g.unplain.assign(rows, false);
    // The second pass writes each target's rows at first[n] and at[n], which
    // it moves along as it goes, and so leaves each one where the next
    // node's begin: moved back one node after, they are as counted, with no
    // copy of either to write through (8 bytes a node).
    each_row([&](uint32_t to, uint32_t n, bool nofollow, bool plain_miss) {
      g.at[to] += LinkGraph::put(g.steps.data() + g.at[to], LinkGraph::code(last[to], n, nofollow));
      last[to] = n;
      if (plain_miss) g.unplain[g.first[to]] = true;
      ++g.first[to];
    });
    for (size_t n = nodes; n > 0; --n) {
      g.first[n] = g.first[n - 1];
      g.at[n] = g.at[n - 1];
    }
    g.first[0] = 0;
    g.at[0] = 0;
  });
  return g;
}

int64_t Crawl::inlinks(std::string_view u) {
  // The graph's inbound rows are the rows inlinks_all counts (an HTML
  // source other than the target), so the count is their number for u's
  // node: no table of counts by URL text is kept beside the graph, and
  // inlinks_all makes its own table only for a caller that wants them all.
  const LinkGraph& g = graph();
  auto n = g.find(*this, u);
  if (!n) return 0;
  auto [lo, hi] = g.in(*n);
  return static_cast<int64_t>(hi - lo);
}

std::vector<uint32_t> Crawl::plain_inlink_counts() {
  const LinkGraph& g = graph();
  std::vector<uint32_t> out(g.base, 0);
  // By node: the target (+ 1) that last counted it as a source, so each
  // source counts once a target without a set of its own.
  std::vector<uint32_t> seen(g.nodes(), 0);
  size_t l = 0;
  for (uint32_t n = 0; n < g.base; ++n) {
    uint32_t count = 0;
    auto take = [&](uint32_t source) {
      if (seen[source] == n + 1) return;
      seen[source] = n + 1;
      ++count;
    };
    uint32_t k = g.in(n).first, source;
    bool nofollow;
    for (LinkGraph::Rows rows(g, n); rows.next(source, nofollow); ++k)
      if (!nofollow && (g.unplain.empty() || !g.unplain[k])) take(source);
    for (; l < g.loose.size() && g.loose[l] >> 32 <= n; ++l)
      if (g.loose[l] >> 32 == n) take(static_cast<uint32_t>(g.loose[l] & NODE));
    out[n] = count;
  }
  return out;
}

std::vector<Crawl::Inlink> Crawl::inlinks_view(std::string_view u) {
  const LinkGraph& g = graph();
  std::vector<Inlink> out;
  auto n = g.find(*this, u);
  if (!n) return out;
  auto [lo, hi] = g.in(*n);
  out.reserve(hi - lo);
  uint32_t source;
  bool nofollow;
  for (LinkGraph::Rows rows(g, *n); rows.next(source, nofollow);)
    out.push_back({std::string_view(url_of(source)), nofollow});
  return out;
}

std::vector<std::pair<std::string, std::string>> Crawl::inlink_sources(std::string_view u) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : inlinks_view(u)) out.emplace_back(std::string(l.source), l.nofollow ? "nofollow" : "");
  return out;
}

const Crawl::LinkTargets& Crawl::link_targets() {
  LinkGraph& g = graph();
  std::call_once(g.targets_once, [&] {
    // Sorted as (name, node) pairs, which compare without looking a name
    // up; only the nodes are kept.
    std::vector<std::pair<std::string_view, uint32_t>> named;
    for (uint32_t n = 0; n < g.nodes(); ++n)
      if (g.target[n])
        if (auto name = g.name(*this, n); !name.empty()) named.emplace_back(name, n);
    std::sort(named.begin(), named.end());
    LinkTargets& t = g.targets;
    t.crawl_ = this;
    t.other_ = &g.other;
    t.base_ = g.base;
    t.nodes_.reserve(named.size());
    for (const auto& [name, n] : named) t.nodes_.push_back(n);
  });
  return g.targets;
}

// The walk behind reached() and is_reached() is made with the graph.
void Crawl::walk_reached() { graph(); }

const std::vector<std::string>& Crawl::reached() {
  walk_reached();
  LinkGraph& g = *links_;
  std::call_once(g.reached_once, [&] {
    g.reached = g.reached_else;
    for (uint32_t n = 0; n < g.reach.size(); ++n)
      if (g.reach[n] == 1) g.reached.emplace_back(g.name(*this, n));
    std::sort(g.reached.begin(), g.reached.end());
  });
  return g.reached;
}

bool Crawl::is_reached(std::string_view u) {
  walk_reached();
  const LinkGraph& g = *links_;
  if (auto n = g.find(*this, u); n && *n < g.reach.size()) return g.reach[*n] == 1;
  return std::binary_search(g.reached_else.begin(), g.reached_else.end(), u);
}

std::string partial_graph(Crawl& c) {
  Crawl::LinkGraph& g = *c.links_;  // the settings suffice; the rows are not read
  std::call_once(g.partial_once, [&] {
    const auto& s = c.settings();
    const char* why = nullptr;
    if (!c.has_links())
      why = "kept no links";
    else if (c.sample())
      why = "was a sample";
    else if (s.count("capped"))
      why = "stopped at its page limit";
    else if (s.count("stopped"))
      why = "stopped early";
    else if (c.setting("links_done").value_or("") != "1")
      why = "did not finish following links";
    if (why) g.partial = std::string("the link graph is partial: this crawl ") + why;
  });
  return g.partial;
}

// ---- Link headers ----

std::vector<Crawl::LinkEntry> link_entries(std::string_view value, std::string_view rel) {
  // A part runs from a target in angle brackets up to the next "<", so a
  // comma inside a target does not split it.
  static const core::regex::Regex part_re("<[^>]*>[^<]*");
  static const core::regex::Regex entry_re("<([^>]*)>(.*)", core::regex::DOTALL);
  static const core::regex::Regex param_re(R"re(;\s*([a-zA-Z\-]+)\s*=\s*("[^"]*"|[^;,]*))re");
  std::string word = core::text::lower(rel);
  std::vector<Crawl::LinkEntry> out;
  for (const auto& part : part_re.finditer(value)) {
    auto m = entry_re.match(part.view());
    if (!m) continue;
    Crawl::LinkEntry e;
    e.target = core::text::strip(m->view(1));
    auto params = m->view(2);
    for (const auto& p : param_re.finditer(params))
      e.params[core::text::lower(p.view(1))] = core::text::strip(p.view(2), "\"");
    if (!word.empty()) {
      auto it = e.params.find("rel");
      if (it == e.params.end() || !has_word(it->second, word)) continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Crawl::LinkEntry> Crawl::link_header(std::string_view u, std::string_view rel) {
  std::vector<LinkEntry> out;
  for (const auto& value : header(u, "link"))
    for (auto& e : link_entries(value, rel)) {
      std::string t = normalize(e.target, u);
      if (!t.empty()) e.target = std::move(t);
      out.push_back(std::move(e));
    }
  return out;
}

// ---- documents ----

std::string Crawl::base_of(std::string_view u, const core::html::Document& d) {
  // The crawler resolves links against the first base element with an href
  // (//base[@href]; in an HTML document from the page's element list).
  const auto resolved = [&](const core::html::Node& b) {
    std::string r = normalize(b.attr("href").value_or(""), u);
    return r.empty() ? std::string(u) : r;
  };
  if (d.is_html()) {
    const auto e = elements(d);
    if (const auto* list = e->of_tag("base"))
      for (uint32_t i : *list)
        if (e->all[i].has("href")) return resolved(e->all[i]);
    return std::string(u);
  }
  for (const auto& b : xpath(d, "//base[@href]")) return resolved(b);
  return std::string(u);
}

Crawl::Anchors Crawl::anchors(std::string_view u, const core::html::Document& d) {
  using List = std::shared_ptr<const std::vector<Anchor>>;
  PageView* v = ViewScope::active();
  if (!v || &v->crawl() != this || v->url() != u)
    return Anchors(std::make_shared<const std::vector<Anchor>>(anchors_of(d, base_of(u, d), nullptr)));
  // Several groups read every anchor of a page: resolved once per page.
  return Anchors(per_document<List>(d, "base:anchors", [&] {
    // A rendered copy keeps most of the raw page's links: when the raw
    // list is made and both resolve against the same base, its targets
    // are reused.
    std::string base = base_of(u, d);
    const std::vector<Anchor>* known = nullptr;
    if (const char* kind = v->which(d); kind && std::string_view(kind) == "rendered")
      if (const List* raw = v->cached<List>("base:anchors:raw"); raw && *raw && v->doc())
        if (base_of(u, *v->doc()) == base) known = raw->get();
    return std::make_shared<const std::vector<Anchor>>(anchors_of(d, base, known));
  }));
}

std::vector<Crawl::Anchor> Crawl::anchors_of(const core::html::Document& d, const std::string& base,
                                             const std::vector<Anchor>* known) {
  // The known anchors are met in their order first (a copy mostly lists
  // the same links in the same order), then by href.
  size_t next = 0;
  std::unordered_map<std::string_view, const std::string*> by_href;
  bool mapped = false;
  auto known_target = [&](const std::string& href) -> const std::string* {
    while (next < known->size() && !(*known)[next].href) ++next;
    if (next < known->size() && *(*known)[next].href == href) return &(*known)[next++].target;
    if (!mapped)
      for (const auto& k : *known)
        if (k.href) by_href.try_emplace(*k.href, &k.target);
    mapped = true;
    auto it = by_href.find(href);
    return it == by_href.end() ? nullptr : it->second;
  };
  // A page often links one address more than once (a logo and a menu
  // entry, a header and a footer): each distinct href is resolved once,
  // found by a view of the first anchor's href (out never grows past the
  // room reserved, so the views stay put).
  std::unordered_map<std::string_view, size_t> first_with;
  const std::vector<core::html::Node> as = xpath(d, "//a");
  std::vector<Anchor> out;
  out.reserve(as.size());
  // An anchor inside another (a page of links nested hundreds deep) holds a
  // part of the outer one's text: the outermost anchor's text is gathered
  // once, with the places of the anchors below it, and theirs are read from
  // it. The anchors' places in the element list say which lie inside which;
  // a list that does not match them one for one falls back to a text each.
  const std::shared_ptr<const Elements> els = elements(d);
  const std::vector<uint32_t>* at = els->of_tag("a");
  if (at && at->size() != as.size()) at = nullptr;
  for (size_t i = 0; at && i < as.size(); ++i)
    if (els->all[(*at)[i]] != as[i]) at = nullptr;
  std::optional<MarkedText> outer;
  uint32_t outer_end = 0;  // the anchors before this place lie inside `outer`'s
  for (size_t i = 0; i < as.size(); ++i) {
    const core::html::Node& a = as[i];
    Anchor x;
    x.el = a;
    // The values read as views and copied once.
    if (const auto h = a.attr("href")) x.href.emplace(*h);
    if (x.href) {
      if (auto it = first_with.find(*x.href); it != first_with.end()) {
        x.target = out[it->second].target;
      } else {
        const std::string* t = known ? known_target(*x.href) : nullptr;
        x.target = t ? *t : normalize(*x.href, base);
      }
    }
    if (const auto r = a.attr("rel")) x.rel.assign(*r);
    std::optional<std::string_view> shared;
    if (at) {
      const uint32_t p = (*at)[i];
      if (outer && p < outer_end) {
        shared = outer->of(a);
      } else if (i + 1 < as.size() && (*at)[i + 1] < els->end[p]) {
        outer = text_marking(a, [](std::string_view tag) { return tag == "a"; });
        outer_end = els->end[p];
        shared = outer->text;
      } else {
        outer.reset();
      }
    }
    x.text = shared ? std::string(*shared) : text(a);
    out.push_back(std::move(x));
    if (out.back().href) first_with.try_emplace(*out.back().href, out.size() - 1);
  }
  return out;
}

std::optional<std::string> Crawl::html_attr(std::string_view u, std::string_view name) {
  DocPtr d = doc(u);
  if (!d) return std::nullopt;
  core::html::Node root = d->root();
  if (!root || root.tag() != "html") return std::nullopt;
  if (auto v = root.get(name)) return v;
  // An HTML parser adds the attributes of every html start tag to the root
  // element when it lacks them (an html tag after stray text, a second html
  // tag), and reads attribute names libxml2's parser refuses ("⚡"): the
  // page scan's html start tags give what the tree lost.
  if (ScanPtr s = scan(u))
    for (const auto& e : s->events)
      if (std::string_view(e.tag) == "html")  // the length first: every start tag of the page is asked
        if (auto v = e.get(name)) return std::string(*v);
  return std::nullopt;
}

}  // namespace checks::base
