// The crawl run: one crawl of a site from its start URL into its crawl
// folder, on one event loop with one database connection.
//
// Crawl holds the state every step of the run shares (the store, the stop
// and move-on events, the counters, the growth record, the accounting) and
// the steps themselves as members: the batch loop (drain), the per-URL
// worker (one) and the storing of a fetched page, queue admission (add),
// progress lines (said, speed), the disk-space watch, live controls and the
// guards. main() runs a whole crawl in its fixed order.
//
// Concurrency: everything runs on the loop's thread. A worker gives way only
// while it waits for its permit and for its fetch, so its database writes and
// its changes of shared state never interleave with another worker's. The
// stop events are atomics: signal handlers and the watch thread set them.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "vekra_acct/vekra_acct.h"
#include "core/loop.h"
#include "core/task.h"
#include "vekra_crawl/compare.h"
#include "vekra_crawl/extract.h"
#include "vekra_crawl/options.h"
#include "vekra_crawl/page_fetch.h"
#include "vekra_crawl/permits.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/sampler.h"
#include "vekra_crawl/store.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_crawl {

// The fields of one @URL line beyond the URL; those not given stay empty.
struct Said {
  std::string status{}, ctype{}, ms{}, size{}, depth{}, title{}, chg{}, rn{};
};

// The growth record of the address groups (keys of grow_key).
struct Growth {
  vekra_acct::Counter found, got;
  std::unordered_map<std::string, std::string> kind;
  std::unordered_map<std::string, long> depth;
  std::unordered_map<std::string, std::set<std::string>> flags;
  std::unordered_map<std::string, std::string> ex;
  std::pair<vekra_acct::Counter, vekra_acct::Counter> was;  // found and got at the last report
  double at = 0;
  double every = 60;
};

// The exact queue counts of the @Q line, kept by triggers (see counts()).
struct QueueCounts {
  long long all = 0, queued = 0, pages_done = 0, pages_queued = 0, res_done = 0, res_queued = 0,
            sitemap_done = 0, sitemap_queued = 0;
};

// The fetcher the run uses, made once the set-up knows the pace (tests give
// their own).
using FetcherFactory = std::function<std::unique_ptr<PageFetcher>(class Crawl&)>;

class Crawl {
 public:
  Crawl(Process& proc, RunSettings run, core::Loop& loop);
  ~Crawl();

  // The whole crawl in its fixed order. Returns the exit status.
  core::Task<int> main();

  // --- set-up pieces (public for tests) ---
  // Opens the store and prepares the run tables and counters.
  void open_store();
  void install_counters();
  QueueCounts counts();
  // The robots.txt step: fetches (or reads the draft), stores and commits.
  void read_robots();

  // --- the closures of the run ---
  void add(const std::string& u, const std::string& kind, long depth, const std::string& src,
           const std::string& skip = "");
  bool inside(const std::string& u) const;
  // Whether a link of a stored page is followed into the queue.
  bool follows(const std::string& u, const std::string& rel, const std::string& pos) const;
  // Queues a same-site resource of page src (an image of a page whose
  // images are not fetched is recorded as skipped).
  void add_resource(const std::string& u, long depth, const std::string& src, bool img_ok);
  void said(const std::string& url, const Said& s);
  void speed(double rps, const std::string& why);
  void stage(const std::string& name, const std::string& state, const std::string& detail = "",
             const std::string& how = "");
  void grow_report();
  // `end_wait`: the pass ends with the look over that waits for its last
  // answers' late ones (Fetcher::look_over, running beside_end_wait_ at its
  // start); without it, with a look that does not wait (a pass that a
  // waiting one follows).
  core::Task<void> drain(bool pages_only = false, bool end_wait = true);
  core::Task<void> one(std::string url);
  // The site (or a challenge) ends the crawl with this diagnosis: the first
  // one prints its "stopped:" line; each is merged into `stopped`; halt.
  void stopped_by(const core::Json& diagnosis);
  // Waits while the store's thread commits (the connection is lent to it).
  core::Task<void> disk_free();
  // Commits the open transaction on the store's thread; the loop goes on
  // with other tasks meanwhile. Throws the commit's failure.
  core::Task<void> commit_behind();
  // `parsed`: the page's facts when they were extracted already (a large
  // page, parsed off the loop by extract_aside).
  void store_page(const std::string& url, const std::string& kind, long depth, const Resp& resp, long ms,
                  const std::optional<std::string>& rendered, std::optional<PageFacts> parsed = std::nullopt);
  // The URLs whose answers the fetcher found to be other requests' (a kept
  // connection out of step): those stored are taken back and queued again,
  // and those whose worker has not ended yet wait for the next look. True
  // when some were queued again. With `idle` (no worker at work), every
  // one is taken back.
  bool take_back(bool idle = false);
  // Says once for each origin whose answers were taken back how many pages
  // were fetched again.
  void say_taken_back();
  // extract() of a page on a thread of its own; the loop goes on meanwhile.
  core::Task<PageFacts> extract_aside(std::string url, std::string body, std::string ctype, std::string raw_ctype,
                                      int status);
  // Waits until the pages parsed aside, with `bytes` more (a page's parse
  // cost), fit the aside budget (a page costing more than it, once none is
  // parsed), and counts them;
  // parsed_aside(bytes) lets them go again.
  core::Task<void> room_to_parse(std::size_t bytes);
  void parsed_aside(std::size_t bytes);
  void disk_report();
  void apply_controls();
  void tls_switched(const std::string& said);
  void platform_found(const core::Json& fresh);
  // A write or commit of the crawl database failed: the crawl stops as a
  // disk stop does, with the reason in its stop note.
  void unwritable(const std::string& why);

  // The guards: signal handlers, watch thread, hooks.
  void install_guards();
  bool halted() const;
  // Takes a pending skip signal into move_on first.
  bool moving_on();

  // --- the shared state ---
  Process& p;
  RunSettings run;
  core::Loop& loop;
  // What the pages being parsed aside now hold (their parse costs, in
  // bytes); `aside_room` opens when some are let go.
  std::size_t aside_bytes = 0;
  Gate aside_room{loop};
  FetcherFactory make_fetcher;  // default: the plain HTTP fetcher
  std::function<void(core::http::Request&)> prepare_request;  // tests: the farm's names

  std::string start, out, root_host;
  std::unique_ptr<Store> st;
  vekra_robots::Robots rp;
  std::unique_ptr<PageFetcher> f;
  std::unique_ptr<Semaphore> sem;
  core::Json stopped = core::Json::object();
  std::atomic<bool> halt{false}, move_on{false}, orphan{false}, updated{false}, diskstop{false};
  std::string write_failed;  // why the crawl database could not be written
  long parent = 0;
  std::string me;
  std::optional<unsigned long> me_ino;
  struct {
    double every = 30;
    double at = 0;
  } disk;
  Growth G;
  std::unique_ptr<vekra_acct::Acct> A;
  long done = 0;
  std::unique_ptr<Sampler> sampler;
  bool pf = false;
  bool res_said = false;
  bool live = false;
  std::unique_ptr<EarlierCrawl> prev;  // the crawl compared with, if any
  core::Json changes = core::Json{{"changed", core::Json::object()}, {"new", core::Json::array()},
                                  {"diff", core::Json::object()}};
  std::string ctl_file;
  long long ctl_pos = 0;
  std::string ctl_tail;  // a last control line still being written
  std::unordered_map<std::string, long> per_folder;
  // Addresses add() has found in `urls` (or put there), as given, by kind:
  // adding one again changes nothing (rows of `urls` are never deleted), so
  // the tests and the statement are skipped for the 50-odd links a page
  // has to pages known long since. Not used by sampled crawls (the sampler
  // counts every reference).
  // Each with the least depth it was added at: a shorter path to it is
  // not skipped. The standard string hash keeps each entry's hash beside it,
  // so a look-up compares hashes before text and never hashes the other
  // addresses of its bucket again (a hasher of our own would be taken as
  // cheap, and every look-up would hash its neighbours' addresses).
  std::unordered_map<std::string, long> known_pages, known_files;
  bool sitemap_seeded = false;
  bool watch = false;
  bool quiet_stages = false;  // watch and sampled crawls print no @STAGE

 private:
  // One batch of workers: how many have not ended, and the first failure.
  struct BatchState {
    long left = 0;
    std::exception_ptr error;
  };
  // A worker of a batch, spawned on the loop: counts itself out when it ends.
  core::Task<void> tracked(std::string url, std::shared_ptr<BatchState> batch);
  // Waits for every worker of a batch; throws its first failure.
  core::Task<void> batch_end(std::shared_ptr<BatchState> batch);
  // Waits until no worker of any batch is at work.
  core::Task<void> workers_ended();
  // One fetch pass (drain); a pass that fails first stops and waits for
  // every worker still at work, then throws its failure.
  core::Task<void> fetch_pass(bool pages_only = false, bool end_wait = true);
  // Run at the start of the next pass's end wait (drain): the crawl's last
  // requests that are used at once go out while it runs.
  std::function<void()> beside_end_wait_;
  // The home page asked with the languages of its alternates
  // (probe_languages), once, when the site did not end the crawl.
  void ask_languages();
  bool languages_asked_ = false;
  void write_stop_note();
  std::shared_ptr<Gate> disk_;  // shut while a commit runs on the store's thread
  std::shared_ptr<Gate> wake_;  // opened when a worker ends
  long in_flight_ = 0;          // workers started and not ended
  std::thread watch_thread_;
  std::atomic<bool> finished_{false};
  bool moved_on_ = false;
  // Stopped during the link check, after every URL was fetched: the crawl
  // is whole, so no stop note calls it partial.
  bool stopped_after_fetch_ = false;
  // A URL's depth is the length of the shortest path from the start URL:
  // a stored URL reached by a shorter path is lowered, and so are the URLs
  // it links to and loads, as far as the shorter path reaches.
  void lower(const std::string& u, long depth);
  void relink(const std::string& u, long depth);
  // Redirect chains, followed through the queue one hop a fetch: for each
  // address a redirect led to, the redirects of its chain that led there
  // and the address the chain began at. A resumed crawl replays them from
  // the stored responses.
  struct ChainHop {
    long hops = 0;
    std::string first;
  };
  std::unordered_map<std::string, ChainHop> chains_;
  std::unordered_set<std::string> chain_ends_;  // the redirecting URLs whose chain end was noted
  // The redirect of `from` (depth `depth`) to the same-site `to`, rewritten
  // already: queued unless it closes a loop of its chain or the chain has
  // taken REDIRECT_CHAIN_MAX redirects; either end is noted in the ledger.
  // `replay` only counts the hop (a resume rebuilding the chains).
  void follow_redirect(const std::string& from, const std::string& to, long depth, bool replay = false);
  void replay_chains();
  std::vector<std::pair<std::string, long>> lowered_;  // stored URLs whose children wait to be lowered
  bool relinking_ = false;
  // URLs fetched again after their answers were taken back: their second
  // answer replaces the first (its rows stay until then: kept_), and counts
  // no page more. Those found while their worker was still at work. And by
  // origin (host and port), the pages really fetched again.
  std::unordered_set<std::string> again_;
  std::unordered_set<std::string> refetched_;  // of those, the ones whose second answer came
  std::unordered_map<std::string, Store::KeptRows> kept_;
  std::vector<std::string> taken_back_waiting_;
  // Of those, the ones not fetched again yet: every next batch takes them
  // first, past the page limit and the user's move on too (they count no
  // page).
  std::vector<std::string> again_queue_;
  // By origin key: the origin as it is shown, and the pages fetched again.
  std::map<std::string, std::pair<std::string, long>> taken_back_by_origin_;
  std::set<std::string> said_single_;  // the origins whose switch was said
  // By origin key: the origin as it is shown, and the pages whose stored
  // answers could not be told for their own (Resp::in_doubt).
  std::map<std::string, std::pair<std::string, std::set<std::string>>> in_doubt_by_origin_;
  // A page's stored answer, in doubt or not (a later one may settle it).
  void doubt(const std::string& url, bool in_doubt);
  void count_again(const std::string& url);
  // A page fetched again has its answer: its old rows go, and it is counted
  // as fetched again.
  void fetched_again(const std::string& url);
  // A try that failed and is asked again (`why` for the ledger).
  void retry(const std::string& url, bool again, const std::string& why);
  // The stored tries of a URL count every request sent for it, while the
  // retry budget counts its tries as the crawl made them (one a fetch). By
  // URL, the requests sent beyond one a try: those not stored yet, added to
  // `tries` with the URL's state (store_resent), and those stored.
  std::unordered_map<std::string, long> resent_;
  std::unordered_map<std::string, long> resent_stored_;
  void count_sent(const std::string& url);
  void store_resent(const std::string& url);
  // A stop came before the pages taken back were fetched again: they are
  // left queued.
  void leave_taken_back();
  int platform_pages_ = 0;  // pages read so far for platform signs  // the link pass was ended at the user's request
};

// The extra request headers for the start site from the site-access JSON
// (headers, cookies, user and password), in that order.
core::Json site_headers_of(const core::Json& access);
// The names of those headers as the setting site_access words them.
std::string site_access_names(const core::Json& headers);
// The pace in the @RATE notation: at most six significant digits, no
// trailing zeros ("2", "0.5", "1.25").
std::string rate_text(double rps);
// A count with a comma between groups of three digits.
std::string grouped(long long n);
// The @URL title: white-space runs as one space, trimmed, the first 200
// code points.
std::string title_field(const std::string& title);

}  // namespace vekra_crawl
