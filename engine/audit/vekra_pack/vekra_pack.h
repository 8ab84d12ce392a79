// The crawl pack: one crawl's whole result as one JSON document, joined
// with its search and AI data; the encrypted blob that carries a pack off
// the computer; the site bundle of several crawls; the pack command.
//
//   Stream                 the same document read record by record (stream.h)
//   pack(run)              the document of a crawl folder, its compact ASCII
//                          JSON bytes and their gzip (level 9)
//   join_search, join_ai   what pack adds from the source rows and robots.txt
//   lock / unlock          AES-256-GCM with a fresh key and nonce, the
//                          format tag as associated data
//   blob_id                the 20-hex-digit name a blob is stored under
//   pack_site              several crawls of one site in one bundle
//   pack_site_gz           the same bundle's gzip, built one crawl at a time
//   main                   `vekra_pack RUN... [--labels] [--upload] ...`
//
// pack opens the crawl database read-only, writes nothing and prints
// nothing. A side file (ledger.json, changes.json, bot_view.json, logs.json,
// tickets/tickets.json, alerts/events.json) that does not parse counts as
// absent, and a source row whose data or figures do not read is left out,
// so one damaged file or row never takes the whole document with it. A
// missing or unreadable crawl database is an error.
//
// Thread-safety: no shared state; every call works on its own connections
// and document. pack reads the check library, which is safe from any thread;
// seal_forms and seal_stream compress the JSON text on a second thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_pack/stream.h"

namespace vekra_pack {

using core::Json;

// The format tag of every document and bundle and the associated data of
// every blob; blobs of the former tag still open.
inline constexpr std::string_view FORMAT = "vekra-mirror-1";
inline constexpr std::string_view LEGACY_FORMAT = "twq-mirror-1";
// Search queries kept per page.
inline constexpr int TOP_QUERIES = 10;

struct Agent {
  std::string_view name;
  std::string_view token;
};
// The AI crawlers whose robots.txt verdict each HTML page carries.
inline constexpr std::array<Agent, 5> AI_AGENTS = {{{"GPTBot", "GPTBot"},
                                                    {"OAI-SearchBot", "OAI-SearchBot"},
                                                    {"ClaudeBot", "ClaudeBot"},
                                                    {"PerplexityBot", "PerplexityBot"},
                                                    {"Google-Extended", "Google-Extended"}}};

// A document with its two byte forms.
struct Packed {
  Json doc;
  std::string json;  // compact, ASCII (\u escapes), keys in insertion order
  std::string gz;    // one gzip member of json, level 9
};

// "Monday, March 3, 2025, 9:05 AM CST": the moment in America/Chicago with
// the leading zero of day and hour dropped.
std::string display_time(double t);

// The compact JSON bytes and their gzip, as pack and pack_site make them.
Packed seal_forms(Json doc);

// The gzip (level 9) of a stream's compact JSON text, made as the text is
// written, and the text's length: the text itself is never held whole.
struct Sealed {
  std::string gz;
  std::int64_t json_bytes = 0;
};
Sealed seal_stream(const Stream& s);

// The document of the crawl folder `run`. Throws for a folder without a
// readable crawl.sqlite, a database without settings, responses, links or
// urls, a findings table without checks_run, and a started_at that is not
// a number.
Packed pack(const std::string& run);
// The document alone, for callers that do not need its byte forms:
// Stream::open(run).whole(), every record held at once.
Json pack_document(const std::string& run);

// The start of a crawl's findings as Stream::open(run) lists them, read
// from a bounded part of the crawl: its folded check records (the head's
// "checks"), its first `limit` findings folded as each_finding gives them,
// how many findings the whole list holds and how many of them each check id
// of the list has. Where the crawl has an HTML page, the findings are
// counted from the findings' index and only the first ones read; a crawl
// without one (whose document may leave its findings out) is read whole.
// Without `per_check` only the whole list is counted: the check records
// then carry no counts of their findings and per_check stays empty.
// Throws as Stream::open throws for a folder without a crawl database.
struct FirstFindings {
  bool listed = false;  // whether the document lists checks and findings
  Json checks = Json::array();
  std::vector<Json> findings;
  std::int64_t total = 0;
  // [check_id, findings] pairs: the check id as the findings give it (null
  // for the findings without one).
  Json per_check = Json::array();
  std::int64_t matched = 0;  // first_findings_of: the findings of its check
};
FirstFindings first_findings(const std::string& run, std::int64_t limit, bool per_check = true);
// The same without counts per check, its findings those of one check alone
// (its id as the folded findings give it): the first `limit` of them, and
// `matched`, how many of the whole list are that check's.
FirstFindings first_findings_of(const std::string& run, std::int64_t limit, const std::string& check);

// A crawl's tickets as Stream::open(run) lists them (the head's "tickets",
// nullopt where it has none) and its folded check records without their
// counts (the head's "checks", nullopt where it has none), read without the
// crawl's pages and findings. Throws as first_findings does.
struct CrawlTickets {
  std::optional<Json> checks;
  std::optional<Json> tickets;
};
CrawlTickets crawl_tickets(const std::string& run);

// The first `limit` page records of a crawl, each as
// Stream::open(run, Stream::Inlinks::by_caller) gives it, read from a
// bounded part of the crawl (the records, and their depths, sitemap
// listings and groups by URL; the search and AI rows whole), in a stream of
// a document that holds only them, the "site" and the "mode"; `urls` their
// addresses, and `total` how many page records the whole list holds. At
// most vekra_crawldb::pages::AT_ONCE records. Throws as Stream::open throws
// for a folder without a crawl database, a database without settings,
// responses or urls, a findings table without checks_run, and a setting
// the document cannot read.
struct FirstPages {
  Stream pages;
  std::vector<std::string> urls;
  std::int64_t total = 0;
};
FirstPages first_pages(const std::string& run, std::int64_t limit);

// The joins add keys to the page records of d["pages"] and to d in place.
// Missing tables count as no rows; rows that do not read are left out.
void join_search(core::sqlite::Db& db, Json& d);
void join_ai(core::sqlite::Db& db, Json& d);

// A figure of an AI export as a number: commas removed, trailing "%" and
// white space trimmed; nullopt for anything else, and for infinities and
// NaN, which have no whole part to keep.
std::optional<double> export_number(const Json& x);

// A fresh key (32 bytes) and the blob: nonce (12) + ciphertext + tag (16).
struct Locked {
  std::string key;
  std::string blob;
};
Locked lock(std::string_view gz);
// The gzip a blob holds, when it opens with the key under FORMAT.
std::optional<std::string> unlock_gz(std::string_view key, std::string_view blob);
// The gunzipped plaintext of a blob, after the tag verified under FORMAT
// or, failing that, LEGACY_FORMAT. Throws core::Error otherwise.
std::string unlock(std::string_view key, std::string_view blob);
// The first 20 hex digits of SHA-256(account + ":" + crawl_id).
std::string blob_id(std::string_view account, std::string_view crawl_id);

// A bundle {"format", "bundle", "site", "crawl_id", "packed_on", "crawls"}
// of the crawls paired with the labels by position (the shorter list ends
// the pairing). Throws when there is no pair or the first crawl's site has
// no host.
Packed pack_site(const std::vector<std::string>& runs, const std::vector<std::string>& labels);
// The gzip of pack_site's JSON text, built crawl by crawl from each crawl's
// stream. With `each` given, it is called once a crawl has been written,
// with the crawl's head (every member but its records, its label included)
// and the counts of its records: "page_count", "html_count" (the pages
// answered 200 with an HTML type) and "finding_count", each where the
// document has the records. Throws as pack_site does.
std::string pack_site_gz(const std::vector<std::string>& runs, const std::vector<std::string>& labels,
                         const std::function<void(const Json& crawl)>& each = {});

// The pack command's line: `vekra_pack RUN... [--labels L] [--upload URL]
// [--token T] [--account A] [--out DIR] [--plain]`. to_argv() writes it,
// from_argv() reads it back and throws core::UsageError for a line that
// does not parse.
struct Args {
  std::vector<std::string> runs;
  std::string labels;                // comma-separated, one a run; "": each run's folder name
  std::string upload;                // "": no upload
  std::optional<std::string> token;  // none: VEKRA_MIRROR_TOKEN, so no token shows on a command line
  std::string account = "test";
  std::string out;  // "": the mirror folder beside the crawl
  bool plain = false;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// The pack command. Exit status 0, 1 (a failure, its message on standard
// error) or 2 (a usage error).
int main(const std::vector<std::string>& args);

}  // namespace vekra_pack
