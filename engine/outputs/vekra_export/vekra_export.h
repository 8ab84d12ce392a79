// Exports: one crawl's tickets and tables as files for an outside tool (task
// trackers, project tools, spreadsheets, a report tool), written into a
// folder, and the places on this computer such files can go to.
//
//   DEST()         the sixteen tools, in table order; tool(id) finds one
//   destinations   the tools as records for the web interface and --list
//   plain, html    the two text forms of a ticket description
//   body           a description with its affected URLs
//   tickets_of ... the inputs of a run: tickets, the tickets step's tracker
//                  files, the day and site that name the files, the note for
//                  a crawl made without rendering
//   export_run     writes one export and returns its result record
//   places         Downloads and the sync folders (OneDrive, Dropbox, Google
//                  Drive, Proton Drive, kDrive, iCloud Drive)
//
// A stop (Stop, a core::ExitRequest) carries a sentence ready for the user
// and ends the command that called. Every file is written under a ".part"
// name and renamed when whole, so a failed write leaves no cut file under
// the final name.
//
// The module keeps no state: DEST is built on first use and never changes.
// Every operation runs on the caller's thread; none takes a lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/json.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_export {

using core::Json;
using sv = std::string_view;

// A failure with a sentence for the user; ends the command.
class Stop : public core::ExitRequest {
 public:
  explicit Stop(const std::string& message) : core::ExitRequest(message) {}
};

// ---- tools and ticket texts -----------------------------------------------------------------

// One ticket as tickets_of hands it on: the tickets step's record with
// "url_list" filled and "kind" defaulted to "Fix".
using Row = std::vector<Json>;  // cells: text or integer
using RowBuilder = std::function<Row(const Json& ticket)>;

struct Tool {
  std::string id, name, group, what, doc;
  bool csv = true;
  std::string instead{};
  // One way of output (the first set): copied tracker files, tables, a to-do
  // list, else task files of `cols` built by `row`.
  std::string copy{};
  std::vector<std::string> cols{};
  RowBuilder row{};
  long long limit = 0;  // rows per task file; 0: no limit
  bool markdown_todos = false;
  bool tables = false;
  bool bom = false;
  bool flat = false;
  std::string note{};
};

const std::vector<Tool>& DEST();
// The tool of that id, or nullptr.
const Tool* tool(sv id);

// The shared task columns and their row.
extern const std::vector<std::string> TASK;
Row task_row(const Json& t);

// Emphasis is one asterisk on each side of a phrase without asterisks or
// line feeds; double asterisks are no emphasis.
std::string plain(sv desc);
// HTML-escaped, emphasis as <b>, line feeds as <br>.
std::string html(sv desc);
using TextForm = std::function<std::string(sv)>;
// The description in `fmt` followed by "Affected URLs (N...):" and the first
// `most` URLs. With `html_lines`, the heading and URL lines are escaped and
// each ends with "<br>" before its line feed, so the tool shows them as
// lines.
std::string body(const Json& t, const TextForm& fmt = plain, size_t most = 50, bool html_lines = false);
bool fix(const Json& t);
// The first 255 code points of the summary.
std::string cut_summary(const Json& t);

// One record per tool: id, name, group, what, doc, csv, instead.
Json destinations();

// ---- inputs and writers ---------------------------------------------------------------------

inline constexpr sv RENDER_NOTE =
    "Crawled without JavaScript rendering: Vekra read the HTML each server sent, like a search engine's first "
    "pass, and did not run JavaScript in Chrome. {n} checks that read the rendered HTML are Not run on this crawl. "
    "Enable JavaScript rendering in New crawl to see content that JavaScript adds.";

// The read-me line of a table export of a crawl whose checks never ran.
inline constexpr sv CHECKS_NOTE =
    "The checks did not run on this crawl (it ended before them), so its flags file is empty: run them with Run the "
    "Checks on the crawl in Vekra, then export again.";

// The crawl's tickets from tickets/tickets.json, retired checks left out.
std::vector<Json> tickets_of(const std::string& run);
// Copies a tracker file, leaving out rows whose labels name a retired check;
// returns the data rows written.
long long ticket_csv(const std::string& src, const std::string& dst);
// "March 5, 2025": the day at moment t in America/Chicago.
std::string stamp(double t);
// The start address's host, without a lower-case scheme and "www.".
std::string site_of(const std::string& run);
// One CSV file of a header and rows, CR LF line ends.
void write(const std::string& path, const std::vector<Json>& header, const std::vector<Row>& rows, bool bom = false);
// "" for a rendered crawl, else RENDER_NOTE filled in (from the pack's head:
// its "rendering" and "blocked_by_rendering").
std::string render_note(const Json& pack_doc);

// ---- the run ----------------------------------------------------------------------------------

// The crawl pack of a crawl folder, read as a stream: the table files are
// written record by record as it hands them out.
using Packer = std::function<vekra_pack::Stream(const std::string& run)>;

struct Services {
  Packer pack;                  // the crawl pack of a crawl folder
  std::function<double()> now;  // the clock; none: the computer's
};

// Replaces ":" by "_" so that a name with a port makes no stream on NTFS.
std::string safe_name(sv name);
// The export file name of one label and part (0: the only part).
std::string file_name(const std::string& site, const std::string& label, const Tool& t, int part,
                      const std::string& day, sv ext = ".csv");

// Writes the export of the crawl folder `run` for tool `id` into `out` and
// returns dest, name, files ({name, path, rows}), rows, doc, note,
// rendering.
Json export_run(const std::string& run, const std::string& id, const std::string& out, const Services& s);

// ---- places -----------------------------------------------------------------------------------

inline constexpr sv FOLDER = "Vekra exports";
inline constexpr sv OLD_FOLDER = "SEO Tarnwick exports";
inline constexpr sv GDRIVE = "gdrive:";

// The parent folder of an export folder gets its legacy folder renamed to
// the current name when only the legacy one exists; returns path unchanged.
std::string _moved(const std::string& path, vekra_paths::Host& h = vekra_paths::host());
// Downloads first, then the sync folders' export folders ({id, name, path}).
// Throws core::Error (OSError) when the cloud-storage folder exists but
// cannot be listed.
std::vector<Json> places(vekra_paths::Host& h = vekra_paths::host());

// ---- Google Drive -----------------------------------------------------------------------------

using Headers = std::vector<std::pair<std::string, std::string>>;
// An answer of Drive: its JSON (an empty object for an empty body) and its
// headers, looked up without regard to case.
struct DriveAnswer {
  Json json;
  core::http::Headers headers;
};
// One request: method, address, token, a JSON body or a file to stream
// ("" for none), extra headers. Throws Stop for a failure it explains.
using DriveCall =
    std::function<DriveAnswer(const std::string& method, const std::string& url, const std::string& token,
                              const std::optional<Json>& body, const std::string& file, const Headers& extra)>;

struct DriveServices {
  // The Google accounts record ({"accounts": {email: sign-in}}) and a fresh
  // access token of an account (core::Error "TokenError" when Google
  // refuses it, a network kind when no answer comes).
  std::function<Json()> store;
  std::function<std::optional<std::string>(const std::string& email)> token;
  std::string api = "https://www.googleapis.com";     // Drive's files interface
  std::string web = "https://drive.google.com";       // Drive's web pages
  std::function<void(double seconds)> sleep;          // the wait before another attempt
  std::function<void(core::http::Request&)> prepare;  // tests: the stand-in's certificate authority
  bool downloads_set = false;                         // VEKRA_DOWNLOADS is set: no account places
};

// The text quoted for a Drive search.
std::string q(const std::string& text);
// "Google Drive (EMAIL) › Vekra exports".
std::string drive_home(const std::string& email);
// The request operation over core::http: three attempts for passing
// failures, waits of 2 and 6 seconds, a stop with Google's sentence.
DriveCall drive_http(const DriveServices& s, const std::string& email);
// Sends each {name, path} (a file, or a folder with everything in it) into
// the account's export folder; returns {name, url, remote[, folder]}.
Json drive_upload(const Json& sends, const std::string& email, const DriveServices& s,
                  const std::optional<std::string>& token = std::nullopt,
                  const std::optional<DriveCall>& call = std::nullopt);
// One place per signed-in account: {id "gapi:EMAIL", name, path "gdrive:EMAIL", api true}.
std::vector<Json> google_places(const std::optional<Json>& store, const DriveServices& s);

// ---- export server ----------------------------------------------------------------------------

struct ServerOptions {
  double timeout = 20;    // seconds: the connect and every wait on the server
  std::string ca_file{};  // FTPS: authorities trusted instead of the system's (tests)
};
// The record's folder without trailing slashes, "/" and `name`.
std::string export_folder(const Json& s, sv name);
// Logs in to the record's server and enters (makes) its folder; {} for FTP
// and FTPS. Every failure is a Stop: "protocol, address and user are
// needed", or HOST " did not accept: " KIND ": " and the first 160
// characters of the failure.
Json check(const Json& s, const ServerOptions& o = {});
// Sends each {name, path} into the export folder on the server (the legacy
// folder renamed first) and returns the records with "remote". Failures
// pass unchanged.
Json upload(const Json& files, const Json& s, const ServerOptions& o = {});

// ---- command line -----------------------------------------------------------------------------

// `vekra_export [RUN] [DEST] [--out OUT] [--list]`: one indented JSON
// document on standard output.
int main(const std::vector<std::string>& args, const Services& s);
// The command line's table: RUN and DEST positionals, --out, --list, -h.
const core::args::Table& table();

}  // namespace vekra_export
