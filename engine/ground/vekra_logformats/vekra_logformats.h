// Web-server access logs read into one uniform record per request, whatever
// the container (a plain file, gzip, a zip archive, a folder of any of
// these) and whatever the lines' format: Apache or Nginx combined, Apache
// common (no user agent: counted, never a record), W3C extended (IIS,
// CloudFront), the Amazon load balancer log, JSON (lines, or one array per
// file) and CSV with a header row.
//
// records() reads a log and hands each record to the caller as it is read,
// in file order (folders by name, zip members in directory order) and line
// order, counting in Stats what it read. A line that gives no record is
// counted as not read; only errors of files and archives end the reading.
// Plain and gzip files are streamed; a zip member and a JSON array file are
// held in memory whole, each under a cap. Everything runs on the calling
// thread; the functions keep no state between calls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vekra_logformats {

using core::Json;

// One request, seven fields in this order.
struct Record {
  std::string ip;            // as bare_ip leaves it
  std::optional<double> ts;  // seconds since 1970 (UTC)
  std::string path;          // path and "?query"
  int st = 0;                // HTTP status
  std::string ua;            // user agent
  std::string host;          // a logged host as written, or the URL's host; "" for combined lines
  std::string req;           // the request line
  Json to_json() const;      // [ip, ts, path, st, ua, host, req]
  bool operator==(const Record&) const = default;
};

// The field alias table: alias key to source field names, first wins; a
// dotted name walks nested objects. LOW is the same with names lower-cased.
using Aliases = std::vector<std::pair<std::string, std::vector<std::string>>>;
const Aliases& KEYS();
const Aliases& LOW();
const std::vector<std::string>& keys_of(std::string_view alias);
const std::vector<std::string>& low_of(std::string_view alias);

// The time of a log value: an epoch count (seconds, milliseconds above
// 10^11, nanoseconds above 10^17), a common-log time
// ("10/Oct/2000:13:55:36 -0700") or ISO 8601 (without offset: UTC).
std::optional<double> when(const Json& v);
// The client address of a log value: the first member of a forwarded list,
// without brackets or port.
std::string bare_ip(const Json& v);
// The path (with "?query") and lower-case host of a request line, an
// absolute http(s) URL or a path.
std::pair<std::string, std::string> split_url(const Json& v);
// The first value under `names` that is neither null nor "", or nullptr.
const Json* get(const Json& obj, const std::vector<std::string>& names);

// A record from a JSON object or a CSV row (header name to cell).
std::optional<Record> from_obj(const Json& obj);
// A record from a W3C data line under the file's lower-cased field names.
std::optional<Record> w3c(const std::vector<std::string>& fields, std::string_view raw);

// What a reading counted: lines counted, lines without a record, records
// per format key (in the order first counted; "common" counts its lines),
// and the name of every input opened.
struct Stats {
  long long lines = 0;
  long long bad = 0;
  std::vector<std::pair<std::string, long long>> formats;
  std::vector<std::string> files;
  void count(std::string_view kind);
  long long format(std::string_view kind) const;
};

// The format labels, in order: combined, common, w3c, alb, json, csv.
const std::vector<std::pair<std::string, std::string>>& NAMES();
// "Apache or Nginx combined (1,234 lines), JSON (5 lines)", or "no format
// Vekra reads".
std::string said(const Stats& stats);

// The caps on what is held in memory whole.
struct Limits {
  std::size_t member = std::size_t{256} << 20;      // one zip member, inflated
  std::size_t json_array = std::size_t{256} << 20;  // one JSON array file
  std::size_t line = std::size_t{8} << 20;          // a longer line is not read
};

// One opened input: its lines without their ends, as UTF-8 (bad bytes as
// U+FFFD, a leading byte-order mark removed).
class Lines {
 public:
  virtual ~Lines() = default;
  // The next line; false at the end. `cut` is set when the line was longer
  // than the line cap: `line` then holds only its first 16 bytes.
  bool next(std::string& line, bool& cut);
  void line_cap(std::size_t n) { line_cap_ = n; }
  // All of the remaining text; core::Error "TooLarge" past `cap` bytes.
  std::string rest(std::size_t cap);

 protected:
  Lines(bool lone_cr, std::size_t line_cap) : lone_cr_(lone_cr), line_cap_(line_cap) {}
  // Up to n raw bytes; 0 at the end.
  virtual std::size_t fill(char* buf, std::size_t n) = 0;

 private:
  bool more();
  void start();
  bool lone_cr_;  // a lone CR ends a line too (plain and gzip files)
  std::size_t line_cap_;
  std::string buf_;
  std::size_t at_ = 0;
  bool eof_ = false, started_ = false;
};

// The inputs of a path in order, each handed to `each` with its name (a
// file's own name, a zip member's full name); `each` returns false to stop.
// Folders are walked in code-point order of the names, names beginning
// with "." left out; gzip and zip are told by their first bytes. Errors of
// files and archives throw (std::system_error, core::Error).
void opened(const std::filesystem::path& path, const std::function<bool(const std::string& name, Lines& lines)>& each,
            const Limits& limits = {});

// Every record with a time, in order, handed to `give` (false stops the
// reading); stats grows as the log is read.
void records(const std::filesystem::path& path, Stats& stats, const std::function<bool(Record&&)>& give,
             const Limits& limits = {});

// The command: for each path, what was read and its first record, as JSON
// indented by one blank.
int main(const std::vector<std::string>& args);

}  // namespace vekra_logformats
