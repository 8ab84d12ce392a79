// Share links: a property's (or a portfolio's) chosen crawls, stored work and
// export files, sealed on this computer with the link's own AES-256-GCM key,
// uploaded to the share service in parts, and remembered in `links.json` of
// the data folder. The key travels only after the "#" of the link.
//
//   settings        RUNS, DATA, PIECE and the share-service client's lookups,
//                   read at the program's edge (from_env)
//   records/save    links.json; a file that does not read is moved aside
//                   under a dated name before anything is written over it
//   crawls_of       the finished crawls of a host, newest first
//   labs_of         a property's action plan, analyses and market study
//   files_of        the export files of chosen crawls still on this computer
//   resolve, plan   a share request as hosts and chosen crawls, and
//                   what a link of it would hold
//   publish         packs, seals and uploads, the index last; then records
//                   the link and only then removes the earlier version's parts
//   listing, off    the links made here; a link taken off the share service
//   main            `vekra_link plan|publish|list|off ID`
//
// Every blob of one version of a link has a name of its own (a version tag
// drawn per publishing), except the index, whose id makes the link: an
// update that stops half-way leaves the earlier version whole and opening.
//
// Failures the user can act on are core::ExitRequest with one sentence.
// links.json is changed only under the data folder's lock file ".links.lock"
// (vekra_paths::DataLock), re-read just before it is written, and each
// operation changes only its own record.
//
// Thread-safety: no shared state; one operation at a time per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "vekra_mirror/vekra_mirror.h"

namespace vekra_link {

using core::Json;

inline constexpr std::string_view ACCOUNT = "app";
inline constexpr std::string_view TAG = "vekra-mirror-1";
inline constexpr std::string_view FILE_TAG = "vekra-file-1";
inline constexpr int64_t MAX_PART = 199229440;       // 190 MiB
inline constexpr int64_t DEFAULT_PIECE = 157286400;  // 150 MiB
inline constexpr int64_t MAX_FILE = 2147483648;      // 2 GiB
inline constexpr int64_t MIB = 1048576;
inline constexpr size_t GAPS = 100;
inline constexpr std::string_view LINKS_FILE = "links.json";
inline constexpr std::string_view LOCK_NAME = "links";

inline constexpr std::string_view NO_PROPERTY = "Choose a property to share.";
inline constexpr std::string_view NO_PORTFOLIO = "There is no such portfolio on this computer.";
inline constexpr std::string_view NO_CRAWL = "Choose at least one crawl to share.";
inline constexpr std::string_view NO_LINK = "There is no such link on this computer.";
inline constexpr std::string_view NOT_OFF =
    "The share service could not be reached: the link still works. Try again in a moment.";
inline constexpr std::string_view USAGE = "usage: vekra_link plan|publish|list|off ID";
inline constexpr std::string_view SKIPPED_BIG = "over 2 GB, too big to unlock in a browser";

struct Settings {
  std::string RUNS;  // the crawls folder
  std::string DATA;  // the data folder: links.json and the stored work
  int64_t PIECE = DEFAULT_PIECE;
  vekra_mirror::Setup mirror;
  // Where a notice for the user goes (a links.json moved aside); the
  // default writes it as one line to standard error.
  std::function<void(const std::string&)> note;
};

// PIECE from the text of VEKRA_LINK_PIECE: unset or empty gives
// DEFAULT_PIECE; anything but a positive whole number stops with a
// sentence naming the variable.
int64_t piece_setting(const std::optional<std::string>& text);

// ---- Store ----------------------------------------------------------------

// The share service's base address, without trailing slashes.
std::string mirror(const Settings& s);
// A host's bare form: trimmed, lower-cased, one leading "www." removed
// (an empty value gives ""; another value is taken in its text form).
std::string bare_of(const Json& h);
std::string bare(std::string_view h);
// The moment as spoken in America/Chicago: "Monday, June 1, 2026, 9:05 AM CDT".
std::string now_said(double t);
std::string now_said();
// The upload route, or none.
std::optional<vekra_mirror::Route> token(const Settings& s);
// The link records of links.json; [] when it is missing or does not read.
Json records(const Settings& s);
// Writes the whole list as links.json (one-space indent, UTF-8 as itself).
void save_records(const Settings& s, const Json& rs);
// Under the data folder's lock: reads links.json afresh, hands its records
// to `change` and writes what it returns. A file that does not read is
// first moved aside (links.json.unreadable-DATE) and the user told so.
void change_records(const Settings& s, const std::function<Json(Json)>& change);
// The first 20 hex digits of SHA-256("app:link:" + link_id + ":" + part).
std::string blob_id(std::string_view link_id, std::string_view part);
// A fresh nonce, the AES-GCM ciphertext of data under key with tag as
// associated data, and the 16-byte tag: 28 bytes more than data.
std::string lock(std::string_view key, std::string_view data, std::string_view tag);

// ---- What a site has --------------------------------------------------------

// One finished crawl: its folder's name and its settings table as stored
// (a NULL value as none), in table order.
struct CrawlPair {
  std::string run;
  std::vector<std::pair<std::string, std::optional<std::string>>> settings;
  std::optional<std::string> get(std::string_view key) const;
};
// A crawl's start time from its settings; 0 when missing, empty or no number.
double started_at(const CrawlPair& c);
std::vector<CrawlPair> crawls_of(const Settings& s, const std::string& host);
// "Crawl", or "Crawl of Dec 2, 2026, 5:07 PM" (Central time).
std::string label_of(const CrawlPair& c);
// {"plan"?, "analysis"?, "competitors"?} of the parts `want` asks for.
Json labs_of(const Settings& s, const std::string& host, const Json& want);
// File records {run, path, name, kind, bytes, at}, newest first, one per path.
Json files_of(const Settings& s, const std::vector<std::string>& runs);

// ---- Selection and plan ----------------------------------------------------

struct HostSelection {
  std::string host;
  std::vector<std::string> runs;  // the chosen crawls, in packing order
  Json all = Json::array();       // every crawl option {run, label, started_at}
};
struct Selection {
  std::string title;
  std::vector<HostSelection> hosts;
};
Selection resolve(const Settings& s, const Json& spec);
Json plan(const Settings& s, const Json& spec);

// ---- Publishing --------------------------------------------------------------

// What publishing takes from the crawl pack: the gzip of the site bundle of
// these crawl folders and labels, each crawl handed to `each` once packed:
// its document's members but the records, with "page_count", "html_count"
// (pages answered 200 as HTML) and "finding_count".
struct Services {
  std::function<std::string(const std::vector<std::string>& runs, const std::vector<std::string>& labels,
                            const std::function<void(const Json& crawl)>& each)>
      pack_site;
};
// A progress line: its tag ("LINK", "LINKSKIP") and fields.
using Say = std::function<void(std::string_view tag, const std::vector<std::string>& fields)>;

// The part limit of the current route and the piece size files are cut to.
int64_t part_limit(const Settings& s);
int64_t piece_size(const Settings& s);
// The sentence a part of `size` bytes past `limit` is refused with.
std::string part_too_big(int64_t size, int64_t limit);
// The sizes of the consecutive pieces `total` locked bytes are cut into.
std::vector<int64_t> piece_sizes(int64_t total, int64_t piece);

Json publish(const Settings& s, const Services& sv, const Json& spec, const std::string& version, const Say& say);

// ---- Listing and take-off ----------------------------------------------------

// The share service's status for the deletion of one part; 0 when it
// failed with a message.
int delete_part(const Settings& s, const std::string& bid);
Json listing(const Settings& s);
Json off(const Settings& s, const std::string& lid);

// The command line; `input` reads standard input whole.
int main(const std::vector<std::string>& args, const Settings& s, const Services& sv,
         const std::function<std::string()>& input);

}  // namespace vekra_link
