// The reading run: its state, the per-page work of the page pass and the
// results built from both after the pass.
//
// run() reads the owner's decisions for the long-article threshold, ranks
// the HTML pages by inlinks, names the key pages and registers one page
// collector; it answers a deferred result per rule identifier at once. In
// the page pass each page's probes, markers, links and word count are
// worked out on a page-pass worker (PageWork) and then filed into the run
// state on the runner's main thread in ascending URL order, so any number
// of threads keeps the same candidates, samples and families. The first
// deferred result resolved builds every rule result (results()); the others
// read them.
//
// Thread-safety: the state belongs to the runner's main thread; a worker
// only reads what run() fixed before returning (keys, crawl collections).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "checks/reading/facts.h"
#include "checks/reading/probes_extra.h"
#include "checks/reading/reading.h"
#include "checks/reading/rule_table.h"
#include "core/json.h"

namespace vekra_reader {
struct Stop;
}

namespace checks::reading {

// How far a rule finding's detail is kept.
inline constexpr size_t DETAIL = 240;
inline constexpr size_t SCRIPT_TEXT = 200000;
inline constexpr size_t LANGS = 40;

// One row's probe asked of a page: what it found, or nothing when the probe
// fails. A pattern that hits its match limit is nothing in any run; any
// other error is nothing too, except in a strict run, where it ends the run
// so a probe's fault is seen.
Result ask(const Spec& sp, base::Crawl& c, const std::string& u, const Document& d, const QueryIndex& q);

// One candidate of an "ai" rule: the page's inlink count, URL and what the
// probe gave. Ordered by inlinks, then URL.
struct Candidate {
  int64_t inlinks = 0;
  std::string url;
  Finding res;
};

// Per indexable page: words of its text, an H2 of the main content outside
// page chrome, whether it is an article.
struct WordCount {
  size_t words = 0;
  bool h2 = false;
  bool article = false;
};

// The word counts of the indexable pages read, by URL id: 5 bytes a URL id
// up to the highest put (the ids of the crawl's pages run from 0, so about
// 5 bytes a page). A count past 2^32 - 2 words is kept as that many.
class WordCounts {
 public:
  // Room for the ids below n at once (the pass puts its pages in ascending
  // id order; growing by doubling would keep up to twice the room).
  void reserve(size_t n);
  void put(base::UrlId id, const WordCount& w);
  std::optional<WordCount> get(base::UrlId id) const;
  size_t size() const { return n_; }
  void clear();
  size_t bytes() const { return words_.capacity() * sizeof(uint32_t) + flags_.capacity(); }

 private:
  static constexpr uint32_t NONE = UINT32_MAX;
  std::vector<uint32_t> words_;  // by id; NONE for a page without a count
  std::vector<uint8_t> flags_;   // by id: 1 an H2, 2 an article
  size_t n_ = 0;
};

// The pages some other page links to from its main text: a bit a URL id up
// to the highest marked.
class LinkedIds {
 public:
  void mark(base::UrlId id) {
    if (id >= bits_.size()) bits_.resize(std::max<size_t>(size_t{id} + 1, bits_.size() * 2));
    bits_[id] = true;
  }
  bool has(base::UrlId id) const { return id < bits_.size() && bits_[id]; }
  size_t bytes() const { return bits_.capacity() / 8; }

 private:
  std::vector<bool> bits_;
};

struct RunState {
  base::Crawl* c = nullptr;
  std::shared_ptr<Ai> rd;
  std::optional<std::string> who;
  // Every HTML page, ascending: the crawl's own list, which outlives the state.
  const std::vector<std::string>* pages = nullptr;
  KeySet keys;
  std::set<std::string, std::less<>> fam_seen;
  std::map<std::string, std::string, std::less<>> fam_first;  // family page -> its template
  // Per "ai" row (by SPECS position): the candidate min-heap (at most
  // CANDIDATES), the count of picked pages and the sampled pages.
  std::vector<std::vector<Candidate>> best;
  std::vector<int64_t> found;
  std::vector<std::map<std::string, Finding, std::less<>>> samples;
  LinkedIds body_in;                   // pages linked from another page's main text
  WordCounts wc;                       // per indexable page read
  std::vector<base::UrlId> versioned;  // pages the versions probe picked, in URL order
  std::shared_ptr<PageFactsMap> V = std::make_shared<PageFactsMap>();
  QueryIndex queries;  // the search-query rows by page, read before the pass, let go after it
  // Every result, once the first resolution completes.
  std::optional<SiteResults> memo;
  // Answers by request key: a resolution that starts again asks nothing
  // already answered.
  std::unordered_map<std::string, std::optional<core::Json>> answers;

  // About how many bytes the state keeps for the pages seen so far (page
  // facts, word counts, link counts; the candidates and samples apart).
  size_t kept_bytes() const;

  // The link rank order: more inlinks first, then ascending URL.
  bool ranks_before(const std::string& a, const std::string& b) const;
  int64_t inlinks(const std::string& u) const;
};

// The product's reader, chosen from the environment (VEKRA_READER and the
// reader's own variables); `stop` ends its local requests (a record of its
// own when null).
std::shared_ptr<Ai> product_reader(vekra_reader::Stop* stop);

// The run's set-up over a crawl: the reader's description, the long-article
// threshold, the pages, the key pages and the query index.
std::shared_ptr<RunState> set_up(base::Crawl& c, std::shared_ptr<Ai> rd);
// One page as the page pass handles it: its work, then its filing.
void facts(RunState& s, base::UrlId id, const Document& d);

// run() with a reader of the caller's (tests), the state left to look at.
base::GroupResults run_with(base::Crawl& c, std::shared_ptr<Ai> rd, std::shared_ptr<RunState>* state = nullptr);

// Every rule result of the run, built on the first call; the same object
// on every later call.
const SiteResults& results(RunState& s);

// The version tables: each indexable page whose stored title has a version
// key (ascending) -> that key, and title key -> (number, page) in that order.
struct VersionTables {
  std::vector<std::pair<std::string, VersionKey>> titles;
  std::map<std::string, std::vector<std::pair<VersionNumber, std::string>>, std::less<>> newer;
};
VersionTables version_tables(RunState& s);
// The candidates of the outdated-versions row (SPECS position i): the
// versioned pages that have a newer page of the same title, the most linked
// first, each shown with its newest version; sets the row's found and best.
std::vector<std::pair<std::string, Finding>> versions_candidates(RunState& s, const VersionTables& vt, size_t i);

// The long-pages-without-H2 rule and the main-text cross-reference rule.
base::CheckResult long_pages(const RunState& s);
base::CheckResult cross_reference(RunState& s);

}  // namespace checks::reading
