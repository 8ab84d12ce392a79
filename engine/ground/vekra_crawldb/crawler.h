// Operations on the crawler's tables that other programs ask for: the
// re-crawl of chosen URLs (refetch), a resume's queue and its ledger notes,
// and the rows a resume reads its URL account back from.
// The crawler owns urls, links and ledger_events; a job changes them only
// through these, so the crawler's rules for its queue stay in one place.
//
// Thread-safety: the functions use the caller's connection (and its
// transaction, when one is open).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::crawler {

// The URLs whose fetch failed, and those answered with a status from low to
// high (both included), in table order: what a refetch may choose.
std::vector<std::string> failed_urls(core::sqlite::Db& db);
std::vector<std::string> urls_answered(core::sqlite::Db& db, int low, int high);

// Every waiting URL (queued or being fetched) held aside, so a re-crawl of
// chosen URLs fetches only those.
void hold_waiting(core::sqlite::Db& db);
// The URL queued afresh (no tries, no reason); with drop_links, the links
// found on it are removed, as its next fetch records them again, and the
// link figures made from the links with them.
void queue_again(core::sqlite::Db& db, const std::string& url, bool drop_links);
// The held URLs back in the queue.
void release_held(core::sqlite::Db& db);

// The URLs a stopped crawl was fetching or held, queued again.
void queue_interrupted(core::sqlite::Db& db);
// The URLs a sample crawl left aside as outside the sample, queued again
// (their reason emptied); returns how many.
int64_t queue_sample_skips(core::sqlite::Db& db);
// The queued URL set aside (skipped) for the reason given.
void set_aside(core::sqlite::Db& db, const std::string& url, const std::string& why);
// How many URLs wait in the queue, and how many were fetched or failed.
int64_t queued(core::sqlite::Db& db);
int64_t done(core::sqlite::Db& db);
// How many URLs are still to be fetched: queued, being fetched or held; for
// a sample crawl also those left aside as outside the sample.
int64_t waiting(core::sqlite::Db& db);
int64_t waiting_in_sample(core::sqlite::Db& db);
// How many URLs are queued or being fetched, held ones left out: what a
// finished crawl left unseen, as the tracker sending judges it.
int64_t unfetched(core::sqlite::Db& db);

// The queued URLs (in no set order), with whether each is a page (kind html)
// and its depth (0 when it has no whole-number depth).
struct Queued {
  std::string url;
  bool html = false;
  long long depth = 0;
};
std::vector<Queued> queued_urls(core::sqlite::Db& db);

// The URLs counted by kind, state and whether a sitemap listed them: one
// row for each such group.
struct Group {
  bool html = false;  // kind html
  std::string state;
  bool from_sitemap = false;
  int64_t n = 0;
};
std::vector<Group> groups(core::sqlite::Db& db);
// How the crawl's second URL was found (the first after the start): a
// sitemap-first crawl reads "sitemap" there. None without a second URL.
std::optional<std::string> second_found_from(core::sqlite::Db& db);

// The rows a resumed crawl counts its URL account again from, each handed
// back prepared with its columns as stored (a NULL depth or status stays
// NULL): every URL (url, kind, depth, discovered_from) in table order; the
// fetched URLs with their answer (url, kind, depth, status, content_type),
// a fetched URL without an answer row left out; the failed URLs (url, kind,
// depth).
core::sqlite::Stmt url_rows(core::sqlite::Db& db);
// Every URL's state and why, in table order: url, state, reason.
core::sqlite::Stmt url_states(core::sqlite::Db& db);
core::sqlite::Stmt fetched_with_answers(core::sqlite::Db& db);
core::sqlite::Stmt failed_rows(core::sqlite::Db& db);

// A crawl-wide note in the crawl's ledger (url empty), at ts: a changed
// setting ("settings"), a pace change ("speed"), URLs queued again
// ("queued").
void ledger_note(core::sqlite::Db& db, double ts, std::string_view state, const std::string& reason);
// One page's event in the crawl's ledger, at ts: a later stage's outcome for
// the page (the renderer's state, and its time or wait mode).
void ledger_event(core::sqlite::Db& db, double ts, const std::string& url, const std::string& state,
                  const std::string& reason);

}  // namespace vekra_crawldb::crawler
