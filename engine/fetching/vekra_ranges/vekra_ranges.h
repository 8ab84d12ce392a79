// The crawler IP-range lists that search engines and AI companies publish,
// so that a request naming a crawler can be proved to come from its company.
//
// Twelve lists (SOURCES). Each list file is "KEY.json": {"creationTime",
// "prefixes": [{"ipv4Prefix"|"ipv6Prefix": CIDR, ...}]}. A copy may lie in
// the shipped folder (engine/ranges, installed as share/vekra/ranges) and a
// refreshed one in the own folder (VEKRA_RANGES_DIR, else "_ranges" in the
// crawls folder); the refreshed copy is read whenever it exists. The edge
// works the folders out (Dirs) and hands them in.
//
// Reading never writes; update() downloads every list and replaces each
// good one by a single rename, so a reader in another process sees the old
// file or the new one whole. Everything runs on the calling thread.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/ipnet.h"
#include "core/json.h"

namespace vekra_ranges {

using core::Json;
namespace fs = std::filesystem;

struct Source {
  std::string_view key;
  std::string_view op;   // the operator the log analysis groups lists by
  std::string_view url;  // the publisher's download address
};
extern const std::array<Source, 12> SOURCES;

struct Dirs {
  fs::path shipped;
  fs::path own;
};

// The shipped folder: <executable's folder>/../share/vekra/ranges when it
// exists, else the source tree's engine/ranges.
fs::path shipped_dir();
// The own folder: ranges_dir when given and not empty, else "_ranges" in
// the crawls folder `runs`.
fs::path own_dir(const std::optional<std::string>& ranges_dir, const fs::path& runs);

// The file to read for a list and which copy it is: the own folder's
// when anything exists there ("updated"), else the shipped one ("shipped").
std::pair<fs::path, std::string> path_of(const Dirs& d, std::string_view name);

// The networks of a list in entry order (entries without a prefix text are
// skipped). Throws core::Error when the chosen file cannot be read or is no
// JSON, or a prefix text is no address or network.
std::vector<core::ip::Network> nets(const Dirs& d, std::string_view name);

// A list as the log analysis reads it: the refreshed copy, else (absent or
// unreadable) the shipped one; a list with no copy at all has no networks
// and reads "missing". Throws core::Error only for a shipped copy that is
// there but cannot be read.
struct Loaded {
  std::vector<core::ip::Network> nets;
  std::string copy;  // "updated", "shipped" or "missing"
  Json dated;        // day() of the copy's creationTime; null when missing
};
Loaded load(const Dirs& d, std::string_view name);

// The display date of a creation time ("May 21, 2024"), read as ISO 8601
// with its own day (no zone conversion); else the value's text, or "no date
// in the list" for nothing, an empty text or zero.
std::string day(const Json& s);
// The same day as "2024-05-21", or null.
Json iso(const Json& s);

// One row per list in SOURCES order: list, operator, source, copy, dated,
// iso, prefixes; a list whose file cannot be read as JSON gets only the
// first four with copy "missing".
Json status(const Dirs& d);

// A download brought into the list file form. For "meta-as32934" the body
// is RIPEstat's announced-prefixes answer. `now` (seconds since 1970) dates
// a list that has no creationTime. Throws core::Error on a body that is no
// JSON, an entry without a usable prefix, or no prefixes ("no prefixes").
Json normal(std::string_view name, std::string_view raw, double now);

// How the refresh reaches the publishers. Tests point connect_to and
// ca_file at loopback stand-ins; the pause follows each stored list.
struct Net {
  std::vector<std::string> connect_to;
  std::vector<std::string> resolve;
  std::string ca_file;
  double pause = 0.3;
};

// Downloads every list into `into` (empty: d.own), created with its
// parents. A list that fails keeps its copy and is named under "failed"
// with "Kind: message" (160 characters at most). Answers {"updated_on",
// "failed", "lists": status(d)}. Creating the folder or writing a file is
// not guarded: such an error ends the refresh.
Json update(const Dirs& d, const std::string& into, const Net& net = {});

// The folders of this process: VEKRA_RANGES_DIR and the crawls folder,
// read by the program's entry.
Dirs here(const std::optional<std::string>& ranges_dir, const fs::path& runs);

// The command line: status | update [--into DIR]. Prints JSON indented by
// one blank; exit 2 for a command line that does not parse.
int main(const std::vector<std::string>& args, const Dirs& d, const Net& net = {});

}  // namespace vekra_ranges
