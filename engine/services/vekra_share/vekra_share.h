// The portable share file: crawls, per-site data, the properties' colours,
// codes and competitors, and a portfolio carried to another computer in one
// `.vekra` file (a zstd frame around a pax tar whose first member is the
// manifest "vekra-share.json").
//
// This header holds the common ground: the two folders every operation
// works on, the fixed names, limits and messages, and the small functions
// the operations share (plain hosts, names safe on Windows, a crawl's
// settings, whether its job still runs).
//
// Folders: the engine sets them before each operation (set_folders); the
// operations read them when they run, never a copy taken earlier.
//
// Thread-safety: the functions are pure except the folders, which the host
// sets before it calls an operation (no lock).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <functional>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"

namespace vekra_paths {
class Host;
}

namespace vekra_share {

namespace fs = std::filesystem;

inline constexpr std::string_view FORMAT = "vekra-share";
inline constexpr int VERSION = 1;
inline constexpr std::string_view MANIFEST = "vekra-share.json";
// The body-store files of a crawl folder.
inline constexpr std::array<std::string_view, 3> BODIES = {"bodies.zst", "bodies.index", "dict.zst"};
// Crawl-folder files a share file never carries.
inline constexpr std::array<std::string_view, 2> SKIP = {"job.json", "files.json"};
// The data folder's areas whose per-site files travel with a property.
inline constexpr std::array<std::string_view, 6> AREAS = {"plans", "analyses", "cwv", "gsc", "market", "dataforseo"};
inline constexpr std::array<unsigned char, 4> ZSTD_MAGIC = {0x28, 0xB5, 0x2F, 0xFD};
inline constexpr size_t MAX_MANIFEST = 4'194'304;
inline constexpr std::string_view TOO_BIG =
    "The drive cannot hold a file this big: drives formatted FAT32 (many USB keys) stop at 4 GB. Save it to a drive "
    "formatted exFAT, APFS or NTFS, or make it smaller: leave out the stored HTML, or share one property or one crawl.";

// The crawls folder and the data folder of the next operation.
struct Folders {
  fs::path runs;
  fs::path data;
};
void set_folders(Folders f);
const Folders& folders();

// A crawl's run name: a letter or digit, then up to 159 letters, digits,
// ".", "_", ":" or "-" (the whole text; a final line feed does not pass).
bool run_name_ok(std::string_view name);
// A property's host: two or more labels of a-z, 0-9 and "-", joined by
// single dots.
bool host_ok(std::string_view host);

// The plain form of a host: blanks at both ends removed, lower-cased, one
// leading "www." dropped.
std::string bare(std::string_view host);
// A name safe as a Windows file name: < > : " | ? * and control characters
// become "-", trailing blanks and dots go, an empty name becomes "-", and a
// device name (con, prn, aux, nul, com1-9, lpt1-9) gets a "-" after it (a
// name with a dot gets it after the part before its first dot).
std::string portable(std::string_view name);
// The plain host of a URL ("scheme://host..."), or "".
std::string host_of(std::string_view url);
// The crawl's settings table, each value as stored; empty when the crawl
// database cannot be read. Opened read-only from the plain path, so no
// character of the folder's name is read as part of a URI.
std::map<std::string, core::sqlite::Value> settings_of(const fs::path& run_dir);
// Whether the job that job.json of the folder names still runs: a whole
// pid above 1 whose record is not stale and whose process exists (or
// refuses the null signal for lack of permission); on Windows, tasklist
// names it.
bool alive(const fs::path& run_dir);
bool alive(const fs::path& run_dir, vekra_paths::Host& host);

// ---- What this computer holds ----

// The files of a folder a share file carries, given one at a time in walk
// order: a folder's own files, then each subfolder in turn, names in
// code-point order. Left out: dot files and dot folders, temporary, ".part"
// and database journal files (".tmp", ".sync.tmp", ".part", "-journal",
// "-wal", "-shm"), SKIP at any depth, BODIES directly in root unless
// `bodies`, and symbolic links below root (a root that is a link is
// listed through it). A folder that cannot be listed gives nothing.
void files_of(const fs::path& root, bool bodies, const std::function<void(const fs::path&)>& each);
std::vector<fs::path> files_of(const fs::path& root, bool bodies = true);
// The sum of the files' sizes; a file gone or unreadable counts 0.
uintmax_t size(const std::vector<fs::path>& paths);
// `_projects.json` of the crawls folder, or {} when it is missing,
// unreadable, broken or no object.
core::Json projects();
// The crawl settings of the data folder, as vekra_settings reads them.
core::Json crawl_settings();

// One per-site file of the data folder.
struct DataFile {
  std::string area;
  fs::path path;
  std::string member;  // "data/AREA/HOST.json" or "data/AREA/HOST/PATH"
};
// The site's data files, area by area in AREAS order: its own file first,
// then the files of its folder.
std::vector<DataFile> data_files(const std::string& host);
// The run names of the site's crawls in the crawls folder, sorted.
std::vector<std::string> runs_of_host(const std::string& host);
// One crawl as the share plan lists it: run, host, start, started_at,
// bytes, bodies_bytes, files, busy ("Running Now", "Not Finished" or
// ""); or {run, missing: true, busy: "Not on This Computer"} for a name
// that is not a crawl here. A started_at that is no number counts 0.0.
core::Json crawl_row(const std::string& run);

// ---- The share plan ----

// How many competitors a host has in one of the properties file's maps: the
// length of its list, or, for the projects store's object form, the
// entries of every list in it.
size_t competitor_count(const core::Json& map, const std::string& host);

// What a share file of these crawls, sites and portfolio would carry:
// {kind, crawls (crawl rows), properties (host, crawls, settings {color,
// code}, competitors, data {area: bytes}, data_bytes), portfolio ({id,
// name, sites} or null), bytes, bodies_bytes, data_bytes}. Runs come in
// the order given, repeats dropped, then each host's other crawls; hosts
// in their plain form, repeats dropped, then the portfolio's other sites.
// Only crawls that can be shared now count toward bytes. Refuses an
// unknown portfolio with core::ExitRequest("There is no such portfolio on
// this computer.").
core::Json plan(const std::vector<std::string>& runs, const std::vector<std::string>& hosts,
                const std::string& portfolio);

}  // namespace vekra_share

namespace vekra_share {

// ---- Writing a share file ----

// The byte sink between the compressor and the share file: writes every
// byte to an open file it does not own and counts them. `put` replaces the
// plain write (a test makes it fail the way a full drive does).
struct Count {
  core::fs::File& fh;
  uint64_t n = 0;
  std::function<void(core::fs::File&, std::string_view)> put;
  bool writable() const { return true; }
  size_t write(std::string_view b);
};

// Copies the crawl database at src into a new database file dst while the
// crawl may be open elsewhere (what its write-ahead log holds included).
void snapshot_db(const fs::path& src, const fs::path& dst);

struct MakeArgs {
  fs::path out;
  std::vector<std::string> runs;
  std::vector<std::string> hosts;
  std::string portfolio;
  std::string kind;
  bool bodies = true;
  bool data = true;
  std::string version;
  // Receives each progress line; empty prints it through core::out.
  std::function<void(const std::string&)> say;
  // Replaces Count's plain write (tests only).
  std::function<void(core::fs::File&, std::string_view)> put;
};

// Writes the share file `out` (through out + ".part", renamed when whole)
// and returns {file, bytes, raw_bytes, crawls, runs, properties, portfolio,
// bodies, left_out, kind}. Stops with core::ExitRequest when a crawl named
// in runs is busy, when there is nothing to share, when the drive is full
// or cannot hold a file this big; the database copies are made in a dot
// folder of the crawls folder and removed on every path.
core::Json make(const MakeArgs& a);

// "1,234.6": bytes as megabytes with one decimal and commas.
std::string megabytes(uint64_t bytes);

}  // namespace vekra_share

namespace vekra_share {

// ---- Reading a share file ----

inline constexpr std::string_view NOT_VEKRA = "This is not a Vekra file.";
inline constexpr std::string_view NEWER = "This file was made by a newer Vekra: update Vekra to install it.";
inline constexpr std::string_view BAD_RUN = "This Vekra file names a crawl Vekra cannot use.";
inline constexpr std::string_view BAD_HOST = "This Vekra file names a property Vekra cannot use.";

// A share file whose bytes are not what its maker wrote: `what` says what is
// wrong ("its content does not match its checksum", ...). The message is one
// sentence for the user that names it and says that nothing was installed.
struct Damaged : core::Error {
  // `in_stream`: the compressed data itself is broken (not a stream that
  // ends early or holds no archive).
  explicit Damaged(const std::string& what, bool in_stream = false)
      : core::Error("ArchiveError", "This Vekra file is damaged (" + what +
                                        "): nothing was installed. Copy it again from where it came."),
        what_wrong(what),
        in_stream(in_stream) {}
  std::string what_wrong;
  bool in_stream;
};

// A share file whose crawl database holds what Vekra never makes (SQL of
// its own in a view or a trigger, a table of another form): `what` names
// the crawl and the first such object. Refused whole, like a damaged file.
struct Foreign : core::Error {
  explicit Foreign(const std::string& what)
      : core::Error("ArchiveError", "This Vekra file carries a crawl database that Vekra did not make (" + what +
                                        "): nothing was installed; ask whoever sent it to share the crawl again "
                                        "from Vekra.") {}
};

// An open share file: its members one at a time, strictly front to back.
// A file that begins with the zstd magic is read through a decompressor that
// continues across frames; any other file is read as a plain tar. Nothing
// else (no other compression, no other archive format) is accepted.
class Members {
 public:
  struct Entry {
    std::string name;      // UTF-8, as stored
    bool regular = false;  // a plain file: no folder, link, hard link or device
    int64_t size = 0;      // as its header states
  };
  // Opens the file and reads the first member's header; throws
  // core::ExitRequest(NOT_VEKRA) when there is none to read, and the
  // system's error when the file cannot be opened.
  explicit Members(const fs::path& file);
  ~Members();
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  // The next member (the first call gives the first), or nothing at the end
  // of the archive. A damaged stream throws Damaged.
  std::optional<Entry> next();
  // Up to n bytes of the current member's data; 0 at its end.
  size_t read(char* buf, size_t n);
  // After the last member: reads the rest of the file, so the compressed
  // stream's checksums (each frame's, when its writer stored one) and its
  // end are verified. Throws Damaged when they are not whole.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What is wrong with a compressed share file's stream, read to its end
// (broken data, a checksum that does not match, an end inside a frame);
// nothing for a whole stream or a file that is not compressed.
std::optional<std::string> stream_fault(const fs::path& file);

// The manifest of a share file, whole, after its checks: the first member
// must be a plain file named MANIFEST of at most MAX_MANIFEST bytes, holding
// a JSON object of FORMAT whose version is not above VERSION, whose crawls'
// runs pass run_name_ok and whose properties' hosts pass host_ok. Refuses
// with core::ExitRequest(NOT_VEKRA, NEWER, BAD_RUN or BAD_HOST), the first
// failing check deciding; a manifest that is not strict UTF-8 JSON is a
// core::Error. Reads nothing after the manifest.
core::Json manifest(const fs::path& file);

// The folder name an incoming crawl takes in the crawls folder, and whether
// it is "new", already "here" (same start, started_at less than a second
// apart) or "renamed" (its portable form, or a "-2", "-3"... suffix). Names
// in `taken` (folded to lower case) count as existing, so two crawls of one
// file never get one name; the caller adds each choice to it.
struct Target {
  std::string name;
  std::string state;
};
Target target(const core::Json& crawl, std::set<std::string>* taken = nullptr);

// The text of a manifest entry's member: a text as itself, an empty value
// as "", another scalar in its written form.
std::string entry_text(const core::Json& entry, std::string_view key);

// Whether an archive member name may become a path on disk: no leading "/",
// no backslash, no empty, "." or ".." part, no drive letter.
bool safe(std::string_view name);

// The plain host of the crawl in the crawls folder entry `name`, or "" when
// it holds no crawl database or the crawl has no start URL.
std::string runs_host(const std::string& name);

// What a share file carries and what of it is new here: {kind, made_at,
// made_with, bodies, crawls (each entry + as, state), properties ({host,
// new, data}), portfolio ({name, sites, exists} or null), left_out,
// file_bytes}. Reads only the manifest of the file.
core::Json look(const fs::path& file);

// ---- Installing a share file ----

// What the filing of a share file's properties gave: the notes of what it
// could not take, and the name of the portfolio it took ("" for none).
struct Filing {
  std::vector<std::string> notes;
  std::string portfolio;
};
// Merges the properties (an object from host to manifest property entry)
// and the portfolio of a share file into the crawl settings and
// `_projects.json`; every local value wins. An unreadable `_projects.json`
// is left as it is, with a note.
Filing file_properties(const core::Json& properties, const core::Json& portfolio);

struct InstallArgs {
  fs::path file;
  // Receives each progress line; empty prints it through core::out.
  std::function<void(const std::string&)> say;
  // Replaces the plain write of an unpacked file (tests only).
  std::function<void(core::fs::File&, std::string_view)> put;
};

// The most a share file may unpack to: UNPACK_RATIO times its own size,
// and never less than UNPACK_FLOOR. A crawl database shrinks to a fifth to
// a tenth of its size in a share file and the body store not at all, so a
// file made by `make` stays far below the ratio; a file that unpacks past it
// holds texts repeated to fill a disk and the memory of whoever reads them.
inline constexpr uint64_t UNPACK_RATIO = 100;
inline constexpr uint64_t UNPACK_FLOOR = uint64_t{64} << 20;
uint64_t unpack_bound(uint64_t file_bytes);

// Installs the share file: crawls under free names of the crawls folder
// (through ".incoming-NAME" folders renamed when whole), data files that are
// not here yet, then the property filing. Returns {added, here, renamed,
// properties, portfolio, data_files, skipped, hosts, bodies}. Refuses as
// manifest does before writing anything; on a failure while unpacking,
// nothing of this install's crawls stays. Its first line tells the file's
// size and what its crawls unpack to; a file whose manifest states, or
// whose members hold, more than unpack_bound of its size is refused in a
// sentence, nothing of it kept.
core::Json install(const InstallArgs& a);

}  // namespace vekra_share

namespace vekra_share {

// The command "vekra_share plan|make|look|install", the folders set before
// it is called: plan and look print their JSON, make and install their
// progress lines and then "RESULT " + JSON. A command line that does not fit
// throws core::UsageError (exit 2).
int main(const std::vector<std::string>& args);

}  // namespace vekra_share
